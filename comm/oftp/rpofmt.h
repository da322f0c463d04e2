/* OFTP commands of the engine: the builders that fill them, the checkers
   that validate received ones, and rpogetbuf, which reads the partner's
   next command and names its engine event.  Process-wide state (the receive
   buffer of rpogetbuf), one thread at a time.

   Every command is a fixed-layout record of ASCII characters whose first
   byte is its letter; nothing is NUL-terminated on the wire.  Numeric fields
   are decimal, right-aligned with leading zeros; text fields left-aligned,
   blank-padded and cut to their width.

   OFFSET SIZE FIELD      (all commands: byte 0 is the letter)
   SSRM 'I', 19 bytes:    1 17 SSRMMSG "ODETTE FTP READY "; 18 1 CR
   SSID 'X', 61 bytes:    1 1 SSIDLEV '1'/'2'; 2 25 SSIDCODE; 27 8 SSIDPSWD;
                          35 5 SSIDSDEB; 40 1 SSIDSR 'S'/'R'/'B'; 41 1 SSIDCMPR;
                          42 1 SSIDREST; 43 1 SSIDSPEC; 44 3 SSIDCRED;
                          47 5 SSIDRSV1 blanks; 52 8 SSIDUSER; 60 1 CR
   SFID 'H', 128 bytes:   1 26 SFIDDSN; 27 9 blanks; 36 6 SFIDDATE YYMMDD;
                          42 6 SFIDTIME HHMMSS; 48 8 SFIDUSER; 56 25 SFIDDEST;
                          81 25 SFIDORIG; 106 1 SFIDFMT 'F'/'V'/'U'/'T';
                          107 5 SFIDLRECL; 112 7 SFIDFSIZ; 119 9 SFIDREST
   XSFID 'H', 255 bytes:  0 128 as SFID; 128 18 blanks; 146 26 sending user
                          (upper case); 172 83 blanks
   SFPA '2', 10 bytes:    1 9 SFPAACNT
   SFNA '3', 4 bytes:     1 2 SFNAREAS; 3 1 SFNARRTR 'Y'/'N'
   CDT 'C', 3 bytes:      1 2 blanks
   EFID 'T', 22 bytes:    1 9 EFIDRCNT; 10 12 EFIDUCNT
   EFPA '4', 2 bytes:     1 1 EFPACD 'Y'/'N'
   EFNA '5', 3 bytes:     1 2 EFNAREAS
   ESID 'F', 4 bytes:     1 2 ESIDREAS; 3 1 CR (at every protocol level)
   CD 'R', 1 byte.  RTR 'P', 1 byte.
   EERP 'E', 106 bytes:   1 26 EERPDSN; 27 9 blanks; 36 6 EERPDATE;
                          42 6 EERPTIME; 48 8 EERPUSER blanks; 56 25 EERPDEST;
                          81 25 EERPORIG

   The user fields SSIDUSER and SFIDUSER carry the RF flags: "RF)" (a
   proposal) or "RF(" (an answer) and five hexadecimal digits; digit 1 odd:
   extended SFID, digit 3 = 8: online compression; the others 0.  Eight
   blanks: no flag. */
#ifndef ZYN_COMM_OFTP_RPOFMT_H
#define ZYN_COMM_OFTP_RPOFMT_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The request records of the engine (comm/oftp/rporeq.h). */
struct SessionConnectParms;
struct SessionStartFileParms;
struct SessionCloseFileParms;
struct SessionEerpParms;

/* Bytes of each command as it is sent and received. */
#define RPOFMT_SSRM_LEN 19
#define RPOFMT_SSID_LEN 61
#define RPOFMT_SFID_LEN 128
#define RPOFMT_XSFID_LEN 255
#define RPOFMT_SFPA_LEN 10
#define RPOFMT_SFNA_LEN 4
#define RPOFMT_CDT_LEN 3
#define RPOFMT_EFID_LEN 22
#define RPOFMT_EFPA_LEN 2
#define RPOFMT_EFNA_LEN 3
#define RPOFMT_ESID_LEN 4
#define RPOFMT_CD_LEN 1
#define RPOFMT_EERP_LEN 106
#define RPOFMT_RTR_LEN 1
/* Length of an RF-flag user field. */
#define RPOFMT_USER_LEN 8
/* Offset and length of SSIDPSWD in an SSID (masked in every trace). */
#define RPOFMT_SSID_PSWD_OFF 27
#define RPOFMT_SSID_PSWD_LEN 8

