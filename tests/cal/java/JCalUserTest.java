import com.morvel.zyn.cal.jni.CalUser;

/** The sections of JCalTest for the user natives of CalUser. */
final class JCalUserTest {
    private JCalUserTest() {}

    private static void eq(String what, Object expected, Object actual) { JCalTest.eq(what, expected, actual); }

    // A caller with privilege A: users created, read, walked, changed and
    // deleted; the test around checks the rows and directories.
    static void users() {
        JCalTest.started();
        CalUser u = new CalUser();
        eq("create", 0, u.zynCreateUpdateUser(3, "JUser", "J User;JUSER", "Z", "X", "pw1", "N"));
        eq("create with another letter", 0, u.zynCreateUpdateUser(3, "jother", "Other;JOTHER", "", "F", "pw2", "N"));
        eq("create again", -2, u.zynCreateUpdateUser(3, "juser", "J User;JUSER", "U", "E", "pw1", "N"));
        eq("read with the capitals", -3, u.zynGetUser("JUser"));
        eq("read", 0, u.zynGetUser("juser"));
        eq("its id", "juser", u.native_info_loginName);
        eq("its name", "J User;JUSER", u.native_info_fullName);
        eq("Z is stored as U", "U", u.native_info_role);
        eq("X is stored as E", "E", u.native_info_language);
        eq("its password", "pw1", u.native_info_password);
        eq("its profile", "N", u.native_info_profsess);
        eq("read the other", 0, u.zynGetUser("jother"));
        eq("the empty letter is stored as U", "U", u.native_info_role);
        eq("F is kept", "F", u.native_info_language);

        // Arguments refused before any call.
        String id21 = JCalTest.repeat("i", 21);
        eq("a 21-byte id", -1, u.zynCreateUpdateUser(3, id21, "Name", "U", "E", "pw", "N"));
        eq("an empty id", -1, u.zynCreateUpdateUser(3, "", "Name", "U", "E", "pw", "N"));
        eq("a null id", -1, u.zynCreateUpdateUser(3, null, "Name", "U", "E", "pw", "N"));
        eq("a 31-byte name", -1, u.zynCreateUpdateUser(3, "jlong", JCalTest.repeat("n", 31), "U", "E", "pw", "N"));
        eq("a two-letter privilege", -1, u.zynCreateUpdateUser(3, "jlong", "Name", "AO", "E", "pw", "N"));
        eq("a 17-byte password", -1, u.zynCreateUpdateUser(3, "jlong", "Name", "U", "E",
                                                             JCalTest.repeat("p", 17), "N"));
        eq("read a 31-byte id", -1, u.zynGetUser(JCalTest.repeat("i", 31)));
        eq("read an empty id", -1, u.zynGetUser(""));
        eq("read a null id", -1, u.zynGetUser(null));
        eq("read a 25-byte id", -2, u.zynGetUser(JCalTest.repeat("i", 25)));
        eq("delete an empty id", -1, u.zynDeleteUser(""));
        eq("walk from a null id", -1, u.zynGetNextUser(null));
        eq("walk from a 32-byte id", -1, u.zynGetNextUser(JCalTest.repeat("i", 32)));
        eq("bad action", -2, u.zynCreateUpdateUser(4, "jlong", "Name", "U", "E", "pw", "N"));

        // The walk from "" to its end.
        StringBuilder walked = new StringBuilder();
        int rc = u.zynGetNextUser("");
        for (int steps = 0; rc == 0 && steps < 100; ++steps) {
            walked.append(u.native_info_nextUser).append(',');
            rc = u.zynGetNextUser(u.native_info_nextUser);
        }
        eq("the walk ends with -3", -3, rc);
        System.out.println("OUT walk=" + walked);
        eq("an id not in the list", -3, u.zynGetNextUser("nobody"));

        // Change, a directory that cannot be made, delete.
        eq("change", 0, u.zynCreateUpdateUser(1, "jother", "Other;JOTHER2", "O", "D", "pw3", "M"));
        eq("read changed", 0, u.zynGetUser("jother"));
        eq("changed letter", "O", u.native_info_role);
        eq("changed name", "Other;JOTHER2", u.native_info_fullName);
        eq("change an unknown user", -2, u.zynCreateUpdateUser(1, "nobody", "Name", "U", "E", "pw", "N"));
        eq("a directory outside", -4, u.zynCreateUpdateUser(3, "jbad", "Bad;..", "U", "E", "pw", "N"));
        eq("delete an unknown user", -2, u.zynDeleteUser("nobody"));
        eq("delete", 0, u.zynDeleteUser("jother"));
        eq("deleted", -3, u.zynGetUser("jother"));
    }

    // A caller with privilege U: reads without the password, no change.
    static void plainUsers() {
        JCalTest.started();
        CalUser u = new CalUser();
        eq("read", 0, u.zynGetUser("juser"));
        eq("its name", "J User;JUSER", u.native_info_fullName);
        eq("no password for U", "", u.native_info_password);
        eq("create", -2, u.zynCreateUpdateUser(3, "jnew", "New", "U", "E", "pw", "N"));
        eq("change", -2, u.zynCreateUpdateUser(1, "juser", "Changed", "U", "E", "pw", "N"));
        eq("delete", -2, u.zynDeleteUser("juser"));
        eq("still there", 0, u.zynGetUser("juser"));
        eq("unchanged", "J User;JUSER", u.native_info_fullName);
    }
}
