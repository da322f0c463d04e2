// Helpers of the send-road tests: the monitor services' installation (every
// table, the default parameters, the local station LOCAL1) with the
// partner stations PART1 and PART2, the station FAR behind PART1, the
// post-processing service's directories, rows of send entries and send
// jobs made directly, stand-ins that record the calls the handlers make to
// the follow-up jobs, the user exit, the notifications and the transmitter
// control, and the internal commands pushed.  Checks run in child
// processes, since the environment, the parameter cache, the field cache
// and the engine's state are per process.
#ifndef ZYN_TESTS_SERVER_MON_SENDROAD_FIXTURE_H
#define ZYN_TESTS_SERVER_MON_SENDROAD_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/base/rpdprm.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/monsvc/cmdstack.h"
#include "core/tables/dbident.h"
#include "core/tables/et.h"
#include "core/tables/fieldcache.h"
#include "core/tables/fkfs.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/pt.h"
#include "core/tables/qsqe.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"
#include "server/mon/sendroad.h"
#include "tests/core/monsvc/op_fixture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace zyn::sendroadtest {

using zyn::test::in_child;

// ---- What the handlers called ---------------------------------------------

inline std::vector<std::string> &calls() {
  static std::vector<std::string> v;
  return v;
}
// What the follow-up jobs answer (1234 a job was started, 1235 none).
inline int &jobs_result() {
  static int rc = 1235;
  return rc;
}

inline int rec_xmt(int code) {
  calls().push_back("rpmxmt " + std::to_string(code));
  return 0;
}
inline int rec_jobs(int32_t cn, int16_t success, int16_t force) {
  calls().push_back("rpmjobs " + std::to_string(cn) + " " + std::to_string(success) + " " + std::to_string(force));
  return jobs_result();
}
inline int rec_uee(int32_t code, const char *t1, const char *t2, const char *t3, const char *t4) {
  calls().push_back("zynuee " + std::to_string(code) + "|" + t1 + "|" + t2 + "|" + t3 + "|" + t4);
  return 0;
}
inline int rec_cbb(int32_t cn, const char *name, int nargs, ...) {
  std::string s = "rpmcbb " + std::to_string(cn) + " " + name;
  va_list ap;
  va_start(ap, nargs);
  for (int i = 0; i < nargs; ++i) s += std::string("|") + va_arg(ap, const char *);
  va_end(ap);
  calls().push_back(s);
  return 0;
}
inline const zyn::mon::SendPeers kRecorded{rec_xmt, rec_jobs, rec_uee, nullptr, nullptr, rec_cbb};

// Starts recording (in the child).
inline void observe() {
  calls().clear();
  zyn::mon::set_send_peers(&kRecorded);
}

// The calls recorded whose text begins with prefix, in order.
inline std::vector<std::string> calls_of(const std::string &prefix) {
  std::vector<std::string> v;
  for (const auto &c : calls())
    if (c.rfind(prefix, 0) == 0) v.push_back(c);
  return v;
}

// The internal commands pushed so far, oldest first (the stack is empty
// afterwards).
using zyn::optest::pushed;

// ---- Rows -------------------------------------------------------------------

// "YYYY/MM/DD HH:MM:SS" of UTC (the installation's time zone) as seconds.
inline int32_t at_utc(const char *text) {
  std::tm tm{};
  if (::strptime(text, "%Y/%m/%d %H:%M:%S", &tm) == nullptr) return 0;
  return static_cast<int32_t>(::timegm(&tm));
}

template <size_t N>
void set(char (&field)[N], const std::string &text) {
  zyn::mon::put(field, text.c_str());
}

inline void add_station(const char *sid, const char *oid) {
  STelem st{};
  set(st.SID, sid);
  set(st.NETID, "NET");
  set(st.STATNAME, "Station");
  set(st.SIDTYP, "P");
  ASSERT_EQ(insSTelem(&st), 0) << sid;
  OPelem op{};
  set(op.SID, sid);
  set(op.ODETTEID, oid);
  ASSERT_EQ(insOPelem(&op), 0) << sid;
}

inline void add_route(const std::string &dest, const std::string &neighbour) {
  const int16_t prio = 10;
  ASSERT_EQ(zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES(?, ?, ?)",
                           zyn::sql::in(dest, neighbour, prio)),
            0)
      << dest;
}

// A station's suspension flag (NK row of TCP).
inline void suspend(const char *sid) {
  NKelem nk{};
  set(nk.SID, sid);
  set(nk.FTP, "T");
  set(nk.PROTOCOL, "T");
  nk.FLAGSUSPND = 1;
  ASSERT_EQ(insNKelem(&nk), 0) << sid;
}

