/* Command-number counter LC: the one-row table holding the last command
   number handed out.  Process-wide caches, one thread at a time; between
   processes the engine's table lock (inside the caller's transaction
   bracket) keeps the counter consistent. */
#ifndef ZYN_CORE_TABLES_LC_H
#define ZYN_CORE_TABLES_LC_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Row record of LC (no list function, so no next). */
typedef struct LCelem {
  int32_t CN; /* the last command number handed out */
} LCelem;

/* Exit code of a process whose counter cannot be read or written. */
#define LC_FORCED_EXIT 99

/* Reads the counter into *cn.  Returns 0; any failure (also an empty LC)
   ends the process with exit code 99 after the trace lines. */
int getLCelem(int32_t *cn);
/* Writes rec->CN into every LC row.  0; a failed update ends the process with
   exit code 99; 99 is returned (without ending) when no VALUE was left. */
ZYN_NODISCARD int updLCelem(LCelem *rec);
/* Inserts one row with CN = *cn.  The executor's result. */
ZYN_NODISCARD int insLCelem(int32_t *cn);
/* Deletes the rows whose CN equals cn.  0, 256180 when none, or a code. */
ZYN_NODISCARD int delLCelem(int32_t cn);
/* CREATE TABLE LC.  Its result. */
ZYN_NODISCARD int createLCtable(void);

#ifdef __cplusplus
}
#endif
#endif
