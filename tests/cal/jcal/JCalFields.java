/** Fields of every kind for the tests of the bridge's field helpers. */
public class JCalFields {
    public String text = "abc";
    public String nothing = null;
    public String wide = "\u00e4\u00e4";
    public int number = 70000;
    public int small = -2;
    public String native_info_password = "";
}
