// The session layer entry over the real engine: the dump of each request
// record, the line-log trace by ODTRACELVL, a request the engine cannot
// serve in this build, and a missing first-call parameter that ends the
// sender and is read again on the next call.
#include "comm/session/rpso.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "comm/oftp/rpo.h"
#include "comm/session/rpscmd.h"
#include "tests/comm/line/linelog_fixture.h"
#include "tests/support/child.h"

namespace {

using zyn::linetest::contents;
using zyn::linetest::line_log_name;
using zyn::linetest::open_db;
using zyn::linetest::set_parm;
using zyn::test::in_child;

class SessionEntry : public zyn::linetest::LineTest {};

// An engine without any action: every request that needs one is refused
// with the engine's own code.
void engine_without_actions() {
  const RPO_ACTIONS none{};
  rpo_set_actions(&none);
}

SessionConnectParms partner() {
  // The braces zero the remaining fields, which is why the dump shows the abort reason as "0".
  SessionConnectParms c{};
  std::snprintf(c.sid_neighb, sizeof c.sid_neighb, "%s", "PARTNER");
  c.flg_restart = 1;
  c.c_mode = 'B';
  // Copied as a field of fixed width, not as a string: the literal must hold at least
  // RPO_SSIDUSER_SIZE bytes, because memcpy reads that many.
  std::memcpy(c.c_ssiduser, "USER0001", RPO_SSIDUSER_SIZE);
  return c;
}

TEST(SessionDump, ConnectRecordBeginsWithALineBreak) {
  const SessionConnectParms c = partner();
  char text[RPSO_DUMP_SIZE];
  rpso_dump(text, RPSO_CONNECT, &c);
  // Whole-text comparison pins the layout: a line break in front, flg_restart 1 written as TRUE,
  // and no line break after the last field.
  EXPECT_STREQ(text,
               "\n\tsid_neighb      = \"PARTNER\"\n\tflg_restart     = TRUE\n\tc_mode          = \"B\"\n"
               "\tc_ssiduser      = \"USER0001\"\n\tj_abort_reason  = \"0\"");
}

TEST(SessionDump, DataShowsSixtyBytesWithUnprintableOnesAsDots) {
  std::string bytes(100, 'x');
  bytes[0] = '\r';
  // Index 59 is the last of the sixty bytes shown. The expected text is one dot for the carriage
  // return, 58 times x, then Z; the 40 bytes after it are left out, while cnt still says 100.
  bytes[59] = 'Z';
  // The record holds only a pointer to the data, so the string must live until the dump is
  // written.
  const SessionDataParms d{100, bytes.data(), 3};
  char text[RPSO_DUMP_SIZE];
  rpso_dump(text, RPSO_SENDDATA, &d);
  EXPECT_STREQ(text, ("\tcnt             = \"100\"\n\tdata            = \"." + std::string(58, 'x') +
                      "Z\"\n\tj_abort_reason  = \"3\"")
                         .c_str());
}

TEST(SessionDump, StartFileShowsDateAndTimeTogether) {
  SessionStartFileParms s{};
  std::strcpy(s.vds, "VFILE");
  std::strcpy(s.odt_avail.date, "260301");
  std::strcpy(s.odt_avail.time, "101112");
  std::strcpy(s.sid_destination, "DEST");
  std::strcpy(s.sid_originator, "ORIG");
  s.s_recf = 'V';
  std::strcpy(s.s_ftype, "TXT");
  s.cnt_lrecl = 80;
  s.cnt_fsize = 12;
  // Larger than 32 bits can hold, so a dump that narrowed the restart position would print another
  // number.
  s.cnt_restart = 5000000000LL;
  char text[RPSO_DUMP_SIZE];
  rpso_dump(text, RPSO_STARTFILE, &s);
  const std::string t = text;
  EXPECT_NE(t.find("\todt_avail       = \"260301, 101112\"\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\ts_recf          = \"V\"\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\tcnt_restart     = \"5000000000\"\n"), std::string::npos) << t;
  // flg_retry was not set above; its zero from the braces must be printed as FALSE, not left out.
  EXPECT_NE(t.find("\tflg_retry       = FALSE\n"), std::string::npos) << t;
}

struct FixedDumpRow {
  const char *name;
  int32_t code;
  const char *text;
};
// The same connect record is passed for both codes, yet none of its fields appear: here the text
// depends on the request code alone.
class FixedDump : public ::testing::TestWithParam<FixedDumpRow> {};
TEST_P(FixedDump, HasItsText) {
  const FixedDumpRow row = GetParam();
  const SessionConnectParms c = partner();
  char text[RPSO_DUMP_SIZE];
  rpso_dump(text, row.code, &c);
  EXPECT_STREQ(text, row.text);
}
INSTANTIATE_TEST_SUITE_P(Table, FixedDump,
                         ::testing::Values(FixedDumpRow{"Abort", RPSO_ABORT, "\tno parameters."},
                                           FixedDumpRow{"CheckConnection", RPSO_CHECK, "\tprintout for 19 NYI"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The line log by trace level: the request and the engine's result, with
// level 2 also the record before and after.
struct LevelRow {
  const char *name;
  const char *level;
  int lines_with_code;  // lines of the line log naming the request ("1") or its result
  bool dump;
};
class TraceLevel : public SessionEntry, public ::testing::WithParamInterface<LevelRow> {};
TEST_P(TraceLevel, DecidesWhatTheLineLogGets) {
  const LevelRow row = GetParam();
  in_child([row] {
    open_db();
    set_parm("ODTRACELVL", row.level);
    engine_without_actions();
    SessionConnectParms c = partner();
    // The engine's refusal comes back unchanged at all three levels, so the trace level affects
    // the log and not the result.
    EXPECT_EQ(rpso(RPSO_CONNECT, &c, 0), RPO_RC_NO_ACTION) << "the initiator's connect is not in this build";
    const std::string log = contents(line_log_name());
    // The result line appears once from level 1 on, whether or not the record is dumped too.
    EXPECT_EQ(zyn::test::count_lines_with(log, "returned rc = 96"), row.lines_with_code) << log;
    // At level 2 the record is dumped before and after the engine call, so the station's line is
    // counted twice; at the lower levels it must not appear at all.
    EXPECT_EQ(zyn::test::count_lines_with(log, "sid_neighb      = \"PARTNER\""), row.dump ? 2 : 0) << log;
  });
}
INSTANTIATE_TEST_SUITE_P(Table, TraceLevel,
                         ::testing::Values(LevelRow{"Off", "0", 0, false}, LevelRow{"Requests", "1", 1, false},
                                           LevelRow{"Records", "2", 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionEntry, RequestOutsideASessionGetsTheEnginesError) {
  in_child([] {
    open_db();
    engine_without_actions();
    SessionReleaseParms r{0};
    // The same request goes through the session layer and directly to the engine; equal results
    // show that the layer hands the engine's code on. The order in which the two calls are
    // evaluated does not matter for the comparison.
    EXPECT_EQ(rpso(RPSO_RELEASE, &r, 0), rpo(RPSO_RELEASE, &r, 0));
    // Without this check two successes would also satisfy the comparison above.
    EXPECT_NE(rpso(RPSO_RELEASE, &r, 0), 0);
  });
}

TEST_F(SessionEntry, MissingTraceLevelEndsTheSenderAndIsReadAgain) {
  in_child([] {
    open_db();
    // The other parameters stay, so the failure can only come from the missing trace level.
    ASSERT_EQ(zyn::sql::exec("DELETE FROM PT WHERE NAME = ?", zyn::sql::in("ODTRACELVL")), 0);
    engine_without_actions();
    SessionConnectParms c = partner();
    EXPECT_EQ(rpso(RPSO_CONNECT, &c, 0), RPSO_RC_PARMS);
    char name[RPSCMD_NAME_SIZE] = "", params[RPSCMD_PARAMS_SIZE] = "";
    // The failed call leaves exactly two commands behind, and exit comes off before status.
    // RPSCMD_LAST on the second pop says that nothing follows it.
    ASSERT_EQ(rpscmd(RPSCMD_POP, name, params), 0);
    EXPECT_STREQ(name, "exit");
    EXPECT_STREQ(params, "INTERNAL_ERROR");
    ASSERT_EQ(rpscmd(RPSCMD_POP, name, params), RPSCMD_LAST);
    EXPECT_STREQ(name, "status");
    EXPECT_STREQ(params, "SEND_ERROR");
    // A failed first call must not count as done: the parameter is looked up again, and with the
    // row still missing the result is the same.
    EXPECT_EQ(rpso(RPSO_CONNECT, &c, 0), RPSO_RC_PARMS) << "the first call is tried again";
  });
  EXPECT_TRUE(traced("rpso, ODTRACELVL")) << trace();
}

}  // namespace
