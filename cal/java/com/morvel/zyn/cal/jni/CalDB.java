package com.morvel.zyn.cal.jni;

/** Database natives of the zyn call interface: station dump, database load,
 *  database version.  Results arrive in the public fields. */
public class CalDB {
    static {
        System.loadLibrary("zynjcal");
    }

    /** The database version text (zynGetDBVersion). */
    public String native_zynVersion = "";
    /** CalError name of the last failing call-interface code (zynGetDBVersion). */
    public String native_last_error = "";

    /** Writes the station tables as a dump file: 0, 1 no name, 2 the dump failed. */
    public native int zynDumpStations(String fileName);
    /** Loads a dump file into the database: 0, 4 no name, 5 the load failed. */
    public native int zynWriteDB(String fileName);
    /** Reads the database version into native_zynVersion: 0, or 3. */
    public native int zynGetDBVersion();
}
