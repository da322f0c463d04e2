// The LU 6.2 driver against the CPI-C kit: the side information byte for
// byte, the call sequences of initiator and responder (the kit's trace of
// each process), the send types by turn flag and FLGSYNC, the responder's
// switch to sync level confirm, records in pieces, the texts of CPI-C
// failures, the stop event, and a disconnect without a conversation.
#include "comm/drivers/lu62/rpll.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comm/line/rpl.h"
#include "platform/cpic/cpicnet.h"
#include "platform/cpic/wcpic32.h"
#include "platform/named/named.h"
#include "tests/comm/line/linelog_fixture.h"
#include "tests/platform/cpic/kit_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace {

using zyn::linetest::open_db;
using zyn::test::in_child;
using zyn::test::read_file;

// Exactly eight characters, so it fills the eight-byte symbolic destination without padding.
constexpr const char *kPartnerLu = "NETB.RSP";

// An initiator's line row. sync 1 asks for a confirmed allocation, and conv chooses basic (0) or
// mapped (1). Fields not set here are zero.
LuLineParms lu_row(int16_t sync, int16_t conv) {
  LuLineParms l{};
  std::snprintf(l.netid, sizeof l.netid, "NETB");
  std::snprintf(l.luname, sizeof l.luname, "%s", kPartnerLu);
  std::snprintf(l.tpname, sizeof l.tpname, "ZYNRCV");
  std::snprintf(l.mode, sizeof l.mode, "#INTER");
  std::snprintf(l.userid, sizeof l.userid, "OPER");
  std::snprintf(l.password, sizeof l.password, "S3CRETPW");
  l.security = 2;
  l.flgsync = sync;
  l.flgconv = conv;
  return l;
}

