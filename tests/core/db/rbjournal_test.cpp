// Tests of the rollback journal: a rollback gives both files of a table back
// byte for byte (index handles stay usable, an index made meanwhile is gone);
// a journal left by a process killed at several moments is rolled back by
// the next opener (also one that asked to read under a shared lock), a
// committed change stays; a cut-off record or a damaged
// header; a commit of several tables killed before and after its commit
// point; a failed multi-table operation of the table modules inside a
// bracket; and a crash test: processes writing in brackets on three tables,
// killed at random moments, after which every table is sound and every
// bracket is wholly there or wholly gone.
#include "core/db/rbjournal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/db/isam.h"
#include "core/db/isam_data.h"
#include "core/db/rpdsql.h"
#include "core/db/sql_fixture.h"
#include "core/db/sqlutil.h"
#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/se.h"
#include "core/tables/vd.h"
#include "util/kox_fileio.h"
#include "tests/core/db/isam_fixture.h"
#include "tests/core/db/keep_seam.h"
#include "tests/core/tables/tab_fixture.h"
#include "tests/support/child.h"
#include "tests/support/table_rows.h"

namespace {

namespace fs = std::filesystem;
using zyn::isamtest::file_bytes;

// ---- the ISAM layer -----------------------------------------------------------

class Journal : public zyn::isamtest::TempDirTest {
 protected:
  // Without fsync, decided here: reading the environment key would load the
  // environment service in this process, and the children of later tests
  // would inherit it.
  void SetUp() override {
    TempDirTest::SetUp();
    rbj_set_sync(0);
  }
  void TearDown() override {
    TempDirTest::TearDown();
    rbj_set_sync(-1);  // later tests' children decide from their environment
  }
  // Rows that make() deleted.
  static bool gone(int i) { return i >= 5 && (i - 5) % 17 == 0; }
  std::string dbf() const { return path("T.DB"); }
  std::string idxf() const { return path("T.IDX"); }
  std::string rbj() const { return path("T.RBJ"); }
  // A journal is there: the journal file holds one (it begins with the magic).
  static bool journal_in(const std::string &file) {
    const auto b = file_bytes(file);
    return b.size() >= 8 && std::string(b.begin(), b.begin() + 8) == "ZYNRBJ01";
  }
  bool journal() const { return journal_in(rbj()); }

  // Table T (K, V) with PRIMARY over K and rows 0 .. n-1, committed; the
  // layer is ended so that a forked child starts without state.
  void make(int n) {
    const char *fields[] = {"K", "V", nullptr};
    ISAMDB *db = icreate_db(dbf().c_str(), 0, fields);
    ASSERT_NE(db, nullptr) << isam_errtext(isam_errno);
    const char *pk[] = {"K", nullptr};
    ASSERT_EQ(imkindex(db, "PRIMARY", pk), OK);
    for (int i = 0; i < n; ++i) add(db, i, "v" + std::to_string(i));
    // Some holes, so that the free-space entries take part.
    ISAMINDEX *p = ihandle(db, "PRIMARY");
    for (int i = 5; i < n; i += 17) {
      ASSERT_TRUE(gone(i));
      ASSERT_EQ(find(db, p, i), FOUND);
      ASSERT_EQ(idelrec(db, p), OK);
    }
    ASSERT_EQ(iclose_db(db), OK);
    ASSERT_EQ(isamexit(), OK);
    data0_ = file_bytes(dbf());
    index0_ = file_bytes(idxf());
  }
  static std::string key(int k) {
    char b[16];
    std::snprintf(b, sizeof b, "%06d", k);
    return b;
  }
  static void add(ISAMDB *db, int k, const std::string &v) {
    const std::string ks = key(k);
    const char *vals[] = {ks.c_str(), v.c_str(), nullptr};
    ASSERT_EQ(iaddrec(db, nullptr, vals), OK) << isam_errtext(isam_errno);
  }
  static int find(ISAMDB *db, ISAMINDEX *idx, int k) {
    const std::string ks = key(k);
    const char *kv[] = {ks.c_str(), nullptr};
    return ifindkey(db, idx, kv);
  }
  // Many changes of every kind: new rows (at the end and in holes), deleted
  // rows, rows rewritten longer, and an index made.
  static void change(ISAMDB *db) {
    ISAMINDEX *p = ihandle(db, "PRIMARY");
    for (int i = 0; i < 300; i += 3) {
      if (gone(i)) continue;
      ASSERT_EQ(find(db, p, i), FOUND) << i;
      ASSERT_EQ(idelrec(db, p), OK);
    }
    for (int i = 1000; i < 1400; ++i) add(db, i, std::string(static_cast<size_t>(i % 50), 'n'));
    for (int i = 1; i < 200; i += 3) {
      if (gone(i)) continue;
      ASSERT_EQ(find(db, p, i), FOUND) << i;
      ASSERT_EQ(idelrec(db, p), OK);
      add(db, i, std::string(120, 'r'));
    }
    const char *v[] = {"V", nullptr};
    ASSERT_EQ(imkindex(db, "BYV", v), OK);
  }
  // Both files as they were after make(), and no journal.
  void expect_original() {
    EXPECT_EQ(file_bytes(dbf()), data0_);
    EXPECT_EQ(file_bytes(idxf()), index0_);
    EXPECT_FALSE(journal());
  }
  // A writer in a child opens T, runs work on it and is killed (SIGKILL)
  // before it closes it.
  void killed_writer(const std::function<void(ISAMDB *)> &work) {
    const std::string name = dbf();
    const pid_t pid = zyn::test::spawn([&] {
      ISAMDB *db = iopen_db(name.c_str());
      if (db == nullptr) return 2;
      work(db);
      ::kill(::getpid(), SIGKILL);
      return 3;
    });
    ASSERT_EQ(zyn::test::wait_child(pid, 20000), 128 + SIGKILL);
  }
  // Opens T (recovering it), checks it, counts its rows and closes it.
  int open_check_count() {
    ISAMDB *db = iopen_db(dbf().c_str());
    EXPECT_NE(db, nullptr) << isam_errtext(isam_errno);
    if (db == nullptr) return -1;
    expect_sound(db);
    int n = 0;
    ISAMINDEX *p = ihandle(db, "PRIMARY");
    for (int st = ifindfirst(db, p); st == OK; st = ifindnext(db, p)) ++n;
    EXPECT_EQ(iclose_db(db), OK);
    return n;
  }

