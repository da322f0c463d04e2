/* The call interface: the exported functions through which programs outside
   the core read and change commands, parameters, stations and keys; its
   records and ZYNCAL_* codes are in core/base/calrec.h.  Plain C;
   process-wide state, one thread at a time.  A pointer argument must not be
   null unless its function says what null means: a null one gives -5
   (ZYNCAL_PARAMETER_CHECK) before anything is done, except where a function
   names another code for it. */
#ifndef ZYN_CORE_CMD_ZYNCAL_H
#define ZYN_CORE_CMD_ZYNCAL_H

#include <stddef.h>
#include <stdint.h>

#include "core/base/calrec.h"
#include "core/base/dirwalk.h"
#include "core/tables/pt.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------
   Start, process and monitor functions.
   --------------------------------------------------------------------- */

/* Sets up the time zone and opens the database of the process's
   environment ("OPEN DB"); sets the timing switch when ZYNTRACETIME is in
   the environment.  The open's result. */
ZYN_NODISCARD int zyncalInit(void);
/* "CLOSE DB"; the process is no longer connected.  Its result. */
ZYN_NODISCARD int zyncalUninit(void);
/* Registers the process as running (RI row of type "W" under a fresh ZYNID).
   0, or the code of the insert (traced). */
ZYN_NODISCARD int zyncalMWInit(void);
/* Deletes the process's RI row.  0. */
int zyncalMWUninit(void);
/* Refreshes DTLASTUSED of the process's RI row at most once a second. */
void zyncalTouchRI(void);
/* Refreshes DTLASTUSED now.  0, else the update's code (traced). */
ZYN_NODISCARD int zyncalForcedTouchRI(void);
/* Cursor mode of list reads (ZYNLISTCURSOR, default 2) and of normal reads
   (ZYNNORMALCURSOR, default 1) handed to the engine.  0. */
ZYN_NODISCARD int zyncalSetListCursor(void);
ZYN_NODISCARD int zyncalSetNormalCursor(void);
/* Releases the monitor's wake-up semaphore once.  0; 25 when it cannot be
   opened or released; 99 before zyncalInit; -5 for an unsupported kind. */
ZYN_NODISCARD int zynWakeMonitor(void);
/* Asks the monitor to stop and wakes it.  1 when the request was set, else 0. */
int StopZyn(void);
/* State of a process: kind 0 monitor, 1 transmitter, 2 log gateway, 3
   post-processing service.  1 running, 0 not running, 2 changing, -1 not
   known. */
ZYN_NODISCARD int zynCheckProcess(int kind);
/* Queues an operator command (OK row and KT row of type OK in one
   transaction) and wakes the monitor.  The caller must hold privilege A or
   O.  The OK row's origin (CID) is the calling user.  0; 18 without
   privilege; -5 for a null, empty or over-long (more than 254 characters)
   text; 99 when no command number or OKPRIO could be had; else the combined
   (OR) result of the two inserts (nothing is then stored). */
ZYN_NODISCARD int zynStoreOK(const char *text);
/* The last error recorded for a command (its FK row, or the partner
   station's FS row for a send entry or send job).  0 with *info filled;
   24200000 when there is none; -5 for a null record. */
ZYN_NODISCARD int zynGetErrorInfoCn(int32_t cn, CalErrorInfo *info);
/* Key/text store of the callers' own settings (table TT).  Keys are cut to
   128 characters, texts to 1024.  -5 for a null key, text, buffer or size
   (the length of zynUserInfoSet may be null); else the table's code. */
ZYN_NODISCARD int zynUserInfoSet(const char *key, const char *text, int32_t *length);
ZYN_NODISCARD int zynUserInfoGet(const char *key, char *text, int32_t *size);
ZYN_NODISCARD int zynUserInfoGetNext(char *key, int32_t *key_size, char *text, int32_t *text_size);
ZYN_NODISCARD int zynUserInfoDelete(const char *key);
/* Version numbers 5, 7, 16, 0 (a null pointer is passed over).  1. */
int zynGetVersion(int32_t *major, int32_t *minor, int32_t *build, int32_t *patch);
/* Adds NAME=value to the environment of the library's run time.  0; -5 for
   a null text; the run time's errno (EINVAL for a text without a name and
   '=') when it cannot be added. */
