/* Statistics records of ended commands: the values of a send job, a deleted
   send entry, a delivery and an end-to-end response gathered for the
   transfer statistics, with the small row readers they share.  The
   monitor's thread only (the serialisation label read last is kept for the
   process). */
#ifndef ZYN_CORE_MONSVC_ENDSTATS_H
#define ZYN_CORE_MONSVC_ENDSTATS_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Readers: 1 when the row was read, else 0 (ReadSKLine: the table's code,
   0 = read).  Outputs are the caller's buffers of the row fields' sizes. */
ZYN_NODISCARD int ReadETLine(int32_t cnse, char *siddest, char *vdsn, int32_t *cnsk);
ZYN_NODISCARD int ReadETLineBySK(int32_t cnsk, char *siddest, char *vdsn, int32_t *cnse);
ZYN_NODISCARD int ReadSKLine(int32_t cnsk, int64_t *cntbyte, int32_t *cntsendatt, int32_t *cnse);
/* Also keeps SEUSRLABEL as the process's serialisation label. */
ZYN_NODISCARD int ReadSELine(int32_t cnse, int32_t *cnie, char *uidsender, char *sidsender, char *label);
ZYN_NODISCARD int ReadKTLine(int32_t cn, char *status, char *dtdone);
/* MAXRECL 0 when the row is not read. */
ZYN_NODISCARD int ReadVdLine(int32_t cn, char *recfm, int32_t *maxrecl);
ZYN_NODISCARD int ReadIELine(int32_t cnie, int32_t *cnsk);

/* The values of one send job's statistics record. */
typedef struct SENDJOBPARAMS {
  char uid[21];
  char label[21];
  char dtend[20];
  char dtcreat[20];
  int64_t bytes;
  char format[16];
  int32_t sendatt;
  char status[4];
  char sidorig[17];
  char siddest[17];
  char vdsn[27];
  char dsnlocal[255];
  int16_t forwarded;
} SENDJOBPARAMS;

/* GetSendJobParams (send entry, send job, out values): either number may be
   0 on entry (the missing one is found and stored back).  1 success; -1 the
   send entry or send job is not known; -2 a number conversion failed; -3
   DSNLOCAL or DTAVAIL cannot be read; -4 the file description cannot be
   read; 0 the send entry or the send job's KT row cannot be read.  Values
   not read keep their defaults ("lbl?", "0000/00/00 ??:??:??", -1, "-?-",
   "?", "???", "???VDSN???", "???LocDsn???"). */
ZYN_NODISCARD int GetSendJobParams(int32_t *cnse, int32_t *cnsk, SENDJOBPARAMS *out);

/* SendJobStatistics (send entry, send job, ended): the record of a send job
   that ended (ended 1: action "FWD" or "SNT") or was deleted (ended 0:
   action "DEL" with the reason file's first 128 bytes, the file removed).
   Written when ended and STATISTICS >= 1, or deleted and STATISTICS >= 6.
   1 written; -1 rpmstat failed; 0 nothing to do; else GetSendJobParams'
   result. */
ZYN_NODISCARD int SendJobStatistics(int32_t cnse, int32_t cnsk, int ended);

/* The record of send job cnsk that ends, as SendJobStatistics (0, cnsk, 1)
   writes it once the job's row holds status and DTDONE dtdone: written
   before the mark, so that an end stopped between the two has it (an end
   run again finds the record made). */
ZYN_NODISCARD int SendJobEndStatistics(int32_t cnsk, const char *status, const char *dtdone);

/* SendDelJobStatistics (send entry): the "DEL" record of a deleted send
   entry; rpmstat's result, 0 when STATISTICS is 0. */
ZYN_NODISCARD int SendDelJobStatistics(int32_t cnse);

/* The delivery record of a delivery that ended (Ms_cncmd of the running
   end): action "RCV".  0 written or skipped after a reported failure. */
int rpm_stat_delivery(void);
/* The end-to-end-response record of QS cn for the incoming file cnie with
   the status text (request letter, or "" for a direct end); DTENDSEND
   becomes now when empty.  rpmstat's result. */
ZYN_NODISCARD int rpm_stat_qs(int32_t cn, int32_t cnie, const char *status);

#ifdef __cplusplus
}
#endif
#endif
