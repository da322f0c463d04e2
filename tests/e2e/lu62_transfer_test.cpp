// OFTP over LU 6.2 between two installations on the CPI-C kit's network:
// each has its LU rows and its TP registration, and its transmitter runs
// and starts its TP starter.  A sender given the letter L allocates the
// partner's TP, the partner's starter starts its receiver, the files arrive
// whole, and the end-to-end responses come back in a later session the
// partner opens the same way.  An unknown TP fails the allocation.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/station.h"
#include "platform/pipe/fifo.h"
#include "platform/registry/registry.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/e2e/road.h"
#include "tests/support/eventually.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

using zyn::e2e::numbers_of;

constexpr const char *kTpKey = "SYSTEM\\CurrentControlSet\\Services\\SnaBase\\Parameters\\TPs\\ZYNRCV\\Parameters";

class Lu62Sites : public ::testing::Test {
 protected:
  Lu62Sites() : a_("ALPHA"), b_("BRAVO") {
    Site::pair(a_, b_);
    net_ = tmp_.dir("net");
    (void)tmp_.dir("registry.ALPHA");
    (void)tmp_.dir("registry.BRAVO");
    for (Site *s : {&a_, &b_}) {
      s->set_parm("OTIMEOUT", "20");
      s->set_parm("SNARCV", "1");
      s->add_env("DBG_LVL = 2\nDBG_TPC = 'g'\n");
      // The station's own row (the receiver reads it) and its partner's.
      const std::string own = lu_of(*s), partner = s == &a_ ? lu_of(b_) : lu_of(a_);
      const std::string other = s == &a_ ? b_.sid() : a_.sid();
      s->in_db([&] {
        add_lu(s->sid(), own, "ZYNRCV");
        add_lu(other, partner, "ZYNRCV");
        // Buffers as large as one LU 6.2 receive takes, and a wide window.
        const int32_t exbuf = 30000, credit = 64;
        ASSERT_EQ(zyn::sql::exec({"UPDATE OP SET OEXBUF = ?, OCREVAL = ?"}, zyn::sql::in(exbuf, credit)), 0);
      });
      // Its TP registration: its own receiver, as the TP setup tool writes it.
      use(*s);
      EXPECT_EQ(registry::set_string(registry::Hive::kMachine, kTpKey, "PathName", Site::program("zyncom")),
                registry::kRegOk);
      EXPECT_EQ(registry::set_string(registry::Hive::kMachine, kTpKey, "Parameters", "/E" + s->env_file() + " /P L"),
                registry::kRegOk);
    }
  }
  ~Lu62Sites() override {
    for (auto &[site, pid] : xmt_) {
      fifo::FifoWriter w;
      if (w.open(site->db_dir(), "zynxmt") == fifo::kFifoOk) (void)w.write_byte('s', 5000);
      if (Site::wait(pid, 30000) < 0) (void)::kill(pid, SIGKILL);
    }
    // The starters end with their transmitters; their sockets go with them.
    for (const char *lu : {"ALPHALU", "BRAVOLU"})
      EXPECT_TRUE(eventually([&] { return ::access((net_ + "/lu." + lu).c_str(), F_OK) != 0; }, 10000)) << lu;
  }

  static std::string lu_of(const Site &s) { return s.sid() + "LU"; }
  static void add_lu(const std::string &sid, const std::string &luname, const std::string &tp) {
    LUelem lu{};
    put(lu.SID, sid);
    put(lu.NETID, "ZYNNET");
    put(lu.LUNAME, luname);
    put(lu.TPNAME, tp);
    put(lu.MODE, "#BATCH");
    put(lu.USERID, "");
    put(lu.PASSWORD, "");
    put(lu.PROFILE, "");
    lu.FLGCONV = 1;
    ASSERT_EQ(insLUelem(&lu), 0) << sid;
  }
  // The kit's settings of the site's processes: the network, the site's own
  // LU, its registry, and where its transmitter finds TPSTART.
  void use(const Site &s) {
    ::setenv("ZYNCPIC_NET", net_.c_str(), 1);
    ::setenv("ZYNCPIC_LU", lu_of(s).c_str(), 1);
    ::setenv("ZYNREGISTRY", tmp_.file("registry." + s.sid()).c_str(), 1);
    ::setenv("SNARoot", ZYN_BIN_DIR, 1);
  }
  void start_xmt(Site &s) {
    use(s);
    xmt_.emplace_back(&s, s.start("zynxmt", {"/e" + s.env_file()}));
    ASSERT_TRUE(eventually([&] { return ::access((net_ + "/lu." + lu_of(s)).c_str(), F_OK) == 0; }, 20000))
        << s.output(xmt_.back().second);
  }
  // One LU 6.2 session that from opens to to: the sender's exit code.
  int session(const Site &from, const Site &to) {
    use(from);
    const pid_t tx = from.start("zyncom", {"/A", to.sid(), "/P", "L", "/E" + from.env_file()});
    const int rc = Site::wait(tx, 120000);
    last_output_ = from.output(tx);
    return rc;
  }
  // Every text the site's processes traced or logged.
  std::string written(const Site &s) const {
    std::string all;
    for (const std::string &f : dir_entries(s.trace_dir())) all += read_file(s.trace_dir() + "/" + f);
    for (const std::string &f : dir_entries(s.dir()))
      if (f.find(".log") != std::string::npos) all += read_file(s.dir() + "/" + f);
    return all;
  }

