// The sender's command stack (last in first out, the empty stack, cut
// entries, the fatal failure that ends the process), the command trace,
// the operator interrupt and the line time-outs.
#include "comm/session/rpscmd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "comm/line/rpltsock.h"
#include "comm/session/rpscache.h"
#include "tests/comm/session/session_rows.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/params.h"

namespace {

using zyn::test::in_child;

class CommandStack : public zyn::test::FullInstallation {};

// rpscmd gets both arguments as writable character buffers, so the strings are copied into locals
// whose data() can be handed over. The caller's strings stay as they were.
int push(const std::string &name, const std::string &params) {
  std::string n = name, p = params;
  return rpscmd(RPSCMD_PUSH, n.data(), p.data());
}

TEST_F(CommandStack, PopsLastPushedFirstAndReportsTheLastAndTheEmptyStack) {
  in_child([] {
    ASSERT_EQ(push("exit", "SIGINT"), 0);
    ASSERT_EQ(push("status", "SEND_ERROR now"), 0);
    char name[RPSCMD_NAME_SIZE] = "", params[RPSCMD_PARAMS_SIZE] = "";
    EXPECT_EQ(rpscmd(RPSCMD_POP, name, params), 0);
    EXPECT_STREQ(name, "status");
    EXPECT_STREQ(params, "SEND_ERROR now") << "split at the first blank only";
    // RPSCMD_LAST still delivers an entry: the pop that empties the stack fills both buffers and
    // says so in the same call. A caller must handle the entry before it stops popping.
    EXPECT_EQ(rpscmd(RPSCMD_POP, name, params), RPSCMD_LAST);
    EXPECT_STREQ(name, "exit");
    // The marker replaces the "SIGINT" left by the pop before, so the check below proves that a
    // pop from the empty stack writes nothing to the buffer.
    std::strcpy(params, "untouched");
    EXPECT_EQ(rpscmd(RPSCMD_POP, name, params), RPSCMD_EMPTY);
    EXPECT_STREQ(params, "untouched");
    // The stack is empty at this point. One entry is pushed so that the RPSCMD_EMPTY after the
    // clear can only come from the clear itself.
    ASSERT_EQ(push("a", "1"), 0);
    EXPECT_EQ(rpscmd(RPSCMD_CLEAR, name, params), 0);
    EXPECT_EQ(rpscmd(RPSCMD_POP, name, params), RPSCMD_EMPTY) << "clear drops every entry";
  });
}

TEST_F(CommandStack, LongParameterIsCutToTheEntrySize) {
  in_child([] {
    // Two cuts take part here. "status", a blank and 150 characters make 157, which the entry cuts
    // to 119; that leaves 112 characters of parameter, and the pop cuts these to 99.
    ASSERT_EQ(push("status", std::string(150, 'p')), 0);
    char name[RPSCMD_NAME_SIZE] = "", params[RPSCMD_PARAMS_SIZE] = "";
    ASSERT_EQ(rpscmd(RPSCMD_POP, name, params), RPSCMD_LAST);
    EXPECT_STREQ(name, "status");
    EXPECT_EQ(std::strlen(params), 99u) << "entry of 119 characters, popped parameter of 99";
  });
}

TEST_F(CommandStack, StackServiceFailureEndsTheProcessWith99) {
  // The process is expected to end inside rpscmd, so the test runs it with spawn and looks at its
  // exit status. Had rpscmd returned, the status would be 0; a database that does not open gives
  // 1.
  const pid_t pid = zyn::test::spawn([] {
    if (rpdsql("OPEN DB", nullptr) != 0) return 1;  // the trace and the log need the database
    // The number set here must come back in the termination line of the trace, next to the exit
    // code 99.
    rpsSetEcnSend(4711);
    char name[RPSCMD_NAME_SIZE] = "", params[RPSCMD_PARAMS_SIZE] = "";
    (void)rpscmd(94, name, params);  // not provided by the stack service: fatal
    return 0;
  });
  EXPECT_EQ(zyn::test::wait_for(pid), RPSCMD_EXIT_FATAL);
  EXPECT_TRUE(traced("RPS_TERMINATION 1 4711 , 99")) << trace();
}

TEST_F(CommandStack, InterruptPushesStatusOnTopOfExit) {
  // Starts at -1 so that a code never filled in cannot pass for the 0 of success.
  int code = -1;
  const std::string out = zyn::test::output_of(
      [] {
        // Each step returns a number of its own, so the exit code names the one that failed: 1 the
        // interrupt routine, 2 the first pop, 3 the second.
        if (rpscca() != 0) return 1;
        char name[RPSCMD_NAME_SIZE] = "", params[RPSCMD_PARAMS_SIZE] = "";
        // The first pop must return 0 and not RPSCMD_LAST, because the exit entry still lies below
        // the status entry.
        if (rpscmd(RPSCMD_POP, name, params) != 0 || std::strcmp(name, "status") != 0 ||
            std::strcmp(params, "SIGINT") != 0)
          return 2;
        if (rpscmd(RPSCMD_POP, name, params) != RPSCMD_LAST || std::strcmp(name, "exit") != 0 ||
            std::strcmp(params, "SIGINT") != 0)
          return 3;
        return 0;
      },
      &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("zyn Sender terminating; operator interrupt received\n"), std::string::npos) << out;
}

TEST_F(CommandStack, TraceStartsWithItsHeaderThenOneLinePerCommand) {
  const std::string file = tempdir_ + "/rlctrace.log";  // the trace's data-set name lies in TEMP
  in_child([] {
    // The number 33 must show up in the trace as the "S33: " looked for below.
    rpsSetEcnSend(33);
    ASSERT_EQ(rpscmd_trace("status", "SEND_OK"), 0);
    ASSERT_EQ(rpscmd_trace("exit", "NORMAL"), 0);
  });
  const std::string text = zyn::test::read_file(file);
  // Three lines are the header and one for each of the two commands. A header written again for
  // the second command would make four.
  ASSERT_EQ(zyn::test::lines_of(text).size(), 3u) << text;
  // rfind with position 0 can only match at the very start, so this tests a prefix and not mere
  // presence.
  EXPECT_EQ(text.rfind("Tracestart: ", 0), 0u) << text;
  EXPECT_NE(text.find(": at "), std::string::npos) << text;
  EXPECT_NE(text.find("S33: "), std::string::npos);
  EXPECT_NE(text.find(": status SEND_OK\n"), std::string::npos);
  EXPECT_NE(text.find(": exit NORMAL\n"), std::string::npos);
}

struct TimeoutRow {
  const char *name;
  int32_t otimeout;  // 0: parameter missing
  int32_t comtimeout;
  int16_t want_otimeout;
  // The rows follow the smaller of the two time-outs, a missing one counting as 600: 30 and 100
  // give 30, 300 and 60 give 60, 900 and a missing one give 600.
  int32_t want_refresh;
};
class LineTimeouts : public CommandStack, public ::testing::WithParamInterface<TimeoutRow> {};
TEST_P(LineTimeouts, SetTheProtocolTimeoutAndTheRefreshPeriod) {
  const TimeoutRow row = GetParam();
  in_child([row] {
    std::map<std::string, int32_t> p;
    // A 0 in the row leaves the key out of the map altogether, so the default is tested and not a
    // parameter with the value 0.
    if (row.otimeout != 0) p["OTIMEOUT"] = row.otimeout;
    if (row.comtimeout != 0) p["COMTIMEOUT"] = row.comtimeout;
    zyn::test::set_params(p);
    EXPECT_EQ(com_set_timeouts("t"), 0);
    // The protocol is passed as a lower-case "t" and read back in upper case.
    EXPECT_STREQ(com_protocol(), "T");
    EXPECT_EQ(com_otimeout(), row.want_otimeout);
    // The same value must also arrive in the line layer, which has its own reader for it.
    EXPECT_EQ(rplt_otimeout(), row.want_otimeout);
    EXPECT_EQ(com_refresh_period(), row.want_refresh);
  });
}
INSTANTIATE_TEST_SUITE_P(Table, LineTimeouts,
                         ::testing::Values(TimeoutRow{"NeitherSet", 0, 0, 600, 600},
                                           TimeoutRow{"ShortOtimeout", 30, 100, 30, 30},
                                           TimeoutRow{"ShortComtimeout", 300, 60, 300, 60},
                                           TimeoutRow{"OnlyOtimeoutAboveDefault", 900, 0, 900, 600}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