ZYN_NODISCARD int zynPut2DllEnvironment(const char *entry);

/* ---------------------------------------------------------------------
   Parameters, configuration values and command numbers.
   --------------------------------------------------------------------- */

/* Reads parameter name (at most 19 characters, any case) into TYPE, LEN and
   VAL of *parm.  0; -5 bad name; 99 null record; 12 no such parameter. */
ZYN_NODISCARD int zynGetParm(const char *name, PTelem *parm);
/* The parameter whose name follows name (empty: the first) into NAME, TYPE,
   LEN and VAL.  0; -1 after the last; -5; 99. */
ZYN_NODISCARD int zynGetNextParm(const char *name, PTelem *parm);
/* Writes VAL of *parm to parameter name and asks every monitor to reload
   its parameters.  The caller must hold privilege A or O.  0; -5 a bad name
   or a value longer than the parameter takes (LEN - 1 characters: LEN
   counts the NUL), nothing changed; 99; 12 no such parameter; 18 without
   privilege. */
ZYN_NODISCARD int zynWriteParm(const char *name, PTelem *parm);
/* The value of environment key number 1 to 13 into value (at least 256
   bytes).  0; 12 for another number or a key without value. */
ZYN_NODISCARD int zynGetConf(int number, char *value);

/* ---------------------------------------------------------------------
   Command texts, command states and small look-ups.
   --------------------------------------------------------------------- */

/* Runs the first *length bytes of text as one user command.  *msgclass
   receives the reply's class letter, reply its text (always NUL-terminated
   within *capacity bytes; *capacity is set to the reply's full length) and
   *cn the command number the command created or selected.  The result of
   the command; 99 when the reply record cannot be allocated; -5 for a null
   argument (all six must be given, the reply also with a capacity of 0) or
   a negative length. */
ZYN_NODISCARD int zyncal(const char *text, int32_t *length, char *msgclass, char *reply, int32_t *capacity, int32_t *cn);
/* State letter and error code of command cn.  0; -1 no such command; -5
   a null record; else the database's code. */
ZYN_NODISCARD int zynlistcmd(int32_t cn, ZYNCMD *cmd);
/* State letter, latest change and error code of command cn.  0; -5 a null
   record; or the code of reading the command. */
ZYN_NODISCARD int zynlistcmd2(int32_t cn, ZYNCMD2 *cmd);
/* The ODETTE id of a station (27 bytes) or the station id of an ODETTE id
   (17 bytes), newly allocated (release with free()); null when there is
   none or no memory. */
char *zyngetodid(const char *sid);
char *zyngetsid(const char *odid);

/* dir_for_each_file (core/base/dirwalk.h) belongs to this interface too. */

/* sock_send_all (platform/socket/sockutil.h) belongs to this interface too. */

/* ---------------------------------------------------------------------
   Send entries.  Creating and changing runs the SEND command in the
   caller's process; every value of the request is quoted by the command
   language's rule, so that no value adds keywords or recipient groups.
   s_msg (and the reply buffer of zynSetSendEntry) must hold 512 bytes.
   --------------------------------------------------------------------- */

/* Creates one send entry.  0; 99 without dsn or destination (sid or
   oid_dest) or memory, with a text in s_msg when it is given; -5 for a null
   request, a null s_msg (the reply buffer of the command) or a value longer
   than the command language takes; else the SEND command's result (its
   reply in s_msg).  The other texts may be null (not given). */
ZYN_NODISCARD int zynCreateSendEntryS(ZynCalSendEntryParms *parms);
/* As zynCreateSendEntryS; the new command number, or -4. */
ZYN_NODISCARD int zynCreateSendEntryCmdS(ZynCalSendEntryParms *parms);
ZYN_NODISCARD int zynCreateSendEntry(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial,
                       char *label, char *tstamp, char *sid, char *dsnnew, char *codeout, char *s_msg);
ZYN_NODISCARD int zynCreateSendEntry2(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial,
                        char *label, char *szVFTyp, int32_t lMaxRecl, char *tstamp, char *sid, char *dsnnew,
                        char *codeout, char *s_msg);
ZYN_NODISCARD int zynCreateSendEntryWithOrig(char *dsn, char *disp, char *format, char *codein, char *inittime,
                               char *serial, char *label, char *szVFTyp, int32_t lMaxRecl, char *tstamp,
                               char *sid, char *sid_originator, char *dsnnew, char *codeout, char *s_msg);
