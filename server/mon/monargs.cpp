// The monitor's command line, system environment and initial commands.
//
// The command line is read twice.  The first pass runs before the log link
// exists and settles what the rest of the start needs (the environment file,
// the test mode); it normalises every flag in place, so the second pass,
// which runs once the database is known to be enabled, sees the same texts.
// The second pass pushes setparm commands; they lie above start_xmt on the
// stack and so run before it, the last argument's first.
#include "server/mon/monargs.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/dbmsg.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/monsvc/cmdstack.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/opexec.h"
#include "server/mon/mondisp.h"
#include "server/mon/monsvc_unit.h"
#include "util/kox_fileio.h"

namespace {

constexpr int16_t kPrHigh = 1;
constexpr int kLineMax = 1024;

bool is_flag(const char* arg) { return arg != nullptr && (arg[0] == '-' || arg[0] == '/'); }

int set_short(const char* name, int16_t value, const char* event_text) {
  int16_t v = value;
  if (rpdprm("set", name, &v) != 0) {
    (void)add_to_event_log(event_text);
    return 99;
  }
  return 0;
}

int push_setparm(const std::string& text) { return mon_push("setparm", kPrHigh, text.c_str()); }

constexpr const char* kZynenvFailed = "Monitor initialization: Unable to set parameter ZYNENV.";

// The environment file as the parameter service has fixed it, or empty.
std::string fixed_zynenv() {
  char env[RPDPRM_ZYNENV_MAX + 1] = "";
  return rpdprm("get", "ZYNENV", env) == 0 ? std::string(env) : std::string();
}

// True when name, made a full path, is the environment file fixed already.
bool is_fixed_zynenv(const char* name) {
  char* full = nullptr;
  if (lpdsn(DSN_FULL, name, &full) != 0 || full == nullptr) return false;
  const std::string wanted = full;
  return wanted == fixed_zynenv();
}

}  // namespace

int load_system_environment(void) { return 0; }

int read_environment_flag(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!is_flag(argv[i])) continue;
    const char* f = argv[i] + 1;
    if ((f[0] != 'E' && f[0] != 'e') || f[1] == '\0') continue;
    if (rpdprm("set", "ZYNENV", const_cast<char*>(f + 1)) != 0) {
      (void)add_to_event_log(kZynenvFailed);
      return 99;
    }
    // The transmitter, the gateway and the post-processing service get the
    // same file: some by their command line, the others by this variable.
    const std::string full = fixed_zynenv();
    if (!full.empty()) ::setenv("ZYNENV", full.c_str(), 1);
    return 0;
  }
  return 0;
}

int mon_check_environment_file(void) {
  const std::string file = fixed_zynenv();
  if (!file.empty() && lpdsn(DSN_EXIST, file.c_str()) == 0) {
    // The file is there; the installation is its database directory.
    char db[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "DB", db) == 0 && db[0] != '\0' && lpdsn(DSN_EXIST, db) == 0) return 0;
    std::fprintf(stderr, "zynmon: the database directory %s of the environment file %s does not exist\n",
                 db[0] != '\0' ? db : "(DB not set)", file.c_str());
    std::fflush(stderr);
    return 99;
  }
  const char* env = std::getenv("ZYNENV");
  if (file.empty())
    std::fprintf(stderr, "zynmon: the environment file cannot be determined (ZYNENV, or the flag -E<file>)\n");
  else if (env == nullptr || env[0] == '\0')
    std::fprintf(stderr,
                 "zynmon: ZYNENV is not set and the default environment file %s does not exist; "
                 "set ZYNENV or give -E<file> to name the installation's environment file\n",
                 file.c_str());
  else
    std::fprintf(stderr, "zynmon: the environment file %s (ZYNENV) does not exist\n", file.c_str());
  std::fflush(stderr);
  return 99;
}

