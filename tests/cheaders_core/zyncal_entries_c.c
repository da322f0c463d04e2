/* The call interface's stations, receive entries, keys and send entries as a
   C program uses them on a real database: a station is written, listed, read,
   updated and deleted; receive entries and keys are listed and maintained; a
   user without privilege changes nothing; a send entry whose label looks
   like a keyword and whose file name holds a quote is created, listed, held,
   released and deleted. */
#define _XOPEN_SOURCE 700
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "c_check.h"
#include "core/admin/schema.h"
#include "core/base/lpstr.h"
#include "core/cmd/zyncal.h"
#include "core/corestart.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/btav.h"
#include "core/tables/pt.h"

/* Runs the station, receive-entry, key and send-entry calls against one fresh database, in that
   order. The sections share the database and the failure count, and each works with what the
   earlier ones left: stations() ends with only PARTNER listed, and the later sections name PARTNER
   as their partner. A failed check is counted and the run goes on, except where a section cannot
   continue without its file or command number. Privilege is switched by rewriting the user's row
   and is put back to A before a section ends. */
static void stations(void) {
  INFO_ST st;
  INFO_OP op;
  INFO_TC tc;
  ZynCalStationEntry e, got;
  char next[17];
  station_entry(&e, &st, &op, "PARTNER", "NET1", "Partner", "P", "OPARTNER");
  memset(&tc, 0, sizeof tc);
  memset(&got, 0, sizeof got);
  strcpy(op.pswfrom, "PWF");
  strcpy(op.pswto, "PWT");
  strcpy(tc.protocol, "T");
  strcpy(tc.inaddr, "127.0.0.1");
  tc.i_port = 3305;
  e.info_tc = &tc;

  check(zynInitStationList() == 0, "zynInitStationList");
  check(zynUpdateStation(&e) == 0, "zynUpdateStation");
  /* The entry still points to the same st, op and tc, so the second station differs from the first
     only in its identifier and ODETTE identifier. */
  strcpy(e.sid, "SECOND");
  strcpy(op.odetteid, "OSECOND");
  check(zynUpdateStation(&e) == 0, "zynUpdateStation second");
  check(zynGetNextStation("", next) == 0 && strcmp(next, "PARTNER") == 0, "first station");
  /* The same buffer serves as the previous identifier and as the result. An empty string starts
     the list, and each result leads to the next station. */
  check(zynGetNextStation(next, next) == 0 && strcmp(next, "SECOND") == 0, "second station");
  check(zynGetNextStation(next, next) == ZYNCAL_END_FETCH, "end of stations");
  check(zynGetStation("PARTNER", &got) == 0 && got.info_st != NULL && strcmp(got.info_st->netid, "NET1") == 0 &&
            got.info_op != NULL && strcmp(got.info_op->odetteid, "OPARTNER") == 0 && got.info_tc != NULL &&
            got.info_tc->i_port == 3305,
        "zynGetStation");
  zynFreeStationEntries(&got);
  check(got.info_st == NULL && got.info_op == NULL, "zynFreeStationEntries");

  /* An update of the ST row alone. */
  strcpy(e.sid, "PARTNER");
  strcpy(st.netid, "NET2");
  /* Null pointers leave the OP and TC rows out of the update. The read below still finds an OP
     row, so a missing part is kept and not deleted. */
  e.info_op = NULL;
  e.info_tc = NULL;
  check(zynUpdateStation(&e) == 0, "update");
  check(zynGetStation("PARTNER", &got) == 0 && got.info_st != NULL && strcmp(got.info_st->netid, "NET2") == 0 &&
            got.info_op != NULL,
        "updated station");
  zynFreeStationEntries(&got);

  /* A user without privilege changes nothing. */
  set_priv("U");
  /* NET3 is a value that must not arrive: the read after the privilege is restored still expects
     NET2, so a refused update that had written anyway would show. */
  strcpy(st.netid, "NET3");
  check(zynUpdateStation(&e) == ZYNCAL_NOT_PRIVILEGED, "update without privilege");
  check(zynDeleteStation("SECOND") == ZYNCAL_NOT_PRIVILEGED, "delete without privilege");
  check(zynGetStation("PARTNER", &got) == ZYNCAL_NOT_PRIVILEGED, "read without privilege");
  set_priv("A");
  check(zynGetStation("PARTNER", &got) == 0 && strcmp(got.info_st->netid, "NET2") == 0, "nothing changed");
  zynFreeStationEntries(&got);
  check(zynGetStation("SECOND", &got) == 0, "second kept");
  zynFreeStationEntries(&got);

  check(zynDeleteStation("SECOND") == 0, "zynDeleteStation");
  check(zynGetStation("SECOND", &got) == ZYNCAL_INVALID_SID, "deleted station");
  check(zynGetNextStation("", next) == 0 && strcmp(next, "PARTNER") == 0, "list after delete");
  check(zynGetNextStation(next, next) == ZYNCAL_END_FETCH, "one station left");
  check(zynFreeStationList() == 0, "zynFreeStationList");
}

