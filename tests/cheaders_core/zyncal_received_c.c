/* The call interface's received files, end-to-end responses, transfer
   history and job-start entries as a C program uses them on a real
   database: a received and delivered file is listed by every list, read
   alone, its delivery released; its response is read, released and deleted; a history
   entry is paged and removed; a job-start entry is created, read, replaced
   and deleted.  The records keep their sizes as C sees them. */
#define _XOPEN_SOURCE 700
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_check.h"
#include "core/admin/schema.h"
#include "core/cmd/zyncal.h"
#include "core/corestart.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/ss.h"
#include "core/tables/vd.h"

/* Runs the call interface in one process against one freshly installed database, after these
   compile-time checks have pinned the record layouts. main installs, builds the schema and stores
   two parameters' worth of settings and both stations before any check reads data. received() then
   works on rows inserted straight into the tables, reading them first and only afterwards
   releasing, deleting and removing them. job_starts() creates its data through the interface
   itself and follows one entry until none is left. The exit code is 0 only when no check has
   failed. */
_Static_assert(sizeof(ZynCalQsInfo) == 68 && offsetof(ZynCalQsInfo, i_qsid) == 64, "response record");
_Static_assert(sizeof(ZynCalStatisticEntry) == 2668 && offsetof(ZynCalStatisticEntry, errorcode) == 2664,
               "history record");
/* Offset 415 is odd, so the last field starts right behind the one before it with no alignment
   gap, and 436 - 415 leaves 21 bytes up to the record's end. */
_Static_assert(sizeof(ZynCalJobStartEntry) == 436 && offsetof(ZynCalJobStartEntry, dtlastused) == 415,
               "job-start record");
_Static_assert(sizeof(ZynCalLastChange) == 100, "latest-change record");

/* Gives a detail row its command row: both carry the same CN, which is how a status such as "hn"
   belongs to delivery 6000. The fixed DTCREATED is the time that received() expects as the latest
   change, and no other row of the fixture is given it. The type also serves as the check's label. */
static void command(int32_t cn, const char *type, const char *status) {
  KTelem kt;
  memset(&kt, 0, sizeof kt);
  kt.CN = cn;
  snprintf(kt.CMDTYPE, sizeof kt.CMDTYPE, "%s", type);
  snprintf(kt.STATUS, sizeof kt.STATUS, "%s", status);
  strcpy(kt.DTCREATED, "2024/03/01 10:00:00");
  check(insKTelem(&kt) == 0, type);
}

/* Incoming file 5000 delivered to the calling user (6000, held), its
   response 8000 (held) and a history entry 9000. */
