// Descriptors kept across a table's close and open in one process, and what
// was read from the files with them: the next open sees whatever another
// process did to the table meanwhile (changed it in place, cut and rewrote
// it, replaced it under its name, dropped it and made a new one, or died
// writing it and had its journal replayed), also while every file time is
// settled and the blocks read before are taken again when nothing changed;
// processes that inherited kept descriptors still exclude each other; and
// the rule that judges a saved status.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/db/dfcache.h"
#include "core/db/fdkeep.h"
#include "tests/core/db/isam_fixture.h"
#include "tests/core/db/keep_seam.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "util/kox_fileio.h"

namespace {

using zyn::test::child_say;
using zyn::test::PipedChild;
using zyn::test::read_byte;

// Table T (K, V) with PRIMARY over K holding the given keys.
ISAMDB *make_table(const std::string &name, const std::vector<std::string> &keys) {
  const char *fields[] = {"K", "V", nullptr};
  ISAMDB *db = icreate_db(name.c_str(), 0, fields);
  if (db == nullptr) return nullptr;
  const char *pk[] = {"K", nullptr};
  if (imkindex(db, "PRIMARY", pk) != OK) return nullptr;
  for (const std::string &k : keys) {
    const char *vals[] = {k.c_str(), "v", nullptr};
    if (iaddrec(db, nullptr, vals) != OK) return nullptr;
  }
  return db;
}


// The rows of T in PRIMARY order as "key=value" (or the keys alone), read
// by a fresh open.
std::vector<std::string> rows_of(const std::string &name, bool values = true) {
  std::vector<std::string> out;
  ISAMDB *db = iopen_db(name.c_str());
  if (db == nullptr) return {"open failed " + std::to_string(isam_errno)};
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  if (primary == nullptr) out.push_back("no PRIMARY " + std::to_string(isam_errno));
  for (int st = primary != nullptr ? ifindfirst(db, primary) : EOI; st == OK; st = ifindnext(db, primary)) {
    char *vals[3];
    char buf[64];
    if (igetrec(db, primary, vals, buf, sizeof buf) != OK) break;
    out.push_back(values ? std::string(vals[0]) + "=" + vals[1] : std::string(vals[0]));
  }
  (void)iclose_db(db);
  return out;
}
std::vector<std::string> keys_of(const std::string &name) { return rows_of(name, false); }

// Rewrites the data file of T with every value "v" turned into "u" (same
// length), through a descriptor of its own while the table is locked: cut
// to nothing and written again (cut), or written to a new file that is
// renamed over the old one (replace).
void rewrite_values(const std::string &dir, bool replace) {
  const std::string name = dir + "/T.DB";
  ISAMDB *db = iopen_db(name.c_str());  // holds the table's lock meanwhile
  if (db == nullptr) _exit(1);
  std::vector<unsigned char> bytes = zyn::isamtest::file_bytes(name);
  for (size_t i = 1; i + 1 < bytes.size(); ++i)
    if (bytes[i - 1] == 0 && bytes[i] == 'v' && bytes[i + 1] == 0) bytes[i] = 'u';
  const std::string target = replace ? dir + "/T.NEW" : name;
  const int fd = ::open(target.c_str(), O_RDWR | O_CREAT, 0660);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) || ::close(fd) != 0)
    _exit(2);
  if (replace && ::rename(target.c_str(), name.c_str()) != 0) _exit(3);
  if (iclose_db(db) != OK) _exit(4);
}

// What another process does to T between two opens of this one.
struct Change {
  const char *name;
  void (*run)(const std::string &dir);
  std::vector<std::string> after;  // the rows then
};

