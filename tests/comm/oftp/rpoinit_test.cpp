// The initiator actions through the real engine over an in-memory line,
// with the partner's rows in a real database: a session that logs in,
// sends a file and ends with CD answered by ESID; the refusals of the
// partner's SSID (ESID 03, 04, 06); the RF flags; SFNA, a restart beyond
// the offer, EFPA after a send-only answer, EERP and RTR; the partner's first
// command after CD; and the password rule.
#include "comm/oftp/rpoinit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/oftp/rpo.h"
#include "comm/oftp/rpoauto.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpoevent.h"
#include "core/tables/fkfs.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/lmlt.h"
#include "core/tables/pt.h"
#include "core/tables/rpodat.h"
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

// The partner's answer SSID.
struct Answer {
  // The defaults make an answer that logs in: the id and password are those make_partners stores
  // for PARTNER, so a case that overrides one field breaks just that one check.
  std::string code = "O0013PARTNER";
  std::string password = "FROMPW";
  // This is the partner's own role. 'B' leaves the session at mode 'B', while 'R' makes the engine
  // report mode 'S' for this side.
  char role = 'B';
  std::string user = "        ";
};
// The widths add up to 61 bytes: 2 + 25 + 8 + 5 (buffer size) + 1 (role) + 3 + 3 (credit) + 5 + 8
// (user) + 1 (carriage return). The role is therefore at offset 40 and the user field at 52, which
// the flag test relies on.
std::string answer_ssid(const Answer &a) {
  return "X2" + field(a.code, 25) + field(a.password, 8) + "04096" + a.role + "NNN" + "008" + "     " +
         field(a.user, 8) + "\r";
}

const char *kSsrm = "IODETTE FTP READY \r";

// What the receiver part was called with.
std::vector<int32_t> &receiver_calls() {
  static std::vector<int32_t> calls;
  return calls;
}
// Returning 0 for every code means the receiver never objects, so a failure in these tests comes
// from the engine or the partner's bytes.
int32_t receiver(int32_t code, void *) {
  receiver_calls().push_back(code);
  return 0;
}

class InitTest : public zyn::test::TableInstallation {
 protected:
  void SetUp() override {
    TableInstallation::SetUp();
    environment(std::string("SYSTEM = '") + ZYN_SOURCE_DIR + "/data/msg'\n");
  }
};

// Every station gets the same PSWTO, credit 8 and buffer size 4096. The last two equal the "008"
// and "04096" of answer_ssid, so these tests do not show which side's value wins when they differ.
// A failed ASSERT leaves only this helper, and the calling test runs on.
void put_station(const char *sid, const char *oid, const char *pswfrom, int16_t flagcomp, const char *usersep) {
  OPelem op{};
  std::strcpy(op.SID, sid);
  std::strcpy(op.ODETTEID, oid);
  std::strcpy(op.PSWFROM, pswfrom);
  std::strcpy(op.PSWTO, "TOPW");
  std::strcpy(op.OFTPLEV, "2");
  std::strcpy(op.USERSEP, usersep);
  op.FLAGCOMP = flagcomp;
  op.OCREVAL = 8;
  op.OEXBUF = 4096;
  ASSERT_EQ(insOPelem(&op), 0) << sid;
}

// The local station LOCAL1 and the partner PARTNER (password FROMPW).
void make_partners(int16_t flagcomp = 0, const char *usersep = "") {
  ASSERT_EQ(createPTtable(), 0);
  ASSERT_EQ(createOPtable(), 0);
  ASSERT_EQ(createLXtable(), 0);
  ASSERT_EQ(createFKtable(), 0);  // the errors of commands and stations
  ASSERT_EQ(createFStable(), 0);
  ASSERT_EQ(createLCtable(), 0);  // messages that miss the log gateway become commands
  int32_t first = 1;
  ASSERT_EQ(insLCelem(&first), 0);
  ASSERT_EQ(createKTtable(), 0);
  ASSERT_EQ(createLMtable(), 0);
  zyn::test::add_parm("LID", 1, 17, "LOCAL1");
  // The two PSWFROM values differ on purpose: the partner's FROMPW would be refused if the engine
  // checked it against the row of LOCAL1.
  put_station("LOCAL1", "O0013LOCAL1", "OWNPW", 0, "");
  put_station("PARTNER", "O0013PARTNER", "FROMPW", flagcomp, usersep);
}