static void received_file(const char *user) {
  /* The rows hang together by number. VD has the file's own CN 5000, ET names both the file (CNIE
     5000) and the delivery (CNIZ 6000), and IZ and QS point back to the file through CNIE. The SS
     row stands apart: its CNSK 7000 matches no row inserted here. Changing one number means
     changing its partners as well. */
  IEelem ie;
  ETelem et;
  IZelem iz;
  QSelem qs;
  SSelem ss;
  VDelem vd;
  memset(&ie, 0, sizeof ie);
  ie.CN = 5000;
  strcpy(ie.SIDNEIGHB, "PARTNER");
  strcpy(ie.VDSN, "PAYROLL");
  strcpy(ie.DTAVAIL, "2024/03/01 09:00:00");
  strcpy(ie.DTRECEIVED, "2024/03/01 09:10:00");
  strcpy(ie.CIDSENDER, " ");
  strcpy(ie.SIDSENDER, "PARTNER");
  strcpy(ie.INFOTYPE, "F");
  ie.CNTRECORD = 3;
  ie.CNTBYTE = 300;
  check(insIEelem(&ie) == 0, "IE row");
  command(5000, "IE", "en");
  memset(&vd, 0, sizeof vd);
  vd.CN = 5000;
  strcpy(vd.DSNLOCAL, "/tmp/r5000.dat");
  strcpy(vd.RECFM, "F");
  vd.MAXRECL = 80;
  strcpy(vd.DISP, "K");
  strcpy(vd.CODE, "A");
  strcpy(vd.STATUSDSN, "o");
  check(insVDelem(&vd) == 0, "VD row");
  memset(&et, 0, sizeof et);
  /* The caller's own id, not a fixed name, goes into the ET, IZ and SS rows, because the checks
     run under whatever account starts the program and count on the rows being that account's. */
  snprintf(et.UID, sizeof et.UID, "%s", user);
  strcpy(et.CID, " ");
  strcpy(et.SIDDEST, "LOCAL1");
  et.CNIE = 5000;
  et.CNIZ = 6000;
  strcpy(et.VDSN, "PAYROLL");
  strcpy(et.CODE, "A");
  strcpy(et.STATUSET, "en");
  check(insETelem(&et) == 0, "ET row");
  memset(&iz, 0, sizeof iz);
  iz.CN = 6000;
  iz.CNIE = 5000;
  snprintf(iz.UID, sizeof iz.UID, "%s", user);
  strcpy(iz.CID, " ");
  /* Differs on purpose from the VD row's "/tmp/r5000.dat": the reads expect this path, so they
     show that the delivery's file name wins over the received file's. */
  strcpy(iz.DSNLOCAL, "/home/payroll.dat");
  check(insIZelem(&iz) == 0, "IZ row");
  command(6000, "IZ", "hn");
  memset(&qs, 0, sizeof qs);
  qs.CN = 8000;
  qs.CNIE = 5000;
  strcpy(qs.SIDORIG, "LOCAL1");
  strcpy(qs.SIDDEST, "PARTNER");
  strcpy(qs.VDSN, "PAYROLL");
  check(insQSelem(&qs) == 0, "QS row");
  command(8000, "QS", "hn");
  memset(&ss, 0, sizeof ss);
  ss.CN = 9000;
  ss.CNSK = 7000;
  snprintf(ss.UID, sizeof ss.UID, "%s", user);
  strcpy(ss.DIRECTION, "R");
  strcpy(ss.VDSN, "OLD");
  strcpy(ss.DSN, "/home/old.dat");
  strcpy(ss.DTCREAT, "2024/02/01 10:00:00");
  strcpy(ss.ACTION, "RCV");
  check(insSSelem(&ss) == 0, "SS row");
}

