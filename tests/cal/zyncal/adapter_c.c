/* A C program that loads the version adapter libzyncal.so as the clients
   do (dlopen by path, dlsym by name).  Its first argument is the directory
   of the libraries, its second the mode:
     live [global]  declares 207, creates a send entry, reads it and its
                    status document, then reads it again as versions 200 and
                    202; reads and writes receive and job-start entries and
                    walks the stations as the older versions ("global": the
                    call-interface library is loaded globally first)
     names          every bound name resolves in libzyncal22.so; the adapter
                    exports all but two of them and its own two
     alone          the adapter without libzyncal22.so beside it
   Further arguments of live: the file to send, the status file, the
   command number of an entry of 2^32 + 5 bytes, one whose destination has
   four characters, and a batch job file.  Exit 0 when every check held. */
#define _XOPEN_SOURCE 700
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/cmd/zyncal.h"

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

/* The names the adapter binds, in order; 0 marks the two it does not
   export. */
static const struct {
  const char *name;
  int exported;
} kBound[] = {
    {"zyncalInit", 1}, {"zyncalUninit", 1}, {"zyncal", 1}, {"zynlistcmd", 1}, {"zynlistcmd2", 1},
    {"zyngetsid", 1}, {"zynGetNextSend", 1}, {"zynGetNextSS", 1}, {"zynGetSendEntry", 1},
    {"zynSetSendEntry", 1}, {"zynSetRcvEntry", 1}, {"zyngetodid", 1}, {"zynGetStatusXML", 1},
    {"zynGetNextIE", 1}, {"zynGetNextRcvEntry", 1}, {"zynGetNextRcvEntryWithVirtual", 1},
    {"zynGetNextRcvEntryWithVirtQsErr", 1}, {"zynCreateSendEntry", 1}, {"zynCreateSendEntryCmd", 1},
    {"zynCreateSendEntry2", 1}, {"zynCreateSendEntryCmd2", 1}, {"zynCreateSendEntryWithOrig", 1},
    {"zynCreateSendEntryCmdWithOrig", 1}, {"zynCreateSendEntryS", 1}, {"zynCreateSendEntryCmdS", 1},
    {"zynGetNextStation", 1}, {"zynUpdateStation", 1}, {"zynGetStation", 1}, {"zynFreeStationEntries", 1},
    {"zynDeleteStation", 1}, {"zynFreeSuspendedCommands", 1}, {"zynGetParm", 1}, {"zynGetNextParm", 1},
    {"zynWriteParm", 1}, {"zynGetConf", 1}, {"zynStoreOK", 1}, {"zynWakeMonitor", 1}, {"zynCheckProcess", 1},
    {"zynGetNextRE", 1}, {"zynGetRE", 1}, {"zynResidentReceiveEntry", 1}, {"zynCreateRECmd", 1},
    {"zynCreateJSCmd", 1}, {"zynGetNextJS", 1}, {"zynGetJS", 1}, {"zynJobStartEntry", 1}, {"zynGetNextUser", 1},
    {"zynGetUser", 1}, {"zynUser", 1}, {"zynDumpDB", 1}, {"zynWriteDB", 1}, {"zynInitDB", 1}, {"zynDeleteDB", 1},
    {"zynDumpRU", 1}, {"zynGetDBVersion", 1}, {"StopZyn", 1}, {"zynGetVersion", 1}, {"getAvailablePort", 1},
    {"checkPort", 1}, {"zynDumpStations", 1}, {"zynDumpParameter", 1}, {"zynDumpUser", 1},
    {"zynDumpResidentReceiveEntries", 1}, {"zynDumpJobstartEntries", 1}, {"zynInitStationList", 1},
    {"zynFreeStationList", 1}, {"zynRefreshStationList", 1}, {"zynGetStationListHead", 1},
    {"zynGetComponents", 0}, {"zynPut2DllEnvironment", 1}, {"zynQsRelease", 1}, {"zynQsDelete", 1},
    {"zynGetQsInfo", 1}, {"zynGetNextQsInfo", 1}, {"zynGetErrorInfoCn", 1}, {"zynUserInfoSet", 1},
    {"zynUserInfoGet", 1}, {"zynUserInfoGetNext", 1}, {"zynUserInfoDelete", 1}, {"zynRemoveSsEntry", 0},
};
#define BOUND_COUNT ((int)(sizeof kBound / sizeof kBound[0]))

