// The worker list: the pool grows 3 -> 6, handles come out in ascending
// order, removal of an unknown handle is refused, and the clip board sweeps
// the noted handles out of the list up to its first empty slot.
#include "server/sp/spworkers.h"

#include <gtest/gtest.h>

#include <vector>

#include "server/sp/spcodes.h"

namespace {

std::vector<int> g_seen;
int g_stop_after = 0;

int collect(int handle) {
  g_seen.push_back(handle);
  return g_stop_after != 0 && static_cast<int>(g_seen.size()) >= g_stop_after ? 1 : 0;
}

std::vector<int> handles() {
  g_seen.clear();
  g_stop_after = 0;
  (void)plEnum(collect);  // empty: nothing collected
  return g_seen;
}

class WorkerListTest : public ::testing::Test {
 protected:
  void SetUp() override { plInit(); }
  void TearDown() override { (void)plFree(); }
};

TEST_F(WorkerListTest, FourInsertionsGrowThePoolFromThreeToSixInAscendingOrder) {
  EXPECT_EQ(plPoolSize(), 0u);
  ASSERT_EQ(plInsert(40), 0);
  EXPECT_EQ(plPoolSize(), 3u);
  ASSERT_EQ(plInsert(10), 0);
  ASSERT_EQ(plInsert(30), 0);
  EXPECT_EQ(plPoolSize(), 3u);
  ASSERT_EQ(plInsert(20), 0);
  EXPECT_EQ(plPoolSize(), 6u);
  EXPECT_EQ(handles(), (std::vector<int>{10, 20, 30, 40}));
  EXPECT_EQ(plRemove(25), SP_ERR_PL_NOTFOUND);
  EXPECT_EQ(plRemove(20), 0);
  EXPECT_EQ(handles(), (std::vector<int>{10, 30, 40}));
  EXPECT_EQ(plPoolSize(), 6u) << "the pool does not shrink";
}

TEST_F(WorkerListTest, DuplicatesAreKeptAndRemovedOneAtATime) {
  ASSERT_EQ(plInsert(7), 0);
  ASSERT_EQ(plInsert(7), 0);
  EXPECT_EQ(handles(), (std::vector<int>{7, 7}));
  EXPECT_EQ(plRemove(7), 0);
  EXPECT_EQ(handles(), (std::vector<int>{7}));
}

TEST_F(WorkerListTest, EnumerationOfAnEmptyListGives24007700AndACallbackCanStopIt) {
  EXPECT_EQ(plEnum(collect), SP_ERR_PL_EMPTY);
  for (int h : {5, 3, 9}) ASSERT_EQ(plInsert(h), 0);
  g_seen.clear();
  g_stop_after = 2;
  EXPECT_EQ(plEnum(collect), 0);
  EXPECT_EQ(g_seen, (std::vector<int>{3, 5}));
}

TEST_F(WorkerListTest, TheClipBoardSweepRemovesNotedHandlesUpToTheFirstEmptySlot) {
  for (int h : {11, 12, 13, 14}) ASSERT_EQ(plInsert(h), 0);
  ASSERT_EQ(plAddToClipBoard(12), 0);
  ASSERT_EQ(plAddToClipBoard(14), 0);
  EXPECT_EQ(plRemoveFromClipBoard(), 0);
  EXPECT_EQ(handles(), (std::vector<int>{11, 13}));
  // A second sweep finds the board empty; a handle noted later goes then.
  EXPECT_EQ(plRemoveFromClipBoard(), 0);
  EXPECT_EQ(plCount(), 2u);
  ASSERT_EQ(plAddToClipBoard(11), 0);
  EXPECT_EQ(plRemoveFromClipBoard(), 0);
  EXPECT_EQ(handles(), (std::vector<int>{13}));
}

TEST_F(WorkerListTest, TheClipBoardWrapsAroundItsSlots) {
  ASSERT_EQ(plInsert(1), 0);
  for (int i = 0; i < SP_CLIPBOARD_SLOTS - 1; ++i) {
    ASSERT_EQ(plAddToClipBoard(500), 0);  // handles not in the list: traced, nothing removed
    ASSERT_EQ(plRemoveFromClipBoard(), 0);
  }
  ASSERT_EQ(plAddToClipBoard(600), 0);  // the ring's last slot
  ASSERT_EQ(plAddToClipBoard(1), 0);    // slot 0 again
  EXPECT_EQ(plRemoveFromClipBoard(), 0);
  EXPECT_EQ(plCount(), 0u);
}

TEST_F(WorkerListTest, FreeEmptiesTheListAndANewInsertionStartsWithThreeEntries) {
  for (int h : {1, 2, 3, 4}) ASSERT_EQ(plInsert(h), 0);
  EXPECT_EQ(plFree(), 0);
  EXPECT_EQ(plCount(), 0u);
  EXPECT_EQ(plPoolSize(), 0u);
  ASSERT_EQ(plInsert(8), 0);
  EXPECT_EQ(plPoolSize(), 3u);
}

}  // namespace
