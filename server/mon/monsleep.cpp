// The monitor's sleep: a wait on the stop event and the wake-up semaphore.
//
// The semaphore is a named object of the installation (platform/named); the
// monitor creates it afresh on its first sleep or dispatch and keeps it to
// the end of the run, so that a release by another process fails only when
// no monitor runs.  The stop event is a flag that the stop handler sets and
// then posts this semaphore (monstate.cpp), so a sleep ends at once on
// either; the flag is tested after every wake-up, so a stop wins over a
// pending release.  Without the semaphore (it could not be made) the sleep
// runs in slices of 100 ms that test the flag.
#include "server/mon/monsleep.h"

#include <time.h>

#include <cerrno>

#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxunq.h"
#include "core/base/eventlog.h"
#include "platform/named/named.h"
#include "server/mon/monstate.h"
#include "server/mon/monstate_int.h"

namespace {

constexpr const char* kWord = "rpxsmn";
constexpr int kSliceMs = 100;

struct SleepState {
  bool first_done = false;
  zyn::named::WakeSemaphore sem;
};
SleepState g_sleep;

std::string database_directory() {
  char value[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DB", value) != 0 || value[0] == '\0') return RPX_DEFAULT_DB_DIR;
  return value;
}

int sleep_seconds() {
  int16_t value = 0;
  if (rpdprm("get", "SLEEP", &value) != 0) return MON_SLEEP_DEFAULT;
  return value < 0 ? 0 : value;
}

// Creates the semaphore; 0, or 99 after FUNCTION_FAILED.
int create_semaphore() {
  char name[RPX_MONWAKE_NAME_SIZE] = "";
  (void)rpx_monwake_name(name);  // 0 for a given output
  zyn::named::NamedError err;
  if (g_sleep.sem.create(database_directory(), name, &err) != zyn::named::kNamedOk) {
    (void)rpxlog("MONIT", "FUNCTION_FAILED", 3, "xwmn_sleep", "CreateSemaphore", err.sys, 0);  // then only sleeps
    return 99;
  }
  zyn::mon::publish_wake_semaphore(&g_sleep.sem);
  return 0;
}

}  // namespace

int xwmn_sleep(int mode) {
  const int wait_ms = mode == MON_NOSLEEP ? 0 : sleep_seconds() * 1000;
  int first_rc = 0;
  if (!g_sleep.first_done) {
    g_sleep.first_done = true;
    first_rc = create_semaphore();
  }
  if (mon_stop_requested()) return MON_STOPPED;
  if (!g_sleep.sem.is_open()) {
    for (int left = wait_ms; left > 0 && !mon_stop_requested(); left -= kSliceMs)
      mon_pause_ms(left < kSliceMs ? left : kSliceMs);
    if (mon_stop_requested()) return MON_STOPPED;
    return first_rc;
  }
  const int rc = g_sleep.sem.wait(wait_ms);
  if (mon_stop_requested()) return MON_STOPPED;
  if (rc == zyn::named::kNamedOk || rc == zyn::named::kNamedTimeout) return 0;
  const int sys = errno;
  (void)rpxlog("MONIT", "FUNCTION_FAILED", 3, "xwmn_sleep", "WAIT_FAILED", sys, 0);  // the loop goes on
  return sys != 0 ? sys : 99;
}

int rpxsmn(int mode) {
  if (mode != MON_SLEEP && mode != MON_NOSLEEP) return 5;
  LPDIAG(kWord, "w", 5, "rpxsmn (%d) start", mode);
  const int rc = xwmn_sleep(mode);
  LPDIAG(kWord, "w", 5, "rpxsmn (%d) end, rc = %d", mode, rc);
  return rc;
}

int mon_wake_open(void) { return g_sleep.sem.is_open() ? 1 : 0; }

void mon_wake_close(void) {
  zyn::mon::publish_wake_semaphore(nullptr);
  g_sleep.sem.close();
  g_sleep.first_done = false;
}
