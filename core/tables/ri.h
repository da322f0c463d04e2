/* Running-instance table RI: one row per running process of the database
   (its ZYNID, host, type, pid, heartbeat, reload bits and stop request).
   Process-wide caches, one thread at a time; rows are shared between
   processes under the engine's table locks. */
#ifndef ZYN_CORE_TABLES_RI_H
#define ZYN_CORE_TABLES_RI_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Row record of RI (columns in CREATE order, then next). */
typedef struct RIelem {
  int32_t ZYNID;       /* the process's number (key) */
  char MNAME[128];     /* node name of its host */
  char PTYPE[2];       /* M monitor, X transmitter, C sender, R receiver, W call interface */
  int32_t PID;         /* operating-system process id */
  char DTLASTUSED[20]; /* heartbeat (date text) */
  int32_t FLGFLUSH;    /* reload request bits, meaningful in rows of type M */
  char STOPMODE[2];    /* stop request: one hexadecimal digit, empty = 0 */
  struct RIelem *next;
} RIelem;

/* FLGFLUSH bits: which cached tables a monitor reloads. */
#define RI_FLUSH_PARAMS 0x0004   /* parameters or users changed */
#define RI_FLUSH_STATIONS 0x0040 /* stations changed */
#define RI_FLUSH_JS 0x0400       /* job-start entries changed */
#define RI_FLUSH_RE 0x4000       /* resident receive entries changed */

/* STOPMODE bits. */
#define RI_STOP_XMT 2     /* stop the transmitter at once */
#define RI_STOP_MONITOR 4 /* end the monitor */

/* Clears the record and reads the row of zynid.  ZYNID is set to the argument
   and next to null in every case.  0, 24200000 no such row, or a code. */
ZYN_NODISCARD int getRIelemByZynid(int32_t zynid, RIelem *rec);
/* Every row: the first into head (not cleared first; next is set to null
   before the read), the others allocated and chained behind it.  0,
   24200000 when the table is empty, or a code. */
ZYN_NODISCARD int getRIelemList(RIelem *head);
/* Frees the records chained behind head; 0. */
int freeRIlist(RIelem *head);
/* Inserts the row: ZYNID, MNAME, PTYPE, PID, DTLASTUSED from the record,
   FLGFLUSH 0 and STOPMODE empty whatever the record holds.  0, 256274 when
   the ZYNID has a row, a date conversion's code, or a code. */
ZYN_NODISCARD int insRIelem(RIelem *rec);
/* Deletes the row of zynid; -1 (never registered) returns 0 at once.  0,
   256180 when there is no such row, or a code. */
ZYN_NODISCARD int delRIelem(int32_t zynid);
/* Single-column updates by ZYNID (SQL form: 0 also when no row matches). */
ZYN_NODISCARD int updRIDtlastused(RIelem *rec);
ZYN_NODISCARD int updRIFlgflush(RIelem *rec);
ZYN_NODISCARD int updRIStopmode(RIelem *rec);
ZYN_NODISCARD int updRIPtype(RIelem *rec);
/* CREATE TABLE RI and its index PRIM_RI; the OR of both results. */
ZYN_NODISCARD int createRItable(void);

/* Sets bit in FLGFLUSH of every row of type "M", so that every monitor of the
   database reloads: the list read and the writes run inside one transaction
   bracket.  With trace_name the line "<trace_name> updRI1 %d" (the row's
   ZYNID) is written for each row (level 5).  0 (also when no row exists), or
   the first failing code. */
ZYN_NODISCARD int ri_set_flush_bit(int32_t bit, const char *trace_name);

#ifdef __cplusplus
}
#endif
#endif
