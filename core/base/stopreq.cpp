// Stop-request events and D-channel activation events.
//
// Every process that takes part initialises the events selected by a bit set
// (iWho): it opens each event when some process holds it, else creates it
// reset, and keeps one handle per event for the rest of its life or until
// DeInitStopRequest.  A requester sets the target's event; the target sees it
// at its next poll.  The events are manual-reset and live in the database
// directory's runtime directory (platform/named); an event nobody holds any
// more, also one left set by a process that crashed, starts reset for the
// next process that creates it.
//
// The seven events, in the order of the polls, with the poll's result and
// their error bases (create, set, poll, reset) are one table (kSlots).
//
// Invariants:
//   1. A slot is initialised exactly while its handle is open.
//   2. A poll never sleeps longer than 10 ms at a time.
//   3. Setting or resetting twice is the same as once: requests for several
//      priorities merge bit by bit.
//
// Uses: lpenv (DB), lpdiag (traces), platform/named.
#include "core/base/stopreq.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "platform/named/named.h"

namespace {

using zyn::named::NamedError;
using zyn::named::NamedEvent;
using zyn::named::NamedStep;

constexpr int kPollStepMs = 10;

struct SlotSpec {
  const char* label;    // what the traces call the event
  const char* pattern;  // name pattern; %s the directory (and %d the process)
  int who;
  int priority;  // 0: the event ignores the priority
  int result;    // result of a poll that finds it set
  int err_create, err_set, err_poll, err_reset;
};

constexpr std::array<SlotSpec, 7> kSlots = {{
    {"transmitter stop", "stopevent/%s/zynxmt", STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP,
     STOPREQ_RC_STOP_NOW, STOPREQ_ERR_XMT_STOP_CREATE, STOPREQ_ERR_XMT_STOP_SET,
     STOPREQ_ERR_XMT_STOP_POLL, STOPREQ_ERR_XMT_STOP_RESET},
    {"transmitter end", "endevent/%s/zynxmt", STOPREQ_TRANSMITTER, STOPREQ_PRIO_END,
     STOPREQ_RC_STOP, STOPREQ_ERR_XMT_END_CREATE, STOPREQ_ERR_XMT_END_SET,
     STOPREQ_ERR_XMT_END_POLL, STOPREQ_ERR_XMT_END_RESET},
    {"log gateway stop", "stopevent/%s/zynlgw", STOPREQ_LOGGATEWAY, 0, STOPREQ_RC_STOP,
     STOPREQ_ERR_LGW_CREATE, STOPREQ_ERR_LGW_SET, STOPREQ_ERR_LGW_POLL, STOPREQ_ERR_LGW_RESET},
    {"monitor stop", "stopevent/%s/zynmon", STOPREQ_MONITOR, 0, STOPREQ_RC_STOP,
     STOPREQ_ERR_MON_CREATE, STOPREQ_ERR_MON_SET, STOPREQ_ERR_MON_POLL, STOPREQ_ERR_MON_RESET},
    {"deactivate", "deactevent/%s/zyncom%d", STOPREQ_COMPROC, STOPREQ_PRIO_DEACT,
     STOPREQ_RC_DEACT, STOPREQ_ERR_DEACT_CREATE, STOPREQ_ERR_DEACT_SET,
     STOPREQ_ERR_DEACT_POLL, STOPREQ_ERR_DEACT_RESET},
    {"activate", "actevent/%s/zyncom%d", STOPREQ_COMPROC, STOPREQ_PRIO_ACT, STOPREQ_RC_ACT,
     STOPREQ_ERR_ACT_CREATE, STOPREQ_ERR_ACT_SET, STOPREQ_ERR_ACT_POLL, STOPREQ_ERR_ACT_RESET},
    {"receive-activate", "rcvactevent/%s/zyncom%d", STOPREQ_COMPROC, STOPREQ_PRIO_RCVACT,
     STOPREQ_RC_RCVACT, STOPREQ_ERR_RCVACT_CREATE, STOPREQ_ERR_RCVACT_SET,
     STOPREQ_ERR_RCVACT_POLL, STOPREQ_ERR_RCVACT_RESET},
}};
constexpr std::size_t kFirstComSlot = 4;

// Per-process state of one event.
struct Slot {
  std::string name;    // built by InitStopRequest / InitDChannelRequest
  std::string db_dir;  // where its object lives
  NamedEvent event;    // open = initialised
};
std::array<Slot, kSlots.size()> g_slots;

// The database directory (environment key DB) into *db_dir; 0 or
// STOPREQ_ERR_DB plus the environment service's code.
int read_db_dir(std::string* db_dir) {
  char value[LPENV_VALUE_SIZE] = "";
  int rc = lpenv(LPENV_GETENV, "DB", value);
  if (rc != 0) return STOPREQ_ERR_DB + rc;
  *db_dir = value;
  return 0;
}

// The directory as it appears inside event names: ':' -> 'q', '\' -> '/'.
std::string name_dir(const std::string& db_dir) {
  std::string out = db_dir;
  for (char& c : out) {
    if (c == ':') c = 'q';
    if (c == '\\') c = '/';
  }
  return out;
}

// Fills pattern; 0 or STOPREQ_ERR_NAME when the name reaches the limit.
int build_name(const char* pattern, const std::string& dir, int n, std::string* out) {
  char buf[STOPREQ_NAME_LIMIT + 1];
  int len = std::snprintf(buf, sizeof buf, pattern, dir.c_str(), n);
  if (len < 0 || len >= STOPREQ_NAME_LIMIT) return STOPREQ_ERR_NAME;
  *out = buf;
  return 0;
}

// Does a call with iWho (and, when use_priority, iPriority) select slot i?
bool selects(std::size_t i, int iWho, bool use_priority, int iPriority) {
  const SlotSpec& s = kSlots[i];
  if ((iWho & s.who) == 0) return false;
  return !use_priority || s.priority == 0 || (iPriority & s.priority) != 0;
}

// The number of a failed operation: the runtime directory's failures have
// their own bases, everything else the event's.
int failure_code(const NamedError& err, int base) {
  if (err.step == NamedStep::kRunDir) return STOPREQ_ERR_ACCESS_DIR + err.sys;
  if (err.step == NamedStep::kRunDirMode) return STOPREQ_ERR_ACCESS_SET + err.sys;
  return base + err.sys;
}

int check_events(const char* fn, int iWho, bool use_priority, int iPriority, int iTemp) {
  auto start = std::chrono::steady_clock::now();
  int rc = 0;
  for (;;) {
    for (std::size_t i = 0; i < kSlots.size() && rc == 0; ++i) {
      if (!selects(i, iWho, use_priority, iPriority) || !g_slots[i].event.is_open()) continue;
      bool set = false;
      NamedError err;
      if (g_slots[i].event.poll(&set, &err) != zyn::named::kNamedOk) {
        rc = failure_code(err, kSlots[i].err_poll);
      } else if (set) {
        rc = kSlots[i].result;
      }
      LPDIAG("zynLib", "n", 4, "%s: iWho=%d, %s event polled, rc=%d", fn, iWho, kSlots[i].label,
             rc);
    }
    if (rc != 0) break;
    auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    if (used >= iTemp) break;
    long rest = static_cast<long>(iTemp - used);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(kPollStepMs, rest)));
  }
  LPDIAG("zynLib", "n", 6, "%s: iWho=%d, rc=%d, iTemp=%d returned", fn, iWho, rc, iTemp);
  return rc;
}

}  // namespace

