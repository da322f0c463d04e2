// x25sim: the simulated X.25 network of the X.25 kit.  It serves one
// network in a directory (ZYNX25_NET, or --dir): the board layer's and
// libex25.so's DTEs call each other there, and one-line injections arrive
// on the control socket.  Runs until SIGINT or SIGTERM.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/db/progcheck.h"
#include "platform/proc/stopsig.h"
#include "platform/x25board/x25network.h"
#include "platform/x25board/x25wire.h"

namespace {

const char kUsage[] =
    "usage: x25sim [--dir DIR]\n"
    "  The simulated X.25 network of the X.25 board layer and of libex25.so.\n"
    "  --dir DIR  the network's directory (default: $ZYNX25_NET); it holds the\n"
    "             sockets \"network\" and \"control\"\n"
    "  Control lines (answered \"OK\" or \"ERR ...\"):\n"
    "    nodte|refuse|busy [diag=D]            the next call is cleared (33, 20, 21)\n"
    "    clear|reset [after=N] [diag=D] [net]  after N more data packets the\n"
    "                                          circuit is cleared (22) or reset (70)\n"
    "  Ends on SIGINT or SIGTERM.\n";

volatile sig_atomic_t stop_requested = 0;

void on_stop(int) { stop_requested = 1; }

int bad(const std::string& what) {
  std::fprintf(stderr, "x25sim: %s\n%s", what.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  std::string dir = zyn::x25::net_dir();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir") {
      if (i + 1 >= argc) return bad("--dir needs a value");
      dir = argv[++i];
    } else {
      return bad("unknown argument '" + a + "'");
    }
  }
  if (dir.empty()) return bad("no network directory: set ZYNX25_NET or give --dir");
  if (zyn::proc::catch_stop_signals(on_stop) != 0) {
    std::fprintf(stderr, "x25sim: cannot catch SIGINT and SIGTERM: %s\n", std::strerror(errno));
    return 1;
  }
  std::string error;
  zyn::x25::Network network(dir);
  if (network.open(&error) != 0) {
    std::fprintf(stderr, "x25sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("x25sim: serving %s\n", dir.c_str());
  std::fflush(stdout);
  if (network.serve(&stop_requested, &error) != 0) {
    std::fprintf(stderr, "x25sim: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