/* Result of a checker or of rpogetbuf for a refused command. */
#define RPOFMT_INVALID 99

/* Error bands of the OFTP reasons: an ESID sent, an ESID received, an SFNA
   or EFNA (each plus the two-digit reason). */
#define RPOFMT_ERR_ESID_SENT 123000
#define RPOFMT_ERR_ESID_RECEIVED 124000
#define RPOFMT_ERR_NEGATIVE_ANSWER 125000

/* Builders.  Each fills the command's bytes at out (which must hold its
   length; nothing else is written) and returns out, or returns null (out
   then undefined) when a partner parameter cannot be read or a value does
   not fit its field; the reason is traced.  The caller logs
   ODETT/MakeXX_FAILED with the command's name and fails with 99. */

/* The fixed SSRM. */
char *MakeSSRM(char *out);
/* The SSID of this station.  conn: sid_neighb (the partner), flg_restart
   (restart offered) and c_ssiduser (the 8 bytes of SSIDUSER).  mode: the
   SSIDSR letter.  received: null for the initiator; for the responder the
   partner's SSID (61 bytes, checked), whose level, buffer size and credit
   bound ours and whose SSIDCMPR (and SSIDSPEC when special logic is
   configured) is answered.  cmpr: the initiator's compression letter 'Y' or
   'N' (unused by the responder).  Null: no own ODETTE id (neither
   "LOCAL_ODID_<sid>" nor the local station LID's ODETTEID), the partner's
   row cannot be read, or a credit or level that does not fit. */
char *MakeSSID(char *out, const struct SessionConnectParms *conn, char mode, const char *received, char cmpr);
/* The SFID (128 bytes) or the extended SFID (255) of a start-file request:
   SFIDDEST is the destination's ODETTEID, SFIDORIG "LOCAL_ODID_<dest>" or
   else the originator's ODETTEID; SFIDREST the restart position when
   restart was negotiated (restart nonzero), else zero.  SFIDUSER is left
   blank (the caller puts the RF flags of the file there).  Null: an ODETTE
   id cannot be had, or the record length, file size or restart position is
   negative or beyond its field. */
char *MakeSFID(char *out, const struct SessionStartFileParms *sf, int restart);
char *MakeXSFID(char *out, const struct SessionStartFileParms *sf, int restart);
/* SFPA with the record's restart position; null beyond 9 digits. */
char *MakeSFPA(char *out, const struct SessionStartFileParms *sf);
/* SFNA with the record's cause and retry flag; records the station error
   125000 + cause for station sid (none when sid is null).  Null: a cause
   outside 0..99. */
char *MakeSFNA(char *out, const struct SessionStartFileParms *sf, const char *sid);
char *MakeCDT(char *out);
/* EFID with the record's record and byte counts; null beyond 9 / 12 digits. */
char *MakeEFID(char *out, const struct SessionCloseFileParms *cf);
/* EFPA: 'Y' when the record's speaker flag is set. */
char *MakeEFPA(char *out, const struct SessionCloseFileParms *cf);
/* EFNA with the record's cause; records the command error 125000 + cause
   for command cn (none when cn <= 0).  Null: a cause outside 0..99. */
char *MakeEFNA(char *out, const struct SessionCloseFileParms *cf, int32_t cn);
/* ESID with reason "%02d" and CR: always 4 bytes.  Null: a reason outside
   0..99. */
char *MakeESID(char *out, int reason);
char *MakeCD(char *out);
/* EERP of a received file: EERPORIG "LOCAL_ODID_<originator>" or else the
   destination's ODETTEID, EERPDEST the originator's ODETTEID.  Null when
   either cannot be had. */
char *MakeEERP(char *out, const struct SessionEerpParms *ep);
char *MakeRTR(char *out);

/* The RF flags into out (8 bytes, not terminated): "RF(" when answer is
   nonzero, else "RF)", then the five digits for the extended SFID and for
   online compression; 8 blanks when neither is set. */
