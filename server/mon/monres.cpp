// The monitor's resources check and its error-exit job.
//
// Once per cycle of the working loop the monitor writes and removes a small
// check file under TEMP, reads its own user row, and measures the free space
// of its seven central directories.  A file system that stays unwritable
// for DBTO attempts ends the monitor (the loop starts the error-exit job and
// leaves with 7); a shortage of space only runs the installation's command
// diskspaceerr (every cycle) or diskspacewarn (once per DISKSPACEDELAY).
// Those commands are the installation's: the monitor starts them through
// the shell with every value quoted, so a path never becomes script text,
// and with a time limit, so a hanging command cannot stop the monitor.
#include "server/mon/monres.h"

#include <time.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "core/base/dbcodes.h"
#include "core/base/jobsubmit.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/base/rpdprm.h"
#include "core/db/exec.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/opproc.h"
#include "core/tables/btav.h"
#include "core/tables/identity.h"
#include "platform/proc/shell.h"
#include "server/mon/monstate.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char* kWord = "rpm";
constexpr const char* kTermText = "\"central directories not accessible, zyn ends\"";

struct ResState {
  int64_t last_warning = 0;
  int second_ms = 1000;
};
ResState g_res;

struct Dir {
  const char* key;
  const char* trace;  // the line of its free space
  const char* tag;    // the word of its failed query
};
const Dir kDirs[] = {
    {"DB", "DB     avail %lld", "db"},           {"TEMP", "TEMP   avail %lld", "temp"},
    {"TRACEDIR", "TRACE  avail %lld", "tracedir"}, {"USRDAT", "USRDAT avail %lld", "usrdat"},
    {"SPINDIR", "SPIN   avail %lld", "spin"},     {"SPOUTDIR", "SPOUT  avail %lld", "spout"},
    {"SPFILESDIR", "SPFILE avail %lld", "spfiles"},
};

int env_int(const char* key, int dflt) {
  char value[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, key, value) != 0 || value[0] == '\0') return dflt;
  char* end = nullptr;
  const long v = std::strtol(value, &end, 10);
  return end == value ? dflt : static_cast<int>(v);
}

void pause_seconds(int seconds) {
  if (seconds > 0) mon_pause_ms(seconds * g_res.second_ms);
}

// One attempt: the check file created and closed; it is removed either way.
bool try_check_file(const std::string& name) {
  FILE* fp = kox_fopen(name.c_str(), "w");
  const bool ok = fp != nullptr;
  if (ok) (void)kox_fclose(fp);  // an empty file: nothing to flush
  else LPDIAG(kWord, "m", 1, "%s: Could'nt open check file [%s]", "checkResources", name.c_str());
  (void)kox_unlink(name.c_str());  // gone or never made
  return ok;
}

// The file system part; true when it passed.
bool check_file_system() {
  char base[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_RES_TEMP", base) != 0 || base[0] == '\0') {
    LPDIAG(kWord, "m", 1, "%s: Could'nt determine file name for %s.", "checkResources", "DSN_RES_TEMP");
    LPDIAG(kWord, "m", 1, "Filesystem reconnect failed after %d times ( %d %d )", 0, 0, 0);
    return false;
  }
  const int dbdl = env_int("DBDL", 5);
  const int dbto = env_int("DBTO", 120);
  const std::string name = std::string(base) + "." + std::to_string(zynid_get());
  int attempts = 0;
  for (; attempts < dbto; ++attempts) {
    if (try_check_file(name)) {
      if (attempts > 0)
        LPDIAG(kWord, "m", 1, "Filesystem reconnect succeded after %d times ( %d %d )", attempts, dbdl, dbto);
      return true;
    }
    pause_seconds(dbdl);
  }
  if (dbto <= 0) return true;
  LPDIAG(kWord, "m", 1, "Filesystem reconnect failed after %d times ( %d %d )", attempts, dbdl, dbto);
  return false;
}