/* The first argument of zynResidentReceiveEntry selects the action: 3 is answered with a duplicate
   error for an entry that exists, 1 replaces it and 2 deletes it. */
static void receive_entries(void) {
  ZynCalResidentEntry re, got;
  int32_t cn = 0, next = 0, second = 0;
  memset(&re, 0, sizeof re);
  strcpy(re.vdsn, "payroll");
  strcpy(re.sid_sender, "PARTNER");
  strcpy(re.s_replace, "R");
  check(zynCreateRECmd(&cn, &re) == 0 && cn > 0, "zynCreateRECmd");
  /* The call changes the caller's record too: re itself now holds the upper-case name, and the
     later calls pass it on. */
  check(strcmp(re.vdsn, "PAYROLL") == 0, "upper-cased file name");
  check(zynGetNextRE(0, &next) == 0 && next == cn, "zynGetNextRE");
  check(zynGetNextRE(next, &next) == ZYNCAL_END_FETCH, "one receive entry");
  memset(&got, 0, sizeof got);
  check(zynGetRE(cn, &got) == 0 && strcmp(got.vdsn, "PAYROLL") == 0 && strcmp(got.s_replace, "R") == 0, "zynGetRE");
  check(zynResidentReceiveEntry(3, &re) == ZYNCAL_DUPLICATE_RE, "duplicate");
  strcpy(re.s_replace, "I");
  check(zynResidentReceiveEntry(1, &re) == 0, "replace");
  /* Replacing does not edit the entry in place. It ends the old one and creates another with a
     higher command number, so cn is no longer found. */
  check(zynGetNextRE(0, &second) == 0 && second > cn, "replacing entry");
  check(zynGetRE(cn, &got) == ZYNCAL_RE_NOT_FOUND, "replaced entry ended");
  set_priv("U");
  check(zynResidentReceiveEntry(2, &re) == ZYNCAL_NOT_PRIVILEGED, "delete without privilege");
  /* Privilege O is enough to delete a receive entry, while U was refused just above. */
  set_priv("O");
  check(zynGetRE(second, &got) == 0 && strcmp(got.s_replace, "I") == 0, "still active");
  check(zynResidentReceiveEntry(2, &re) == 0, "delete");
  check(zynGetNextRE(0, &next) == ZYNCAL_END_FETCH, "no active receive entry");
  set_priv("A");
}

static void keys(const char *keydir) {
  char file[200];
  KeyEntry k, got;
  ZynCalKeyListHead *head = NULL;
  snprintf(file, sizeof file, "%s/partner.pub", keydir);
  /* The remaining checks need the key file on disk, so the section ends here if it could not be
     written; write_text has already counted the failure. */
  if (!write_text(file, "key\n", "key file")) return;
  memset(&k, 0, sizeof k);
  k.iKeyId = 42;
  strcpy(k.szSid, "PARTNER");
  snprintf(k.szKeyFile, sizeof k.szKeyFile, "%s", file);
  strcpy(k.szDtBegin, "2024/01/01 00:00:00");
  strcpy(k.szDtEnd, "2030/01/01 00:00:00");
  k.fPublic = 1;
  check(zynInitKeyList() == 0, "zynInitKeyList");
  set_priv("U");
  check(AddKeyEntry(&k) == ZYNCAL_NOT_PRIVILEGED, "add without privilege");
  set_priv("A");
  check(AddKeyEntry(&k) == 0, "AddKeyEntry");
  check(zynGetKeyListHead(&head) == 0 && head != NULL && head->first != NULL && head->first->entry.iKeyId == 42 &&
            head->first->next == NULL,
        "key list");
  memset(&got, 0, sizeof got);
  /* The date lies between the key's begin in 2024 and its end in 2030, so the search by station
     finds key 42. */
  check(GetKeyEntryBySid("PARTNER", "2025/06/01 12:00:00", 1, &got) == 0 && got.iKeyId == 42, "GetKeyEntryBySid");
  check(DeleteKeyEntryByKeyId(42, 1) == 0, "DeleteKeyEntryByKeyId");
  /* Deleting the key entry also removes the file it names, so a caller who still needs the key
     must keep a copy elsewhere. */
  check(access(file, F_OK) != 0, "key file removed");
  check(GetKeyEntryByKeyId(42, 1, &got) == KEY_ENTRY_NOT_FOUND, "key gone");
  check(zynFreeKeyList() == 0, "zynFreeKeyList");
}

