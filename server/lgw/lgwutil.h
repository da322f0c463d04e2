// What the log gateway's threads share: the stop flag, the lock that
// serialises every call into the core (trace, environment, catalogue,
// monitor log), wake-up events, the presence event, the gateway's own
// messages (group LOGW) and its result codes.  Thread-safe.
#ifndef ZYN_SERVER_LGW_LGWUTIL_H
#define ZYN_SERVER_LGW_LGWUTIL_H

#include <condition_variable>
#include <cstdarg>
#include <mutex>

#include "core/base/lpdiag.h"
#include "util/zyn_attr.h"

// Result codes of the gateway (a base plus the system or socket error where
// marked "+").
#define LGW_RC_STOP 97                 // orderly stop
#define LGW_RC_NO_SLOT 6000000         // no free client slot
#define LGW_RC_ACCEPT 6700000          // + accept failed
#define LGW_RC_PORT 7200000            // PORT gives port 0 (or no port)
#define LGW_RC_LOG_THREAD 8000000      // + the log writer cannot be started
#define LGW_RC_DBLOG_THREAD 17300000   // + the database-log writer cannot be started
#define LGW_RC_CLIENT_THREAD 8200000   // + a client thread cannot be started
#define LGW_RC_SOCKET 8600000          // + socket failed
#define LGW_RC_SOCKOPT 8800000         // + a socket option cannot be set
#define LGW_RC_LOCALHOST 8900000       // + "localhost" cannot be resolved
#define LGW_RC_HOST 9000000            // + the server name cannot be resolved
#define LGW_RC_BIND 9100000            // + bind failed
#define LGW_RC_NONBLOCK 9200000        // + non-blocking mode cannot be set
#define LGW_RC_LISTEN 9300000          // + listen failed
#define LGW_RC_SELECT 9400000          // + the accept loop's wait failed
#define LGW_RC_BIND_RETRIES -1         // the address stayed in use
// Client connections.
#define LGW_RC_RECV_SELECT 5800000     // + the wait for data failed
#define LGW_RC_CLOSED 5900000          // the client closed the connection
#define LGW_RC_RECV 7300000            // + recv failed
#define LGW_RC_IDLE 7400000            // the client sent nothing for the idle limit
#define LGW_RC_BAD_FRAME 7600000       // a malformed frame
#define LGW_RC_PANEL_FULL 12800000     // all panel slots in use
#define LGW_RC_PANEL_QUEUE 13400000    // a panel frame cannot be queued
#define LGW_RC_PANEL_SLOT 13500000     // a panel slot number out of range
// Queues and writers.
#define LGW_RC_EMPTY 8400000           // nothing to write
#define LGW_RC_UNUSABLE 7900000        // an unusable queued entry (dropped), or no memory
#define LGW_RC_LOG_ADD 15900000        // no entry or no memory
#define LGW_RC_LOG_GONE 8100000        // the log writer has ended
#define LGW_RC_DBLOG_ADD 16700000      // no text, no memory, or the database-log writer has ended
#define LGW_RC_DBLOG_GONE 17000000     // the database-log writer has ended
#define LGW_RC_RPMMSG 5700000          // + the monitor log's code
#define LGW_RC_DBLOG_NAME 5100000      // no database-log file name
#define LGW_RC_DBLOG_OPEN 81952768     // the database-log file cannot be opened
#define LGW_RC_DBLOG_WRITE 81948672    // a write of the database-log file failed
// The presence event.
#define LGW_RC_PRESENCE_DB 2000000     // + the environment service's code for DB
#define LGW_RC_PRESENCE_CREATE 2100000 // + errno: it cannot be created
#define LGW_RC_PRESENCE_OPEN 2300000   // + errno: it cannot be opened
#define LGW_RC_PRESENCE_SET 2400000    // + errno: it cannot be set

namespace zyn::lgw {

// The lock of every call into the core from any of the gateway's threads;
// recursive, so that a call made under it may trace.
std::recursive_mutex& core_lock();

// The process-wide stop flag: set once, never cleared.
void request_stop();
bool stop_requested();
// For tests of one process: clears the flag.
void reset_stop_for_test();

// An unnamed event that one waiter takes: set() wakes it, wait() takes the
// setting or times out.
class AutoEvent {
 public:
  void set();
  // True when the event was set within timeout_ms (and is reset again).
  bool wait(int timeout_ms);
  // Takes back a setting nobody has waited for.
  void reset();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

// The presence event "zynLogEvent/<db>/lgw": InitLogRequest holds it
// while the gateway runs (mode 0 creates it, mode 1 opens the one another
// process holds), SetLogRequest marks a written log line.  0 or the codes
// above (99: the name is too long; 2100000 + EINVAL: another mode; 2300000 +
// ENOENT: mode 1 and nobody holds it).
inline constexpr int kLogRequestCreate = 0;
inline constexpr int kLogRequestOpen = 1;
ZYN_NODISCARD int InitLogRequest(int mode);
ZYN_NODISCARD int SetLogRequest();
// SetLogRequest with a trace line of its result.
ZYN_NODISCARD int rpwwake();
void presence_close();

// The gateway's own message of a catalogue group (the gateway's is LOGW)
// into the log list, with up to three arguments as the catalogue entry
// declares them, then a 0.  0, the catalogue's code, or the code of the log
// list.
ZYN_NODISCARD int MonitorLog(const char* group, const char* name, int nargs, ...);

}  // namespace zyn::lgw

// A trace line of the gateway, written under the core lock.
#define LGW_TRACE(topics, level, ...)                                            \
  do {                                                                           \
    std::lock_guard<std::recursive_mutex> lgw_trace_lock_(zyn::lgw::core_lock()); \
    LPDIAG("zynlgw", (topics), (level), __VA_ARGS__);                            \
  } while (0)

#endif
