// OFTP over the simulated ISDN exchange between two installations, each
// with its monitor running and no TCP/IP listener: the XP rows name the
// link "CAPI2B1", the ISDN numbers and the X.25 addresses, MAXX25RCV makes
// the transmitter keep one listener on the channel, and capisim is started
// by the test.  Files of 0 B, 1 B, 1 MiB and 10 MiB go both ways with their
// end-to-end responses, in the B channel and in the D channel (ISDN_TEI),
// at packet sizes 128 and 1,024; a call the exchange cuts in the middle of
// a file fails on both sides and the file completes in a later session.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/db/rpdsql.h"
#include "core/tables/station.h"
#include "tests/comm/drivers/isdn/capi_net.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/e2e/road.h"
#include "tests/support/case_name.h"
#include "tests/support/fields.h"

namespace zyn::e2e {
namespace {

using zyn::test::read_file;
using zyn::test::write_file;

struct Line {
  int32_t packet_size;
  bool d_channel;
};

// An XP row: the station's ISDN number and X.25 address; tei is the own
// terminal's in both rows of a site (0: the B channel).
void xp_row(const std::string& sid, const std::string& isdnno, const std::string& xaddress, int32_t packet,
            int32_t tei) {
  const int32_t n = 1, sessions = 1, rcv_n = 1;
  const int16_t dbit = 0;
  ASSERT_EQ(zyn::sql::exec({"INSERT INTO XP (SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, "
                            "LINK, FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, "
                            "SESSIONS, L3PACKETSZ, ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT) "
                            "VALUES(?, ' ', ' ', ?, ?, ' ', '20', ?, 'CAPI2B1', ' ', ?, ' ', 0, 0, 0, ' ', 'S', ?, "
                            "?, ' ', ' ', ' ', ?, ?, 0)"},
                           zyn::sql::in(sid, n, xaddress, isdnno, dbit, sessions, packet, tei, rcv_n)),
            0)
      << sid;
}

class IsdnRoad : public Road {
 protected:
  IsdnRoad() : net_(std::make_unique<capitest::CapiNet>()) {
    for (Site* s : {&a_, &b_}) {
      s->set_parm("TCPIPRCV", "0");  // only ISDN listens: a session that arrives came over the exchange
      s->set_parm("MAXX25RCV", "1");
      s->set_parm("ORETRY", "11111111111111111111");
      s->set_parm("RETRY", "00/00/00 00:00:01");
      const std::string partner = s == &a_ ? b_.sid() : a_.sid();
      s->in_db([&] {
        const int32_t buffer = 99999, credit = 999;
        ASSERT_EQ(zyn::sql::exec("UPDATE OP SET OEXBUF = ?, OCREVAL = ? WHERE SID = ?",
                                 zyn::sql::in(buffer, credit, partner)),
                  0);
      });
    }
  }
  static const char* isdnno(const Site& s) { return s.sid() == "ALPHA" ? "0301001" : "0402002"; }
  static const char* xaddress(const Site& s) { return s.sid() == "ALPHA" ? "1001" : "2002"; }
  static int32_t tei(const Site& s, const Line& l) { return !l.d_channel ? 0 : s.sid() == "ALPHA" ? 5 : 6; }

  void lines(const Line& l) {
    for (Site* s : {&a_, &b_}) {
      Site& other = s == &a_ ? b_ : a_;
      s->in_db([&] {
        xp_row(s->sid(), isdnno(*s), xaddress(*s), l.packet_size, tei(*s, l));
        xp_row(other.sid(), isdnno(other), xaddress(other), l.packet_size, tei(*s, l));
        NKelem nk{};
        zyn::test::put(nk.SID, other.sid());
        zyn::test::put(nk.FTP, "O");
        zyn::test::put(nk.PROTOCOL, "X");
        nk.PRIORITY = 1;
        zyn::test::put(nk.AUTODIAL, "Y");
        nk.PSESSIONS = 1;
        ASSERT_EQ(insNKelem(&nk), 0);
      });
    }
  }
  void start() {
    ASSERT_TRUE(net_->up());
    for (Site* s : {&a_, &b_}) monitors_.push_back({s, s->start("zynmon", {"console"})});
    for (Site* s : {&a_, &b_})
      ASSERT_TRUE(eventually([&] { return count_of(monitor_log(*s), "<ISDN_READY") >= 1; }, 20000)) << logs();
  }
  void send(const Site& from, const Site& to, const std::string& file, const std::string& vdsn) {
    const std::string reply = command(from, "SEND /CREATE DSN='" + file + "' (SID=" + to.sid() + " DSNNEW=" + vdsn + ")");
    EXPECT_EQ(reply.substr(0, 2), "0 ") << reply;
  }
  bool all_ended() const { return open_commands(a_) == "none" && open_commands(b_) == "none"; }
  std::string state() const {
    return "---- " + a_.sid() + ":\n" + all_commands(a_) + "---- " + b_.sid() + ":\n" + all_commands(b_) + logs();
  }
  std::unique_ptr<capitest::CapiNet> net_;
};

struct FileCase {
  const char* name;
  Line line;
  size_t size;
  bool from_bravo;  // the direction: BRAVO sends to ALPHA
};
class IsdnFiles : public IsdnRoad, public ::testing::WithParamInterface<FileCase> {};

// Whether path holds exactly bytes (an empty file must exist).
bool arrived(const std::string& path, const std::string& bytes) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && read_file(path) == bytes;
}

// Each direction in a test of its own, so that one test stays short: the
// D channel's releases wait three seconds each.
TEST_P(IsdnFiles, ArriveAndTheirResponsesComeBack) {
  const FileCase& c = GetParam();
  lines(c.line);
  start();
  if (HasFatalFailure()) return;
  Site& from = c.from_bravo ? b_ : a_;
  Site& to = c.from_bravo ? a_ : b_;
  const std::string bytes = pattern(c.size, c.from_bravo ? 4 : 3);
  write_file(from.file("out.dat"), bytes);
  send(from, to, from.file("out.dat"), "OVERISDN");
  ASSERT_TRUE(eventually([&] { return arrived(to.file("usrdat/OVERISDN"), bytes); }, 60000)) << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); }, 30000)) << state();
  EXPECT_EQ(count_of(monitor_log(from), "<OFTP_RCVEERP"), 1) << monitor_log(from);
  EXPECT_EQ(count_of(monitor_log(to), "<IZ_DELIVERED"), 1) << monitor_log(to);
  // The caller's charges (one unit a call in the B channel) reach the log
  // at its detach.
  if (!c.line.d_channel) {
    EXPECT_TRUE(eventually([&] { return count_of(monitor_log(from), "<ISDN_CHARGE") >= 1; }, 20000))
        << monitor_log(from);
  }
}

