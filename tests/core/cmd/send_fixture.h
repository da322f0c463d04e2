// Helpers of the SEND, RECV and EERP tests: the installation of the command
// tests plus the tables of the send side (ST, OP, RT, TR, SL, SS, EC, LM,
// FK), the parameters SEND reads, a local station, partner stations with
// their ODETTE ids, files to send, a reply record, and a settable clock.
//
// The clock: this test program defines the utility library's kox_time, so
// that the core's "now" (the command time and the next time of day) is the
// value a test sets; 0 means the real clock.
#ifndef ZYN_TESTS_CORE_CMD_SEND_FIXTURE_H
#define ZYN_TESTS_CORE_CMD_SEND_FIXTURE_H

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd_fixture.h"
#include "core/tables/fkfs.h"
#include "core/cmd/zyncmd.h"
#include "cmd_reply.h"
#include "core/tables/lmlt.h"
#include "core/tables/routing.h"
#include "core/tables/sl.h"
#include "core/tables/ss.h"

namespace zyn::sendtest {

using namespace zyn::cmdtest;

// The fixed "now" of the clock below (seconds since 1970; 0 real time).
inline int32_t g_now = 0;

// "YYYY/MM/DD HH:MM:SS" (UTC, the fixture's time zone) as seconds.
inline int32_t at(const char *text) {
  std::tm tm{};
  if (::strptime(text, "%Y/%m/%d %H:%M:%S", &tm) == nullptr) return 0;
  return static_cast<int32_t>(::timegm(&tm));
}

// A reply record of the user-command entry.
using Reply = zyn::cmdtest::CmdReply;

// Runs one command text; its result.
inline int run(const std::string &text, Reply &r) { return zyncmd(text.c_str(), r.rec()); }

inline void add_station(const char *sid, const char *type, const char *oid, const char *security = "",
                        const char *useuls = "") {
  zyn::cmdtest::add_st(sid, type);
  if (oid == nullptr) return;
  OPelem op{};
  std::strncpy(op.SID, sid, sizeof op.SID - 1);
  std::strncpy(op.ODETTEID, oid, sizeof op.ODETTEID - 1);
  std::strncpy(op.SECURITY, security, sizeof op.SECURITY - 1);
  std::strncpy(op.USEULS, useuls, sizeof op.USEULS - 1);
  ASSERT_EQ(insOPelem(&op), 0) << sid;
}

inline void add_route(const char *dest, const char *neighbour) {
  RTelem rt{};
  std::strncpy(rt.SIDDEST, dest, sizeof rt.SIDDEST - 1);
  std::strncpy(rt.SIDNEIGHB, neighbour, sizeof rt.SIDNEIGHB - 1);
  rt.PRIORITY = 10;
  ASSERT_EQ(zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES(?, ?, ?)",
                         zyn::sql::in(std::string(dest), std::string(neighbour), rt.PRIORITY)),
            0);
}

inline void add_restriction(const char *org, const char *dest, const char *neighbour, const char *vdsn) {
  TRelem tr{};
  std::strcpy(tr.DIRECTION, "S");
  std::strncpy(tr.SIDORG, org, sizeof tr.SIDORG - 1);
  std::strncpy(tr.SIDDEST, dest, sizeof tr.SIDDEST - 1);
  std::strncpy(tr.SIDNEIGHB, neighbour, sizeof tr.SIDNEIGHB - 1);
  std::strncpy(tr.VDSN, vdsn, sizeof tr.VDSN - 1);
  ASSERT_EQ(insTRelem(&tr), 0);
}

// The ET rows of a send entry in the order the table returns them.
inline std::vector<ETelem> et_rows(int32_t cnse) {
  std::vector<ETelem> rows;
  ETelem h{};
  if (getETelemListByCnse(cnse, &h) == 0) {
    for (const ETelem *r = &h; r != nullptr; r = r->next) rows.push_back(*r);
    (void)freeETlist(&h);
  }
  return rows;
}

// Gives the current user a user row with privilege priv and USERSID usersid.
inline void set_user_sid(const char *priv, const char *usersid) {
  set_user(priv);
  BTelem bt{};
  const std::string uid = current_user();
  ASSERT_EQ(getBTelemByUid(uid.c_str(), &bt), 0);
  std::strncpy(bt.USERSID, usersid, sizeof bt.USERSID - 1);
  ASSERT_EQ(updBTelem(&bt), 0);
}

inline KTelem kt_of(int32_t cn) {
  KTelem kt{};
  if (getKTelemByCn(cn, &kt) != 0) kt = KTelem{};
  return kt;
}

// A fresh installation with the send side's tables, the stations LOCAL1
// (the local station, type R), PART1 (ODETTE id OPART1) and PART2 (OPART2),
// the parameters SEND reads, a user row of privilege U with USERSID USTAT
// (a station of type U), and files in the temporary directory.
class SendTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    g_now = 0;
    in_child([] {
      open_db();
      const int created = createSTtable() | createRTtable() | createTRtable() | createSLtable() |
                          createSStable() | createECtable() | createLMtable() | createNKtable();
      ASSERT_EQ(created, 0);
      add_send_parms();
      add_station("LOCAL1", "R", "OLOCAL1");
      add_station("PART1", "P", "OPART1");
      add_station("PART2", "P", "OPART2");
      add_station("USTAT", "U", "OUSTAT");
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    });
    file_ = tmp_.file("out.dat");
    write_file(file_, std::string(5000, 'x'));
  }

  using CmdTest::as_user;
  // Runs check in a child with the database open and a user row of
  // privilege priv; check gets the file to send.
  void as_user(const char *priv, const std::function<void(const std::string &file)> &check) const {
    const std::string file = file_;
    in_child([&] {
      open_db();
      set_user(priv);
      check(file);
    });
  }

  // A file of the temporary directory with the content.
  std::string make_file(const std::string &name, const std::string &content) {
    const std::string path = tmp_.file(name);
    write_file(path, content);
    return path;
  }

  std::string file_;
};

}  // namespace zyn::sendtest

// The clock of this test program (see above); the header is included by one
// source file per test program.
extern "C" int32_t kox_time(int32_t *out) {
  const int32_t now = zyn::sendtest::g_now != 0 ? zyn::sendtest::g_now : static_cast<int32_t>(std::time(nullptr));
  if (out != nullptr) *out = now;
  return now;
}

#endif
