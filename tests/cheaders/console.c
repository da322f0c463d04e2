/* The console library's headers compile as C. */
#include "console/lpbhlp.h"
#include "console/lpbkey.h"
#include "console/lpbmask.h"
#include "console/lpbmdi.h"
#include "console/lpbmsg.h"
#include "console/lpbtty.h"
#include "console/lpbvs.h"

/* Has the parameter list the library expects of a field hook and returns the key unchanged. */
static int hook(int16_t key, const char *mask, LPBVS *vs, int16_t *field) {
  (void)mask;
  (void)vs;
  (void)field;
  return key;
}

int main(void) {
  /* This assignment is the check: a hook type with other parameters would draw a compiler
     diagnostic. */
  lpbsfl_fn fn = hook;
  return (fn != 0 && LPBMSG_CAPACITY == 80 && LPBKEY_F10 == 324 && LPBTTY_ROWS == 25 && LPBVS_MAXLEN == 80) ? 0 : 1;
}