static void received(void) {
  char *user = NULL;
  ZynCalSendEntry e;
  ZynCalQsInfo qs;
  CalErrorInfo err;
  ZynCalLastChange last;
  ZynCalStatisticEntry ss;
  char reply[1024];
  int32_t next = 0;
  (void)lp_nt_user(&user);
  received_file(user);

  /* Each of the three list calls comes before the next-calls that read its entries. Key 0 asks for
     the first entry, and the number of the entry last read asks for the one after it. */
  check(zynGetAllReceiveEntries() == 0, "zynGetAllReceiveEntries");
  check(zynGetNextIE(0, &e) == 0 && e.cn_ie == 5000 && e.cn_iz == 6000 && strcmp(e.status_iz, "hn") == 0,
        "zynGetNextIE");
  check(zynGetNextRcvCmd(0, &next) == 0 && next == 5000, "zynGetNextRcvCmd");
  /* The key is 5000 here, taken from the call before. Reaching the end at once proves that the
     fixture's file is listed once and that nothing else is. */
  check(zynGetNextRcvCmd(next, &next) == ZYNCAL_END_FETCH, "one received file");
  check(zynGetAllReceiveEntries2() == 0, "zynGetAllReceiveEntries2");
  check(zynGetNextRcvEntry(0, &e) == 0 && e.cnt_byte == 300 && strcmp(e.dsn_local, "/home/payroll.dat") == 0,
        "zynGetNextRcvEntry");
  check(zynGetAllReceiveEntries3() == 0, "zynGetAllReceiveEntries3");
  check(zynGetNextRcvEntryWithVirtual(0, &e) == 0 && strcmp(e.s_vdsn, "PAYROLL") == 0,
        "zynGetNextRcvEntryWithVirtual");
  /* One call fills the entry, its response and the latest change together, so qs and last are
     checked without a separate read. */
  check(zynGetNextRcvEntryWithVirtQsErr(0, &e, &qs, &err, &last) == 0 && qs.i_qsid == 8000 &&
            strcmp(qs.s_status, "hn") == 0 && strcmp(last.dt_ieLastChange, "2024/03/01 10:00:00") == 0,
        "zynGetNextRcvEntryWithVirtQsErr");
  /* Reads by the file's number, not the delivery's, and needs no list. The result is put together
     from several rows: 80 stands only in the VD row and the path only in the IZ row. */
  check(zynGetRcvEntry(5000, &e) == 0 && strcmp(e.sid_dest, "LOCAL1") == 0 && strcmp(e.status_ie, "en") == 0 &&
            e.maxrecl == 80 && strcmp(e.dsn_local, "/home/payroll.dat") == 0,
        "zynGetRcvEntry");

  /* qs still holds 8000 and "hn" from the combined read above. Without clearing it, a call that
     returned 0 but filled nothing would pass the check. */
  memset(&qs, 0, sizeof qs);
  check(zynGetQsInfo(5000, &qs) == 0 && qs.i_qsid == 8000 && strcmp(qs.s_status, "hn") == 0, "zynGetQsInfo");
  memset(&qs, 0, sizeof qs);
  check(zynGetNextQsInfo(0, &qs) == 0 && qs.i_qsid == 8000, "zynGetNextQsInfo");
  /* The end of the responses is reported as 90, so a loop over them has to test for that value. */
  check(zynGetNextQsInfo(8000, &qs) == 90, "no further response");
  /* The release comes first because it needs the response to exist; the delete then takes it away. */
  check(zynQsRelease(8000, reply) == 0, "zynQsRelease");
  check(zynQsDelete(8000, reply) == 0, "zynQsDelete");

  /* The number is the delivery's (6000), not the file's. Mode 1 is refused, and the entry has to
     stay held so that mode 2 can still release it on the next line. */
  check(zynSetRcvEntry(6000, 1, reply) == ZYNCAL_INTERNAL_ERROR, "zynSetRcvEntry with another mode");
  check(zynSetRcvEntry(6000, 2, reply) == 0, "zynSetRcvEntry release");

  /* NULL reads the history without naming a user, while the next call limits it to one. Both find
     9000, since its UID is the caller's. */
  check(zynGetNextSS(0, NULL, &ss) == 0 && ss.cn == 9000 && strcmp(ss.vdsn, "OLD") == 0, "zynGetNextSS");
  check(zynGetNextSS(0, user, &ss) == 0 && ss.cn == 9000, "zynGetNextSS of the user");
  check(zynRemoveSsEntry(9000) == 0, "zynRemoveSsEntry");
  /* Also shows that releasing the delivery and deleting the response left no history entry of
     their own, as 9000 was the only one. */
  check(zynGetNextSS(0, NULL, &ss) == ZYNCAL_END_FETCH, "empty history");
}