// One session of the engine over the in-memory line.
struct Session {
  MemLine line;
  // The engine's state, the receiver and the list of calls live outside this object, so they are
  // reset here, and two Sessions must not exist at the same time.
  Session() {
    rpo_session_reset();
    rpoautoSetState(RPO_ST_IDLE);
    rpo_set_actions(nullptr);
    rpoSetReceiver(receiver);
    receiver_calls().clear();
  }
  ~Session() {
    rpoSetReceiver(nullptr);
    rpoautoSetState(RPO_ST_IDLE);
  }
  // Connects with the partner answering a.
  int connect(const Answer &a, SessionConnectParms *c) {
    // The partner speaks first, so its ready message has to be queued before rpo() starts. The
    // SSID is queued only once this side has sent its own, a buffer starting with 'X'.
    line.push(kSsrm);
    // The answer is captured by value because the handler can outlive the caller's temporary. It
    // also holds this, so a Session must not be copied or moved after connecting.
    line.on_send([this, a](const std::string &cmd) {
      if (cmd[0] == 'X') line.push(answer_ssid(a));
    });
    // Everything the caller put into c is wiped here, which is why tests may pass it
    // uninitialised. After a successful login c_mode holds the negotiated mode instead of the
    // requested 'B'.
    std::memset(c, 0, sizeof *c);
    std::strcpy(c->sid_neighb, "PARTNER");
    c->c_mode = 'B';
    return rpo(CONNECT_RQ, c, 0);
  }
  // Connects with the partner answering as it should.
  int login() {
    SessionConnectParms c;
    return connect(Answer{}, &c);
  }
  // The partner answers each command letter with its bytes.
  void answer(std::vector<std::pair<char, std::string>> replies) {
    // Only the first byte of a sent buffer is compared. A letter without an entry gets no reply,
    // and a letter listed twice gets both replies in list order.
    line.on_send([this, replies](const std::string &cmd) {
      for (const auto &[letter, bytes] : replies)
        if (cmd[0] == letter) line.push(bytes);
    });
  }
  // One letter per sent buffer gives the order of commands at a glance: "XHDTR" is SSID, SFID,
  // DATA, EFID and CD.
  std::string letters() const {
    std::string s;
    for (const auto &b : line.sent()) s += b.bytes[0];
    return s;
  }
};

SessionStartFileParms start_record() {
  SessionStartFileParms sf = zyn::fmttest::start_file('U');
  sf.cnt_fsize = 1;
  return sf;
}