const Change kChanges[] = {
    {"adds a record",
     [](const std::string &dir) {
       ISAMDB *db = iopen_db((dir + "/T.DB").c_str());
       const char *vals[] = {"b", "w", nullptr};
       if (db == nullptr || iaddrec(db, nullptr, vals) != OK || iclose_db(db) != OK) _exit(1);
     },
     {"a=v", "b=w"}},
    {"removes the table and makes a new one",
     [](const std::string &dir) {
       if (kox_unlink((dir + "/T.DB").c_str()) != 0 || kox_unlink((dir + "/T.IDX").c_str()) != 0) _exit(1);
       ISAMDB *db = make_table(dir + "/T.DB", {"x", "y", "z"});
       if (db == nullptr || iclose_db(db) != OK) _exit(2);
     },
     {"x=v", "y=v", "z=v"}},
    {"removes only the index file and makes a new table",
     [](const std::string &dir) {
       if (kox_unlink((dir + "/T.IDX").c_str()) != 0) _exit(1);
       ISAMDB *db = make_table(dir + "/T.DB", {"q"});
       if (db == nullptr || iclose_db(db) != OK) _exit(2);
     },
     {"q=v"}},
    {"rewrites a value in place",
     [](const std::string &dir) {
       ISAMDB *db = iopen_db((dir + "/T.DB").c_str());
       ISAMINDEX *primary = db != nullptr ? ihandle(db, "PRIMARY") : nullptr;
       const char *key[] = {"a", nullptr};
       const char *vals[] = {"a", "u", nullptr};
       if (primary == nullptr || ifindkey(db, primary, key) != FOUND) _exit(1);
       if (irewrec(db, primary, vals) != OK || iclose_db(db) != OK) _exit(2);
     },
     {"a=u"}},
    {"cuts the data file and writes it again", [](const std::string &dir) { rewrite_values(dir, false); },
     {"a=u"}},
    {"replaces the data file under its name", [](const std::string &dir) { rewrite_values(dir, true); },
     {"a=u"}},
    {"adds a record, dies adding another and has it rolled back",
     [](const std::string &dir) {
       const std::string name = dir + "/T.DB";
       ISAMDB *db = iopen_db(name.c_str());
       const char *b[] = {"b", "w", nullptr};
       if (db == nullptr || iaddrec(db, nullptr, b) != OK || iclose_db(db) != OK) _exit(1);
       const pid_t dying = fork();
       if (dying == 0) {
         (void)isamexit();
         ISAMDB *t = iopen_db(name.c_str());
         const char *c[] = {"c", "x", nullptr};
         if (t == nullptr || iaddrec(t, nullptr, c) != OK) _exit(1);
         (void)kill(getpid(), SIGKILL);  // the table's journal and its changes stay behind
         _exit(2);
       }
       int status = 0;
       if (dying < 0 || waitpid(dying, &status, 0) != dying || !WIFSIGNALED(status)) _exit(2);
       db = iopen_db(name.c_str());  // applies the journal left behind
       if (db == nullptr || iclose_db(db) != OK) _exit(3);
     },
     {"a=v", "b=w"}},
};

using zyn::keeptest::Stamps;

struct ChangeCase {
  Change change;
  Stamps stamps;
};

std::vector<ChangeCase> change_cases() {
  std::vector<ChangeCase> out;
  for (Stamps s : {Stamps::AsTheyAre, Stamps::Settled, Stamps::FrozenInOneTick})
    for (const Change &c : kChanges) out.push_back({c, s});
  return out;
}

std::string change_case_name(const ::testing::TestParamInfo<ChangeCase> &info) {
  return zyn::test::case_name(info.param.change.name) + "_" + zyn::keeptest::stamps_name(info.param.stamps);
}

class KeptFiles : public zyn::isamtest::TempDirTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(KeptFiles, TheNextOpenSeesWhatAnotherProcessDid) {
  const zyn::keeptest::StampSeam seam(GetParam().stamps);
  const std::string name = path("T.DB");
  ISAMDB *db = make_table(name, {"a"});
  ASSERT_NE(db, nullptr) << isam_errtext(isam_errno);
  ASSERT_EQ(iclose_db(db), OK);
  ASSERT_EQ(rows_of(name), std::vector<std::string>{"a=v"});  // closed: its descriptors are kept
  const zyn::db::KeepStats before = zyn::db::keep_stats();
  ASSERT_EQ(rows_of(name), std::vector<std::string>{"a=v"});
  const zyn::db::KeepStats again = zyn::db::keep_stats();
  if (GetParam().stamps == Stamps::Settled) {
    EXPECT_EQ(again.unchanged, before.unchanged + 2) << "both files' blocks were taken again";
  } else if (GetParam().stamps == Stamps::FrozenInOneTick) {
    EXPECT_EQ(again.unchanged, before.unchanged) << "times of the current tick vouch for nothing";
  }
  const std::string dir = dir_;
  const Change change = GetParam().change;
  PipedChild other([&](int, int) {
    (void)isamexit();  // a forked child starts its own ISAM layer
    change.run(dir);
    return 0;
  });
  ASSERT_EQ(other.wait(20000), 0);
  EXPECT_EQ(rows_of(name), change.after);
  EXPECT_EQ(rows_of(name), change.after) << "with what was read after the change";
  db = iopen_db(name.c_str());
  ASSERT_NE(db, nullptr);
  expect_sound(db);
  EXPECT_EQ(iclose_db(db), OK);
}

