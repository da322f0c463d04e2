// Shared state of the log gateway's threads.
//
// The core's services (trace, environment, catalogue, parameters, monitor
// log) keep process-wide state for one thread at a time; the gateway runs
// many threads, so every call into them is made under one recursive lock.
// The stop flag is an atomic that is set once.  The presence event is a
// named event (platform/named) that the gateway holds from its start to its
// end: its existence is what the monitor looks for.
#include "server/lgw/lgwutil.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "platform/named/named.h"
#include "server/lgw/lgwname.h"
#include "server/lgw/lgwqueue.h"
#include "util/kox_dattim.h"

namespace zyn::lgw {

namespace {

std::atomic<bool> g_stop{false};
zyn::named::NamedEvent g_presence;

}  // namespace

std::recursive_mutex& core_lock() {
  static std::recursive_mutex m;
  return m;
}

void request_stop() { g_stop.store(true); }
bool stop_requested() { return g_stop.load(); }
void reset_stop_for_test() { g_stop.store(false); }

void AutoEvent::set() {
  {
    std::lock_guard<std::mutex> lk(m_);
    set_ = true;
  }
  cv_.notify_one();
}

bool AutoEvent::wait(int timeout_ms) {
  std::unique_lock<std::mutex> lk(m_);
  const bool got = cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [this] { return set_; });
  set_ = false;
  return got;
}

void AutoEvent::reset() {
  std::lock_guard<std::mutex> lk(m_);
  set_ = false;
}

int InitLogRequest(int mode) {
  if (mode != kLogRequestCreate && mode != kLogRequestOpen) return LGW_RC_PRESENCE_CREATE + EINVAL;
  std::lock_guard<std::recursive_mutex> lk(core_lock());
  char name[LGW_EVENT_NAME_SIZE];
  char db[LPENV_VALUE_SIZE];
  const int rc = lgw_event_name(name, db);
  if (rc == LGW_NAME_TOO_LONG) return rc;
  if (rc != 0) return LGW_RC_PRESENCE_DB + rc;
  zyn::named::NamedError err;
  bool created = false;
  if (g_presence.open_or_create(db, name, &created, &err) != zyn::named::kNamedOk)
    return (mode == kLogRequestOpen ? LGW_RC_PRESENCE_OPEN : LGW_RC_PRESENCE_CREATE) + err.sys;
  if (mode == kLogRequestOpen && created) {  // nobody held it: nothing to open
    g_presence.close();
    return LGW_RC_PRESENCE_OPEN + ENOENT;
  }
  LPDIAG("zynlgw", "l", 9, "InitLogRequest: %s %s", name, created ? "created" : "opened");
  return 0;
}

int SetLogRequest() {
  zyn::named::NamedError err;
  std::lock_guard<std::recursive_mutex> lk(core_lock());
  if (!g_presence.is_open()) return 0;
  return g_presence.set(&err) == zyn::named::kNamedOk ? 0 : LGW_RC_PRESENCE_SET + err.sys;
}

int rpwwake() {
  const int rc = SetLogRequest();
  LGW_TRACE("l", rc == 0 ? 16 : 1, "%s: rc=%d", "rpwwake", rc);
  return rc;
}

void presence_close() {
  std::lock_guard<std::recursive_mutex> lk(core_lock());
  g_presence.close();
}

int MonitorLog(const char* group, const char* name, int nargs, ...) {
  std::string entry;
  {
    std::lock_guard<std::recursive_mutex> lk(core_lock());
    char language[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "LANGUAGE", language) != 0 || language[0] == '\0') std::strcpy(language, " ");
    va_list ap;
    va_start(ap, nargs);
    LPMSGTEXT* msg = nullptr;
    const int rc = lpmsg(LPMSG_ALLOC, &msg, language, group, name, static_cast<short>(nargs), &ap);
    va_end(ap);
    if (rc != 0 || msg == nullptr) {
      std::free(msg);
      LPDIAG("zynlgw", "l", 1, "MonitorLog: message %s of %s cannot be built, rc %d", name, group, rc);
      return rc != 0 ? rc : LGW_RC_LOG_ADD;
    }
    const uint32_t now = static_cast<uint32_t>(kox_time(nullptr));
    entry.push_back(static_cast<char>(now & 0xFF));
    entry.push_back(static_cast<char>((now >> 8) & 0xFF));
    entry.push_back(static_cast<char>((now >> 16) & 0xFF));
    entry.push_back(static_cast<char>((now >> 24) & 0xFF));
    entry += std::string(1, msg->msgclass[0]) + ": " + msg->text;
    LPDIAG("zynlgw", "l", 9, "%s: time_nl %x s_full_msg=%s", "MonitorLog", now, entry.c_str() + 4);
    std::free(msg);
  }
  return rpwmsg(entry.c_str());
}

}  // namespace zyn::lgw
