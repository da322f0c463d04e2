// The log gateway's queues and writers: database-log pieces joined per
// entry (in order, out of order, interleaved, a sender that began anew, a
// full list), the log list and its writer (order, draining at the stop, a
// failing monitor log), and the database-log file with its size limit.
#include "server/lgw/lgwqueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zyn::lgw;

// A piece as the journal sends it: its text and a NUL.
struct PieceData {
  uint32_t id, number, count;
  std::string bytes;
};

// The piece only points at the bytes of d, so d must live until the call that uses the piece has
// returned.
Piece piece_of(const PieceData& d) {
  Piece p;
  p.id = d.id;
  p.number = d.number;
  p.count = d.count;
  p.length = static_cast<uint32_t>(d.bytes.size());
  p.bytes = reinterpret_cast<const unsigned char*>(d.bytes.data());
  return p;
}

// The NUL is added as a string of length one, because appending the literal "\0" would add
// nothing.
std::string z(const std::string& s) { return s + std::string(1, '\0'); }

// Adds the pieces and takes every entry that became complete, in order.
std::vector<std::string> assemble(DbLogList& list, const std::vector<PieceData>& pieces) {
  // Without a living writer the list refuses every piece with LGW_RC_DBLOG_ADD.
  list.set_writer_alive(true);
  std::vector<std::string> out;
  for (const PieceData& d : pieces) {
    // Pieces that are ignored also answer 0, so the table tells them apart by what is written and
    // what is left. No event is passed, since nobody waits on one here.
    EXPECT_EQ(list.add(piece_of(d), nullptr), 0);
  }
  // A taken text may still end with the NUL of its last piece; c_str cuts it off. A NUL left
  // between two pieces would cut the text short there and fail the comparison.
  std::string text;
  while (list.take(&text)) out.push_back(text.c_str());
  return out;
}

struct AssembleCase {
  const char* name;
  std::vector<PieceData> pieces;
  std::vector<std::string> written;
  size_t left;  // entries still incomplete
};

class DbLogAssembly : public ::testing::TestWithParam<AssembleCase> {};

// The size is read after all complete entries were taken, so it counts only those still waiting
// for a piece.
TEST_P(DbLogAssembly, WritesWholeEntries) {
  const AssembleCase& c = GetParam();
  DbLogList list;
  EXPECT_EQ(assemble(list, c.pieces), c.written);
  EXPECT_EQ(list.size(), c.left);
}

// Only piece one opens an entry: a piece two that comes first is ignored, and the piece one after
// it waits alone, leaving 1. A piece with another count is not joined. Another piece one with the
// same id starts the entry over, so "old" vanishes. Entries come out in the order of their first
// pieces: a1a2 is first although b1b2 was complete earlier.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbLogAssembly,
    ::testing::Values(
        AssembleCase{"three pieces in order", {{7, 1, 3, z("INSERT ")}, {7, 2, 3, z("INTO T ")}, {7, 3, 3, z("VALUES\n")}},
                     {"INSERT INTO T VALUES\n"}, 0},
        AssembleCase{"piece two before piece one", {{7, 2, 2, z("b")}, {7, 1, 2, z("a")}}, {}, 1},
        AssembleCase{"interleaved entries", {{1, 1, 2, z("a1")}, {2, 1, 2, z("b1")}, {2, 2, 2, z("b2")}, {1, 2, 2, z("a2")}},
                     {"a1a2", "b1b2"}, 0},
        AssembleCase{"count disagrees", {{5, 1, 2, z("a")}, {5, 2, 3, z("b")}}, {}, 1},
        AssembleCase{"piece repeated", {{5, 1, 2, z("a")}, {5, 1, 2, z("a")}, {5, 2, 2, z("b")}}, {"ab"}, 0},
        AssembleCase{"sender began anew", {{9, 1, 3, z("old")}, {9, 1, 2, z("new ")}, {9, 2, 2, z("text")}},
                     {"new text"}, 0},
        AssembleCase{"pieces without NUL", {{3, 1, 2, "ab"}, {3, 2, 2, "cd"}}, {"abcd"}, 0},
        AssembleCase{"piece count zero", {{3, 1, 0, z("x")}}, {}, 0}),
    zyn::test::NamedCase());

