// The monitor's working loop, cycle by cycle: due commands claimed and
// pushed in list order, the stop mode "s" that lets every queued internal
// command run before exit (with the exit code FORCEDEND chooses), and the
// named stop request that ends the loop with 0.
#include "server/mon/monloop.h"

#include <cstring>
#include <string>

#include "core/base/rpdprm.h"
#include "core/base/stopreq.h"
#include "core/monsvc/cmdstack.h"
#include "core/tables/lmlt.h"
#include "server/mon/mondisp.h"
#include "server/mon/monhouse.h"
#include "server/mon/monstate.h"
#include "tests/server/mon/mon_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::montest::MonTest;
using zyn::montest::with_db;

void queued_lm(int32_t cn, int16_t priority) { zyn::montest::lm_command(cn, "qn", priority); }

std::string top_params() {
  char name[RPXCMD_NAME_SIZE] = "";
  char params[RPXCMD_PARAMS_SIZE] = "";
  int16_t prio = 0;
  if (rpmcmd(READ, name, &prio, params) == LPSTR_EMPTY) return "";
  return std::string(name) + " " + params;
}

TEST_F(MonTest, DueCommandsAreClaimedAndPushedInListOrder) {
  with_db([] {
    ASSERT_EQ(mon_insert_ri_row(), 0);
    int32_t maxcmd = 5;
    ASSERT_EQ(rpdprm("set", "MAXCMD", &maxcmd), 0);
    queued_lm(5001, 20);
    queued_lm(5002, 10);  // the higher priority comes first
    ASSERT_EQ(interpret_next_command(), 0);
    for (int32_t cn : {5001, 5002}) {
      KTelem kt{};
      ASSERT_EQ(getKTelemByCn(cn, &kt), 0);
      EXPECT_STREQ(kt.STATUS, "an") << cn;
    }
    EXPECT_EQ(top_params(), "execute 5002");
  });
}

TEST_F(MonTest, WithMaxcmdOneACommandsWholeChainRunsBeforeTheNextIsClaimed) {
  with_db([] {
    ASSERT_EQ(mon_insert_ri_row(), 0);
    queued_lm(5011, 10);
    queued_lm(5012, 20);
    ASSERT_EQ(interpret_next_command(), 0);  // claims 5011 only (MAXCMD 1)
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(5012, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "qn");
    for (int i = 0; i < 10 && !top_params().empty(); ++i) ASSERT_EQ(interpret_next_command(), 0);
    ASSERT_EQ(getKTelemByCn(5012, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "qn");  // still waiting: the stack ran empty first
    EXPECT_NE(getKTelemByCn(5011, &kt) == 0 ? kt.STATUS[0] : 'e', 'a');
  });
}

struct StopCase {
  const char* name;
  int16_t forcedend;
  int32_t code;
};
const StopCase kStops[] = {{"forcedend zero", 0, MON_EXIT_OK}, {"forcedend set", 1, MON_EXIT_FORCED}};

class MonStopTest : public MonTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(MonStopTest, StopModeRunsTheQueuedCommandsFirstThenExits) {
  const StopCase c = GetParam();
  with_db([&] {
    ASSERT_EQ(mon_insert_ri_row(), 0);
    ASSERT_EQ(mon_push("continue", 1, " "), 0);
    ASSERT_EQ(mon_push("continue", 1, " "), 0);
    char s[2] = "s";
    ASSERT_EQ(rpdprm("set", "ZYNMODE", s), 0);
    int16_t forced = c.forcedend;
    ASSERT_EQ(rpdprm("set", "FORCEDEND", &forced), 0);
    int cycles = 0;
    while (!mon_loop_end() && cycles < 10) {
      ASSERT_EQ(interpret_next_command(), 0);
      ++cycles;
    }
    EXPECT_EQ(mon_loop_end(), 1);
    EXPECT_EQ(mon_exit_code(), c.code);
    EXPECT_GE(cycles, 3);  // two continues, then exit
  });
}
INSTANTIATE_TEST_SUITE_P(Forced, MonStopTest, ::testing::ValuesIn(kStops), zyn::test::NamedCase{});

TEST_F(MonTest, NamedStopRequestEndsTheLoopWithZero) {
  with_db([] {
    ASSERT_EQ(mon_insert_ri_row(), 0);
    ASSERT_EQ(InitStopRequest(STOPREQ_MONITOR), 0);
    ASSERT_EQ(mon_push("continue", 1, " "), 0);
    ASSERT_EQ(SetStopRequest(STOPREQ_MONITOR, 0), 0);
    monitor_working_loop();
    EXPECT_EQ(mon_exit_code(), MON_EXIT_OK);
    EXPECT_EQ(top_params(), "continue  ");  // nothing more ran
  });
}

}  // namespace