/* The same; the new command number, or -4. */
ZYN_NODISCARD int zynCreateSendEntryCmd(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial,
                          char *label, char *tstamp, char *sid, char *dsnnew, char *codeout, char *s_msg);
ZYN_NODISCARD int zynCreateSendEntryCmd2(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial,
                           char *label, char *szVFTyp, int32_t lMaxRecl, char *tstamp, char *sid,
                           char *dsnnew, char *codeout, char *s_msg);
ZYN_NODISCARD int zynCreateSendEntryCmdWithOrig(char *dsn, char *disp, char *format, char *codein, char *inittime,
                                  char *serial, char *label, char *szVFTyp, int32_t lMaxRecl, char *tstamp,
                                  char *sid, char *sid_originator, char *dsnnew, char *codeout, char *s_msg);
/* Action 1 hold, 2 release, 3 delete send entry cn (SEND /HOLD, /RELEASE,
   /DELETE).  The command's result; 99 for another action or a null reply
   buffer. */
ZYN_NODISCARD int zynSetSendEntry(int32_t cn, int action, int unused, char *reply);
/* Only send entries of this sender user id (null: all) at the next rebuild
   of the send list.  0; -5 for more than 20 characters. */
ZYN_NODISCARD int SetUIDSEList(const char *uid);
/* The first send entry after command number cn (0 rebuilds the list).  0;
   -1 at the end; -5 a null output; 99 without a list; else the rebuild's
   code. */
ZYN_NODISCARD int zynGetNextSend(int32_t cn, ZynCalSendEntry *entry);
ZYN_NODISCARD int zynGetNextSendCmd(int32_t cn, int32_t *next);
/* Send entry cn from its live rows, else from its history row.  0; -1 when
   neither exists; -5 a null entry; else the table layer's code. */
ZYN_NODISCARD int zynGetSendEntry(int32_t cn, ZynCalSendEntry *entry);
/* As zynGetNextSend with the entry's last error and latest changes (-5 when
   one of the three records is null). */
ZYN_NODISCARD int zynGetNextSendErrCh(int32_t cn, ZynCalSendEntry *entry, CalErrorInfo *error, LastChangeInfo *change);

/* ---------------------------------------------------------------------
   Receive entries (table RE with a command row of type RE; active while
   that row is "pn").
   --------------------------------------------------------------------- */

/* The command number of the first active receive entry after cn (0
   rebuilds the list).  0; -1 none; -5 a null output; 99 no list; else the
   rebuild's code. */
ZYN_NODISCARD int zynGetNextRE(int32_t cn, int32_t *next);
/* The active receive entry cn.  0; 14 none; -5 a null entry; 99 no list;
   else the build's code. */
ZYN_NODISCARD int zynGetRE(int32_t cn, ZynCalResidentEntry *entry);
/* Mode 1 replaces, 2 deletes the active entry of entry's file and sender, 3
   creates one (19 when one exists), any other mode creates.  The caller
   must hold privilege A or O (18).  vdsn and sid_sender are upper-cased in
   *entry.  0; -5, 13, 14, 16, 17 (a batch job or code table that is no
   existing file, a directory included), 18, 19, -7, 99 or a database code. */
ZYN_NODISCARD int zynResidentReceiveEntry(int mode, ZynCalResidentEntry *entry);
/* Mode 3; *cn receives the last created receive-entry number.  -5 for a
   null cn or entry (nothing is done). */
ZYN_NODISCARD int zynCreateRECmd(int32_t *cn, ZynCalResidentEntry *entry);

/* ---------------------------------------------------------------------
   Records of the received files, end-to-end responses, transfer history and
   job starts.  Offsets are those of this platform's natural alignment.
   --------------------------------------------------------------------- */

/* The latest change of each command of an entry (the same record as
   LastChangeInfo; 100 bytes). */
typedef LastChangeInfo ZynCalLastChange;

/* The end-to-end response owed for one received file (68 bytes).  Callers
   zero it before use. */
