package com.morvel.zyn.cal.jni;

/** Station natives of the zyn call interface: the station list, the current
 *  station and its rows, and station maintenance.  The row arrays (NK, XP,
 *  TC) are allocated by the caller, at least as long as the row counts. */
public class CalStation {
    static {
        System.loadLibrary("zynjcal");
    }

    public String info_station_sid = "";
    public int stationType;
    public String info_last_error = "";

    // ST row
    public String info_st_statname = "";
    public String info_st_remarks = "";
    public String info_st_phone = "";
    public String info_st_sidtyp = "";

    // RT row
    public String info_rt_sidneighb = "";

    // OP row
    public String info_op_odetteid = "";
    public String info_op_pswfrom = "";
    public String info_op_pswto = "";
    public String info_op_eerp_in = "";
    public String info_op_eerp_out = "";
    public String info_op_code_in = "";
    public String info_op_code_out = "";
    public String info_op_vdsnchar = "";
    public int info_op_sendblocks;
    public int info_op_recvblocks;
    public int info_op_ocreval;
    public int info_op_oexbuf;
    public int info_op_flg_comp;
    public int info_op_flg_crypt;
    public String info_op_routing = "";
    public String info_op_security = "";
    public String info_op_usepki = "";
    public String info_op_crypflags = "";
    public String info_op_compflags = "";
    public String info_op_oftplev = "";
    public String info_op_usersep = "";
    public String info_op_useuls = "";
    public String info_op_userfield = "";

    // LU row
    public int info_lu_exists;
    public int info_lu_numberof;
    public String info_lu_netid = "";
    public String info_lu_name = "";
    public String info_lu_tpname = "";
    public String info_lu_userid = "";
    public String info_lu_password = "";
    public String info_lu_mode = "";
    public String info_lu_profile = "";
    public int info_lu_security;
    public String info_lu_synclevel = "";
    public String info_lu_type = "";

    // NK rows
    public String[] info_nk_protocol;
    public String[] info_nk_autodial;
    public int[] info_nk_suspend;
    public int[] info_nk_delay;
    public int[] info_nk_psessions;
    public int[] info_nk_prio;

    // XP rows
    public String[] info_xp_alias;
    public String[] info_xp_recvalias;
    public int[] info_xp_number;
    public String[] info_xp_address;
    public String[] info_xp_subaddress;
    public String[] info_xp_timeout;
    public String[] info_xp_ISDNAddress;
    public String[] info_xp_device_name;
    public String[] info_xp_facilities;
    public int[] info_xp_dBit;
    public String[] info_xp_closedusergroup;
    public String[] info_xp_userdata;
    public String[] info_xp_vc;
    public int[] info_xp_sessions;
    public int[] info_xp_cntL3PacketSize;
    public int[] info_xp_cntTei;
    public String[] info_xp_ISDNFacililies;
    public String[] info_xp_ISDNUserData;
    public String[] info_xp_ISDNProtocol;
    public int[] info_xp_number_rcv;
    public int[] info_xp_rcvtimeout;

    // TC rows
    public int[] info_tc_number;
    public String[] info_tc_ipaddress_str;
    public int[] info_tc_port;
    public int[] info_tc_max_in_sessions;
    public int[] info_tc_max_out_sessions;
    public int[] info_tc_number_rcv;

    // LX row
    public String info_lx_name = "";
    public String info_lx_value = "";
    public int info_lx_len;

    public native int zynInitStationList();
    public native int zynFreeStationList();
    public native int zynSetNextStation();
    public native int zynHasValidStation();
    public native int zynGetCurrStation(int nkCount, int xpCount, int tcCount);
    public native int zynGetCurrStationNumXPs();
    public native int zynGetCurrStationNumTCs();
    public native int zynGetCurrStationNumNKs();
    public native int zynGetCurrStationType();
    public native int zynActivateStation(String stationId);
    public native int zynCheckConnection(String stationId);

    public native int zynCreateStation(String stationId, int nkCount, int luFlag, int tcCount, int xpCount,
                                       int lxCount, int localFlag);
    public native int zynUpdateStation(String stationId, int nkCount, int luFlag, int tcCount, int xpCount,
                                       int lxCount, int localFlag);
    public native int zynDeleteStation(String stationId);
}
