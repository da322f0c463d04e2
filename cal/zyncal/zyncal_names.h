/* The functions that the adapter libzyncal.so binds in libzyncal22.so, in
   binding order: one list from which the binding table, the name table and
   the plain forwarders are generated.  Each entry is one of
     F(result, name, (parameters), (arguments))  a plain forwarder
     S(name)   an export written by hand (a record converted by version)
     N(name)   bound (it must be present) without an export of its own.
   Included by cal/zyncal/zyncal.cpp only. */
// clang-format off
#define ZYNCAL_BOUND_NAMES(F, S, N) \
  F(int, zyncalInit, (void), ()) \
  F(int, zyncalUninit, (void), ()) \
  F(int, zyncal, (const char *text, int32_t *length, char *msgclass, char *reply, int32_t *capacity, int32_t *cn), \
    (text, length, msgclass, reply, capacity, cn)) \
  F(int, zynlistcmd, (int32_t cn, ZYNCMD *cmd), (cn, cmd)) \
  F(int, zynlistcmd2, (int32_t cn, ZYNCMD2 *cmd), (cn, cmd)) \
  F(char *, zyngetsid, (const char *odid), (odid)) \
  S(zynGetNextSend) \
  F(int, zynGetNextSS, (int32_t cn, const char *uid, ZynCalStatisticEntry *entry), (cn, uid, entry)) \
  S(zynGetSendEntry) \
  F(int, zynSetSendEntry, (int32_t cn, int action, int unused, char *reply), (cn, action, unused, reply)) \
  F(int, zynSetRcvEntry, (int32_t cn, int mode, char *reply), (cn, mode, reply)) \
  F(char *, zyngetodid, (const char *sid), (sid)) \
  F(int, zynGetStatusXML, (const char *file, int cn, int flags), (file, cn, flags)) \
  S(zynGetNextIE) \
  F(int, zynGetNextRcvEntry, (int32_t cn, ZynCalSendEntry *entry), (cn, entry)) \
  F(int, zynGetNextRcvEntryWithVirtual, (int32_t cn, ZynCalSendEntry *entry), (cn, entry)) \
  F(int, zynGetNextRcvEntryWithVirtQsErr, \
    (int32_t cn, ZynCalSendEntry *entry, ZynCalQsInfo *qs, CalErrorInfo *err, ZynCalLastChange *last), \
    (cn, entry, qs, err, last)) \
  F(int, zynCreateSendEntry, \
    (char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial, char *label, char *tstamp, \
     char *sid, char *dsnnew, char *codeout, char *s_msg), \
    (dsn, disp, format, codein, inittime, serial, label, tstamp, sid, dsnnew, codeout, s_msg)) \
  F(int, zynCreateSendEntryCmd, \
    (char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial, char *label, char *tstamp, \
     char *sid, char *dsnnew, char *codeout, char *s_msg), \
    (dsn, disp, format, codein, inittime, serial, label, tstamp, sid, dsnnew, codeout, s_msg)) \
  F(int, zynCreateSendEntry2, \
    (char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial, char *label, char *szVFTyp, \
     int32_t lMaxRecl, char *tstamp, char *sid, char *dsnnew, char *codeout, char *s_msg), \
    (dsn, disp, format, codein, inittime, serial, label, szVFTyp, lMaxRecl, tstamp, sid, dsnnew, codeout, s_msg)) \
  F(int, zynCreateSendEntryCmd2, \
    (char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial, char *label, char *szVFTyp, \
     int32_t lMaxRecl, char *tstamp, char *sid, char *dsnnew, char *codeout, char *s_msg), \
    (dsn, disp, format, codein, inittime, serial, label, szVFTyp, lMaxRecl, tstamp, sid, dsnnew, codeout, s_msg)) \
  F(int, zynCreateSendEntryWithOrig, \
    (char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial, char *label, char *szVFTyp, \
     int32_t lMaxRecl, char *tstamp, char *sid, char *sid_originator, char *dsnnew, char *codeout, char *s_msg), \
    (dsn, disp, format, codein, inittime, serial, label, szVFTyp, lMaxRecl, tstamp, sid, sid_originator, dsnnew, \
     codeout, s_msg)) \
  F(int, zynCreateSendEntryCmdWithOrig, \
    (char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial, char *label, char *szVFTyp, \
     int32_t lMaxRecl, char *tstamp, char *sid, char *sid_originator, char *dsnnew, char *codeout, char *s_msg), \
    (dsn, disp, format, codein, inittime, serial, label, szVFTyp, lMaxRecl, tstamp, sid, sid_originator, dsnnew, \
     codeout, s_msg)) \
  F(int, zynCreateSendEntryS, (ZynCalSendEntryParms *parms), (parms)) \
  F(int, zynCreateSendEntryCmdS, (ZynCalSendEntryParms *parms), (parms)) \
  S(zynGetNextStation) \
  F(int, zynUpdateStation, (ZynCalStationEntry *entry), (entry)) \
  F(int, zynGetStation, (const char *sid, ZynCalStationEntry *entry), (sid, entry)) \
  F(void, zynFreeStationEntries, (ZynCalStationEntry *entry), (entry)) \
  F(int, zynDeleteStation, (const char *sid), (sid)) \
  F(int, zynFreeSuspendedCommands, (void), ()) \
  F(int, zynGetParm, (const char *name, PTelem *parm), (name, parm)) \
  F(int, zynGetNextParm, (const char *name, PTelem *parm), (name, parm)) \
  F(int, zynWriteParm, (const char *name, PTelem *parm), (name, parm)) \
  F(int, zynGetConf, (int number, char *value), (number, value)) \
  F(int, zynStoreOK, (const char *text), (text)) \
  F(int, zynWakeMonitor, (void), ()) \
  F(int, zynCheckProcess, (int kind), (kind)) \
  F(int, zynGetNextRE, (int32_t cn, int32_t *next), (cn, next)) \
  S(zynGetRE) \
  S(zynResidentReceiveEntry) \
  S(zynCreateRECmd) \
  S(zynCreateJSCmd) \
  F(int, zynGetNextJS, (int32_t cn, int32_t *next), (cn, next)) \
  S(zynGetJS) \
  S(zynJobStartEntry) \
  F(int, zynGetNextUser, (const char *uid, char *next), (uid, next)) \
  F(int, zynGetUser, (const char *uid, ZynCalUserEntry *entry), (uid, entry)) \
  F(int, zynUser, (int action, ZynCalUserEntry *entry), (action, entry)) \
  F(int, zynDumpDB, (const char *envfile, const char *dump), (envfile, dump)) \
  F(int, zynWriteDB, (const char *envfile, const char *dump), (envfile, dump)) \
  F(int, zynInitDB, (const char *envfile, const char *lid), (envfile, lid)) \
  F(int, zynDeleteDB, (const char *envfile, int selection), (envfile, selection)) \
  F(int, zynDumpRU, (const char *envfile, const char *outfile, int selection), (envfile, outfile, selection)) \
  F(int, zynGetDBVersion, (char *version), (version)) \
  F(int, StopZyn, (void), ()) \
  F(int, zynGetVersion, (int32_t *major, int32_t *minor, int32_t *build, int32_t *patch), \
    (major, minor, build, patch)) \
  F(int, getAvailablePort, (int start), (start)) \
  F(int, checkPort, (int port), (port)) \
  F(int, zynDumpStations, (const char *outfile), (outfile)) \
  F(int, zynDumpParameter, (const char *outfile), (outfile)) \
  F(int, zynDumpUser, (const char *outfile), (outfile)) \
  F(int, zynDumpResidentReceiveEntries, (const char *outfile), (outfile)) \
  F(int, zynDumpJobstartEntries, (const char *outfile), (outfile)) \
  F(int, zynInitStationList, (void), ()) \
  F(int, zynFreeStationList, (void), ()) \
  F(int, zynRefreshStationList, (void), ()) \
  F(int, zynGetStationListHead, (ZynCalStationListHead **head), (head)) \
  N(zynGetComponents) \
  F(int, zynPut2DllEnvironment, (const char *entry), (entry)) \
  F(int, zynQsRelease, (int32_t cn, char *reply), (cn, reply)) \
  F(int, zynQsDelete, (int32_t cn, char *reply), (cn, reply)) \
  F(int, zynGetQsInfo, (int32_t cn_ie, ZynCalQsInfo *info), (cn_ie, info)) \
  F(int, zynGetNextQsInfo, (int32_t prev_qs, ZynCalQsInfo *info), (prev_qs, info)) \
  F(int, zynGetErrorInfoCn, (int32_t cn, CalErrorInfo *info), (cn, info)) \
  F(int, zynUserInfoSet, (const char *key, const char *text, int32_t *length), (key, text, length)) \
  F(int, zynUserInfoGet, (const char *key, char *text, int32_t *size), (key, text, size)) \
  F(int, zynUserInfoGetNext, (char *key, int32_t *key_size, char *text, int32_t *text_size), \
    (key, key_size, text, text_size)) \
  F(int, zynUserInfoDelete, (const char *key), (key)) \
  N(zynRemoveSsEntry)
// clang-format on
