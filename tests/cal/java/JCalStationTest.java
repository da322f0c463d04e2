import com.morvel.zyn.cal.jni.CalStation;
import com.morvel.zyn.cal.jni.CalZynCtrl;

import java.lang.reflect.Field;
import java.util.Arrays;

/** Drives the station natives of CalStation against a temporary
 *  installation (ZYNENV).  Run as "java -Xcheck:jni JCalStationTest SECTION
 *  ARGS...": a failed check prints "FAIL ..." and the program ends with 1,
 *  else it prints "JCALTEST OK".  Lines "OUT key=value" hand every field the
 *  natives wrote to the test around it, which compares them with the rows. */
public final class JCalStationTest {
    private static int failures;

    private static void eq(String what, Object expected, Object actual) {
        boolean same = expected == null ? actual == null : expected.equals(actual);
        if (!same) {
            ++failures;
            System.out.println("FAIL " + what + ": expected <" + expected + ">, got <" + actual + ">");
        }
    }

    private static void out(String key, Object value) {
        System.out.println("OUT " + key + "=" + value);
    }

    // Every field of s as "OUT <prefix><field>[i]=value".
    private static void dump(CalStation s, String prefix) throws IllegalAccessException {
        for (Field f : CalStation.class.getFields()) {
            Object v = f.get(s);
            if (v instanceof String[]) {
                String[] a = (String[]) v;
                for (int i = 0; i < a.length; ++i) out(prefix + f.getName() + "[" + i + "]", a[i]);
            } else if (v instanceof int[]) {
                int[] a = (int[]) v;
                for (int i = 0; i < a.length; ++i) out(prefix + f.getName() + "[" + i + "]", a[i]);
            } else {
                out(prefix + f.getName(), v);
            }
        }
    }

    // Every field set to text, number, and arrays of len elements of them.
    private static void fill(CalStation s, int len, String text, int number) throws IllegalAccessException {
        for (Field f : CalStation.class.getFields()) {
            Class<?> t = f.getType();
            if (t == String.class) {
                f.set(s, text);
            } else if (t == int.class) {
                f.setInt(s, number);
            } else if (t == String[].class) {
                String[] a = new String[len];
                Arrays.fill(a, text);
                f.set(s, a);
            } else if (t == int[].class) {
                int[] a = new int[len];
                Arrays.fill(a, number);
                f.set(s, a);
            }
        }
    }

    private static void started() {
        eq("zyncalInit", 0, new CalZynCtrl().zyncalInit());
    }

    // The whole list: every station written with full arrays, then with an
    // NK count of 0 and arrays of one element.
    private static void walk() throws IllegalAccessException {
        started();
        CalStation s = new CalStation();
        eq("init", 0, s.zynInitStationList());
        String first = s.zynGetCurrStation(0, 0, 0) == 0 ? s.info_station_sid : "?";
        eq("next", 0, s.zynSetNextStation());
        eq("init again", 0, s.zynInitStationList());
        eq("get after the second init", 0, s.zynGetCurrStation(0, 0, 0));
        eq("the first station again", first, s.info_station_sid);
        int n = 0;
        while (s.zynHasValidStation() == 0) {
            fill(s, 3, "s", -7);
            int nk = s.zynGetCurrStationNumNKs(), xp = s.zynGetCurrStationNumXPs(), tc = s.zynGetCurrStationNumTCs();
            int type = s.zynGetCurrStationType();
            eq("get", 0, s.zynGetCurrStation(nk, xp, tc));
            String sid = s.info_station_sid;
            out(sid + ".counts", nk + "/" + xp + "/" + tc + "/" + type);
            dump(s, sid + ".");
            fill(s, 1, "s", -7);
            eq("get with one-element arrays", 0, s.zynGetCurrStation(0, xp, tc));
            dump(s, sid + "#short.");
            eq("next", 0, s.zynSetNextStation());
            ++n;
        }
        out("stations", n);
        eq("next after the last", -1, s.zynSetNextStation());
        eq("get after the last", -203, s.zynGetCurrStation(1, 1, 1));
        eq("XPs after the last", -206, s.zynGetCurrStationNumXPs());
        eq("TCs after the last", -207, s.zynGetCurrStationNumTCs());
        eq("type after the last", -208, s.zynGetCurrStationType());
        eq("NKs after the last", -213, s.zynGetCurrStationNumNKs());
        eq("free", 0, s.zynFreeStationList());
        eq("no list", -1, s.zynHasValidStation());
    }