// The kit's trace lines of a process.
std::vector<std::string> calls(const std::string &path) { return zyn::test::lines_of(read_file(path)); }
// Ends every line with a newline, so a whole sequence of calls can be compared or searched as one
// string.
std::string joined(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

// The fields have no terminators and lie at fixed offsets. The 17-byte partner name ends at 25,
// and three zero bytes bring the next 32-bit field to 28. The last field ends at 116 + 8 = 124,
// the size that the kit's trace shows for xcmssi.
TEST(LuSideInfo, AnEightCharacterLuNameFillsSymDestAndIsPaddedInThePartnerName) {
  LuLineParms l = lu_row(0, 1);
  unsigned char s[RPLL_SIDE_INFO_SIZE];
  // Filled with a value that is neither blank nor zero, so a byte that rpllSideInfo leaves
  // unwritten shows up in the comparisons.
  std::memset(s, 0x55, sizeof s);
  rpllSideInfo(&l, s);
  const std::string b(reinterpret_cast<char *>(s), sizeof s);
  EXPECT_EQ(b.substr(0, 8), "NETB.RSP");
  EXPECT_EQ(b.substr(8, 17), "NETB.RSP         ");
  EXPECT_EQ(b.substr(25, 3), std::string(3, '\0'));
  EXPECT_EQ(b.substr(28, 4), std::string(4, '\0'));  // TP_name_type 0
  EXPECT_EQ(b.substr(32, 64), "ZYNRCV" + std::string(58, ' '));
  EXPECT_EQ(b.substr(96, 8), "#INTER  ");
  int32_t security = 0;
  std::memcpy(&security, s + 104, 4);
  EXPECT_EQ(security, 2);
  EXPECT_EQ(b.substr(108, 8), "OPER    ");
  EXPECT_EQ(b.substr(116, 8), "S3CRETPW");
}

// An empty name becomes all blanks, as the TP name and mode do here. A ten-character user ID is
// cut to its first eight.
TEST(LuSideInfo, ShortNamesAreBlankFilledAndLongOnesCutToTheirFields) {
  LuLineParms l{};
  std::snprintf(l.luname, sizeof l.luname, "LU1");
  std::snprintf(l.userid, sizeof l.userid, "ABCDEFGHIJ");  // ten characters, the field holds eight
  std::snprintf(l.password, sizeof l.password, "P");
  unsigned char s[RPLL_SIDE_INFO_SIZE];
  rpllSideInfo(&l, s);
  const std::string b(reinterpret_cast<char *>(s), sizeof s);
  EXPECT_EQ(b.substr(0, 8), "LU1     ");
  EXPECT_EQ(b.substr(8, 17), "LU1" + std::string(14, ' '));
  EXPECT_EQ(b.substr(32, 64), std::string(64, ' '));
  EXPECT_EQ(b.substr(96, 8), std::string(8, ' '));
  EXPECT_EQ(b.substr(108, 8), "ABCDEFGH");
  EXPECT_EQ(b.substr(116, 8), "P       ");
}

// Runs each side of a conversation in a process of its own, because the kit's trace file and
// faults belong to a process. The two meet through a directory made for the test.
class Lu62 : public zyn::linetest::LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    net_ = tmp_.dir("net");
    ::setenv(zyn::cpic::kNetVar, net_.c_str(), 1);
    ::setenv(zyn::cpic::kLuVar, "NETA.INIT", 1);
    ::unsetenv(zyn::cpic::kPieceVar);
    // The trace variable is set in the test process, so an initiator started with in_child
    // inherits it. The responder replaces it with its own file.
    init_trace_ = tmp_.file("initiator.calls");
    resp_trace_ = tmp_.file("responder.calls");
    ::setenv(zyn::cpic::kTraceVar, init_trace_.c_str(), 1);
  }
  // Written by a child process, so that the test process itself does not open the database.
  void level(const char *value) {
    in_child([value] {
      open_db();
      zyn::linetest::set_parm("LITRACELVL", value);
    });
  }
  // The transmitter's stop event, held by the test process.
  void hold_stop_event() {
    // The name contains the database directory, so only drivers working on this test's database
    // find the event. It exists as long as stop_ holds it.
    bool created = false;
    ASSERT_EQ(stop_.open_or_create(dbdir_, "stopevent/" + dbdir_ + "/zynxmt", &created), zyn::named::kNamedOk);
  }
  // A responder process: takes the attach on the partner LU's socket as the
  // TP starter does (answering reply_rc and the initiator's faults), then
  // connects the driver as responder and runs steps (its checks fail the
  // process).  Its kit trace goes to resp_trace_.
  pid_t responder(const std::function<void(LuLineParms &)> &steps, int32_t reply_rc = CM_OK,
                  const std::string &initiator_faults = "", bool own_stop_event = false) {
    // The socket listens before the fork, so an initiator started right afterwards finds the
    // partner, however late the child gets to run.
    const int listener = zyn::cpic::listen_at(zyn::cpic::lu_socket(kPartnerLu));
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_GE(listener, 0);
    const std::string trace = resp_trace_;
    const pid_t pid = zyn::test::fork_child([&] {
      // The attach is taken before the trace variable is changed, so the responder's trace starts
      // with the calls of the driver's own connect.
      ASSERT_NO_FATAL_FAILURE(zyn::cpictest::take_attach(listener, reply_rc, initiator_faults, ""));
      // A refused attach starts no transaction program, so the steps are not run.
      if (reply_rc != CM_OK) return;
      // The stop event held from now on: the initiator looked before.
      if (own_stop_event) hold_stop_event();
      ::setenv(zyn::cpic::kTraceVar, trace.c_str(), 1);
      // From here on this is an ordinary responder: an empty row, role 1 in rpllco, and a row that
      // the connect fills in from the conversation it accepted.
      open_db();
      LuLineParms lu{};
      char sid[4] = "LOC";
      ASSERT_EQ(rpllco(sid, &lu, 1), 0);
      steps(lu);
      EXPECT_EQ(rplldi(sid, &lu), 0);
    });
    ::close(listener);
    // The caller has to wait for this process; its exit status carries the failed checks.
    return pid;
  }

  std::string net_, init_trace_, resp_trace_;
  // Forked children inherit it, so an initiator process can set the event through this member.
  zyn::named::NamedEvent stop_;
};

// What the initiator's connect calls, by FLGSYNC and FLGCONV; the send types
// its buffers then get; and the responder's connect.
struct SequenceCase {
  // The connect sequences are complete trace texts. data_type is the send type expected before a
  // buffer that keeps the turn.
  const char *name;
  int16_t sync, conv;
  const char *initiator_connect, *responder_connect, *data_type;
};
class Lu62Sequence : public Lu62, public ::testing::WithParamInterface<SequenceCase> {};

