import com.morvel.zyn.cal.jni.CalDB;
import com.morvel.zyn.cal.jni.CalZynCtrl;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.concurrent.TimeUnit;

/** Drives the natives of the Java bridge against a temporary installation
 *  (ZYNENV).  Run as "java -Xcheck:jni JCalTest SECTION ARGS...": each
 *  section checks one group of natives; every failed check prints a line
 *  "FAIL ..." and the program ends with 1, else it prints "JCALTEST OK" and
 *  ends with 0.  Lines "OUT key=value" hand values to the test around it. */
public final class JCalTest {
    private static int failures;
    private static int checks;

    static void eq(String what, Object expected, Object actual) {
        ++checks;
        boolean same = expected == null ? actual == null : expected.equals(actual);
        if (!same) {
            ++failures;
            System.out.println("FAIL " + what + ": expected <" + expected + ">, got <" + actual + ">");
        }
    }

    static void yes(String what, boolean condition) {
        ++checks;
        if (!condition) {
            ++failures;
            System.out.println("FAIL " + what);
        }
    }

    static String repeat(String s, int n) {
        return s.repeat(n);
    }

    private static int utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8).length;
    }

    static CalZynCtrl started() {
        CalZynCtrl c = new CalZynCtrl();
        eq("zyncalInit", 0, c.zyncalInit());
        return c;
    }

    // Parameters, environment-file keys, operator commands (user with A).
    private static void params(String lid, String dbDir) {
        CalZynCtrl c = started();
        eq("zyncalMWInit", 0, c.zyncalMWInit());
        c.zyncalTouchRI();
        c.zyncalForcedTouchRI();
        eq("zynGetRunningZynProcesses", 0, c.zynGetRunningZynProcesses());

        eq("get LID", 0, c.zynGetZynParameter("lid"));
        eq("LID value", lid, c.native_zynParamValue);
        // Name checks: 1 to 19 bytes, counted in UTF-8.
        c.native_zynParamValue = "kept";
        eq("20-byte name", 15, c.zynGetZynParameter(repeat("A", 20)));
        eq("empty name", 15, c.zynGetZynParameter(""));
        eq("null name", 15, c.zynGetZynParameter(null));
        String umlauts = repeat("\u00c4", 10);
        eq("10 umlauts are 20 bytes", 20, utf8(umlauts));
        eq("20 bytes of umlauts", 15, c.zynGetZynParameter(umlauts));
        eq("unknown 19-byte name", 83, c.zynGetZynParameter(repeat("Z", 19)));
        eq("failed get writes nothing", "kept", c.native_zynParamValue);

        // Writes: value 1 to 39 bytes; only existing parameters change.
        eq("40-byte value", 16, c.zynSetZynParameter("SLEEP", repeat("1", 40)));
        eq("empty value", 16, c.zynSetZynParameter("SLEEP", ""));
        eq("20-byte name on set", 16, c.zynSetZynParameter(repeat("S", 20), "1"));
        eq("unknown name on set", 83, c.zynSetZynParameter("JCALNOSUCHPARM", "1"));
        eq("unknown name not created", 83, c.zynGetZynParameter("JCALNOSUCHPARM"));
        eq("set SLEEP", 0, c.zynSetZynParameter("sleep", "7"));
        eq("get SLEEP", 0, c.zynGetZynParameter("SLEEP"));
        eq("SLEEP value", "7", c.native_zynParamValue);

        // Enumeration: each step answers the name after the given one.
        eq("next after A", 0, c.zynGetNextZynParameter("A"));
        String first = c.native_parm_name;
        yes("a first parameter after A: " + first, first.compareTo("A") > 0);
        String name = first;
        int steps = 0, rc = 0;
        String previous = "";
        while (steps < 10000) {
            previous = name;
            rc = c.zynGetNextZynParameter(name);
            if (rc != 0) break;
            yes("names ascend: " + previous + " < " + c.native_parm_name, c.native_parm_name.compareTo(previous) > 0);
            name = c.native_parm_name;
            if (name.equals("SLEEP")) {
                eq("SLEEP in the walk", "7", c.native_parm_value);
                yes("SLEEP has a length", c.native_parm_len > 0);
            }
            ++steps;
        }
        eq("after the last parameter " + previous, -1, rc);

        // Environment-file keys.
        eq("config DB", 0, c.zynGetZynConfig("DB"));
        eq("DB value", dbDir, c.native_zynConfigValue);
        c.native_zynConfigValue = "kept";
        eq("unknown key", 19, c.zynGetZynConfig("JCALNOSUCHKEY"));
        eq("20-byte key", 18, c.zynGetZynConfig(repeat("K", 20)));
        eq("empty key", 18, c.zynGetZynConfig(""));
        eq("failed config writes nothing", "kept", c.native_zynConfigValue);

        // Operator commands: 1 to 254 bytes.
        eq("255-byte operator command", -1, c.zynStoreOK(repeat("X", 255)));
        eq("empty operator command", -1, c.zynStoreOK(""));
        eq("operator command", 0, c.zynStoreOK("LISTPARM"));
        eq("zyncalMWUninit", 0, c.zyncalMWUninit());
    }

    // Auxiliary data: keys 1 to 127 bytes, texts 1 to 1023 bytes.
    private static void aux() {
        CalZynCtrl c = started();
        eq("set A", 0, c.zynSetZynAuxiliaryData("JCAL.A", "one"));
        eq("get A", 0, c.zynGetZynAuxiliaryData("JCAL.A"));
        eq("A text", "one", c.native_zynAuxiliaryData);
        eq("replace A", 0, c.zynSetZynAuxiliaryData("JCAL.A", "two"));
        eq("get A again", 0, c.zynGetZynAuxiliaryData("JCAL.A"));
        eq("A replaced", "two", c.native_zynAuxiliaryData);
        String longText = repeat("t", 1023);
        eq("1023-byte text", 0, c.zynSetZynAuxiliaryData("JCAL.B", longText));
        eq("get B", 0, c.zynGetZynAuxiliaryData("JCAL.B"));
        eq("B whole", longText, c.native_zynAuxiliaryData);
        eq("1024-byte text", 16, c.zynSetZynAuxiliaryData("JCAL.C", repeat("t", 1024)));
        eq("128-byte key on set", 16, c.zynSetZynAuxiliaryData(repeat("k", 128), "x"));
        eq("empty text", 16, c.zynSetZynAuxiliaryData("JCAL.C", ""));
        eq("128-byte key on get", 15, c.zynGetZynAuxiliaryData(repeat("k", 128)));
        eq("127-byte key", 0, c.zynSetZynAuxiliaryData("JCAL.D" + repeat("k", 121), "d"));
        eq("C not stored", 92, c.zynGetZynAuxiliaryData("JCAL.C"));

        eq("next after JCAL.", 0, c.zynGetNextZynAuxiliaryData("JCAL."));
        eq("next key", "JCAL.A", c.native_zynAuxiliaryKey);
        eq("next text", "two", c.native_zynAuxiliaryData);
        eq("next after A", 0, c.zynGetNextZynAuxiliaryData("JCAL.A"));
        eq("key after A", "JCAL.B", c.native_zynAuxiliaryKey);
        eq("next after B", 0, c.zynGetNextZynAuxiliaryData("JCAL.B"));
        eq("key after B", "JCAL.D" + repeat("k", 121), c.native_zynAuxiliaryKey);
        c.native_zynAuxiliaryKey = "kept";
        eq("after the last key", 96, c.zynGetNextZynAuxiliaryData("JCAL.E"));
        eq("failed next writes nothing", "kept", c.native_zynAuxiliaryKey);
        eq("empty key on next", 15, c.zynGetNextZynAuxiliaryData(""));

        eq("delete A", 0, c.zynDeleteZynAuxiliaryData("JCAL.A"));
        c.native_zynAuxiliaryData = "kept";
        eq("A gone", 92, c.zynGetZynAuxiliaryData("JCAL.A"));
        eq("failed get writes nothing", "kept", c.native_zynAuxiliaryData);
        eq("empty key on delete", 15, c.zynDeleteZynAuxiliaryData(""));
    }

    // A caller with privilege U: the core refuses the writes.
    private static void plainUser(String sid, String job) {
        CalZynCtrl c = started();
        eq("U reads a parameter", 0, c.zynGetZynParameter("SLEEP"));
        eq("U writes a parameter", 84, c.zynSetZynParameter("SLEEP", "3"));
        eq("U stores an operator command", -1, c.zynStoreOK("LISTPARM"));
        fillRE(c, "JCALUSER", sid);
        eq("U creates a receive entry", 18, c.zynResidentReceiveEntry(3));
        fillJS(c, "JCALUSER", sid, job);
        eq("U creates a job-start entry", 18, c.zynJobStartEntry(3));
    }

    private static void fillRE(CalZynCtrl c, String vdsn, String sid) {
        c.native_re_uid_local = "";
        c.native_re_vdsn = vdsn;
        c.native_re_uid_sender = "";
        c.native_re_sid_sender = sid;
        c.native_re_dsn_local = "";
        c.native_re_s_replace = "R";
        c.native_re_s_disp = "D";
        c.native_re_flg_stamp = 70000;  // the low 16 bits: 4464
        c.native_re_s_printdef = "";
        c.native_re_dsn_batchjob = "";
        c.native_re_uid_creator = "";
        c.native_re_accnt_rcv = "acct";
        c.native_re_comment = "first";
        c.native_re_dt_lastused = "";
        c.native_re_vftyp = "T";
        c.native_re_codetrans = "N";
        c.native_re_codetable = "";
        c.native_re_flg_comp = -2;
        c.native_re_flg_cryp = 1;
    }

    private static void fillJS(CalZynCtrl c, String vdsn, String sid, String job) {
        c.native_js_vdsn = vdsn;
        c.native_js_uid_sender = "";
        c.native_js_sid_sender = sid;
        c.native_js_sid_receiver = sid;
        c.native_js_cnt_sendatt = 2;
        c.native_js_dsn_batchjob = job;
        c.native_js_uid_creator = "";
        c.native_js_comment = "first";
        c.native_js_dt_lastused = "";
    }

    // Resident receive entries, step 1: create two, list and read them.
    private static void re1(String sid) {
        CalZynCtrl c = started();
        c.native_re_next_cn = 4711;
        eq("empty list", 77, c.zynGetNextRE(0));
        eq("empty list writes nothing", 4711, c.native_re_next_cn);

        fillRE(c, "JCALRE1", sid);
        c.native_re_comment = repeat("c", 51);
        eq("51-byte comment", -5, c.zynCreateRECmd());
        String umlauts = repeat("\u00e4", 26);
        eq("26 umlauts are 52 bytes", 52, utf8(umlauts));
        c.native_re_comment = umlauts;
        eq("52 bytes of umlauts", -5, c.zynResidentReceiveEntry(3));
        c.native_re_comment = repeat("\u00e4", 25);
        c.native_re_new_cn = -9;
        eq("create 1", 0, c.zynCreateRECmd());
        int cn1 = c.native_re_new_cn;
        yes("a command number for entry 1: " + cn1, cn1 > 0);
        eq("duplicate create", 19, c.zynResidentReceiveEntry(3));
        c.native_re_new_cn = -9;
        eq("duplicate create-command", 19, c.zynCreateRECmd());

        fillRE(c, "JCALRE2", sid);
        c.native_re_comment = null;  // reads as the empty text
        eq("create 2", 0, c.zynResidentReceiveEntry(3));

        eq("list from 0", 0, c.zynGetNextRE(0));
        eq("first entry", cn1, c.native_re_next_cn);
        eq("list after 1", 0, c.zynGetNextRE(cn1));
        int cn2 = c.native_re_next_cn;
        yes("entry 2 after entry 1", cn2 > cn1);
        eq("list after 2", 77, c.zynGetNextRE(cn2));
        eq("end writes nothing", cn2, c.native_re_next_cn);

        c.native_re_comment = "kept";
        eq("get of a missing entry", 79, c.zynGetRE(cn2 + 1000));
        eq("failed get writes nothing", "kept", c.native_re_comment);

        eq("get 1", 0, c.zynGetRE(cn1));
        eq("vdsn", "JCALRE1", c.native_re_vdsn);
        eq("sid", sid, c.native_re_sid_sender);
        eq("comment in UTF-8", repeat("\u00e4", 25), c.native_re_comment);
        eq("time-stamp flag 70000 read as 16 bits", 4464, c.native_re_flg_stamp);
        eq("compression flag -2", -2, c.native_re_flg_comp);
        eq("encryption flag", 1, c.native_re_flg_cryp);
        eq("replace", "R", c.native_re_s_replace);
        eq("disposition", "D", c.native_re_s_disp);
        eq("account", "acct", c.native_re_accnt_rcv);
        eq("get 2", 0, c.zynGetRE(cn2));
        eq("a null comment stored empty", "", c.native_re_comment);
        System.out.println("OUT re1=" + cn1);
        System.out.println("OUT re2=" + cn2);
    }

    // Step 2, after the test set entry 1's date of last use: the date, a
    // change, a delete, the codes passed on.
    private static void re2(String sid, int cn1, int cn2, String date) {
        CalZynCtrl c = started();
        eq("list from 0", 0, c.zynGetNextRE(0));
        eq("get 1", 0, c.zynGetRE(cn1));
        eq("date of last use", date, c.native_re_dt_lastused);

        fillRE(c, "JCALRE1", sid);
        c.native_re_comment = "changed";
        eq("change 1", 0, c.zynResidentReceiveEntry(1));
        eq("list after the change", 0, c.zynGetNextRE(0));
        int changed = c.native_re_next_cn;
        if (changed == cn1 || changed == cn2) {
            eq("list after entry", 0, c.zynGetNextRE(changed));
            changed = c.native_re_next_cn;
        }
        eq("get the changed entry", 0, c.zynGetRE(changed));
        eq("changed comment", "changed", c.native_re_comment);
        eq("old entry gone", 79, c.zynGetRE(cn1));

        fillRE(c, "JCALNONE", sid);
        eq("change of a missing entry", 14, c.zynResidentReceiveEntry(1));
        eq("delete of a missing entry", 14, c.zynResidentReceiveEntry(2));
        fillRE(c, "JCALRE2", sid);
        eq("delete 2", 0, c.zynResidentReceiveEntry(2));
        fillRE(c, "JCALRE1", sid);
        eq("delete 1", 0, c.zynResidentReceiveEntry(2));
        eq("list empty again", 77, c.zynGetNextRE(0));
    }

    // Job-start entries, step 1.
    private static void js1(String sid, String job) {
        CalZynCtrl c = started();
        c.native_js_next_cn = 4711;
        eq("empty list", 77, c.zynGetNextJS(0));
        eq("empty list writes nothing", 4711, c.native_js_next_cn);

        fillJS(c, "JCALJS1", sid, job);
        c.native_js_comment = repeat("\u00e4", 26);
        eq("52 bytes of umlauts", -5, c.zynCreateJSCmd());
        c.native_js_comment = repeat("\u00e4", 25);
        c.native_js_new_cn = -9;
        eq("create 1", 0, c.zynCreateJSCmd());
        int cn1 = c.native_js_new_cn;
        yes("a command number for entry 1: " + cn1, cn1 > 0);
        eq("duplicate", 29, c.zynJobStartEntry(3));

        fillJS(c, "JCALJS2", sid, job);
        eq("create 2", 0, c.zynJobStartEntry(3));
        fillJS(c, "JCALJS3", sid, job + ".missing");
        eq("missing batch job", 17, c.zynJobStartEntry(3));

        eq("list from 0", 0, c.zynGetNextJS(0));
        eq("first entry", cn1, c.native_js_next_cn);
        eq("list after 1", 0, c.zynGetNextJS(cn1));
        int cn2 = c.native_js_next_cn;
        yes("entry 2 after entry 1", cn2 > cn1);
        eq("list after 2", 77, c.zynGetNextJS(cn2));
        eq("end writes nothing", cn2, c.native_js_next_cn);

        c.native_js_comment = "kept";
        eq("get of a missing entry", 79, c.zynGetJS(cn2 + 1000));
        eq("failed get writes nothing", "kept", c.native_js_comment);

        eq("get 1", 0, c.zynGetJS(cn1));
        eq("vdsn", "JCALJS1", c.native_js_vdsn);
        eq("sending station", sid, c.native_js_sid_sender);
        eq("receiving station", sid, c.native_js_sid_receiver);
        eq("send attempts", 2, c.native_js_cnt_sendatt);
        eq("batch job", job, c.native_js_dsn_batchjob);
        eq("comment in UTF-8", repeat("\u00e4", 25), c.native_js_comment);
        System.out.println("OUT js1=" + cn1);
        System.out.println("OUT js2=" + cn2);
    }

    private static void js2(String sid, String job, int cn1, int cn2, String date) {
        CalZynCtrl c = started();
        eq("list from 0", 0, c.zynGetNextJS(0));
        eq("get 1", 0, c.zynGetJS(cn1));
        eq("date of last use", date, c.native_js_dt_lastused);

        fillJS(c, "JCALJS1", sid, job);
        c.native_js_comment = "changed";
        eq("change 1", 0, c.zynJobStartEntry(1));
        fillJS(c, "JCALNONE", sid, job);
        eq("change of a missing entry", 30, c.zynJobStartEntry(1));
        eq("delete of a missing entry", 30, c.zynJobStartEntry(2));
        fillJS(c, "JCALJS2", sid, job);
        eq("delete 2", 0, c.zynJobStartEntry(2));
        eq("list from 0 after the changes", 0, c.zynGetNextJS(0));
        int left = c.native_js_next_cn;
        eq("get the one left", 0, c.zynGetJS(left));
        eq("its comment", "changed", c.native_js_comment);
        eq("only one left", 77, c.zynGetNextJS(left));
    }

    // The database version without its row.
    private static void noVersion() {
        CalDB d = new CalDB();
        d.native_zynVersion = "kept";
        eq("version without its row", 3, d.zynGetDBVersion());
        eq("error name", "CalError_ZYNCAL_ERROR_GETVERSION", d.native_last_error);
        eq("failed version writes nothing", "kept", d.native_zynVersion);
    }

    // Station dump, database load, database version.
    private static void db(String dir, String version) throws Exception {
        started();
        CalDB d = new CalDB();
        eq("version", 0, d.zynGetDBVersion());
        eq("version text", version, d.native_zynVersion);
        File dump = new File(dir, "stations.dmp");
        eq("dump without a name", 1, d.zynDumpStations(""));
        eq("dump with null", 1, d.zynDumpStations(null));
        eq("dump of a 256-byte name", 1, d.zynDumpStations("/" + repeat("n", 255)));
        yes("nothing dumped yet", !dump.exists());
        eq("dump", 0, d.zynDumpStations(dump.getPath()));
        String text = new String(Files.readAllBytes(dump.toPath()), StandardCharsets.UTF_8);
        yes("dump head: " + text.substring(0, Math.min(40, text.length())),
            text.startsWith("* Dump of StationEntries at: "));
        eq("load without a name", 4, d.zynWriteDB(""));
        eq("load with null", 4, d.zynWriteDB(null));
        eq("load of a missing file", 5, d.zynWriteDB(new File(dir, "nosuch.dmp").getPath()));
        eq("load of the dump", 0, d.zynWriteDB(dump.getPath()));
        File again = new File(dir, "again.dmp");
        eq("dump after the load", 0, d.zynDumpStations(again.getPath()));
        String second = new String(Files.readAllBytes(again.toPath()), StandardCharsets.UTF_8);
        eq("the same stations", text.substring(text.indexOf('\n')), second.substring(second.indexOf('\n')));
    }

    // Without a usable environment: ZYNENV unset, or naming a missing file.
    private static void noEnv(String how) {
        CalZynCtrl c = new CalZynCtrl();
        c.native_zynConfigValue = "kept";
        if (how.equals("unset")) {
            eq("config without ZYNENV", 17, c.zynGetZynConfig("DB"));
        } else {
            eq("config of a missing file", 19, c.zynGetZynConfig("DB"));
            CalDB d = new CalDB();
            d.native_zynVersion = "kept";
            eq("version of a missing environment", 3, d.zynGetDBVersion());
            eq("error name", "CalError_ZYNCAL_ENVIRONMENT_NOT_EXIST", d.native_last_error);
            eq("failed version writes nothing", "kept", d.native_zynVersion);
        }
        eq("failed config writes nothing", "kept", c.native_zynConfigValue);
    }

    private static boolean monitorRuns(CalZynCtrl c, boolean wanted, int seconds) throws Exception {
        for (int i = 0; i < seconds * 10; ++i) {
            eq("monitor test", 0, c.zynIsZynMonRunning());
            if ((c.native_zynIsRunning == 1) == wanted) return true;
            Thread.sleep(100);
        }
        return false;
    }

    // The start-up block, start and stop through the scripts.
    private static void control(String zynmon) throws Exception {
        CalZynCtrl c = started();
        c.native_zynIsRunning = 7;
        eq("monitor test before", 0, c.zynIsZynMonRunning());
        eq("no monitor yet", 0, c.native_zynIsRunning);
        eq("block", 0, c.zynBlockZynStartup());
        eq("block again", 11, c.zynBlockZynStartup());
        eq("monitor test while blocked", 0, c.zynIsZynMonRunning());
        eq("blocked counts as running", 1, c.native_zynIsRunning);

        Process blocked = new ProcessBuilder(zynmon, "console").redirectErrorStream(true)
                              .redirectOutput(new File("zynmon-blocked.out")).start();
        yes("a blocked monitor ends", blocked.waitFor(30, TimeUnit.SECONDS));
        if (blocked.isAlive()) blocked.destroyForcibly();
        yes("a blocked monitor fails: " + blocked.exitValue(), blocked.exitValue() != 0);
        eq("start while blocked", 6, c.zynStartZyn(0));

        eq("release", 0, c.zynUnBlockZynStartup());
        eq("release without a block", 0, c.zynUnBlockZynStartup());
        eq("monitor test after the release", 0, c.zynIsZynMonRunning());
        eq("free after the release", 0, c.native_zynIsRunning);

        eq("start", 0, c.zynStartZyn(0));
        yes("the monitor runs", monitorRuns(c, true, 30));
        eq("block while it runs", 11, c.zynBlockZynStartup());
        eq("stop", 0, c.zynStopZyn(0));
        yes("the monitor ended", monitorRuns(c, false, 30));
    }

    // Scripts of a program directory that fail: a missing start script, a
    // stop script that ends with 3.
    private static void failingScripts() {
        CalZynCtrl c = started();
        eq("start without its script", 6, c.zynStartZyn(0));
        eq("stop script ending with 3", 9, c.zynStopZyn(0));
    }

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "params": params(args[1], args[2]); break;
            case "aux": aux(); break;
            case "user": plainUser(args[1], args[2]); break;
            case "re1": re1(args[1]); break;
            case "re2": re2(args[1], Integer.parseInt(args[2]), Integer.parseInt(args[3]), args[4]); break;
            case "js1": js1(args[1], args[2]); break;
            case "js2": js2(args[1], args[2], Integer.parseInt(args[3]), Integer.parseInt(args[4]), args[5]); break;
            case "db": db(args[1], args[2]); break;
            case "noversion": noVersion(); break;
            case "noenv": noEnv(args[1]); break;
            case "control": control(args[1]); break;
            case "scripts": failingScripts(); break;
            case "jobs": JCalJobTest.jobs(args[1], args[2], args[3]); break;
            case "rcvjobs": JCalJobTest.receivedJobs(); break;
            case "markers": JCalJobTest.markers(); break;
            case "users": JCalUserTest.users(); break;
            case "plainusers": JCalUserTest.plainUsers(); break;
            default: System.out.println("FAIL unknown section " + args[0]); System.exit(2);
        }
        if (failures > 0) {
            System.out.println(failures + " of " + checks + " checks failed");
            System.exit(1);
        }
        System.out.println("JCALTEST OK " + checks);
    }
}
