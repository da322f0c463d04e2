// The monitor's run state and its unnamed stop event.
//
// The stop event stands in for a manual-reset event that the service and
// console control handlers set from another thread.  Here the stop handler
// is a signal handler (SIGTERM, SIGINT), so setting the event may only do
// async-signal-safe things: store a flag and post the monitor's own wake-up
// semaphore, whose wait then ends at once (monsleep.cpp registers it).
// Invariants:
//   1. The flag, once set, stays set for the life of the run.
//   2. The semaphore pointer is published only while the semaphore is open;
//      monsleep withdraws it before it closes the semaphore.
#include "server/mon/monstate.h"

#include <time.h>

#include <atomic>
#include <csignal>

#include "core/base/lpdiag.h"
#include "core/base/msgcat.h"
#include "core/monsvc/xmtctl.h"
#include "server/mon/monstate_int.h"

namespace {

struct MonState {
  int32_t monitor_exit_code = MON_EXIT_UNSET;
  int16_t loop_end_flag = 0;
  int32_t log_mode = 0;
  int16_t flg_disable = 0;
};
MonState g_state;

// The unnamed stop event: made once by initialize_monitor, set (never
// reset) from a signal handler.
struct StopEvent {
  bool created = false;
  volatile std::sig_atomic_t signalled = 0;
};
StopEvent EhServerStopEvent;
std::atomic<zyn::named::WakeSemaphore*> g_wake{nullptr};

}  // namespace

namespace zyn::mon {

void publish_wake_semaphore(zyn::named::WakeSemaphore* sem) { g_wake.store(sem); }

}  // namespace zyn::mon

int32_t mon_exit_code(void) { return g_state.monitor_exit_code; }
void mon_set_exit_code(int32_t code) { g_state.monitor_exit_code = code; }
int mon_loop_end(void) { return g_state.loop_end_flag; }
void mon_set_loop_end(void) { g_state.loop_end_flag = 1; }
int32_t mon_log_mode(void) { return g_state.log_mode; }
void mon_set_log_mode(int32_t mode) { g_state.log_mode = mode; }
int mon_disabled(void) { return g_state.flg_disable; }
void mon_set_disabled(int disabled) { g_state.flg_disable = static_cast<int16_t>(disabled != 0 ? 1 : 0); }

void mon_state_reset(void) {
  g_state = MonState{};
  EhServerStopEvent.created = false;
  EhServerStopEvent.signalled = 0;
  g_wake.store(nullptr);
}

void mon_pause_ms(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

void mon_reset_log_context(void) {
  (void)rpxkontext_set_process("M", 1);  // fixed letters: cannot fail
  (void)rpxkontext_set_typ("M");
}

int leave_command_loop(int32_t code) {
  g_state.loop_end_flag = 1;
  g_state.monitor_exit_code = code;
  mon_reset_log_context();
  LPDIAG("rpm", "m", 1, "leave_command_loop %d", static_cast<int>(code));
  return 0;
}

int mon_xmt_stop(int code) {
  if (rpmxmt(XMT_RUNNING) != 1) return XMT_NONE_RC;
  return rpmxmt(code);
}

int mon_stop_event_create(void) {
  EhServerStopEvent.created = true;
  return 0;
}

int mon_stop_event_exists(void) { return EhServerStopEvent.created ? 1 : 0; }

int mon_stop_requested(void) { return EhServerStopEvent.signalled != 0 ? 1 : 0; }

int mon_stop_event_set(void) {
  EhServerStopEvent.signalled = 1;  // also before the event exists: a stop during the start is kept
  if (zyn::named::WakeSemaphore* sem = g_wake.load(); sem != nullptr) (void)sem->post_self();
  return EhServerStopEvent.created ? 0 : 8;
}