// The responder speaks first with SSRM and passes the turn, then takes three records. The
// initiator keeps the turn for two sends and gives it away with the third, so its trace shows the
// data type twice and then type 3.
TEST_P(Lu62Sequence, ConnectAndBuffersCallTheKitInTheirOrder) {
  const SequenceCase &c = GetParam();
  level("0");
  hold_stop_event();
  const pid_t rsp = responder([&c](LuLineParms &lu) {
    // The row was empty before the connect, so a 1 here can only come from the confirmation
    // request the driver met while accepting.
    EXPECT_EQ(lu.flgsync, c.sync);  // confirmed allocation: the responder confirms too
    char sid[4] = "LOC";
    EXPECT_EQ(rpllse(sid, &lu, "SSRM", 4, 1), 0);
    for (const char *want : {"data1", "data2", "SSID"}) {
      char buf[100];
      // len goes in as the room in the buffer and comes back as the length of the record.
      int32_t len = sizeof buf;
      EXPECT_EQ(rpllre(sid, &lu, buf, &len), 0);
      EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), want);
    }
  });
  in_child([&c] {
    open_db();
    LuLineParms lu = lu_row(c.sync, c.conv);
    char sid[4] = "RSP";
    ASSERT_EQ(rpllco(sid, &lu, 0), 0);
    char buf[100];
    int32_t len = sizeof buf;
    // The initiator has sent nothing yet. Receiving while it has the turn hands the turn to the
    // partner, which is what lets the responder send SSRM.
    ASSERT_EQ(rpllre(sid, &lu, buf, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "SSRM");
    EXPECT_EQ(rpllse(sid, &lu, "data1", 5, 0), 0);
    EXPECT_EQ(rpllse(sid, &lu, "data2", 5, 0), 0);
    EXPECT_EQ(rpllse(sid, &lu, "SSID", 4, 1), 0);
    EXPECT_EQ(rplldi(sid, &lu), 0);
  });
  EXPECT_EQ(zyn::test::wait_for(rsp, 20000), 0);
  const std::string init = joined(calls(init_trace_)), resp = joined(calls(resp_trace_));
  const std::string t = c.data_type;
  // cmdeal returns 25 after the turn went over with SSID, and rplldi still returned 0 above: the
  // end of the line does not depend on that code.
  EXPECT_EQ(init, std::string(c.initiator_connect) + "cmrcv 100 -> 0\n" + "cmsst " + t + " -> 0\ncmsend 5 -> 0\n" +
                      "cmsst " + t + " -> 0\ncmsend 5 -> 0\ncmsst 3 -> 0\ncmsend 4 -> 0\n" +
                      "cmsdt 1 -> 0\ncmdeal -> 25\nWinCPICCleanup -> 1\n");
  // Only the connect part is compared; the whole trace is printed if it differs.
  EXPECT_EQ(resp.substr(0, std::strlen(c.responder_connect)), c.responder_connect) << resp;
}

constexpr const char *kInit0 =
    "WinCPICStartup 1 -> 0\nxcmssi 124 -> 0\ncminit NETB.RSP -> 0\ncmssl 0 -> 0\n";
// Without confirmation a single receive brings the turn, and the send type is then set to 3 for
// the first answer.
constexpr const char *kResp0 =
    "WinCPICStartup 1 -> 0\ncmsltp ZYNRCV -> 0\ncmaccp ZYNRCV -> 0\ncmsst 0 -> 0\ncmsptr 1 -> 0\n"
    "cmepln NETA.INIT -> 0\ncmrcv 2048 -> 0\ncmsst 3 -> 0\n";
// With confirmation the first receive brings the request, which is answered with cmcfmd; a second
// receive is needed to get the turn.
constexpr const char *kResp1 =
    "WinCPICStartup 1 -> 0\ncmsltp ZYNRCV -> 0\ncmaccp ZYNRCV -> 0\ncmsst 0 -> 0\ncmsptr 1 -> 0\n"
    "cmepln NETA.INIT -> 0\ncmrcv 2048 -> 0\ncmcfmd -> 0\ncmrcv 2048 -> 0\ncmsst 3 -> 0\n";