inline void add_kt(int32_t cn, const char *type, const char *status, int16_t priority = 50,
                   const char *created = "2026/03/01 10:00:00") {
  KTelem kt{};
  kt.CN = cn;
  set(kt.CMDTYPE, type);
  set(kt.STATUS, status);
  kt.PRIORITY = priority;
  set(kt.DTCREATED, created);
  set(kt.DTSCHEDULE, created);
  set(kt.HELDBY, " ");
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

// The file description of entry or incoming file cn: a file of size_kb
// kilobytes, format F 80, code A.
inline void add_vd(int32_t cn, int32_t size_kb) {
  VDelem vd{};
  vd.CN = cn;
  set(vd.DSNLOCAL, "/data/out.dat");
  set(vd.RECFM, "F");
  vd.MAXRECL = 80;
  vd.APPROXSIZE = size_kb;
  set(vd.FILETYPE, " ");
  set(vd.DISP, "K");
  set(vd.CODE, "A");
  set(vd.STATUSDSN, "o");
  set(vd.VFTYP, "T");
  ASSERT_EQ(insVDelem(&vd), 0);
}

// One recipient of a send entry.
struct Rcpt {
  std::string uid;
  std::string dest;
  int16_t comp = 0;
  int16_t cryp = 0;
  std::string code = "A";
};

// A send entry cn taken by the monitor ("an"): its KT, SE, VD and ET rows.
// infotype "D" a file of size_kb kilobytes; cnie the incoming file it
// forwards (0 none).
inline void add_entry(int32_t cn, const std::vector<Rcpt> &rcpts, int16_t priority = 50, int32_t size_kb = 4,
                      const char *infotype = "D", int32_t cnie = 0, const char *created = "2026/03/01 10:00:00") {
  add_kt(cn, "SE", "an", priority, created);
  SEelem se{};
  se.CN = cn;
  set(se.UIDSENDER, "alice");
  set(se.CIDSENDER, " ");
  set(se.SIDSENDER, "LOCAL1");
  set(se.INFOTYPE, infotype);
  se.CNIE = cnie;
  ASSERT_EQ(insSEelem(&se), 0);
  add_vd(cn, size_kb);
  for (const Rcpt &r : rcpts) {
    ETelem et{};
    set(et.UID, r.uid);
    set(et.CID, " ");
    set(et.SIDDEST, r.dest);
    et.CNSE = cn;
    set(et.VDSN, "PAYROLL");
    set(et.CODE, r.code);
    et.FLAGCOMP = r.comp;
    et.FLAGCRYP = r.cryp;
    set(et.STATUSET, "qn");
    ASSERT_EQ(insETelem(&et), 0) << r.uid << "@" << r.dest;
  }
}

// A send job record cn of entry cnse to neighbour (also its destination)
// for the file PAYROLL; the caller adds what it needs and inserts it.
inline SKelem sk_row(int32_t cn, int32_t cnse, const char *neighbour) {
  SKelem sk{};
  sk.CN = cn;
  sk.CNSE = cnse;
  set(sk.SIDNEIGHB, neighbour);
  set(sk.SIDDEST, neighbour);
  set(sk.VDSN, "PAYROLL");
  return sk;
}

// The send jobs of entry cnse, by command number.
inline std::vector<SKelem> jobs_of(int32_t cnse) {
  std::vector<SKelem> v;
  SKelem head{};
  if (getSKelemList(&head) != 0) return v;
  for (const SKelem *s = &head; s != nullptr; s = s->next)
    if (s->CNSE == cnse) v.push_back(*s);
  (void)freeSKlist(&head);
  return v;
}

inline std::vector<ETelem> rcpts_of(int32_t cnse) {
  std::vector<ETelem> v;
  ETelem head{};
  if (getETelemListByCnse(cnse, &head) != 0) return v;
  for (const ETelem *e = &head; e != nullptr; e = e->next) v.push_back(*e);
  (void)freeETlist(&head);
  return v;
}

inline KTelem kt_of(int32_t cn) {
  KTelem kt{};
  EXPECT_EQ(getKTelemByCn(cn, &kt), 0) << cn;
  return kt;
}

// Replaces the value of parameter name (it must exist).
inline void set_parm(const char *name, const char *value) {
  ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = ? WHERE NAME = ?", zyn::sql::in(std::string(value), std::string(name))),
            0)
      << name;
}

// ---- The installation -------------------------------------------------------

class SendRoad : public zyn::test::FullInstallation {
 protected:
  void SetUp() override {
    FullInstallation::SetUp();
    if (HasFatalFailure()) return;
    spin_ = tmp_.dir("spin");
    spout_ = tmp_.dir("spout");
    environment("SPINDIR = '" + spin_ + "'\nSPOUTDIR = '" + spout_ + "'\n");
    in_db([] {
      add_station("LOCAL1", "OLOCAL1");
      add_station("PART1", "OPART1");
      add_station("PART2", "OPART2");
      add_station("FAR", "OFAR");
      add_route("LOCAL1", "LOCAL1");
      add_route("PART1", "PART1");
      add_route("PART2", "PART2");
      add_route("FAR", "PART1");
      add_route("FAR2", "PART1");
    });
  }

  // Runs check in a child with the database open and the calls recorded.
  static void in_db(const std::function<void()> &check) {
    in_child([&] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      observe();
      check();
    });
  }

  std::string spin_, spout_;
};

}  // namespace zyn::sendroadtest

#endif