void rpofmtRfFlags(char *out, int answer, int xsfid, int compress);
/* Reads the user field at field (8 bytes): 1 when it carries RF flags of
   the kind asked (answer nonzero: "RF(", else "RF)"), with *xsfid and
   *compress set from its digits; else 0 with both 0. */
int rpofmtRfFlagsRead(const char *field, int answer, int *xsfid, int *compress);

/* Field checkers: 0 when valid, else 99; each refusal is traced. */
/* n characters '0'..'9'. */
ZYN_NODISCARD int CheckNumber(const char *text, int n);
/* YYMMDD: month 1..12, day 1..31, no day 30 or 31 in February (29 in every
   year), no day 31 in April, June, September and November. */
ZYN_NODISCARD int CheckDate(const char *text);
/* HHMMSS: hour 0..24, minute and second 0..60. */
ZYN_NODISCARD int CheckTime(const char *text);
/* 5 characters as a number in 128..99999. */
ZYN_NODISCARD int CheckBufferSize(const char *text);
ZYN_NODISCARD int CheckYesNo(char c);

/* Command checkers: buf holds the len bytes received.  0 when the command
   has exactly its length and every field is valid; else nonzero (99), with
   ODETT/INV_PDU (the command's name) logged and "invalid <name> ..." traced.
   A NUL in the first byte of SSIDUSER is replaced by a blank first. */
ZYN_NODISCARD int CheckSSRM(const char *buf, int32_t len);
ZYN_NODISCARD int CheckSSID(char *buf, int32_t len);
/* The size fields SFIDFSIZ and SFIDREST go unchecked when the environment
   variable ROZOVORAVORUDA holds exactly sid (the partner). */
ZYN_NODISCARD int CheckSFID(const char *buf, int32_t len, const char *sid);
ZYN_NODISCARD int CheckXSFID(const char *buf, int32_t len);
ZYN_NODISCARD int CheckSFPA(const char *buf, int32_t len);
/* A reason other than 00 records the command error 125000 + reason for
   command cn (none when cn <= 0). */
ZYN_NODISCARD int CheckSFNA(const char *buf, int32_t len, int32_t cn);
/* The counts go unchecked under the ROZOVORAVORUDA rule of CheckSFID. */
ZYN_NODISCARD int CheckEFID(const char *buf, int32_t len, const char *sid);
/* A wrong letter gives 99 with no message. */
ZYN_NODISCARD int CheckEFPA(const char *buf, int32_t len);
/* As CheckSFNA. */
ZYN_NODISCARD int CheckEFNA(const char *buf, int32_t len, int32_t cn);
/* Logs and traces nothing.  Valid: *reason (when given) is the reason, and
   a reason other than 00 records the station error 124000 + reason for
   station sid (none when sid is null). */
ZYN_NODISCARD int CheckESID(const char *buf, int32_t len, const char *sid, int *reason);
ZYN_NODISCARD int CheckCD(const char *buf, int32_t len);
ZYN_NODISCARD int CheckRTR(const char *buf, int32_t len);
ZYN_NODISCARD int CheckEERP(const char *buf, int32_t len);

/* rpogetbuf (line target, partner sid, exchange buffer size, extended SFID
   negotiated, out buffer, out event, out length).  Receives the partner's
   next command (ReceiveAndConvert, text "rpogetbuf") into a buffer of
   bufsize bytes that this module keeps until the next call, and names its
   event: 'D' RECVDATA_IND, 'Z' ZREC_IND, 'F' RELEASE_IND, 'H' STARTFILE_IND,
   'T' CLOSEFILE_IND, 'R' CHANGEDIRECT_IND, 'E' ENDTOEND_IND (all but DATA
   and Z buffers checked, each for its exact length; an SFID is an extended
   one when xsfid is set).  0 with *buf, *event and *len set; 12 with
   ABORT_IND when an ESID with a reason other than 00 arrived; 99 a bufsize
   below 1, no memory, a command too short for its letter or of another
   letter (ODETT/INV_CMD_RCVD) or one that its checker refuses
   (ODETT/INV_PDU); else the receive's result (8 a failed receive). */
ZYN_NODISCARD int rpogetbuf(const char *target, const char *sid, int32_t bufsize, int xsfid, char **buf, int *event,
                            int32_t *len);

#ifdef __cplusplus
}
#endif
#endif