// FLGCONV changes nothing but the argument of cmsct. FLGSYNC 1 changes the sync level, adds cmcfm
// after the allocation and makes 2 the send type for data, where it is 0 otherwise.
INSTANTIATE_TEST_SUITE_P(
    Initiator, Lu62Sequence,
    ::testing::Values(
        SequenceCase{"no sync basic", 0, 0,
                     "WinCPICStartup 1 -> 0\nxcmssi 124 -> 0\ncminit NETB.RSP -> 0\ncmssl 0 -> 0\ncmsct 0 -> 0\n"
                     "cmallc -> 0\ncmsst 3 -> 0\ncmsptr 0 -> 0\n",
                     kResp0, "0"},
        SequenceCase{"no sync mapped", 0, 1,
                     "WinCPICStartup 1 -> 0\nxcmssi 124 -> 0\ncminit NETB.RSP -> 0\ncmssl 0 -> 0\ncmsct 1 -> 0\n"
                     "cmallc -> 0\ncmsst 3 -> 0\ncmsptr 0 -> 0\n",
                     kResp0, "0"},
        SequenceCase{"confirm basic", 1, 0,
                     "WinCPICStartup 1 -> 0\nxcmssi 124 -> 0\ncminit NETB.RSP -> 0\ncmssl 1 -> 0\ncmsct 0 -> 0\n"
                     "cmallc -> 0\ncmcfm -> 0\ncmsst 2 -> 0\ncmsptr 0 -> 0\n",
                     kResp1, "2"},
        SequenceCase{"confirm mapped", 1, 1,
                     "WinCPICStartup 1 -> 0\nxcmssi 124 -> 0\ncminit NETB.RSP -> 0\ncmssl 1 -> 0\ncmsct 1 -> 0\n"
                     "cmallc -> 0\ncmcfm -> 0\ncmsst 2 -> 0\ncmsptr 0 -> 0\n",
                     kResp1, "2"}),
    zyn::test::NamedCase());

// A partner that passes the turn with a confirmation request (a prepare to
// receive at sync level confirm) waits for Confirmed: the wait for the turn
// answers it, or neither side could go on.
TEST_F(Lu62, TheWaitForTheTurnConfirmsATurnThatAsksForConfirmation) {
  // The initiator uses the kit directly, since the driver's own connect does not pass the turn in
  // this way.
  level("0");
  hold_stop_event();
  const pid_t rsp = responder([](LuLineParms &lu) {
    // The first receive brings data and turn together, so the driver has seen no separate request
    // and stays at sync level none.
    EXPECT_EQ(lu.flgsync, 0);  // no confirmation request before the turn
    char sid[4] = "LOC";
    EXPECT_EQ(rpllse(sid, &lu, "SSRM", 4, 1), 0);
  });
  in_child([] {
    WCPICDATA data{};
    ASSERT_EQ(WinCPICStartup(1, &data), 0);
    const std::string side = zyn::cpictest::side_info("DEST", kPartnerLu, "ZYNRCV");
    const CM_INT32 len = CPIC_SIDE_INFO_SIZE, sync = CM_CONFIRM;
    CM_RETURN_CODE rc = -1;
    unsigned char conv[CPIC_CONV_ID_SIZE];
    xcmssi(reinterpret_cast<const unsigned char *>(" "), reinterpret_cast<const unsigned char *>(side.data()), &len, &rc);
    // Destination names are eight characters, filled with blanks and without a terminator.
    cminit(conv, reinterpret_cast<const unsigned char *>("DEST    "), &rc);
    cmssl(conv, &sync, &rc);
    cmallc(conv, &rc);
    ASSERT_EQ(rc, CM_OK);
    // Blocks until the responder has confirmed. A driver that only took the turn would leave both
    // processes waiting here.
    EXPECT_EQ(zyn::cpictest::send(conv, "hello", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);  // returns once confirmed
    const zyn::cpictest::Got g = zyn::cpictest::receive(conv, 100);
    EXPECT_EQ(g.bytes, "SSRM");
    EXPECT_EQ(g.status, CM_SEND_RECEIVED);
  });
  EXPECT_EQ(zyn::test::wait_for(rsp, 20000), 0);
  // The order matters: the confirmation must come after the receive that brought the turn and
  // before the first send is prepared.
  EXPECT_NE(joined(calls(resp_trace_)).find("cmrcv 2048 -> 0\ncmcfmd -> 0\ncmsst 3 -> 0\n"), std::string::npos)
      << joined(calls(resp_trace_));
}

// With pieces of 4096 the first record comes as 4096 + 4096 + 1808. Each receive offers only the
// room that is left: 20000, then 15904, then 11808.
TEST_F(Lu62, ARecordThatArrivesInPiecesIsOneBufferAndOneLongerThanTheRoomFails) {
  level("0");
  hold_stop_event();
  const std::string big(10000, 'r');
  const pid_t rsp = responder([&big](LuLineParms &lu) {
    char sid[4] = "LOC";
    EXPECT_EQ(rpllse(sid, &lu, "SSRM", 4, 1), 0);
    ::setenv(zyn::cpic::kPieceVar, "4096", 1);
    std::vector<char> buf(20000);
    int32_t len = static_cast<int32_t>(buf.size());
    EXPECT_EQ(rpllre(sid, &lu, buf.data(), &len), 0);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(len)), big);
    // The second record also has 10000 bytes, so the buffer is full before the record ends. The
    // driver reports a failure and does not hand over a cut record.
    len = 5000;  // room for half of the next one
    EXPECT_EQ(rpllre(sid, &lu, buf.data(), &len), RPLL_RC_FAILED);
  });
  in_child([&big] {
    open_db();
    LuLineParms lu = lu_row(0, 1);
    char sid[4] = "RSP";
    ASSERT_EQ(rpllco(sid, &lu, 0), 0);
    char buf[100];
    int32_t len = sizeof buf;
    ASSERT_EQ(rpllre(sid, &lu, buf, &len), 0);
    EXPECT_EQ(rpllse(sid, &lu, big.data(), 10000, 0), 0);
    EXPECT_EQ(rpllse(sid, &lu, big.data(), 10000, 1), 0);
  });
  EXPECT_EQ(zyn::test::wait_for(rsp, 20000), 0);
  const std::string resp = joined(calls(resp_trace_));
  EXPECT_NE(resp.find("cmrcv 20000 -> 0\ncmrcv 15904 -> 0\ncmrcv 11808 -> 0\ncmrcv 5000 -> 0\n"), std::string::npos) << resp;
  EXPECT_TRUE(traced("rpllre: the record is longer than the 5000 bytes of the buffer")) << trace();
}

