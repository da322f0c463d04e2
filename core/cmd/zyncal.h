/* The call interface: the records and ZYNCAL_* return codes through which
   programs outside the core read and change commands, parameters, stations
   and keys, and its exported functions.  Plain C; process-wide state, one
   thread at a time.  A pointer argument must not be null unless its
   function says what null means: a null one gives -5 (ZYNCAL_PARAMETER_CHECK)
   before anything is done, except where a function names another code for
   it. */
#ifndef ZYN_CORE_CMD_ZYNCAL_H
#define ZYN_CORE_CMD_ZYNCAL_H

#include <stddef.h>
#include <stdint.h>

#include "core/tables/pt.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------
   Return codes (signed 32-bit).
   --------------------------------------------------------------------- */
#define ZYNCAL_OK 0
#define ZYNCAL_END_FETCH (-1)               /* end of a list; nothing found; no row (24200000) */
#define ZYNCAL_CLOSE_FAILED (-2)            /* 24200001; no memory for the station list */
#define ZYNCAL_OPEN_FAILED (-3)             /* 24200002; no station list */
#define ZYNCAL_ERROR_CREATESEND (-4)        /* the send entry could not be created */
#define ZYNCAL_PARAMETER_CHECK (-5)         /* argument missing, too long, bad character, out of range */
#define ZYNCAL_DBERROR (-7)                 /* a statement of the receive-entry maintenance failed */
#define ZYNCAL_INVALID_NAME 12              /* no such parameter, configuration number or value */
#define ZYNCAL_INVALID_SID 13
#define ZYNCAL_RE_NOT_FOUND 14
#define ZYNCAL_NEITHER_X_NOR_ISDN 15
#define ZYNCAL_INVALID_DSN 16
#define ZYNCAL_INVALID_JOB 17
#define ZYNCAL_NOT_PRIVILEGED 18            /* the caller is not an administrator or operator */
#define ZYNCAL_DUPLICATE_RE 19
#define ZYNCAL_INVALID_UID 20
#define ZYNCAL_INVALID_OWN_PRIV 21
#define ZYNCAL_INVALID_USER 22
#define ZYNCAL_DUPLICATE_USER 23
#define ZYNCAL_NEIGHBOR_STATION 24
#define ZYNCAL_RC_WAKE_FAILED 25            /* the monitor's wake-up could not be opened or released */
#define ZYNCAL_WRITE_INTO_PIPE 26
#define ZYNCAL_DSN_NOT_EXIST 27
#define ZYNCAL_ENVIRONMENT_NOT_EXIST 28
#define ZYNCAL_DUPLICATE_JS 29
#define ZYNCAL_JS_NOT_FOUND 30
#define ZYNCAL_ERROR_GETVERSION 31
#define ZYNCAL_ERROR_MALLOC_INFOELEMENT 32
#define ZYNCAL_ERROR_MALLOC_SIDELEMENT 33
#define ZYNCAL_ERROR_ZYN_IS_RUNNING 34
#define ZYNCAL_DUPLICATE_ODID 36
#define ZYNCAL_INTERNAL_ERROR 99            /* no memory, an unexpected lower-layer code, no output buffer */

/* ---------------------------------------------------------------------
   Records.  Texts are NUL-terminated; a field of n bytes holds at most n-1
   characters.  Dates are 20-byte "YYYY/MM/DD HH:MM:SS" texts, empty when not
   set.  Records without pointers keep the byte offsets given beside their
   fields; records with pointers keep field order and text sizes with the
   platform's pointer size.
   --------------------------------------------------------------------- */

/* Request of a new send entry: each slot a text (null or empty: not given)
   except lMaxRecl.  s_msg is the caller's buffer for the reply text. */
