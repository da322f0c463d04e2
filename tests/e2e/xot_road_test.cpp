// OFTP over X.25 in XOT frames between two installations on loopback, each
// with its monitor running and no TCP/IP listener: the XP rows name the
// partner's router (ALIAS) and the own listening address (RECV_ALIAS) on
// free ports, the NK rows give X.25 the priority, and MAXX25RCV makes the
// transmitter keep one X.25 listener per XP channel.  A user's SEND /CREATE
// arrives byte for byte and its end-to-end response comes back over X.25
// too, for links "XOTI" and "XOTX" (window 2), packet sizes 128 and 4,096,
// the D bit on and off; a call cut in the middle of the file is restarted
// and the file arrives once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/station.h"
#include "tests/e2e/road.h"
#include "tests/support/case_name.h"
#include "tests/support/cut_proxy.h"
#include "tests/support/fields.h"

namespace zyn::e2e {
namespace {

using zyn::test::CutProxy;
using zyn::test::CutRule;
using zyn::test::read_file;
using zyn::test::write_file;

struct Line {
  const char* link;
  int32_t packet_size;
  int16_t dbit;
};

// An XP row of the site's database.
void xp_row(const std::string& sid, const std::string& alias, const std::string& recv_alias,
            const std::string& xaddress, const Line& l) {
  const int32_t n = 1, sessions = 2, rcv_n = 1;
  ASSERT_EQ(zyn::sql::exec({"INSERT INTO XP (SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, "
                            "LINK, FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, "
                            "SESSIONS, L3PACKETSZ, ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT) "
                            "VALUES(?, ?, ?, ?, ?, ' ', '20', ' ', ?, ' ', ?, ' ', 0, 0, 0, ' ', 'S', ?, ?, ' ', ' ', "
                            "' ', 0, ?, 0)"},
                           zyn::sql::in(sid, alias, recv_alias, n, xaddress, l.link, l.dbit, sessions, l.packet_size,
                                        rcv_n)),
            0)
      << sid;
}

class XotRoad : public Road {
 protected:
  XotRoad() {
    ports_[0] = zyn::test::free_loopback_port();
    ports_[1] = zyn::test::free_loopback_port();
    for (Site* s : {&a_, &b_}) {
      s->set_parm("TCPIPRCV", "0");  // only X.25 listens: a session that arrives came over XOT
      s->set_parm("MAXX25RCV", "1");
      // A send that failed with the line is tried again a second later.
      s->set_parm("ORETRY", "11111111111111111111");
      s->set_parm("RETRY", "00/00/00 00:00:01");
      // The largest exchange buffer and credit, both directions.
      const std::string partner = s == &a_ ? b_.sid() : a_.sid();
      s->in_db([&] {
        const int32_t buffer = 99999, credit = 999;
        ASSERT_EQ(zyn::sql::exec("UPDATE OP SET OEXBUF = ?, OCREVAL = ? WHERE SID = ?",
                                 zyn::sql::in(buffer, credit, partner)),
                  0);
      });
    }
  }

  uint16_t xot_port(const Site& s) const { return &s == &a_ ? ports_[0] : ports_[1]; }
  static const char* xaddress(const Site& s) { return s.sid() == "ALPHA" ? "1001" : "2002"; }

  // The XP rows of both sites (the partner's router of a at router_port, 0:
  // b's own listener) and their NK rows of X.25 before those of TCP/IP.
  void lines(const Line& l, uint16_t router_port = 0) {
    for (Site* s : {&a_, &b_}) {
      Site& other = s == &a_ ? b_ : a_;
      const uint16_t to = s == &a_ && router_port != 0 ? router_port : xot_port(other);
      const std::string own = s->sid(), partner = other.sid(), own_x = xaddress(*s), partner_x = xaddress(other);
      const std::string listen = "127.0.0.1:" + std::to_string(xot_port(*s));
      const std::string router = "127.0.0.1:" + std::to_string(to);
      s->in_db([&] {
        xp_row(own, " ", listen, own_x, l);
        xp_row(partner, router, " ", partner_x, l);
        NKelem nk{};
        zyn::test::put(nk.SID, partner);
        zyn::test::put(nk.FTP, "O");
        zyn::test::put(nk.PROTOCOL, "X");
        nk.PRIORITY = 1;
        zyn::test::put(nk.AUTODIAL, "Y");
        nk.PSESSIONS = 2;
        ASSERT_EQ(insNKelem(&nk), 0);
      });
    }
  }

