// A stand-in for the post-processing service zynsp, for the tests and the
// local installation until the service itself exists.  It takes the
// service's command line, processes no jobs, and ends when the monitor sets
// the named event ZYNSP_SIGABRT, when the monitor that started it has ended,
// or on SIGTERM or SIGINT.  With ZYNSP_STANDIN_ARGS set
// it first writes its arguments there, one a line (written under a
// temporary name and renamed, so a reader never sees half of them).
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/lpenv.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "platform/named/named.h"
#include "platform/proc/lifeline.h"

namespace {

volatile std::sig_atomic_t g_term = 0;
void on_term(int) { g_term = 1; }

void write_args(int argc, char** argv) {
  const char* path = std::getenv("ZYNSP_STANDIN_ARGS");
  if (path == nullptr || path[0] == '\0') return;
  const std::string tmp = std::string(path) + ".tmp";
  FILE* fp = std::fopen(tmp.c_str(), "w");
  if (fp == nullptr) return;
  for (int i = 1; i < argc; ++i) std::fprintf(fp, "%s\n", argv[i]);
  if (std::fclose(fp) == 0) (void)std::rename(tmp.c_str(), path);
}

}  // namespace

constexpr const char* kUsage =
    "usage: zynsp -d [-k] [-g<level>] -t<seconds> -i<input dir> -o<output dir> -a<files dir>\n"
    "\n"
    "The post-processing service, started by the monitor when post-processing is\n"
    "configured.  This build's zynsp takes the service's command line, processes\n"
    "no conversion, compression or encryption jobs, and ends with the monitor that\n"
    "started it (or on SIGTERM or SIGINT).\n";

int main(int argc, char** argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();
  if (const int rc = zyn_installation_check("zynsp"); rc != 0) return rc;
  struct sigaction sa {};
  sa.sa_handler = on_term;
  (void)sigaction(SIGTERM, &sa, nullptr);
  (void)sigaction(SIGINT, &sa, nullptr);
  write_args(argc, argv);
  char db[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DB", db) != 0) {
    std::fprintf(stderr, "zynsp: the environment file names no database directory (DB)\n");
    return 2;
  }
  zyn::named::NamedEvent abort_event;
  bool created = false;
  if (abort_event.open_or_create(db, "ZYNSP_SIGABRT", &created) != zyn::named::kNamedOk) {
    std::fprintf(stderr, "zynsp: the stop event ZYNSP_SIGABRT of the database %s cannot be opened\n", db);
    return 3;
  }
  // Like the service, the stand-in ends with the monitor that started it.
  const int owner = zyn::proc::lifeline_take();
  while (g_term == 0 && !zyn::proc::lifeline_owner_gone(owner)) {
    if (abort_event.wait(100) == zyn::named::kNamedOk) return 0;
  }
  return 0;
}
