/* The trace-file header compiles as C; output switched off writes nothing. */
#include "util/kox_diag.h"

int main(void) {
  kox_DiagDisableOutput();
  int rc = kox_DiagOutput("a", 1, "%s", "suppressed");
  kox_DiagEnableOutput();
  return rc == -1 ? 0 : 1;
}