  std::vector<unsigned char> data0_, index0_;
};

constexpr int kRows = 400;
constexpr int kLive = kRows - 24;  // rows 5, 22, 39, ... were deleted

TEST_F(Journal, RollbackGivesBothFilesBackAndKeepsTheIndexHandles) {
  make(kRows);
  ISAMDB *db = iopen_db(dbf().c_str());
  ASSERT_NE(db, nullptr);
  ISAMINDEX *p = ihandle(db, "PRIMARY");
  change(db);
  EXPECT_TRUE(journal());
  ASSERT_EQ(isam_rollback(db), OK) << isam_errtext(isam_errno);
  EXPECT_FALSE(journal());
  expect_sound(db);
  // The handle taken before the changes still works; the index made
  // meanwhile is gone.
  EXPECT_EQ(ihandle(db, "PRIMARY"), p);
  EXPECT_EQ(ihandle(db, "BYV"), nullptr);
  EXPECT_EQ(find(db, p, 0), FOUND);
  EXPECT_EQ(find(db, p, 1000), NOTFOUND);
  int n = 0;
  for (int st = ifindfirst(db, p); st == OK; st = ifindnext(db, p)) ++n;
  EXPECT_EQ(n, kLive);
  ASSERT_EQ(iclose_db(db), OK);
  expect_original();
}

TEST_F(Journal, ATableWithoutChangesWritesNoJournal) {
  make(50);
  ISAMDB *db = iopen_db(dbf().c_str());
  ASSERT_NE(db, nullptr);
  ISAMINDEX *p = ihandle(db, "PRIMARY");
  EXPECT_EQ(find(db, p, 7), FOUND);
  EXPECT_EQ(isam_commit(&db, 1), OK);
  EXPECT_FALSE(journal());
  RBJSTATS before{}, after{};
  rbj_stats(&before);
  EXPECT_EQ(isam_rollback(db), OK);
  ASSERT_EQ(iclose_db(db), OK);
  rbj_stats(&after);
  EXPECT_EQ(after.begun, before.begun);
  expect_original();
}

// The moment the writer is killed, as a table of cases: its changes still in
// the buffers, written to the files, written after an earlier commit, or
// killed in the middle of its rollback.
struct KillCase {
  const char *name;
  std::function<void(ISAMDB *)> before_kill;
  int rows;     // rows after the recovery
  bool original;  // the files are as before the writer began
};

// Rows after change(): the deleted ones gone, 400 new ones.
int rows_after_change() {
  int deleted = 0;
  for (int i = 0; i < 300; i += 3) deleted += (i >= 5 && (i - 5) % 17 == 0) ? 0 : 1;
  return kLive - deleted + 400;
}

TEST_F(Journal, AJournalLeftByAKilledWriterIsRolledBackByTheNextOpener) {
  const std::vector<KillCase> cases = {
      {"buffered", [](ISAMDB *db) { change(db); }, kLive, true},
      {"flushed", [](ISAMDB *db) { change(db); ASSERT_EQ(iflush_db(db), OK); }, kLive, true},
      {"after a commit",
       [](ISAMDB *db) {
         add(db, 5000, "kept");
         ASSERT_EQ(isam_commit(&db, 1), OK);
         change(db);
         ASSERT_EQ(iflush_db(db), OK);
       },
       kLive + 1, false},
      // The journal file still holds the records of the larger journal
      // before: they must not count for the short one.
      {"after a larger commit",
       [](ISAMDB *db) {
         change(db);
         ASSERT_EQ(isam_commit(&db, 1), OK);
         add(db, 5000, "gone");
         ASSERT_EQ(iflush_db(db), OK);
       },
       rows_after_change(), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto &f : fs::directory_iterator(dir_)) fs::remove(f.path());
    make(kRows);
    killed_writer(c.before_kill);
    EXPECT_TRUE(journal());
    EXPECT_EQ(open_check_count(), c.rows);
    EXPECT_FALSE(journal());
    ASSERT_EQ(isamexit(), OK);
    if (c.original) expect_original();
  }
}

// An opener that asks for a shared lock and finds a killed writer's journal
// takes the lock exclusively instead, rolls the journal back and keeps the
// table open for writing; with no journal left, it reads under a shared lock.
TEST_F(Journal, AReaderFindingAKilledWritersJournalRollsItBackUnderTheExclusiveLock) {
  make(kRows);
  const std::string name = dbf();
  killed_writer([](ISAMDB *db) {
    change(db);
    (void)iflush_db(db);
  });
  ASSERT_TRUE(journal());
  EXPECT_EQ(rbj_left_over(name.c_str()), 1);
  (void)isam_set_shared_open(1);
  ISAMDB *db = iopen_db(name.c_str());
  ASSERT_NE(db, nullptr) << isam_errtext(isam_errno);
  EXPECT_EQ(isam_is_shared(db), 0);
  EXPECT_FALSE(journal());
  EXPECT_EQ(rbj_left_over(name.c_str()), 0);
  EXPECT_EQ(iclose_db(db), OK);
  ASSERT_EQ(isamexit(), OK);
  expect_original();
  db = iopen_db(name.c_str());
  (void)isam_set_shared_open(0);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_is_shared(db), 1);
  EXPECT_EQ(iclose_db(db), OK);
  ASSERT_EQ(isamexit(), OK);
  EXPECT_EQ(open_check_count(), kLive);
}

