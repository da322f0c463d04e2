// Redo log: the command lines that replay externally requested changes after
// a database has been restored from a backup.
//
// Each line is appended with one open/append/close, so processes that share
// the log never hold it open; after the line the size is compared with
// REDOMAXSIZE and the log is rotated through the utility library.  The redo
// tool turns these lines into a /bin/sh script, so every value a writer puts
// into a command line is written so that the shell gives the tool exactly
// that value (plain when it is made of harmless characters, the forms of the
// lines unchanged; else in double quotes with the shell's escapes), and a
// text with a control character, which would end the line early and let the
// rest pass for a line of its own, is not written but reported.
//
// Invariants:
//   1. Every line written is one whole line of the form "%s %8d %-12s %s\n".
//   2. A line that is not written is always reported (trace and log message).
//
// Uses: the environment service (BACKUP, REDOLOGFILE, ARCDIR), the parameter
// service (REDOMAXSIZE, NUMREDOLOGS), the date service (now), the data-set
// names (temporary names, time-stamp names), util/kox_fileio and
// kox_LogfileRenLogs; the event log through rpredolog_set_log.
#include "core/base/redolog.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/prmget.h"
#include "core/base/rpxdt.h"
#include "util/kox_diag.h"
#include "util/kox_fileio.h"

namespace {

#define RDTRACE(level, ...) LPDIAG("zynLib", "l", (level), __VA_ARGS__)

enum class Switch { kUnasked, kOn, kOff };
Switch g_switch = Switch::kUnasked;
std::string g_set_file;  // the program's own name, if any
bool g_params_read = false;
int32_t g_max_size = RPREDO_DEFAULT_MAXSIZE;
int32_t g_num_logs = 0;
rpredolog_log_fn g_log = nullptr;

const char* nz(const char* s) { return s != nullptr ? s : ""; }

bool has_control(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

bool harmless(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("._-/:@%+=,", c) != nullptr;
}

// A value in double quotes with the shell's escapes inside.
std::string quoted(std::string_view v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '$' || c == '`' || c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// A value as the line shows it: as it is when every character is harmless
// (also when empty), else quoted.
std::string word(std::string_view v) {
  for (unsigned char c : v)
    if (!harmless(c)) return quoted(v);
  return std::string(v);
}

std::string letter(const char* text) {
  const char c = (text != nullptr && text[0] != '\0') ? text[0] : 'X';
  return word(std::string_view(&c, 1));
}

void report(const char* what, const std::string& file, int err) {
  RDTRACE(1, "rpredolog: %s '%s' failed, errno %d - redo line lost", what, file.c_str(), err);
  if (g_log != nullptr) {
    (void)g_log("SYS", "LOG_ERROR", 4, "rpredolog", file.c_str(), static_cast<int32_t>(999),
                static_cast<int32_t>(err), 0);
    return;
  }
  std::fprintf(stderr, "S: rpredolog: %s of redo log '%s' failed (errno %d: %s); redo line lost\n", what,
               file.c_str(), err, std::strerror(err));
}

void read_params() {
  if (g_params_read) return;
  g_params_read = true;
  int32_t v = 0;
  if (zyn::base::param_int32("REDOMAXSIZE", &v) == 0) {
    g_max_size = v;
  } else {
    g_max_size = RPREDO_DEFAULT_MAXSIZE;
    RDTRACE(1, "log_write_msg: rpredolog () failed  for MaxSize - use default value.");
  }
  if (zyn::base::param_int32("NUMREDOLOGS", &v) == 0) {
    g_num_logs = v;
  } else {
    g_num_logs = 0;
    RDTRACE(1, "log_write_msg: rpredolog () failed for NumLogs - use default value.");
  }
}

}  // namespace

extern "C" {

void rpredolog_set_log(rpredolog_log_fn fn) { g_log = fn; }

int rpredolog_enabled(void) {
  if (g_switch == Switch::kUnasked) {
    char v[LPENV_VALUE_SIZE] = "";
    const bool on = lpenv(LPENV_GETENV, "BACKUP", v) == 0 && strcasecmp(v, "ON") == 0;
    g_switch = on ? Switch::kOn : Switch::kOff;
  }
  return g_switch == Switch::kOn ? 1 : 0;
}

int rpredolog_force_on(void) {
  g_switch = Switch::kOn;
  return 0;
}

int rpredolog_set_file(const char* name) {
  if (name == nullptr || name[0] == '\0' || std::strlen(name) >= RPREDO_NAME_SIZE) return 8;
  g_set_file = name;
  return 0;
}

int rpredolog_file_name(char* out) {
  if (out == nullptr) return 8;
  out[0] = '\0';
  std::string name = g_set_file;
  if (name.empty()) {
    char v[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "REDOLOGFILE", v) == 0 && v[0] != '\0') {
      name = v;
    } else if (lpenv(LPENV_GETENV, "ARCDIR", v) == 0 && v[0] != '\0') {
      name = std::string(v) + "/redo.log";
    }
  }
  if (name.empty() || name.size() >= RPREDO_NAME_SIZE) return 8;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return 0;
}

int rpredolog(int32_t number, const char* id, const char* cmdline) {
  if (rpredolog_enabled() == 0) return 0;
  char file[RPREDO_NAME_SIZE];
  if (rpredolog_file_name(file) != 0) {
    report("naming", "", ENOENT);
    return 0;
  }
  read_params();
  if (has_control(nz(id)) || has_control(nz(cmdline))) {
    report("a line with a control character for", file, EINVAL);
    return 0;
  }
  char now[RPXDT_DATELEN] = "";
  if (rpxdt(DT_NOW, now) != 0) {
    report("reading the time for", file, errno);
    return 0;
  }
  FILE* fp = kox_fopen(file, "ab");
  if (fp == nullptr) {
    report("opening", file, errno);
    return 0;
  }
  const int n = kox_fprintf(fp, "%s %8d %-12s %s\n", now, static_cast<int>(number), nz(id), nz(cmdline));
  int err = errno;
  const int closed = kox_fclose(fp);
  if (closed != 0) err = errno;
  if (n < 0 || closed != 0) {
    report("writing", file, err);
    return 0;
  }
  KOX_STAT st;
  if (g_max_size > 0 && kox_stat(file, &st) == 0 && st.st_size > g_max_size)
    (void)kox_LogfileRenLogs(file, g_num_logs, 0);  // it traces its own failures
  return 0;
}

int rpredolog_archive(void) {
  if (rpredolog_enabled() == 0) return 0;
  char file[RPREDO_NAME_SIZE];
  if (rpredolog_file_name(file) != 0) return 0;
  KOX_STAT st;
  if (kox_stat(file, &st) != 0) return 0;
  // The time-stamp name, taken further until it names no file, so that an
  // earlier archive of the same second is never replaced.
  char* target = nullptr;
  const int rc = lpdsn(DSN_NEW_NAME, file, &target);
  if (rc != 0 || target == nullptr) {
    RDTRACE(1, "rpredolog_archive: no derived name for '%s' (%d)", file, rc);
    return 0;
  }
  const std::string to = target;
  if (kox_rename(file, to.c_str()) != 0)
    RDTRACE(1, "rpredolog_archive: rename '%s' to '%s' failed, errno %d", file, to.c_str(), errno);
  return 0;
}

namespace {

// out (size bytes) receives line: 0, 8 for a null or too small buffer or a
// line with a control character.
int line_out(const std::string& line, char* out, size_t size) {
  if (out == nullptr || size == 0) return 8;
  out[0] = '\0';
  if (line.size() >= size || has_control(line)) return 8;
  std::memcpy(out, line.c_str(), line.size() + 1);
  return 0;
}

std::string ie_line(const char* file, const char* vdsn, const char* sender, const char* destination,
                    const char* recfm, const char* incode, const char* outcode, int32_t maxrecl,
                    const char* dtavail) {
  std::string path = nz(file);
  if (IsRTmpFname(path.c_str())) {
    char abs[LPENV_VALUE_SIZE];
    if (R2ATmpFname(path.c_str(), abs) == 0) path = abs;
  }
  return "zynie   -f" + quoted(path) + " -v" + word(nz(vdsn)) + " -s" + word(nz(sender)) + " -d" +
         word(nz(destination)) + " -r" + word(nz(recfm)) + " -i" + letter(incode) + " -o" + letter(outcode) +
         " -m" + std::to_string(maxrecl) + " -t" + quoted(nz(dtavail));
}

std::string ie_q_line(const char* vdsn, const char* sender, const char* destination, const char* neighbour,
                      const char* dtavail) {
  return "zynie   -q -v" + word(nz(vdsn)) + " -s" + word(nz(sender)) + " -d" + word(nz(destination)) +
         (neighbour != nullptr ? " -n" + word(neighbour) : std::string()) + " -t" + quoted(nz(dtavail));
}

}  // namespace

int rpredolog_ie_line(const char* file, const char* vdsn, const char* sender, const char* destination,
                      const char* recfm, const char* incode, const char* outcode, int32_t maxrecl,
                      const char* dtavail, char* out, size_t size) {
  return line_out(ie_line(file, vdsn, sender, destination, recfm, incode, outcode, maxrecl, dtavail), out, size);
}

int rpredolog_ie_q_line(const char* vdsn, const char* sender, const char* destination, const char* neighbour,
                        const char* dtavail, char* out, size_t size) {
  return line_out(ie_q_line(vdsn, sender, destination, neighbour, dtavail), out, size);
}

int rpredolog_ie_cmd(int32_t number, const char* file, const char* vdsn, const char* sender,
                     const char* destination, const char* recfm, const char* incode,
                     const char* outcode, int32_t maxrecl, const char* dtavail) {
  if (rpredolog_enabled() == 0) return 0;
  const std::string line = ie_line(file, vdsn, sender, destination, recfm, incode, outcode, maxrecl, dtavail);
  return rpredolog(number, nz(sender), line.c_str());
}

int rpredolog_ie_q_cmd(int32_t number, const char* vdsn, const char* sender, const char* destination,
                       const char* dtavail) {
  if (rpredolog_enabled() == 0) return 0;
  const std::string line = ie_q_line(vdsn, sender, destination, nullptr, dtavail);
  return rpredolog(number, nz(destination), line.c_str());
}

int rpredolog_sce_cmd(int32_t number, const char* file, const char* account, const char* vdsn,
                      const char* originator, const char* sid, const char* codetable,
                      const char* label, const char* codein, const char* code, const char* disp,
                      const char* recfm, const char* schedule, int serial, const char* filetype,
                      long maxrecl, int flagcryp, int flagcomp) {
  if (rpredolog_enabled() == 0) return 0;
  auto given = [](const char* s) { return s != nullptr && s[0] != '\0'; };
  const std::string gopt = given(codetable) ? "-g" + word(codetable) : "";
  const std::string topt = given(label) ? "-t" + quoted(label) : "";
  const std::string lopt = given(originator) ? "-l" + word(originator) : "";
  const std::string oopt = (given(code) && (code[0] == 'A' || code[0] == 'E')) ? "-O" + word(code) : "";
  const std::string mopt = maxrecl > 0 ? "-M" + std::to_string(maxrecl) : "";
  const std::string line = "zynsce  -d" + quoted(nz(file)) + " -u" + word(nz(account)) + " -v" +
                           word(nz(vdsn)) + " " + gopt + " -s" + word(nz(sid)) + " " + topt + " " +
                           lopt + " -I" + word(nz(codein)) + " " + oopt + " -D" + word(nz(disp)) +
                           " -F" + word(nz(recfm)) + " -T" + quoted(nz(schedule)) + " -S" +
                           (serial != 0 ? "Y" : "N") + " -V" + word(nz(filetype)) + " " + mopt +
                           " -Y" + (flagcryp != 0 ? "Y" : "N") + " -C" + (flagcomp != 0 ? "Y" : "N");
  return rpredolog(number, nz(sid), line.c_str());
}

int rpredolog_redo_cmd(int32_t number, const char* vdsn, const char* sender, const char* destination,
                       const char* time) {
  if (rpredolog_enabled() == 0) return 0;
  const std::string line = "zynredo -p -s" + word(nz(sender)) + " -d" + word(nz(destination)) + " -v" +
                           word(nz(vdsn)) + " -t" + quoted(nz(time));
  return rpredolog(number, nz(destination), line.c_str());
}

int rpredolog_finished(int32_t number, const char* id, const char* text) {
  if (rpredolog_enabled() == 0) return 0;
  const std::string line = std::string("finished ") + nz(text);
  return rpredolog(number, nz(id), line.c_str());
}

}  // extern "C"
