/* The row cache of the sender's current command: the command row (KT), its
   send job (SK) or end-to-end response (QS), the send entry (SE), the file
   description (VD) and the recipient entry (ET), each read at most once per
   command and served by field number (rpscch).  Process-wide, one thread at
   a time; rows changed by other processes while cached are not seen. */
#ifndef ZYN_COMM_SESSION_RPSCACHE_H
#define ZYN_COMM_SESSION_RPSCACHE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The sender's current command number (0: none). */
int32_t rpsEcnSend(void);
void rpsSetEcnSend(int32_t cn);

/* Operations of rpscch. */
#define RPSCCH_NEW 122    /* a new command: release every row, tell the statistics */
#define RPSCCH_GET 123    /* GET_DBF: copy the field's value into value */
#define RPSCCH_SET 124    /* SET_DBF: store value in the cached row only (30, 31) */
#define RPSCCH_UPDATE 125 /* UPDT_DBF: store value and write the column (27 to 32) */
#define RPSCCH_END 126    /* the command's handling ended: release every row */

/* Results of rpscch. */
#define RPSCCH_OK 0
#define RPSCCH_NO_COMMAND 8 /* no current command, or an unknown operation */
#define RPSCCH_REFUSED 12   /* a field the operation does not allow; an XX_ field
                               of a command that is neither "QS" nor "SK" */
#define RPSCCH_NO_ROW 20    /* the row the field needs does not exist */
#define RPSCCH_READ_FAILED -1

/* The field dictionary.  XX_ fields come from the QS row of a "QS" command
   and from the SK row of an "SK" command.  Texts are copied with their NUL
   (dates are 20-byte texts), numbers by their width (16, 32 or 64 bits).
   The names carry the prefix RPS_ because the core's field cache has a
   KT_CMDTYPE of its own. */
#define RPS_KT_CMDTYPE 5
#define RPS_QS_SIDDEST 6
#define RPS_SK_SIDDEST 7
#define RPS_XX_SIDDEST 8
#define RPS_QS_SIDNEIGHB 9
#define RPS_SK_SIDNEIGHB 10
#define RPS_XX_SIDNEIGHB 11
#define RPS_QS_VDSN 12
#define RPS_SK_VDSN 13
#define RPS_XX_VDSN 14
#define RPS_QS_DTAVAIL 15
#define RPS_SK_DTAVAIL 16
#define RPS_XX_DTAVAIL 17
#define RPS_SE_UIDSENDER 18
#define RPS_SE_SIDSENDER 19
#define RPS_SK_CNTRETRY 20
#define RPS_QS_CNTRETRY 21
#define RPS_XX_CNTRETRY 22
#define RPS_QS_DTBEGSEND 23
#define RPS_SK_DTBEGSEND 24
#define RPS_XX_DTBEGSEND 25
#define RPS_VD_CODE 26
#define RPS_KT_ERRORCODE 27 /* 16-bit, update only */
#define RPS_KT_STATUS 28    /* update only */
#define RPS_KT_DTSCHEDULE 29 /* update only */
#define RPS_SK_CNTBYTE 30   /* 64-bit */
#define RPS_SK_CNTRECORD 31
#define RPS_SK_CODE 32
#define RPS_VD_MAXRECL 33
#define RPS_VD_APPROXSIZE 34
#define RPS_VD_FILETYPE 35
#define RPS_QS_SIDORIG 36
#define RPS_VD_RECFM 37
#define RPS_VD_VFTYP 38
#define RPS_SK_DSNTEMP 39
#define RPS_SE_INFOTYPE 40
#define RPS_VD_DSNLOCAL 41
#define RPS_XX_ORIGINATOR 42 /* "ZYN", "user: <uid>", "oper: <cid>", "unknown" */
#define RPS_ET_CODE 43
#define RPS_ET_CODETABLE 44
#define RPS_SK_CNSE 45

/* Longest originator text and its NUL. */
#define RPS_ORIGINATOR_SIZE 28

/* rpscch (operation, field, value, size).  value: the caller's buffer, big
   enough for the field (get), or the new value (set, update); size is the
   caller's idea of its width and is not used.  The SE row is found through
   the SK row's CNSE, the VD row through SE CNIE when it is not 0 (a file
   passed on keeps the received file's description), else SK CNSE; ET by
   the command number as CNSK.  A row whose read failed is not kept.
   Results above; an update whose table write fails returns the write's
   code (the cached row holds the new value). */
ZYN_NODISCARD int rpscch(int operation, int field, void *value, int size);

#ifdef __cplusplus
}
#endif
#endif