TEST_F(Journal, ACutOffLastRecordIsIgnoredAndADamagedHeaderMeansNoChange) {
  make(kRows);
  killed_writer([](ISAMDB *db) {
    change(db);
    (void)iflush_db(db);
  });
  // A record being written when the writer died: its header whole, its
  // bytes not; the change it was to protect never reached the file.
  {
    std::vector<unsigned char> tail = {'I', 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 9, 9};
    std::FILE *f = std::fopen(rbj().c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
    std::fclose(f);
  }
  EXPECT_EQ(open_check_count(), kLive);
  ASSERT_EQ(isamexit(), OK);
  expect_original();

  // A journal whose header is not whole: nothing had been changed yet.
  zyn::isamtest::write_bytes(rbj(), {'Z', 'Y', 'N', 'R', 'B'});
  EXPECT_EQ(open_check_count(), kLive);
  ASSERT_EQ(isamexit(), OK);
  expect_original();
}

TEST_F(Journal, ACommitOfSeveralTablesIsAllOrNothing) {
  // T and U; the writer changes both and commits them as one, killed just
  // before or just after the commit point.
  for (int step : {1, 2}) {
    SCOPED_TRACE(step);
    for (const auto &f : fs::directory_iterator(dir_)) fs::remove(f.path());
    make(100);
    fs::copy_file(dbf(), path("U.DB"));
    fs::copy_file(idxf(), path("U.IDX"));
    const std::string t = dbf(), u = path("U.DB");
    const pid_t pid = zyn::test::spawn([&] {
      ISAMDB *a = iopen_db(t.c_str());
      ISAMDB *b = iopen_db(u.c_str());
      if (a == nullptr || b == nullptr) return 2;
      add(a, 7000, "new");
      add(b, 7000, "new");
      ISAMDB *both[] = {a, b};
      rbj_test_stop_at(step);
      (void)isam_commit(both, 2);
      return 3;
    });
    ASSERT_EQ(zyn::test::wait_child(pid, 20000), 128 + SIGKILL);
    EXPECT_TRUE(journal());
    EXPECT_TRUE(journal_in(path("U.RBJ")));
    const int expected = 100 - 6 + (step == 2 ? 1 : 0);
    EXPECT_EQ(open_check_count(), expected);
    ISAMDB *b = iopen_db(u.c_str());
    ASSERT_NE(b, nullptr);
    expect_sound(b);
    EXPECT_EQ(find(b, ihandle(b, "PRIMARY"), 7000), step == 2 ? FOUND : NOTFOUND);
    ASSERT_EQ(iclose_db(b), OK);
    ASSERT_EQ(isamexit(), OK);
    // No journal and no transaction file is left.
    for (const auto &f : fs::directory_iterator(dir_)) {
      const std::string ext = f.path().extension().string();
      EXPECT_TRUE(ext == ".DB" || ext == ".IDX" || (ext == RBJ_EXT && !journal_in(f.path()))) << f.path();
    }
    if (step == 1) expect_original();
  }
}

// ---- a journal left behind a process that kept both files' status -----------

// The system calls that write: a writer with the kill seam dies at the
// first write that would reach one of the table's two files (its journal's
// header and records are written before).
ino_t g_table_inodes[2] = {0, 0};
bool a_table_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && (st.st_ino == g_table_inodes[0] || st.st_ino == g_table_inodes[1]);
}
ssize_t dying_pwrite(int fd, const void *b, size_t n, off_t o) {
  if (a_table_file(fd)) ::kill(::getpid(), SIGKILL);
  return reinterpret_cast<kox_sys_pwrite_fn>(kox_syscall_default_at(KOX_SYS_PWRITE))(fd, b, n, o);
}
ssize_t dying_pwritev(int fd, const struct iovec *v, int n, off_t o) {
  if (a_table_file(fd)) ::kill(::getpid(), SIGKILL);
  return reinterpret_cast<kox_sys_pwritev_fn>(kox_syscall_default_at(KOX_SYS_PWRITEV))(fd, v, n, o);
}

