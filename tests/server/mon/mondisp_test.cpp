// The dispatch of internal commands: the table's names (exact, case
// matters), the exit texts and their codes, an unknown name, the handler
// command of each command type, the hold of a command nothing can run, and
// a stop request that leaves the command on the stack.
#include "server/mon/mondisp.h"

#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/monsvc/cmdstack.h"
#include "core/tables/fkfs.h"
#include "core/tables/identity.h"
#include "server/mon/monstate.h"
#include "tests/server/mon/mon_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::montest::MonTest;
using zyn::montest::with_db;

// Inserts a KT row whose other fields stay zero, so ERRORCODE starts at 0 and the hold test can
// tell an untouched row by it. The default status "an" means claimed. strcpy checks no length, so
// type and status must fit their fields. A failed ASSERT_EQ leaves only this helper; the calling
// test runs on.
void claimed(int32_t cn, const char* type, const char* status = "an") {
  KTelem kt{};
  kt.CN = cn;
  std::strcpy(kt.CMDTYPE, type);
  std::strcpy(kt.STATUS, status);
  kt.PRIORITY = 7;
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

struct Top {
  int rc = 0;
  std::string name, params;
  int16_t prio = 0;
};
// Looks at the top command with READ, where POP would take it. The buffers start empty and rc is
// kept, so a test can recognise an empty stack by LPSTR_EMPTY.
Top top_of_stack() {
  Top t;
  char name[RPXCMD_NAME_SIZE] = "";
  char params[RPXCMD_PARAMS_SIZE] = "";
  t.rc = rpmcmd(READ, name, &t.prio, params);
  t.name = name;
  t.params = params;
  return t;
}

// rpmcmd takes writable buffers and the priority by address, because the same call also reads;
// hence the full-size local copies. Successive pushes stack up, so the last one is dispatched
// first.
void push(const char* name, int16_t prio, const char* params) {
  char n[RPXCMD_NAME_SIZE] = "";
  std::strcpy(n, name);
  char p[RPXCMD_PARAMS_SIZE] = "";
  std::strcpy(p, params);
  ASSERT_EQ(rpmcmd(PUSH, n, &prio, p), 0);
}

TEST(MonDispatchTable, HoldsEveryHandlerNameOnceAndComparesExactly) {
  const char* const names[] = {"send",    "setparm", "listparm", "execute",  "no_auth", "end_cmd",  "errorSK",
                               "execBB",  "execEC",  "execIZ",   "execOK",   "execQE",  "execQS",   "execSK",
                               "exit",    "IEtoIZ",  "printLM",  "send2lid", "SEtoSK",  "start_xmt", "system",
                               "cleanup_db", "continue", "startcns", "stopcns"};
  size_t rows = 0;
  const MON_DISPATCH* table = mon_dispatch_table(&rows);
  // The equal count, the successful lookup of each listed name and the pairwise check below
  // together prove that the table holds these 25 names and no others. A new table row therefore
  // needs its name added here.
  EXPECT_EQ(rows, sizeof names / sizeof names[0]);
  for (const char* n : names) {
    const MON_DISPATCH* row = mon_dispatch_find(n);
    ASSERT_NE(row, nullptr) << n;
    EXPECT_STREQ(row->name, n);
    EXPECT_NE(row->owner, nullptr) << n;
  }
  for (size_t i = 0; i < rows; ++i)
    for (size_t k = i + 1; k < rows; ++k) EXPECT_STRNE(table[i].name, table[k].name);
  // Near misses: other case, the empty string and a trailing blank must not match, so the lookup
  // neither folds case nor trims.
  for (const char* other : {"Exit", "EXECUTE", "sEtoSK", "", "exit "}) EXPECT_EQ(mon_dispatch_find(other), nullptr) << other;
  EXPECT_EQ(mon_dispatch_find(nullptr), nullptr);
}

// result is what run_exit_command returns and code is what mon_exit_code reports afterwards. They
// differ in meaning: "BYE" returns 99, yet still sets an exit code and ends the loop.
struct ExitCase {
  const char* name;
  const char* text;
  int32_t code;
  int result;
};
const ExitCase kExits[] = {
    {"ok", "OK", MON_EXIT_OK, 0},
    {"forced end", "FORCED END", MON_EXIT_FORCED, 0},
    {"internal error", "INTERNAL_ERROR", MON_EXIT_INTERNAL, 0},
    {"unknown text", "BYE", MON_EXIT_BAD_EXIT, 99},
    {"other case", "ok", MON_EXIT_BAD_EXIT, 99},
};

class MonExitTest : public MonTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(MonExitTest, ExitTextGivesItsCodeAndEndsTheLoop) {
  const ExitCase c = GetParam();
  zyn::test::in_child([&] {
    // Must be 0 beforehand, otherwise the final check would pass without the command having ended
    // anything.
    EXPECT_EQ(mon_loop_end(), 0);
    EXPECT_EQ(run_exit_command(c.text), c.result);
    EXPECT_EQ(mon_exit_code(), c.code);
    EXPECT_EQ(mon_loop_end(), 1);
  });
}
INSTANTIATE_TEST_SUITE_P(Texts, MonExitTest, ::testing::ValuesIn(kExits), zyn::test::NamedCase{});

TEST_F(MonTest, UnknownInternalCommandEndsTheLoopWithNinetyThree) {
  with_db([] {
    push("continue", 1, " ");
    // Lies above "continue" and differs from the table's "exit" only in case. The dispatch still
    // returns 0; the failure shows in the exit code and the ended loop.
    push("Exit", 1, "OK");
    EXPECT_EQ(dispatch_internal_command(), 0);
    EXPECT_EQ(mon_exit_code(), MON_EXIT_BAD_COMMAND);
    EXPECT_EQ(mon_loop_end(), 1);
    EXPECT_EQ(top_of_stack().name, "continue");  // the rest stays
  });
}

struct TypeCase {
  const char* name;
  const char* type;
  const char* command;
};
// The command is spelled out per type since no single rule yields it: SK gives "execSK", but SE
// gives "SEtoSK" and LM gives "printLM".
const TypeCase kTypes[] = {
    {"BB", "BB", "execBB"}, {"EC", "EC", "execEC"}, {"IE", "IE", "IEtoIZ"}, {"IZ", "IZ", "execIZ"},
    {"LM", "LM", "printLM"}, {"QE", "QE", "execQE"}, {"QS", "QS", "execQS"}, {"OK", "OK", "execOK"},
    {"SE", "SE", "SEtoSK"}, {"SK", "SK", "execSK"},
};

class MonExecuteTest : public MonTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(MonExecuteTest, ExecutePushesTheHandlerCommandOfTheType) {
  const TypeCase c = GetParam();
  with_db([&] {
    claimed(4711, c.type);
    // "execute" is replaced on the stack by the handler's command with the same number and
    // priority: "execute 4711" becomes, for type BB, "execBB 4711".
    push("execute", 7, "4711");
    EXPECT_EQ(dispatch_internal_command(), 0);
    const Top t = top_of_stack();
    EXPECT_EQ(t.name, c.command);
    EXPECT_EQ(t.params, "4711");
    EXPECT_EQ(t.prio, 7);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(4711, &kt), 0);
    // Execute only hands the command on, so the row has to stay claimed for the handler that
    // follows.
    EXPECT_STREQ(kt.STATUS, "an");
  });
}
INSTANTIATE_TEST_SUITE_P(Types, MonExecuteTest, ::testing::ValuesIn(kTypes), zyn::test::NamedCase{});