TEST_F(InitTest, SessionLogsInSendsAFileAndEndsWithCdAnsweredByEsid) {
  in_child([] {
    make_partners();
    Session s;
    SessionConnectParms c;
    ASSERT_EQ(s.connect(Answer{}, &c), 0);
    EXPECT_EQ(rpoautoGetState(), RPO_ST_SPEAKER);
    EXPECT_EQ(rpoGetConnected(), 1);
    const std::string ssid = s.line.sent().at(0).bytes;
    EXPECT_EQ(ssid.substr(0, 35), "X2" + field("O0013LOCAL1", 25) + field("TOPW", 8)) << "own id and password";
    EXPECT_EQ(c.c_mode, 'B');
    EXPECT_EQ(rpo_session()->credit, 8);
    EXPECT_EQ(rpo_session()->buffer_size, 4096);

    // SFPA "2" with nine zeros accepts the file from its start, "4N" confirms the end without
    // asking for the turn, and "F00" is a normal end of session. DATA needs no reply, since one
    // buffer stays within the credit of 8.
    s.answer({{'H', "2000000000"}, {'T', "4N"}, {'R', "F00\r"}});
    SessionStartFileParms sf = start_record();
    ASSERT_EQ(rpo(STARTFILE_RQ, &sf, 0), 0);
    EXPECT_EQ(sf.j_cause, 0);
    EXPECT_EQ(rpoautoGetState(), RPO_ST_FILE_OPEN);
    SessionDataParms d{3, "abc", 0};
    ASSERT_EQ(rpo(SENDDATA_RQ, &d, 0), 0);
    // The counts 1 and 3 match the single record of three bytes sent just before.
    SessionCloseFileParms cf{1, 3, 0, 0, 0};
    ASSERT_EQ(rpo(CLOSEFILE_RQ, &cf, 0), 0);
    EXPECT_EQ(cf.j_cause, 0);
    EXPECT_EQ(cf.flg_speaker, 1) << "EFPA N: this side goes on speaking";
    SessionCdParms cd{};
    ASSERT_EQ(rpo(CHANGEDIRECT_RQ, &cd, 0), 0);
    EXPECT_EQ(cd.j_status, 0) << "the turn did not come back";
    EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
    EXPECT_EQ(s.letters(), "XHDTR");
    EXPECT_NE(s.line.sent().at(2).bytes.find("abc"), std::string::npos) << "the record in the DATA buffer";
    EXPECT_EQ(receiver_calls(), std::vector<int32_t>{17}) << "the release went to the receiver";
    EXPECT_EQ(rpoGetConnected(), 0);
  });
  EXPECT_TRUE(traced("OFTP: session with PARTNER opened (credit 8, buffer size 4096, compression 0)."));
  EXPECT_TRUE(traced("OFTP: command 0: sending file FILE.A(261219 133000) from LOCAL1 to PARTNER"));
  EXPECT_TRUE(traced("file FILE.A(261219 133000) from LOCAL1 to PARTNER sent."));
  EXPECT_FALSE(traced("TOPW")) << "no password in the trace";
  EXPECT_FALSE(traced("FROMPW"));
}

// A refused answer SSID: the ESID that ends the session and its message.
struct LoginCase {
  std::string name;
  Answer answer;
  std::string esid;     // the last command sent, empty when none
  std::string message;  // traced
};

class InitLogin : public InitTest, public ::testing::WithParamInterface<LoginCase> {};

// Each refusal must show in four places: the result of rpo(), the idle state, the ESID as the last
// command and a closed line. The trace is checked for WRONGPW as well, because a refused password
// must not be written there either.
TEST_P(InitLogin, RefusedAnswerEndsTheSession) {
  const LoginCase k = GetParam();
  in_child([k] {
    make_partners();
    Session s;
    SessionConnectParms c;
    EXPECT_EQ(s.connect(k.answer, &c), RPO_RC_ESID);
    EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
    EXPECT_EQ(s.line.last_sent(), k.esid);
    EXPECT_EQ(rpoGetConnected(), 0);
    EXPECT_GE(s.line.disconnects(), 1);
  });
  EXPECT_TRUE(traced(k.message)) << k.message;
  EXPECT_FALSE(traced("WRONGPW"));
}

// An empty password travels as eight blanks and does not match FROMPW. The role 'Q' keeps the SSID
// at its full length, so the field's content is what earns the F06.
INSTANTIATE_TEST_SUITE_P(
    Answers, InitLogin,
    ::testing::Values(LoginCase{"WrongOdetteIdGivesEsid03", Answer{.code = "O0013STRANGER"}, "F03\r",
                                "answered with the ODETTE id O0013STRANGER instead of O0013PARTNER"},
                      LoginCase{"WrongPasswordGivesEsid04", Answer{.password = "WRONGPW"}, "F04\r",
                                "OFTP: login of PARTNER refused: wrong password"},
                      LoginCase{"EmptyPasswordGivesEsid04", Answer{.password = ""}, "F04\r",
                                "OFTP: login of PARTNER refused: wrong password"},
                      LoginCase{"InvalidSsidGivesEsid06", Answer{.role = 'Q'}, "F06\r", "invalid SSID"}),
    zyn::test::NamedCase());