// How far a killed writer got, as a table of cases: which of the table's
// files it changed, and whether the next open of a process that kept both
// files' status from its own last open rolls the journal back.  An opener
// that finds both files as it left them skips the check: the journal then
// changes nothing, and stays until the next write overwrites it.
struct LeftOverCase {
  const char *name;
  bool die_at_first_write;
  bool rows_changed;  // else an index is made, which writes the index file only
  bool data_same, index_same;  // the files as the writer left them
  bool rolled_back;
};

const LeftOverCase kLeftOvers[] = {
    {"BeforeItsFirstChangeReachedAFile", true, true, true, true, false},
    {"AfterItChangedBothFiles", false, true, false, false, true},
    {"AfterItChangedTheIndexFileOnly", false, false, true, false, true},
};

struct LeftOverParam {
  LeftOverCase c;
  bool shared;  // the opener asks for a shared lock
};

std::vector<LeftOverParam> left_over_params() {
  std::vector<LeftOverParam> out;
  for (const LeftOverCase &c : kLeftOvers)
    for (bool shared : {false, true}) out.push_back({c, shared});
  return out;
}

class JournalLeftOver : public Journal, public ::testing::WithParamInterface<LeftOverParam> {};

TEST_P(JournalLeftOver, AnOpenerRollsItBackUnlessBothFilesAreAsItLeftThem) {
  const LeftOverCase &c = GetParam().c;
  make(kRows);
  const zyn::keeptest::StampSeam seam(zyn::keeptest::Stamps::Settled);
  // This process reads T (a row and its index entry) and keeps both files'
  // status with their descriptors.
  auto read_row = [this](ISAMDB *db) {
    ISAMINDEX *p = ihandle(db, "PRIMARY");
    ASSERT_EQ(find(db, p, 7), FOUND);
    char buf[256];
    char *vals[3] = {};
    ASSERT_EQ(igetrec(db, p, vals, buf, sizeof buf), OK) << isam_errtext(isam_errno);
    EXPECT_STREQ(vals[1], "v7");
  };
  ISAMDB *db = iopen_db(dbf().c_str());
  ASSERT_NE(db, nullptr);
  read_row(db);
  ASSERT_EQ(iclose_db(db), OK);

  struct stat dst {}, ist {};
  ASSERT_EQ(::stat(dbf().c_str(), &dst), 0);
  ASSERT_EQ(::stat(idxf().c_str(), &ist), 0);
  g_table_inodes[0] = dst.st_ino;
  g_table_inodes[1] = ist.st_ino;
  const std::string name = dbf();
  const pid_t pid = zyn::test::spawn([&] {
    (void)isamexit();  // a forked child starts its own ISAM layer
    ISAMDB *w = iopen_db(name.c_str());
    if (w == nullptr) return 2;
    if (c.die_at_first_write && (kox_syscall_set_at(KOX_SYS_PWRITE, reinterpret_cast<kox_syscall_ptr>(dying_pwrite)) != 0 ||
                                 kox_syscall_set_at(KOX_SYS_PWRITEV, reinterpret_cast<kox_syscall_ptr>(dying_pwritev)) != 0))
      return 4;
    if (c.rows_changed) {
      change(w);
    } else {
      const char *v[] = {"V", nullptr};
      if (imkindex(w, "BYV", v) != OK) return 5;
    }
    (void)iflush_db(w);
    ::kill(::getpid(), SIGKILL);
    return 3;
  });
  ASSERT_EQ(zyn::test::wait_child(pid, 20000), 128 + SIGKILL);
  ASSERT_TRUE(journal());
  ASSERT_EQ(file_bytes(dbf()) == data0_, c.data_same);
  ASSERT_EQ(file_bytes(idxf()) == index0_, c.index_same);

  RBJSTATS before{}, after{};
  rbj_stats(&before);
  (void)isam_set_shared_open(GetParam().shared ? 1 : 0);
  db = iopen_db(dbf().c_str());
  (void)isam_set_shared_open(0);
  ASSERT_NE(db, nullptr) << isam_errtext(isam_errno);
  rbj_stats(&after);
  EXPECT_EQ(after.recoveries - before.recoveries, c.rolled_back ? 1 : 0);
  EXPECT_EQ(journal(), !c.rolled_back);
  if (GetParam().shared) {
    EXPECT_EQ(isam_is_shared(db), c.rolled_back ? 0 : 1) << "a recovery needs the lock exclusively";
  }
  expect_sound(db);
  read_row(db);
  EXPECT_EQ(ihandle(db, "BYV"), nullptr);
  ASSERT_EQ(iclose_db(db), OK);
  EXPECT_EQ(file_bytes(dbf()), data0_);
  EXPECT_EQ(file_bytes(idxf()), index0_);

  // The next write begins a journal of its own over what was left, and its
  // commit leaves none; a process without kept state then finds the table
  // with that change and nothing to roll back.
  db = iopen_db(dbf().c_str());
  ASSERT_NE(db, nullptr);
  add(db, 9000, "after");
  ASSERT_EQ(iclose_db(db), OK);
  EXPECT_FALSE(journal());
  ASSERT_EQ(isamexit(), OK);
  rbj_stats(&before);
  EXPECT_EQ(open_check_count(), kLive + 1);
  rbj_stats(&after);
  EXPECT_EQ(after.recoveries, before.recoveries);
  ASSERT_EQ(isamexit(), OK);
}

