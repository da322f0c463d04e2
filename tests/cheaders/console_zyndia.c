/* The command dialog's headers compile as C. */
#include "console/zyndia/diamsg.h"
#include "console/zyndia/diasig.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"
#include "console/zyndia/memlists.h"
#include "console/zyndia/rpbexe.h"

static int action(const AUTROW *row) { return row->key == AUT_KEY_ANY ? 0 : 1; }

int main(void) {
  /* Assigning the function checks its signature against the header's type, and the call below runs
     it through the pointer. */
  aut_action_fn fn = action;
  /* The values follow the member order, so AUT_KEY_ANY must land in key for action to return 0. */
  AUTROW row = {"INIT", 0, 0, AUT_KEY_ANY, "NOOP", "", "-"};
  DDT1ELEM e = {0};
  rpbexe_run_fn run = 0;
  return (fn(&row) == 0 && AUT_MAX_ROWS == 384 && sizeof e.vdsn == 27 && DDT1_SHOWN == 7 && run == 0 && RPBEXE_STEP == 200) ? 0 : 1;
}
