// Unique-process semaphores and the monitor's wake-up.
//
// A unique-process semaphore marks that a process of one kind runs for one
// database.  Its name is built from a prefix made once per process from the
// database directory (environment key DB) and the first six characters of
// the process name; the object itself lives in the database directory's
// runtime directory (platform/named), as an exclusive lock that the kernel
// drops when the holder ends, however it ends.  The handles this process
// holds are kept in an LPHT of 10 buckets keyed by the full name, made
// together with the prefix.
//
// The wake-up semaphore belongs to the monitor, which creates it; every other
// process only releases it once after storing work.  Without a monitor the
// release fails with 8, which is no error for the writer's own work.
//
// Invariants:
//   1. The handle table holds exactly the unique objects this process holds;
//      a take that cannot be recorded is undone.
//   2. rpx_wake_monitor touches nothing before the database-open check.
//
// Uses: lpenv (DB), lpht (handle table), lpdiag (traces), platform/named,
// convertToIFSName of the utility library.
#include "core/base/rpxunq.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/lpht.h"
#include "platform/named/named.h"
#include "util/kox_fileio.h"

namespace {

constexpr int kUnqBuckets = 10;
constexpr int kUnqDirChars = 242;
constexpr int kWakeDirChars = 241;

// Per-process state: built on first use, kept for the life of the process.
struct UnqState {
  bool prefix_built = false;
  std::string db_dir;  // where the objects live
  std::string prefix;  // "\sem\<db>\" with ':' -> 'x', '\' -> '/'
  LPHT* handles = nullptr;
};
UnqState g_unq;

struct WakeState {
  bool built = false;
  std::string db_dir;
  std::string name;
};
WakeState g_wake;

// The database directory of the environment, or the default installation's.
std::string database_directory() {
  char value[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DB", value) != 0 || value[0] == '\0') return RPX_DEFAULT_DB_DIR;
  return value;
}

std::string replace_all(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

// Builds the full unique name of process_name into full; 0, or 99 when the
// handle table cannot be made.
int make_name(const char* process_name, std::string* full) {
  if (!g_unq.prefix_built) {
    if (g_unq.handles == nullptr && lphtct(kUnqBuckets, &g_unq.handles) != LP_OK) {
      g_unq.handles = nullptr;
      LPDIAG("zynlib", "u", 1, "%s: HTB initialization in make_name failed", "unq_set");
      return 99;
    }
    g_unq.db_dir = database_directory();
    std::string prefix = "\\sem\\" + g_unq.db_dir.substr(0, kUnqDirChars) + "\\";
    g_unq.prefix = replace_all(replace_all(prefix, ':', 'x'), '\\', '/');
    g_unq.prefix_built = true;
  }
  *full = g_unq.prefix + std::string(process_name).substr(0, RPXUNQ_NAME_CHARS);
  return 0;
}

int unq_release(const std::string& full) {
  void* data = nullptr;
  long size = 0;
  if (lphtge(g_unq.handles, full.c_str(), &data, &size) != LP_OK) return 0;  // not held here
  if (data != nullptr && size == static_cast<long>(sizeof(int))) {
    int handle = -1;
    std::memcpy(&handle, data, sizeof handle);
    zyn::named::named_unique_release(handle);
  }
  (void)lphtde(g_unq.handles, full.c_str());  // found just above
  return 0;
}

int unq_take(const std::string& full) {
  int handle = -1;
  zyn::named::NamedError err;
  int rc = zyn::named::named_unique_take(g_unq.db_dir, full, &handle, &err);
  if (rc == zyn::named::kNamedHeld) return 4;
  if (rc != zyn::named::kNamedOk) {
    // The runtime directory's access rights stand in for the security
    // descriptor that grants the installation's users access.
    if (err.step == zyn::named::NamedStep::kRunDir) {
      LPDIAG("zynlib", "u", 1, "%s: the runtime directory of %s cannot be made: %s (errno %d)", "unq_set",
             g_unq.db_dir.c_str(), std::strerror(err.sys), err.sys);
    } else if (err.step == zyn::named::NamedStep::kRunDirMode) {
      LPDIAG("zynlib", "u", 1, "%s: the access rights of the runtime directory of %s cannot be set: %s (errno %d)",
             "unq_set", g_unq.db_dir.c_str(), std::strerror(err.sys), err.sys);
    } else {
      LPDIAG("zynlib", "u", 1, "%s: unique semaphore %s failed with rc= %d", "unq_set",
             full.c_str(), err.sys);
    }
    return 99;
  }
  if (lphtce(g_unq.handles, full.c_str(), &handle, sizeof handle) != LP_OK) {
    zyn::named::named_unique_release(handle);
    return 99;
  }
  return 0;
}

}  // namespace

extern "C" {

int rpxunq(int action, const char* process_name) {
  if (action != RPXUNQ_TAKE && action != RPXUNQ_RELEASE && action != RPXUNQ_TEST) return 8;
  if (process_name == nullptr || process_name[0] == '\0') return 8;
  std::string full;
  if (make_name(process_name, &full) != 0) return 99;
  switch (action) {
    case RPXUNQ_TAKE:
      return unq_take(full);
    case RPXUNQ_RELEASE:
      return unq_release(full);
    default: {
      int rc = unq_take(full);
      if (rc == 0) (void)unq_release(full);  // always 0 for a name just taken
      return rc;
    }
  }
}

int rpx_monwake_name(char* output) {
  if (output == nullptr) return 8;
  if (!g_wake.built) {
    g_wake.db_dir = database_directory();
    g_wake.name =
        replace_all(".sem." + g_wake.db_dir.substr(0, kWakeDirChars) + ".MONWAKE", '\\', 'w');
    g_wake.built = true;
  }
  std::snprintf(output, RPX_MONWAKE_NAME_SIZE, "%s", g_wake.name.c_str());
  return 0;
}

int rpx_wake_monitor(int kind) {
  if (!lpdiag_db_is_open()) return 99;
  if (kind != RPX_WAKE_RELEASE) return 4;
  char name[RPX_MONWAKE_NAME_SIZE];
  (void)rpx_monwake_name(name);  // 0 for a given output
  // No monitor, a semaphore at its maximum, or any failure of the system.
  return zyn::named::named_wake_release(g_wake.db_dir, name) == zyn::named::kNamedOk ? 0 : 8;
}

char* rpx_ifsname(char* name) { return convertToIFSName(name); }

}  // extern "C"
