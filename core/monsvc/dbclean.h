/* Database cleanup of the monitor: the deletion of one command with all its
   rows, the internal commands "cleanup_db" and "setparm", the removal of
   operator commands left from a previous run and of incoming files that
   never completed.  Monitor process only, one thread at a time. */
#ifndef ZYN_CORE_MONSVC_DBCLEAN_H
#define ZYN_CORE_MONSVC_DBCLEAN_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Work item of rpmdcm (28 bytes), stored in a hash table keyed by the
   command number as decimal text. */
typedef struct RPMDCM_ITEM {
  char CMDTYPE[3];
  char STATUS[3];
  char DTDONE[20];
  int16_t REPORT; /* non-zero: the deletion is logged (CLNUP_DEL) */
} RPMDCM_ITEM;

/* Deletes command key (decimal text) with its rows by the item's type, then
   its FK and KT rows.  When the send entry or incoming file itself is gone,
   its own leftovers (recipient rows that belong to no other command, FK,
   KT) are removed; when its row cannot be read for another reason nothing
   is deleted (CLNUP_ERR_CMD) and the next cleanup meets it again.  0; 99
   when the key is no command number (FUNCTION_FAILED).  Fits LPHT_WALK_FN;
   size is the item's size. */
ZYN_NODISCARD int rpmdcm(const char *key, void *item, long size);
/* Handler of "cleanup_db": deletes every ended command (status "en" or
   "dn") done more than days days ago, and the closed serialisation links
   done before then.  days is a decimal number; a negative one takes the
   parameter KEEPDAYS.  0; 99 for a text that is no number in -32768..32767
   (INVALID_VALUE_S, nothing deleted), KEEPDAYS unreadable
   (PARM_UNAVAILABLE) or failing time arithmetic (FUNCTION_FAILED). */
ZYN_NODISCARD int rpmdbc(const char *days);
/* At monitor start: removes the queued operator commands ("qn", type OK)
   left from a previous run with their rows.  0. */
int rpmdok(void);
/* Removes incoming files in "pn" whose recipient row was never handed on
   (CNIZ, CNSE and CNSK 0) and that were last used IECLEANTIME (default 14
   days) ago or longer (CLNUP_IE); an empty DTLASTUSED counts as long
   ago.  0. */
int checkIE(void);
/* Handler of "setparm": the parameter service's opset of text NAME=VALUE;
   its result. */
ZYN_NODISCARD int rpmdsp(const char *text);

#ifdef __cplusplus
}
#endif
#endif