typedef struct ZynCalQsInfo {
  char s_status[3];     /*  0 state of the response's command, "dd" when it has none */
  char dt_created[20];  /*  3 KT DTCREATED; SS DTCREAT */
  char dt_schedule[20]; /* 23 KT DTSCHEDULE */
  char dt_done[20];     /* 43 KT DTDONE; SS DTEND */
  int32_t i_qsid;       /* 64 CN of the QS row, or of the SS row that stands for it */
} ZynCalQsInfo;

/* One transfer-history entry: the columns of an SS row (2668 bytes).  The
   times are local date texts. */
typedef struct ZynCalStatisticEntry {
  int32_t cn;          /*    0 */
  int32_t cnsk;        /*    4 */
  char uid[21];        /*    8 */
  char direction[2];   /*   29 "S" sent, "R" received */
  char label[21];      /*   31 */
  char vdsn[255];      /*   52 */
  char dsn[255];       /*  307 */
  char siddest[17];    /*  562 */
  char sidorig[17];    /*  579 */
  char dtcreat[20];    /*  596 */
  char dtend[20];      /*  616 */
  int32_t bytes;       /*  636 byte count (INT32_MAX when larger) */
  int32_t zynsize;     /*  640 */
  int32_t sendatt;     /*  644 */
  char format[2];      /*  648 */
  char status[3];      /*  650 */
  char delreason[2001]; /* 653 */
  char action[8];      /* 2654 "SNT", "RCV", "DEL" ... */
  int32_t errorcode;   /* 2664 */
} ZynCalStatisticEntry;

/* One job-start entry (436 bytes): start batchjob for the virtual file vdsn
   sent from sidsender to sidrcv after cntsendatt send attempts. */
typedef struct ZynCalJobStartEntry {
  char vdsn[27];       /*   0 at most 26 characters; upper-cased when stored */
  char uidsender[21];  /*  27 a new entry stores "*" */
  char sidsender[17];  /*  48 at most 16; upper-cased */
  char sidrcv[17];     /*  65 at most 16; upper-cased */
  int32_t cntsendatt;  /*  84 */
  char batchjob[255];  /*  88 an existing file, at most 254 characters */
  char uidcreator[21]; /* 343 the creating user */
  char commentjs[51];  /* 364 at most 50 characters */
  char dtlastused[21]; /* 415 local date text, empty when never used */
} ZynCalJobStartEntry;

/* Elements of the process's lists.  They belong to the call interface;
   callers never receive them. */
typedef struct RcvEntryNode {
  ZynCalSendEntry entry;
  int32_t sources;   /* 1 from an ET row, 2 IZ row merged, 4 IE row merged */
  int32_t forwarded; /* 1 when the incoming file has a send job (CNSK > 0) */
  struct RcvEntryNode *next, *prev;       /* list order */
  struct RcvEntryNode *next_iz, *prev_iz; /* ascending cn_iz */
  struct RcvEntryNode *next_se, *prev_se; /* ascending cn_se */
} RcvEntryNode;

typedef struct RcvEntryList {
  RcvEntryNode *first, *last;
  RcvEntryNode *first_iz, *last_iz;
  RcvEntryNode *first_se, *last_se;
} RcvEntryList;

typedef struct JobStartNode {
  ZynCalJobStartEntry entry;
  int32_t cn;
  int32_t in_force; /* 1 while the entry's command (type JS) is "pn" */
  struct JobStartNode *next, *prev;
} JobStartNode;

/* ---------------------------------------------------------------------
   End-to-end responses and the transfer history (table SS).
   --------------------------------------------------------------------- */

/* The response owed for incoming file cn_ie: its QS row and command, else
   (no QS row, or one without command) the SS row whose CNSK is cn_ie (no
   schedule time then).  0, or the code of that last read: 24200000 when
   there is no SS row either (info then keeps "dd" and i_qsid of a QS row
   without command).  -5 for a null record. */
ZYN_NODISCARD int zynGetQsInfo(int32_t cn_ie, ZynCalQsInfo *info);
/* The first QS row with a CN above prev_qs: i_qsid and s_status (its
   command's state, "dd" without one); the times stay as they were.  0; 90
   none; -5 a null record. */
ZYN_NODISCARD int zynGetNextQsInfo(int32_t prev_qs, ZynCalQsInfo *info);
/* Releases or deletes the held response cn through the EERP command (its
   owner check applies).  reply (1024 bytes) receives the reply, at most
   1023 characters, always terminated.  The command's code; 99 without
   memory; -5 for a null reply. */