INSTANTIATE_TEST_SUITE_P(Changes, KeptFiles, ::testing::ValuesIn(change_cases()), change_case_name);

// The system calls of a reopen that finds both files as this process left
// them, counted through the table of system calls: the data file's status
// before and after its lock, the query for a queue and the lock, the index
// file's status (its writers all hold the table's lock) and its lock in one
// call, and the two releases; nothing read, no journal looked at.
int g_calls[KOX_SYS_COUNT] = {};
template <int Entry, class Fn>
Fn counted() {
  return [](auto... args) {
    ++g_calls[Entry];
    return reinterpret_cast<Fn>(kox_syscall_default_at(Entry))(args...);
  };
}

TEST_F(KeptFiles, AReopenOfATableNobodyChangedLocksAndChecksItInEightCalls) {
  const zyn::keeptest::StampSeam seam(zyn::keeptest::Stamps::Settled);
  const std::string name = path("T.DB");
  ISAMDB *db = make_table(name, {"a", "b"});
  ASSERT_NE(db, nullptr) << isam_errtext(isam_errno);
  ASSERT_EQ(iclose_db(db), OK);
  ASSERT_EQ(rows_of(name), (std::vector<std::string>{"a=v", "b=v"}));
  const int entries[] = {KOX_SYS_FSTAT, KOX_SYS_FCNTL, KOX_SYS_PREAD, KOX_SYS_OPEN, KOX_SYS_CLOSE};
  ASSERT_EQ(kox_syscall_set_at(KOX_SYS_FSTAT, reinterpret_cast<kox_syscall_ptr>(counted<KOX_SYS_FSTAT, kox_sys_fstat_fn>())), 0);
  ASSERT_EQ(kox_syscall_set_at(KOX_SYS_FCNTL, reinterpret_cast<kox_syscall_ptr>(counted<KOX_SYS_FCNTL, kox_sys_fcntl_fn>())), 0);
  ASSERT_EQ(kox_syscall_set_at(KOX_SYS_PREAD, reinterpret_cast<kox_syscall_ptr>(counted<KOX_SYS_PREAD, kox_sys_pread_fn>())), 0);
  ASSERT_EQ(kox_syscall_set_at(KOX_SYS_OPEN, reinterpret_cast<kox_syscall_ptr>(counted<KOX_SYS_OPEN, kox_sys_open_fn>())), 0);
  ASSERT_EQ(kox_syscall_set_at(KOX_SYS_CLOSE, reinterpret_cast<kox_syscall_ptr>(counted<KOX_SYS_CLOSE, kox_sys_close_fn>())), 0);
  for (int e : entries) g_calls[e] = 0;
  const zyn::db::KeepStats before = zyn::db::keep_stats();
  const std::vector<std::string> rows = rows_of(name);
  kox_syscall_reset();
  EXPECT_EQ(rows, (std::vector<std::string>{"a=v", "b=v"}));
  EXPECT_EQ(zyn::db::keep_stats().unchanged, before.unchanged + 2) << "both files were as this process left them";
  EXPECT_EQ(g_calls[KOX_SYS_FSTAT], 3);
  EXPECT_EQ(g_calls[KOX_SYS_FCNTL], 5);
  EXPECT_EQ(g_calls[KOX_SYS_PREAD], 0);
  EXPECT_EQ(g_calls[KOX_SYS_OPEN], 0);
  EXPECT_EQ(g_calls[KOX_SYS_CLOSE], 0);
}