    private static void plainUser() {
        started();
        CalStation s = new CalStation();
        eq("init as a plain user", 86, s.zynInitStationList());
        eq("no current station", -1, s.zynHasValidStation());
    }

    // A definition with nk, tc and xp array elements, every text valid.
    private static CalStation definition(String sid, String odette, int nk, int tc, int xp)
            throws IllegalAccessException {
        CalStation s = new CalStation();
        fill(s, 0, "", 0);
        s.info_st_statname = "NETDEF";
        s.info_st_remarks = "Defined from Java";
        s.info_st_sidtyp = "D";
        s.info_op_odetteid = odette;
        s.info_rt_sidneighb = sid;
        s.info_op_pswfrom = "PWFROM";
        s.info_op_pswto = "PWTO";
        s.info_op_code_in = "A";
        s.info_op_code_out = "A";
        s.info_op_sendblocks = 4;
        s.info_op_recvblocks = 4;
        s.info_op_oexbuf = 2048;
        s.info_op_ocreval = 999;
        s.info_lx_name = "LXNAME";
        s.info_lx_value = "LXVALUE";
        s.info_lx_len = 7;
        String[] protocols = {"T", "X", "L"};
        s.info_nk_protocol = Arrays.copyOf(protocols, nk);
        s.info_nk_autodial = new String[nk];
        Arrays.fill(s.info_nk_autodial, "Y");
        s.info_nk_suspend = new int[nk];
        s.info_nk_delay = new int[nk];
        s.info_nk_psessions = new int[nk];
        Arrays.fill(s.info_nk_psessions, 2);
        s.info_nk_prio = new int[nk];
        s.info_tc_number = new int[tc];
        s.info_tc_ipaddress_str = new String[tc];
        s.info_tc_port = new int[tc];
        s.info_tc_max_in_sessions = new int[tc];
        s.info_tc_max_out_sessions = new int[tc];
        s.info_tc_number_rcv = new int[tc];
        for (int i = 0; i < tc; ++i) {
            s.info_tc_number[i] = i + 1;
            s.info_tc_ipaddress_str[i] = "10.0.0." + (i + 1);
            s.info_tc_port[i] = 3305 + i;
            s.info_tc_max_in_sessions[i] = 1;
            s.info_tc_max_out_sessions[i] = 1;
        }
        for (Field f : CalStation.class.getFields()) {
            if (!f.getName().startsWith("info_xp_")) continue;
            if (f.getType() == String[].class) {
                String[] a = new String[xp];
                Arrays.fill(a, "1");
                f.set(s, a);
            } else {
                int[] a = new int[xp];
                Arrays.fill(a, 1);
                f.set(s, a);
            }
        }
        return s;
    }

    private static void create() throws IllegalAccessException {
        started();
        CalStation fresh = definition("NEWST", "ONEWST", 3, 1, 0);
        eq("NK 3, TC 1, XP 0", 0, fresh.zynCreateStation("NEWST", 3, 0, 1, 0, 1, 0));
        eq("no error", "", fresh.info_last_error);

        CalStation op = definition("BADOP", "OBADOP", 1, 1, 0);
        op.info_op_pswfrom = "123456789";
        op.info_op_code_in = "AB";
        eq("PSWFROM of 9 and CODEIN of 2", 42, op.zynCreateStation("BADOP", 1, 0, 1, 0, 0, 0));

        CalStation xp = definition("BADXP", "OBADXP", 1, 0, 1);
        xp.info_xp_subaddress[0] = "123";
        xp.info_xp_address[0] = "4".repeat(41);
        eq("SUBADDRESS of 3 and XADDRESS of 41", 59, xp.zynCreateStation("BADXP", 1, 0, 0, 1, 0, 0));

        eq("an NK count above the arrays", 11,
           definition("BADCNT", "OBADCNT", 2, 1, 0).zynCreateStation("BADCNT", 3, 0, 1, 0, 0, 0));

        CalStation tc = definition("BADTC", "OBADTC", 1, 2, 0);
        tc.info_tc_ipaddress_str[1] = "a".repeat(64);
        eq("a second TC row with an INADDR of 64", 71, tc.zynCreateStation("BADTC", 1, 0, 2, 0, 0, 0));

        CalStation lx = definition("BADLX", "OBADLX", 1, 1, 0);
        lx.info_lx_value = "v".repeat(30);
        eq("an LX value of 30", 74, lx.zynCreateStation("BADLX", 1, 0, 1, 0, 1, 0));

        CalStation id = definition("BADID", "OBADID", 1, 1, 0);
        eq("an empty id", 30, id.zynCreateStation("", 1, 0, 1, 0, 0, 0));
        eq("a null id", 30, id.zynCreateStation(null, 1, 0, 1, 0, 0, 0));
        eq("an id of 17", 30, id.zynCreateStation("B".repeat(17), 1, 0, 1, 0, 0, 0));
    }

