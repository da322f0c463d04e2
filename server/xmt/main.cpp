// zynxmt, the transmitter: keeps the communication program's listeners
// running and starts one sender per ready command within the limits.
// "-h" and "--help" show the usage below and touch nothing.
#include <cstdio>

#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "server/xmt/xmtloop.h"

namespace {

// The options and exit codes described here are implemented by get_xmt_args and run in
// xmtloop.cpp, so a change there has to be repeated in this text.
constexpr const char* kUsage =
    "usage: zynxmt [/E<file>] [/T]\n"
    "       zynxmt -h | --help     show this text\n"
    "\n"
    "zynxmt is the transmitter of an installation: it keeps one listening\n"
    "zyncom per TCP/IP and X.25 channel of the local station and starts one\n"
    "sending zyncom per ready command, within MAXSENDERS and each station's\n"
    "limits.  The monitor zynmon starts and stops it; one transmitter runs per\n"
    "installation.  Options begin with \"/\" or \"-\", letters in either case:\n"
    "  /E<file>   the installation's environment file (default: ZYNENV)\n"
    "  /T         test mode: only commands in test mode (status \"ft\") are sent\n"
    "Other arguments are logged as INVALID_PARM and ignored.\n"
    "\n"
    "SIGINT and SIGTERM stop it as the monitor's normal stop does (its\n"
    "sessions end, then it ends); a second signal stops it at once.\n"
    "\n"
    "Exit codes: 0 an orderly stop, or another transmitter runs already;\n"
    "57 no installation (ZYNENV) or its database cannot be opened; 99 an\n"
    "internal failure; other: the code of the failed connection to the log\n"
    "gateway.\n"
    "Environment: ZYNENV, the environment file (zynenv.dat) of the installation.\n";

}  // namespace

int main(int argc, char **argv) {
  // Comes before the core start and xmt_main, so a call for help ends with 0 without opening the
  // database or registering a transmitter.
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  const int code = xmt_main(argc, argv);
  // An exit status keeps only the low eight bits: a result of 256 passed on as it is would reach
  // the parent as 0, an orderly stop. Results outside 0 to 254, such as a long code from rpwopq,
  // therefore end as 255, and stderr carries the full number.
  if (code >= 0 && code <= 254) return code;
  std::fprintf(stderr, "exit code %d\n", code);
  return 255;
}