constexpr size_t kMiB = 1 << 20;
const FileCase kFiles[] = {
    {"EmptyInTheBChannel", {128, false}, 0, false},
    {"EmptyInTheBChannelBack", {128, false}, 0, true},
    {"OneByteInTheBChannel", {1024, false}, 1, false},
    {"OneByteInTheBChannelBack", {1024, false}, 1, true},
    {"OneMebibyteInTheBChannelAtPacketSize128", {128, false}, kMiB, false},
    {"OneMebibyteInTheBChannelAtPacketSize128Back", {128, false}, kMiB, true},
    {"TenMebibytesInTheBChannel", {1024, false}, 10 * kMiB, false},
    {"TenMebibytesInTheBChannelBack", {1024, false}, 10 * kMiB, true},
    {"EmptyInTheDChannel", {128, true}, 0, false},
    {"EmptyInTheDChannelBack", {128, true}, 0, true},
    {"OneByteInTheDChannel", {1024, true}, 1, false},
    {"OneByteInTheDChannelBack", {1024, true}, 1, true},
    {"OneMebibyteInTheDChannel", {1024, true}, kMiB, false},
    {"OneMebibyteInTheDChannelBack", {128, true}, kMiB, true},
    {"TenMebibytesInTheDChannel", {1024, true}, 10 * kMiB, false},
    {"TenMebibytesInTheDChannelBack", {1024, true}, 10 * kMiB, true},
};
INSTANTIATE_TEST_SUITE_P(IsdnRoad, IsdnFiles, ::testing::ValuesIn(kFiles), zyn::test::NamedCase());

// The exchange cuts the call while the file is under way: both sides fail
// the session, the transmitter tries again and the file arrives whole.
TEST_F(IsdnRoad, CutCallFailsBothSidesAndTheFileCompletesLater) {
  lines({1024, false});
  start();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(10 * kMiB, 6);
  write_file(a_.file("cut.dat"), bytes);
  // The exchange cuts the call after 3 MiB of the file's blocks.
  ASSERT_EQ(net_->inject("cut 3072"), "OK");
  send(a_, b_, a_.file("cut.dat"), "CUTISDN");
  const std::string target = b_.file("usrdat/CUTISDN");
  ASSERT_TRUE(eventually([&] { return read_file(target) == bytes; }, 60000)) << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); }, 30000)) << state();
  // The sender's send found the call cleared with the cut's reason
  // (0x3301, a layer-1 protocol error), the receiver's receive failed.
  EXPECT_EQ(count_of(monitor_log(a_), "<CAPI20_ERROR    >Process S_"), 1) << monitor_log(a_);
  EXPECT_EQ(count_of(monitor_log(a_), "line error: 0x3301"), 1) << monitor_log(a_);
  EXPECT_EQ(count_of(monitor_log(b_), "<RCV_FAILED"), 1) << monitor_log(b_);
  EXPECT_GE(count_of(monitor_log(a_), "<OFTP_SEND"), 2) << monitor_log(a_);
  EXPECT_TRUE(eventually([&] { return count_of(monitor_log(a_), "<OFTP_RCVEERP") == 1; }, 20000)) << monitor_log(a_);
}

}  // namespace
}  // namespace zyn::e2e
