/* The date, code-table, waiting and record-file headers compile as C, and
   the on-disk header keeps its 21 bytes. */
#include "core/base/codetab.h"
#include "core/base/recfile.h"
#include "core/base/rpxdt.h"
#include "core/base/waiting.h"

int main(void) {
  RHEADER header;
  RECFILE rf;
  rf.l_maxrecl = 0;
  header.c_recfm = 'V';
  return (sizeof(RHEADER) == RHEADER_SIZE && sizeof header.c_marker1 == 8 && rf.l_maxrecl == 0 &&
          DT_RANDOM == 19 && RPXDT_EFAIL == 99 && LPCOCO_ENOTABLE == 12 &&
          LPIO_EOF == 81944576 && LPIO_EZEROS == 82145280 && header.c_recfm == 'V')
             ? 0
             : 1;
}
