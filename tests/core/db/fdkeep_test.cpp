// Descriptors kept across a table's close and open in one process: the next
// open sees whatever another process did to the table meanwhile (changed it,
// or dropped it and made a new one under the name), and processes that
// inherited kept descriptors still exclude each other.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/db/fdkeep.h"
#include "tests/core/db/isam_fixture.h"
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

// The keys of T in PRIMARY order, read by a fresh open.
std::vector<std::string> keys_of(const std::string &name) {
  std::vector<std::string> out;
  ISAMDB *db = iopen_db(name.c_str());
  if (db == nullptr) return {"open failed " + std::to_string(isam_errno)};
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  if (primary == nullptr) out.push_back("no PRIMARY " + std::to_string(isam_errno));
  for (int st = primary != nullptr ? ifindfirst(db, primary) : EOI; st == OK; st = ifindnext(db, primary)) {
    char *vals[3];
    char buf[64];
    if (igetrec(db, primary, vals, buf, sizeof buf) != OK) break;
    out.emplace_back(vals[0]);
  }
  (void)iclose_db(db);
  return out;
}

// What another process does to T between two opens of this one.
struct Change {
  const char *name;
  void (*run)(const std::string &dir);
  std::vector<std::string> after;
};

const Change kChanges[] = {
    {"adds a record",
     [](const std::string &dir) {
       ISAMDB *db = iopen_db((dir + "/T.DB").c_str());
       const char *vals[] = {"b", "w", nullptr};
       if (db == nullptr || iaddrec(db, nullptr, vals) != OK || iclose_db(db) != OK) _exit(1);
     },
     {"a", "b"}},
    {"removes the table and makes a new one",
     [](const std::string &dir) {
       if (kox_unlink((dir + "/T.DB").c_str()) != 0 || kox_unlink((dir + "/T.IDX").c_str()) != 0) _exit(1);
       ISAMDB *db = make_table(dir + "/T.DB", {"x", "y", "z"});
       if (db == nullptr || iclose_db(db) != OK) _exit(2);
     },
     {"x", "y", "z"}},
    {"removes only the index file and makes a new table",
     [](const std::string &dir) {
       if (kox_unlink((dir + "/T.IDX").c_str()) != 0) _exit(1);
       ISAMDB *db = make_table(dir + "/T.DB", {"q"});
       if (db == nullptr || iclose_db(db) != OK) _exit(2);
     },
     {"q"}},
};

class KeptFiles : public zyn::isamtest::TempDirTest, public ::testing::WithParamInterface<Change> {};

TEST_P(KeptFiles, TheNextOpenSeesWhatAnotherProcessDid) {
  const std::string name = path("T.DB");
  ISAMDB *db = make_table(name, {"a"});
  ASSERT_NE(db, nullptr) << isam_errtext(isam_errno);
  ASSERT_EQ(iclose_db(db), OK);
  ASSERT_EQ(keys_of(name), std::vector<std::string>{"a"});  // closed: its descriptors are kept
  const std::string dir = dir_;
  const Change change = GetParam();
  PipedChild other([&](int, int) {
    (void)isamexit();  // a forked child starts its own ISAM layer
    change.run(dir);
    return 0;
  });
  ASSERT_EQ(other.wait(20000), 0);
  EXPECT_EQ(keys_of(name), change.after);
  db = iopen_db(name.c_str());
  ASSERT_NE(db, nullptr);
  expect_sound(db);
  EXPECT_EQ(iclose_db(db), OK);
}

INSTANTIATE_TEST_SUITE_P(Changes, KeptFiles, ::testing::ValuesIn(kChanges), zyn::test::NamedCase{});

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

}  // namespace
