package com.morvel.zyn.cal.jni;

/** User natives of the zyn call interface. */
public class CalUser {
    static {
        System.loadLibrary("zynjcal");
    }

    public String native_info_loginName = "";
    public String native_info_fullName = "";
    public String native_info_role = "";
    public String native_info_language = "";
    public String native_info_password = "";
    public String native_info_profsess = "";
    public String native_info_nextUser = "";

    public native int zynGetUser(String userId);
    public native int zynGetNextUser(String userId);
    public native int zynDeleteUser(String userId);
    public native int zynCreateUpdateUser(int action, String userId, String fullName, String privilege,
                                          String language, String password, String sessionProfile);
}