ZYN_NODISCARD int zynQsRelease(int32_t cn, char *reply);
ZYN_NODISCARD int zynQsDelete(int32_t cn, char *reply);
/* The first history entry after cn; cn 0 (or no list yet) rebuilds the list
   of the history of user uid (null: every user).  0; -1 none follows or the
   history is empty; 99 no memory or no list; -5 a null entry or a uid of
   more than 20 characters. */
ZYN_NODISCARD int zynGetNextSS(int32_t cn, const char *uid, ZynCalStatisticEntry *entry);
/* Deletes history entry cn.  A caller without privilege A or O may delete
   only his own (SS UID): else 18 and nothing is deleted.  0, or the code
   of the delete (also when there is no such entry). */
ZYN_NODISCARD int zynRemoveSsEntry(int32_t cn);

/* ---------------------------------------------------------------------
   Received files as ZynCalSendEntry records of type 2.  For them dt_begsend
   carries the receipt time (IE DTRECEIVED), dt_endsend the last change (SS
   DTEND) and dt_done the completion (KT DTDONE).  Paging: cn 0 (or no list
   yet) rebuilds; -1 when no element follows; 99 without a list; -5 for a
   null output.
   --------------------------------------------------------------------- */

/* One element per ET row with CNIE above 0, ascending CNIE, merged with IZ,
   KT, IE and VD.  0; -1 no such ET row (the list is empty); 32 no memory. */
ZYN_NODISCARD int zynGetAllReceiveEntries(void);
/* One element per IE row, merged with VD, ET, IZ and KT (cursors).  0; 32. */
ZYN_NODISCARD int zynGetAllReceiveEntries2(void);
/* The same list from the table layer's list reads.  0; 32. */
ZYN_NODISCARD int zynGetAllReceiveEntries3(void);
/* The recipient-ordered list: the first element with cn_ie above cn. */
ZYN_NODISCARD int zynGetNextIE(int32_t cn, ZynCalSendEntry *entry);
ZYN_NODISCARD int zynGetNextRcvCmd(int32_t cn, int32_t *next);
/* The incoming-file list: the first element with cn_ie above cn. */
ZYN_NODISCARD int zynGetNextRcvEntry(int32_t cn, ZynCalSendEntry *entry);
ZYN_NODISCARD int zynGetNextRcvEntryWithVirtual(int32_t cn, ZynCalSendEntry *entry);
/* The element after the one whose cn_ie is cn (cn 0: the first), with its
   response (i_qsid, s_status), its last error while not completed (message
   cut to 254 characters) and the latest changes of its commands.  All four
   records are zeroed first.  -1 also when cn is in no element. */
ZYN_NODISCARD int zynGetNextRcvEntryWithVirtQsErr(int32_t cn, ZynCalSendEntry *entry, ZynCalQsInfo *qs,
                                                  CalErrorInfo *err, ZynCalLastChange *last);
/* Incoming file cn from its rows, or from its SS row when the IE row is
   gone (cn_se then the SS row's CN).  0; -1 neither; else the code of the
   last read. */
ZYN_NODISCARD int zynGetRcvEntry(int32_t cn, ZynCalSendEntry *entry);
/* Mode 2 releases, 3 deletes the delivery cn (RECV /RELEASE, /DELETE; its
   owner check applies); reply (512 bytes) receives the command's reply.
   The command's code; 99 for another mode (reply untouched) or a null
   reply. */
ZYN_NODISCARD int zynSetRcvEntry(int32_t cn, int mode, char *reply);

/* ---------------------------------------------------------------------
   Job-start entries (table JS with a command row of type JS; in force while
   that row is "pn").
   --------------------------------------------------------------------- */

/* Rebuilds the process's job-start list.  0; 32 no memory; else the code
   of reading JS or KT. */
ZYN_NODISCARD int zynGetAllJSEntries(void);
/* The CN of the first entry in force after cn (0 rebuilds).  0; -1 none;
   99 no list; -5 a null output. */