  void start() {
    for (Site* s : {&a_, &b_}) monitors_.push_back({s, s->start("zynmon", {"console"})});
    for (Site* s : {&a_, &b_}) ASSERT_TRUE(zyn::test::wait_for_listener(xot_port(*s))) << logs();
  }

  void send(const std::string& file, const std::string& vdsn) {
    const std::string reply =
        command(a_, "SEND /CREATE DSN='" + file + "' (SID=" + b_.sid() + " DSNNEW=" + vdsn + ")");
    EXPECT_EQ(reply.substr(0, 2), "0 ") << reply;
  }
  bool all_ended() const { return open_commands(a_) == "none" && open_commands(b_) == "none"; }
  std::string state() const {
    return "---- " + a_.sid() + ":\n" + all_commands(a_) + "---- " + b_.sid() + ":\n" + all_commands(b_) +
           deliveries(b_) + logs();
  }
  // The file arrived whole, once, and its end-to-end response ended the send.
  void expect_delivered_once(const std::string& bytes, const std::string& vdsn) {
    ASSERT_TRUE(eventually([&] { return read_file(b_.file("usrdat/" + vdsn)) == bytes; })) << state();
    ASSERT_TRUE(eventually([&] { return all_ended(); })) << state();
    EXPECT_TRUE(eventually([&] { return count_of(monitor_log(a_), "<OFTP_RCVEERP") == 1; }, 20000))
        << monitor_log(a_);
    EXPECT_EQ(count_of(monitor_log(b_), "<IZ_DELIVERED"), 1) << monitor_log(b_);
  }

  uint16_t ports_[2] = {};
};

struct FileCase {
  const char* name;
  Line line;
  size_t size;
};
class XotFiles : public XotRoad, public ::testing::WithParamInterface<FileCase> {};

TEST_P(XotFiles, ArriveAndTheirResponseComesBack) {
  const FileCase& c = GetParam();
  lines(c.line);
  start();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(c.size, 5);
  write_file(a_.file("out.dat"), bytes);
  send(a_.file("out.dat"), "OVERXOT");
  expect_delivered_once(bytes, "OVERXOT");
  // b's listener took the call and the transmitter started the next one on
  // the channel at once.
  EXPECT_GE(count_of(monitor_log(b_), "<XOT_READY"), 2) << monitor_log(b_);
}

constexpr size_t kMiB = 1 << 20;
const FileCase kFiles[] = {
    {"EmptyAtPacketSize128", {"XOTI", 128, 0}, 0},
    {"OneByteWithTheDBit", {"XOTX", 128, 1}, 1},
    {"QuarterMebibyteAtPacketSize128WithTheDBit", {"XOTI", 128, 1}, kMiB / 4},
    {"OneMebibyteInWindow2AtPacketSize4096", {"XOTX", 4096, 0}, kMiB},
    {"TwentyMebibytesAtPacketSize4096", {"XOTI", 4096, 0}, 20 * kMiB},
    {"TwentyMebibytesInWindow2WithTheDBit", {"XOTX", 4096, 1}, 20 * kMiB},
};
INSTANTIATE_TEST_SUITE_P(XotRoad, XotFiles, ::testing::ValuesIn(kFiles), zyn::test::NamedCase());

// The first call to b's router is cut after 1 MiB of the file went out; the
// transmitter tries again, the file restarts where b stood and arrives once.
TEST_F(XotRoad, CutCallRestartsAndTheFileArrivesOnce) {
  CutProxy proxy(xot_port(b_), {CutRule::Direction::kOut, 0, 1, static_cast<int64_t>(kMiB)}, a_.file("proxy.txt"));
  ASSERT_NE(proxy.port(), 0);
  lines({"XOTI", 4096, 0}, proxy.port());
  start();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(4 * kMiB, 6);
  write_file(a_.file("cut.dat"), bytes);
  send(a_.file("cut.dat"), "CUTXOT");
  expect_delivered_once(bytes, "CUTXOT");
  // A second session sent the file again (from b's restart point).
  const std::string log = monitor_log(a_);
  EXPECT_GE(count_of(log, "<OFTP_SEND"), 2) << log;
  // The proxy writes the line of a call once both its sides have closed.
  std::vector<std::string> calls;
  EXPECT_TRUE(eventually([&] { return (calls = proxy.connections()).size() >= 2; }, 20000)) << state();
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(calls[0].find(" cut "), std::string::npos) << calls[0];
}

}  // namespace
}  // namespace zyn::e2e
