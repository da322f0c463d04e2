/* A stand-in of the version adapter for the binding's tests: every export
   the graphical programs resolve, as plain functions without arguments.
   ZYN_STANDIN_NO_INIT leaves out InitZynCallInterface, ZYN_STANDIN_NO_DBVERSION
   leaves out zynGetDBVersion.  zyngui_standin_version() is the version last
   declared; zynWakeMonitor counts its calls. */
static int declared_version = -1;
static int wake_calls = 0;

#ifndef ZYN_STANDIN_NO_INIT
int InitZynCallInterface(int version) {
  declared_version = version;
  return 0;
}
#endif
int zyngui_standin_version(void) { return declared_version; }
int zynWakeMonitor(void) { return ++wake_calls; }
#ifndef ZYN_STANDIN_NO_DBVERSION
int zynGetDBVersion(void) { return 0; }
#endif

#define EXPORT(name) \
  int name(void);  \
  int name(void) { return 0; }
EXPORT(zynGetNextSend)
EXPORT(zynGetNextIE)
EXPORT(zynSetSendEntry)
EXPORT(zynCreateSendEntry)
EXPORT(zynCreateSendEntry2)
EXPORT(zynGetNextStation)
EXPORT(zynGetStation)
EXPORT(zynFreeStationEntries)
EXPORT(zynUpdateStation)
EXPORT(zynDeleteStation)
EXPORT(zynFreeSuspendedCommands)
EXPORT(zynGetParm)
EXPORT(zynGetNextParm)
EXPORT(zynWriteParm)
EXPORT(zynStoreOK)
EXPORT(zynGetNextRE)
EXPORT(zynGetRE)
EXPORT(zynResidentReceiveEntry)
EXPORT(zynGetNextJS)
EXPORT(zynGetJS)
EXPORT(zynJobStartEntry)
EXPORT(zynGetNextUser)
EXPORT(zynGetUser)
EXPORT(zynUser)
EXPORT(zynDumpStations)
EXPORT(zynDumpParameter)
EXPORT(zynDumpUser)
EXPORT(zynDumpJobstartEntries)
EXPORT(zynDumpResidentReceiveEntries)
EXPORT(zynDumpRU)
EXPORT(zyncalInit)
EXPORT(zynGetNextRcvEntry)
EXPORT(zynSetRcvEntry)
EXPORT(zynCreateSendEntryS)
EXPORT(zynGetNextSS)
EXPORT(zynQsRelease)
EXPORT(zynQsDelete)
EXPORT(zynGetQsInfo)