TEST_F(MonTest, CommandOfAnUnknownTypeIsHeldNotLeftClaimed) {
  with_db([] {
    claimed(4712, "ZZ");
    EXPECT_EQ(dispatch_execute("4712"), 0);
    EXPECT_EQ(top_of_stack().rc, LPSTR_EMPTY);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(4712, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "hn");
    EXPECT_EQ(kt.ERRORCODE, MON_ERR_NO_HANDLER);
    FKelem fk{};
    // Holding a command also leaves an FK row under its number.
    EXPECT_EQ(getFKelemByCn(4712, &fk), 0);
  });
}

TEST_F(MonTest, HoldTouchesOnlyACommandThatIsStillClaimed) {
  with_db([] {
    claimed(4713, "SK");
    claimed(4714, "SK", "ft");
    KTelem kt{};
    EXPECT_EQ(mon_hold_command(4713, 55, "test"), 0);
    // Returns 0 although 4714 has status "ft" and is left alone, so a 0 does not prove that a hold
    // took place.
    EXPECT_EQ(mon_hold_command(4714, 55, "test"), 0);
    ASSERT_EQ(getKTelemByCn(4713, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "hn");
    EXPECT_EQ(kt.ERRORCODE, 55);
    ASSERT_EQ(getKTelemByCn(4714, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "ft");
    EXPECT_EQ(kt.ERRORCODE, 0);
  });
}

TEST_F(MonTest, RowWithoutItsHandlerYetHoldsItsCommand) {
  size_t rows = 0;
  const MON_DISPATCH* table = mon_dispatch_table(&rows);
  // The row is picked from the table at run time, so the test needs no change when a handler is
  // filled in. by_command must be set, as only then is the parameter a command number that can be
  // held.
  const MON_DISPATCH* open = nullptr;
  for (size_t i = 0; i < rows && open == nullptr; ++i)
    if (table[i].handler == nullptr && table[i].by_command != 0) open = &table[i];
  // GTEST_SKIP returns from the test body, so open is not null below.
  if (open == nullptr) GTEST_SKIP() << "every row has its handler";
  const std::string name = open->name;
  with_db([&] {
    claimed(4715, "SK");
    push(name.c_str(), 3, "4715");
    EXPECT_EQ(dispatch_internal_command(), 0);
    // Unlike an unknown name, a known row without a handler costs only its command; the loop goes
    // on.
    EXPECT_EQ(mon_loop_end(), 0);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(4715, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "hn");
    EXPECT_EQ(kt.ERRORCODE, MON_ERR_NO_HANDLER);
  });
}

TEST_F(MonTest, StopRequestLeavesTheCommandOnTheStack) {
  with_db([] {
    (void)mon_stop_event_create();
    push("continue", 1, " ");
    EXPECT_EQ(mon_stop_event_set(), 0);
    // The stop request is seen before the command is taken, so "continue" is still there
    // afterwards.
    EXPECT_EQ(dispatch_internal_command(), MON_STOPPED);
    EXPECT_EQ(top_of_stack().name, "continue");
  });
}

TEST_F(MonTest, NoAuthEndsTheCommandWithNineHundredNinetyNine) {
  with_db([] {
    claimed(4716, "SE");
    EXPECT_EQ(dispatch_no_auth("4716"), 0);
    const Top t = top_of_stack();
    // The error code is stored in the row, while ending the command is left to the pushed end_cmd.
    EXPECT_EQ(t.name, "end_cmd");
    EXPECT_EQ(t.params, "4716");
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(4716, &kt), 0);
    EXPECT_EQ(kt.ERRORCODE, 999);
    // A parameter that is not a number is refused with 99.
    EXPECT_EQ(dispatch_no_auth("x"), 99);
  });
}

}  // namespace