TEST_F(InitTest, ShortAnswerEndsWithoutEsid) {
  in_child([] {
    make_partners();
    Session s;
    s.line.push(kSsrm);
    // Cutting at 60 of 61 bytes drops just the final carriage return. Unlike a full-length SSID
    // with a bad field, this gets no ESID, although rpo() still returns RPO_RC_ESID.
    s.answer({{'X', answer_ssid(Answer{}).substr(0, 60)}});
    SessionConnectParms c{};
    std::strcpy(c.sid_neighb, "PARTNER");
    c.c_mode = 'B';
    EXPECT_EQ(rpo(CONNECT_RQ, &c, 0), RPO_RC_ESID);
    EXPECT_EQ(s.letters(), "X");
  });
  EXPECT_TRUE(traced("OFTP: invalid command SSID received."));
}

// The RF flags offered from FLAGCOMP and USERSEP, and what the answer keeps.
struct FlagCase {
  std::string name;
  int16_t flagcomp;
  const char *usersep;
  std::string offered;  // SSIDUSER sent
  std::string answer;   // SSIDUSER answered
  int16_t xsfid, compress;
};

class InitFlags : public InitTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(InitFlags, AnswerDecides) {
  const FlagCase k = GetParam();
  in_child([k] {
    make_partners(k.flagcomp, k.usersep);
    Session s;
    Answer a;
    a.user = k.answer;
    SessionConnectParms c;
    ASSERT_EQ(s.connect(a, &c), 0);
    // Offset 52 is the sum of the fields before SSIDUSER: 2 + 25 + 8 + 5 + 1 + 3 + 3 + 5.
    EXPECT_EQ(s.line.sent().at(0).bytes.substr(52, 8), k.offered);
    EXPECT_EQ(rpo_session()->xsfid, k.xsfid);
    EXPECT_EQ(rpo_session()->online_compression, k.compress);
    // The explicit length compares all eight bytes, blanks included, without relying on a
    // terminator.
    EXPECT_EQ(std::string(c.c_ssiduser, 8), k.answer);
  });
}

// The third character tells an offer, ')', from a grant, '('. An echoed offer therefore switches
// nothing on, and a grant for something never offered is ignored too.
INSTANTIATE_TEST_SUITE_P(
    Flags, InitFlags,
    ::testing::Values(FlagCase{"BothKept", 2, "Y", "RF)10800", "RF(10800", 1, 1},
                      FlagCase{"BlankAnswerSwitchesBothOff", 2, "Y", "RF)10800", "        ", 0, 0},
                      FlagCase{"ProposalInTheAnswerIsNoGrant", 2, "Y", "RF)10800", "RF)10800", 0, 0},
                      FlagCase{"NothingOffered", 0, "N", "        ", "RF(10800", 0, 0}),
    zyn::test::NamedCase());

TEST_F(InitTest, RefusedFileGivesItsReasonAndRetry) {
  in_child([] {
    make_partners();
    Session s;
    ASSERT_EQ(s.login(), 0);
    // "310Y" splits into SFNA '3', reason 10 and retry 'Y'. The refusal is reported in the record
    // while rpo() returns 0, so a caller has to look at j_cause as well.
    s.answer({{'H', "310Y"}});
    SessionStartFileParms sf = start_record();
    // The odd start value 77 proves that the engine clears the restart count on a refusal instead
    // of leaving the caller's value.
    sf.cnt_restart = 77;
    ASSERT_EQ(rpo(STARTFILE_RQ, &sf, 0), 0);
    EXPECT_EQ(sf.j_cause, 10);
    EXPECT_EQ(sf.flg_retry, 1);
    EXPECT_EQ(sf.cnt_restart, 0);
    EXPECT_EQ(rpoautoGetState(), RPO_ST_SPEAKER);
  });
  EXPECT_TRUE(traced("from LOCAL1 to PARTNER refused by the partner (reason 10)."));
}

TEST_F(InitTest, RestartBeyondTheOfferEndsWithEsid02) {
  in_child([] {
    make_partners();
    Session s;
    ASSERT_EQ(s.login(), 0);
    // The partner asks to restart at 100 while this side offered 0. Accepting would skip data, so
    // the session ends.
    s.answer({{'H', "2000000100"}});
    SessionStartFileParms sf = start_record();
    sf.cnt_restart = 0;
    EXPECT_EQ(rpo(STARTFILE_RQ, &sf, 0), RPO_RC_ESID);
    EXPECT_EQ(s.line.last_sent(), "F02\r");
    EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  });
}