void check_database() {
  char* user = nullptr;
  (void)lp_nt_user(&user);  // the process's user name
  BTelem bt{};
  const int rc = getBTelemByUid(user != nullptr ? user : "", &bt);
  if (rc != 0 && rc != DBI_W_END_FETCH && rc != RPDSQL_NO_ROW) (void)rpmlog("DBERR", 0, 0);  // the check goes on
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

void run_space_command(const char* program, const std::string& list, int64_t threshold, int64_t smallest) {
  char line[2048] = "";
  if (mon_space_command(program, list.c_str(), threshold, smallest, line, sizeof line) != 0) {
    LPDIAG(kWord, "m", 1, "%s: command line too long, not run", program);
    return;
  }
  int32_t limit = 0;
  if (rpdprm("get", "SYSCMDTIMEOUT", &limit) != 0 || limit <= 0) limit = RPM_SYSCMD_LIMIT;
  int code = 0;
  bool late = false;
  const int rc = zyn::proc::run_shell(line, limit, &code, &late);
  LPDIAG(kWord, "m", 2, "%s: rc %d, exit %d%s", line, rc, code, late ? ", time limit" : "");
}

void append(std::string* list, const char* path) {
  if (!list->empty()) *list += " , ";
  *list += path;
}

void check_space() {
  (void)rpdprm_load();  // a failed load keeps the values
  int32_t warn = 0, err = 0, delay = 0;
  (void)rpdprm_get_diskspacewarn(&warn);
  (void)rpdprm_get_diskspaceerr(&err);
  if (rpdprm("get", "DISKSPACEDELAY", &delay) != 0) delay = 0;
  LPDIAG(kWord, "m", 3, "needed %lld %lld", static_cast<long long>(warn), static_cast<long long>(err));
  std::string warn_list, err_list;
  int64_t smallest = -1;
  for (const Dir& d : kDirs) {
    char path[LPENV_VALUE_SIZE] = "";
    int64_t kb = -1;
    const bool have_path = lpenv(LPENV_GETENV, d.key, path) == 0 && path[0] != '\0';
    KOX_STATVFS st{};
    if (have_path && kox_statvfs(path, &st) == 0)
      kb = static_cast<int64_t>(st.f_bsize) * static_cast<int64_t>(st.f_bavail) / 1024;
    LPDIAG(kWord, "m", 3, d.trace, static_cast<long long>(kb));
    if (kb < 0) {
      kb = static_cast<int64_t>(warn) + 1;
      // Not checked, and never a shortage: a directory an installation does
      // not use (the post-processing files without the service) is no fault.
      LPDIAG(kWord, "m", 3, "error on statvfs_%s , list %lld", d.tag, static_cast<long long>(kb));
      if (smallest < 0 || kb < smallest) smallest = kb;
      continue;  // an unknown space never enters a list
    }
    if (smallest < 0 || kb < smallest) smallest = kb;
    if (kb < warn) append(&warn_list, path);
    if (kb < err) append(&err_list, path);
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (!err_list.empty()) {
    (void)rpmlog("DISKSPACEERR", 3, err_list.c_str(), err, static_cast<int32_t>(smallest), 0);
    run_space_command("diskspaceerr", err_list, err, smallest);
    LPDIAG(kWord, "m", 1, "Error on Diskspace");
  } else if (!warn_list.empty() && now - g_res.last_warning > delay) {
    (void)rpmlog("DISKSPACEWARN", 3, warn_list.c_str(), warn, static_cast<int32_t>(smallest), 0);
    run_space_command("diskspacewarn", warn_list, warn, smallest);
    LPDIAG(kWord, "m", 1, "Warning on Diskspace ");
    g_res.last_warning = now;
  }
}

}  // namespace

int mon_space_command(const char* program, const char* list, int64_t threshold, int64_t smallest, char* out,
                      int size) {
  const std::string line = std::string(program) + " " + shell_quote(list) + "  " +
                           shell_quote(std::to_string(threshold)) + "  " + shell_quote(std::to_string(smallest));
  if (out == nullptr || size <= 0 || line.size() >= static_cast<size_t>(size)) return 8;
  std::snprintf(out, static_cast<size_t>(size), "%s", line.c_str());
  return 0;
}

int checkResources(void) {
  if (!check_file_system()) return 1;
  check_database();
  check_space();
  return 0;
}

int startErrorEx(int code) {
  const char* text = code == 1 ? kTermText : "";
  LPDIAG(kWord, "m", 1, "%s", text);
  char system_dir[LPENV_VALUE_SIZE] = "";
  if (const int rc = lpenv(LPENV_GETENV, "SYSTEM", system_dir); rc != 0) {
    (void)rpmlog("FUNCTION_FAILED", 3, "startErrorEx", "lpenv(GETENV, \"SYSTEM\", dir)", rc, 0);
    return 99;
  }
  char job[LPENV_VALUE_SIZE] = "";
  if (rpdprm("get", "RECERREX", job) != 0 || job[0] == '\0') std::snprintf(job, sizeof job, "%s", "recerrex");
  char* path = nullptr;
  if (const int rc = lpdsn(DSN_JOIN, job, &path, system_dir); rc != 0 || path == nullptr) {
    LPDIAG(kWord, "m", 1, "startErrorEx: lpdsn rc=[%d]", rc);
    return 99;
  }
  const std::string batch = path;
  if (const int rc = rpxsubSetJobParms(text); rc != 0) {
    LPDIAG(kWord, "m", 1, "startErrorEx: rpxsubSetJobParms rc=[%d], %s", rc, text);
    return 99;
  }
  char jobid[64] = "";
  const int rc = rpxsub(jobid, nullptr, batch.c_str(), nullptr);
  if (rc == 0) LPDIAG(kWord, "m", 1, "startErrorEx: calling %s, rc=%d", batch.c_str(), rc);
  else LPDIAG(kWord, "m", 1, "startErrorEx: Error in calling %s, rc=%d", batch.c_str(), rc);
  (void)rpxsubResetJobParms();  // 0
  return rc == 0 ? 0 : 99;
}

void mon_res_set_second_ms(int ms) { g_res.second_ms = ms > 0 ? ms : 1000; }

void mon_res_reset(void) { g_res.last_warning = 0; }
