// User exits: the defaults of the security, accounting, user-message,
// unknown-user, end-of-transfer and middleware exits.
//
// The security exit decides for the user it is asked about, not for the
// process that asks (the monitor runs under the installation's account):
// it reads the user's uid and groups from the system's user database and
// applies the owner, group and other bits of the file and of every directory
// above it, the way the kernel does for that user (ACLs are not read).  A
// file that does not exist yet is judged by its directory.  Names that are no
// user of the system are refused unless the parameter ACCEPTUNKNOWNUSER says
// otherwise.  Scripts of the exits are named by the program directory of the
// environment file, never found through the current directory, and get
// their values as separate arguments.
//
// Uses: the data-set names (existence, temporary names), the parameter
// service (prmget), the environment service (DSN_PGM), the job submission,
// util/kox_fileio, trace points.
#include "core/base/userexit2.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/jobsubmit.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/prmget.h"
#include "util/kox_fileio.h"

namespace {

#define UXTRACE(level, ...) LPDIAG("zynLib", "x", (level), __VA_ARGS__)

constexpr int kRead = 4;
constexpr int kWrite = 2;
constexpr int kSearch = 1;

const char* nz(const char* s) { return s != nullptr ? s : ""; }

bool accept_unknown() {
  int32_t v = 0;
  return zyn::base::param_int32(RPXUEX_PARM_ACCEPT_UNKNOWN, &v) == 0 && v != 0;
}

// A user of the system with the groups it belongs to.
struct User {
  uid_t uid = 0;
  std::vector<gid_t> groups;
};

bool find_user(const char* name, User* out) {
  if (name == nullptr || name[0] == '\0') return false;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 16384));
  struct passwd pw;
  struct passwd* res = nullptr;
  while (getpwnam_r(name, &pw, buf.data(), buf.size(), &res) == ERANGE) buf.resize(buf.size() * 2);
  if (res == nullptr) return false;
  out->uid = pw.pw_uid;
  int n = 32;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  while (getgrouplist(name, pw.pw_gid, groups.data(), &n) < 0) groups.resize(static_cast<size_t>(n) + 32);
  groups.resize(static_cast<size_t>(n));
  out->groups = std::move(groups);
  return true;
}

// The permission bits that apply to the user for a file of status st.
bool bits_allow(const User& u, const struct stat& st, int want) {
  if (u.uid == 0) {  // the superuser reads and writes everything, searches directories
    if ((want & kSearch) == 0 || S_ISDIR(st.st_mode)) return true;
    return (st.st_mode & 0111) != 0;
  }
  int bits;
  if (st.st_uid == u.uid) {
    bits = (st.st_mode >> 6) & 7;
  } else {
    bool in_group = false;
    for (gid_t g : u.groups) in_group = in_group || g == st.st_gid;
    bits = in_group ? (st.st_mode >> 3) & 7 : st.st_mode & 7;
  }
  return (bits & want) == want;
}

// Search access on the directory dir and every directory above it, and the
// access want on dir itself.
bool dir_allows(const User& u, const std::string& dir, int want) {
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr) return false;
  std::string path = real;
  std::string cur;
  size_t pos = 0;
  for (;;) {
    const size_t next = path.find('/', pos + 1);
    cur = next == std::string::npos ? path : path.substr(0, next);
    if (cur.empty()) cur = "/";
    struct stat st;
    if (stat(cur.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const bool last = next == std::string::npos;
    if (!bits_allow(u, st, last ? (want | kSearch) : kSearch)) return false;
    if (last) return true;
    pos = next;
  }
}

std::string dir_of(const std::string& path) {
  const size_t p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}

int mode_bits(char letter) {
  switch (letter) {
    case 'r':
      return kRead;
    case 'w':
      return kWrite;
    case 'd':
    case 'u':
      return kRead | kWrite;
    default:
      return -1;
  }
}

int os_mode(int want) { return ((want & kRead) ? R_OK : 0) | ((want & kWrite) ? W_OK : 0) | ((want & kSearch) ? X_OK : 0); }

// The decision for an existing or missing file; u null: this process's own
// access.
bool decide(const User* u, const std::string& path, bool exists, char letter) {
  if (!exists) {
    const int want = letter == 'r' ? kSearch : (kWrite | kSearch);
    const std::string dir = dir_of(path);
    if (u == nullptr) return kox_access(dir.c_str(), os_mode(want)) == 0;
    return dir_allows(*u, dir, want);
  }
  if (letter == 'a') return true;
  const int want = mode_bits(letter);
  if (want < 0) return false;
  if (u == nullptr) return kox_access(path.c_str(), os_mode(want)) == 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return dir_allows(*u, dir_of(path), 0) && bits_allow(*u, st, want);
}

// Runs a script of the program directory and waits for it.
int run_pgm_script(const char* name, const std::vector<std::string>& args, int* exit_code) {
  char path[LPENV_VALUE_SIZE] = "";
  const int rc = lpenv(LPENV_GETENV, "DSN_PGM", path, name);
  if (rc != 0 || path[0] != '/') return RPXSUB_ERR_START + ENOENT;
  return zyn::jobsubmit::run_script(path, args, exit_code);
}

int run_mw(const char* script, const char* label) {
  int exit_code = 0;
  int rc = run_pgm_script(script, {}, &exit_code);
  if (rc == 0) rc = exit_code;
  if (rc == RPXSUB_ERR_START + ENOENT)
    UXTRACE(11, "%s: no %s, nothing run", label, script);  // the exit is not used: no fault
  else if (rc != 0)
    UXTRACE(1, "%s: %d", label, rc);
  else
    UXTRACE(11, "%s: %d", label, rc);
  return rc;
}

}  // namespace

