// The data block list of the operator console: order, the two cursor
// walks and their ends, the limit, and the walk.
#include "console/cns/cnslist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zyn::cns::BlockList;

// ASSERT_EQ leaves only this helper, so after a failed push the test itself goes on.
void push(BlockList* l, const std::string& s) { ASSERT_EQ(l->push(s.data(), static_cast<long>(s.size())), 0); }

// A step without a block adds "<end>" and the loop goes on, so n may exceed the block count and
// show where the cursor starts again.
std::vector<std::string> older(const BlockList& l, BlockList::Cursor* c, int n) {
  std::vector<std::string> got;
  std::string_view d;
  for (int i = 0; i < n; ++i) got.push_back(l.step_older(c, &d) == zyn::cns::kListOk ? std::string(d) : "<end>");
  return got;
}

std::vector<std::string> newer(const BlockList& l, BlockList::Cursor* c, int n) {
  std::vector<std::string> got;
  std::string_view d;
  for (int i = 0; i < n; ++i) got.push_back(l.step_newer(c, &d) == zyn::cns::kListOk ? std::string(d) : "<end>");
  return got;
}

TEST(BlockList, StepsFromEitherEndAndStartAgainAfterTheLast) {
  BlockList l;
  push(&l, "a");
  push(&l, "b");
  push(&l, "c");
  ASSERT_EQ(l.append("z", 1), 0);
  EXPECT_EQ(l.count(), 4u);
  BlockList::Cursor c;
  // push adds at the newest end and append at the oldest, so "z" follows "a".
  EXPECT_EQ(older(l, &c, 6), (std::vector<std::string>{"c", "b", "a", "z", "<end>", "c"}));
  // From a cursor in the middle toward newer blocks.
  BlockList::Cursor m;
  (void)older(l, &m, 3);  // on "a"
  EXPECT_EQ(newer(l, &m, 3), (std::vector<std::string>{"b", "c", "<end>"}));
  EXPECT_TRUE(m.empty());
  // The failed step left the cursor empty, so this walk starts at the oldest block, "z".
  EXPECT_EQ(newer(l, &m, 2), (std::vector<std::string>{"z", "a"}));
  BlockList empty;
  BlockList::Cursor e;
  EXPECT_EQ(older(empty, &e, 1), (std::vector<std::string>{"<end>"}));
  EXPECT_EQ(newer(empty, &e, 1), (std::vector<std::string>{"<end>"}));
}

TEST(BlockList, KeepsCopiesWithTheirSizeAndEmptyBlocksForNoSize) {
  BlockList l;
  char piece[] = {'x', '\0', 'y'};
  ASSERT_EQ(l.push(piece, 3), 0);
  piece[0] = 'q';
  ASSERT_EQ(l.push("ignored", 0), 0);
  ASSERT_EQ(l.push(nullptr, -1), 0);
  BlockList::Cursor c;
  // The "x" shows that the block was copied before piece changed. The length 3 is needed because a
  // plain literal would stop at the null byte.
  EXPECT_EQ(older(l, &c, 3), (std::vector<std::string>{"", "", std::string("x\0y", 3)}));
}

TEST(BlockList, TheLimitLetsTheOldestGo) {
  BlockList l(3);
  for (const char* s : {"1", "2", "3", "4", "5"}) push(&l, s);
  // Five pushes left 3, 4 and 5. append still returns 0 although its block is not kept.
  ASSERT_EQ(l.append("0", 1), 0);  // a full list keeps its newest blocks
  BlockList::Cursor c;
  EXPECT_EQ(older(l, &c, 4), (std::vector<std::string>{"5", "4", "3", "<end>"}));
  l.clear();
  EXPECT_EQ(l.count(), 0u);
}

TEST(BlockList, WalkStopsAtTheFirstResult) {
  BlockList l;
  for (const char* s : {"a", "b", "c"}) push(&l, s);
  std::string seen;
  // The walk runs from newest to oldest: "c" gives 0 and goes on, "b" gives 7 and stops it, so "a"
  // is not visited.
  EXPECT_EQ(l.walk([&](const char*, const void* d, long n) {
    seen.append(static_cast<const char*>(d), static_cast<size_t>(n));
    return seen.size() == 2 ? 7 : 0;
  }),
            7);
  EXPECT_EQ(seen, "cb");
  EXPECT_EQ(l.walk([](const char*, const void*, long) { return 0; }), 0);
}

}  // namespace
