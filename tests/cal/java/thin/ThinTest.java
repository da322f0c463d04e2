import com.morvel.zyn.cal.jni.CalZynCtrl;

/** Runs natives on a class that lacks some of their fields: each native
 *  still does its work, skips the missing fields and leaves no exception
 *  pending.  "JCALTEST OK" at the end, else "FAIL" lines and exit code 1. */
public final class ThinTest {
    public static void main(String[] args) {
        String sid = args[0];
        int failures = 0;
        CalZynCtrl c = new CalZynCtrl();
        if (c.zyncalInit() != 0) { System.out.println("FAIL zyncalInit"); ++failures; }
        int rc = c.zynGetZynParameter("LID");
        if (rc != 0) { System.out.println("FAIL get LID without its field: " + rc); ++failures; }
        c.native_re_vdsn = "JCALTHIN";
        c.native_re_sid_sender = sid;
        c.native_re_s_replace = "R";
        c.native_re_flg_cryp = 1;
        rc = c.zynCreateRECmd();
        if (rc != 0) { System.out.println("FAIL create without comment and flags: " + rc); ++failures; }
        rc = c.zynGetNextRE(0);
        if (rc != 0) { System.out.println("FAIL list: " + rc); ++failures; }
        c.native_re_vdsn = "";
        rc = c.zynGetRE(c.native_re_next_cn);
        if (rc != 0 || !c.native_re_vdsn.equals("JCALTHIN") || c.native_re_flg_cryp != 1) {
            System.out.println("FAIL get: " + rc + " " + c.native_re_vdsn + " " + c.native_re_flg_cryp);
            ++failures;
        }
        System.out.println("OUT re=" + c.native_re_next_cn);
        if (failures > 0) System.exit(1);
        System.out.println("JCALTEST OK");
    }
}
