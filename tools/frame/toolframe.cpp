// The administration tools' frame.
//
// A tool runs once: it sets its log context, reads its command line in the
// own-loop style (every argument "-" or "/", a letter, the value in the same
// argument), makes the -E file its environment file before anything reads
// the environment, opens the database and the parameter cache, checks the
// caller's privilege before it reads or writes a table, does its work and
// ends with one of the shared exit codes.  Messages are catalogue messages
// printed as class letter, colon, blank and text; a message that cannot be
// had ends the tool with 99, so that a broken installation never passes for
// a done job.
//
// The stop flag is set by SIGINT and SIGTERM; the handlers are installed
// without SA_RESTART, so that a tool waiting for a line of input sees the
// end of its input and finishes in order instead of being killed.
#include "tools/frame/toolframe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/base/lpdiag.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxunq.h"
#include "core/db/sqlutil.h"
#include "core/tables/userutil.h"

namespace zyn::tool {
namespace {

volatile std::sig_atomic_t g_stop = 0;
bool g_open = false;
bool g_loaded = false;

void on_signal(int) { g_stop = 1; }

}  // namespace

int set_context() {
  int rc = rpxkontext_set_process("T", 0);
  if (rc == 0) rc = rpxkontext_set_typ("T");
  return rc;
}

bool option_of(const char *arg, bool upper_all, Option *out) {
  if (arg == nullptr || (arg[0] != '-' && arg[0] != '/') || arg[1] == '\0') return false;
  std::string rest(arg + 1);
  if (upper_all)
    for (char &c : rest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
  out->value = rest.substr(1);
  return true;
}

int set_envfile(const std::string &file) {
  std::string name = file;  // the service takes a writable text
  return rpdprm("set", "ZYNENV", name.data());
}

int envfile(std::string *file) {
  char name[RPDPRM_ZYNENV_MAX + 1] = "";
  const int rc = rpdprm("get", "ZYNENV", name);
  if (rc == 0) *file = name;
  return rc;
}

int open_db() {
  const int rc = sqlOpenDB();
  if (rc != 0) return rc;
  g_open = true;
  if (!g_loaded) {
    g_loaded = true;
    if (const int prc = rpdprm_load(); prc != 0) LPDIAG("ZYNTOOL", "t", 1, "rpdprm_load failed rc = %d.", prc);
  }
  return 0;
}

void close_db() {
  if (!g_open) return;
  g_open = false;
  (void)sqlCloseDB();  // the tool ends; nothing is left to write
}

int check_privilege(const char *letter, const char *group, const char *name) {
  if (rpxpriv(letter) == 1) return 0;
  tool_printMessage(group, name);
  close_db();
  return kNotPrivileged;
}

bool monitor_running() { return rpxunq(RPXUNQ_TEST, "MONITOR") == 4; }

int install_stop_handler() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a read in progress ends with EINTR
  if (sigaction(SIGINT, &sa, nullptr) != 0 || sigaction(SIGTERM, &sa, nullptr) != 0) return errno != 0 ? errno : 1;
  return 0;
}

bool stop_requested() { return g_stop != 0; }

long read_unless_stopped(int fd, char *buf, size_t size) {
  constexpr int kSliceMs = 250;
  for (;;) {
    if (g_stop != 0) return 0;
    struct pollfd p {};
    p.fd = fd;
    p.events = POLLIN;
    const int ready = ::poll(&p, 1, kSliceMs);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) continue;  // interrupted or nothing yet: look at the flag again
    const ssize_t n = ::read(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool read_answer(std::string *line, size_t max) {
  line->clear();
  for (;;) {
    if (g_stop != 0) return false;
    char c = '\0';
    const long n = read_unless_stopped(STDIN_FILENO, &c, 1);
    if (n <= 0) return !line->empty() && g_stop == 0;
    if (c == '\n') return true;
    if (line->size() < max) line->push_back(c);
  }
}

void wait_enter() {
  std::fputs("press <ENTER>\n", stdout);
  (void)std::fflush(stdout);
  std::string ignored;
  (void)read_answer(&ignored, 200);  // any line, or the end of input, goes on
}

int exit_status(int code) {
  if (code >= 0 && code <= 254) return code;
  std::fprintf(stderr, "exit code %d\n", code);
  return 255;
}

std::string decimal(int64_t code) { return std::to_string(code); }

}  // namespace zyn::tool
