/* Command table KT: the queue of work of the whole system (one row per
   command, keyed by CN, typed by CMDTYPE, moved through its STATUS).
   Process-wide caches (prepared key condition, timing statistics), one
   thread at a time; rows are shared between processes under the engine's
   table locks. */
#ifndef ZYN_CORE_TABLES_KT_H
#define ZYN_CORE_TABLES_KT_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Row record of KT (columns in CREATE order, then next).  Dates are 20-byte
   texts "YYYY/MM/DD HH:MM:SS" in local time, empty for none. */
typedef struct KTelem {
  int32_t CN;      /* command number (key) */
  char CMDTYPE[3]; /* SE, SK, IE, IZ, QS, QE, EC, BB, LM, OK */
  int16_t PRIORITY;
  char DTCREATED[20];
  char DTDONE[20];
  char DTSCHEDULE[20]; /* earliest time the command may run */
  int16_t FLAGSERIAL;  /* 0 free to run, else waits in its serialisation chain */
  char STATUS[3];      /* state letter and mode letter (n, or t in test mode) */
  char HELDBY[2];      /* who held it; a single blank when nobody did */
  char XIDHELD[21];
  char DTHOLD[20];
  char FREEDBY[2];
  char XIDFREED[21];
  char DTFREE[20];
  char DELETEDBY[2];
  char XIDDELETED[21];
  int16_t ERRORCODE;
  int32_t ZYNID; /* process that created or last took the command */
  char DTLASTUSED[20];
  struct KTelem *next;
} KTelem;

/* Reads (declared cursors).  The record or head is cleared first; the read
   functions return 0, 24200000 when there is no row, or a code; lists chain
   further records behind the head (freed with freeKTlist). */
ZYN_NODISCARD int getKTelemByCn(int32_t cn, KTelem *rec);
ZYN_NODISCARD int getKTStatusByCn(int32_t cn, KTelem *rec);
ZYN_NODISCARD int getKTCmdtypByCn(int32_t cn, KTelem *rec);
ZYN_NODISCARD int getKTelemList(KTelem *head);
ZYN_NODISCARD int getKTelemListByCmdtype(const char *cmdtype, KTelem *head);
ZYN_NODISCARD int getKTelemListByZynid(int32_t zynid, KTelem *head);
/* CN, PRIORITY, ZYNID, CMDTYPE of the rows with that STATUS. */
ZYN_NODISCARD int getKTCnPrListByStatus(const char *status, KTelem *head);
/* CN, PRIORITY, DTSCHEDULE of the due rows: STATUS "qn", FLAGSERIAL 0,
   DTSCHEDULE not after now, and PRIORITY below p or equal to p with
   DTSCHEDULE before t (a time value). */
ZYN_NODISCARD int getKTelemListByPriority(int16_t p, int32_t t, KTelem *head);
/* CN, PRIORITY, DTSCHEDULE of the rows with that STATUS and DTSCHEDULE not
   after now. */
ZYN_NODISCARD int getKTCnPrListByStatusDt(const char *status, KTelem *head);
/* CN, CMDTYPE, DTDONE, STATUS of the rows in "en" or "dn" with DTDONE before
   t (a time value). */
ZYN_NODISCARD int getKTDelList(int32_t t, KTelem *head);
/* CN of the rows in "cn" of that CMDTYPE. */
ZYN_NODISCARD int getKTcListbyCmd(const char *cmdtype, KTelem *head);
/* CN of the queued operator commands ("qn", CMDTYPE "OK"). */
ZYN_NODISCARD int getKTOKList(KTelem *head);
/* Frees the records chained behind head; 0. */
int freeKTlist(KTelem *head);

/* Writes.  The executor-form updates take the CN from the record and return
   0, 256180 when no row has that CN, or a code; a date text that is not a
   date gives the conversion's code and writes nothing. */
/* Inserts the row with this process's ZYNID; empty HELDBY, FREEDBY and
   DELETEDBY become a single blank (also in the record); an empty DTLASTUSED
   takes DTCREATED.  0, 256274 when the CN exists, or a code.  Timed. */
ZYN_NODISCARD int insKTelem(KTelem *rec);
/* Deletes the row of cn.  0, 256180, or a code.  Timed. */
ZYN_NODISCARD int delKTelem(int32_t cn);
/* Deletes the queued operator commands (SQL form). */
ZYN_NODISCARD int delKTOKList(void);
/* STATUS; ZYNID := this process's; DTLASTUSED := now. */
ZYN_NODISCARD int updKTStatus(KTelem *rec);
/* STATUS, DTSCHEDULE (empty: 0); DTLASTUSED := now. */
ZYN_NODISCARD int updKTStatusSch(KTelem *rec);
/* STATUS, DTDONE (empty: now); DTLASTUSED := now. */
ZYN_NODISCARD int updKTStatusDon(KTelem *rec);
/* STATUS, ERRORCODE; DTLASTUSED := now. */
ZYN_NODISCARD int updKTStatusErr(KTelem *rec);
/* STATUS, DELETEDBY, XIDDELETED, DTDONE (empty: 0); DTLASTUSED := now. */
ZYN_NODISCARD int updKTStatusDel(KTelem *rec);
/* FLAGSERIAL, STATUS, FREEDBY, XIDFREED, DTFREE. */
ZYN_NODISCARD int updKT_free(KTelem *rec);
/* FLAGSERIAL. */
ZYN_NODISCARD int updKTFlagser(KTelem *rec);
/* ERRORCODE. */
ZYN_NODISCARD int updKTErrorcode(KTelem *rec);
/* DTSCHEDULE (empty: 0). */
ZYN_NODISCARD int updKTDtschedule(KTelem *rec);
/* Every suspended command ("sn") becomes queued ("qn"), DTLASTUSED := now. */
ZYN_NODISCARD int updKTResetScheduled(void);
/* Rewrites every non-key column from the record (SQL form: 0 also when no
   row has the CN). */
ZYN_NODISCARD int updKTelem(KTelem *rec);
/* CREATE TABLE KT and its index PRIM_KT; the OR of both results. */
ZYN_NODISCARD int createKTtable(void);
/* Writes the insert and delete timing statistics with the label, at most
   once a minute. */
void printKTtiming(const char *label);

#ifdef __cplusplus
}
#endif
#endif