// Four entries of two pieces each, with only the first piece sent, go into a list of three. The
// fourth pushes out entry 1, which leaves a size of 3 and one dropped.
TEST(DbLogBound, AFullListDropsTheOldestIncompleteEntry) {
  DbLogList list(3);
  list.set_writer_alive(true);
  for (uint32_t id = 1; id <= 4; ++id) {
    // This d ends with each turn of the loop, yet entry 2 is completed later, so the list has to
    // keep its own copy of the bytes.
    const PieceData d{id, 1, 2, z("p" + std::to_string(id))};
    ASSERT_EQ(list.add(piece_of(d), nullptr), 0);
  }
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.dropped(), 1u);
  // Entry 1 is gone: its second piece finds nothing; entry 2 completes.
  const PieceData late{1, 2, 2, z("x")}, two{2, 2, 2, z("y")};
  // The late piece must not open an entry: in the full list that would push out entry 2, now the
  // oldest, before its second piece comes.
  ASSERT_EQ(list.add(piece_of(late), nullptr), 0);
  ASSERT_EQ(list.add(piece_of(two), nullptr), 0);
  std::string text;
  ASSERT_TRUE(list.take(&text));
  EXPECT_STREQ(text.c_str(), "p2y");
  EXPECT_FALSE(list.take(&text));
}

// Complete entries are not sacrificed for room. With a bound of one, the second add blocks until
// take makes space, and the dropped count stays 0.
TEST(DbLogBound, AFullListWaitsForTheWriterWhileWholeEntriesWait) {
  DbLogList list(1);
  list.set_writer_alive(true);
  const PieceData whole{1, 1, 1, z("first")}, next{2, 1, 1, z("second")};
  ASSERT_EQ(list.add(piece_of(whole), nullptr), 0);
  std::atomic<bool> added{false};
  std::thread t([&] {
    EXPECT_EQ(list.add(piece_of(next), nullptr), 0);
    added = true;
  });
  // Gives the thread time to reach add; an add that did not wait would have set the flag by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(added.load());
  std::string text;
  ASSERT_TRUE(list.take(&text));
  // The join comes before the second take, so that the second entry is surely in the list.
  t.join();
  ASSERT_TRUE(list.take(&text));
  EXPECT_STREQ(text.c_str(), "second");
  EXPECT_EQ(list.dropped(), 0u);
}

TEST(DbLogWriterGone, PiecesAreRefused) {
  DbLogList list;
  const PieceData d{1, 1, 1, z("x")};
  EXPECT_EQ(list.add(piece_of(d), nullptr), LGW_RC_DBLOG_ADD);
  // The same answer from the function that takes the raw text; two bytes are also too few for the
  // 16-byte piece head.
  EXPECT_EQ(AddToDBLogList("ab", 2), LGW_RC_DBLOG_ADD);
}

const unsigned char kTime[4] = {0x10, 0x20, 0x30, 0x40};

// Three answers of add: no writer, a text cut to kLogTextMax, and a null text. The refused calls
// leave nothing behind, so the second take finds the list empty.
TEST(LogListEntries, TextsAreCutAndKeepTheirTime) {
  LogList list;
  EXPECT_EQ(list.add(kTime, "x", 1, nullptr), LGW_RC_LOG_GONE);
  list.set_writer_alive(true);
  const std::string big(3000, 'b');
  ASSERT_EQ(list.add(kTime, big.data(), big.size(), nullptr), 0);
  EXPECT_EQ(list.add(kTime, nullptr, 0, nullptr), LGW_RC_LOG_ADD);
  LogEntry e;
  ASSERT_TRUE(list.take(&e));
  EXPECT_EQ(e.text.size(), kLogTextMax);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.time), 4), "\x10\x20\x30\x40");
  EXPECT_FALSE(list.take(&e));
}