// CPI-C failures of cmsend: 95 names the verb alone, any other code the verb
// and the code.
struct SendFailure {
  // The failure comes either from a fault given to the initiator's kit or from a partner that
  // really disappears; the text is what the driver must log for it.
  const char *name;
  const char *faults;  // for the initiator
  bool partner_abends;
  const char *text;
};
class Lu62SendFailure : public Lu62, public ::testing::WithParamInterface<SendFailure> {};

TEST_P(Lu62SendFailure, IsLoggedWithItsText) {
  const SendFailure &c = GetParam();
  level("0");
  hold_stop_event();
  const bool abend = c.partner_abends;
  const pid_t rsp = responder(
      [abend](LuLineParms &lu) {
        char sid[4] = "LOC";
        EXPECT_EQ(rpllse(sid, &lu, "SSRM", 4, 1), 0);
        // Leaves at once, without reaching rplldi in the helper, so the conversation is not
        // deallocated in an orderly way.
        if (abend) ::_exit(0);  // the partner's process ends without deallocating
        char buf[100];
        int32_t len = sizeof buf;
        (void)rpllre(sid, &lu, buf, &len);
      },
      CM_OK, c.faults);
  in_child([] {
    open_db();
    LuLineParms lu = lu_row(0, 1);
    char sid[4] = "RSP";
    ASSERT_EQ(rpllco(sid, &lu, 0), 0);
    char buf[100];
    int32_t len = sizeof buf;
    ASSERT_EQ(rpllre(sid, &lu, buf, &len), 0);
    ::usleep(100000);  // the partner's end arrives first
    // The failed send does not spare the caller the disconnect, which must still return 0.
    EXPECT_EQ(rpllse(sid, &lu, "data", 4, 0), RPLL_RC_FAILED);
    EXPECT_EQ(rplldi(sid, &lu), 0);
  });
  (void)zyn::test::wait_for(rsp, 20000);
  // The text is searched with what surrounds it. Otherwise "CMSEND" alone would also be found in
  // "CMSEND ended with rc = 17".
  EXPECT_TRUE(traced(std::string("): ") + c.text + ".")) << trace();
  EXPECT_EQ(traced("CMSEND ended"), c.partner_abends);
}

