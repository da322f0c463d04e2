/* A stand-in of the version adapter for the manager's start-up tests: the
   manager's exports, three of them steered by the environment.
   MGRSTANDIN_INIT   the result of zyncalInit (default 0)
   MGRSTANDIN_USER   "<privilege><language>" of every user ("AE", "UD"); unset:
                     zynGetUser answers -1 (no such user)
   MGRSTANDIN_PARMS  a file that every zynWriteParm appends "NAME=VALUE\n" to */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  char UID[21];
  char PRIVUSR[2];
  char PROFSESS[2];
  char LANGUAGE[2];
  char NAMEUSR[31];
  char PASSWORD[17];
  char USERSID[17];
} StandinUser;

typedef struct {
  char NAME[20];
  short TYPE;
  int LEN;
  char VAL[40];
  void *next;
} StandinParm;

int InitZynCallInterface(int version);
int InitZynCallInterface(int version) { return version == 207 ? 0 : 1; }

int zyncalInit(void);
int zyncalInit(void) {
  const char *rc = getenv("MGRSTANDIN_INIT");
  return rc != NULL ? atoi(rc) : 0;
}

int zynGetUser(const char *uid, StandinUser *entry);
int zynGetUser(const char *uid, StandinUser *entry) {
  const char *user = getenv("MGRSTANDIN_USER");
  if (user == NULL || strlen(user) < 2) return -1;
  memset(entry, 0, sizeof *entry);
  snprintf(entry->UID, sizeof entry->UID, "%s", uid);
  entry->PRIVUSR[0] = user[0];
  entry->LANGUAGE[0] = user[1];
  return 0;
}

int zynWriteParm(const char *name, StandinParm *parm);
int zynWriteParm(const char *name, StandinParm *parm) {
  const char *path = getenv("MGRSTANDIN_PARMS");
  if (path == NULL) return 0;
  FILE *f = fopen(path, "a");
  if (f == NULL) return 99;
  fprintf(f, "%s=%s\n", name, parm->VAL);
  fclose(f);
  return 0;
}

#define EXPORT(name) \
  int name(void);    \
  int name(void) { return 0; }
EXPORT(zynGetNextStation)
EXPORT(zynUpdateStation)
EXPORT(zynGetStation)
EXPORT(zynFreeStationEntries)
EXPORT(zynDeleteStation)
EXPORT(zynFreeSuspendedCommands)
EXPORT(zynGetNextSend)
EXPORT(zynGetNextIE)
EXPORT(zynSetSendEntry)
EXPORT(zynCreateSendEntry)
EXPORT(zynCreateSendEntry2)
EXPORT(zynGetParm)
EXPORT(zynGetNextParm)
EXPORT(zynStoreOK)
EXPORT(zynWakeMonitor)
EXPORT(zynGetNextRE)
EXPORT(zynGetRE)
EXPORT(zynResidentReceiveEntry)
EXPORT(zynGetNextJS)
EXPORT(zynGetJS)
EXPORT(zynJobStartEntry)
EXPORT(zynGetNextUser)
EXPORT(zynUser)
EXPORT(zynGetDBVersion)
EXPORT(zynDumpStations)
EXPORT(zynDumpParameter)
EXPORT(zynDumpUser)
EXPORT(zynDumpJobstartEntries)
EXPORT(zynDumpResidentReceiveEntries)
EXPORT(zynDumpRU)