    private static void update(String neighbour, String local, String localOdette) throws IllegalAccessException {
        started();
        eq("an unknown id", 26, definition("NOSUCH", "ONOSUCH", 1, 1, 0).zynUpdateStation("NOSUCH", 1, 0, 1, 0, 0, 0));
        eq("an empty id", 20, definition("NOSUCH", "ONOSUCH", 1, 1, 0).zynUpdateStation("", 1, 0, 1, 0, 0, 0));

        CalStation alias = definition(neighbour, "OREPLACED", 1, 1, 1);
        alias.info_xp_alias[0] = "a".repeat(81);
        eq("an ALIAS of 81", 56, alias.zynUpdateStation(neighbour, 1, 1, 1, 1, 1, 0));

        CalStation own = definition(local, localOdette, 0, 2, 0);
        own.info_lu_numberof = 0;
        eq("the local station", 0, own.zynUpdateStation(local, 0, 0, 2, 0, 0, 1));
        // The list of this process shows the replaced station.
        CalStation s = new CalStation();
        eq("init", 0, s.zynInitStationList());
        while (s.zynHasValidStation() == 0) {
            eq("get", 0, s.zynGetCurrStation(0, 0, 0));
            if (s.info_station_sid.equals(local)) {
                eq("TC rows of the local station", 2, s.zynGetCurrStationNumTCs());
                eq("NK rows of the local station", 0, s.zynGetCurrStationNumNKs());
                eq("its type", 1, s.zynGetCurrStationType());
            }
            eq("next", 0, s.zynSetNextStation());
        }
        eq("free", 0, s.zynFreeStationList());
    }

    private static void delete(String sid) {
        started();
        CalStation s = new CalStation();
        eq("an empty id", -1, s.zynDeleteStation(""));
        eq("a null id", -1, s.zynDeleteStation(null));
        eq("an id of 17", -1, s.zynDeleteStation("D".repeat(17)));
        eq("a real id", 0, s.zynDeleteStation(sid));
    }

    private static void activate(String partner, int expected) {
        started();
        CalStation s = new CalStation();
        eq("activate an id of 17", 88, s.zynActivateStation("P".repeat(17)));
        eq("its error", "couldn't get Station ID from Java or Station ID is empty", s.info_last_error);
        s.info_last_error = "";
        eq("check an empty id", 88, s.zynCheckConnection(""));
        eq("its error", "couldn't get Station ID from Java or Station ID is empty", s.info_last_error);
        s.info_last_error = "untouched";
        eq("activate the partner", expected, s.zynActivateStation(partner));
        out("error", s.info_last_error);
    }

    private static void check(String partner, int expected) {
        started();
        CalStation s = new CalStation();
        s.info_last_error = "untouched";
        eq("check the connection", expected, s.zynCheckConnection(partner));
        out("error", s.info_last_error);
    }

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "walk": walk(); break;
            case "user": plainUser(); break;
            case "create": create(); break;
            case "update": update(args[1], args[2], args[3]); break;
            case "delete": delete(args[1]); break;
            case "activate": activate(args[1], Integer.parseInt(args[2])); break;
            case "check": check(args[1], Integer.parseInt(args[2])); break;
            default: eq("section", "known", args[0]);
        }
        if (failures > 0) System.exit(1);
        System.out.println("JCALTEST OK");
    }
}
