package com.morvel.zyn.cal.jni;

/** Send and receive job natives of the zyn call interface: new send
 *  entries, paging through jobs, one job with its end-to-end response and
 *  last error, holding, releasing and deleting jobs and responses. */
public class CalJob {
    static {
        System.loadLibrary("zynjcal");
    }

    // a new send entry (read)
    public String native_job_dsn = "";
    public String native_job_disp = "";
    public String native_job_format = "";
    public String native_job_codein = "";
    public String native_job_inittime = "";
    public String native_job_serial = "";
    public String native_job_label = "";
    public String native_job_szVFTyp = "";
    public String native_job_tstamp = "";
    public String native_job_comp = "";
    public String native_job_cryp = "";
    public String native_job_sid = "";
    public String native_job_dsnnew = "";
    public String native_job_codeout = "";
    public String native_job_uidsender = "";
    public String native_job_s_codetable = "";
    public String native_job_s_msg = "";
    public String native_job_sid_originator = "";
    public String native_job_efcheck = "";
    public String native_job_oid_orig = "";
    public String native_job_oid_dest = "";
    public int native_job_lMaxRecl;
    // a new send entry (written)
    public int native_job_jobid;

    // paging
    public int native_enumjobs_nextjobnum;

    // job entry
    public String native_actjob_dt_lastchange = "";
    public int native_actjob_i_error;
    public int native_actjob_i_type;
    public String native_actjob_s_uid = "";
    public String native_actjob_s_jobid = "";
    public String native_actjob_sid_dest = "";
    public String native_actjob_sid_sender = "";
    public String native_actjob_s_vdsn = "";
    public String native_actjob_dt_created = "";
    public int native_actjob_cnt_sendatt;
    public int native_actjob_cn_se;
    public int native_actjob_cn_sk;
    public int native_actjob_cn_ie;
    public int native_actjob_cn_iz;
    public String native_actjob_status_et = "";
    public String native_actjob_status_se = "";
    public String native_actjob_status_sk = "";
    public String native_actjob_status_ie = "";
    public String native_actjob_status_iz = "";
    public String native_actjob_dsn_local = "";
    public int native_actjob_flg_comp;
    public int native_actjob_flg_cryp;

    // end-to-end response
    public String native_eerp_s_status = "";
    public int native_eerp_i_qsid;

    // command status
    public String native_cmd_dt_lastchange = "";
    public int native_cmd_errorcode;

    // job error
    public int native_err_i_error;
    public int native_err_i_errorno;
    public int native_err_i_type;
    public String native_err_dt_created = "";
    public String native_err_s_error_msg = "";

    public native int zynCreateSendEntryCmdS();
    public native int zynGetNextSendCmd(int cn);
    public native int zynGetSendEntry(int cn);
    public native int zynGetNextRcvCmd(int cn);
    public native int zynGetRcvEntry(int cn);
    public native int zynGetCmd2(int cn);
    public native int zynGetEERPEntry(int cn);
    public native int zynGetRcvSndCmdStatus(int unused1, int unused2, int unused3);
    public native int zynSetSendEntry(int cn, int mode);
    public native int zynReleaseEERP(int cn);
    public native int zynDeleteEERP(int cn);
    public native int zynRemoveStatisticEntry(int cn);
    public native int zynGetJobError(int cn);
    public native int zynGetNextRcvEntryWithVirtQsErr(int cn);
    public native int zynGetNextSendErrCh(int cn);
    public native int zynGetNextRcvEntryUsingMarker(int cn);
    public native int zynGetNextSndEntryUsingMarker(int cn);
    public native int zynGetRcvEntryDummy(int cn, int unused);
}