extern "C" {

int InitStopRequest(int iWho) {
  const char* fn = "rpwsrf: InitStopRequest";
  std::string db_dir;
  int rc = read_db_dir(&db_dir);
  if (rc != 0) return rc;
  std::string dir = name_dir(db_dir);
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    if (!selects(i, iWho, false, 0) || g_slots[i].event.is_open()) continue;
    Slot& slot = g_slots[i];
    if (i < kFirstComSlot) {
      rc = build_name(kSlots[i].pattern, dir, 0, &slot.name);
      if (rc != 0) return rc;
      slot.db_dir = db_dir;
    } else if (slot.name.empty()) {
      return STOPREQ_ERR_NAME;  // the activation names come from InitDChannelRequest
    }
    bool created = false;
    NamedError err;
    if (slot.event.open_or_create(slot.db_dir, slot.name, &created, &err) !=
        zyn::named::kNamedOk) {
      rc = failure_code(err, kSlots[i].err_create);
      LPDIAG("zynLib", "n", 2, "%s: the event cannot be made, iWho=%d, rc=%d", fn, iWho, rc);
      return rc;
    }
    if (created) {
      LPDIAG("zynLib", "n", 4, "%s: event made, iWho=%d, rc=%d", fn, iWho, 0);
    } else {
      LPDIAG("zynLib", "n", 4, "%s: event opened, iWho=%d, rc=%d", fn, iWho, 0);
    }
  }
  return 0;
}

