// OFTP over the simulated X.25 network between two installations, each
// with its monitor running and no TCP/IP listener: ALPHA reaches the
// network through the board driver (LINK "NETX2512"), BRAVO through the
// Eicon card driver (LINK "EICON3"); the network (x25sim) is started by the
// test.  Files of 0 B, 1 MiB and 10 MiB go both ways and their end-to-end
// responses come back over X.25 too.  The network refuses a call, or
// clears or resets one in the middle of a file: the file arrives whole in
// a later session, and each side logs what it saw.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/db/rpdsql.h"
#include "core/tables/station.h"
#include "tests/e2e/road.h"
#include "tests/platform/x25board/x25kit_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/fields.h"

namespace zyn::e2e {
namespace {

using zyn::test::read_file;
using zyn::test::write_file;

void xp_row(const std::string& sid, const std::string& xaddress, const std::string& link) {
  const int32_t n = 1, sessions = 1, rcv_n = 1, packet = 128;
  const int16_t dbit = 0;
  ASSERT_EQ(zyn::sql::exec({"INSERT INTO XP (SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, "
                            "LINK, FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, "
                            "SESSIONS, L3PACKETSZ, ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT) "
                            "VALUES(?, ' ', ' ', ?, ?, ' ', '20', ' ', ?, ' ', ?, ' ', 0, 0, 0, 'C001', 'S', ?, ?, "
                            "' ', ' ', ' ', 0, ?, 0)"},
                           zyn::sql::in(sid, n, xaddress, link, dbit, sessions, packet, rcv_n)),
            0)
      << sid;
}

class X25Road : public Road {
 protected:
  X25Road() : net_(std::make_unique<zyn::test::X25Net>()) {
    for (Site* s : {&a_, &b_}) {
      s->set_parm("TCPIPRCV", "0");  // only X.25 listens
      s->set_parm("MAXX25RCV", "1");
      s->set_parm("ORETRY", "11111111111111111111");
      s->set_parm("RETRY", "00/00/00 00:00:01");
    }
  }
  static const char* xaddress(const Site& s) { return s.sid() == "ALPHA" ? "1001" : "2002"; }
  static const char* link(const Site& s) { return s.sid() == "ALPHA" ? "NETX2512" : "EICON3"; }

