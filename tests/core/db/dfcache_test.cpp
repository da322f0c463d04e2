// The data-file block cache: reads served from its blocks, writes at once or
// deferred to the flush, a reset after the file changed underneath; and,
// across two processes on one database, that nothing a process keeps
// between statements (prepared cursors, cached blocks) hides another
// process's changes, and that deferred writes of a transaction reach the
// other process at the commit and vanish with a writer that is killed.
#include "core/db/dfcache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/db/sql_fixture.h"
#include "core/db/sqlutil.h"
#include "tests/core/db/keep_seam.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"
#include "util/kox_fileio.h"

namespace {

using namespace zyn::sqltest;  // the SQL tests' fixture and the shared test support

// ---- the cache on a file ------------------------------------------------------

class DfCache : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tmp_.path() + "/F.DB";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd_, 0);
    const std::string first(100, 'a');
    ASSERT_EQ(::write(fd_, first.data(), first.size()), 100);
    dfc_attach(fd_);
  }
  void TearDown() override {
    dfc_discard(fd_);
    ::close(fd_);
  }
  // The file's bytes as another reader sees them.
  std::string on_disk() const {
    std::string s(static_cast<size_t>(kox_filelength(fd_)), '\0');
    EXPECT_EQ(::pread(fd_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
    return s;
  }
  std::string read(int64_t off, unsigned n) const {
    std::string s(n, '\0');
    const int got = dfc_read(fd_, off, s.data(), n);
    EXPECT_GE(got, 0);
    s.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return s;
  }
  zyn::test::TempDir tmp_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(DfCache, WritesReachTheFileAtOnceUnlessDeferred) {
  ASSERT_EQ(dfc_write(fd_, 10, "XY", 2), 2);
  EXPECT_EQ(on_disk().substr(8, 6), "aaXYaa");
  ASSERT_EQ(dfc_defer(fd_, 1), 0);
  ASSERT_EQ(dfc_write(fd_, 20, "QQ", 2), 2);
  ASSERT_EQ(dfc_write(fd_, 100, "tail", 4), 4);  // past the end
  EXPECT_EQ(on_disk().size(), 100u);
  EXPECT_EQ(on_disk().substr(20, 2), "aa");
  EXPECT_EQ(read(18, 6), "aaQQaa");
  EXPECT_EQ(dfc_length(fd_), 104);
  EXPECT_EQ(read(98, 10), "aatail");  // cut at the end with the changes
  ASSERT_EQ(dfc_flush(fd_), 0);
  EXPECT_EQ(on_disk().size(), 104u);
  EXPECT_EQ(on_disk().substr(18, 6), "aaQQaa");
  EXPECT_EQ(on_disk().substr(100), "tail");
  ASSERT_EQ(dfc_write(fd_, 0, "Z", 1), 1);
  ASSERT_EQ(dfc_defer(fd_, 0), 0);  // flushes what was kept
  EXPECT_EQ(on_disk()[0], 'Z');
}

TEST_F(DfCache, AWritePastTheEndLeavesZerosBetween) {
  ASSERT_EQ(dfc_defer(fd_, 1), 0);
  ASSERT_EQ(dfc_write(fd_, 2 * DFC_BLOCK + 5, "e", 1), 1);
  EXPECT_EQ(read(100, 3), std::string(3, '\0'));
  ASSERT_EQ(dfc_flush(fd_), 0);
  const std::string d = on_disk();
  ASSERT_EQ(d.size(), static_cast<size_t>(2 * DFC_BLOCK + 6));
  EXPECT_EQ(d.substr(100, 3), std::string(3, '\0'));
  EXPECT_EQ(d.back(), 'e');
}

TEST_F(DfCache, BlocksReadOnceAreServedFromTheCacheUntilAReset) {
  EXPECT_EQ(read(0, 4), "aaaa");
  DFCSTATS before{}, after{};
  dfc_stats(&before);
  EXPECT_EQ(read(50, 10), std::string(10, 'a'));
  dfc_stats(&after);
  EXPECT_EQ(after.block_reads, before.block_reads);
  EXPECT_GT(after.hits, before.hits);
  // The file changed underneath (as a rollback writes it back): only a
  // reset lets the cache see it.
  ASSERT_EQ(::pwrite(fd_, "bb", 2, 50), 2);
  EXPECT_EQ(read(50, 2), "aa");
  dfc_reset(fd_);
  EXPECT_EQ(read(50, 2), "bb");
}

TEST_F(DfCache, ADescriptorWithoutCacheIsReadAndWrittenDirectly) {
  const int other = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  EXPECT_EQ(dfc_write(other, 1, "K", 1), 1);
  char c = 0;
  EXPECT_EQ(::pread(fd_, &c, 1, 1), 1);
  EXPECT_EQ(c, 'K');
  EXPECT_EQ(dfc_read(other, 1, &c, 1), 1);
  EXPECT_EQ(dfc_length(other), 100);
  EXPECT_EQ(dfc_read(other, -1, &c, 1), -2);
  ::close(other);
}

// A peek shows the bytes a read gives, changes not yet flushed included,
// where they lie in one cached block, and nothing elsewhere.
TEST_F(DfCache, APeekShowsTheBytesOfOneBlockAsAReadGivesThem) {
  ASSERT_EQ(dfc_defer(fd_, 1), 0);
  std::string big(2 * DFC_BLOCK, 'b');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(dfc_write(fd_, 100, big.data(), static_cast<unsigned>(big.size())), static_cast<int>(big.size()));
  const int64_t end = 100 + static_cast<int64_t>(big.size());
  struct Span {
    int64_t off;
    unsigned len, avail;  // the bytes shown: to the block's or the file's end
  };
  for (const Span s : {Span{0, 100, DFC_BLOCK}, Span{98, 4, DFC_BLOCK - 98}, Span{DFC_BLOCK - 11, 11, 11},
                       Span{DFC_BLOCK, 60, DFC_BLOCK}, Span{end - 5, 5, 5}, Span{2 * DFC_BLOCK, 3, 100}}) {
    unsigned avail = 0;
    const char *p = dfc_peek(fd_, s.off, s.len, &avail);
    ASSERT_NE(p, nullptr) << s.off;
    EXPECT_EQ(avail, s.avail) << s.off;
    EXPECT_EQ(std::string(p, avail), read(s.off, avail)) << s.off;
    EXPECT_EQ(dfc_peek(fd_, s.off, s.len, nullptr), p);
  }
  EXPECT_EQ(dfc_peek(fd_, DFC_BLOCK - 11, 12, nullptr), nullptr);  // in two blocks
  EXPECT_EQ(dfc_peek(fd_, end - 5, 6, nullptr), nullptr);          // past the end
  EXPECT_EQ(dfc_peek(fd_, end, 1, nullptr), nullptr);
  EXPECT_EQ(dfc_peek(fd_, -1, 1, nullptr), nullptr);
  EXPECT_EQ(dfc_peek(fd_, 0, 0, nullptr), nullptr);
  const int other = ::open(path_.c_str(), O_RDWR);  // no cache
  ASSERT_GE(other, 0);
  EXPECT_EQ(dfc_peek(other, 0, 4, nullptr), nullptr);
  ::close(other);
  ASSERT_EQ(dfc_flush(fd_), 0);
}

// A parked cache serves no read: another writer's bytes show until it is
// taken back, and then its blocks serve without a read.
TEST_F(DfCache, AParkedCacheServesNoReadUntilItIsTakenBack) {
  EXPECT_EQ(read(0, 10), std::string(10, 'a'));
  ASSERT_EQ(dfc_park(fd_), 1);
  ASSERT_EQ(::pwrite(fd_, "Q", 1, 1), 1);
  EXPECT_EQ(read(0, 3), "aQa") << "read from the file";
  ASSERT_EQ(::pwrite(fd_, "a", 1, 1), 1);
  DFCSTATS before{};
  dfc_stats(&before);
  dfc_resume(fd_, 100);
  EXPECT_EQ(read(0, 10), std::string(10, 'a'));
  DFCSTATS after{};
  dfc_stats(&after);
  EXPECT_EQ(after.resumed, before.resumed + 1);
  EXPECT_EQ(after.block_reads, before.block_reads) << "served by the parked block";
  EXPECT_EQ(after.hits, before.hits + 1);
}

// What can no longer vouch for the file is never taken back: a cache with
// changes not flushed or of a file written since the attach is dropped at
// the park, one parked for a length the file no longer has or followed by a
// fresh attach is dropped at the open.
struct ParkCase {
  const char *name;
  void (*between)(int fd);  // after the read, up to the next open
  bool resume;              // that open takes the parked cache back if it can
  int64_t length;           // the file's length that open gives
};

const ParkCase kParkCases[] = {
    {"changes pending at the park",
     [](int fd) {
       ASSERT_EQ(dfc_defer(fd, 1), 0);
       ASSERT_EQ(dfc_write(fd, 0, "Z", 1), 1);
       EXPECT_EQ(dfc_park(fd), 0);
     },
     true, 100},
    {"a write since the attach",
     [](int fd) {
       ASSERT_EQ(dfc_write(fd, 0, "a", 1), 1);
       EXPECT_EQ(dfc_park(fd), 0);
     },
     true, 100},
    {"another length at the open",
     [](int fd) {
       ASSERT_EQ(dfc_park(fd), 1);
       ASSERT_EQ(::pwrite(fd, "b", 1, 100), 1);
     },
     true, 101},
    {"a fresh attach", [](int fd) { ASSERT_EQ(dfc_park(fd), 1); }, false, 100},
};

class DfCachePark : public DfCache, public ::testing::WithParamInterface<ParkCase> {};

TEST_P(DfCachePark, WhatCannotVouchForTheFileIsReadAgain) {
  EXPECT_EQ(read(0, 10), std::string(10, 'a'));
  GetParam().between(fd_);
  ASSERT_EQ(::pwrite(fd_, "Q", 1, 1), 1);
  DFCSTATS before{};
  dfc_stats(&before);
  if (GetParam().resume) {
    dfc_resume(fd_, GetParam().length);
  } else {
    dfc_attach_length(fd_, GetParam().length);
  }
  EXPECT_EQ(read(0, 3), "aQa");
  DFCSTATS after{};
  dfc_stats(&after);
  EXPECT_EQ(after.resumed, before.resumed);
  EXPECT_EQ(after.block_reads, before.block_reads + 1);
}

INSTANTIATE_TEST_SUITE_P(Parks, DfCachePark, ::testing::ValuesIn(kParkCases), zyn::test::NamedCase{});

// ---- two processes on one database --------------------------------------------

// Table T (CN key, NAME CHAR(11)) with the rows 1 'one', 2 'two', 3 'three'.
void make_table() {
  ASSERT_EQ(rpdsql("CREATE TABLE T (CN INTEGER NOT NULL, NAME CHAR(11))", nullptr), 0);
  ASSERT_EQ(rpdsql("CREATE UNIQUE INDEX PRIM_T ON T (CN)", nullptr), 0);
  const char *names[] = {"one", "two", "three"};
  for (int32_t i = 1; i <= 3; ++i) {
    char name[11];
    std::snprintf(name, sizeof name, "%s", names[i - 1]);
    ASSERT_EQ(rpdsql("INSERT INTO T (CN, NAME) VALUES(?, ?)", nullptr, lpdbi_int(&i), lpdbi_char(name), nullptr),
              0);
  }
}

// The NAME of row cn ("" when there is none), always through the same text.
std::string name_of(int32_t cn) {
  char name[11] = "";
  const int rc = rpdsql("DECLARE GETT CURSOR FOR SELECT NAME FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr,
                        lpdbi_char(name), nullptr);
  (void)rpdsql("CLOSE GETT", nullptr);
  return rc == 0 ? std::string(name) : std::string();
}

// The number of rows of T, by a scan.
int rows() {
  int32_t cn = 0;
  int n = 0;
  int rc = rpdsql("DECLARE ALLT CURSOR FOR SELECT CN FROM T", nullptr, nullptr, lpdbi_int(&cn), nullptr);
  while (rc == 0) {
    ++n;
    rc = rpdsql("FETCH ALLT", nullptr, lpdbi_int(&cn), nullptr);
  }
  (void)rpdsql("CLOSE ALLT", nullptr);
  return rc == RPDSQL_NO_ROW ? n : -1;
}

void set_name(int32_t cn, const char *text) {
  char name[11];
  std::snprintf(name, sizeof name, "%s", text);
  ASSERT_EQ(rpdsql("UPDATE T SET NAME = ? WHERE CN = ?", nullptr, lpdbi_char(name), lpdbi_int(&cn), nullptr), 0);
}

void insert(int32_t cn, const char *text) {
  char name[11];
  std::snprintf(name, sizeof name, "%s", text);
  ASSERT_EQ(rpdsql("INSERT INTO T (CN, NAME) VALUES(?, ?)", nullptr, lpdbi_int(&cn), lpdbi_char(name), nullptr), 0);
}

using zyn::keeptest::Stamps;

class SqlStamps : public SqlTest, public ::testing::WithParamInterface<Stamps> {};

TEST_P(SqlStamps, AReaderSeesAnotherProcesssChangesBetweenItsStatements) {
  in_child([] { make_table(); });
  const Stamps stamps = GetParam();
  PipedChild reader([stamps](int in, int out) {
    zyn::keeptest::use_stamps(stamps);
    if (name_of(1) != "one" || rows() != 3) return 2;
    const zyn::db::KeepStats before = zyn::db::keep_stats();
    if (name_of(1) != "one" || rows() != 3) return 8;
    const zyn::db::KeepStats again = zyn::db::keep_stats();
    if (stamps == Stamps::Settled && again.unchanged == before.unchanged) return 9;  // nothing was taken again
    if (stamps == Stamps::FrozenInOneTick && again.unchanged != before.unchanged) return 10;
    child_say(out, 'r');
    if (child_await(in) != 'g') return 3;
    // The same statements again: their prepared slots and whatever blocks
    // were read before must not hide the other process's changes.
    if (name_of(1) != "changed") return 4;
    if (name_of(4) != "four") return 5;
    if (name_of(2) != "") return 6;
    if (rows() != 3) return 7;
    return 0;
  });
  ASSERT_EQ(reader.hear(), 'r');
  in_child([] {
    set_name(1, "changed");
    insert(4, "four");
    int32_t two = 2;
    ASSERT_EQ(rpdsql("DELETE FROM T WHERE CN = ?", nullptr, lpdbi_int(&two), nullptr), 0);
  });
  reader.tell('g');
  EXPECT_EQ(reader.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stamps, SqlStamps,
                         ::testing::Values(Stamps::AsTheyAre, Stamps::Settled, Stamps::FrozenInOneTick),
                         [](const ::testing::TestParamInfo<Stamps> &info) {
                           return std::string(zyn::keeptest::stamps_name(info.param));
                         });

TEST_F(SqlTest, ATransactionsWritesReachTheOtherProcessAtItsCommit) {
  in_child([] { make_table(); });
  PipedChild writer([](int in, int out) {
    if (sqlSetAutocommOff() != 0) return 2;
    for (int32_t cn = 10; cn < 60; ++cn) {
      char name[11];
      std::snprintf(name, sizeof name, "n%u", static_cast<unsigned>(cn) % 100u);  // cn < 100
      if (rpdsql("INSERT INTO T (CN, NAME) VALUES(?, ?)", nullptr, lpdbi_int(&cn), lpdbi_char(name), nullptr) != 0)
        return 3;
    }
    char name[11] = "renamed";
    int32_t three = 3;
    if (rpdsql("UPDATE T SET NAME = ? WHERE CN = ?", nullptr, lpdbi_char(name), lpdbi_int(&three), nullptr) != 0)
      return 4;
    if (name_of(3) != "renamed" || name_of(59) != "n59") return 5;  // its own changes, not yet written
    if (rpdsql("COMMIT WORK", nullptr) != 0) return 6;
    child_say(out, 'c');
    if (child_await(in) != 'e') return 7;
    return sqlSetAutocommOn() == 0 ? 0 : 8;
  });
  ASSERT_EQ(writer.hear(), 'c');
  in_child([] {
    EXPECT_EQ(name_of(3), "renamed");
    EXPECT_EQ(name_of(10), "n10");
    EXPECT_EQ(name_of(59), "n59");
    EXPECT_EQ(rows(), 53);
  });
  writer.tell('e');
  EXPECT_EQ(writer.wait(), 0);
}

TEST_F(SqlTest, AKilledWritersTransactionLeavesNothingBehind) {
  in_child([] { make_table(); });
  PipedChild writer([](int in, int out) {
    if (sqlSetAutocommOff() != 0) return 2;
    for (int32_t cn = 10; cn < 400; ++cn) {
      char name[11] = "lost";
      if (rpdsql("INSERT INTO T (CN, NAME) VALUES(?, ?)", nullptr, lpdbi_int(&cn), lpdbi_char(name), nullptr) != 0)
        return 3;
    }
    char name[11] = "gone";
    int32_t one = 1;
    if (rpdsql("UPDATE T SET NAME = ? WHERE CN = ?", nullptr, lpdbi_char(name), lpdbi_int(&one), nullptr) != 0)
      return 4;
    child_say(out, 'u');
    (void)child_await(in, 60000);
    return 0;
  });
  ASSERT_EQ(writer.hear(), 'u');
  writer.kill_now();
  in_child([] {
    EXPECT_EQ(name_of(1), "one");
    EXPECT_EQ(name_of(10), "");
    EXPECT_EQ(rows(), 3);
  });
}

}  // namespace
