// OFTP command formats: golden bytes of every command at protocol levels 1
// and 2 (each accepted by its checker), the responder's answer SSID, values
// that do not fit their fields, the RF flags, and every checker's refusal of
// a command one byte short, one byte long or with a non-digit in a numeric
// field, with its trace text and the ODETT/INV_PDU message.
#include "comm/oftp/rpofmt.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rporeq.h"
#include "core/tables/fkfs.h"
#include "core/tables/pt.h"
#include "core/tables/station.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"
#include "rpofmt_golden.h"

namespace {

using namespace zyn::fmttest;
using zyn::test::in_child;

// The installation of the builders: the local station LOCAL1 (system
// parameter LID) and the partner PARTNER with its OFTP parameters.
class FmtTest : public zyn::test::TableInstallation {
 protected:
  // SYSTEM points at the source tree's data/msg directory, and it is set after the base class has
  // prepared the installation the environment belongs to.
  void SetUp() override {
    TableInstallation::SetUp();
    environment(std::string("SYSTEM = '") + ZYN_SOURCE_DIR + "/data/msg'\n");
  }
};

// Adds one OFTP parameter row; the OP table must exist. PSWTO is the password MakeSSID sends, so
// TOPW appears in the golden SSID, while FROMPW is what the partner's offer carries below. An
// empty level, credit 0 and size 0 are allowed and lead to the defaults the PLAIN test shows. A
// failed ASSERT leaves this helper but not its caller.
void put_station(const char *sid, const char *oid, const char *level, int32_t credit, int32_t size) {
  OPelem op{};
  std::strcpy(op.SID, sid);
  std::strcpy(op.ODETTEID, oid);
  std::strcpy(op.PSWFROM, "FROMPW");
  std::strcpy(op.PSWTO, "TOPW");
  std::strcpy(op.OFTPLEV, level);
  op.OCREVAL = credit;
  op.OEXBUF = size;
  ASSERT_EQ(insOPelem(&op), 0) << sid;
}

// Creates the tables first, then the rows that go into them. The level argument goes to PARTNER
// alone and LOCAL1 stays at 2, so a changed level in a built SSID comes from the partner's row.
// Credit 99 and size 4096 are the own limits that the SSID offers and that an incoming offer is
// compared with. The SPECIALLGC row turns the last of the SSID's four letters, at offset 43, to Y.
void make_partners(const char *level) {
  ASSERT_EQ(createPTtable(), 0);
  ASSERT_EQ(createOPtable(), 0);
  ASSERT_EQ(createLXtable(), 0);
  ASSERT_EQ(createFKtable(), 0);
  ASSERT_EQ(createFStable(), 0);
  zyn::test::add_parm("LID", 1, 17, "LOCAL1");
  put_station("LOCAL1", "O0013LOCAL1", "2", 0, 0);
  put_station("PARTNER", "O0013PARTNER", level, 99, 4096);
  LXelem lx{};
  std::strcpy(lx.SID, "PARTNER");
  std::strcpy(lx.NAME, "SPECIALLGC");
  std::strcpy(lx.VAL, "YES");
  ASSERT_EQ(insLXelem(&lx), 0);
}

// Trace points write only once the process has its database open.
void open_db() { ASSERT_EQ(createPTtable(), 0); }

// flg_restart gives the Y at offset 42 of the SSID. The letter at offset 40 follows the mode
// argument of MakeSSID and not c_mode, as the tests that pass R and S show. The user field takes
// exactly eight bytes, copied without a terminator.
SessionConnectParms connect_record() {
  SessionConnectParms c{};
  std::strcpy(c.sid_neighb, "PARTNER");
  c.flg_restart = 1;
  c.c_mode = 'B';
  std::memcpy(c.c_ssiduser, "RF)10800", 8);
  return c;
}

// One record serves several commands. The SFID takes 80, 12 and 500 as 00080, 0000012 and
// 000000500, SFPA takes 500 as 2000000500, and SFNA takes cause 10 and the retry flag as 310Y. The
// user name is given in lower case because the golden extended SFID holds it as USER1.
SessionStartFileParms start_record() {
  SessionStartFileParms sf = start_file('F');
  sf.cnt_lrecl = 80;
  sf.cnt_fsize = 12;
  sf.cnt_restart = 500;
  sf.j_cause = 10;
  sf.flg_retry = 1;
  std::strcpy(sf.xsfidusr1, "user1");
  return sf;
}

// The byte count does not fit in 32 bits, so a builder that narrowed it would miss the golden
// 012345678901. Cause 7 becomes the EFNA 507 and the speaker flag the EFPA 4Y.
SessionCloseFileParms close_record() {
  SessionCloseFileParms cf{};
  cf.cnt_recs = 3;
  cf.cnt_bytes = 12345678901LL;
  cf.j_cause = 7;
  cf.flg_speaker = 1;
  return cf;
}

// The receipt travels back to the sender of the file, so the file's originator PARTNER lands in
// the destination field at offset 56 and LOCAL1 in the originator field at offset 81.
SessionEerpParms eerp_record() {
  SessionEerpParms ep{};
  std::strcpy(ep.vds, "FILE.A");
  std::strcpy(ep.odt_avail.date, "261219");
  std::strcpy(ep.odt_avail.time, "133000");
  std::strcpy(ep.sid_originator, "PARTNER");  // the received file's originator
  std::strcpy(ep.sid_destination, "LOCAL1");
  return ep;
}

// One command: how it is built, its golden bytes, and its checker.
struct GoldenCase {
  std::string name;
  // Writes the command into the given buffer and returns that buffer, or null when no command can
  // be built.
  std::function<char *(char *)> make;
  std::string golden;
  // Returns 0 for a valid command; empty for CDT, which has no checker in the table, so users of
  // the table must test it before the call.
  std::function<int(char *, int32_t)> check;
};

// The shared table behind the golden and the refusal tests: a command added here is run by both,
// and its numeric offsets then belong in refusal_cases. Each builder makes its record inside the
// lambda, so the cases share no state.
std::vector<GoldenCase> golden_cases() {
  return {
      {"SSRM", [](char *o) { return MakeSSRM(o); }, kSSRM, [](char *b, int32_t n) { return CheckSSRM(b, n); }},
      {"SSID",
       [](char *o) {
         const SessionConnectParms c = connect_record();
         // A null offer means there is no partner SSID to answer, so the fields carry the own
         // values.
         return MakeSSID(o, &c, 'B', nullptr, 'N');
       },
       kSSID, [](char *b, int32_t n) { return CheckSSID(b, n); }},
      {"SFID",
       [](char *o) {
         const SessionStartFileParms sf = start_record();
         // The last argument says that restart was negotiated; with 0 the restart field is nine
         // zeros whatever cnt_restart holds.
         return MakeSFID(o, &sf, 1);
       },
       kSFID, [](char *b, int32_t n) { return CheckSFID(b, n, "PARTNER"); }},
      {"XSFID",
       [](char *o) {
         const SessionStartFileParms sf = start_record();
         return MakeXSFID(o, &sf, 1);
       },
       kXSFID, [](char *b, int32_t n) { return CheckXSFID(b, n); }},
      {"SFPA",
       [](char *o) {
         const SessionStartFileParms sf = start_record();
         return MakeSFPA(o, &sf);
       },
       "2000000500", [](char *b, int32_t n) { return CheckSFPA(b, n); }},
      {"SFNA",
       [](char *o) {
         const SessionStartFileParms sf = start_record();
         // Without a station name this builder has no partner to record the error for; the
         // recording is tested separately below.
         return MakeSFNA(o, &sf, nullptr);
       },
       "310Y", [](char *b, int32_t n) { return CheckSFNA(b, n, 0); }},
      {"CDT", [](char *o) { return MakeCDT(o); }, "C  ", nullptr},
      {"EFID",
       [](char *o) {
         const SessionCloseFileParms cf = close_record();
         return MakeEFID(o, &cf);
       },
       kEFID, [](char *b, int32_t n) { return CheckEFID(b, n, "PARTNER"); }},
      {"EFPA",
       [](char *o) {
         const SessionCloseFileParms cf = close_record();
         return MakeEFPA(o, &cf);
       },
       "4Y", [](char *b, int32_t n) { return CheckEFPA(b, n); }},
      {"EFNA",
       [](char *o) {
         const SessionCloseFileParms cf = close_record();
         return MakeEFNA(o, &cf, 0);
       },
       "507", [](char *b, int32_t n) { return CheckEFNA(b, n, 0); }},
      {"ESID", [](char *o) { return MakeESID(o, 4); }, "F04\r",
       [](char *b, int32_t n) { return CheckESID(b, n, nullptr, nullptr); }},
      {"CD", [](char *o) { return MakeCD(o); }, "R", [](char *b, int32_t n) { return CheckCD(b, n); }},
      {"EERP",
       [](char *o) {
         const SessionEerpParms ep = eerp_record();
         return MakeEERP(o, &ep);
       },
       kEERP, [](char *b, int32_t n) { return CheckEERP(b, n); }},
      {"RTR", [](char *o) { return MakeRTR(o); }, "P", [](char *b, int32_t n) { return CheckRTR(b, n); }},
  };
}

struct LevelCase {
  GoldenCase command;
  int level;
  std::string name;
};

// Crosses the 14 commands with both levels, which gives 28 cases with names such as SFID_level1.
std::vector<LevelCase> level_cases() {
  std::vector<LevelCase> out;
  for (const GoldenCase &c : golden_cases())
    for (int level : {1, 2}) out.push_back({c, level, c.name + "_level" + std::to_string(level)});
  return out;
}

void PrintTo(const LevelCase &c, std::ostream *os) { *os << c.name; }

class GoldenBytes : public FmtTest, public ::testing::WithParamInterface<LevelCase> {};

// Needs the partner tables because several builders look up the ODETTE ids of both sides. The same
// expected bytes serve for both levels, apart from the SSID.
TEST_P(GoldenBytes, TheBuilderWritesExactlyTheCommandAndItsCheckerTakesIt) {
  const LevelCase c = GetParam();
  in_child([c] {
    make_partners(c.level == 1 ? "1" : "2");
    std::string want = c.command.golden;
    // The level is the SSID's second byte, so level 1 turns the golden X2 into X1; the other
    // commands are the same at both levels.
    if (c.command.name == "SSID") want[1] = static_cast<char>('0' + c.level);
    // The builder writes the command's bytes and nothing beyond them.
    std::string out(want.size() + 8, '#');
    // The eight # bytes behind the command act as a guard: a terminating NUL or an overlong field
    // written there would change them.
    ASSERT_EQ(c.command.make(out.data()), out.data());
    EXPECT_EQ(out.substr(0, want.size()), want);
    EXPECT_EQ(out.substr(want.size()), std::string(8, '#'));
    if (c.command.check) {
      // The checker takes a writable pointer, so it gets a copy and the expected bytes stay
      // intact.
      std::string copy = want;
      EXPECT_EQ(c.command.check(copy.data(), static_cast<int32_t>(copy.size())), 0);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Commands, GoldenBytes, ::testing::ValuesIn(level_cases()), zyn::test::NamedCase());

// Ties the golden strings to the length constants, by which the tests below size their buffers.
// The SFID, for example, is 1+26+9+6+6+8+25+25+1+5+7+9 = 128 bytes, and the extended one adds
// 18+26+83 to reach 255.
TEST_F(FmtTest, TheCommandLengthsAreTheProtocols) {
  const struct {
    const std::string &golden;
    int len;
  } rows[] = {{kSSRM, RPOFMT_SSRM_LEN}, {kSSID, RPOFMT_SSID_LEN}, {kSFID, RPOFMT_SFID_LEN},
              {kXSFID, RPOFMT_XSFID_LEN}, {kEERP, RPOFMT_EERP_LEN}};
  for (const auto &r : rows) EXPECT_EQ(static_cast<int>(r.golden.size()), r.len);
}

// Level, buffer size and credit are each the minimum of the two sides: 1 of 2 and 1, 01024 of 4096
// and 1024, 050 of 99 and 50. The identity and password in the answer are the own ones, not those
// of the offer.
TEST_F(FmtTest, TheResponderAnswersWithTheSmallerValuesOfBothSides) {
  in_child([] {
    make_partners("2");
    const SessionConnectParms c = connect_record();
    // The initiator offers level 1, buffer 1024, credit 50, compression and
    // special logic.
    std::string offer = "X1" + field("O0013PARTNER", 25) + "FROMPW  " + "01024" + "BYNY" + "050" + blanks(5) +
                        "RF)10800" + "\r";
    // The offer has to be a valid SSID itself, otherwise the answer below would prove nothing.
    ASSERT_EQ(CheckSSID(offer.data(), 61), 0);
    char out[RPOFMT_SSID_LEN];
    ASSERT_NE(MakeSSID(out, &c, 'R', offer.data(), 'N'), nullptr);
    // The command has no terminating NUL, so the string is built from the array's size.
    const std::string got(out, sizeof out);
    EXPECT_EQ(got, "X1" + field("O0013LOCAL1", 25) + "TOPW    " + "01024" + "RYYY" + "050" + blanks(5) +
                       "RF)10800" + "\r");
    // A partner offering more than we have gets ours.
    std::string more = offer;
    // Offsets 1, 35 and 44 hold level, buffer size and credit. Each replacement has the length of
    // its field, so the later fields keep their places.
    more.replace(1, 1, "2");
    more.replace(35, 5, "99999");
    more.replace(44, 3, "999");
    ASSERT_NE(MakeSSID(out, &c, 'B', more.data(), 'N'), nullptr);
    EXPECT_EQ(std::string(out + 1, 1), "2");
    EXPECT_EQ(std::string(out + 35, 5), "04096");
    EXPECT_EQ(std::string(out + 44, 3), "099");
    // A level 0 from the partner cannot be answered.
    more.replace(1, 1, "0");
    EXPECT_EQ(MakeSSID(out, &c, 'B', more.data(), 'N'), nullptr);
  });
  EXPECT_TRUE(traced("wrong OFTP Level = 0!!!"));
}

TEST_F(FmtTest, TheSsidFollowsTheEnvironmentAndTheDefaults) {
  // The restart ban must be in the environment before the child builds the SSID; SYSTEM is given
  // again along with it.
  environment(std::string("SYSTEM = '") + ZYN_SOURCE_DIR + "/data/msg'\nOFTPNORESTART = 'y'\n");
  in_child([] {
    make_partners("2");
    put_station("PLAIN", "O0013PLAIN", "", 0, 0);  // no credit, buffer, level or special logic
    SessionConnectParms c = connect_record();
    std::strcpy(c.sid_neighb, "PLAIN");
    // The variable's name is LOCAL_ODID_ followed by the partner's station name, and its value
    // replaces the ODETTE id of LOCAL1 in the SSID.
    ASSERT_EQ(setenv("LOCAL_ODID_PLAIN", "O0013ME-FOR-PLAIN", 1), 0);
    char out[RPOFMT_SSID_LEN];
    ASSERT_NE(MakeSSID(out, &c, 'S', nullptr, 'Y'), nullptr);
    const std::string got(out, sizeof out);
    EXPECT_EQ(got.substr(0, 27), "X2" + field("O0013ME-FOR-PLAIN", 25));
    // The twelve bytes from offset 35 are the size 00128, the mode S, compression Y from the last
    // argument, restart N although flg_restart is 1, special logic N and the credit 008.
    EXPECT_EQ(got.substr(35, 12), "00128SYNN008")
        << "buffer 0 raised to 128, restart forbidden, no special logic, credit 8";
  });
  EXPECT_TRUE(traced("MakeSSID (): could not get parameter 'SPECIALLGC' for sid 'PLAIN', use default 'no'."));
}

// An own id comes either from the override variable or from the station that LID names. The two
// children take away first both sources and then the station's row, and each failure has its own
// trace text.
TEST_F(FmtTest, WithoutAnOwnIdentityThereIsNoSsid) {
  const SessionConnectParms c = connect_record();
  in_child([&c] {  // no LID, no LOCAL_ODID_PARTNER
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    put_station("PARTNER", "O0013PARTNER", "2", 99, 4096);
    char out[RPOFMT_SSID_LEN];
    EXPECT_EQ(MakeSSID(out, &c, 'B', nullptr, 'N'), nullptr);
  });
  EXPECT_TRUE(traced("MakeSSID (): no own ODETTE id for sid 'PARTNER'"));
  // This child creates no tables and works on those the first one left, so the order of the two
  // blocks matters.
  in_child([&c] {  // LID names a station without a row
    zyn::test::add_parm("LID", 1, 17, "GHOST");
    char out[RPOFMT_SSID_LEN];
    EXPECT_EQ(MakeSSID(out, &c, 'B', nullptr, 'N'), nullptr);
  });
  EXPECT_TRUE(traced("MakeSSID (): rpodat (1, GHOST) returns 99"));
}

// The override has to reach the originator field of both the SFID and the EERP, which lies at
// offset 81 in each. The partner's own id at offset 56 of the EERP is not affected.
TEST_F(FmtTest, ALocalOdetteIdOverrideNamesTheOriginator) {
  in_child([] {
    make_partners("2");
    ASSERT_EQ(setenv("LOCAL_ODID_PARTNER", "O0013ALIAS", 1), 0);
    const SessionStartFileParms sf = start_record();
    char sfid[RPOFMT_SFID_LEN];
    ASSERT_NE(MakeSFID(sfid, &sf, 0), nullptr);
    EXPECT_EQ(std::string(sfid + 81, 25), field("O0013ALIAS", 25));
    // The record asks for position 500, but the last argument of MakeSFID is 0, so the field is
    // written as zeros.
    EXPECT_EQ(std::string(sfid + 119, 9), "000000000") << "no restart negotiated";
    const SessionEerpParms ep = eerp_record();
    char eerp[RPOFMT_EERP_LEN];
    ASSERT_NE(MakeEERP(eerp, &ep), nullptr);
    EXPECT_EQ(std::string(eerp + 81, 25), field("O0013ALIAS", 25));
    EXPECT_EQ(std::string(eerp + 56, 25), field("O0013PARTNER", 25));

    // Text and unstructured files carry no record length.
    SessionStartFileParms t = start_record();
    // The record still holds a length of 80, so the expected T00000 shows that the format letter
    // decides and not the value.
    t.s_recf = 'T';
    ASSERT_NE(MakeSFID(sfid, &t, 1), nullptr);
    EXPECT_EQ(std::string(sfid + 106, 6), "T00000");
  });
}

// A value that does not fit its field: no command.
struct OverflowCase {
  const char *name;
  std::function<char *(char *)> make;
  // Text the refusal must leave in the trace: the field's name, the value and the number of digits
  // it has.
  const char *trace;
};

// Most values lie just past a limit: 9999999 is the largest file size for 7 digits, so 10000000
// must fail, and a reason of 100 is one more than 2 digits hold. Negative values are refused too,
// as a minus sign has no place in a digit field. The last case fails for an unknown station
// instead, with the same null result.
const OverflowCase kOverflows[] = {
    {"file size of 8 digits",
     [](char *o) {
       SessionStartFileParms sf = start_record();
       sf.cnt_fsize = 10000000;
       return MakeSFID(o, &sf, 1);
     },
     "SFIDFSIZ 10000000 does not fit 7 digits"},
    {"restart of 10 digits",
     [](char *o) {
       SessionStartFileParms sf = start_record();
       sf.cnt_restart = 1000000000LL;
       return MakeXSFID(o, &sf, 1);
     },
     "SFIDREST 1000000000 does not fit 9 digits"},
    {"negative record length",
     [](char *o) {
       SessionStartFileParms sf = start_record();
       sf.cnt_lrecl = -1;
       return MakeSFID(o, &sf, 1);
     },
     "SFIDLRECL -1 does not fit 5 digits"},
    {"accepted position of 10 digits",
     [](char *o) {
       SessionStartFileParms sf = start_record();
       // Also too large for 32 bits, so the trace shows the full value only if it is not narrowed
       // on the way.
       sf.cnt_restart = 5000000000LL;
       return MakeSFPA(o, &sf);
     },
     "SFPAACNT 5000000000 does not fit 9 digits"},
    {"byte count of 13 digits",
     [](char *o) {
       SessionCloseFileParms cf = close_record();
       cf.cnt_bytes = 1000000000000LL;
       return MakeEFID(o, &cf);
     },
     "EFIDUCNT 1000000000000 does not fit 12 digits"},
    {"SFNA reason 100",
     [](char *o) {
       SessionStartFileParms sf = start_record();
       sf.j_cause = 100;
       return MakeSFNA(o, &sf, nullptr);
     },
     "SFNAREAS 100 does not fit 2 digits"},
    {"EFNA reason -1",
     [](char *o) {
       SessionCloseFileParms cf = close_record();
       cf.j_cause = -1;
       return MakeEFNA(o, &cf, 0);
     },
     "EFNAREAS -1 does not fit 2 digits"},
    {"ESID reason 100", [](char *o) { return MakeESID(o, 100); }, "ESIDREAS 100 does not fit 2 digits"},
    {"unknown destination",
     [](char *o) {
       SessionStartFileParms sf = start_record();
       std::strcpy(sf.sid_destination, "NOSUCH");
       return MakeSFID(o, &sf, 1);
     },
     "MakeSFID (): rpodat (1, NOSUCH) returns 99"},
};

void PrintTo(const OverflowCase &c, std::ostream *os) { *os << c.name; }

class Overflow : public FmtTest, public ::testing::WithParamInterface<OverflowCase> {};

// The buffer has the size of the extended SFID, the longest command built here. What a failed
// builder leaves in it is not checked, so callers should go by the null result.
TEST_P(Overflow, NoCommandIsBuilt) {
  const OverflowCase c = GetParam();
  in_child([c] {
    make_partners("2");
    char out[RPOFMT_XSFID_LEN];
    EXPECT_EQ(c.make(out), nullptr);
  });
  EXPECT_TRUE(traced(c.trace)) << c.trace;
}

INSTANTIATE_TEST_SUITE_P(Fields, Overflow, ::testing::ValuesIn(kOverflows), zyn::test::NamedCase());

// The recorded error is a base plus the reason: 125000 for negative file answers and 124000 for an
// ESID, so cause 10 gives 125010. Errors tied to a station go to the FS table and those tied to a
// send command go to the FK table under its number.
TEST_F(FmtTest, NegativeAnswersRecordTheirReasons) {
  in_child([] {
    make_partners("2");
    // SFNA built by a responder: the station error of the partner.
    const SessionStartFileParms sf = start_record();
    char sfna[RPOFMT_SFNA_LEN];
    ASSERT_NE(MakeSFNA(sfna, &sf, "PARTNER"), nullptr);
    FSelem fs{};
    ASSERT_EQ(getFSelemBySid("PARTNER", &fs), 0);
    EXPECT_EQ(fs.ERR, 125010);
    // EFNA built for the incoming file's command.
    const SessionCloseFileParms cf = close_record();
    char efna[RPOFMT_EFNA_LEN];
    ASSERT_NE(MakeEFNA(efna, &cf, 41), nullptr);
    FKelem fk{};
    ASSERT_EQ(getFKelemByCn(41, &fk), 0);
    EXPECT_EQ(fk.ERR, 125007);
    // Received SFNA and EFNA: the current send command's error; 00 records
    // nothing.
    ASSERT_EQ(CheckSFNA("313N", 4, 42), 0);
    ASSERT_EQ(getFKelemByCn(42, &fk), 0);
    EXPECT_EQ(fk.ERR, 125013);
    // Reason 00 has to come first: the next check stores an error under the same number 43, after
    // which the missing row could no longer be shown.
    ASSERT_EQ(CheckEFNA("500", 3, 43), 0);
    EXPECT_NE(getFKelemByCn(43, &fk), 0);
    ASSERT_EQ(CheckEFNA("511", 3, 43), 0);
    ASSERT_EQ(getFKelemByCn(43, &fk), 0);
    EXPECT_EQ(fk.ERR, 125011);
    // A received ESID: the partner's station error and the reason.
    int reason = -1;
    // Neither OTHER nor NORMAL has a station row, so recording the error must not depend on one.
    ASSERT_EQ(CheckESID("F03\r", 4, "OTHER", &reason), 0);
    EXPECT_EQ(reason, 3);
    ASSERT_EQ(getFSelemBySid("OTHER", &fs), 0);
    EXPECT_EQ(fs.ERR, 124003);
    // The reason is also written for a normal end: it goes from 3 back to 0, while no error row
    // appears for the station.
    ASSERT_EQ(CheckESID("F00\r", 4, "NORMAL", &reason), 0);
    EXPECT_EQ(reason, 0);
    EXPECT_NE(getFSelemBySid("NORMAL", &fs), 0);
  });
}

// A checker's refusals: one byte short, one byte long, and a non-digit at
// each numeric field.
struct RefusalCase {
  std::string name;
  std::string golden;
  std::function<int(char *, int32_t)> check;
  std::vector<int> numeric;  // offsets of the numeric fields
  bool silent;               // no trace and no message (ESID)
};

// Derives the cases from the golden table, so a command with a checker gets at least the two
// length tests; CDT is skipped for want of one.
std::vector<RefusalCase> refusal_cases() {
  std::vector<RefusalCase> out;
  for (const GoldenCase &g : golden_cases()) {
    if (!g.check) continue;
    RefusalCase r{g.name, g.golden, g.check, {}, g.name == "ESID"};
    // Offsets count from the command letter at 0: here the buffer size and the credit.
    if (g.name == "SSID") r.numeric = {35, 44};
    // Record length, file size and restart position, which sit at the same places in both forms of
    // the SFID.
    if (g.name == "SFID" || g.name == "XSFID") r.numeric = {107, 112, 119};
    if (g.name == "SFPA" || g.name == "SFNA" || g.name == "EFNA" || g.name == "ESID") r.numeric = {1};
    // Record count of 9 digits, then byte count of 12.
    if (g.name == "EFID") r.numeric = {1, 10};
    // Date and time; both must be digits before their ranges can be judged.
    if (g.name == "EERP") r.numeric = {36, 42};
    out.push_back(r);
  }
  return out;
}

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class Refusal : public FmtTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each bad command must be refused and also leave one trace line and one message, so the counts
// have to match the number of calls. No partner rows are needed, since the checkers judge the
// bytes alone.
TEST_P(Refusal, ShortLongAndNonDigitAreRefusedWithTheTrace) {
  const RefusalCase c = GetParam();
  in_child([c] {
    open_db();
    // For the one-byte commands CD and RTR this is an empty string with length 0, which must be
    // refused as well.
    std::string shorter = c.golden.substr(0, c.golden.size() - 1);
    EXPECT_NE(c.check(shorter.data(), static_cast<int32_t>(shorter.size())), 0) << "one byte short";
    // Repeating the last byte keeps the start of the command valid, so the length is what gets it
    // refused.
    std::string longer = c.golden + c.golden.back();
    EXPECT_NE(c.check(longer.data(), static_cast<int32_t>(longer.size())), 0) << "one byte long";
    for (int off : c.numeric) {
      std::string bad = c.golden;
      // The letter A has the decimal code 65, which the number checker's trace text below shows.
      bad[static_cast<size_t>(off)] = 'A';
      EXPECT_NE(c.check(bad.data(), static_cast<int32_t>(bad.size())), 0) << "non-digit at " << off;
    }
  });
  // One refusal for the short form, one for the long form and one for each numeric field: 5 for
  // the SFID, 2 for CD.
  const int refusals = 2 + static_cast<int>(c.numeric.size());
  // The trace text goes on with the refused bytes, so the command letter is part of the search.
  // For CD and RTR it is left out, because their short form is empty and shows no letter.
  const std::string text = "invalid " + c.name + " " + (c.golden.size() > 1 ? c.golden.substr(0, 1) : "");
  if (c.silent) {
    EXPECT_FALSE(traced("invalid " + c.name));
    EXPECT_FALSE(traced("INV_PDU"));
    return;
  }
  EXPECT_EQ(trace_count(text), refusals) << text;
  EXPECT_EQ(trace_count("OFTP: invalid command " + c.name + " received.'"), refusals) << "ODETT/INV_PDU";
  if (!c.numeric.empty()) {
    EXPECT_TRUE(traced("invalid Number (DEZ)'65'"));
  }
}

INSTANTIATE_TEST_SUITE_P(Checkers, Refusal, ::testing::ValuesIn(refusal_cases()), zyn::test::NamedCase());

TEST_F(FmtTest, TheSsidPasswordIsMaskedInTheTrace) {
  in_child([] {
    open_db();
    std::string s = kSSID;
    // Eight bytes replace the eight of the password field at offset 27, so the offsets used below
    // still hold.
    s.replace(27, 8, "SECRETPW");
    s[40] = 'Q';  // not B, R or S
    EXPECT_NE(CheckSSID(s.data(), 61), 0);
    s[40] = 'B';
    // A hexadecimal-looking credit must not pass as a number: the field takes decimal digits
    // alone.
    s.replace(44, 3, "0x1");
    EXPECT_NE(CheckSSID(s.data(), 61), 0);
  });
  EXPECT_TRUE(traced("invalid SSID(ssidsr) Q"));
  EXPECT_FALSE(traced("SECRETPW"));
  // The whole command is traced on refusal, with the password field replaced by eight asterisks
  // behind the id, which is padded to 25 bytes.
  EXPECT_TRUE(traced("invalid SSID X2O0013LOCAL1              ********"));
}

// Field and command rules beyond the lengths.
struct RuleCase {
  const char *name;
  std::function<int()> check;
  bool valid;
};

// Overwrites as many bytes as the text has, so the SSID keeps its 61 bytes and a refusal is due to
// the field and not to the length.
int ssid_with(int off, const std::string &text) {
  std::string s = kSSID;
  s.replace(static_cast<size_t>(off), text.size(), text);
  return CheckSSID(s.data(), 61);
}

// The same for the EERP: offset 36 is the date as YYMMDD and offset 42 the time as HHMMSS.
int eerp_with(int off, const std::string &text) {
  std::string s = kEERP;
  s.replace(static_cast<size_t>(off), text.size(), text);
  return CheckEERP(s.data(), 106);
}

// Pairs of cases mark the limits: 00127 is refused and 00128 accepted, hour 24 passes and 25 does
// not. February 29 is valid in year 27, which is no leap year, so the day is checked against the
// month alone. The NUL case builds its string with a count, because a plain literal would end at
// the NUL and replace nothing.
const RuleCase kRules[] = {
    {"buffer size 00127", [] { return ssid_with(35, "00127"); }, false},
    {"buffer size 00128", [] { return ssid_with(35, "00128"); }, true},
    {"buffer size 99999", [] { return ssid_with(35, "99999"); }, true},
    {"SSIDSR S", [] { return ssid_with(40, "S"); }, true},
    {"SSIDSR X", [] { return ssid_with(40, "X"); }, false},
    {"SSIDLEV not a digit", [] { return ssid_with(1, "L"); }, false},
    {"SSIDCMPR J", [] { return ssid_with(41, "J"); }, false},
    {"SSIDUSER NUL becomes blank", [] { return ssid_with(52, std::string(1, '\0')); }, true},
    {"February 29", [] { return eerp_with(36, "270229"); }, true},
    {"February 30", [] { return eerp_with(36, "270230"); }, false},
    {"April 31", [] { return eerp_with(36, "270431"); }, false},
    {"month 13", [] { return eerp_with(36, "271301"); }, false},
    {"day 00", [] { return eerp_with(36, "270100"); }, false},
    {"hour 24", [] { return eerp_with(42, "240000"); }, true},
    {"minute and second 60", [] { return eerp_with(42, "126060"); }, true},
    {"hour 25", [] { return eerp_with(42, "250000"); }, false},
    {"SFID format X",
     [] {
       std::string s = kSFID;
       s[106] = 'X';
       return CheckSFID(s.data(), 128, "PARTNER");
     },
     false},
    {"SFNA retry flag y", [] { return CheckSFNA("310y", 4, 0); }, false},
    {"EFPA answer X", [] { return CheckEFPA("4X", 2); }, false},
    {"EFPA wrong letter", [] { return CheckEFPA("5Y", 2); }, false},
    {"ESID wrong letter", [] { return CheckESID("G00\r", 4, nullptr, nullptr); }, false},
    {"three-byte ESID", [] { return CheckESID("F04", 3, nullptr, nullptr); }, false},
    {"SSRM text", [] { return CheckSSRM("IODETTE FTP READY.\r", 19); }, false},
    {"CD of another letter", [] { return CheckCD("P", 1); }, false},
    {"empty RTR", [] { return CheckRTR("", 0); }, false},
};

void PrintTo(const RuleCase &c, std::ostream *os) { *os << c.name; }

class Rule : public FmtTest, public ::testing::WithParamInterface<RuleCase> {};

// This child opens no database, so the test rests on the return codes and does not look at the
// trace.
TEST_P(Rule, IsAppliedByTheChecker) {
  const RuleCase c = GetParam();
  in_child([c] {
    if (c.valid)
      EXPECT_EQ(c.check(), 0);
    else
      EXPECT_NE(c.check(), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Checkers, Rule, ::testing::ValuesIn(kRules), zyn::test::NamedCase());

// ROZOVORAVORUDA names one partner whose size and restart fields in the SFID, and counts in the
// EFID, are taken as they come. The exemption depends on the station passed to the checker, so the
// same bytes are refused for OTHER.
TEST_F(FmtTest, TheSizeFieldsOfOnePartnerMayGoUnchecked) {
  in_child([] {
    open_db();
    std::string s = kSFID;
    // Seven bytes for the file size at offset 112, with blanks and a K that the number check would
    // refuse.
    s.replace(112, 7, "  12K  ");
    ASSERT_EQ(setenv("ROZOVORAVORUDA", "PARTNER", 1), 0);
    EXPECT_EQ(CheckSFID(s.data(), 128, "PARTNER"), 0);
    EXPECT_NE(CheckSFID(s.data(), 128, "OTHER"), 0);
    std::string x = kXSFID;
    x.replace(112, 7, "  12K  ");
    EXPECT_NE(CheckXSFID(x.data(), 255), 0) << "the extended SFID is always checked";
    // The nine bytes after the T are the record count, here three blanks, the word and the digit
    // 1; the remaining twelve are a valid byte count.
    EXPECT_EQ(CheckEFID("T   three1234567890123", 22, "PARTNER"), 0);
    EXPECT_NE(CheckEFID("T   three1234567890123", 22, "OTHER"), 0);
    // The SFID still holds the bad file size that was accepted above, so this refusal comes from
    // the record length at offset 107.
    s[107] = 'A';
    EXPECT_NE(CheckSFID(s.data(), 128, "PARTNER"), 0) << "the record length is always checked";
  });
  EXPECT_TRUE(traced("found ROZOVORAVORUDA=PARTNER , no check of sfidfsiz sfidrest"));
}

// Calls the field checkers directly and checks the wording of their traces. Date and time are
// shown both as received and as parsed numbers, hence 02 30 2 30, and a bad character as its
// decimal code: 74 for J and 97 for a.
TEST_F(FmtTest, TheFieldCheckersTraceWhatTheyRefuse) {
  in_child([] {
    open_db();
    EXPECT_NE(CheckDate("270230"), 0);
    EXPECT_NE(CheckTime("250000"), 0);
    EXPECT_NE(CheckBufferSize("00127"), 0);
    EXPECT_NE(CheckYesNo('J'), 0);
    EXPECT_NE(CheckNumber("1a", 2), 0);
    EXPECT_EQ(CheckNumber("0123456789", 10), 0);
    EXPECT_EQ(CheckBufferSize("99999"), 0);
  });
  EXPECT_TRUE(traced("invalid Date 02 30 2 30"));
  EXPECT_TRUE(traced("invalid Time 25 00 00 25 0 0"));
  EXPECT_TRUE(traced("invalid buffersize 127"));
  EXPECT_TRUE(traced("invalid Answer Y/N (DEZ)'74'"));
  EXPECT_TRUE(traced("invalid Number (DEZ)'97'"));
}

// The bracket tells the direction: RF) proposes and RF( answers. The extended SFID sets the first
// digit to 1 and compression the third to 8, so both together give 10800. With neither flag the
// field is eight blanks, for a proposal and an answer alike. The functions need no installation,
// so this test has no fixture.
TEST(RfFlags, ProposalsAnswersAndBlanks) {
  const struct {
    int answer, xsfid, compress;
    const char *field;
  } rows[] = {{0, 1, 0, "RF)10000"}, {0, 0, 1, "RF)00800"}, {0, 1, 1, "RF)10800"},
              {1, 1, 0, "RF(10000"}, {1, 0, 1, "RF(00800"}, {1, 1, 1, "RF(10800"},
              {0, 0, 0, "        "}, {1, 0, 0, "        "}};
  for (const auto &r : rows) {
    char out[RPOFMT_USER_LEN];
    rpofmtRfFlags(out, r.answer, r.xsfid, r.compress);
    EXPECT_EQ(std::string(out, sizeof out), r.field);
    // Starting from -1 shows that the reader writes both flags, also when it finds none.
    int x = -1, c = -1;
    // Reading needs to know which direction is expected; it returns 1 when the field holds flags
    // of that direction, and 0 for a blank field.
    const int kind = rpofmtRfFlagsRead(r.field, r.answer, &x, &c);
    EXPECT_EQ(kind, r.xsfid || r.compress ? 1 : 0) << r.field;
    EXPECT_EQ(x, r.xsfid) << r.field;
    EXPECT_EQ(c, r.compress) << r.field;
  }
  int x = -1, c = -1;
  EXPECT_EQ(rpofmtRfFlagsRead("RF)10800", 1, &x, &c), 0) << "a proposal is no answer";
  // After the mismatch the flags are cleared, although the digits themselves are valid.
  EXPECT_EQ(x + c, 0);
  // The lowest bit of the first digit is the flag, so 3 counts as set although other bits are set
  // too.
  EXPECT_EQ(rpofmtRfFlagsRead("RF(30800", 1, &x, &c), 1) << "digit 1 odd";
  EXPECT_EQ(x, 1);
  // G is no hexadecimal digit, and one such character makes the whole field count as no flags.
  EXPECT_EQ(rpofmtRfFlagsRead("RF(2G800", 1, &x, &c), 0) << "not hexadecimal";
}

}  // namespace