typedef struct ZynCalSendEntryParms {
  char *dsn;            /* local file to send (required) */
  char *disp;           /* disposition after sending */
  char *format;         /* record format */
  char *codein;         /* code of the file */
  char *inittime;       /* requested start time */
  char *serial;         /* serialisation */
  char *label;          /* user label */
  char *szVFTyp;        /* virtual file type */
  int32_t lMaxRecl;     /* maximum record length; -1 or 0: not given */
  char *tstamp;         /* time-stamp option */
  char *comp;           /* compression option */
  char *cryp;           /* encryption option */
  char *sid;            /* destination station */
  char *dsnnew;         /* file name at the receiver */
  char *codeout;        /* code at the receiver */
  char *uidsender;      /* sender user id in place of the caller's user */
  char *s_codetable;    /* code table */
  char *s_msg;          /* out: the command's reply text */
  char *sid_originator; /* originator station */
  char *efcheck;        /* end-of-file check */
  char *oid_orig;       /* originator ODETTE id */
  char *oid_dest;       /* destination ODETTE id */
} ZynCalSendEntryParms;

#pragma pack(push, 4)
/* One send entry joined from SE, ET, KT, SK and VD, or from its SS row
   (884 bytes; 4-byte packing keeps cnt_size at offset 284). */
typedef struct ZynCalSendEntry {
  int16_t i_error;      /*   0 SS ERRORCODE cut to 16 bits, else 0 */
  int16_t i_type;       /*   2 */
  char s_uid[21];       /*   4 SE UIDSENDER */
  char s_jobid[21];     /*  25 */
  char sid_neighb[17];  /*  46 ET SIDNEIGHB */
  char sid_dest[17];    /*  63 ET SIDDEST; SS SIDDEST */
  char sid_sender[17];  /*  80 SE SIDSENDER; SS SIDORIG */
  char s_vdsn[27];      /*  97 ET VDSN; SS VDSN */
  char dt_created[20];  /* 124 KT DTCREATED; SS DTCREAT */
  char dt_avail[20];    /* 144 SK DTAVAIL */
  char dt_schedule[20]; /* 164 KT DTSCHEDULE */
  char dt_begsend[20];  /* 184 SK DTBEGSEND */
  char dt_endsend[20];  /* 204 SK DTENDSEND; SS DTEND */
  char dt_done[20];     /* 224 KT DTDONE */
  char reserved1[20];   /* 244 */
  int32_t cnt_sendatt;  /* 264 SK CNTSENDATT; SS SENDATT */
  int32_t cnt_record;   /* 268 SK CNTRECORD */
  int64_t cnt_byte;     /* 272 SK CNTBYTE; SS BYTES */
  int32_t maxrecl;      /* 280 VD MAXRECL */
  int64_t cnt_size;     /* 284 SS ZYNSIZE */
  int32_t reserved2;    /* 292 */
  int32_t cn_se;        /* 296 */
  int32_t cn_sk;        /* 300 ET CNSK; SS CNSK */
  int32_t cn_ie;        /* 304 ET CNIE */
  int32_t cn_iz;        /* 308 ET CNIZ */
  int32_t reserved3;    /* 312 */
  char status_et[3];    /* 316 ET STATUSET */
  char status_se[3];    /* 319 KT STATUS; SS STATUS */
  char status_sk[3];    /* 322 "-" without a send job */
  char status_ie[3];    /* 325 */
  char status_iz[3];    /* 328 */
  char dsn_local[255];  /* 331 VD DSNLOCAL; SS DSN */
  char recfm[2];        /* 586 VD RECFM; SS FORMAT */
  char vftyp[2];        /* 588 VD VFTYP */
  char reserved4[2];    /* 590 */
  char code[2];         /* 592 VD CODE */
  char code_et[2];      /* 594 ET CODE */
  char codetrans[2];    /* 596 VD CODETRANS */
  char codetable[255];  /* 598 VD CODETABLE */
  char disp[2];         /* 853 VD DISP */
  char label[21];       /* 855 SE SEUSRLABEL; SS LABEL */
  int16_t flg_serial;   /* 876 KT FLAGSERIAL */
  int16_t flg_tstamp;   /* 878 ET FLAGTSTAMP */
  int16_t flg_comp;     /* 880 ET FLAGCOMP */
  int16_t flg_cryp;     /* 882 ET FLAGCRYP */
} ZynCalSendEntry;
#pragma pack(pop)

/* One receive entry: the columns of an RE row without its command number
   (982 bytes). */
