package com.morvel.zyn.cal.jni;

/** Control natives of the zyn call interface: initialisation, client
 *  registration, start and stop, the monitor's start-up block, parameters,
 *  environment-file keys, operator commands, auxiliary data, job-start
 *  entries and resident receive entries.  Results arrive in the public
 *  fields; the natives of one process must not run concurrently. */
public class CalZynCtrl {
    static {
        System.loadLibrary("zynjcal");
    }

    // control
    public int native_zynIsRunning;

    // parameters, environment-file keys, auxiliary data
    public String native_zynParamValue = "";
    public String native_parm_name = "";
    public String native_parm_value = "";
    public int native_parm_type;
    public int native_parm_len;
    public String native_zynConfigValue = "";
    public String native_zynAuxiliaryKey = "";
    public String native_zynAuxiliaryData = "";

    // job-start entry
    public String native_js_vdsn = "";
    public String native_js_uid_sender = "";
    public String native_js_sid_sender = "";
    public String native_js_sid_receiver = "";
    public int native_js_cnt_sendatt;
    public String native_js_dsn_batchjob = "";
    public String native_js_uid_creator = "";
    public String native_js_comment = "";
    public String native_js_dt_lastused = "";
    public int native_js_next_cn;
    public int native_js_new_cn;

    // resident receive entry
    public String native_re_uid_local = "";
    public String native_re_vdsn = "";
    public String native_re_uid_sender = "";
    public String native_re_sid_sender = "";
    public String native_re_dsn_local = "";
    public String native_re_s_replace = "";
    public String native_re_s_disp = "";
    public int native_re_flg_stamp;
    public String native_re_s_printdef = "";
    public String native_re_dsn_batchjob = "";
    public String native_re_uid_creator = "";
    public String native_re_accnt_rcv = "";
    public String native_re_comment = "";
    public String native_re_dt_lastused = "";
    public String native_re_vftyp = "";
    public String native_re_codetrans = "";
    public String native_re_codetable = "";
    public int native_re_flg_comp;
    public int native_re_flg_cryp;
    public int native_re_next_cn;
    public int native_re_new_cn;

    // initialisation, client registration, start and stop
    public native int zyncalInit();
    public native int zyncalMWInit();
    public native int zyncalMWUninit();
    public native void zyncalTouchRI();
    public native void zyncalForcedTouchRI();
    public native int zynStartZyn(int unused);
    public native int zynStopZyn(int unused);
    public native int zynBlockZynStartup();
    public native int zynUnBlockZynStartup();
    public native int zynIsZynMonRunning();
    public native int zynGetRunningZynProcesses();

    // parameters, environment-file keys, operator commands, auxiliary data
    public native int zynGetZynParameter(String name);
    public native int zynGetNextZynParameter(String name);
    public native int zynSetZynParameter(String name, String value);
    public native int zynGetZynConfig(String key);
    public native int zynStoreOK(String operatorCommand);
    public native int zynGetZynAuxiliaryData(String key);
    public native int zynGetNextZynAuxiliaryData(String key);
    public native int zynSetZynAuxiliaryData(String key, String text);
    public native int zynDeleteZynAuxiliaryData(String key);

    // job-start entries
    public native int zynGetNextJS(int cn);
    public native int zynGetJS(int cn);
    public native int zynJobStartEntry(int action);
    public native int zynCreateJSCmd();

    // resident receive entries
    public native int zynGetNextRE(int cn);
    public native int zynGetRE(int cn);
    public native int zynResidentReceiveEntry(int action);
    public native int zynCreateRECmd();
}