// A child forked while its parent kept the table's blocks reads the table
// as it is, not as the parent saw it: it opens its own descriptors, which
// may get the numbers of the parent's kept ones.
TEST_F(KeptFiles, AForkedChildReadsTheFilesNotItsParentsKeptBlocks) {
  const zyn::keeptest::StampSeam seam(Stamps::Settled);
  const std::string name = path("T.DB");
  ISAMDB *db = make_table(name, {"a"});
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(iclose_db(db), OK);
  ASSERT_EQ(rows_of(name), std::vector<std::string>{"a=v"});
  ASSERT_EQ(rows_of(name), std::vector<std::string>{"a=v"});
  const std::string dir = dir_;
  PipedChild writer([&](int, int) {
    (void)isamexit();
    rewrite_values(dir, false);
    return 0;
  });
  ASSERT_EQ(writer.wait(20000), 0);
  PipedChild reader([&](int, int) { return rows_of(name) == std::vector<std::string>{"a=u"} ? 0 : 1; });
  EXPECT_EQ(reader.wait(20000), 0) << "the child read its parent's blocks";
  EXPECT_EQ(rows_of(name), std::vector<std::string>{"a=u"});
}

// Two children forked while the parent kept descriptors of T: while one has
// the table open the other waits, and sees the first one's record.
TEST_F(KeptFiles, ChildrenForkedWithKeptDescriptorsStillExcludeEachOther) {
  const std::string name = path("T.DB");
  ISAMDB *db = make_table(name, {"a"});
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(iclose_db(db), OK);
  ASSERT_EQ(keys_of(name), std::vector<std::string>{"a"});
  PipedChild a([&](int in, int out) {
    (void)isamexit();
    ISAMDB *t = iopen_db(name.c_str());
    if (t == nullptr) return 1;
    child_say(out, 'A');
    if (read_byte(in, 10000) != 'c') return 2;
    const char *vals[] = {"b", "w", nullptr};
    if (iaddrec(t, nullptr, vals) != OK || iclose_db(t) != OK) return 3;
    return 0;
  });
  ASSERT_EQ(a.hear(10000), 'A');
  PipedChild b([&](int, int out) {
    (void)isamexit();
    ISAMDB *t = iopen_db(name.c_str());
    if (t == nullptr) return 1;
    ISAMINDEX *primary = ihandle(t, "PRIMARY");
    const char *key[] = {"b", nullptr};
    if (primary == nullptr || ifindkey(t, primary, key) != FOUND) return 2;
    child_say(out, 'B');
    return iclose_db(t) == OK ? 0 : 3;
  });
  EXPECT_EQ(b.hear(500), -1) << "B opened the table while A held it";
  a.tell('c');
  EXPECT_EQ(a.wait(10000), 0);
  EXPECT_EQ(b.hear(10000), 'B');
  EXPECT_EQ(b.wait(10000), 0);
  EXPECT_EQ(keys_of(name), (std::vector<std::string>{"a", "b"}));
}

// The keep's own rules: a descriptor is handed out once, only for its name,
// only in the process that kept it, and never once its file is gone; the
// limit closes the oldest.
TEST_F(KeptFiles, AKeptDescriptorIsTakenOnceByItsNameWhileItsFileIsLinked) {
  zyn::db::keep_limit(2);
  std::vector<int> fds;
  std::vector<std::string> names;
  for (const char *n : {"A", "B", "C"}) {
    names.push_back(path(n));
    const int fd = kox_open(names.back().c_str(), O_RDWR | O_CREAT, 0660);
    ASSERT_GE(fd, 0);
    KOX_STAT st{};
    ASSERT_EQ(kox_fstat(fd, &st), 0);
    fds.push_back(fd);
    ASSERT_EQ(zyn::db::keep_put(names.back().c_str(), fd, st.st_dev, st.st_ino), 0);
  }
  EXPECT_EQ(zyn::db::keep_take(names[0].c_str()), -1) << "the oldest went over the limit";
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1) << "and was closed";
  EXPECT_EQ(zyn::db::keep_take(path("OTHER").c_str()), -1);
  ASSERT_EQ(::unlink(names[1].c_str()), 0);
  EXPECT_EQ(zyn::db::keep_take(names[1].c_str()), -1) << "its file is gone";
  EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
  const std::string kept = names[2];
  PipedChild child([&](int, int) { return zyn::db::keep_take(kept.c_str()) == -1 ? 0 : 1; });
  EXPECT_EQ(child.wait(10000), 0) << "a forked child took its parent's descriptor";
  EXPECT_EQ(zyn::db::keep_take(names[2].c_str()), fds[2]);
  EXPECT_EQ(zyn::db::keep_take(names[2].c_str()), -1) << "taken once";
  EXPECT_EQ(kox_close(fds[2]), 0);
}

