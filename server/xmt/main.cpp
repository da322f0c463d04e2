// zynxmt, the transmitter: keeps the communication program's listeners
// running and starts one sender per ready command within the limits.
#include <cstdio>

#include "core/corestart.h"
#include "server/xmt/xmtloop.h"

int main(int argc, char **argv) {
  (void)zyn_core_start();  // always 0
  const int code = xmt_main(argc, argv);
  if (code >= 0 && code <= 254) return code;
  std::fprintf(stderr, "exit code %d\n", code);
  return 255;
}