ZYN_NODISCARD int zynGetNextJS(int32_t cn, int32_t *next);
/* The entry in force cn.  0; 30 none; 99 no list; -5 a null entry. */
ZYN_NODISCARD int zynGetJS(int32_t cn, ZynCalJobStartEntry *entry);
/* Mode 3 creates, 1 replaces, 2 deletes the entry of entry's vdsn,
   sidsender, sidrcv and cntsendatt.  Privilege A or O (18).  vdsn and the
   station ids are upper-cased in *entry.  0; -5 a field too long or no
   batch job; 13 a station id (a LIKE pattern) matching no station (not
   checked for mode 2); 17 no such batch job file; 29 mode 3 and one in
   force; 30 modes 1, 2 and none in force; -7; 99.  A replace is one
   transaction: on a failure the old entry alone stays in force. */
ZYN_NODISCARD int zynJobStartEntry(int mode, ZynCalJobStartEntry *entry);
/* Mode 3; *cmdid receives the new command number, 0 when none was taken.
   -5 for a null cmdid or entry (nothing done). */
ZYN_NODISCARD int zynCreateJSCmd(int32_t *cmdid, ZynCalJobStartEntry *entry);

/* ---------------------------------------------------------------------
   Users (table BT).  Ids are at most 20 characters without control
   characters; zynUser stores them in lower case.
   --------------------------------------------------------------------- */

/* One user (92 bytes). */
typedef struct ZynCalUserEntry {
  char UID[21];      /*  0 */
  char PRIVUSR[2];   /* 21 "A" administrator, "O" operator, "U" user */
  char PROFSESS[2];  /* 23 session profile letter */
  char LANGUAGE[2];  /* 25 "E", "D", "S", "P", "I" or "F" */
  char NAMEUSR[31];  /* 27 after its last ';' the name of the user's directories */
  char PASSWORD[17]; /* 58 */
  char USERSID[17];  /* 75 the user's station */
} ZynCalUserEntry;

/* Actions of zynUser. */
#define ZYNCAL_USER_CHANGE 1
#define ZYNCAL_USER_DELETE 2
#define ZYNCAL_USER_CREATE 3

/* The user id after uid (empty: the first, and the process's id list is
   built again; a walk sees users created or deleted meanwhile only after
   such a restart) into next (21 bytes).  Ids compare exactly, in ascending
   order.  0; -1 none follows, or uid is not in the list; -5 a null argument
   or a bad id. */
ZYN_NODISCARD int zynGetNextUser(const char *uid, char *next);
/* User uid exactly as given (no case change) into *entry.  The password
   only when the caller holds privilege A or O, else it is empty.  0; -1 no
   such user; -5 a null argument or a bad id; else the table's code mapped
   by calsnd. */
ZYN_NODISCARD int zynGetUser(const char *uid, ZynCalUserEntry *entry);
/* Changes (1), deletes (2) or creates (3) the user of entry->UID (lower
   case), with the rules of the USER command: the caller holds A or O, only
   A grants A, changes USERSID or acts on an A user, nobody changes his own
   privilege or deletes himself.  A privilege letter other than A, O, U
   becomes U, a language other than E, D, S, P, I, F becomes E.  Every text
   is checked before anything is written.  0; 18 without privilege; 20 an
   empty UID or one that begins with a blank; 21 own privilege; 22 change or
   delete of an unknown user, delete of oneself; 23 create of an existing
   user; -5 a null entry, a bad action or a text too long or with a control
   character; the user-directory codes 24310000 to 24310006 after the row
   was written (delete: 99); else a table code mapped by calsnd. */
ZYN_NODISCARD int zynUser(int action, ZynCalUserEntry *entry);

/* ---------------------------------------------------------------------
   The in-memory station list.  Lists handed out belong to the call
   interface: free them only with the functions below.  OFTP and LU 6.2
   passwords never reach the trace.
   --------------------------------------------------------------------- */

/* Reads parameter LID and builds the list when none exists (use count + 1).
   0 or the code of reading LID or of the build. */
ZYN_NODISCARD int zynInitStationList(void);
/* Use count - 1; at 0 the list is freed.  0. */
int zynFreeStationList(void);
/* Builds the list again.  The build's result (-2 without memory). */
ZYN_NODISCARD int zynRefreshStationList(void);
/* The list's head (rows with passwords: privilege A or O, else 18).  0; -3
   without a list; -5 for a null pointer. */