static void job_starts(const char *dir) {
  ZynCalJobStartEntry e, got;
  int32_t cn = 0, next = 0;
  char job[200];
  snprintf(job, sizeof job, "%s/job.sh", dir);
  if (!write_text(job, "#!/bin/sh\n", "batch job")) return;
  memset(&e, 0, sizeof e);
  /* The names are in lower case so that the conversion can be seen, both in the caller's record
     ("PAYROLL") and in the stored one ("PARTNER"). */
  strcpy(e.vdsn, "payroll");
  strcpy(e.sidsender, "partner");
  strcpy(e.sidrcv, "local1");
  e.cntsendatt = 2;
  snprintf(e.batchjob, sizeof e.batchjob, "%s", job);
  strcpy(e.commentjs, "after two attempts");

  check(zynCreateJSCmd(&cn, &e) == 0 && cn > 0, "zynCreateJSCmd");
  /* The create call rewrites the caller's own record. The duplicate, replace and delete calls
     below therefore pass e with its names already in upper case. */
  check(strcmp(e.vdsn, "PAYROLL") == 0, "upper-cased file name");
  check(zynGetAllJSEntries() == 0, "zynGetAllJSEntries");
  check(zynGetNextJS(0, &next) == 0 && next == cn, "zynGetNextJS");
  memset(&got, 0, sizeof got);
  /* uidsender was left empty by the memset and reads back as "*", so an entry created without a
     sending user does not keep an empty field. */
  check(zynGetJS(cn, &got) == 0 && strcmp(got.sidsender, "PARTNER") == 0 && strcmp(got.uidsender, "*") == 0,
        "zynGetJS");
  /* The first argument selects the action: 3 is refused as a duplicate while an equal entry is in
     force, 1 replaces that entry and 2 deletes it. */
  check(zynJobStartEntry(3, &e) == ZYNCAL_DUPLICATE_JS, "duplicate");
  strcpy(e.commentjs, "changed");
  check(zynJobStartEntry(1, &e) == 0, "replace");
  /* A replacement gets a new, higher number instead of overwriting the old entry. A number kept
     from before, like cn, no longer finds anything, as the next check shows. */
  check(zynGetNextJS(0, &next) == 0 && next > cn, "replacing entry");
  check(zynGetJS(cn, &got) == ZYNCAL_JS_NOT_FOUND, "replaced entry ended");
  set_priv("U");
  /* The refused delete must leave the entry alone, or the delete under privilege A two lines on
     would have nothing to remove. */
  check(zynJobStartEntry(2, &e) == ZYNCAL_NOT_PRIVILEGED, "delete without privilege");
  set_priv("A");
  check(zynJobStartEntry(2, &e) == 0, "delete");
  check(zynGetNextJS(0, &next) == ZYNCAL_END_FETCH, "no entry in force");
}

int main(void) {
  if (zyn_core_start() != 0) return 99; /* as every program starts the core */
  /* A failed installation ends the program with the installer's own code, before anything has been
     opened that would need closing. */
  const int installed = zyntest_c_install("c-pw-3", NULL, "LOGINDB = '2'\n");
  if (installed != 0) return installed;

  check(zyncalInit() == 0, "zyncalInit");
  /* Every table of the schema, as a new installation has them. */
  check(sqlSetAutocommOff() == 0, "bracket");
  /* The schema is built with autocommit off, so its many statements form one transaction, which
     switching autocommit on again commits. */
  check(rpdini() == 0, "rpdini");
  check(sqlSetAutocommOn() == 0, "commit");
  add_parm("LID", 1, 17, "LOCAL1");
  add_parm("OKPRIO", 8, 4, "10");
  add_parm("ACCEPTUNKNOWNUSER", 4, 4, "0");
  /* Privilege A holds for everything that follows, apart from the one refused delete in
     job_starts(), which switches to "U" and back. */
  set_priv("A");
  {
    INFO_ST st;
    INFO_OP op;
    ZynCalStationEntry s;
    station_entry(&s, &st, &op, "LOCAL1", "NET", "Local", "R", "OLOCAL1");
    check(zynUpdateStation(&s) == 0, "local station");
    /* The fixture's rows use exactly these two station names, PARTNER as the sender and LOCAL1 as
       the destination, and LOCAL1 is also the LID parameter. */
    station_entry(&s, &st, &op, "PARTNER", "NET", "Partner", "P", "OPARTNER");
    check(zynUpdateStation(&s) == 0, "partner station");
  }

  received();
  job_starts(zyntest_c_dir());

  /* The interface is closed before the installation it works on is removed. */
  check(zyncalUninit() == 0, "zyncalUninit");
  zyntest_c_uninstall();
  return failures == 0 ? 0 : 1;
}
