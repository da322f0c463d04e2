// The active line table, one script of steps per behaviour: records applied
// (with the update's result), reads with and without consume, compaction,
// growth of the table and of the key index.  The table's checker runs after
// every step.
#include "panel/aplines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "tests/panel/panel_server.h"

namespace zyn::test {
namespace {

using zyn::panel::ActiveLineTable;
using Op = std::function<void(ActiveLineTable&)>;

// Drives an active line table through lists of small closures, each of which changes the table or
// checks a fact about it, so that a behaviour reads as a sequence of steps. A start that has not
// been consumed is handed out before the newer state of its line, and consuming an ended state
// frees the slot; this is why scripts often read one slot twice. Two tests go beyond the scripts:
// one covers the queue and clearing, the other runs feeding, index growth and display on three
// threads against one table.
ActiveLine rec(char type, int32_t sid, int32_t start, const std::string& vdsn = "FILE", int32_t done = 0) {
  ActiveLine l = panel_line(type, sid, start, "PARTNER", vdsn);
  l.bytesDone = done;
  return l;
}

// The record and the expected result are captured by value, since the step runs long after the
// builder has returned. In the scripts 0 means the record reached a line; 3, 4 and 5 answer a
// start, an end and a progress record that the line refuses; 6 is the answer when no line is
// addressed by the record's own key.
Op apply(const ActiveLine& r, int rc) {
  return [=](ActiveLineTable& t) {
    EXPECT_EQ(t.apply(r), rc) << "record " << r.recordType << " of " << r.sessionId << "/" << r.fileStartTime;
  };
}

// Reads slot (consuming or not) and expects its line: type, file name, start
// time and bytes done.
Op read(int slot, bool consume, char type, const std::string& vdsn, int32_t start, int32_t done = 0) {
  return [=](ActiveLineTable& t) {
    ActiveLine got{};
    ASSERT_EQ(t.get(slot, consume, &got), 1) << "slot " << slot;
    EXPECT_EQ(got.recordType, type) << "slot " << slot;
    EXPECT_EQ(panel_field_text(got.virtualFileName), vdsn) << "slot " << slot;
    EXPECT_EQ(got.fileStartTime, start) << "slot " << slot;
    EXPECT_EQ(got.bytesDone, done) << "slot " << slot;
  };
}

// A free slot answers 0, so the read changes nothing although it asks to consume.
Op empty(int slot) {
  return [=](ActiveLineTable& t) {
    ActiveLine got{};
    EXPECT_EQ(t.get(slot, true, &got), 0) << "slot " << slot;
  };
}

// The highest slot in use, or -1 when the table has no line.
Op highest(int h) {
  return [=](ActiveLineTable& t) { EXPECT_EQ(t.highest(), h); };
}

// A slot of -2 stands for a key that the index does not hold.
Op key_slot(int32_t sid, int32_t start, int slot) {
  return [=](ActiveLineTable& t) { EXPECT_EQ(t.slot_of(sid, start), slot) << "key " << sid << "/" << start; };
}

Op keys(std::size_t n) {
  return [=](ActiveLineTable& t) { EXPECT_EQ(t.key_count(), n); };
}

Op compact() {
  return [](ActiveLineTable& t) { t.compact(); };
}

Op slots(std::size_t n) {
  return [=](ActiveLineTable& t) { EXPECT_EQ(t.slot_count(), n); };
}

// n new transfers of session 1 (start times 1 .. n).
Op transfers(int n) {
  // Slots are handed out from 0 upwards, so start time i lands in slot i - 1. The assertion ends
  // this step at the first failure instead of reporting thousands.
  return [=](ActiveLineTable& t) {
    for (int i = 1; i <= n; ++i) ASSERT_EQ(t.apply(rec('H', 1, i)), 0) << i;
  };
}

// grow_index answers 0 also when it leaves the index as it is, so only the bucket count tells
// whether it grew.
Op grow(std::size_t buckets) {
  return [=](ActiveLineTable& t) {
    EXPECT_EQ(t.grow_index(), 0);
    EXPECT_EQ(t.bucket_count(), buckets);
  };
}

Op longest(int n) {
  return [=](ActiveLineTable& t) { EXPECT_EQ(t.longest_chain(), n); };
}

// A start time that falls into bucket 0 of 139 and of 547 buckets (session 0).
int32_t colliding(int k) { return k * 139 * 547; }

struct Script {
  std::string name;
  std::vector<Op> ops;
};

class LineTable : public ::testing::TestWithParam<Script> {};

// check() gives an empty text for a consistent table. Running it after each step pins damage to
// the step that caused it, not to a later read that stumbles over it.
TEST_P(LineTable, FollowsItsScript) {
  ActiveLineTable t;
  int at = 0;
  for (const Op& op : GetParam().ops) {
    // The expectations sit in shared closures, so their source lines do not tell which step
    // failed; the step number does.
    SCOPED_TRACE("step " + std::to_string(at++));
    op(t);
    ASSERT_EQ(t.check(), "");
  }
}

// With session 0 the XOR of the key is the start time itself, a multiple of 139 * 547 = 76033, so
// all seven keys share a bucket at 139 and at 547. At 1094 the odd k fall into bucket 547 and the
// even ones into 0, which leaves chains of 4 and 3. The last steps prove that k = 5, in slot 4, is
// still found after the rebuilding.
std::vector<Op> colliding_keys() {
  std::vector<Op> ops;
  for (int k = 1; k <= 7; ++k) ops.push_back(apply(rec('H', 0, colliding(k)), 0));
  ops.insert(ops.end(), {longest(7), grow(547), longest(7), grow(1094), longest(4), grow(1094),
                         apply(rec('D', 0, colliding(5), "FILE", 9), 0), read(4, true, 'H', "FILE", colliding(5)),
                         read(4, false, 'D', "FILE", colliding(5), 9), keys(7)});
  return ops;
}

// Keys (k, k) all XOR to 0: no bucket count parts them, so the index stops
// growing at 1094 buckets instead of doubling until memory runs out.
std::vector<Op> equal_xor_keys() {
  std::vector<Op> ops;
  for (int k = 1; k <= 7; ++k) ops.push_back(apply(rec('H', k, k), 0));
  ops.insert(ops.end(), {longest(7), grow(547), grow(1094), grow(1094), grow(1094), longest(7), keys(7),
                         apply(rec('D', 6, 6, "FILE", 6), 0), read(5, true, 'H', "FILE", 6),
                         read(5, false, 'D', "FILE", 6, 6)});
  return ops;
}

// Eight sessions fill slots 0 to 7; five of them end and are read twice, first the start and then
// the end, which leaves 0, 3 and 7. Compaction moves the highest line into the lowest gap: 7 goes
// to 1, then 3 goes to 2, so the order of the lines is not kept. The progress records that follow
// must reach the moved lines through the index, and the unread starts must have moved along.
std::vector<Op> lines_at_0_3_7() {
  std::vector<Op> ops;
  for (int sid = 0; sid < 8; ++sid) ops.push_back(apply(rec('H', sid, 100 + sid), 0));
  for (int sid : {1, 2, 4, 5, 6}) {
    ops.push_back(apply(rec('T', sid, 100 + sid), 0));
    ops.push_back(read(sid, true, 'H', "FILE", 100 + sid));
    ops.push_back(read(sid, true, 'T', "FILE", 100 + sid));
  }
  ops.insert(ops.end(), {highest(7), compact(), highest(2), key_slot(0, 100, 0), key_slot(7, 107, 1),
                         key_slot(3, 103, 2), apply(rec('D', 7, 107, "FILE", 70), 0), apply(rec('D', 3, 103, "FILE", 30), 0),
                         read(1, true, 'H', "FILE", 107), read(1, false, 'D', "FILE", 107, 70),
                         read(2, true, 'H', "FILE", 103), read(2, false, 'D', "FILE", 103, 30), empty(3)});
  return ops;
}

// A disconnect without a matching key still marks the open lines of its session: they keep name
// and start time but take its byte count, so the 5 bytes of "FIRST" read as 0. A line that has
// already ended is left alone, as "RecordsAfterTheEnd" shows. The table grows by 32 slots, from
// 2048 to 2080, when transfer 2049 arrives.
INSTANTIATE_TEST_SUITE_P(
    Scripts, LineTable,
    ::testing::Values(
        Script{"StartDataDataEndReadWithConsume",
               {apply(rec('H', 1, 100), 0), apply(rec('D', 1, 100, "FILE", 10), 0),
                apply(rec('D', 1, 100, "FILE", 20), 0), read(0, true, 'H', "FILE", 100),
                read(0, true, 'D', "FILE", 100, 20), apply(rec('T', 1, 100, "FILE", 30), 0),
                read(0, true, 'T', "FILE", 100, 30), empty(0), highest(-1), keys(0)}},
        Script{"ADisconnectMarksEveryLineOfItsSessionKeepingNamesAndTimes",
               {apply(rec('H', 1, 100, "FIRST"), 0), apply(rec('H', 1, 200, "SECOND"), 0),
                apply(rec('H', 2, 100, "OTHER"), 0), apply(rec('D', 1, 100, "FIRST", 5), 0),
                read(0, true, 'H', "FIRST", 100), apply(rec('F', 1, 0, "LAST"), 6),
                read(0, true, 'F', "FIRST", 100), read(1, true, 'H', "SECOND", 200),
                read(1, true, 'F', "SECOND", 200), read(2, true, 'H', "OTHER", 100), empty(0), empty(1),
                key_slot(1, 100, -2), key_slot(1, 200, -2), key_slot(2, 100, 2), keys(1)}},
        Script{"ADisconnectWithTheKeyOfALine",
               {apply(rec('H', 1, 100), 0), apply(rec('D', 1, 100, "FILE", 4), 0), read(0, true, 'H', "FILE", 100),
                apply(rec('F', 1, 100, "OTHER", 8), 0), read(0, true, 'F', "FILE", 100, 8), empty(0), keys(0)}},
        Script{"ASecondStartIsRefusedAndTheLineKeepsItsKey",
               {apply(rec('H', 1, 100), 0), apply(rec('H', 1, 100, "AGAIN"), 3), read(0, false, 'H', "FILE", 100),
                key_slot(1, 100, 0), apply(rec('D', 1, 100, "FILE", 7), 0), read(0, true, 'H', "FILE", 100),
                apply(rec('H', 1, 100, "AGAIN"), 3), key_slot(1, 100, 0), apply(rec('D', 1, 100, "FILE", 9), 0),
                read(0, false, 'D', "FILE", 100, 9), highest(0)}},
        Script{"RecordsAfterTheEnd",
               {apply(rec('H', 1, 100), 0), apply(rec('T', 1, 100, "FILE", 3), 0), read(0, true, 'H', "FILE", 100),
                apply(rec('T', 1, 100), 4), apply(rec('D', 1, 100), 5), apply(rec('H', 1, 100), 3),
                apply(rec('F', 1, 0), 6), read(0, false, 'T', "FILE", 100, 3), key_slot(1, 100, 0)}},
        Script{"ConnectAndDirectionRecordsChangeNothing",
               {apply(rec('X', 1, 0), 6), apply(rec('R', 1, 0), 6), highest(-1), keys(0), apply(rec('H', 2, 100), 0),
                apply(rec('X', 2, 100, "X"), 6), apply(rec('R', 2, 100, "R"), 6), read(0, true, 'H', "FILE", 100),
                empty(1), keys(1), apply(rec('F', 3, 0), 6), keys(1)}},
        Script{"ADisconnectWithoutALineMakesNone", {apply(rec('F', 1, 100), 6), highest(-1), keys(0)}},
        Script{"LinesAt0And3And7CompactTo0And1And2", lines_at_0_3_7()},
        Script{"ThirtyThreeTransfersTakeSlots0To32", {transfers(33), highest(32), slots(2048), key_slot(1, 33, 32)}},
        Script{"Transfers2049GrowTheTableTo2080Slots",
               {transfers(2049), highest(2048), slots(2080), key_slot(1, 2049, 2048),
                apply(rec('D', 1, 2049, "FILE", 1), 0), read(2048, true, 'H', "FILE", 2049),
                read(2048, false, 'D', "FILE", 2049, 1)}},
        Script{"CollidingKeysGrowTheIndex139To547To1094", colliding_keys()},
        Script{"KeysWithEqualXorStopTheGrowthAt1094", equal_xor_keys()}),
    [](const ::testing::TestParamInfo<Script>& i) { return i.param.name; });

TEST(LineTableQueue, RecordsAreAppliedInArrivalOrderAndClearingEmptiesEverything) {
  ActiveLineTable t;
  for (const ActiveLine& r : {rec('H', 1, 100), rec('D', 1, 100, "FILE", 1), rec('D', 1, 100, "FILE", 2)})
    ASSERT_EQ(t.queue_append(r), 0);
  EXPECT_EQ(t.apply_queue(), 3u);
  EXPECT_EQ(t.queue_size(), 0u);
  ActiveLine got{};
  // The first read consumes the waiting start; only then does the second one see the progress
  // state.
  ASSERT_EQ(t.get(0, true, &got), 1);
  ASSERT_EQ(t.get(0, false, &got), 1);
  EXPECT_EQ(got.bytesDone, 2) << "the later progress record wins";
  // Left in the queue on purpose, so that clear() has an unapplied record to drop as well as
  // lines. The 40 starts below give it more than one line to remove.
  ASSERT_EQ(t.queue_append(rec('H', 2, 100)), 0);
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(t.apply(rec('H', 3, i)), 0);
  t.clear();
  EXPECT_EQ(t.queue_size(), 0u);
  EXPECT_EQ(t.highest(), -1);
  EXPECT_EQ(t.key_count(), 0u);
  EXPECT_EQ(t.bucket_count(), 139u);
  EXPECT_EQ(t.slot_count(), 2048u);
  EXPECT_EQ(t.check(), "");
}

TEST(LineTableThreads, UpdatesReadsCompactionAndIndexGrowthTogetherLeaveAConsistentTable) {
  ActiveLineTable t;
  constexpr int kTransfers = 3000;
  std::atomic<bool> fed{false};
  std::atomic<int> refused{0};
  // The processor: three records per transfer, through the queue.
  std::thread processor([&] {
    for (int i = 1; i <= kTransfers; ++i) {
      // Start time i is unique, so the keys stay distinct although only seven session ids are
      // used.
      for (char type : {'H', 'D', 'T'}) (void)t.queue_append(rec(type, i % 7, i, "FILE", type == 'H' ? 0 : i));
      if (i % 50 == 0) (void)t.apply_queue();
    }
    (void)t.apply_queue();
    // Set only after the last queued records are applied. Set earlier, the display could find the
    // table empty and stop while records were still waiting.
    fed = true;
  });
  // The index's watchdog.
  std::thread watchdog([&] {
    while (!fed) {
      if (t.grow_index() != 0) ++refused;
      std::this_thread::yield();
    }
  });
  // The display: compaction and consuming reads under one hold of the lock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int shown_ends = 0;
  // fed is read before highest(), because an empty table means the end only once nothing more can
  // arrive. The deadline turns a line that never leaves into a failed expectation instead of a
  // hang.
  while (std::chrono::steady_clock::now() < until && !(fed && t.highest() < 0)) {
    // Held for one round and released at its end, which lets the other threads in. Within the
    // round no slot can move between the compaction and the reads.
    ActiveLineTable::Held h(t);
    t.compact(h);
    ActiveLine got{};
    // Stopping at the first free slot is enough, since compaction has just closed the gaps.
    for (int slot = 0; t.get(h, slot, true, &got) == 1; ++slot)
      if (got.recordType == 'T') ++shown_ends;
  }
  processor.join();
  watchdog.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(t.highest(), -1) << "every ended line was shown and left";
  // Each transfer's end must be seen exactly once: a lost record lowers the count, a line shown
  // twice raises it.
  EXPECT_EQ(shown_ends, kTransfers);
  EXPECT_EQ(t.key_count(), 0u);
  EXPECT_EQ(t.check(), "");
}

}  // namespace
}  // namespace zyn::test