TEST(LogWriter, WritesInOrderAndDrainsAtTheStop) {
  LogList list;
  AutoEvent ev;
  std::atomic<bool> stop{false};
  std::vector<std::string> written;
  // The record starts with four bytes ahead of the text, which the + 4 skips. Returning 0 tells
  // the writer that the record was written.
  const LogSink sink = [&](const char* record) {
    written.emplace_back(record + 4);
    return 0;
  };
  list.set_writer_alive(true);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(list.add(kTime, ("I: line " + std::to_string(i)).c_str(), 9, &ev), 0);
  stop = true;  // set before the writer starts: it must still write all five
  EXPECT_EQ(log_writer_run(list, ev, sink, false, stop), LGW_RC_STOP);
  EXPECT_EQ(written, (std::vector<std::string>{"I: line 0", "I: line 1", "I: line 2", "I: line 3", "I: line 4"}));
  EXPECT_FALSE(list.writer_alive());
  // The writer clears its alive flag as it ends, so a later text is refused instead of waiting in
  // a list nobody reads.
  EXPECT_EQ(list.add(kTime, "late", 4, &ev), LGW_RC_LOG_GONE);
}

// A sink's code is added to LGW_RC_RPMMSG, so 8 can still be read from the writer's result. Unlike
// a failed write to the database log, this ends the writer.
TEST(LogWriter, AFailingMonitorLogEndsTheWriter) {
  LogList list;
  AutoEvent ev;
  std::atomic<bool> stop{false};
  list.set_writer_alive(true);
  ASSERT_EQ(list.add(kTime, "E: x", 4, &ev), 0);
  const LogSink failing = [](const char*) { return 8; };
  EXPECT_EQ(log_writer_run(list, ev, failing, false, stop), LGW_RC_RPMMSG + 8);
  EXPECT_FALSE(list.writer_alive());
}

// Fifty texts pass through a list of two, so the producer has to wait for the writer whenever two
// are queued. None may be lost or change places.
TEST(LogWriter, AFullListMakesTheAppenderWait) {
  LogList list(2);
  AutoEvent ev;
  std::atomic<bool> stop{false};
  std::vector<std::string> written;
  list.set_writer_alive(true);
  std::thread producer([&] {
    // The length is passed by hand: "n7" has 2 characters, "n12" has 3.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(list.add(kTime, ("n" + std::to_string(i)).c_str(), i < 10 ? 2 : 3, &ev), 0);
    // Stop is set only after the last add has returned, so the writer's final draining finds every
    // text. The event then wakes a writer that is waiting.
    stop = true;
    ev.set();
  });
  std::thread writer([&] {
    (void)log_writer_run(list, ev, [&](const char* r) {
      written.emplace_back(r + 4);
      return 0;
    }, false, stop);
  });
  producer.join();
  writer.join();
  // Only the writer thread fills this vector; it is read after the join, so it needs no lock.
  ASSERT_EQ(written.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(written[static_cast<size_t>(i)], "n" + std::to_string(i));
}

struct LimitCase {
  const char* name;
  const char* value;
  long limit;
};

class DbLogLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DbLogLimit, IsReadWithItsBase) { EXPECT_EQ(db_log_limit(GetParam().value), GetParam().limit); }

// The prefix chooses the base: 0x100 is 256 and 010 is 8. Zero is a valid value and means no
// limit, while a negative, missing or unreadable one falls back to 1000000.
INSTANTIATE_TEST_SUITE_P(Cases, DbLogLimit,
                         ::testing::Values(LimitCase{"hexadecimal", "0x100", 256}, LimitCase{"octal", "010", 8},
                                           LimitCase{"decimal", "5000", 5000}, LimitCase{"zero no limit", "0", 0},
                                           LimitCase{"negative", "-5", 1000000}, LimitCase{"missing", nullptr, 1000000},
                                           LimitCase{"not a number", "big", 1000000}),
                         zyn::test::NamedCase());

