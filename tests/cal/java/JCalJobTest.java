import com.morvel.zyn.cal.jni.CalJob;

/** The sections of JCalTest for the send and receive job natives of
 *  CalJob: new send entries, paging, one job with its response and error,
 *  holding, releasing and deleting, and the change markers. */
final class JCalJobTest {
    private JCalJobTest() {}

    private static void eq(String what, Object expected, Object actual) { JCalTest.eq(what, expected, actual); }
    private static void yes(String what, boolean condition) { JCalTest.yes(what, condition); }

    private static CalJob sendJob(String dsn, String sid) {
        CalJob j = new CalJob();
        j.native_job_dsn = dsn;
        j.native_job_sid = sid;
        j.native_job_label = "JLABEL";
        j.native_job_format = "U";
        j.native_job_efcheck = "Y";  // never passed on
        return j;
    }

    // Send entries: created, paged, read, held, released and deleted.
    static void jobs(String partner, String file, String missing) {
        JCalTest.started();
        CalJob j = sendJob(file, partner);
        eq("create", 0, j.zynCreateSendEntryCmdS());
        yes("no reply on success: " + j.native_job_s_msg, j.native_job_jobid > 0 || j.native_job_s_msg.isEmpty());
        int send1 = j.native_job_jobid;
        yes("a command number: " + send1, send1 > 0);
        CalJob j2 = sendJob(file, partner);
        j2.native_job_label = "JLABEL2";
        eq("create a second", 0, j2.zynCreateSendEntryCmdS());
        int send2 = j2.native_job_jobid;
        yes("numbers ascend", send2 > send1);
        System.out.println("OUT send1=" + send1);
        System.out.println("OUT send2=" + send2);

        // Refused entries: the reply in native_job_s_msg, no number.
        CalJob bad = sendJob(missing, partner);
        bad.native_job_jobid = -9;
        eq("a file that does not exist", 76, bad.zynCreateSendEntryCmdS());
        yes("its reply: " + bad.native_job_s_msg, !bad.native_job_s_msg.isEmpty());
        eq("no number", -9, bad.native_job_jobid);
        CalJob noDest = sendJob(file, "");
        eq("no destination", 76, noDest.zynCreateSendEntryCmdS());
        yes("its reply: " + noDest.native_job_s_msg, !noDest.native_job_s_msg.isEmpty());
        CalJob longLabel = sendJob(file, partner);
        longLabel.native_job_label = JCalTest.repeat("L", 21);
        eq("a 21-byte label", 76, longLabel.zynCreateSendEntryCmdS());
        yes("names the field: " + longLabel.native_job_s_msg, longLabel.native_job_s_msg.contains("native_job_label"));

        // Paging through the send jobs.
        CalJob p = new CalJob();
        eq("first send job", 0, p.zynGetNextSendCmd(0));
        eq("is the first entry", send1, p.native_enumjobs_nextjobnum);
        eq("second send job", 0, p.zynGetNextSendCmd(send1));
        eq("is the second entry", send2, p.native_enumjobs_nextjobnum);
        p.native_enumjobs_nextjobnum = 4711;
        eq("after the last", 77, p.zynGetNextSendCmd(send2));
        eq("writes nothing", 4711, p.native_enumjobs_nextjobnum);

        // One send job with the change time of its commands.
        eq("read", 0, p.zynGetSendEntry(send1));
        eq("its number", send1, p.native_actjob_cn_se);
        eq("its destination", partner, p.native_actjob_sid_dest);
        eq("its file", file, p.native_actjob_dsn_local);
        eq("its state", "qn", p.native_actjob_status_se);
        eq("command status", 0, p.zynGetCmd2(send1));
        yes("a change time", !p.native_cmd_dt_lastchange.isEmpty());
        eq("the job's change time is its command's", p.native_cmd_dt_lastchange, p.native_actjob_dt_lastchange);
        eq("an unknown job", 79, p.zynGetSendEntry(999999));
        eq("an unknown command", 91, p.zynGetCmd2(999999));

        // Hold, release and delete.
        eq("hold", 0, p.zynSetSendEntry(send2, 1));
        eq("read held", 0, p.zynGetSendEntry(send2));
        eq("held", "hn", p.native_actjob_status_se);
        eq("release", 0, p.zynSetSendEntry(send2, 2));
        eq("read released", 0, p.zynGetSendEntry(send2));
        eq("released", "qn", p.native_actjob_status_se);
        eq("another mode", -1, p.zynSetSendEntry(send2, 7));
        eq("an unknown entry", -1, p.zynSetSendEntry(999999, 1));
        eq("delete", 0, p.zynSetSendEntry(send2, 3));
        eq("read deleted", 0, p.zynGetSendEntry(send2));
        eq("its deletion is requested", "pn", p.native_actjob_status_se);

        // With error and change times.
        eq("first with error", 0, p.zynGetNextSendErrCh(0));
        eq("is the first entry", send1, p.native_actjob_cn_se);
        yes("a change time", !p.native_actjob_dt_lastchange.isEmpty() && !p.native_actjob_dt_lastchange.equals("0"));
        eq("unused arguments", 0, p.zynGetRcvSndCmdStatus(1, 2, 3));
    }