static void *lib(const char *dir, const char *name, int flags) {
  char path[1024];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  void *h = dlopen(path, flags);
  if (h == NULL) fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
  return h;
}

static void *sym(void *h, const char *name) {
  void *p = dlsym(h, name);
  check(p != NULL, name);
  return p;
}

static int32_t le32(const unsigned char *p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

static void put_le32(unsigned char *p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)((uint32_t)v >> (8 * i));
}

static int all_ee(const unsigned char *p, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (p[i] != 0xEE) return 0;
  return 1;
}

typedef int (*init_fn)(int);
typedef int (*void_fn)(void);
typedef int (*send_fn)(int32_t, void *);
typedef int (*create2_fn)(char *, char *, char *, char *, char *, char *, char *, char *, int32_t, char *, char *,
                          char *, char *, char *);
typedef int (*xml_fn)(const char *, int, int);
typedef int (*recmd_fn)(int32_t *, void *);
typedef int (*mode_fn)(int, void *);
typedef int (*next_fn)(int32_t, int32_t *);
typedef int (*station_fn)(const char *, char *);

static int live(const char *dir, int global, char **arg) {
  const char *file = arg[0], *xml = arg[1];
  const int32_t big = atoi(arg[2]), wide = atoi(arg[3]);
  const char *batch = arg[4];
  if (global && lib(dir, "libzyncal22.so", RTLD_NOW | RTLD_GLOBAL) == NULL) return 2;
  void *h = lib(dir, "libzyncal.so", RTLD_NOW | RTLD_GLOBAL);
  if (h == NULL) return 2;
  init_fn version = (init_fn)sym(h, "InitZynCallInterface");
  void_fn init = (void_fn)sym(h, "zyncalInit"), uninit = (void_fn)sym(h, "zyncalUninit");
  create2_fn create = (create2_fn)sym(h, "zynCreateSendEntryCmd2");
  send_fn get_send = (send_fn)sym(h, "zynGetSendEntry"), get_re = (send_fn)sym(h, "zynGetRE");
  send_fn get_js = (send_fn)sym(h, "zynGetJS");
  xml_fn status = (xml_fn)sym(h, "zynGetStatusXML");
  recmd_fn create_re = (recmd_fn)sym(h, "zynCreateRECmd");
  mode_fn re_entry = (mode_fn)sym(h, "zynResidentReceiveEntry"), js_entry = (mode_fn)sym(h, "zynJobStartEntry");
  next_fn next_re = (next_fn)sym(h, "zynGetNextRE"), next_js = (next_fn)sym(h, "zynGetNextJS");
  station_fn next_station = (station_fn)sym(h, "zynGetNextStation");
  if (failures != 0) return 1;

  /* Before any declaration the records are those of version 200. */
  check(init() == 0, "zyncalInit");
  char msg[512] = "";
  const int32_t cn = create((char *)file, NULL, NULL, NULL, NULL, NULL, (char *)"LBL", NULL, 0, NULL, (char *)"P1",
                            (char *)"OUT.DAT", NULL, msg);
  check(cn > 0, "zynCreateSendEntryCmd2");
  if (cn <= 0) fprintf(stderr, "reply: %s\n", msg);
  unsigned char old[984]; /* room for every record of every version */
  memset(old, 0xEE, sizeof old);
  check(get_send(cn, old) == 0 && le32(old + 252) == cn && all_ee(old, 580, sizeof old), "undeclared version");

  /* The current version: the send entry read and its status. */
  check(version(207) == 0, "declare 207");
  ZynCalSendEntry e;
  memset(&e, 0, sizeof e);
  check(get_send(cn, &e) == 0 && e.cn_se == cn && e.status_se[0] == 'q' && strcmp(e.sid_dest, "P1") == 0,
        "current send entry");
  char want[128], doc[2048] = "";
  snprintf(want, sizeof want, "<STATE_RES CN=\"%d\" STATE=\"QUEUED\">\n", cn);
  check(status(xml, cn, 3) == 0, "zynGetStatusXML");
  FILE *f = fopen(xml, "r");
  size_t n = f != NULL ? fread(doc, 1, sizeof doc - 1, f) : 0;
  doc[n] = 0;
  if (f != NULL) fclose(f);
  check(strncmp(doc, want, strlen(want)) == 0 && strstr(doc, "<DTSCHED>") != NULL, "status document");

  /* Version 200: the 580-byte record, nothing written past it. */
  check(version(200) == 0, "declare 200");
  memset(old, 0xEE, sizeof old);
  check(get_send(cn, old) == 0, "version 200 read");
  check(le32(old + 252) == cn && strcmp((const char *)old + 50, "P1") == 0 && all_ee(old, 580, sizeof old),
        "version 200 record");
  /* The library's own reads never come back through the adapter. */
  check(status(xml, cn, 3) == 0, "zynGetStatusXML as 200");
  char again[2048] = "";
  f = fopen(xml, "r");
  n = f != NULL ? fread(again, 1, sizeof again - 1, f) : 0;
  again[n] = 0;
  if (f != NULL) fclose(f);
  check(strcmp(doc, again) == 0, "same document as 200");

  /* A byte count of 2^32 + 5 reaches the older versions as 5. */
  memset(old, 0xEE, sizeof old);
  check(get_send(big, old) == 0 && le32(old + 236) == 5, "200 byte count");
  check(version(202) == 0, "declare 202");
  memset(old, 0xEE, sizeof old);
  check(get_send(big, old) == 0 && le32(old + 272) == 5 && all_ee(old, 616, sizeof old), "202 byte count");
  check(version(207) == 0, "declare 207 again");
  check(get_send(big, &e) == 0 && e.cnt_byte == (int64_t)4294967301LL, "207 byte count");

  /* A destination of four characters cannot reach version 200. */
  check(version(200) == 0, "declare 200 again");
  memset(old, 0xEE, sizeof old);
  check(get_send(wide, old) == -1 && all_ee(old, 0, sizeof old), "four-character destination");
  check(version(202) == 0, "202 for the wide entry");
  check(get_send(wide, old) == 0 && strcmp((const char *)old + 63, "PART") == 0, "202 holds it");

  /* Receive entries: version 202 reads without the flags and writes them 0. */
  ZynCalResidentEntry re;
  memset(&re, 0, sizeof re);
  strcpy(re.vdsn, "PAYROLL");
  strcpy(re.sid_sender, "P1");
  strcpy(re.s_replace, "R");
  re.flg_comp = 1;
  re.flg_cryp = 1;
  int32_t rcn = 0, next = 0;
  check(version(207) == 0 && create_re(&rcn, &re) == 0 && rcn > 0, "receive entry created");
  check(version(202) == 0, "declare 202 for receive entries");
  memset(old, 0xEE, sizeof old);
  check(get_re(rcn, old) == 0 && strcmp((const char *)old + 21, "PAYROLL") == 0 && all_ee(old, 978, 982),
        "202 receive entry");
  check(re_entry(1, old) == 0, "202 replace");
  check(version(207) == 0 && next_re(0, &next) == 0 && next != rcn, "the replacing entry");
  memset(&re, 0x5A, sizeof re);
  check(get_re(next, &re) == 0 && re.flg_comp == 0 && re.flg_cryp == 0 && strcmp(re.vdsn, "PAYROLL") == 0,
        "flags stored 0");

  /* A job start written as version 200 has no sending station: it reaches
     the database with an empty one, which names no station to check. */
  unsigned char js_old[404];
  memset(js_old, 0, sizeof js_old);
  strcpy((char *)js_old, "JOBFILE");
  strcpy((char *)js_old + 48, "P1");
  put_le32(js_old + 52, 1);
  snprintf((char *)js_old + 56, 255, "%s", batch);
  check(version(200) == 0, "declare 200 for job starts");
  const int js_rc = js_entry(3, js_old);
  check(js_rc == 0, "200 job start without a sending station");
  if (js_rc != 0) fprintf(stderr, "zynJobStartEntry: %d\n", js_rc);
  int32_t js200 = 0;
  ZynCalJobStartEntry js;
  memset(&js, 0x5A, sizeof js);
  check(version(207) == 0 && next_js(0, &js200) == 0 && get_js(js200, &js) == 0 && js.sidsender[0] == '\0' &&
            strcmp(js.vdsn, "JOBFILE") == 0 && strcmp(js.sidrcv, "P1") == 0,
        "200 job start stored with an empty sending station");
  /* The same entry with its sending station, as version 207 writes it, and
     read back as version 200 without it. */
  memset(&js, 0, sizeof js);
  strcpy(js.vdsn, "JOBFILE");
  strcpy(js.sidsender, "PARTNER");
  strcpy(js.sidrcv, "P1");
  js.cntsendatt = 1;
  snprintf(js.batchjob, sizeof js.batchjob, "%s", batch);
  check(js_entry(3, &js) == 0 && next_js(js200, &next) == 0, "207 job start");
  memset(js_old, 0xEE, sizeof js_old);
  check(version(200) == 0 && get_js(next, js_old) == 0, "200 job start read");
  check(strcmp((const char *)js_old, "JOBFILE") == 0 && strcmp((const char *)js_old + 48, "P1") == 0 &&
            le32(js_old + 52) == 1 && strcmp((const char *)js_old + 56, batch) == 0,
        "200 job start record");

  /* Version 200 walks only the stations it can hold. */
  char sid[17] = "", seen[256] = "";
  check(version(200) == 0, "declare 200 for stations");
  while (next_station(sid, sid) == 0) {
    strcat(seen, sid);
    strcat(seen, " ");
  }
  check(strcmp(seen, "L1 P1 ") == 0, "stations of version 200");
  if (strcmp(seen, "L1 P1 ") != 0) fprintf(stderr, "stations: %s\n", seen);
  seen[0] = 0;
  sid[0] = 0;
  check(version(207) == 0, "declare 207 for stations");
  while (next_station(sid, sid) == 0) {
    strcat(seen, sid);
    strcat(seen, " ");
  }
  check(strcmp(seen, "L1 P1 PARTNER ") == 0, "stations of version 207");

  check(uninit() == 0, "zyncalUninit");
  return failures == 0 ? 0 : 1;
}