extern "C" {

int zynacc(const char* cmdtype, void* data) {
  (void)data;  // the default accounts nothing
  if (cmdtype != nullptr && (std::strcmp(cmdtype, "IZ") == 0 || std::strcmp(cmdtype, "SK") == 0)) return 0;
  std::printf("zynacc (]: unknown command name %s\n", nz(cmdtype));
  std::fflush(stdout);
  return 99;
}

int zynsec(int32_t* allowed, const char* uid, const char* dsn, const char* accessmode) {
  if (allowed == nullptr || uid == nullptr || dsn == nullptr || accessmode == nullptr) {
    if (allowed != nullptr) *allowed = 0;
    return 8;
  }
  std::string path = dsn;
  if (IsRTmpFname(dsn)) {
    char abs[LPENV_VALUE_SIZE];
    if (R2ATmpFname(dsn, abs) == 0) path = abs;
  }
  User user;
  const bool known = find_user(uid, &user);
  bool ok = false;
  if (known || accept_unknown()) {
    const bool exists = lpdsn(DSN_EXIST, path.c_str()) == 0;
    ok = decide(known ? &user : nullptr, path, exists, accessmode[0]);
  } else {
    UXTRACE(1, "zynsec: '%s' is no user of this system", uid);
  }
  if (!ok) {
    std::printf("zynsec: called with\n\tuserid = \"%s\"\n\tdsn = \"%s\"\n\taccessmode = \"%s\"\n\trequest rejected!\n",
                uid, dsn, accessmode);
    std::fflush(stdout);
  }
  *allowed = ok ? 1 : 0;
  return 0;
}

int rpxuex_accept_unknown_user(const char* user) {
  if (accept_unknown()) return 0;
  UXTRACE(1, "rpxuex_accept_unknown_user: user '%s' without a user row refused", nz(user));
  return RPXUEX_REFUSED;
}

int zynums(const char* uid, long length, const char* text) {
  std::printf("zynums: Message (with %ld chars) for local user \"%s\"\n\t\"%s\"\n", length, nz(uid), nz(text));
  std::fflush(stdout);
  return 0;
}

int zynuee(int32_t code, const char* text1, const char* text2, const char* text3, const char* text4) {
  char parms[1100];
  std::snprintf(parms, sizeof parms, " %d %s %s %s %s", static_cast<int>(code), nz(text1), nz(text2), nz(text3),
                nz(text4));
  int rc = rpxsubSetJobParms(parms);
  if (rc != 0) {
    UXTRACE(1, "zynuee: rpxsubSetJobParms %d %s", rc, parms);
    return rc;
  }
  // Each text is one argument of the script, also when it is empty or holds
  // blanks.
  zyn::jobsubmit::set_job_words({std::to_string(code), nz(text1), nz(text2), nz(text3), nz(text4)}, parms);
  char path[LPENV_VALUE_SIZE] = "";
  char jobid[RPXSUB_JOBID_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_PGM", path, RPXUEX_ERR_SCRIPT) != 0) {
    rc = RPXSUB_ERR_START + ENOENT;
    UXTRACE(1, "zynuee: %d %s %s", rc, "zynerr", parms);
  } else if (lpdsn(DSN_EXIST, path) != 0) {
    // The exit is optional: without its script there is nothing to run,
    // which is no fault.
    rc = RPXSUB_ERR_START + ENOENT;
    UXTRACE(11, "zynuee: no %s, nothing run for%s", path, parms);
  } else {
    rc = rpxsub(jobid, nullptr, path, nullptr);
    if (rc != 0)
      UXTRACE(1, "zynuee: %d %s %s", rc, "zynerr", parms);
    else
      UXTRACE(11, "zynuee: %d %s %s", rc, "zynerr", parms);
  }
  (void)rpxsubResetJobParms();
  return rc;
}

int zynRestartNode(void) {
  UXTRACE(1, "zynRestartNode called for unknown System");
  return 0;
}

int zynRestartMW(void) {
  UXTRACE(1, "zynRestartMW called for unknown System");
  return 0;
}

int zynStartMW(void) { return run_mw(RPXUEX_STARTMW_SCRIPT, "zynStartMW"); }

int zynStopMW(void) { return run_mw(RPXUEX_STOPMW_SCRIPT, "zynStopMW"); }

}  // extern "C"