INSTANTIATE_TEST_SUITE_P(Codes, Lu62SendFailure,
                         ::testing::Values(SendFailure{"line lost 95", "cmsend 95 1;", false, "CMSEND"},
                                           SendFailure{"partner abend 17", "", true, "CMSEND ended with rc = 17"}),
                         zyn::test::NamedCase());

// No event is held here. A responder cannot go on without it, and the connect fails before there
// is a conversation, so the following disconnect succeeds and logs no end of one.
TEST_F(Lu62, AResponderWithoutTheTransmittersStopEventWarnsAndFails) {
  level("0");
  in_child([] {
    open_db();
    LuLineParms lu{};
    char sid[4] = "LOC";
    EXPECT_EQ(rpllco(sid, &lu, 1), RPLL_RC_FAILED);
    EXPECT_EQ(rplldi(sid, &lu), 0);
  });
  EXPECT_TRUE(traced("rpllco: OpenEvent Mhstopevent failed rc = 2")) << trace();
  EXPECT_FALSE(traced("LU62_STOPR"));
}

// The initiator treats the missing event as a warning. The responder needs it to connect, so its
// process creates the event itself, but only after the attach, when the initiator has already
// looked for it.
TEST_F(Lu62, AnInitiatorWithoutTheStopEventGoesOnAndWarnsBeforeEachSend) {
  level("0");
  const pid_t rsp = responder(
      [](LuLineParms &lu) {
        char sid[4] = "LOC";
        EXPECT_EQ(rpllse(sid, &lu, "SSRM", 4, 1), 0);
        for (const char *want : {"one", "two"}) {
          char buf[100];
          int32_t len = sizeof buf;
          EXPECT_EQ(rpllre(sid, &lu, buf, &len), 0);
          EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), want);
        }
      },
      CM_OK, "", true);
  in_child([] {
    open_db();
    LuLineParms lu = lu_row(0, 1);
    char sid[4] = "RSP";
    ASSERT_EQ(rpllco(sid, &lu, 0), 0);
    char buf[100];
    int32_t len = sizeof buf;
    ASSERT_EQ(rpllre(sid, &lu, buf, &len), 0);
    EXPECT_EQ(rpllse(sid, &lu, "one", 3, 0), 0);
    EXPECT_EQ(rpllse(sid, &lu, "two", 3, 1), 0);
  });
  EXPECT_EQ(zyn::test::wait_for(rsp, 20000), 0);
  // One warning at the connect, one before each of the two sends (each
  // message is traced the same number of times).
  const int connect = trace_count("rpllco: OpenEvent Mhstopevent failed rc = 2");
  EXPECT_GT(connect, 0) << trace();
  EXPECT_EQ(trace_count("WaitForSingleObject Mhstopevent, rc = 6"), 2 * connect) << trace();
}

// The partner refuses the attach, so cmallc returns 9. Since no conversation was ever allocated,
// the log may contain neither a start nor an end of one.
TEST_F(Lu62, AFailedAllocationLogsTheKitsCodeAndItsDisconnectWritesNoMessage) {
  level("0");
  hold_stop_event();
  // The steps are empty because the helper leaves before running them when the attach is refused.
  const pid_t rsp = responder([](LuLineParms &) {}, CM_TPN_NOT_RECOGNIZED);
  in_child([] {
    open_db();
    LuLineParms lu = lu_row(0, 1);
    char sid[4] = "RSP";
    EXPECT_EQ(rpllco(sid, &lu, 0), RPLL_RC_FAILED);
    EXPECT_EQ(rplldi(sid, &lu), 0);
  });
  EXPECT_EQ(zyn::test::wait_for(rsp, 20000), 0);
  EXPECT_TRUE(traced("CMALLC ended with rc = 9")) << trace();
  EXPECT_FALSE(traced("ended the conversation"));  // LU62_STOP
  EXPECT_FALSE(traced("allocated the conversation"));  // LU62_START_
}