static void send_entries(const char *dir) {
  char file[200], msg[512], reply[512];
  int32_t cn, next = 0;
  ZynCalSendEntry e;
  ZYNCMD state;
  /* The file name holds a blank and double quotes, and the label below looks like a keyword
     assignment. Both must come back unchanged from zynGetNextSend. */
  snprintf(file, sizeof file, "%s/out \"1\".dat", dir);
  if (!write_text(file, "data to send\n", "file to send")) return;
  add_send_parms();
  {
    /* The local station. */
    INFO_ST st;
    INFO_OP op;
    ZynCalStationEntry local;
    /* The identifier equals the LID parameter that main stores, which makes this the local
       station. No TC row is attached. */
    station_entry(&local, &st, &op, "LOCAL1", "NET", "Local", "R", "OLOCAL1");
    check(zynUpdateStation(&local) == 0, "local station");
  }

  /* Emptied first, so that the failure branch prints a valid string even if the call writes no
     message. */
  msg[0] = '\0';
  cn = zynCreateSendEntryCmd2(file, NULL, NULL, NULL, NULL, NULL, "X SIDORIG=Y", NULL, 0, NULL, "PARTNER", "OUT1.DAT",
                              NULL, msg);
  /* A positive result is the command number of the new entry, which all later calls use, so the
     section stops without one. */
  check(cn > 0, "zynCreateSendEntryCmd2");
  if (cn <= 0) {
    fprintf(stderr, "%s\n", msg);
    return;
  }
  memset(&e, 0, sizeof e);
  check(zynGetNextSend(0, &e) == 0 && e.cn_se == cn && strcmp(e.label, "X SIDORIG=Y") == 0 &&
            strcmp(e.dsn_local, file) == 0 && strcmp(e.sid_dest, "PARTNER") == 0,
        "zynGetNextSend");
  check(zynGetNextSendCmd(cn, &next) == ZYNCAL_END_FETCH, "one send entry");
  /* The second argument selects hold (1), release (2) or delete (3). The status read back goes to
     h after the hold and to q after the release. */
  check(zynSetSendEntry(cn, 1, 0, reply) == 0, "hold");
  check(zynGetSendEntry(cn, &e) == 0 && e.status_se[0] == 'h', "held");
  check(zynSetSendEntry(cn, 2, 0, reply) == 0, "release");
  check(zynGetSendEntry(cn, &e) == 0 && e.status_se[0] == 'q', "released");
  check(zynSetSendEntry(cn, 3, 0, reply) == 0, "delete");
  /* The delete is checked through the command's state, which shows p, an end that has been
     requested. */
  check(zynlistcmd(cn, &state) == 0 && state.status == 'p', "end requested");
}

int main(void) {
  if (zyn_core_start() != 0) return 99;  /* as every program starts the core */
  static const char *const dirs[] = {"KEYDIR", "keydir", NULL};
  char keydir[128];
  const int installed = zyntest_c_install("c-pw-2", dirs, "LOGINDB = '2'\n");
  if (installed != 0) return installed;
  /* snprintf returns the length the whole path needs, so a result of 128 or more means that it was
     cut off. */
  if (snprintf(keydir, sizeof keydir, "%s/keydir", zyntest_c_dir()) >= (int)sizeof keydir) return 2;

  check(zyncalInit() == 0, "zyncalInit");
  /* Every table of the schema, as a new installation has them. */
  check(sqlSetAutocommOff() == 0, "bracket");
  check(rpdini() == 0, "rpdini");
  check(sqlSetAutocommOn() == 0, "commit");
  add_parm("LID", 1, 17, "LOCAL1");
  add_parm("OKPRIO", 8, 4, "10");
  add_parm("ACCEPTUNKNOWNUSER", 4, 4, "0");
  set_priv("A");

  stations();
  receive_entries();
  keys(keydir);
  send_entries(zyntest_c_dir());

  check(zyncalUninit() == 0, "zyncalUninit");
  zyntest_c_uninstall();
  return failures == 0 ? 0 : 1;
}