INSTANTIATE_TEST_SUITE_P(Writers, JournalLeftOver, ::testing::ValuesIn(left_over_params()),
                         [](const ::testing::TestParamInfo<LeftOverParam> &info) {
                           return std::string(info.param.c.name) + (info.param.shared ? "_Shared" : "_Exclusive");
                         });

// The journal functions on two plain files: records of an earlier, longer
// journal behind the end of a later one are not applied.
TEST_F(Journal, RecordsOfAnEarlierLongerJournalDoNotCount) {
  const std::string d = path("P.DB"), i = path("P.IDX");
  zyn::isamtest::write_bytes(d, std::vector<unsigned char>(100, 'a'));
  zyn::isamtest::write_bytes(i, std::vector<unsigned char>(3 * 512, 'a'));
  const int dfd = ::open(d.c_str(), O_RDWR);
  const int ifd = ::open(i.c_str(), O_RDWR);
  ASSERT_GE(dfd, 0);
  ASSERT_GE(ifd, 0);
  auto write = [](int fd, int64_t at, char c, size_t n) {
    const std::vector<unsigned char> b(n, static_cast<unsigned char>(c));
    ASSERT_EQ(rbj_prewrite(fd, at, b.data(), n), 0);
    ASSERT_EQ(::pwrite(fd, b.data(), n, at), static_cast<ssize_t>(n));
  };
  RBJ *j = rbj_attach(d.c_str(), i.c_str(), dfd, ifd);
  ASSERT_NE(j, nullptr);
  // The first journal: three blocks, committed.
  for (int b = 0; b < 3; ++b) write(ifd, b * 512, 'b', 512);
  ASSERT_EQ(rbj_commit(&j, 1), 0);
  // The second: the first block only (its record lies exactly where the
  // first journal's first record lay, the first journal's second record
  // follows it), and bytes beyond the end of the data file; then the writer
  // is gone.
  write(ifd, 0, 'c', 512);
  write(dfd, 100, 'c', 50);
  rbj_detach(j);
  EXPECT_EQ(rbj_recover(d.c_str(), i.c_str(), dfd), 1);
  std::vector<unsigned char> want(3 * 512, 'b');
  EXPECT_EQ(file_bytes(i), want);
  EXPECT_EQ(file_bytes(d), std::vector<unsigned char>(100, 'a'));
  EXPECT_EQ(rbj_recover(d.c_str(), i.c_str(), dfd), 0);  // nothing left
  ::close(dfd);
  ::close(ifd);
}

// Which bytes a journal saves, as a table of write sequences on an index
// file of three chunks of 4096 bytes and a bit: every byte is saved once,
// the first time it is written, each missing part as one record as long as
// it runs (also across a chunk's end), nothing beyond the original end and
// nothing for a write of the bytes already there; the rollback gives the
// file back byte for byte.
struct SavedCase {
  const char *name;
  struct Write {
    int64_t at;
    size_t n;
    bool same;  // the bytes the file holds already
  };
  std::vector<Write> writes;
  long records;
};

class JournalRanges : public Journal, public ::testing::WithParamInterface<SavedCase> {};

