// The console log and the registration of one console.
//
// An operator console follows the monitor through the text file "rlco.log".
// start_cns reopens the process's standard output onto that file, so that
// everything the monitor prints reaches the console; every line the console
// services write goes through write_console, which breaks texts into lines
// of at most 80 characters (79 and "+" where the writer broke a line, so a
// reader can join them again) and cuts the file to its last 3200 bytes once
// it has grown beyond RLCOMAXSIZE.
//
// Invariants:
//   1. At most one console is registered (active is 0 or 1).
//   2. The size counter starts from the file's size at the first write and
//      grows by every byte written; after a cut it is the number of bytes
//      kept.
//   3. MO_WRITE_ERROR is logged once per process.
//
// Uses: the environment service (DSN_CNS_OUT), the parameter service
// (ZYNMODE, ZYNENV, TESTMODE, RLCOMAXSIZE), the wildcard match, the monitor
// log (reports), the trace.
#include "core/monsvc/conslog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/base/hexdump.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/monsvc/monlog.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char *kWord = "rpmo";

struct Console {
  int16_t active = 0;
  std::string name = "zyncns";
  int32_t number = 0;
  bool size_known = false;
  long long size = 0;
  bool report_write_error = true;
};

Console g;

int console_path(char *path) { return lpenv(LPENV_GETENV, "DSN_CNS_OUT", path); }

// Creates the file with the installation's mode when it is missing, so that
// the reopen below never makes it with wider rights.
void create_file(const char *path) {
  (void)kox_close(kox_open(path, O_WRONLY | O_CREAT, 0660));  // best effort: the reopen reports failures
}

void write_error() {
  if (g.report_write_error) {
    g.report_write_error = false;
    (void)rpmlog("MO_WRITE_ERROR", 1, "zyncns", 0);
  }
}

// Writes n bytes to standard output; false when not all went out.
bool put(const char *bytes, size_t n, long long *written) {
  if (n == 0) return true;
  const size_t w = std::fwrite(bytes, 1, n, stdout);
  *written += static_cast<long long>(w);
  return w == n;
}

// Cuts the log to its last RPMO_KEEP bytes.  0, 12 or 8.
int cut_log() {
  char path[LPENV_VALUE_SIZE] = "";
  if (console_path(path) != 0) {
    LPDIAG(kWord, "c", 1, "write_console: DSN_CNS_OUT cannot be resolved, log not cut");
    return 0;
  }
  std::fflush(stdout);
  FILE *in = kox_fopen(path, "rb");
  if (in == nullptr) {
    write_error();
    return RPMO_WRITE;
  }
  std::vector<char> keep;
  bool read_ok = false;
  if (std::fseek(in, 0, SEEK_END) == 0) {
    const long end = std::ftell(in);
    const long from = end > RPMO_KEEP ? end - RPMO_KEEP : 0;
    if (end >= 0 && std::fseek(in, from, SEEK_SET) == 0) {
      keep.resize(static_cast<size_t>(end - from));
      read_ok = std::fread(keep.data(), 1, keep.size(), in) == keep.size();
    }
  }
  std::fclose(in);
  if (!read_ok) {
    LPDIAG(kWord, "c", 1, "write_console: seek or read of %s failed, log not cut", path);
    keep.clear();
  }
  const bool removed = read_ok && kox_unlink(path) == 0;
  if (read_ok && !removed) LPDIAG(kWord, "c", 1, "write_console: %s cannot be deleted, log not cut", path);
  if (removed) create_file(path);
  if (kox_freopen(path, "a", stdout) == nullptr) {
    (void)rpmlog("MO_START_FAILED", 2, "rlco.log", RPMO_START_FAILED, 0);
    return RPMO_REOPEN;
  }
  if (removed) {
    long long written = 0;
    if (!put(keep.data(), keep.size(), &written) || std::fflush(stdout) != 0) {
      write_error();
      g.size = written;
      return RPMO_WRITE;
    }
    g.size = written;
  } else {
    struct stat st {};
    g.size = ::stat(path, &st) == 0 ? st.st_size : 0;
  }
  return 0;
}

}  // namespace

