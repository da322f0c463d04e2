package com.morvel.zyn.cal.jni;

/** A CalZynCtrl that lacks some of the fields its natives use
 *  (native_zynParamValue, native_re_comment, native_re_flg_comp,
 *  native_re_new_cn): the natives skip them. */
public class CalZynCtrl {
    static {
        System.loadLibrary("zynjcal");
    }

    public int native_re_next_cn;
    public String native_re_vdsn = "";
    public String native_re_sid_sender = "";
    public String native_re_s_replace = "";
    public int native_re_flg_cryp;

    public native int zyncalInit();
    public native int zynGetZynParameter(String name);
    public native int zynCreateRECmd();
    public native int zynGetNextRE(int cn);
    public native int zynGetRE(int cn);
}
