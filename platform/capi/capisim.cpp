// capisim: the simulated ISDN exchange of the CAPI kit.  It serves one
// network in a directory (ZYNCAPI_NET, or --dir): the stations that register
// through libcapi2032 call each other there, and one-line fault injections
// arrive on the control socket.  Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/db/progcheck.h"
#include "platform/capi/exchange.h"
#include "platform/proc/stopsig.h"

namespace {

// Runs one exchange as a process: the directory comes from the environment unless an argument
// replaces it, then the sockets are opened and served until a signal handler sets a flag. The
// signals are caught before the sockets exist, so a stop during start-up is seen by the serve
// loop. The exit code is 0 after a stop or a usage request, 1 when set-up or serving fails and 2
// for bad arguments.
const char kUsage[] =
    "usage: capisim [--dir DIR] [--answer-ms MS]\n"
    "  The simulated ISDN exchange of the CAPI 2.0 kit (libcapi2032.so).\n"
    "  --dir DIR       the network's directory (default: $ZYNCAPI_NET); it holds\n"
    "                  the sockets \"exchange\" and \"control\"\n"
    "  --answer-ms MS  a call nobody accepts within MS milliseconds is cleared\n"
    "                  with 0x3492 (default 10000)\n"
    "  Control lines (answered \"OK\" or \"ERR ...\"): busy N, nochannel N,\n"
    "  fail 0x3301|0x3302|0x3303 [N], queuefull K, reason R, ncpi CAUSE DIAG,\n"
    "  charges N, cut [N].  Ends on SIGINT or SIGTERM.\n";

volatile sig_atomic_t stop_requested = 0;

void on_stop(int) { stop_requested = 1; }

int bad(const std::string& what) {
  std::fprintf(stderr, "capisim: %s\n%s", what.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  zyn::capi::ExchangeOptions opt;
  if (const char* net = std::getenv("ZYNCAPI_NET")) opt.dir = net;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Tested before either option takes its value, so the ++i below cannot step past the last
    // argument.
    if ((a == "--dir" || a == "--answer-ms") && i + 1 >= argc) return bad(a + " needs a value");
    if (a == "--dir") {
      opt.dir = argv[++i];
    } else if (a == "--answer-ms") {
      const std::string v = argv[++i];
      char* end = nullptr;
      const long ms = std::strtol(v.c_str(), &end, 10);
      // The whole text must be a number: "10s" stops at the s and is refused. A number too big for
      // long comes back as LONG_MAX, which the upper limit rejects.
      if (v.empty() || *end != '\0' || ms < 0 || ms > 3600000)
        return bad("--answer-ms '" + v + "': not a number of milliseconds from 0 to 3600000");
      opt.answer_ms = static_cast<int>(ms);
    } else {
      return bad("unknown argument '" + a + "'");
    }
  }
  if (opt.dir.empty()) return bad("no network directory: set ZYNCAPI_NET or give --dir");
  if (zyn::proc::catch_stop_signals(on_stop) != 0) {
    std::fprintf(stderr, "capisim: cannot catch SIGINT and SIGTERM: %s\n", std::strerror(errno));
    return 1;
  }
  zyn::capi::Exchange exchange(opt);
  std::string error;
  if (exchange.open(&error) != 0) {
    std::fprintf(stderr, "capisim: %s\n", error.c_str());
    return 1;
  }
  std::printf("capisim: serving %s\n", opt.dir.c_str());
  // Output to a pipe or file is buffered, so without the flush a parent waiting for this line
  // would not see it while serve() runs.
  std::fflush(stdout);
  if (exchange.serve(&stop_requested, &error) != 0) {
    std::fprintf(stderr, "capisim: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