// A forked child that put another file under the number of an inherited
// kept descriptor keeps that file open: it closes only what it inherited.
TEST_F(KeptFiles, AForkedChildClosesOnlyTheFilesItInherited) {
  zyn::db::keep_limit(2);
  const std::string a = path("A");
  const int fd = kox_open(a.c_str(), O_RDWR | O_CREAT, 0660);
  ASSERT_GE(fd, 0);
  KOX_STAT st{};
  ASSERT_EQ(kox_fstat(fd, &st), 0);
  ASSERT_EQ(zyn::db::keep_put(a.c_str(), fd, st.st_dev, st.st_ino), 0);
  const std::string b = path("B");
  PipedChild child([&](int, int) {
    const int other = ::open(b.c_str(), O_RDWR | O_CREAT, 0660);
    if (other < 0 || ::dup2(other, fd) != fd) return 1;
    if (zyn::db::keep_take(a.c_str()) != -1) return 2;  // the child's first use of the keep
    return fcntl(fd, F_GETFD) == -1 ? 3 : 0;
  });
  EXPECT_EQ(child.wait(10000), 0);
  EXPECT_EQ(zyn::db::keep_take(a.c_str()), fd) << "the parent's own stays kept";
  EXPECT_EQ(kox_close(fd), 0);
}

// A descriptor the keep closes takes the data-file blocks parked with it
// along: a file that later gets its number never finds them.
TEST_F(KeptFiles, ADescriptorTheKeepClosesTakesItsParkedBlocksAlong) {
  zyn::db::keep_limit(1);
  auto file = [this](const char *name, char fill) {
    const int fd = kox_open(path(name).c_str(), O_RDWR | O_CREAT, 0660);
    const std::string bytes(100, fill);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), 100);
    return fd;
  };
  auto put = [this](const char *name, int fd) {
    KOX_STAT st{};
    ASSERT_EQ(kox_fstat(fd, &st), 0);
    ASSERT_EQ(zyn::db::keep_put(path(name).c_str(), fd, st.st_dev, st.st_ino), 0);
  };
  const int a = file("A", 'a');
  ASSERT_GE(a, 0);
  dfc_attach(a);
  char c = 0;
  ASSERT_EQ(dfc_read(a, 0, &c, 1), 1);
  ASSERT_EQ(dfc_park(a), 1);
  put("A", a);
  const int b = file("B", 'b');
  ASSERT_GE(b, 0);
  put("B", b);  // A goes over the limit
  const int other = file("C", 'c');  // under A's number, perhaps at once
  ASSERT_GE(other, 0);
  if (other != a) {
    ASSERT_EQ(::dup2(other, a), a);
    ASSERT_EQ(::close(other), 0);
  }
  DFCSTATS before{};
  dfc_stats(&before);
  dfc_resume(a, 100);
  ASSERT_EQ(dfc_read(a, 0, &c, 1), 1);
  EXPECT_EQ(c, 'c');
  DFCSTATS after{};
  dfc_stats(&after);
  EXPECT_EQ(after.resumed, before.resumed);
  dfc_discard(a);
  EXPECT_EQ(::close(a), 0);
}

// ---- the rule that judges a saved status ----------------------------------------

