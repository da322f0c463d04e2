// The responder indications through the real engine over an in-memory line,
// with the stations, routes and commands in a real database: a call that
// receives a whole file (its end recorded before EFPA), the refused logins
// (ESID 03 unknown ODETTE id, 04 wrong password with the peer's address, 06
// invalid SSID), the refused files (SFNA 01 file name, also an empty,
// blank, "." or ".." name, 02 unknown or
// transit destination, 03 an originator that is not the partner's own
// without transit routes, 99 date), a transit route that admits another
// originator, the receive-entry rule (CHECK_RE: only a file that a waiting
// receive entry takes), the partner's test-break pause on every later
// buffer, an EERP answered by RTR, and the turn handed over by CD.
#include "comm/oftp/rporesp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "comm/oftp/rpo.h"
#include "comm/oftp/rpoauto.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rpoinit.h"
#include "core/tables/btav.h"
#include "core/tables/fkfs.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/lmlt.h"
#include "core/tables/pt.h"
#include "core/tables/re.h"
#include "core/tables/ri.h"
#include "core/tables/routing.h"
#include "core/tables/station.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"
#include "tests/support/mem_line.h"
#include "rpofmt_golden.h"

namespace {

using zyn::test::in_child;
using zyn::test::MemLine;

using zyn::fmttest::field;

// The caller's SSID.
std::string offer_ssid(const std::string &code, const std::string &password, char role = 'B') {
  return "X2" + field(code, 25) + field(password, 8) + "04096" + role + "NNN" + "008" + "     " + "        " + "\r";
}

// An offered file.
struct Offer {
  std::string name = "IN.FILE";
  std::string date = "261219";
  std::string dest = "O0013LOCAL1";
  std::string orig = "O0013PARTNER";
};
std::string sfid(const Offer &o) {
  return "H" + field(o.name, 26) + std::string(9, ' ') + o.date + "134500" + std::string(8, ' ') + field(o.dest, 25) +
         field(o.orig, 25) + "U00000" + "0000001" + "000000000";
}

constexpr int32_t kIncomingCn = 500;

// The receiver part: every call, and the command number of the file it
// accepts.
std::vector<int32_t> &calls() {
  static std::vector<int32_t> c;
  return c;
}
// The cause the receiver gives the end of a file (0: it takes the file).
int16_t g_end_cause = 0;
int32_t receiver(int32_t code, void *record) {
  calls().push_back(code);
  if (code == 12) rporSetIncomingCn(kIncomingCn);
  if (code == 14) static_cast<SessionCloseFileParms *>(record)->j_cause = g_end_cause;
  return 0;
}
bool called(int32_t code) {
  for (int32_t c : calls())
    if (c == code) return true;
  return false;
}

class RespTest : public zyn::test::TableInstallation {
 protected:
  void SetUp() override {
    TableInstallation::SetUp();
    environment(std::string("SYSTEM = '") + ZYN_SOURCE_DIR + "/data/msg'\n");
  }
};

void put_station(const char *sid, const char *oid, const char *vdsnchar = "ALL") {
  OPelem op{};
  std::strcpy(op.SID, sid);
  std::strcpy(op.ODETTEID, oid);
  std::strcpy(op.PSWFROM, "FROMPW");
  std::strcpy(op.PSWTO, "TOPW");
  std::strcpy(op.OFTPLEV, "2");
  std::strcpy(op.VDSNCHAR, vdsnchar);
  std::strcpy(op.EERP_OUT, "IMMEDIATE");
  op.OCREVAL = 8;
  op.OEXBUF = 4096;
  ASSERT_EQ(insOPelem(&op), 0) << sid;
}

// The command row cn of type and status.
void put_command(int32_t cn, const char *type, const char *status) {
  KTelem kt{};
  kt.CN = cn;
  std::strcpy(kt.CMDTYPE, type);
  std::strcpy(kt.STATUS, status);
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

// LOCAL1 (this station), PARTNER (the caller) and OTHER (a third station
// without a station row); the incoming file's IE row and its command.
void make_installation(const char *vdsnchar = "ALL") {
  ASSERT_EQ(createPTtable(), 0);
  ASSERT_EQ(createOPtable(), 0);
  ASSERT_EQ(createLXtable(), 0);
  ASSERT_EQ(createSTtable(), 0);
  ASSERT_EQ(createTRtable(), 0);
  ASSERT_EQ(createFKtable(), 0);  // the errors of commands and stations
  ASSERT_EQ(createFStable(), 0);
  ASSERT_EQ(createLCtable(), 0);  // command numbers (the process's RI row, messages)
  int32_t first = 1;
  ASSERT_EQ(insLCelem(&first), 0);
  ASSERT_EQ(createKTtable(), 0);
  ASSERT_EQ(createLMtable(), 0);
  ASSERT_EQ(createRItable(), 0);
  ASSERT_EQ(createAVtable(), 0);
  ASSERT_EQ(createIEtable(), 0);
  ASSERT_EQ(createREtable(), 0);
  zyn::test::add_parm("LID", 1, 17, "LOCAL1");
  put_station("LOCAL1", "O0013LOCAL1");
  put_station("PARTNER", "O0013PARTNER", vdsnchar);
  put_station("OTHER", "O0013OTHER");
  IEelem ie{};
  ie.CN = kIncomingCn;
  std::strcpy(ie.SIDNEIGHB, "PARTNER");
  std::strcpy(ie.VDSN, "IN.FILE");
  std::strcpy(ie.SIDSENDER, "PARTNER");
  ASSERT_EQ(insIEelem(&ie), 0);
  put_command(kIncomingCn, "IE", "pn");
}

// A call served by the engine; the partner answers by command letter (the
// first byte of what this side sent) with its next buffers.
struct Call {
  MemLine line;
  Call() {
    rpo_session_reset();
    rpoautoSetState(RPO_ST_IDLE);
    rpo_set_actions(nullptr);
    rpoSetReceiver(receiver);
    rporSetIncomingCn(0);
    rporSetCallingAddress("192.0.2.7");
    calls().clear();
    g_end_cause = 0;
  }
  ~Call() {
    rpoSetReceiver(nullptr);
    rpoautoSetState(RPO_ST_IDLE);
  }
  void answer(std::vector<std::pair<char, std::vector<std::string>>> replies) {
    line.on_send([this, replies](const std::string &cmd) {
      for (const auto &[letter, buffers] : replies)
        if (cmd[0] == letter)
          for (const auto &b : buffers) line.push(b);
    });
  }
  int serve(SessionConnectParms *c) {
    std::memset(c, 0, sizeof *c);
    return rpo(CONNECT_IND, c, 0);
  }
  std::string letters() const {
    std::string s;
    for (const auto &b : line.sent()) s += b.bytes[0];
    return s;
  }
};

const std::string kSsid = offer_ssid("O0013PARTNER", "FROMPW");
const std::string kEfid = "T000000001000000000003";
const std::string kRelease = "F00\r";

TEST_F(RespTest, CallReceivesAFileAndRecordsItsEndBeforeEfpa) {
  in_child([] {
    make_installation();
    Call call;
    call.answer({{'I', {kSsid}}, {'X', {sfid(Offer{})}}, {'2', {"D\x83" "abc", kEfid}}, {'4', {kRelease}}});
    SessionConnectParms c;
    ASSERT_EQ(call.serve(&c), 0);
    EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
    EXPECT_EQ(call.letters(), "IX24") << "SSRM, SSID, SFPA, EFPA";
    EXPECT_EQ(std::string(c.sid_neighb), "PARTNER");
    EXPECT_EQ(c.c_mode, 'B');
    const std::string answer = call.line.sent().at(1).bytes;
    EXPECT_EQ(answer.substr(0, 35), "X2" + field("O0013LOCAL1", 25) + field("TOPW", 8));
    EXPECT_EQ(call.line.sent().at(2).bytes, "2000000000");
    EXPECT_TRUE(called(10) && called(12) && called(14)) << "connect, start and end of the file";
    IEelem ie{};
    ASSERT_EQ(getIEelemByCn(kIncomingCn, &ie), 0);
    EXPECT_NE(ie.DTRECEIVED[0], '\0') << "the file's receipt is recorded";
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(kIncomingCn, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "qn") << "the monitor takes the received file";
  });
  EXPECT_TRUE(traced("OFTP: call of PARTNER accepted (credit 8, buffer size 4096"));
  EXPECT_TRUE(traced("OFTP: command 500: receiving file IN.FILE(261219 134500) from PARTNER to LOCAL1"));
  EXPECT_TRUE(traced("OFTP: command 500: file IN.FILE(261219 134500) from PARTNER to LOCAL1 received."));
  EXPECT_FALSE(traced("FROMPW")) << "no password in the trace";
}

// The pauses the line layer made, in seconds.
std::vector<int16_t> &pauses() {
  static std::vector<int16_t> p;
  return p;
}

// The environment value TESTBREAK_ and the partner's station id paces every
// buffer after the call is accepted; a value for another station does not.
struct TestBreakCase {
  std::string name;
  const char *variable;
  std::vector<int16_t> pauses;
};

class RespTestBreak : public RespTest, public ::testing::WithParamInterface<TestBreakCase> {};

TEST_P(RespTestBreak, PacesTheBuffersOfItsPartner) {
  const TestBreakCase k = GetParam();
  in_child([k] {
    make_installation();
    ::setenv(k.variable, "2", 1);
    pauses().clear();
    rplSetPauseAction([](int16_t seconds) { pauses().push_back(seconds); });
    Call call;
    call.answer({{'I', {kSsid}}, {'X', {sfid(Offer{})}}, {'2', {"D\x83" "abc", kEfid}}, {'4', {kRelease}}});
    SessionConnectParms c;
    ASSERT_EQ(call.serve(&c), 0);
    EXPECT_EQ(call.letters(), "IX24");
    EXPECT_EQ(pauses(), k.pauses);
    rplSetPauseAction(nullptr);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RespTestBreak,
    ::testing::Values(
        // After the SSRM and the partner's SSID: 3 sends (SSID, SFPA, EFPA)
        // and 4 receives (SFID, DATA, EFID, ESID).
        TestBreakCase{"OfThePartnerPausesEveryLaterBuffer", "TESTBREAK_PARTNER", std::vector<int16_t>(7, 2)},
        TestBreakCase{"OfAnotherStationPausesNothing", "TESTBREAK_OTHER", {}}),
    zyn::test::NamedCase());

TEST_F(RespTest, RefusedEndOfFileLeavesTheCommandWaiting) {
  in_child([] {
    make_installation();
    Call call;
    g_end_cause = 10;
    call.answer({{'I', {kSsid}}, {'X', {sfid(Offer{})}}, {'2', {"D\x83" "abc", kEfid}}, {'5', {kRelease}}});
    SessionConnectParms c;
    ASSERT_EQ(call.serve(&c), 0);
    EXPECT_EQ(call.letters(), "IX25");
    EXPECT_EQ(call.line.last_sent(), "510");
    IEelem ie{};
    ASSERT_EQ(getIEelemByCn(kIncomingCn, &ie), 0);
    EXPECT_EQ(ie.DTRECEIVED[0], '\0');
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(kIncomingCn, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "pn") << "the refused file is not handed on";
  });
}

// A refused call: the ESID and the message that says why.
struct LoginCase {
  std::string name;
  std::string ssid;
  std::string esid;
  std::string message;
};

class RespLogin : public RespTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(RespLogin, CallIsRefused) {
  const LoginCase k = GetParam();
  in_child([k] {
    make_installation();
    Call call;
    call.answer({{'I', {k.ssid}}});
    SessionConnectParms c;
    EXPECT_EQ(call.serve(&c), RPO_RC_ESID);
    EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
    EXPECT_EQ(call.line.last_sent(), k.esid);
    EXPECT_EQ(call.letters(), "IF") << "no answer SSID";
    EXPECT_FALSE(called(10)) << "the receiver never saw the call";
  });
  EXPECT_TRUE(traced(k.message)) << k.message;
  EXPECT_FALSE(traced("WRONGPW"));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RespLogin,
    ::testing::Values(
        LoginCase{"WrongPasswordGivesEsid04", offer_ssid("O0013PARTNER", "WRONGPW"), "F04\r",
                  "OFTP: login of PARTNER refused: wrong password (address 192.0.2.7)"},
        LoginCase{"UnknownOdetteIdGivesEsid03", offer_ssid("O0013STRANGER", "FROMPW"), "F03\r",
                  "address 192.0.2.7); the call is refused."},
        LoginCase{"InvalidSsidGivesEsid06", offer_ssid("O0013PARTNER", "FROMPW", 'Q'), "F06\r", "invalid SSID"}),
    zyn::test::NamedCase());

// An offered file and the answer it gets.
struct FileCase {
  std::string name;
  Offer offer;
  const char *vdsnchar;
  bool transit_route;  // the partner has a route OTHER -> LOCAL1 for every file
  std::string answer;
  // A receive entry for files of PART* named re_vdsn whose command has
  // re_status (null: no entry).
  const char *re_vdsn = nullptr;
  const char *re_status = nullptr;
};

constexpr int32_t kReceiveEntryCn = 600;

class RespFile : public RespTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(RespFile, OfferIsAnswered) {
  const FileCase k = GetParam();
  in_child([k] {
    make_installation(k.vdsnchar);
    if (k.transit_route) {
      TRelem tr{};
      std::strcpy(tr.DIRECTION, "R");
      std::strcpy(tr.SIDORG, "OTHER");
      std::strcpy(tr.SIDDEST, "LOCAL1");
      std::strcpy(tr.SIDNEIGHB, "PARTNER");
      std::strcpy(tr.VDSN, "*");
      ASSERT_EQ(insTRelem(&tr), 0);
    }
    if (k.re_vdsn != nullptr) {
      REelem re{};
      re.CN = kReceiveEntryCn;
      std::strcpy(re.VDSN, k.re_vdsn);
      std::strcpy(re.SIDSENDER, "PART*");
      std::strcpy(re.UIDSENDER, "*");
      std::strcpy(re.UIDLOCAL, "rcpt");
      ASSERT_EQ(insREelem(&re), 0);
      put_command(kReceiveEntryCn, "RE", k.re_status);
    }
    Call call;
    // The partner ends the session after the answer, whichever it is.
    call.answer({{'I', {kSsid}}, {'X', {sfid(k.offer)}}, {'2', {kRelease}}, {'3', {kRelease}}});
    SessionConnectParms c;
    // An ESID inside an accepted file ends the call as an abort.
    EXPECT_EQ(call.serve(&c), k.answer[0] == '2' ? RPO_RC_ESID : 0);
    ASSERT_EQ(call.line.sent().size(), 3u);
    EXPECT_EQ(call.line.sent().at(2).bytes, k.answer);
    EXPECT_EQ(called(12), k.answer[0] == '2') << "only an admitted file reaches the receiver";
  });
}

INSTANTIATE_TEST_SUITE_P(
    Offers, RespFile,
    ::testing::Values(FileCase{"OwnFileIsAccepted", Offer{}, "ALL", false, "2000000000"},
                      FileCase{"UnknownDestinationGivesSfna02", Offer{.dest = "O0013NOWHERE"}, "ALL", false, "302N"},
                      FileCase{"TransitWithoutStationRowGivesSfna02", Offer{.dest = "O0013OTHER"}, "ALL", false, "302N"},
                      FileCase{"ForeignOriginatorWithoutRoutesGivesSfna03", Offer{.orig = "O0013OTHER"}, "ALL", false,
                               "303N"},
                      FileCase{"UnknownOriginatorGivesSfna03", Offer{.orig = "O0013NOBODY"}, "ALL", false, "303N"},
                      FileCase{"ForeignOriginatorOnARouteIsAccepted", Offer{.orig = "O0013OTHER"}, "ALL", true,
                               "2000000000"},
                      FileCase{"PartnerWithRoutesNeedsOneForItsOwnFile", Offer{}, "ALL", true, "301N"},
                      FileCase{"OftpUnixAcceptsUpperCase", Offer{.name = "FILE.A"}, "OFTPUNIX", false, "2000000000"},
                      FileCase{"OftpUnixRefusesLowerCase", Offer{.name = "file.a"}, "OFTPUNIX", false, "301N"},
                      FileCase{"InvalidDateGivesSfna99", Offer{.date = "261319"}, "ALL", false, "399N"},
                      // Names that name no file, whatever the file-name rule.
                      FileCase{"EmptyNameGivesSfna01", Offer{.name = ""}, "ALL", false, "301N"},
                      FileCase{"BlankNameGivesSfna01", Offer{.name = "   "}, "ALL", false, "301N"},
                      FileCase{"DotNameGivesSfna01", Offer{.name = "."}, "ALL", false, "301N"},
                      FileCase{"DotDotNameGivesSfna01", Offer{.name = ".."}, "ALL", false, "301N"},
                      FileCase{"DotDotNameGivesSfna01UnderOftpUnix", Offer{.name = ".."}, "OFTPUNIX", false, "301N"},
                      FileCase{"NameOfThreeDotsIsAFileName", Offer{.name = "..."}, "ALL", false, "2000000000"},
                      FileCase{"CheckReAcceptsAFileAWaitingEntryTakes", Offer{}, "CHECK_RE", false, "2000000000",
                               "IN.*", "pn"},
                      FileCase{"CheckReRefusesAFileWithoutEntry", Offer{}, "CHECK_RE", false, "301N"},
                      FileCase{"CheckReRefusesAFileOfAnEntryNotWaiting", Offer{}, "CHECK_RE", false, "301N", "IN.*",
                               "hn"},
                      FileCase{"CheckReRefusesAFileOfAnotherName", Offer{}, "CHECK_RE", false, "301N", "OUT.*", "pn"}),
    zyn::test::NamedCase());

TEST_F(RespTest, EerpIsPassedOnAndAnsweredByRtr) {
  in_child([] {
    make_installation();
    const std::string eerp = "E" + field("OUT.FILE", 26) + std::string(9, ' ') + "261219120000" + std::string(8, ' ') +
                             field("O0013LOCAL1", 25) + field("O0013PARTNER", 25);
    Call call;
    call.answer({{'I', {kSsid}}, {'X', {eerp}}, {'P', {kRelease}}});
    SessionConnectParms c;
    EXPECT_EQ(call.serve(&c), 0);
    EXPECT_EQ(call.letters(), "IXP");
    EXPECT_TRUE(called(16));
  });
  EXPECT_TRUE(traced("OFTP: end-to-end response for OUT.FILE (261219 120000) of PARTNER for LOCAL1 received."));
}

TEST_F(RespTest, CdHandsTheTurnOver) {
  in_child([] {
    make_installation();
    Call call;
    call.answer({{'I', {kSsid}}, {'X', {"R"}}});
    SessionConnectParms c;
    EXPECT_EQ(call.serve(&c), 0);
    EXPECT_EQ(rpoautoGetState(), RPO_ST_SPEAKER) << "this side speaks now";
    EXPECT_EQ(c.c_mode, 'B');
    EXPECT_TRUE(called(15));
  });
}

}  // namespace