typedef struct ZynCalResidentEntry {
  char uid_local[21];     /*   0 RE UIDLOCAL */
  char vdsn[27];          /*  21 RE VDSN */
  char uid_sender[21];    /*  48 RE UIDSENDER */
  char sid_sender[17];    /*  69 RE SIDSENDER */
  char dsn_local[255];    /*  86 RE DSNLOCAL */
  char s_replace[2];      /* 341 RE REPLACE */
  char s_disp[2];         /* 343 RE DISP */
  char padding1[1];       /* 345 */
  int16_t flg_stamp;      /* 346 RE FLAGTSTAMP */
  char s_printdef[2];     /* 348 RE PRINTDEF */
  char dsn_batchjob[255]; /* 350 RE BATCHJOB */
  char uid_creator[21];   /* 605 RE UIDCREATOR */
  char accnt_rcv[21];     /* 626 RE ACCTRECVR */
  char comment[51];       /* 647 RE COMMENTRE */
  char dt_lastused[20];   /* 698 RE DTLASTUSED */
  char vftyp[2];          /* 718 RE VFTYP */
  char codetrans[2];      /* 720 RE CODETRANS */
  char codetable[255];    /* 722 RE CODETABLE */
  char padding2[1];       /* 977 */
  int16_t flg_comp;       /* 978 RE FLAGCOMP */
  int16_t flg_cryp;       /* 980 RE FLAGCRYP */
} ZynCalResidentEntry;

/* Row records of a station, each ending with its next pointer. */
typedef struct INFO_ST {
  char netid[26];
  char statname[31];
  char phone[30];
  char sidtyp[2]; /* "V" a virtual station */
  struct INFO_ST *next;
} INFO_ST;

typedef struct INFO_NK {
  char ftp[2];
  char protocol[2];
  char autodial[2];
  int16_t pr_nk; /* priority */
  int16_t flg_suspnd;
  int32_t cntpsessions;
  int32_t cntdelay;
  struct INFO_NK *next;
} INFO_NK;

typedef struct INFO_RT {
  char sidneighb[17];
  int16_t pr_rt; /* priority */
  struct INFO_RT *next;
} INFO_RT;

typedef struct INFO_OP {
  char odetteid[27];
  char pswfrom[9];
  char pswto[9];
  int32_t i_sendblocks;
  int32_t i_recvblocks;
  int32_t i_ocreval;
  int32_t i_oexbuf;
  char codein[2];
  char codeout[2];
  char userfield[10];
  char eerp_in[10];
  char eerp_out[10];
  char vdsnchar[10];
  char retry[20];
  int16_t flg_comp;
  int16_t flg_cryp;
  char routing[2];
  char security[10];
  char usepki[2];
  char useuls[9];
  char oftplev[2];
  char usersep[2];
  char direction[2];
  char compflags[16];
  char crypflags[16];
  struct INFO_OP *next;
} INFO_OP;

typedef struct INFO_LU {
  char netid_lu[9];
  char luname[9];
  char tpname[65];
  char userid[11];
  char password[11];
  char profile[65];
  char mode[9];
  int16_t i_security;
  int16_t flg_sync;
  int16_t flg_conv;
  struct INFO_LU *next;
} INFO_LU;

typedef struct INFO_XP {
  char alias[81];
  char recv_alias[81];
  int32_t cntn; /* channel number N */
  char xaddr[41];
  char subaddr[3];
  char timeout[16];
  char isdnno[41];
  char link[11];
  char fac[219];
  int16_t flgdbit;
  char cug[3];
  int16_t flgreqrev;
  int16_t flgaccrev;
  int16_t flgfastsel;
  char usrdata[255];
  char vc[2];
  int32_t cntsessions;
  int32_t cntL3PacketSize;
  char ISDNFacililies[219];
  char ISDNUserData[255];
  char ISDNProtocol[8];
  int32_t cntTei;
  int32_t cntRcvNo;
  int32_t cntRcvTimeout;
  struct INFO_XP *next;
} INFO_XP;

typedef struct INFO_TC {
  char protocol[2];
  int32_t cntn; /* channel number N */
  char inaddr[64];
  int16_t i_port;
  int16_t i_max_in;
  int16_t i_max_out;
  char security[10];
  int32_t rcv_n;
  struct INFO_TC *next;
} INFO_TC;

typedef struct INFO_LX {
  char lx_name[12];
  int32_t lx_len;
  char lx_val[32];
  struct INFO_LX *next;
} INFO_LX;

