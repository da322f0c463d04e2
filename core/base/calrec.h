/* The call interface's records and return codes: the plain C structs that
   its exports fill and take, and the ZYNCAL_* and KEY_* codes they return.
   Kept in the base layer so that the administration (core/admin) and every
   other layer can use them without including the call interface itself
   (core/cmd/zyncal.h, which includes this header).  Declarations only. */
#ifndef ZYN_CORE_BASE_CALREC_H
#define ZYN_CORE_BASE_CALREC_H

#include <stddef.h>
#include <stdint.h>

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
  char dt_begsend[20];  /* 184 SK DTBEGSEND; IE DTRECEIVED of a received file */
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
  int32_t cn_re;        /* 312 IZ CNRE of a received file */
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

/* Codes of the key list (KEY_*). */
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

#ifdef __cplusplus
}
#endif
#endif
