// Command-number counter LC: a counter that cannot be read or written ends
// the process with exit code 99 after its two trace lines; the update writes
// every row; the delete of a value not stored is reported.
#include "core/tables/lc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/db/rpdsql.h"
#include "tab_fixture.h"

namespace {

using zyn::tabtest::in_child;

// Table calls run in a child process, and the parent afterwards checks what is left behind: the
// exit code where one is expected, and the trace lines.
class Lc : public zyn::tabtest::TabTest {};

TEST_F(Lc, AnEmptyCounterEndsTheReadingProcessWith99) {
  // The forced exit ends the process that calls the module, so the body runs in a fork and the
  // test itself lives on to check the code.
  pid_t pid = zyn::tabtest::fork_child([] {
    ASSERT_EQ(createLCtable(), 0);
    int32_t cn = 0;
    (void)getLCelem(&cn);
    ADD_FAILURE() << "getLCelem returned";
  });
  EXPECT_EQ(zyn::tabtest::wait_for(pid), LC_FORCED_EXIT);
  EXPECT_EQ(trace_count("getLCelem select returns 24200000"), 1);
  EXPECT_EQ(trace_count("Prozess " + std::to_string(pid) + " wird forciert abgebrochen"), 1);
}

TEST_F(Lc, AnUpdateWithoutARowEndsTheProcessWith99) {
  pid_t pid = zyn::tabtest::fork_child([] {
    ASSERT_EQ(createLCtable(), 0);
    int32_t v = 3;
    ASSERT_EQ(insLCelem(&v), 0);
    // Insert and delete leave a table that exists but has no row, so the update fails for want of
    // a row and not of a table.
    ASSERT_EQ(delLCelem(3), 0);
    LCelem rec{7};
    (void)updLCelem(&rec);
    ADD_FAILURE() << "updLCelem returned";
  });
  EXPECT_EQ(zyn::tabtest::wait_for(pid), LC_FORCED_EXIT);
  EXPECT_EQ(trace_count("updLCelem exec_update returns 256180"), 1);
  EXPECT_EQ(trace_count("Prozess " + std::to_string(pid) + " wirf forciert abgebrochen"), 1);
}

TEST_F(Lc, UpdateWritesTheCounterAndTheNextReadSeesIt) {
  in_child([] {
    ASSERT_EQ(createLCtable(), 0);
    int32_t six = 6;
    ASSERT_EQ(insLCelem(&six), 0);
    LCelem rec{7};
    EXPECT_EQ(updLCelem(&rec), 0);
    int32_t cn = 0;
    EXPECT_EQ(getLCelem(&cn), 0);
    EXPECT_EQ(cn, 7);
    // The update takes no old value: rec{7} replaced the stored 6, so deleting 6 finds nothing and
    // deleting 7 succeeds.
    EXPECT_EQ(delLCelem(6), DBI_W_END_FETCH);
    EXPECT_EQ(delLCelem(7), 0);
  });
  EXPECT_EQ(trace_count("delLCelem exec_delete returns 256180"), 1);
}

TEST_F(Lc, TheFirstNumberAfterCreationIsTwo) {
  in_child([] {
    ASSERT_EQ(createLCtable(), 0);
    int32_t one = 1;
    ASSERT_EQ(insLCelem(&one), 0);
    int32_t n = 0;
    // The counter holds the last number given out: with 1 stored, rpddcn hands out 2 and the read
    // then gives 2 as well.
    ASSERT_EQ(rpddcn(&n), 0);
    EXPECT_EQ(n, 2);
    int32_t cn = 0;
    EXPECT_EQ(getLCelem(&cn), 0);
    EXPECT_EQ(cn, 2);
  });
}

}  // namespace