namespace {

TEST_F(MonTest, ClaimsAreGivenBackOnlyWhereAskedFor) {
  with_db([] {
    // Has to precede the inserts, because the rows are then claimed under id 5.
    zynid_set(5);  // the claimer
    claimed(4720, "SK");
    claimed(4721, "SK");
    claimed(4722, "SK", "ft");
    KTelem kt{};
    // With 1 as second argument a claim made under the caller's own id is refused with 4. The same
    // call succeeds below once the id is 6.
    EXPECT_EQ(mon_requeue_claimed(4720, 1), 4);  // its own claim
    EXPECT_EQ(mon_requeue_claimed(4722, 0), 4);  // not claimed
    zynid_set(6);  // another process
    EXPECT_EQ(mon_requeue_claimed(4720, 1), 0);
    EXPECT_EQ(mon_requeue_claimed(4721, 0), 0);
    EXPECT_NE(mon_requeue_claimed(4799, 0), 0);  // no such row
    // Both claims are back in the queue as "qn", while the "ft" row keeps its status.
    for (int32_t cn : {4720, 4721}) {
      ASSERT_EQ(getKTelemByCn(cn, &kt), 0);
      EXPECT_STREQ(kt.STATUS, "qn") << cn;
    }
    ASSERT_EQ(getKTelemByCn(4722, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "ft");
  });
}

}  // namespace