ZYN_NODISCARD int zynGetStationListHead(ZynCalStationListHead **head);
/* Id and fresh copies of the row lists of station sid (rows with passwords:
   privilege A or O, else 18).  0; -5 null argument; 13 no list or no such
   station; 99 no memory.  Release with zynFreeStationEntries. */
ZYN_NODISCARD int zynGetStation(const char *sid, ZynCalStationEntry *entry);
/* Frees the eight row lists of *entry (the record stays the caller's) and
   sets them to null. */
void zynFreeStationEntries(ZynCalStationEntry *entry);
/* The id of the station after sid (empty: the first; builds the list) into
   next (17 bytes).  0; -1 none; -5 bad argument. */
ZYN_NODISCARD int zynGetNextStation(const char *sid, char *next);

/* ---------------------------------------------------------------------
   Station maintenance: writes a station's rows directly, flags every
   monitor's station reload and wakes it.  Privilege A or O (18).
   --------------------------------------------------------------------- */

/* Writes the rows entry gives (null lists untouched; of NK all rows, of LX
   all rows in place of the station's, of the others the first) in one
   transaction.  0; 36 ODETTE id of another
   station; 15 X.25 row without channel, address and ISDN number; -5 bad
   argument or channel 2000 or more; 18; -1, -2, -3, 99 through calsnd; the
   table layer's code for NK, LU, LX.  On a failure nothing is written. */
ZYN_NODISCARD int zynUpdateStation(ZynCalStationEntry *entry);
/* Deletes the rows of station sid (ST, RT as destination, OP, NK, LU, XP,
   TC, LX) in one transaction.  0; -5 bad id; 18; else the failing
   statement's code (nothing deleted). */
ZYN_NODISCARD int zynDeleteStation(const char *sid);
/* Every suspended command ("sn") becomes queued ("qn").  0; 18; else the
   statement's code. */
ZYN_NODISCARD int zynFreeSuspendedCommands(void);

/* ---------------------------------------------------------------------
   Key list (table SV), reloaded whenever SV.DB changed.  Codes KEY_*.
   --------------------------------------------------------------------- */

/* Loads a stale list; use count + 1.  0 or a code. */
ZYN_NODISCARD int zynInitKeyList(void);
/* Use count - 1; at 0 the list is freed.  0. */
int zynFreeKeyList(void);
/* Loads the list unconditionally.  0 or a code. */
ZYN_NODISCARD int zynRefreshKeyList(void);
/* The head (read-only).  0; -5 a null pointer; 24300102 no list; a reload's
   code. */
ZYN_NODISCARD int zynGetKeyListHead(ZynCalKeyListHead **head);
/* The key of station sid valid at date dt (a private key falls back to the
   local station's).  0 with *key; -5 a null argument; else a code. */
ZYN_NODISCARD int GetKeyEntryBySid(const char *sid, const char *dt, int16_t fpublic, KeyEntry *key);
ZYN_NODISCARD int GetKeyEntryByKeyId(int32_t keyid, int16_t fpublic, KeyEntry *key);
/* Adds a key after the checks of IsKeyImportable; the key file must lie in
   the key directory (KEYDIR).  Privilege A or O (18).  0, -5 for a null key,
   or a code. */
ZYN_NODISCARD int AddKeyEntry(KeyEntry *key);
/* The checks of AddKeyEntry without adding; fills lDtBegin and lDtEnd. */
ZYN_NODISCARD int IsKeyImportable(KeyEntry *key);
/* Delete the key (row and key file; a file outside the key directory is
   not removed).  Privilege A or O (18).  0, -5 for a null sid or dt, or a
   code. */
ZYN_NODISCARD int DeleteKeyEntryBySid(const char *sid, const char *dt, int16_t fpublic);
ZYN_NODISCARD int DeleteKeyEntryByKeyId(int32_t keyid, int16_t fpublic);
/* The catalogue text of a KEY_* code (KEY_UNKNOWN_ERR for others); "" when
   it cannot be read.  Valid for the process. */
const char *zynKeyGetErrString(int code);
/* Writes the list to the diagnostic trace.  0. */
int DumpKeyList(void);
/* Prints a catalogue message "%s: %s\n" on standard error; ends the process
   with 99 when it cannot be read (the key tools' message output). */
void calutil_msg_stderr(const char *group, const char *name, int count, ...);

#ifdef __cplusplus
}
#endif
#endif
