/* The log-file, protocol-trace, tool-message, redo-log, job-submission and
   user-exit headers compile as C, and the records keep their fields. */
#include "core/base/dbmsg.h"
#include "core/base/jobsubmit.h"
#include "core/base/logfile.h"
#include "core/base/prottrace.h"
#include "core/base/redolog.h"
#include "core/base/userexit2.h"

int main(void) {
  LPLOG log;
  TRACEITEM item;
  rpredolog_log_fn redo = 0;
  log.mode = LPLOG_MODE_READ;
  item.itemnr = 0;
  return (redo == 0 && log.mode == 2 && item.itemnr == 0 &&
          sizeof item.text == 64 && sizeof log.name == 255 && LPLOG_APPEND == 1 && LPLOG_QUOTE == 4 &&
          LPLOG_APPEND_NOLOCK == 8 && TRACE_KEY_DATA == 40 && DBMSG_ERR_WRITE == 174 &&
          RPXSUB_ERR_START == 27200000 && LPCOSU_ERR_BATCH == 286002 && RPXUEX_REFUSED == 99 &&
          RPREDO_NAME_SIZE == 256)
             ? 0
             : 1;
}