void mon_report_unopened_database(void) {
  char db[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DB", db) != 0 || db[0] == '\0') std::snprintf(db, sizeof db, "%s", "(none)");
  std::fprintf(stderr, "zynmon: the database of the environment file %s (DB %s) cannot be opened\n",
               fixed_zynenv().c_str(), db);
  std::fflush(stderr);
}

int interpret_command_line_1(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!is_flag(argv[i])) continue;
    char* f = argv[i] + 1;
    if (f[0] == 'W' || f[0] == 'w') {
      f[0] = 'W';
    } else if (f[0] == 'E' || f[0] == 'e') {
      f[0] = 'E';
    } else {
      for (char* c = f; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    if (f[0] == 'E' && f[1] != '\0') {
      if (rpdprm("set", "ZYNENV", f + 1) != 0 && !is_fixed_zynenv(f + 1)) {
        (void)add_to_event_log(kZynenvFailed);
        return 99;
      }
    } else if (std::strcmp(f, "T") == 0 || std::strcmp(f, "T1") == 0) {
      if (set_short("TESTMODE", 1, "Monitor initialization: Unable to set parameter Testmode.") != 0) return 99;
    } else if (std::strcmp(f, "T0") == 0) {
      if (set_short("TESTMODE", 0, "Monitor initialization: Unable to set parameter Testmode.") != 0) return 99;
    }
  }
  return 0;
}

int interpret_command_line_2(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!is_flag(arg)) {
      (void)push_setparm(arg);  // its result is not looked at
      continue;
    }
    const char* f = arg + 1;
    if (std::strcmp(f, "C") == 0 || std::strcmp(f, "C1") == 0 || std::strcmp(f, "C0") == 0) {
      const int16_t on = std::strcmp(f, "C0") == 0 ? 0 : 1;
      if (set_short("cmdtrace", on, "Monitor initialization: Unable to set parameter cmdtrace.") != 0) return 99;
      (void)push_setparm(on != 0 ? "cmdtrace=1" : "cmdtrace=0");
    } else if (f[0] == 'E') {
      continue;
    } else if (std::strcmp(f, "I") == 0 || std::strcmp(f, "I1") == 0 || std::strcmp(f, "I0") == 0) {
      const int16_t on = std::strcmp(f, "I0") == 0 ? 0 : 1;
      if (set_short("Initcmds", on, "Monitor initialization: Unable to set parameter Initcmds.") != 0) return 99;
    } else if (f[0] == 'L') {
      if (f[1] == '\0') {
        (void)rpmlog("CMDLINE_MISSING_LANG", 0, 0);
        return 0;
      }
      (void)dbmsg_set_language(f + 1);  // a non-empty text
      const std::string text = std::string("language=") + (f + 1);
      if (const int rc = push_setparm(text); rc != 0) {
        (void)rpmlog("FUNCTION_FAILED", 3, "interpret_command_line_2",
                     "rpmcmd(PUSH, \"setparm\", ADDR(pr_high), s_parms)", rc, 0);
        return 99;
      }
    } else if (std::strcmp(f, "T") == 0 || std::strcmp(f, "T1") == 0 || std::strcmp(f, "T0") == 0) {
      continue;
    } else {
      (void)rpmlog("CMDLINE_UNKNOWN_FLAG", 1, f, 0);
    }
  }
  return 0;
}

int read_initial_commands(void) {
  char name[LPENV_VALUE_SIZE] = "";
  FILE* fp = nullptr;
  if (lpenv(LPENV_GETENV, "DSN_MON_INIT", name) == 0) fp = kox_fopen(name, "r");
  if (fp == nullptr) {
    const int err = errno;
    if (err == ENOENT && name[0] != '\0') {
      // Initcmds is on by default and an installation need not have the
      // file: nothing to run is no fault.
      LPDIAG("rpm", "m", 3, "read_initial_commands: file %s does not exist, no initial commands", name);
      return 0;
    }
    (void)rpmlog("FILE_UNAVAILABLE", 2, "read_initial_commands", name, 0);
    (void)rpmlog("REPORT", 1, std::strerror(err), 0);
    return 0;
  }
  (void)rpxkontext_set_typ("O");
  (void)rpmlog("INIT_CMD", 0, 0);
  char line[kLineMax + 1];
  while (lp_read_logical_line(line, sizeof line, fp) != nullptr) {
    if (line[0] == '\0') continue;
    (void)rpmoki(line);  // each command reports itself
  }
  (void)kox_fclose(fp);  // read only
  (void)rpxkontext_set_typ("M");
  return 0;
}