class DbLogFileTest : public ::testing::Test {
 protected:
  // Each test gets a fresh directory, so the directory listings below show only what that test's
  // files left.
  zyn::test::TempDir tmp_;
};

// The limit is checked after a write and must be exceeded: 200 + 56 = 256 stays, the next byte
// makes 257 and the file is renamed with all of it. No text is split between two files.
TEST_F(DbLogFileTest, AppendsWithoutLineEndsAndRotatesPastTheLimit) {
  const std::string name = tmp_.file("rldb.log");
  DbLogFile file;
  file.configure(name, 256);
  const std::string a(200, 'a'), b(56, 'b');
  ASSERT_EQ(file.write(a.c_str()), 0);
  ASSERT_EQ(file.write(b.c_str()), 0);  // exactly 256: no rotation
  EXPECT_EQ(zyn::test::read_file(name), a + b);
  EXPECT_EQ(file.size(), 256);
  ASSERT_EQ(file.write("c"), 0);  // 257: rotated after the write
  EXPECT_EQ(file.size(), 0);
  ASSERT_EQ(file.write("next"), 0);
  EXPECT_EQ(zyn::test::read_file(name), "next");
  // The rotated file's suffix is not known beforehand, so the test takes the name that is not
  // rldb.log and checks only its length, 5 + 10 characters.
  std::string rotated;
  for (const std::string& e : zyn::test::dir_entries(tmp_.path()))
    if (e != "rldb.log") rotated = e;
  ASSERT_EQ(rotated.size(), std::string("rldb.").size() + 10) << rotated;
  EXPECT_EQ(zyn::test::read_file(tmp_.file(rotated)), a + b + "c");
}

// The 100 bytes already there count: 100 + 20 * 100 = 2100. With a limit of 0 the directory still
// holds a single file.
TEST_F(DbLogFileTest, SizeCountsFromTheExistingFileAndZeroNeverRotates) {
  const std::string name = tmp_.file("rldb.log");
  zyn::test::write_file(name, std::string(100, 'x'));
  DbLogFile file;
  file.configure(name, 0);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(file.write(std::string(100, 'y').c_str()), 0);
  EXPECT_EQ(file.size(), 2100);
  EXPECT_EQ(zyn::test::dir_entries(tmp_.path()).size(), 1u);
}

TEST_F(DbLogFileTest, FailuresAreCodesAndTheNextWriteTriesAgain) {
  DbLogFile none;
  none.configure("", 0);
  EXPECT_EQ(none.write("x"), LGW_RC_DBLOG_NAME);
  // An empty text succeeds even without a file name, as there is nothing to write.
  EXPECT_EQ(none.write(""), 0);

  const std::string dir = tmp_.file("later");
  DbLogFile file;
  file.configure(dir + "/rldb.log", 0);
  // The file object does not keep a text it failed to write: later only "kept" is in the file.
  // Trying again is up to the caller, as dblog_writer_run does.
  EXPECT_EQ(file.write("lost"), LGW_RC_DBLOG_OPEN);
  ASSERT_EQ(::mkdir(dir.c_str(), 0770), 0);
  EXPECT_EQ(file.write("kept"), 0);
  EXPECT_EQ(zyn::test::read_file(dir + "/rldb.log"), "kept");
}