TEST_P(JournalRanges, EachByteIsSavedOnceAndTheRollbackRestoresTheFile) {
  const SavedCase &c = GetParam();
  const std::string d = path("R.DB"), i = path("R.IDX");
  std::vector<unsigned char> orig(3 * 4096 + 512);
  for (size_t k = 0; k < orig.size(); ++k) orig[k] = static_cast<unsigned char>(k % 251);
  zyn::isamtest::write_bytes(d, std::vector<unsigned char>(64, 'a'));
  zyn::isamtest::write_bytes(i, orig);
  const int dfd = ::open(d.c_str(), O_RDWR);
  const int ifd = ::open(i.c_str(), O_RDWR);
  ASSERT_GE(dfd, 0);
  ASSERT_GE(ifd, 0);
  RBJ *j = rbj_attach(d.c_str(), i.c_str(), dfd, ifd);
  ASSERT_NE(j, nullptr);
  RBJSTATS before{}, after{};
  rbj_stats(&before);
  for (const auto &w : c.writes) {
    std::vector<unsigned char> b(w.n, 'x');
    if (w.same) b.assign(orig.begin() + w.at, orig.begin() + w.at + static_cast<int64_t>(w.n));
    const int rc = rbj_prewrite(ifd, w.at, b.data(), w.n);
    ASSERT_EQ(rc, w.same ? 1 : 0) << w.at;
    if (rc == 0) {
      ASSERT_EQ(::pwrite(ifd, b.data(), w.n, w.at), static_cast<ssize_t>(w.n));
    }
  }
  rbj_stats(&after);
  EXPECT_EQ(after.records - before.records, c.records);
  rbj_detach(j);
  EXPECT_EQ(rbj_recover(d.c_str(), i.c_str(), dfd), c.records > 0 ? 1 : 0);
  EXPECT_EQ(file_bytes(i), orig);
  ::close(dfd);
  ::close(ifd);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, JournalRanges,
    ::testing::Values(
        SavedCase{"OneRangeAcrossAChunkEnd", {{4000, 200, false}}, 1},
        SavedCase{"SameRangeTwice", {{100, 50, false}, {100, 50, false}}, 1},
        SavedCase{"InsideASavedRange", {{0, 5000, false}, {4090, 20, false}}, 1},
        SavedCase{"OverlapSavesOnlyTheNewPart", {{100, 100, false}, {150, 100, false}}, 2},
        SavedCase{"BridgeBetweenTwoRanges", {{100, 100, false}, {300, 100, false}, {150, 200, false}}, 3},
        SavedCase{"AdjacentRangesThenOneOverBoth", {{100, 100, false}, {200, 100, false}, {150, 100, false}}, 2},
        SavedCase{"GapsOverThreeChunks", {{4096, 10, false}, {8192, 10, false}, {4000, 4300, false}}, 5},
        SavedCase{"AWholeChunkThenAcrossIt", {{4096, 4096, false}, {4000, 4200, false}}, 3},
        SavedCase{"PastTheOriginalEndIsNotSaved", {{12700, 200, false}, {13000, 10, false}}, 1},
        SavedCase{"UnchangedBytesNeedNoRecord", {{500, 40, true}, {500, 40, false}}, 1},
        SavedCase{"ManyScatteredRanges",
                  {{10, 5, false}, {5000, 7, false}, {9000, 3, false}, {20, 5, false}, {4095, 2, false},
                   {12, 10, false}, {4990, 20, false}},
                  8}),
    [](const ::testing::TestParamInfo<SavedCase> &p) { return std::string(p.param.name); });

TEST_F(Journal, RecreatingATableDropsAnOldJournal) {
  make(20);
  zyn::isamtest::write_bytes(rbj(), std::vector<unsigned char>(64, 0x5a));
  const char *fields[] = {"K", "V", nullptr};
  ISAMDB *db = icreate_db(dbf().c_str(), 0, fields);
  ASSERT_NE(db, nullptr);
  EXPECT_FALSE(fs::exists(rbj()));
  ASSERT_EQ(iclose_db(db), OK);
}

// ---- the table modules inside a bracket -------------------------------------

class JournalTables : public zyn::tabtest::TabTest {};

TEST_F(JournalTables, AFailedMultiTableOperationLeavesNothingAfterTheRollback) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSEtable(), 0);
    ASSERT_EQ(createVDtable(), 0);
    ASSERT_EQ(createETtable(), 0);
    ASSERT_EQ(createKTtable(), 0);
    KTelem old{};
    old.CN = 42;
    std::strcpy(old.CMDTYPE, "SK");
    std::strcpy(old.STATUS, "qn");
    ASSERT_EQ(insKTelem(&old), 0);  // the row in the way of the command's KT row

    ASSERT_EQ(sqlSetAutocommOff(), 0);
    SEelem se = zyn::test::se_row(42, "alice", "LOCAL", "D", "", 0);
    ASSERT_EQ(insSEelem(&se), 0);
    VDelem vd{};
    vd.CN = 42;
    std::strcpy(vd.DSNLOCAL, "/tmp/file");
    ASSERT_EQ(insVDelem(&vd), 0);
    ETelem et = zyn::test::et_row("bob", "PARTNER", 42, 0, 0, "");
    ASSERT_EQ(insETelem(&et), 0);
    KTelem kt{};
    kt.CN = 42;
    std::strcpy(kt.CMDTYPE, "SE");
    std::strcpy(kt.STATUS, "qn");
    EXPECT_NE(insKTelem(&kt), 0);  // the command number is taken
    EXPECT_EQ(sqlRollback(), 0);
    EXPECT_EQ(sqlSetAutocommOn(), 0);

    SEelem se2{};
    EXPECT_EQ(getSEelemByCn(42, &se2), RPDSQL_NO_ROW);
    VDelem vd2{};
    EXPECT_EQ(getVDelemByCn(42, &vd2), RPDSQL_NO_ROW);
    ETelem et2{};
    EXPECT_EQ(getETelemByCnse(42, &et2), RPDSQL_NO_ROW);
    KTelem kt2{};
    ASSERT_EQ(getKTelemByCn(42, &kt2), 0);
    EXPECT_STREQ(kt2.CMDTYPE, "SK");  // the row that was there before
  });
}

