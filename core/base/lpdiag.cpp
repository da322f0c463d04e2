// Trace points of the static core.
//
// A trace point is lpdiag_position (source file, module word) followed by
// lpdiag_output (topics, level, format); the LPDIAG macro wraps the pair and
// keeps errno.  This front end writes nothing before the process has opened
// its database; on its first written line it reads the trace file name
// (DSN_DIAG) and the DBG_* settings once and hands them, with the process's
// ZYNID of that moment, to the utility library's trace file.
//
// Invariants:
//   1. Settings are read once per process; the first column never changes.
//   2. A trace reached while another is being prepared (e.g. inside the
//      environment service during initialisation) is dropped, never recursed.
//
// Uses: util/kox_diag (the trace file); the environment service and the
// process identity through the functions they install here.
#include "core/base/lpdiag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/kox_diag.h"

namespace {

bool g_initialised = false;
int g_nesting = 0;
bool g_db_open = false;
lpdiag_env_fn g_env = nullptr;
lpdiag_zynid_fn g_zynid = nullptr;

// Reads one setting: the environment service first, the process environment
// only when the service cannot deliver it, else dflt.
void read_setting(const char* key, char* out, size_t out_size, const char* dflt) {
  if (g_env != nullptr && g_env(key, out, out_size) == 0) return;
  const char* v = std::getenv(key);
  std::snprintf(out, out_size, "%s", v != nullptr ? v : dflt);
}

}  // namespace

extern "C" {

int lpdiag_position(const char* file, const char* word) {
  kox_DiagSetParams(file, word);
  return 0;
}

int lpdiag_settings(uint32_t* level_mask, char* topics, int32_t* max_size, int32_t* num_logs) {
  char buf[256];
  read_setting("DBG_LVL", buf, sizeof buf, "0");
  if (level_mask) *level_mask = static_cast<uint32_t>(std::strtoul(buf, nullptr, 0));
  read_setting("DBG_TPC", buf, sizeof buf, "");
  if (topics) {
    std::snprintf(topics, 64, "%.63s", buf);
  }
  read_setting("DBG_MAXSIZE", buf, sizeof buf, "0");
  if (max_size) *max_size = static_cast<int32_t>(std::strtol(buf, nullptr, 0));
  read_setting("DBG_NUMLOGS", buf, sizeof buf, "0");
  if (num_logs) *num_logs = static_cast<int32_t>(std::strtoul(buf, nullptr, 0));
  return 0;
}

int lpdiag_output(const char* topics, int level, const char* fmt, ...) {
  if (!g_db_open) return 0;
  if (++g_nesting == 1) {
    if (!g_initialised) {
      char path[256] = "";
      const int rc = g_env != nullptr ? g_env("DSN_DIAG", path, sizeof path) : 4;
      if (rc < 0) {  // the environment is being loaded: drop this line
        --g_nesting;
        return 0;
      }
      if (rc != 0) path[0] = '\0';
      uint32_t mask = 0;
      char tpc[64] = "";
      int32_t max_size = 0, num_logs = 0;
      (void)lpdiag_settings(&mask, tpc, &max_size, &num_logs);
      long id = g_zynid != nullptr ? g_zynid() : -1;
      (void)kox_DiagInit(path, mask, tpc, max_size, num_logs, static_cast<int32_t>(id));
      g_initialised = true;
    }
    va_list ap;
    va_start(ap, fmt);
    (void)kox_DiagOutput_v(topics, level, fmt, ap);
    va_end(ap);
  }
  --g_nesting;
  return 0;
}

void lpdiag_enable(void) { kox_DiagEnableOutput(); }
void lpdiag_reinit(void) { g_initialised = false; }
void lpdiag_disable(void) { kox_DiagDisableOutput(); }

void lpdiag_set_db_open(int open) { g_db_open = open != 0; }
int lpdiag_db_is_open(void) { return g_db_open ? 1 : 0; }
void lpdiag_set_env_source(lpdiag_env_fn fn) { g_env = fn; }
void lpdiag_set_zynid_source(lpdiag_zynid_fn fn) { g_zynid = fn; }

}  // extern "C"