static int names(const char *dir) {
  void *h22 = lib(dir, "libzyncal22.so", RTLD_NOW | RTLD_LOCAL);
  void *h = lib(dir, "libzyncal.so", RTLD_NOW | RTLD_LOCAL);
  if (h22 == NULL || h == NULL) return 2;
  check(BOUND_COUNT == 80, "eighty names");
  for (int i = 0; i < BOUND_COUNT; ++i) {
    check(dlsym(h22, kBound[i].name) != NULL, kBound[i].name);
    const int in_adapter = dlsym(h, kBound[i].name) != NULL;
    check(in_adapter == kBound[i].exported, kBound[i].name);
  }
  check(dlsym(h, "InitZynCallInterface") != NULL && dlsym(h, "zynSetDebugMode") != NULL, "own exports");
  int (*debug)(int) = (int (*)(int))dlsym(h, "zynSetDebugMode");
  check(debug != NULL && debug(0) == 0 && debug(-7) == 0 && debug(12345) == 0, "zynSetDebugMode");
  return failures == 0 ? 0 : 1;
}

static int alone(const char *dir) {
  void *h = lib(dir, "libzyncal.so", RTLD_NOW | RTLD_LOCAL);
  if (h == NULL) return 2;
  check(((init_fn)sym(h, "InitZynCallInterface"))(207) == 0, "InitZynCallInterface");
  for (int i = 0; i < BOUND_COUNT; ++i) {
    if (!kBound[i].exported || strcmp(kBound[i].name, "zynFreeStationEntries") == 0) continue;
    void *p = sym(h, kBound[i].name);
    if (p == NULL) continue;
    /* An unbound export touches none of its arguments: it is called
       without any. */
    if (strcmp(kBound[i].name, "zyngetsid") == 0 || strcmp(kBound[i].name, "zyngetodid") == 0) {
      check(((char *(*)(void))p)() == NULL, kBound[i].name);
    } else {
      check(((int (*)(void))p)() == 99, kBound[i].name);
    }
  }
  ZynCalStationEntry st;
  memset(&st, 0, sizeof st);
  ((void (*)(ZynCalStationEntry *))sym(h, "zynFreeStationEntries"))(&st);
  return failures == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  if (strcmp(argv[2], "live") == 0 && argc >= 8) return live(argv[1], 0, argv + 3);
  if (strcmp(argv[2], "live-global") == 0 && argc >= 8) return live(argv[1], 1, argv + 3);
  if (strcmp(argv[2], "names") == 0) return names(argv[1]);
  if (strcmp(argv[2], "alone") == 0) return alone(argv[1]);
  return 2;
}