constexpr struct timespec kNow = {1'900'000'000, 500'000'000};
void fixed_now(struct timespec *ts) { *ts = kNow; }

struct timespec before_now(long ns) {
  long long t = static_cast<long long>(kNow.tv_sec) * 1'000'000'000 + kNow.tv_nsec - ns;
  return {static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
}

struct VouchCase {
  const char *name;
  struct timespec mtim, ctim;
  bool local;
  bool vouches;
};

const VouchCase kVouchCases[] = {
    {"times a second old", before_now(1'000'000'000), before_now(1'000'000'000), true, true},
    {"times just past the margin", before_now(25'000'000), before_now(25'000'000), true, true},
    {"times within the margin", before_now(5'000'000), before_now(5'000'000), true, false},
    {"change time within the margin", before_now(1'000'000'000), before_now(5'000'000), true, false},
    {"modification time within the margin", before_now(5'000'000), before_now(1'000'000'000), true, false},
    {"times ahead of the clock", before_now(-1'000'000'000), before_now(-1'000'000'000), true, false},
    {"whole-second times of this second", {kNow.tv_sec, 0}, {kNow.tv_sec, 0}, true, false},
    {"whole-second times of the second before", {kNow.tv_sec - 1, 0}, {kNow.tv_sec - 1, 0}, true, true},
    {"a filesystem that is not local", before_now(1'000'000'000), before_now(1'000'000'000), false, false},
};

class VouchRule : public ::testing::TestWithParam<VouchCase> {
 protected:
  void SetUp() override {
    zyn::db::KeepSeam seam;
    seam.now = fixed_now;
    zyn::db::keep_set_seam(seam);
  }
  void TearDown() override { zyn::db::keep_set_seam(zyn::db::KeepSeam{}); }
};

TEST_P(VouchRule, ASavedStatusVouchesOnlyWithSettledTimesOnALocalFilesystem) {
  struct stat st {};
  st.st_mtim = GetParam().mtim;
  st.st_ctim = GetParam().ctim;
  EXPECT_EQ(zyn::db::keep_vouches(st, GetParam().local), GetParam().vouches);
}

INSTANTIATE_TEST_SUITE_P(Times, VouchRule, ::testing::ValuesIn(kVouchCases), zyn::test::NamedCase{});

struct SameCase {
  const char *name;
  void (*alter)(struct stat &st, zyn::db::KeptFile &k);
  bool unchanged;
};

const SameCase kSameCases[] = {
    {"the same status", [](struct stat &, zyn::db::KeptFile &) {}, true},
    {"another device", [](struct stat &st, zyn::db::KeptFile &) { ++st.st_dev; }, false},
    {"another inode", [](struct stat &st, zyn::db::KeptFile &) { ++st.st_ino; }, false},
    {"another length", [](struct stat &st, zyn::db::KeptFile &) { ++st.st_size; }, false},
    {"a nanosecond later modification", [](struct stat &st, zyn::db::KeptFile &) { ++st.st_mtim.tv_nsec; }, false},
    {"a nanosecond later change", [](struct stat &st, zyn::db::KeptFile &) { ++st.st_ctim.tv_nsec; }, false},
    {"a second later change", [](struct stat &st, zyn::db::KeptFile &) { ++st.st_ctim.tv_sec; }, false},
    {"a status saved without vouching", [](struct stat &, zyn::db::KeptFile &k) { k.vouched = false; }, false},
    {"a file that is not local", [](struct stat &, zyn::db::KeptFile &k) { k.local = false; }, false},
};

class SameRule : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameRule, AReopenTakesWhatWasReadOnlyWhenTheFileShowsTheSavedStatus) {
  struct stat st {};
  st.st_dev = 8;
  st.st_ino = 4711;
  st.st_size = 8192;
  st.st_mtim = before_now(2'000'000'000);
  st.st_ctim = before_now(1'000'000'000);
  zyn::db::KeptFile k;
  k.fd = 3;
  k.vouched = true;
  k.local = true;
  k.state = zyn::db::keep_state_of(st);
  GetParam().alter(st, k);
  const zyn::db::KeepStats before = zyn::db::keep_stats();
  EXPECT_EQ(zyn::db::keep_unchanged(k, st), GetParam().unchanged);
  const zyn::db::KeepStats after = zyn::db::keep_stats();
  EXPECT_EQ(after.unchanged - before.unchanged, GetParam().unchanged ? 1 : 0);
  EXPECT_EQ(after.changed - before.changed, !GetParam().unchanged && k.vouched ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses, SameRule, ::testing::ValuesIn(kSameCases), zyn::test::NamedCase{});

TEST_F(KeptFiles, FilesHereAreLocalAndTheProcessFilesystemIsNot) {
  const int fd = kox_open(path("L").c_str(), O_RDWR | O_CREAT, 0660);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(zyn::db::keep_local(fd)) << "the tests' temporary directory";
  EXPECT_EQ(kox_close(fd), 0);
  const int proc = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(proc, 0);
  EXPECT_FALSE(zyn::db::keep_local(proc));
  EXPECT_EQ(::close(proc), 0);
}

}  // namespace
