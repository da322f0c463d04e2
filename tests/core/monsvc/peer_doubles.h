// Stand-ins for the monitor services of other modules that the command-end
// handling and the due-command selection call (monitor log, internal
// command stack, transfer statistics, command deletion, timers, route
// cache, follow-up jobs), installed in their table of peers (peers.h)
// before the tests run, and recording their calls.  The monitor log formats
// the message with the shipped catalogue, so a message whose arguments do
// not match its entry shows as "!rc".
#ifndef ZYN_TESTS_CORE_MONSVC_PEER_DOUBLES_H
#define ZYN_TESTS_CORE_MONSVC_PEER_DOUBLES_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/base/msgcat.h"
#include "core/monsvc/peers.h"

namespace zyn::peers {

// One monitor log call; text is the formatted message, or "!" and the return code when formatting
// failed.
struct Logged {
  std::string name, text;
};
// One pushed command; a null params pointer is recorded as an empty string.
struct Pushed {
  std::string name;
  int16_t priority;
  std::string params;
};
// The arguments of one rpmstat call without size. The double fills it by position, so the fields
// must keep the order of its initializer.
struct Stat {
  int16_t direction;
  int32_t cn, cn2;
  std::string uid, vdsn, dsn, dtcreat, sidorig, siddest, label, dtend;
  int64_t bytes;
  std::string format;
  int32_t sendatt;
  std::string status, delreason, action;
};

// The static inside an inline function gives all including sources one shared list. Nothing in
// this header empties it, so a test that counts entries must clear it through the reference first.
inline std::vector<Logged> &logged() {
  static std::vector<Logged> v;
  return v;
}
inline std::vector<Pushed> &stack() {
  static std::vector<Pushed> v;
  return v;
}
inline std::vector<Stat> &stats() {
  static std::vector<Stat> v;
  return v;
}
// Entries have the form key:CMDTYPE, as rpmdcm builds them.
inline std::vector<std::string> &deleted() {
  static std::vector<std::string> v;
  return v;
}
inline std::vector<int32_t> &jobs() {
  static std::vector<int32_t> v;
  return v;
}
// Input rather than a record: tests fill in destination and neighbour, and the rpmst double looks
// them up.
inline std::map<std::string, std::string> &routes() {
  static std::map<std::string, std::string> m;
  return m;
}
inline int &spout_calls() {
  static int n = 0;
  return n;
}
inline int &garia_calls() {
  static int n = 0;
  return n;
}
inline int &checkie_calls() {
  static int n = 0;
  return n;
}

// The messages of that name.
inline std::vector<std::string> texts(const std::string &name) {
  std::vector<std::string> out;
  for (const Logged &l : logged())
    if (l.name == name) out.push_back(l.text);
  return out;
}
inline int count(const std::string &name) { return static_cast<int>(texts(name).size()); }

// Building a std::string from a null pointer is undefined, so null gets a visible marker that also
// differs from an empty text.
inline std::string str(const char *s) { return s != nullptr ? s : "(null)"; }

}  // namespace zyn::peers

namespace doubles {

// nargs must match the number of variadic arguments, since lpmsg walks them by it. The result is 0
// even when formatting fails, so the caller carries on and the failure shows in the recorded text.
inline int rpmlog(const char *name, int nargs, ...) {
  va_list ap;
  va_start(ap, nargs);
  LPMSGTEXT *msg = nullptr;
  const int rc = lpmsg(LPMSG_ALLOC, &msg, "E", "MONITOR", name, static_cast<short>(nargs), &ap);
  va_end(ap);
  // The text is copied before msg is freed; freeing a null msg does nothing.
  std::string text = rc == 0 && msg != nullptr ? std::string(msg->text) : "!" + std::to_string(rc);
  std::free(msg);
  zyn::peers::logged().push_back({name, text});
  return 0;
}

// Accepts the push operation '[' alone; another one gets 99 and leaves no record.
inline int rpmcmd(int op, char *name, int16_t *priority, char *params) {
  if (op != '[') return 99;
  zyn::peers::stack().push_back({name, *priority, params != nullptr ? params : ""});
  return 0;
}

inline int rpmstat(int16_t direction, int32_t cn, int32_t cn2, const char *uid, const char *vdsn, const char *dsn,
                   const char *dtcreat, const char *sidorig, const char *siddest, const char *label,
                   const char *dtend, int64_t bytes, int64_t size, const char *format, int32_t sendatt,
                   const char *status, const char *delreason, const char *action) {
  (void)size;
  using zyn::peers::str;
  zyn::peers::stats().push_back({direction, cn, cn2, str(uid), str(vdsn), str(dsn), str(dtcreat), str(sidorig),
                            str(siddest), str(label), str(dtend), bytes, str(format), sendatt, str(status),
                            str(delreason), str(action)});
  return 0;
}

// The size is compared with RPMDCM_ITEM before the cast, so a caller passing a different structure
// gets 99 instead of being misread.
inline int rpmdcm(const char *key, void *item, long size) {
  if (item == nullptr || size != static_cast<long>(sizeof(RPMDCM_ITEM))) return 99;
  zyn::peers::deleted().push_back(std::string(key) + ":" + static_cast<RPMDCM_ITEM *>(item)->CMDTYPE);
  return 0;
}

// The comma operator counts the call and then yields 0 as the result.
inline int rpmdb_spout() { return ++zyn::peers::spout_calls(), 0; }
inline int rpmgaria() { return ++zyn::peers::garia_calls(), 0; }
inline int checkIE() { return ++zyn::peers::checkie_calls(), 0; }

// Serves lookups in the neighbour cache and nothing else: 8 for another request or a null key, 4
// for an unknown destination. A null value just asks whether a route exists; otherwise the buffer
// must have room for the neighbour and its terminator.
inline int rpmst(int operation, int cache, const char *key, void *value) {
  if (operation != STGET || cache != STSIDNEIGHB || key == nullptr) return 8;
  auto it = zyn::peers::routes().find(key);
  if (it == zyn::peers::routes().end()) return 4;
  if (value != nullptr) std::strcpy(static_cast<char *>(value), it->second.c_str());
  return 0;
}

// Records the command number and returns a fixed nonzero value, so a caller that treats nonzero as
// failure would notice.
inline int rpmjobs(int32_t cn, int16_t success, int16_t force) {
  (void)success;
  (void)force;
  zyn::peers::jobs().push_back(cn);
  return 1235;
}

}  // namespace doubles

// Installs the stand-ins in the peers' table before the first test.
class PeerDoubles : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because its address is handed to set_peers and must stay valid after SetUp returns.
    // The entries are matched by position.
    static const zyn::mo::Peers kDoubles{doubles::rpmlog,      doubles::rpmcmd,   doubles::rpmstat,
                                       doubles::rpmdcm,      doubles::rpmdb_spout, doubles::rpmgaria,
                                       doubles::checkIE,     doubles::rpmst,    doubles::rpmjobs};
    zyn::mo::set_peers(&kDoubles);
  }
};
// As an inline variable this is initialized once per program, however many sources include the
// header, so the environment is registered once. GoogleTest takes ownership of the object.
inline ::testing::Environment *const kPeerDoubles = ::testing::AddGlobalTestEnvironment(new PeerDoubles);

#endif