int InitDChannelRequest(int iWho, int n) {
  if ((iWho & STOPREQ_COMPROC) == 0) {
    std::printf("function %s: Should never happen !!!!!!!!!!!!!!!\n",
                "rpwsrf: InitDChannelRequest");
    std::fflush(stdout);
  }
  std::string db_dir;
  int rc = read_db_dir(&db_dir);
  if (rc != 0) return rc;
  std::string dir = name_dir(db_dir);
  for (std::size_t i = kFirstComSlot; i < kSlots.size(); ++i) {
    if (g_slots[i].event.is_open()) continue;  // stays with the process it was opened for
    std::string name;
    rc = build_name(kSlots[i].pattern, dir, n, &name);
    if (rc != 0) return rc;
    g_slots[i].name = name;
    g_slots[i].db_dir = db_dir;
  }
  return InitStopRequest(iWho);
}

int SetStopRequest(int iWho, int iPriority) {
  const char* fn = "rpwsrf: SetStopRequest";
  LPDIAG("zynLib", "n", 5, "%s: iWho=%d, Priority=%d", fn, iWho, iPriority);
  int rc = 0;
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    if (!selects(i, iWho, true, iPriority) || !g_slots[i].event.is_open()) continue;
    NamedError err;
    if (g_slots[i].event.set(&err) != zyn::named::kNamedOk) {
      if (rc == 0) rc = failure_code(err, kSlots[i].err_set);
      continue;
    }
    LPDIAG("zynLib", "n", 4, "%s: iWho=%d, Priority=%d OK", fn, kSlots[i].who, iPriority);
  }
  LPDIAG("zynLib", "n", 4, "%s: rc=%d", fn, rc);
  return rc;
}

int CheckStopRequest(int iWho, int iTemp) {
  return check_events("rpwsrf: CheckStopRequest", iWho, false, 0, iTemp);
}

int CheckCertainStopRequest(int iWho, int iPriority, int iTemp) {
  return check_events("rpwsrf: CheckCertainStopRequest", iWho, true, iPriority, iTemp);
}

int ResetStopRequest(int iWho) {
  int rc = 0;
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    if (!selects(i, iWho, false, 0) || !g_slots[i].event.is_open()) continue;
    NamedError err;
    if (g_slots[i].event.reset(&err) != zyn::named::kNamedOk && rc == 0) {
      rc = failure_code(err, kSlots[i].err_reset);
    }
  }
  LPDIAG("zynLib", "n", 4, "%s: iWho=%d, rc=%d", "rpwsrf: ResetStopRequest", iWho, rc);
  return rc;
}

int DeInitStopRequest(void) {
  for (std::size_t i = 0; i < kFirstComSlot; ++i) g_slots[i].event.close();
  return 0;
}

}  // extern "C"
