// zynmon: the monitor program.  "zynmon console" runs it in the foreground,
// "zynmon install" and "zynmon remove" write and delete its systemd unit.
#include <cstdio>

#include "core/corestart.h"
#include "server/mon/monsvc_unit.h"

int main(int argc, char** argv) {
  (void)zyn_core_start();  // 0
  const int rc = monitor_program_main(argc, argv);
  std::fflush(stdout);
  if (rc >= 0 && rc <= 254) return rc;
  std::fprintf(stderr, "exit code %d\n", rc);
  return 255;
}