/* One station with its row lists (each null or the first of a chain). */
typedef struct ZynCalStationEntry {
  char sid[20];
  INFO_ST *info_st;
  INFO_NK *info_nk;
  INFO_RT *info_rt;
  INFO_OP *info_op;
  INFO_LU *info_lu;
  INFO_XP *info_xp;
  INFO_TC *info_tc;
  INFO_LX *info_lx;
} ZynCalStationEntry;

/* One key of the key list (a row of table SV; 328 bytes). */
typedef struct KeyEntry {
  int32_t iKeyId;       /*   0 SV KEYID */
  char szSid[17];       /*   4 SV SID */
  char szKeyFile[255];  /*  21 SV KEYNAME */
  char szDtBegin[20];   /* 276 */
  char szDtEnd[20];     /* 296 */
  int32_t lDtBegin;     /* 316 */
  int32_t lDtEnd;       /* 320 */
  int16_t fPublic;      /* 324 1 public, 0 private */
  char padding[2];      /* 326 */
} KeyEntry;

/* The last error of a command or a station (288 bytes). */
typedef struct CalErrorInfo {
  int32_t i_error;       /*   0 ERR */
  int32_t i_errorno;     /*   4 ERRNO */
  int32_t i_type;        /*   8 ERRTYPE */
  char dt_created[20];   /*  12 */
  char s_error_msg[256]; /*  32 the message's first 254 characters */
} CalErrorInfo;

/* Latest change of each command of a send entry (100 bytes). */
typedef struct LastChangeInfo {
  char dt_ieLastChange[20];
  char dt_izLastChange[20];
  char dt_qsLastChange[20];
  char dt_seLastChange[20];
  char dt_skLastChange[20];
} LastChangeInfo;

/* State of one command (4 bytes). */
typedef struct ZYNCMD {
  char status;       /* 0 the state letter */
  char padding;      /* 1 */
  int16_t errorcode; /* 2 KT ERRORCODE */
} ZYNCMD;

/* State of one command with its latest change (24 bytes). */
typedef struct ZYNCMD2 {
  char status;            /*  0 */
  char dt_lastchange[21]; /*  1 */
  int16_t errorcode;      /* 22 */
} ZYNCMD2;

/* Elements and heads of the station and key lists; callers walk them
   read-only. */
typedef struct ZynCalStationListElem {
  ZynCalStationEntry entry;
  int32_t stationtype;
  struct ZynCalStationListElem *next;
  struct ZynCalStationListElem *prev;
} ZynCalStationListElem;

typedef struct ZynCalStationListHead {
  ZynCalStationListElem *first;
  ZynCalStationListElem *last;
} ZynCalStationListHead;

typedef struct ZynCalKeyListElem {
  KeyEntry entry;
  struct ZynCalKeyListElem *next;
  struct ZynCalKeyListElem *prev;
} ZynCalKeyListElem;

typedef struct ZynCalKeyListHead {
  ZynCalKeyListElem *first;
  ZynCalKeyListElem *last;
} ZynCalKeyListHead;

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

/* Calls fn with the path of every regular file of directory and the two
   values.  The result of the last call; 0 when there is no file (or no such
   directory); 22000000 when the directory cannot be searched. */
typedef int (*dir_file_fn)(const char *path, void *value1, void *value2);
ZYN_NODISCARD int dir_for_each_file(const char *directory, dir_file_fn fn, void *value1, void *value2);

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

/* Writes the rows entry gives (null lists untouched; of NK all rows, of the
   others the first) in one transaction.  0; 36 ODETTE id of another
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
#define KEY_ENTRY_NOT_FOUND 24300100
#define KEY_ALLOC_FAILED 24300101
#define KEY_NO_VALID_LIST 24300102
#define KEY_WRONG_DATE_FORMAT 24300103
#define KEY_INVALID_SID 24300104
#define KEY_INSERT_DB_FAILED 24300105
#define KEY_DELETE_DB_FAILED 24300106
#define KEY_DUP_KEYID 24300107
#define KEY_DATE_OVERLAPPED 24300108
#define KEY_KEYFILE_NOT_EXIST 24300109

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
