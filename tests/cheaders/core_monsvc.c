/* The monitor-service headers compile as C, and the records keep their
   fields. */
#include "core/monsvc/cmdstack.h"
#include "core/monsvc/conslog.h"
#include "core/monsvc/followjob.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/proccheck.h"
#include "core/monsvc/xmtctl.h"

/* Fills a stack record by hand, with both indexes at -1 and no slots, and compares two of its
   fields and the constants. No stack function is called, so the null slots are never followed. */
int main(void) {
  LPSTRSTACK stack;
  stack.capacity = 2;
  stack.top = -1;
  stack.last_alloc = -1;
  stack.slots = 0;
  return (stack.capacity == 2 && stack.top == -1 && PUSH == 91 && POP == 92 && READ == 93 &&
          LPSTR_ENTRY_SIZE == 120 && RPMLOG_PIECE == 241 && RPMO_KEEP == 3200 && RPMO_CONSOLE_NUMBER == -999999 &&
          XMT_RECONNECT == 9 && STSIDNEIGHB == 6 && RPMJOBS_NONE == 1235)
             ? 0
             : 1;
}
