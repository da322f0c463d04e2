/* The request records of the OFTP engine: what the session layer hands to
   rpo with an event, and what the engine fills in for it.  The same records
   travel unchanged through the session layer entry to the sender's handlers
   and, with the indications, to the receiver.  Plain records, no state. */
#ifndef ZYN_COMM_OFTP_RPOREQ_H
#define ZYN_COMM_OFTP_RPOREQ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Capacities of the texts (characters plus the NUL). */
#define RPO_SID_SIZE 17      /* a station id: at most 16 characters */
#define RPO_VDS_SIZE 27      /* a virtual file name: at most 26 */
#define RPO_XUSER_SIZE 27    /* the sending user's id of an extended SFID */
#define RPO_FTYPE_SIZE 17    /* a file type text */
#define RPO_SSIDUSER_SIZE 8  /* the SSIDUSER field: 8 characters, no NUL */

/* Date (YYMMDD) and time (HHMMSS) at which a file became available, each
   six characters and a NUL. */
typedef struct OdtAvail {
  char date[7];
  char time[7];
} OdtAvail;

/* Events 1 (connect as initiator), 10 (wait for and accept a call) and 19
   (check the connection). */
typedef struct SessionConnectParms {
  char sid_neighb[RPO_SID_SIZE]; /* in: the station to call; out: the station that connected */
  int16_t flg_restart;           /* in: restart is offered; out: the negotiated SSIDREST letter */
  char c_mode;                   /* SSIDSR letter of the own role: 'B', 'S' or 'R' */
  char c_ssiduser[RPO_SSIDUSER_SIZE]; /* the SSIDUSER sent or answered; blanks when unused */
  int16_t j_abort_reason;        /* filled by the engine */
} SessionConnectParms;

/* Events 2 (a record in a 'Z' buffer) and 4 (a record in DATA); also the
   record handed to the receiver for each record received. */
typedef struct SessionDataParms {
  int32_t cnt;          /* byte count */
  const char *p_data;   /* the bytes; owned by the caller */
  int16_t j_abort_reason;
} SessionDataParms;

/* Event 3: start sending a file; also the start-file indication. */
typedef struct SessionStartFileParms {
  char vds[RPO_VDS_SIZE];                 /* virtual file name */
  OdtAvail odt_avail;                     /* when the file became available */
  char sid_destination[RPO_SID_SIZE];
  char sid_originator[RPO_SID_SIZE];
  char s_recf;                            /* record format 'F', 'V', 'U' or 'T' */
  char s_ftype[RPO_FTYPE_SIZE];           /* file type */
  int32_t cnt_lrecl;                      /* record length */
  int32_t cnt_fsize;                      /* file size in kilobytes */
  int64_t cnt_restart;                    /* restart position */
  int16_t j_cause;                        /* out: cause of a refusal */
  int16_t flg_retry;                      /* out: a refusal allows a later retry */
  int16_t j_abort_reason;
  char xsfidusr1[RPO_XUSER_SIZE];         /* sending user's id (extended SFID only) */
} SessionStartFileParms;

/* Event 5: end the file; also the end-of-file indication. */
typedef struct SessionCloseFileParms {
  int32_t cnt_recs;    /* record count */
  int64_t cnt_bytes;   /* byte count */
  int16_t j_cause;
  int16_t j_abort_reason;
  int16_t flg_speaker; /* the sender of the file wants to speak next */
} SessionCloseFileParms;

/* Event 6: give the turn to the partner. */
typedef struct SessionCdParms {
  int16_t j_status;    /* out: 2 when the partner handed the turn back */
  int16_t j_abort_reason;
} SessionCdParms;

/* Event 7: send an EERP; also the EERP indication. */
typedef struct SessionEerpParms {
  char vds[RPO_VDS_SIZE];
  OdtAvail odt_avail;
  char sid_destination[RPO_SID_SIZE];
  char sid_originator[RPO_SID_SIZE];
  int16_t j_abort_reason;
} SessionEerpParms;

/* Event 8: end the session with a reason. */
typedef struct SessionReleaseParms {
  int16_t j_reason; /* 0 normal release, 5 release after a forced end */
} SessionReleaseParms;

#ifdef __cplusplus
}
#endif
#endif