  TempDir tmp_;
  Site a_, b_;
  std::string net_, last_output_;
  std::vector<std::pair<Site *, pid_t>> xmt_;
};

TEST_F(Lu62Sites, FilesGoOverLu62AndTheirResponsesComeBackInALaterSession) {
  const std::vector<std::pair<int32_t, size_t>> files = {{100, 0}, {102, 1u << 20}, {104, 10u << 20}};
  for (const auto &[cn, size] : files) zyn::e2e::queue_file(a_, b_, cn, zyn::e2e::pattern(size, static_cast<unsigned>(cn)));
  start_xmt(a_);
  start_xmt(b_);
  ASSERT_EQ(session(a_, b_), 0) << last_output_ << written(b_);
  const std::vector<zyn::e2e::Received> got = zyn::e2e::received(b_);
  ASSERT_EQ(got.size(), files.size()) << written(b_);
  for (const auto &[cn, size] : files) {
    bool found = false;
    for (const zyn::e2e::Received &r : got)
      if (r.vdsn == "FILE" + std::to_string(cn)) {
        found = true;
        EXPECT_TRUE(r.complete) << r.vdsn;
        EXPECT_EQ(r.file.size(), size) << r.vdsn;
        EXPECT_TRUE(r.file == zyn::e2e::pattern(size, static_cast<unsigned>(cn))) << r.vdsn;
      }
    EXPECT_TRUE(found) << cn;
  }
  for (const auto &[cn, size] : files) EXPECT_EQ(a_.read([cn = cn] { return zyn::e2e::kt_status(cn); }), "pn") << cn;
  // The receiver was the program of BRAVO's registration, started by its
  // starter, and it named ALPHA's LU as the caller.
  const std::string log = written(b_);
  EXPECT_NE(log.find("LU 6.2: process R_"), std::string::npos) << log;  // LU62_STARTR
  EXPECT_NE(log.find("OFTP: incoming call from ALPHALU."), std::string::npos) << log;

  // BRAVO's responses (as its monitor makes them once the files are
  // delivered) go back when BRAVO calls ALPHA over LU 6.2 in turn.
  b_.in_db([] {
    int32_t qs = 500;
    for (int32_t n : numbers_of("IE")) {
      IEelem ie{};
      ASSERT_EQ(getIEelemByCn(n, &ie), 0);
      QSelem q{};
      q.CN = qs;
      q.CNIE = ie.CN;
      put(q.SIDORIG, ie.SIDSENDER);
      put(q.SIDDEST, "BRAVO");
      put(q.VDSN, ie.VDSN);
      put(q.DTAVAIL, ie.DTAVAIL);
      put(q.SIDNEIGHB, "ALPHA");
      ASSERT_EQ(insQSelem(&q), 0);
      KTelem kt{};
      kt.CN = qs++;
      put(kt.CMDTYPE, "QS");
      put(kt.STATUS, "fn");
      kt.PRIORITY = 50;
      put(kt.DTCREATED, "2026/03/01 10:00:00");
      put(kt.DTSCHEDULE, "2026/03/01 10:00:00");
      ASSERT_EQ(insKTelem(&kt), 0);
    }
  });
  ASSERT_EQ(session(b_, a_), 0) << last_output_ << written(a_);
  EXPECT_EQ(a_.read([] { return std::to_string(numbers_of("QE").size()); }), "3") << written(a_);
  for (int32_t qs : {500, 501, 502}) EXPECT_EQ(b_.read([qs] { return zyn::e2e::kt_status(qs); }), "pn") << qs;
}

TEST_F(Lu62Sites, AnUnknownTpFailsTheAllocationWithTheKitsCode) {
  a_.in_db([] {
    ASSERT_EQ(zyn::sql::exec("UPDATE LU SET TPNAME = ? WHERE SID = ?", zyn::sql::in("NOSUCHTP", "BRAVO")), 0);
  });
  zyn::e2e::queue_file(a_, b_, 100, zyn::e2e::pattern(100, 1));
  a_.set_parm("LITRACELVL", "4");  // the failure also goes into the line log
  start_xmt(b_);
  EXPECT_NE(session(a_, b_), 0);
  const std::string log = written(a_);
  EXPECT_NE(log.find("CMALLC ended with rc = 9"), std::string::npos) << log;
  EXPECT_NE(log.find("LU 6.2 (process S_"), std::string::npos) << log;  // LU62_ERROR
  EXPECT_TRUE(zyn::e2e::received(b_).empty());
}

}  // namespace
}  // namespace zyn::test