TEST_F(InitTest, SendOnlyRoleKeepsTheTurnAfterEfpaYes) {
  in_child([] {
    make_partners();
    Session s;
    SessionConnectParms c;
    ASSERT_EQ(s.connect(Answer{.role = 'R'}, &c), 0);
    EXPECT_EQ(c.c_mode, 'S');
    // "4Y" asks for the turn, but a partner that only receives has nothing to send, so flg_speaker
    // must stay 1.
    s.answer({{'H', "2000000000"}, {'T', "4Y"}});
    SessionStartFileParms sf = start_record();
    ASSERT_EQ(rpo(STARTFILE_RQ, &sf, 0), 0);
    SessionCloseFileParms cf{0, 0, 0, 0, 0};
    ASSERT_EQ(rpo(CLOSEFILE_RQ, &cf, 0), 0);
    EXPECT_EQ(cf.flg_speaker, 1);
  });
}

// What an EFID is answered with.
struct CloseCase {
  std::string name;
  std::string answer;
  int result;  // of rpo
  // This is j_cause after the call. It starts at 0, so it tells something only together with the
  // result of rpo().
  int16_t cause;
  int32_t state;
};

class InitClose : public InitTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(InitClose, AnswerToEfid) {
  const CloseCase k = GetParam();
  in_child([k] {
    make_partners();
    Session s;
    ASSERT_EQ(s.login(), 0);
    s.answer({{'H', "2000000000"}, {'T', k.answer}});
    SessionStartFileParms sf = start_record();
    ASSERT_EQ(rpo(STARTFILE_RQ, &sf, 0), 0);
    SessionCloseFileParms cf{0, 0, 0, 0, 0};
    EXPECT_EQ(rpo(CLOSEFILE_RQ, &cf, 0), k.result);
    EXPECT_EQ(cf.j_cause, k.cause);
    EXPECT_EQ(rpoautoGetState(), k.state);
  });
}

// "F00" carries reason 0, which would read as success in j_cause, hence 99 for a file that was
// never confirmed. The last case sends an SFPA where EFPA or EFNA is due: the cause stays 0 and
// only the result shows the error.
INSTANTIATE_TEST_SUITE_P(
    Answers, InitClose,
    ::testing::Values(CloseCase{"EfnaGivesItsReason", "510", 0, 10, RPO_ST_SPEAKER},
                      CloseCase{"EsidLeavesTheFileUnconfirmed", "F00\r", RPO_RC_ESID, 99, RPO_ST_IDLE},
                      CloseCase{"EsidWithReasonGivesIt", "F05\r", RPO_RC_ESID, 5, RPO_ST_IDLE},
                      CloseCase{"OtherCommandIsAnError", "2000000000", RPO_RC_ESID, 0, RPO_ST_IDLE}),
    zyn::test::NamedCase());

TEST_F(InitTest, EerpIsAnsweredByRtr) {
  in_child([] {
    make_partners();
    Session s;
    ASSERT_EQ(s.login(), 0);
    s.answer({{'E', "P"}});
    SessionEerpParms ep{};
    std::strcpy(ep.vds, "FILE.B");
    std::strcpy(ep.odt_avail.date, "261219");
    std::strcpy(ep.odt_avail.time, "120000");
    std::strcpy(ep.sid_originator, "PARTNER");
    std::strcpy(ep.sid_destination, "LOCAL1");
    ASSERT_EQ(rpo(ENDTOEND_RQ, &ep, 0), 0);
    EXPECT_EQ(rpoautoGetState(), RPO_ST_SPEAKER);
    const std::string eerp = s.line.last_sent();
    // 106 is the full EERP: 1 + 26 + 9 + 12 (date and time) + 8 + 25 + 25.
    ASSERT_EQ(eerp.size(), 106u);
    EXPECT_EQ(eerp.substr(0, 27), "E" + field("FILE.B", 26));
  });
  EXPECT_TRUE(traced("OFTP: end-to-end response for FILE.B (261219 120000) sent to PARTNER."));
}