// The event is set after the connect and the first receive, so it is the check before the send
// that finds it. rpllse returns RPL_RC_STOP and cmsend is never called.
TEST_F(Lu62, TheSendAfterTheStopEventIsSetSendsNothing) {
  level("0");
  hold_stop_event();
  const pid_t rsp = responder([](LuLineParms &lu) {
    char sid[4] = "LOC";
    EXPECT_EQ(rpllse(sid, &lu, "SSRM", 4, 1), 0);
    char buf[100];
    int32_t len = sizeof buf;
    EXPECT_EQ(rpllre(sid, &lu, buf, &len), RPLL_RC_FAILED);  // the initiator ended without a word
  });
  in_child([this] {
    open_db();
    LuLineParms lu = lu_row(0, 1);
    char sid[4] = "RSP";
    ASSERT_EQ(rpllco(sid, &lu, 0), 0);
    char buf[100];
    int32_t len = sizeof buf;
    ASSERT_EQ(rpllre(sid, &lu, buf, &len), 0);
    // Set in the initiator's process through the inherited event.
    ASSERT_EQ(stop_.set(), zyn::named::kNamedOk);
    EXPECT_EQ(rpllse(sid, &lu, "data", 4, 0), RPL_RC_STOP);
  });
  EXPECT_EQ(zyn::test::wait_for(rsp, 20000), 0);
  // The length in the trace line would be 4, the size of "data".
  EXPECT_EQ(joined(calls(init_trace_)).find("cmsend 4"), std::string::npos);
}

// The password could reach the log in two ways, through the side information and through the SSID
// record. The record has 2 + 6 + 19 = 27 bytes before the password, then 8 and 6 more, which makes
// the logged length 41.
TEST_F(Lu62, TheLineLogShowsThePasswordsAsAsterisks) {
  level("2");
  hold_stop_event();
  // An SSID whose SSIDPSWD (offset 27, 8 bytes) is the password.
  std::string ssid = "X5" + std::string("OALPHA") + std::string(19, ' ') + "S3CRETPW" + "00099Y";
  const pid_t rsp = responder([](LuLineParms &lu) {
    char sid[4] = "LOC";
    EXPECT_EQ(rpllse(sid, &lu, "SSRM", 4, 1), 0);
    char buf[100];
    int32_t len = sizeof buf;
    EXPECT_EQ(rpllre(sid, &lu, buf, &len), 0);
  });
  in_child([&ssid] {
    open_db();
    LuLineParms lu = lu_row(0, 1);
    char sid[4] = "RSP";
    ASSERT_EQ(rpllco(sid, &lu, 0), 0);
    char buf[100];
    int32_t len = sizeof buf;
    ASSERT_EQ(rpllre(sid, &lu, buf, &len), 0);
    EXPECT_EQ(rpllse(sid, &lu, ssid.data(), static_cast<int32_t>(ssid.size()), 1), 0);
    // Read before the disconnect, in the process that wrote it, after both the side information
    // and the record have been logged.
    const std::string log = zyn::linetest::contents(zyn::linetest::line_log_name());
    EXPECT_NE(log.find("side_info.security_password = ********"), std::string::npos) << log;
    EXPECT_NE(log.find("side_info.security_user_ID = OPER"), std::string::npos) << log;
    EXPECT_NE(log.find("rpllse: data sent of length: 41"), std::string::npos) << log;
    EXPECT_EQ(log.find("S3CRETPW"), std::string::npos) << log;
    EXPECT_EQ(rplldi(sid, &lu), 0);
  });
  EXPECT_EQ(zyn::test::wait_for(rsp, 20000), 0);
  EXPECT_TRUE(traced("allocated the conversation to station RSP")) << trace();
  EXPECT_TRUE(traced("ended the conversation to station RSP")) << trace();
}

// The path names a file that is not in the test directory, so loading fails before any partner is
// needed and no responder is started.
TEST_F(Lu62, AKitThatCannotBeLoadedFailsTheConnect) {
  level("0");
  in_child([this] {
    open_db();
    rpllSetLibraryPath((tmp_.path() + "/libwcpic32.so").c_str());
    LuLineParms lu = lu_row(0, 1);
    char sid[4] = "RSP";
    EXPECT_EQ(rpllco(sid, &lu, 0), RPLL_RC_FAILED);
    // A null path takes back the setting made above.
    rpllSetLibraryPath(nullptr);
  });
  EXPECT_TRUE(traced("rpllco: WCPIC32.DLL rc=")) << trace();
}

}  // namespace