extern "C" {

int rpmoss(const char *action, const char *name) {
  if (action != nullptr && std::strcmp(action, "start_cns") == 0) return start_cns(name);
  if (action != nullptr && std::strcmp(action, "stop_cns") == 0) return stop_cns(name);
  (void)rpmlog("INVALID_VALUE_S", 3, "rpmoss", "s_action", action != nullptr ? action : "", 0);
  return RPMO_BAD_ACTION;
}

int start_cns(const char *name) {
  const std::string given = name != nullptr ? name : "";
  if (g.active > 0) {
    (void)rpmlog("MO_ALREADY_ACTIVE", 2, g.name.c_str(), given.c_str(), 0);
    return RPMO_ACTIVE;
  }
  char path[LPENV_VALUE_SIZE] = "";
  const int prc = console_path(path);
  if (prc != 0) {
    (void)rpmlog("FUNCTION_FAILED", 3, "start_cns", "lpenv(GETENV, \"DSN_CNS_OUT\", Mdsn_cons_out)", prc, 0);
    return RPMO_FAIL;
  }
  std::fflush(stdout);
  create_file(path);
  if (kox_freopen(path, "w", stdout) == nullptr && kox_freopen(path, "a", stdout) == nullptr) {
    (void)rpmlog("MO_START_FAILED", 2, given.c_str(), RPMO_START_FAILED, 0);
    return RPMO_REOPEN;
  }
  g.name = given.substr(0, RPMO_NAME_MAX);
  g.number = RPMO_CONSOLE_NUMBER;
  ++g.active;
  g.size_known = false;  // the file was emptied (or is appended to): take its size again

  char mode[2] = "";
  if (rpdprm("get", "ZYNMODE", mode) != 0) {
    (void)rpmlog("PARM_UNAVAILABLE", 2, "start_cns", "ZYNMODE", 0);
    return RPMO_FAIL;
  }
  if (mode[0] != 'w') {
    char env[RPDPRM_ZYNENV_MAX + 1] = "";
    int16_t testmode = 0;
    if (rpdprm("get", "ZYNENV", env) != 0) {
      (void)rpmlog("PARM_UNAVAILABLE", 2, "start_cns", "ZYNENV", 0);
      return RPMO_FAIL;
    }
    if (rpdprm("get", "TESTMODE", &testmode) != 0) {
      (void)rpmlog("PARM_UNAVAILABLE", 2, "start_cns", "TESTMODE", 0);
      return RPMO_FAIL;
    }
    const std::string line = "startcns: " + g.name + " " + (testmode != 0 ? "/t" : " ") + " /e" + env;
    (void)write_console(line.c_str(), static_cast<int>(line.size()) + 1);  // reported inside
  }
  (void)rpmlog("MO_STARTED", 1, g.name.c_str(), 0);
  return RPMO_OK;
}

int stop_cns(const char *name) {
  if (g.active <= 0 || name == nullptr || lp_wildcard_match(g.name.c_str(), name) == 0) return RPMO_NONE;
  const char line[] = "stopcns";
  (void)write_console(line, static_cast<int>(sizeof line));  // reported inside
  g.name = " ";
  g.active = 0;
  return RPMO_OK;
}

int rpmoms(const char *name, const char *prefix, const char *text) {
  if (g.active <= 0) return RPMO_NONE;
  if (name != nullptr && g.name != name) return RPMO_NONE;
  std::string line;
  try {
    line = "print: ";
    if (prefix != nullptr) line.append(prefix).append(": ");
    line.append(text != nullptr ? text : "");
  } catch (const std::bad_alloc &) {
    std::fputs("rpmoms: Unable to allocate console message buffer.\n", stdout);
    return RPMO_OK;
  }
  (void)write_console(line.c_str(), static_cast<int>(line.size()) + 1);  // reported inside
  return RPMO_OK;
}

int write_console(const char *text, int length) {
  int32_t max_value = 0;
  (void)rpdprm_get_rlcomaxsize(&max_value);
  const long long max_size = max_value > 0 ? max_value : RPMO_DEFAULT_MAXSIZE;
  if (!g.size_known) {
    g.size_known = true;
    char path[LPENV_VALUE_SIZE] = "";
    struct stat st {};
    g.size = console_path(path) == 0 && ::stat(path, &st) == 0 ? st.st_size : 0;
  }

  // The characters to write: the length given (without its NUL), never
  // beyond the text's end.
  const size_t text_len = text != nullptr ? std::strlen(text) : 0;
  const size_t n = length > 1 ? std::min(static_cast<size_t>(length - 1), text_len) : 0;
  const char *p = text;
  size_t remaining = n + 1;  // with the NUL, as the line rule counts
  long long written = 0;
  bool ok = true;
  while (ok && (remaining > RPMO_LINE_MAX || (remaining == RPMO_LINE_MAX && p[RPMO_LINE_MAX - 1] == '+'))) {
    const void *nl = std::memchr(p, '\n', RPMO_LINE_MAX - 1);
    if (nl != nullptr) {
      const size_t k = static_cast<size_t>(static_cast<const char *>(nl) - p) + 1;
      ok = put(p, k, &written);
      p += k;
      remaining -= k;
    } else {
      ok = put(p, RPMO_LINE_MAX - 1, &written) && put("+\n", 2, &written);
      p += RPMO_LINE_MAX - 1;
      remaining -= RPMO_LINE_MAX - 1;
    }
  }
  if (ok) ok = put(p, remaining - 1, &written) && put("\n", 1, &written);
  if (std::fflush(stdout) != 0) ok = false;
  g.size += written;
  if (!ok) {
    write_error();
    return RPMO_WRITE;
  }
  if (g.size > max_size) return cut_log();
  return RPMO_OK;
}

int rpmo_console_number(int32_t *number, const char *name) {
  if (name == nullptr || g.name != name) return RPMO_NONE;
  if (number != nullptr) *number = g.number;
  return RPMO_OK;
}

}  // extern "C"