TEST_F(InitTest, SfidAfterCdIsThePartnersFirstCommand) {
  in_child([] {
    make_partners();
    Session s;
    ASSERT_EQ(s.login(), 0);
    // The destination comes before the originator: here the partner offers a file to LOCAL1.
    const std::string sfid = "H" + field("IN.FILE", 26) + std::string(9, ' ') + "261219134500" + std::string(8, ' ') +
                             field("O0013LOCAL1", 25) + field("O0013PARTNER", 25) + "U00000" + "0000001" +
                             "000000000";
    s.answer({{'R', sfid}});
    SessionCdParms cd{};
    char *buf = nullptr;
    int32_t event = 0, len = 0;
    // The action is called directly, not through rpo(), so that the event and the raw command it
    // hands back can be checked before anything processes them.
    ASSERT_EQ(rposCHANGEDIRECT(&cd, &buf, &event, &len), 0);
    EXPECT_EQ(event, STARTFILE_IND);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), sfid);
  });
}

TEST_F(InitTest, CdAnsweredByCdEndsWithEsid02) {
  in_child([] {
    make_partners();
    Session s;
    ASSERT_EQ(s.login(), 0);
    // A partner that returns the turn at once breaks the protocol. The action still returns 0, so
    // the F02 on the line is the evidence here.
    s.answer({{'R', "R"}});
    SessionCdParms cd{};
    char *buf = nullptr;
    int32_t event = 0, len = 0;
    EXPECT_EQ(rposCHANGEDIRECT(&cd, &buf, &event, &len), 0);
    EXPECT_EQ(s.line.last_sent(), "F02\r");
  });
}

// The password rule: blank-padded fields compared whole.
struct PasswordCase {
  std::string name;
  // Each value must be exactly eight characters, because the test passes the fixed length 8 with
  // data().
  std::string received;  // 8 bytes as on the wire
  const char *configured;
  const char *blank_allowed;  // the station's BLANKPSW, null for none
  int match;
};

class InitPassword : public InitTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(InitPassword, Matches) {
  const PasswordCase k = GetParam();
  in_child([k] {
    make_partners();
    // Null inserts no row at all, which keeps "not configured" apart from an explicit "NO".
    if (k.blank_allowed != nullptr) {
      LXelem lx{};
      std::strcpy(lx.SID, "PARTNER");
      std::strcpy(lx.NAME, "BLANKPSW");
      std::strcpy(lx.VAL, k.blank_allowed);
      ASSERT_EQ(insLXelem(&lx), 0);
    }
    EXPECT_EQ(rpoPasswordMatches("PARTNER", k.received.data(), 8, k.configured), k.match);
  });
}

// "FROM" fails because the padded fields differ from the fifth character on; a comparison that
// stopped at the first blank would accept it. An empty configured password pads to eight blanks
// and would equal a blank one, yet it matches only when BLANKPSW is "YES".
INSTANTIATE_TEST_SUITE_P(
    Rule, InitPassword,
    ::testing::Values(PasswordCase{"SameWithTrailingBlanks", "FROMPW  ", "FROMPW", nullptr, 1},
                      PasswordCase{"FullField", "ABCDEFGH", "ABCDEFGH", nullptr, 1},
                      PasswordCase{"LastCharacterDiffers", "FROMPX  ", "FROMPW", nullptr, 0},
                      PasswordCase{"PrefixIsNotEnough", "FROM    ", "FROMPW", nullptr, 0},
                      PasswordCase{"CaseCounts", "frompw  ", "FROMPW", nullptr, 0},
                      PasswordCase{"BlankNotAllowed", "        ", "", nullptr, 0},
                      PasswordCase{"BlankAllowedByTheStation", "        ", "", "YES", 1},
                      PasswordCase{"BlankAllowedOnlyByYes", "        ", "", "NO", 0}),
    zyn::test::NamedCase());

}  // namespace