    // Received files with their responses, errors and history rows (the
    // rows come from the test around it: 501 with delivery 502, response
    // 503 and an error; 511 with delivery 512 and nothing else; history
    // row 530).
    static void receivedJobs() {
        JCalTest.started();
        CalJob r = new CalJob();
        eq("first received", 0, r.zynGetNextRcvCmd(0));
        eq("is 501", 501, r.native_enumjobs_nextjobnum);
        eq("second received", 0, r.zynGetNextRcvCmd(501));
        eq("is 511", 511, r.native_enumjobs_nextjobnum);
        r.native_enumjobs_nextjobnum = 4711;
        eq("after the last", 80, r.zynGetNextRcvCmd(511));
        eq("writes nothing", 4711, r.native_enumjobs_nextjobnum);

        eq("read 501", 0, r.zynGetRcvEntry(501));
        eq("its response", 503, r.native_eerp_i_qsid);
        eq("its response's state", "hn", r.native_eerp_s_status);
        eq("its delivery", 502, r.native_actjob_cn_iz);
        eq("its type", 2, r.native_actjob_i_type);
        eq("its sender", "PARTNRX", r.native_actjob_sid_sender);
        eq("the newest change of its commands", "2024/03/01 10:00:00", r.native_actjob_dt_lastchange);
        r.native_eerp_s_status = "kept";
        r.native_eerp_i_qsid = -7;
        eq("read 511", 0, r.zynGetRcvEntry(511));
        eq("no response: state kept", "kept", r.native_eerp_s_status);
        eq("no response: number kept", -7, r.native_eerp_i_qsid);
        eq("its delivery", 512, r.native_actjob_cn_iz);
        eq("the newest change without a response", "2024/03/01 11:30:00", r.native_actjob_dt_lastchange);
        eq("an unknown file", 82, r.zynGetRcvEntry(999999));

        eq("response of 501", 0, r.zynGetEERPEntry(501));
        eq("its number", 503, r.native_eerp_i_qsid);
        eq("no response of 511", 90, r.zynGetEERPEntry(511));

        eq("error of 501", 0, r.zynGetJobError(501));
        eq("its code", 1234, r.native_err_i_error);
        eq("its detail", 56, r.native_err_i_errorno);
        eq("its text", "line dropped", r.native_err_s_error_msg);
        eq("its time", "2024/03/01 08:45:00", r.native_err_dt_created);
        eq("no error of 511", 95, r.zynGetJobError(511));

        eq("first with response and error", 0, r.zynGetNextRcvEntryWithVirtQsErr(0));
        eq("is 501", 501, r.native_actjob_cn_ie);
        eq("with its response", 503, r.native_eerp_i_qsid);
        eq("with its error", 1234, r.native_err_i_error);
        eq("with the newest change", "2024/03/01 10:00:00", r.native_actjob_dt_lastchange);
        eq("next", 0, r.zynGetNextRcvEntryWithVirtQsErr(501));
        eq("is 511", 511, r.native_actjob_cn_ie);
        eq("after the last", 82, r.zynGetNextRcvEntryWithVirtQsErr(511));

        eq("release the response", 0, r.zynReleaseEERP(503));
        eq("released", 0, r.zynGetEERPEntry(501));
        eq("its state", "qn", r.native_eerp_s_status);
        eq("delete the response", 0, r.zynDeleteEERP(503));
        eq("release what is no response", -1, r.zynReleaseEERP(511));
        eq("delete what is no response", -1, r.zynDeleteEERP(999999));

        eq("remove a history row", 0, r.zynRemoveStatisticEntry(530));
        eq("remove it again", -1, r.zynRemoveStatisticEntry(530));

        // The fixed test values.
        CalJob d = new CalJob();
        eq("dummy", 0, d.zynGetRcvEntryDummy(0, 0));
        eq("dummy response state", "en", d.native_eerp_s_status);
        eq("dummy response", 1237, d.native_eerp_i_qsid);
        eq("dummy change", "2006/12/31", d.native_actjob_dt_lastchange);
        eq("dummy error", 0, d.native_actjob_i_error);
        eq("dummy type", 0, d.native_actjob_i_type);
        eq("dummy user", "", d.native_actjob_s_uid);
        eq("dummy batch job", "1234", d.native_actjob_s_jobid);
        eq("dummy destination", "SIDDEST", d.native_actjob_sid_dest);
        eq("dummy sender", "LOC", d.native_actjob_sid_sender);
        eq("dummy file", "VDSN", d.native_actjob_s_vdsn);
        eq("dummy created", "2005/04/31", d.native_actjob_dt_created);
        eq("dummy attempts", 2, d.native_actjob_cnt_sendatt);
        eq("dummy CN_SE", 1235, d.native_actjob_cn_se);
        eq("dummy CN_SK", 0, d.native_actjob_cn_sk);
        eq("dummy CN_IE", 0, d.native_actjob_cn_ie);
        eq("dummy CN_IZ", 1236, d.native_actjob_cn_iz);
        for (String s : new String[] {d.native_actjob_status_et, d.native_actjob_status_se, d.native_actjob_status_sk,
                                      d.native_actjob_status_ie, d.native_actjob_status_iz})
            eq("dummy state", "en", s);
        eq("dummy local file", "c:\\dummy\\test.dat", d.native_actjob_dsn_local);
        eq("dummy compression", 0, d.native_actjob_flg_comp);
        eq("dummy encryption", 0, d.native_actjob_flg_cryp);
    }

    // One marker cycle of a direction: the numbers it hands out, then 82.
    private static String cycle(boolean receive) {
        CalJob m = new CalJob();
        StringBuilder got = new StringBuilder();
        int cn = 0;
        for (int steps = 0; steps < 100; ++steps) {
            int rc = receive ? m.zynGetNextRcvEntryUsingMarker(cn) : m.zynGetNextSndEntryUsingMarker(cn);
            if (rc != 0) {
                eq("a cycle ends with 82", 82, rc);
                break;
            }
            cn = receive ? m.native_actjob_cn_ie : m.native_actjob_cn_se;
            if (got.length() > 0) got.append(',');
            got.append(cn);
        }
        return got.toString();
    }

    // Two cycles per direction; the test around compares what they handed
    // out.
    static void markers() {
        JCalTest.started();
        System.out.println("OUT rcv_a=" + cycle(true));
        System.out.println("OUT rcv_b=" + cycle(true));
        System.out.println("OUT snd_a=" + cycle(false));
        System.out.println("OUT snd_b=" + cycle(false));
        CalJob late = new CalJob();
        eq("after the end of a cycle", 82, late.zynGetNextRcvEntryUsingMarker(501));
    }
}