// ---- fsync ----------------------------------------------------------------------

class JournalSync : public zyn::sqltest::SqlTest {};

TEST_F(JournalSync, DbfsyncTurnsFsyncOnAndCommitAndRollbackWorkAlike) {
  zyn::test::in_child([] { EXPECT_EQ(rbj_sync(), 0); });  // off without the key
  environment("DBFSYNC = 'Y'\n");
  zyn::test::in_child([] {
    EXPECT_EQ(rbj_sync(), 1);
    ASSERT_EQ(rpdsql("CREATE TABLE T (CN INTEGER NOT NULL, V INTEGER)", nullptr), 0);
    ASSERT_EQ(rpdsql("CREATE UNIQUE INDEX PRIM_T ON T (CN)", nullptr), 0);
    auto insert = [](int32_t cn) { return rpdsql("INSERT INTO T (CN) VALUES(?)", nullptr, lpdbi_int(&cn), nullptr); };
    ASSERT_EQ(sqlSetAutocommOff(), 0);
    EXPECT_EQ(insert(1), 0);
    EXPECT_EQ(sqlRollback(), 0);
    EXPECT_EQ(insert(2), 0);
    EXPECT_EQ(sqlSetAutocommOn(), 0);
    EXPECT_EQ(insert(3), 0);
    int32_t cn = 0, sum = 0, n = 0;
    int rc = rpdsql("DECLARE R CURSOR FOR SELECT CN FROM T", nullptr, nullptr, lpdbi_int(&cn), nullptr);
    while (rc == 0) {
      sum += cn;
      ++n;
      rc = rpdsql("FETCH R", nullptr, lpdbi_int(&cn), nullptr);
    }
    EXPECT_EQ(rpdsql("CLOSE R", nullptr), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(sum, 5);
  });
}

// ---- the crash test -------------------------------------------------------------

// Tables RA, RB and RC; a bracket of group g writes three rows of g into RA,
// two into RB and one into RC, all with the same value V, or changes V of
// all six, or deletes all six.  Every worker keeps to groups of its own.
constexpr int kWorkers = 4;
constexpr int kGroups = 30;
constexpr const char *kTables[] = {"RA", "RB", "RC"};
constexpr int kRowsOf[] = {3, 2, 1};

int group_rows(int32_t g) {
  int32_t k = 0;
  int n = 0;
  int rc = rpdsql("DECLARE GR CURSOR FOR SELECT K FROM RA WHERE G = ?", nullptr, lpdbi_int(&g), nullptr,
                  lpdbi_int(&k), nullptr);
  while (rc == 0) {
    ++n;
    rc = rpdsql("FETCH GR", nullptr, lpdbi_int(&k), nullptr);
  }
  if (rc != RPDSQL_NO_ROW) return -1;
  return rpdsql("CLOSE GR", nullptr) == 0 ? n : -1;
}

// One bracket; 0, or the failing step.
int bracket(std::mt19937 &rng, int worker) {
  int32_t g = worker * 1000 + static_cast<int32_t>(rng() % kGroups);
  int32_t v = static_cast<int32_t>(rng() % 100000);
  if (sqlSetAutocommOff() != 0) return 10;
  const int have = group_rows(g);
  if (have < 0) return 11;
  const bool undo = rng() % 5 == 0;  // some brackets end with a rollback
  for (int t = 0; t < 3; ++t) {
    const std::string tab = kTables[t];
    int rc = 0;
    if (have == 0) {
      for (int32_t i = 0; i < kRowsOf[t] && rc == 0; ++i) {
        int32_t k = g * 10 + i;
        rc = rpdsql(("INSERT INTO " + tab + " (K, G, V) VALUES(?, ?, ?)").c_str(), nullptr, lpdbi_int(&k),
                    lpdbi_int(&g), lpdbi_int(&v), nullptr);
      }
    } else if (v % 2 == 0) {
      rc = rpdsql(("UPDATE " + tab + " SET V = ? WHERE G = ?").c_str(), nullptr, lpdbi_int(&v), lpdbi_int(&g),
                  nullptr);
    } else {
      rc = rpdsql(("DELETE FROM " + tab + " WHERE G = ?").c_str(), nullptr, lpdbi_int(&g), nullptr);
    }
    if (rc != 0) return 20 + t;
  }
  if (undo && sqlRollback() != 0) return 30;
  return sqlSetAutocommOn() == 0 ? 0 : 31;
}

class CrashTest : public zyn::sqltest::SqlTest {};

TEST_F(CrashTest, KilledWritersLeaveEveryTableSoundAndEveryBracketWholeOrGone) {
  zyn::test::in_child([] {
    for (const char *t : kTables) {
      ASSERT_EQ(rpdsql(("CREATE TABLE " + std::string(t) + " (K INTEGER NOT NULL, G INTEGER, V INTEGER)").c_str(),
                       nullptr),
                0);
      ASSERT_EQ(rpdsql(("CREATE UNIQUE INDEX PRIM_" + std::string(t) + " ON " + t + " (K)").c_str(), nullptr), 0);
    }
  });
  int progress[2];
  ASSERT_EQ(::pipe(progress), 0);
  ASSERT_EQ(::fcntl(progress[1], F_SETFL, O_NONBLOCK), 0);
  auto start_worker = [&](int w, unsigned seed) {
    return zyn::test::spawn([&, w, seed] {
      isam_set_lock_timing(1, 1, 60000);
      std::mt19937 rng(seed);
      while (true) {
        const int rc = bracket(rng, w);
        if (rc != 0) return rc;
        const char c = 'c';
        (void)!::write(progress[1], &c, 1);
      }
    });
  };
  std::mt19937 rng(12345);
  std::vector<pid_t> workers;
  unsigned seed = 1;
  for (int w = 0; w < kWorkers; ++w) workers.push_back(start_worker(w, seed++));
  int kills = 0;
  long commits = 0;
  std::vector<std::string> failures;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  auto drain = [&] {
    char buf[256];
    ssize_t n;
    while ((n = ::read(progress[0], buf, sizeof buf)) > 0) {
      commits += n;
      if (n < static_cast<ssize_t>(sizeof buf)) break;
    }
  };
  ASSERT_EQ(::fcntl(progress[0], F_SETFL, O_NONBLOCK), 0);
  while (kills < 40 && std::chrono::steady_clock::now() < until) {
    ::usleep(static_cast<useconds_t>(5000 + rng() % 60000));
    drain();
    const int w = static_cast<int>(rng() % kWorkers);
    ::kill(workers[static_cast<size_t>(w)], SIGKILL);
    int status = 0;
    ::waitpid(workers[static_cast<size_t>(w)], &status, 0);
    if (!WIFSIGNALED(status)) failures.push_back("worker ended by itself with " + std::to_string(WEXITSTATUS(status)));
    ++kills;
    workers[static_cast<size_t>(w)] = start_worker(w, seed++);
  }
  for (pid_t p : workers) {
    ::kill(p, SIGKILL);
    int status = 0;
    ::waitpid(p, &status, 0);
    if (!WIFSIGNALED(status)) failures.push_back("worker ended by itself with " + std::to_string(WEXITSTATUS(status)));
  }
  drain();
  ::close(progress[0]);
  ::close(progress[1]);
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_GT(kills, 0);
  EXPECT_GT(commits, 0);

  // Every table opens (the journals left are rolled back), every bracket is
  // whole or gone, and the files agree with each other.
  const std::string dir = dbdir_;
  zyn::test::in_child([dir] {
    std::map<int32_t, std::map<std::string, std::vector<int32_t>>> groups;  // g -> table -> values
    for (const char *t : kTables) {
      int32_t k = 0, g = 0, v = 0;
      int rc = rpdsql(("DECLARE ALLR CURSOR FOR SELECT K, G, V FROM " + std::string(t)).c_str(), nullptr, nullptr,
                      lpdbi_int(&k), lpdbi_int(&g), lpdbi_int(&v), nullptr);
      while (rc == 0) {
        groups[g][t].push_back(v);
        EXPECT_EQ(k / 10, g);
        rc = rpdsql("FETCH ALLR", nullptr, lpdbi_int(&k), lpdbi_int(&g), lpdbi_int(&v), nullptr);
      }
      EXPECT_EQ(rc, RPDSQL_NO_ROW) << t;
      EXPECT_EQ(rpdsql("CLOSE ALLR", nullptr), 0);
    }
    for (const auto &[g, by] : groups) {
      for (int t = 0; t < 3; ++t) {
        auto it = by.find(kTables[t]);
        ASSERT_NE(it, by.end()) << "group " << g << " has no rows in " << kTables[t];
        EXPECT_EQ(static_cast<int>(it->second.size()), kRowsOf[t]) << "group " << g << " in " << kTables[t];
        for (int32_t v : it->second) EXPECT_EQ(v, by.begin()->second.front()) << "group " << g;
      }
    }
    EXPECT_EQ(sqlCloseDB(), 0);
    for (const char *t : {"RA", "RB", "RC", "SYSCATLG", "SYSCOLS"}) {
      ISAMDB *db = iopen_db((dir + "/" + t + ".DB").c_str());
      ASSERT_NE(db, nullptr) << t << ": " << isam_errtext(isam_errno);
      char msg[256];
      EXPECT_EQ(isam_check(db, msg, sizeof msg), OK) << t << ": " << msg;
      EXPECT_EQ(iclose_db(db), OK);
    }
    for (const auto &f : fs::directory_iterator(dir)) {
      const std::string ext = f.path().extension().string();
      const auto b = file_bytes(f.path());
      const bool journal = b.size() >= 8 && std::string(b.begin(), b.begin() + 8) == "ZYNRBJ01";
      EXPECT_TRUE(!journal && ext != RBJ_TXN_EXT) << f.path() << " left behind";
    }
  });
}

}  // namespace
