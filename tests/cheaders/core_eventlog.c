/* The headers of the event log, the agent notifications, the partner
   parameters, the log tables and the database journal compile as C; the
   journal record's fields have their wire sizes. */
#include <stddef.h>

#include "core/base/agent.h"
#include "core/base/eventlog.h"
#include "core/tables/rpodat.h"
#include "core/db/journal.h"
#include "core/tables/lmlt.h"

int main(void) {
  LMelem lm;
  LTelem lt;
  RPODATREC od;
  lm.next = NULL;
  lt.next = NULL;
  od.ODETTEID[0] = '\0';
  return (lm.next == NULL && lt.next == NULL && od.ODETTEID[0] == '\0' && sizeof lm.MSGTEXTLM == 245 &&
          sizeof lt.MSGTEXT == 2001 && sizeof od.ODETTEID == 26 && offsetof(DBLOGREC, text) == 16 &&
          sizeof(((DBLOGREC *)0)->text) == DBLOG_TEXT_SIZE && RPXLOG_PIECE == 245 && RPXAGENT_DOC_SIZE == 2048)
             ? 0
             : 1;
}