TEST_F(DbLogFileTest, TheWriterJoinsAndWritesEveryEntryBeforeItEnds) {
  DbLogList list;
  AutoEvent ev;
  DbLogFile file;
  file.configure(tmp_.file("rldb.log"), 0);
  list.set_writer_alive(true);
  // Entry 2 is complete before entry 1, but entry 1 began first and is written first.
  const std::vector<PieceData> pieces = {{1, 1, 2, z("UPDATE PT ")}, {2, 1, 1, z("OPEN DB\n")}, {1, 2, 2, z("SET x\n")}};
  for (const PieceData& d : pieces) ASSERT_EQ(list.add(piece_of(d), &ev), 0);
  const std::atomic<bool> stop{true};  // already stopped: the writer drains the list first
  EXPECT_EQ(dblog_writer_run(list, ev, file, stop), LGW_RC_STOP);
  EXPECT_EQ(zyn::test::read_file(tmp_.file("rldb.log")), "UPDATE PT SET x\nOPEN DB\n");
  EXPECT_FALSE(list.writer_alive());
}

TEST_F(DbLogFileTest, AFailedWriteIsCountedAndTriedAgainNotFatal) {
  const std::string dir = tmp_.file("later");
  DbLogList list;
  AutoEvent ev;
  DbLogFile file;
  file.configure(dir + "/rldb.log", 0);
  std::atomic<bool> stop{false};
  list.set_writer_alive(true);
  std::thread writer([&] { EXPECT_EQ(dblog_writer_run(list, ev, file, stop), LGW_RC_STOP); });
  const PieceData d{1, 1, 1, z("INSERT INTO KT\n")};
  ASSERT_EQ(list.add(piece_of(d), &ev), 0);
  // Waits at most 300 * 10 ms, three seconds, for the first failed try. The directory is made only
  // afterwards, so the failure is certain to have happened.
  for (int i = 0; i < 300 && list.failures() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // At least one, since the writer may have tried more than once before this line reads the count.
  EXPECT_GE(list.failures(), 1u);
  EXPECT_TRUE(list.writer_alive()) << "the writer goes on";
  ASSERT_EQ(::mkdir(dir.c_str(), 0770), 0);
  for (int i = 0; i < 300 && zyn::test::read_file(dir + "/rldb.log").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Stop comes only once the text is in the file or the wait has run out; a stopping writer gives
  // up an entry it cannot write.
  stop = true;
  ev.set();
  writer.join();
  EXPECT_EQ(zyn::test::read_file(dir + "/rldb.log"), "INSERT INTO KT\n");
}

// The directory is never made. After the stop there is one try, counted as one failure, and the
// entry leaves the list; otherwise the writer would never end.
TEST_F(DbLogFileTest, AtTheStopAnEntryThatCannotBeWrittenIsGivenUp) {
  DbLogList list;
  AutoEvent ev;
  DbLogFile file;
  file.configure(tmp_.file("none") + "/rldb.log", 0);
  list.set_writer_alive(true);
  const PieceData d{1, 1, 1, z("lost\n")};
  ASSERT_EQ(list.add(piece_of(d), &ev), 0);
  const std::atomic<bool> stop{true};
  EXPECT_EQ(dblog_writer_run(list, ev, file, stop), LGW_RC_STOP);
  EXPECT_EQ(list.failures(), 1u);
  EXPECT_EQ(list.size(), 0u);
}

}  // namespace

namespace {

// The writers' steps one at a time: one entry written per call, an empty
// list told apart from a failure, a failed database-log text kept for the
// next try.
TEST(LogWriterStep, WritesTheOldestEntryOrSaysTheListIsEmpty) {
  LogList list;
  AutoEvent ev;
  list.set_writer_alive(true);
  std::vector<std::string> written;
  const LogSink sink = [&](const char* record) {
    written.emplace_back(record + 4);
    return 0;
  };
  // An empty list has its own code, so a caller can tell "nothing to do" from a sink's failure.
  EXPECT_EQ(ReadFromHeadOfList(list, sink, false), LGW_RC_EMPTY);
  ASSERT_EQ(list.add(kTime, "I: one", 6, &ev), 0);
  ASSERT_EQ(list.add(kTime, "I: two", 6, &ev), 0);
  EXPECT_EQ(ReadFromHeadOfList(list, sink, false), 0);
  EXPECT_EQ(written, std::vector<std::string>{"I: one"});
  // The entry is taken off the list before the sink is called, so "I: two" is gone although the
  // sink answered 3.
  EXPECT_EQ(ReadFromHeadOfList(list, [](const char*) { return 3; }, false), LGW_RC_RPMMSG + 3);
  EXPECT_EQ(list.size(), 0u);  // the entry that failed is lost, as the writer's end says
}

TEST_F(DbLogFileTest, AFailedDbLogTextIsKeptUntilItIsWritten) {
  const std::string dir = tmp_.file("later");
  DbLogFile file;
  file.configure(dir + "/rldb.log", 0);
  DbLogList list;
  // Carries a taken but unwritten entry from one call to the next, so the same string must be
  // passed each time. While it holds a text, that text is written before another is taken; success
  // empties it.
  std::string text;
  EXPECT_EQ(ReadFromDBLogList(list, file, &text), LGW_RC_EMPTY);
  list.set_writer_alive(true);
  const std::string body = z("entry");
  ASSERT_EQ(list.add(piece_of({7, 1, 1, body}), nullptr), 0);
  EXPECT_EQ(ReadFromDBLogList(list, file, &text), LGW_RC_DBLOG_OPEN);
  // The kept text still has its closing NUL, six bytes in all, while the file later receives only
  // the five of "entry".
  EXPECT_EQ(text, body);
  ASSERT_EQ(::mkdir(dir.c_str(), 0770), 0);
  EXPECT_EQ(ReadFromDBLogList(list, file, &text), 0);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(zyn::test::read_file(dir + "/rldb.log"), "entry");
  EXPECT_EQ(ReadFromDBLogList(list, file, &text), LGW_RC_EMPTY);
}

// The writers' events answer with their own codes: set within the second,
// or 0 after it.
struct EventCase {
  const char* name;
  int (*set)();
  int (*check)(AutoEvent*);
  int when_set;
};

class WriterEvents : public ::testing::TestWithParam<EventCase> {};

// A null argument means the gateway's own event, which is shared by the whole test process;
// InitLGWUtils first clears what earlier tests may have set.
TEST_P(WriterEvents, AnswerSetOrTimeout) {
  const EventCase& c = GetParam();
  ASSERT_EQ(InitLGWUtils(), 0);
  ASSERT_EQ(c.set(), 0);
  EXPECT_EQ(c.check(nullptr), c.when_set);
  EXPECT_EQ(c.check(nullptr), 0);  // taken by the first wait
  // The shared event was used up by the waits above, so a set answer can only come from the event
  // passed in.
  AutoEvent own;
  own.set();
  EXPECT_EQ(c.check(&own), c.when_set);
  own.set();
  ASSERT_EQ(c.set(), 0);
  ASSERT_EQ(InitLGWUtils(), 0);  // a new run forgets old settings
  EXPECT_EQ(c.check(nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterEvents,
                         ::testing::Values(EventCase{"log", SetLogEvent, CheckLogEvent, kLogEventSet},
                                           EventCase{"dblog", SetDBLogEvent, CheckDBLogEvent, kDbLogEventSet}),
                         zyn::test::NamedCase());

TEST(WriterThreads, AreSeenGoneWithTheirOwnCodes) {
  // A reference to the gateway's own queues, the ones the two check functions look at. The flags
  // are set by hand here, with no thread running, and both end up false.
  Queues& q = queues();
  q.log.set_writer_alive(true);
  q.dblog.set_writer_alive(true);
  EXPECT_EQ(CheckLogThread(true), 0);
  EXPECT_EQ(CheckDBLogThread(false), 0);
  q.log.set_writer_alive(false);
  q.dblog.set_writer_alive(false);
  EXPECT_EQ(CheckLogThread(false), LGW_RC_LOG_GONE);
  EXPECT_EQ(CheckDBLogThread(true), LGW_RC_DBLOG_GONE);
}

}  // namespace
