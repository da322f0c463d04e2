// zynlgw: the log gateway.  Exit codes above 254 (and negative ones) leave
// as 255, the full code first on standard error.
#include <cstdio>

#include "core/corestart.h"
#include "server/lgw/lgwmain.h"

int main(int argc, char **argv) {
  (void)zyn_core_start();  // always 0
  const int rc = lgwmain(argc, argv);
  if (rc >= 0 && rc <= 254) return rc;
  std::fprintf(stderr, "exit code %d\n", rc);
  return 255;
}
