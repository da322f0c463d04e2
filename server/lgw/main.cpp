// zynlgw: the log gateway.  Exit codes above 254 (and negative ones) leave
// as 255, the full code first on standard error.  "-h" and "--help" show
// the usage below and touch nothing.
#include <cstdio>

#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "server/lgw/lgwmain.h"

namespace {

constexpr const char* kUsage =
    "usage: zynlgw [/E<file>] [/T]\n"
    "       zynlgw -h | --help     show this text\n"
    "\n"
    "zynlgw is the log gateway of an installation: a TCP server (SERVER and\n"
    "PORT of the environment file, default loopback port 2956) that collects\n"
    "the log lines of every process and writes the monitor log and the\n"
    "database log.  The monitor starts and stops it when LOGINDB says so.\n"
    "Options begin with \"/\" or \"-\", letters in either case:\n"
    "  /E<file>   the installation's environment file (default: ZYNENV)\n"
    "  /T         do not check whether the monitor runs\n"
    "Other arguments are reported as INVALID_PARM and ignored.\n"
    "\n"
    "SIGINT and SIGTERM stop it as its stop event does: what came is written,\n"
    "then it ends with 0.\n"
    "\n"
    "Exit codes: 0 an orderly stop; 57 no installation (ZYNENV) or its\n"
    "database cannot be opened; other: the code of the failed step.\n"
    "Environment: ZYNENV, the environment file (zynenv.dat) of the installation.\n";

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  const int rc = lgwmain(argc, argv);
  if (rc >= 0 && rc <= 254) return rc;
  std::fprintf(stderr, "exit code %d\n", rc);
  return 255;
}