  void lines() {
    for (Site* s : {&a_, &b_}) {
      Site& other = s == &a_ ? b_ : a_;
      s->in_db([&] {
        xp_row(s->sid(), xaddress(*s), link(*s));
        xp_row(other.sid(), xaddress(other), link(*s));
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
      ASSERT_TRUE(eventually([&] { return count_of(monitor_log(*s), "<X25_READY") >= 1; }, 20000)) << logs();
  }
  void send(Site& from, Site& to, const std::string& file, const std::string& vdsn) {
    const std::string reply = command(from, "SEND /CREATE DSN='" + file + "' (SID=" + to.sid() + " DSNNEW=" + vdsn + ")");
    EXPECT_EQ(reply.substr(0, 2), "0 ") << reply;
  }
  bool all_ended() const { return open_commands(a_) == "none" && open_commands(b_) == "none"; }
  std::string state() const {
    return "---- " + a_.sid() + ":\n" + all_commands(a_) + "---- " + b_.sid() + ":\n" + all_commands(b_) + logs();
  }
  std::unique_ptr<zyn::test::X25Net> net_;
};

struct FileCase {
  const char* name;
  size_t size;
};
class X25Files : public X25Road, public ::testing::WithParamInterface<FileCase> {};

TEST_P(X25Files, GoBothWaysBetweenBoardAndCard) {
  lines();
  start();
  if (HasFatalFailure()) return;
  const std::string to_b = pattern(GetParam().size, 3), to_a = pattern(GetParam().size, 4);
  write_file(a_.file("out.dat"), to_b);
  write_file(b_.file("out.dat"), to_a);
  send(a_, b_, a_.file("out.dat"), "TOBRAVO");
  ASSERT_TRUE(eventually([&] { return read_file(b_.file("usrdat/TOBRAVO")) == to_b; }, 60000)) << state();
  send(b_, a_, b_.file("out.dat"), "TOALPHA");
  ASSERT_TRUE(eventually([&] { return read_file(a_.file("usrdat/TOALPHA")) == to_a; }, 60000)) << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); }, 30000)) << state();
  EXPECT_TRUE(eventually([&] { return count_of(monitor_log(a_), "<OFTP_RCVEERP") >= 1; }, 20000)) << monitor_log(a_);
  EXPECT_TRUE(eventually([&] { return count_of(monitor_log(b_), "<OFTP_RCVEERP") >= 1; }, 20000)) << monitor_log(b_);
}

constexpr size_t kMiB = 1 << 20;
const FileCase kFiles[] = {{"Empty", 0}, {"OneMebibyte", kMiB}, {"TenMebibytes", 10 * kMiB}};
INSTANTIATE_TEST_SUITE_P(X25Road, X25Files, ::testing::ValuesIn(kFiles), zyn::test::NamedCase());

struct FaultCase {
  const char* name;
  const char* injection;     // the network's control line
  bool from_alpha;           // the file goes from the board station to the card station
  int sessions;              // the sessions that sent the file, at least
  const char* connect_log;   // the transmitter's log of the refused call ("": none)
  const char* sender_log;    // in the sender's monitor log ("": nothing asked)
  const char* receiver_log;  // in the receiver's monitor log ("": nothing asked)
};
class X25Faults : public X25Road, public ::testing::WithParamInterface<FaultCase> {};

// The first call or session meets the fault; the transmitter calls again
// and the file arrives whole and once, its end-to-end response with it; a
// file cut in the middle went out in a second session.
TEST_P(X25Faults, TheFileArrivesInALaterSession) {
  const FaultCase& c = GetParam();
  lines();
  start();
  if (HasFatalFailure()) return;
  ASSERT_EQ(net_->control(c.injection), "OK");
  Site& from = c.from_alpha ? a_ : b_;
  Site& to = c.from_alpha ? b_ : a_;
  const std::string bytes = pattern(kMiB, 7);
  write_file(from.file("fault.dat"), bytes);
  send(from, to, from.file("fault.dat"), "AFTERFAULT");
  ASSERT_TRUE(eventually([&] { return read_file(to.file("usrdat/AFTERFAULT")) == bytes; }, 60000)) << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); }, 30000)) << state();
  EXPECT_TRUE(eventually([&] { return count_of(monitor_log(from), "<OFTP_RCVEERP") == 1; }, 20000))
      << monitor_log(from);
  EXPECT_EQ(count_of(monitor_log(to), "<IZ_DELIVERED"), 1) << monitor_log(to);
  EXPECT_GE(count_of(monitor_log(from), "<OFTP_SEND"), c.sessions) << monitor_log(from);
  if (*c.connect_log != '\0') {
    EXPECT_EQ(count_of(monitor_log(from), c.connect_log), 1) << monitor_log(from);
  }
  if (*c.sender_log != '\0') {
    EXPECT_GE(count_of(monitor_log(from), c.sender_log), 1) << monitor_log(from);
  }
  if (*c.receiver_log != '\0') {
    EXPECT_GE(count_of(monitor_log(to), c.receiver_log), 1) << monitor_log(to);
  }
}

const FaultCase kFaults[] = {
    // A refused call: the board driver logs the board's cause; the card
    // driver gives the clear with cause and diagnostic, which the line
    // reports.
    {"RefusedCallOfTheBoard", "refuse diag=5", true, 1, "no connection for BRAVO (return code 99)",
     "NETX25:Cause = 20: Connection was not accepted by remote., Diagnostic = 5", ""},
    {"RefusedCallOfTheCard", "refuse diag=5", false, 1, "no X.25 or ISDN connection for ALPHA: the call was cleared",
     "call to DTE=1001 cleared, X25 clear code <20>", ""},
    // Mid-file: the receiving side logs the clear or reset.
    {"RemoteClearTowardsTheCard", "clear after=40 diag=7", true, 2, "", "",
     "call to DTE=1001 cleared, X25 clear code <22>"},
    {"RemoteClearTowardsTheBoard", "clear after=40 diag=7", false, 2, "", "",
     "NETX25:Cause = 22: Disconnect by remote., Diagnostic = 7"},
    {"RemoteResetTowardsTheCard", "reset after=40 diag=9", true, 2, "", "",
     "call to DTE=1001 cleared, X25 clear code <70>"},
    {"RemoteResetTowardsTheBoard", "reset after=40 diag=9", false, 2, "", "",
     "NETX25:Cause = 70: Reset by remote DTE (user)., Diagnostic = 9"},
};
INSTANTIATE_TEST_SUITE_P(X25Road, X25Faults, ::testing::ValuesIn(kFaults), zyn::test::NamedCase());

}  // namespace
}  // namespace zyn::e2e
