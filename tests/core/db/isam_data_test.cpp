// Data files and free space: the bytes of the header and of records, reuse
// and split of holes, merging of neighbours, the file names, and data files
// that are truncated or not ours, and the one order of an index file that
// holds index keys and free-space entries side by side.
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>

#include "core/db/btree_int.h"
#include "core/db/isam_data.h"
#include "tests/core/db/isam_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::isamtest::file_bytes;
using zyn::isamtest::HoleEntry;
using zyn::isamtest::hole_entries;
using zyn::isamtest::le32;

class IsamData : public zyn::isamtest::TempDirTest {
 protected:
  // A table with one field F; records are the texts given.
  ISAMDB *one_field(const char *name = "T.DB") {
    const char *fields[] = {"F", nullptr};
    ISAMDB *db = icreate_db(path(name).c_str(), 0, fields);
    EXPECT_NE(db, nullptr) << isam_errtext(isam_errno);
    return db;
  }
  // Adds a record of body length len (one field: len - 1 characters).
  static int32_t add_len(ISAMDB *db, int len) {
    const std::string v(static_cast<size_t>(len - 1), 'v');
    const char *vals[] = {v.c_str(), nullptr};
    ISAMINDEX *phys = ihandle(db, ISAM_PHYSICAL_INDEX);
    EXPECT_EQ(iaddrec(db, phys, vals), OK) << isam_errtext(isam_errno);
    return phys->offset;
  }
  // Deletes the record at offset through the "Physical Index".
  static void del_at(ISAMDB *db, int32_t off) {
    ISAMINDEX *phys = ihandle(db, ISAM_PHYSICAL_INDEX);
    phys->offset = off;
    phys->position_status = OK;
    ASSERT_EQ(idelrec(db, phys), OK) << isam_errtext(isam_errno);
  }
  // The free-space entries, after the open table's flush has entered the
  // slots freed until then.
  std::vector<HoleEntry> holes() const {
    if (ISAMDB *db = isam_find_open(path("T.DB").c_str())) {
      EXPECT_EQ(iflush_db(db), OK);
    }
    return hole_entries(path("T.IDX"));
  }
};

TEST_F(IsamData, HeaderHoldsNameAreaFieldCountAndNames) {
  const char *fields[] = {"A", "BB", "CCC", nullptr};
  ISAMDB *db = icreate_db(path("ABC.DB").c_str(), 0, fields);
  ASSERT_NE(db, nullptr);
  const auto b = file_bytes(path("ABC.DB"));
  const std::vector<unsigned char> want = {9, 0, 0, 0, 3, 0, 0, 0, 'A', 0, 'B', 'B', 0, 'C', 'C', 'C', 0};
  EXPECT_EQ(b, want);
  const char *vals[] = {"1", "2", "3", nullptr};
  ISAMINDEX *phys = ihandle(db, ISAM_PHYSICAL_INDEX);
  ASSERT_EQ(iaddrec(db, phys, vals), OK);
  EXPECT_EQ(phys->offset, 17);  // the first record offset is L + 8
  const char *const *names = igetfldnames(db);
  EXPECT_STREQ(names[0], "A");
  EXPECT_STREQ(names[2], "CCC");
  EXPECT_EQ(names[3], nullptr);
}

TEST_F(IsamData, RecordIsLengthWordAndNulSeparatedValues) {
  const char *fields[] = {"F1", "F2", nullptr};
  ISAMDB *db = icreate_db(path("T.DB").c_str(), 0, fields);
  ASSERT_NE(db, nullptr);
  const char *vals[] = {"x", "", nullptr};
  ASSERT_EQ(iaddrec(db, nullptr, vals), OK);
  const char *vals2[] = {"ab", "cd", nullptr};
  ASSERT_EQ(iaddrec(db, nullptr, vals2), OK);
  const auto b = file_bytes(path("T.DB"));
  // Header: L = 6, N = 2, "F1\0F2\0"; first record at 14.
  ASSERT_EQ(b.size(), 14u + 4 + 3 + 4 + 6);
  EXPECT_EQ(le32(b, 14), 3);
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 18, b.begin() + 21), (std::vector<unsigned char>{'x', 0, 0}));
  EXPECT_EQ(le32(b, 21), 6);
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 25, b.end()),
            (std::vector<unsigned char>{'a', 'b', 0, 'c', 'd', 0}));
  expect_sound(db);
}

TEST_F(IsamData, FreedOnlyRecordBecomesHoleAndIsReusedWhole) {
  ISAMDB *db = one_field();
  const int32_t off = add_len(db, 6);
  ASSERT_EQ(off, 10);  // "F\0": L = 2
  del_at(db, off);
  auto b = file_bytes(path("T.DB"));
  EXPECT_EQ(le32(b, 10), -6);
  EXPECT_EQ(holes(), (std::vector<HoleEntry>{{0xFE, 10, 6}, {0xFF, 6, 10}}));
  expect_sound(db);
  EXPECT_EQ(add_len(db, 6), 10);
  EXPECT_TRUE(holes().empty());
  b = file_bytes(path("T.DB"));
  EXPECT_EQ(le32(b, 10), 6);
  EXPECT_EQ(b.size(), 20u);
  expect_sound(db);
}

// A hole of 20 bytes: a record of 16 takes it whole (length word 20, at most
// 4 bytes would be left); a record of 15 splits it, leaving a hole of 1.
TEST_F(IsamData, HoleTakenWholeOrSplit) {
  struct Case {
    int len;
    int32_t word;
    std::vector<HoleEntry> left;
  };
  const Case cases[] = {
      {20, 20, {}},
      {16, 20, {}},
      {15, 15, {{0xFE, 10 + 19, 1}, {0xFF, 1, 10 + 19}}},
      {10, 10, {{0xFE, 10 + 14, 6}, {0xFF, 6, 10 + 14}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.len);
    ISAMDB *db = one_field();
    ASSERT_NE(db, nullptr);
    const int32_t first = add_len(db, 20);
    (void)add_len(db, 5);  // a neighbour, so that the hole is not at the end
    del_at(db, first);
    EXPECT_EQ(add_len(db, c.len), first);
    const auto b = file_bytes(path("T.DB"));
    EXPECT_EQ(le32(b, static_cast<size_t>(first)), c.word);
    if (!c.left.empty()) {
      EXPECT_EQ(le32(b, static_cast<size_t>(c.left[0].number)), -c.left[0].value);
    }
    EXPECT_EQ(holes(), c.left);
    expect_sound(db);
    ASSERT_EQ(iclose_db(db), OK);
    ASSERT_EQ(idestroy_db(path("T.DB").c_str()), OK);
  }
}

// Three adjacent records freed in every order end as one hole with one pair
// of entries.
TEST_F(IsamData, NeighbouringHolesMerge) {
  const int orders[][3] = {{0, 2, 1}, {0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}};
  for (const auto &order : orders) {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    ISAMDB *db = one_field();
    ASSERT_NE(db, nullptr);
    int32_t off[3];
    off[0] = add_len(db, 8);
    off[1] = add_len(db, 12);
    off[2] = add_len(db, 16);
    (void)add_len(db, 4);
    for (int i : order) {
      del_at(db, off[i]);
      expect_sound(db);
    }
    const int32_t size = 8 + 12 + 16 + 2 * 4;
    EXPECT_EQ(holes(), (std::vector<HoleEntry>{{0xFE, off[0], size}, {0xFF, size, off[0]}}));
    EXPECT_EQ(le32(file_bytes(path("T.DB")), static_cast<size_t>(off[0])), -size);
    ASSERT_EQ(iclose_db(db), OK);
    ASSERT_EQ(idestroy_db(path("T.DB").c_str()), OK);
  }
}

// Slots freed one after the other read as holes at once and get their
// entries together at the flush: each run of freed slots and holes that
// touch becomes one hole.  A record placed before the flush finds them as
// the holes they become.
TEST_F(IsamData, FreedSlotsBecomeFreeSpaceTogetherAtTheFlush) {
  ISAMDB *db = one_field();
  int32_t off[7];
  for (int i = 0; i < 7; ++i) off[i] = add_len(db, 6 + i);
  del_at(db, off[1]);  // a hole of its own first
  ASSERT_EQ(iflush_db(db), OK);
  for (int i : {3, 2, 5}) del_at(db, off[i]);
  EXPECT_EQ(le32(file_bytes(path("T.DB")), static_cast<size_t>(off[3])), -(6 + 3));
  EXPECT_EQ(hole_entries(path("T.IDX")), (std::vector<HoleEntry>{{0xFE, off[1], 7}, {0xFF, 7, off[1]}}))
      << "entered at the flush";
  // The physical walk passes over them already.
  std::vector<int32_t> walk;
  ISAMINDEX *phys = ihandle(db, ISAM_PHYSICAL_INDEX);
  for (int st = ifindfirst(db, phys); st == OK; st = ifindnext(db, phys)) walk.push_back(phys->offset);
  EXPECT_EQ(walk, (std::vector<int32_t>{off[0], off[4], off[6]}));
  const int32_t run = (6 + 1) + (6 + 2) + (6 + 3) + 2 * 4;  // slots 1 to 3
  EXPECT_EQ(holes(), (std::vector<HoleEntry>{{0xFE, off[1], run}, {0xFE, off[5], 11}, {0xFF, 11, off[5]},
                                             {0xFF, run, off[1]}}));
  EXPECT_EQ(le32(file_bytes(path("T.DB")), static_cast<size_t>(off[1])), -run);
  expect_sound(db);
  // Freed and placed before any flush: the largest hole, as always.
  del_at(db, off[4]);  // joins both holes: slots 1 to 5
  const int32_t all = run + 4 + (6 + 4) + 4 + 11;
  EXPECT_EQ(add_len(db, all), off[1]);
  EXPECT_TRUE(holes().empty());
  expect_sound(db);
}

// Only the largest hole is considered: with holes of 10 and 50 a record of 30
// goes into the 50, and a record of 8 into what is left of it (16), not into
// the 10 that would fit; a record of 60 goes to the end of the file.
TEST_F(IsamData, OnlyLargestHoleConsidered) {
  ISAMDB *db = one_field();
  const int32_t h10 = add_len(db, 10);
  (void)add_len(db, 3);
  const int32_t h50 = add_len(db, 50);
  (void)add_len(db, 3);
  del_at(db, h10);
  del_at(db, h50);
  const auto end = static_cast<int32_t>(file_bytes(path("T.DB")).size());
  EXPECT_EQ(add_len(db, 30), h50);
  EXPECT_EQ(add_len(db, 8), h50 + 34);
  EXPECT_EQ(add_len(db, 60), end);
  expect_sound(db);
  // What is left: the untouched 10 and the rest of the 50 (50-34-12 = 4).
  EXPECT_EQ(holes(), (std::vector<HoleEntry>{{0xFE, h10, 10}, {0xFE, h50 + 46, 4}, {0xFF, 4, h50 + 46},
                                             {0xFF, 10, h10}}));
}

// Records appended while the table has no hole skip the free-space look-up;
// a hole that appears later (freed, or given back by a rollback) is found
// by the next record all the same, and the files come out as with the
// look-up: the rolled-back table takes the record where it took it before.
// (The commit writes the free-space entries also for a table without a
// named index, so that the rollback after it gives the hole back.)
TEST_F(IsamData, HoleFreedOrRolledBackAfterAppendsIsTakenByTheNextRecord) {
  ISAMDB *db = one_field();
  const int32_t first = add_len(db, 20);
  (void)add_len(db, 5);
  del_at(db, first);
  ASSERT_EQ(isam_commit(&db, 1), OK) << isam_errtext(isam_errno);
  ASSERT_NE(db, nullptr);
  const auto committed_db = file_bytes(path("T.DB"));
  const auto committed_idx = file_bytes(path("T.IDX"));
  // The hole is taken, then two records go to the end without a hole left.
  EXPECT_EQ(add_len(db, 20), first);
  const auto end = static_cast<int32_t>(file_bytes(path("T.DB")).size());
  EXPECT_EQ(add_len(db, 8), end);
  EXPECT_EQ(add_len(db, 9), end + 12);
  // Freed now and placed before any flush: found.
  del_at(db, end);
  EXPECT_EQ(add_len(db, 8), end);
  ASSERT_EQ(isam_rollback(db), OK) << isam_errtext(isam_errno);
  EXPECT_EQ(file_bytes(path("T.DB")), committed_db);
  EXPECT_EQ(file_bytes(path("T.IDX")), committed_idx);
  EXPECT_EQ(holes(), (std::vector<HoleEntry>{{0xFE, first, 20}, {0xFF, 20, first}}));
  EXPECT_EQ(add_len(db, 16), first) << "the hole the rollback gave back";
  EXPECT_TRUE(holes().empty());
  expect_sound(db);
}

// Of several equally large holes the one furthest into the file is taken.
TEST_F(IsamData, EqualHolesFurthestFirst) {
  ISAMDB *db = one_field();
  const int32_t a = add_len(db, 12);
  (void)add_len(db, 3);
  const int32_t b = add_len(db, 12);
  (void)add_len(db, 3);
  del_at(db, a);
  del_at(db, b);
  EXPECT_EQ(add_len(db, 12), b);
  EXPECT_EQ(add_len(db, 12), a);
  expect_sound(db);
}

// The "Physical Index" skips holes and stops at the end of the file.
TEST_F(IsamData, PhysicalOrderSkipsHoles) {
  ISAMDB *db = one_field();
  int32_t off[4];
  for (int i = 0; i < 4; ++i) off[i] = add_len(db, 5 + i);
  del_at(db, off[0]);
  del_at(db, off[2]);
  ISAMINDEX *phys = ihandle(db, ISAM_PHYSICAL_INDEX);
  ASSERT_EQ(ifindfirst(db, phys), OK);
  EXPECT_EQ(phys->offset, off[1]);
  ASSERT_EQ(ifindnext(db, phys), OK);
  EXPECT_EQ(phys->offset, off[3]);
  EXPECT_EQ(ifindnext(db, phys), EOI);
  EXPECT_EQ(isam_errno, 0);
}

struct NameCase {
  const char *name;
  const char *path;
  const char *dfname;  // null: the name fails with 16
  const char *ifname;
};

class IsamNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(IsamNames, NormalisedOrRefused) {
  const NameCase &c = GetParam();
  // The first pass makes the names, the later ones get those remembered
  // for an absolute name: the same texts, each name also asked for alone.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    char df[ISAM_MAX_PATH + 1] = "", ix[ISAM_MAX_PATH + 1] = "";
    isam_errno = 0;
    const int rc = pass < 2 ? I_mknames(c.path, df, ix) : I_mknames(c.path, df, nullptr);
    if (c.dfname == nullptr) {
      EXPECT_EQ(rc, I_ERROR);
      EXPECT_EQ(isam_errno, 16);
      continue;
    }
    ASSERT_EQ(rc, OK);
    EXPECT_EQ(isam_errno, 0);
    EXPECT_STREQ(df, c.dfname);
    if (pass < 2) {
      EXPECT_STREQ(ix, c.ifname);
    }
    char only[ISAM_MAX_PATH + 1] = "";
    ASSERT_EQ(I_mknames(c.path, nullptr, only), OK);
    EXPECT_STREQ(only, c.ifname);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, IsamNames,
    ::testing::Values(NameCase{"LowerCaseIsUpperCased", "/db/ab.db", "/db/AB.DB", "/db/AB.IDX"},
                      NameCase{"BackslashesAndUpperCaseExtension", "\\db\\kt.DB", "/db/KT.DB", "/db/KT.IDX"},
                      NameCase{"DotsInTheDirectoryAndTheName",
                               "/db/x.y/ab.c.idx", "/db/x.y/AB.C.DB", "/db/x.y/AB.C.IDX"},
                      NameCase{"NoDirectory", "ab.db", nullptr, nullptr},    // no directory
                      NameCase{"NoExtension", "/db/ab", nullptr, nullptr},   // no extension
                      NameCase{"ExtensionOfOneCharacter", "/db/ab.", nullptr, nullptr},  // extension of one character
                      NameCase{"Dot", "/db/.", nullptr, nullptr}, NameCase{"DotDot", "/db/..", nullptr, nullptr},
                      NameCase{"EmptyBaseName", "/db/.db", nullptr, nullptr},  // empty base name
                      NameCase{"Empty", "", nullptr, nullptr}, NameCase{"Null", nullptr, nullptr, nullptr}),
    zyn::test::NamedCase());

TEST(IsamNamesLimits, BaseOfSixtyFiveAndPathBeyondLimitFail) {
  char df[ISAM_MAX_PATH + 1];
  EXPECT_EQ(I_mknames(("/d/" + std::string(64, 'a') + ".DB").c_str(), df, nullptr), OK);
  EXPECT_EQ(I_mknames(("/d/" + std::string(65, 'a') + ".DB").c_str(), df, nullptr), I_ERROR);
  EXPECT_EQ(I_mknames(("/" + std::string(250, 'd') + "/t.DB").c_str(), df, nullptr), I_ERROR);
  EXPECT_EQ(isam_errno, 16);
}

// More names than are remembered, in turn and twice over: each gets its own
// files every time, those made again and those remembered alike.
TEST(IsamNamesRemembered, ManyNamesInTurnKeepTheirOwnFiles) {
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) {
      const std::string dir = "/db" + std::to_string(i % 7) + "/";
      const std::string name = dir + "t" + std::to_string(i) + ".db";
      char df[ISAM_MAX_PATH + 1] = "", ix[ISAM_MAX_PATH + 1] = "";
      ASSERT_EQ(I_mknames(name.c_str(), df, ix), OK) << name;
      EXPECT_EQ(std::string(df), dir + "T" + std::to_string(i) + ".DB");
      EXPECT_EQ(std::string(ix), dir + "T" + std::to_string(i) + ".IDX");
    }
  }
  // A name that fails is not remembered as made: it fails again, and its
  // neighbours that are sound are still made.
  char df[ISAM_MAX_PATH + 1];
  const std::string overlong = "/d/" + std::string(65, 'a') + ".DB";
  for (int i = 0; i < 2; ++i) {
    isam_errno = 0;
    EXPECT_EQ(I_mknames(overlong.c_str(), df, nullptr), I_ERROR);
    EXPECT_EQ(isam_errno, 16);
    ASSERT_EQ(I_mknames("/d/ok.db", df, nullptr), OK);
    EXPECT_STREQ(df, "/d/OK.DB");
  }
}

// A relative name follows the current directory every time.
TEST(IsamNamesRelative, FollowsTheCurrentDirectoryAcrossCalls) {
  zyn::test::TempDir a, b;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char df[ISAM_MAX_PATH + 1], ix[ISAM_MAX_PATH + 1];
  ASSERT_EQ(chdir(a.path().c_str()), 0);
  char real_a[4096], real_b[4096];
  ASSERT_NE(getcwd(real_a, sizeof real_a), nullptr);
  ASSERT_EQ(I_mknames("x/t.db", df, ix), OK);
  EXPECT_EQ(std::string(df), std::string(real_a) + "/x/T.DB");
  ASSERT_EQ(chdir(b.path().c_str()), 0);
  ASSERT_NE(getcwd(real_b, sizeof real_b), nullptr);
  ASSERT_EQ(I_mknames("x/t.db", df, ix), OK);
  EXPECT_EQ(std::string(df), std::string(real_b) + "/x/T.DB");
  EXPECT_EQ(std::string(ix), std::string(real_b) + "/x/T.IDX");
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(IsamNamesRelative, ResolvedAgainstCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  const std::string parent = here.substr(0, here.find_last_of('/'));
  char df[ISAM_MAX_PATH + 1];
  ASSERT_EQ(I_mknames("x/t.db", df, nullptr), OK);
  EXPECT_EQ(std::string(df), here + "/x/T.DB");
  ASSERT_EQ(I_mknames("./x/t.db", df, nullptr), OK);
  EXPECT_EQ(std::string(df), here + "/x/T.DB");
  ASSERT_EQ(I_mknames("../x/t.db", df, nullptr), OK);
  EXPECT_EQ(std::string(df), (parent.empty() ? std::string() : parent) + "/x/T.DB");
}

// Bad data files: the documented error, never a crash.
TEST_F(IsamData, TruncatedOrForeignDataFilesAreRefused) {
  struct Case {
    const char *what;
    std::vector<unsigned char> bytes;
    int err;
  };
  const std::vector<unsigned char> good = {2, 0, 0, 0, 1, 0, 0, 0, 'F', 0};
  const Case cases[] = {
      {"empty", {}, 7},
      {"short header", {2, 0, 0}, 7},
      {"name area beyond the end", {100, 0, 0, 0, 1, 0, 0, 0, 'F', 0}, 7},
      {"negative length", {0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0}, 24},
      {"more fields than names", {2, 0, 0, 0, 2, 0, 0, 0, 'F', 0}, 24},
      {"names not ended", {2, 0, 0, 0, 1, 0, 0, 0, 'F', 'G'}, 24},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, 24},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ISAMDB *db = one_field();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(iclose_db(db), OK);
    zyn::isamtest::write_bytes(path("T.DB"), c.bytes);
    EXPECT_EQ(iopen_db(path("T.DB").c_str()), nullptr);
    EXPECT_EQ(isam_errno, c.err);
    zyn::isamtest::write_bytes(path("T.DB"), good);
    db = iopen_db(path("T.DB").c_str());
    ASSERT_NE(db, nullptr);  // the failed open left nothing behind
    ASSERT_EQ(iclose_db(db), OK);
  }
}

// A data file cut inside a record: reading it gives 7, the walk ends, the
// checker reports it.
TEST_F(IsamData, TruncatedRecordReadsAsIoError) {
  const char *fields[] = {"F", nullptr};
  ISAMDB *db = icreate_db(path("T.DB").c_str(), 0, fields);
  ASSERT_NE(db, nullptr);
  const char *k[] = {"F", nullptr};
  ASSERT_EQ(imkindex(db, "PRIMARY", k), OK);
  const char *v1[] = {"first", nullptr};
  const char *v2[] = {"second record", nullptr};
  ASSERT_EQ(iaddrec(db, nullptr, v1), OK);
  ASSERT_EQ(iaddrec(db, nullptr, v2), OK);
  ASSERT_EQ(iclose_db(db), OK);
  auto bytes = file_bytes(path("T.DB"));
  bytes.resize(bytes.size() - 5);
  zyn::isamtest::write_bytes(path("T.DB"), bytes);
  db = iopen_db(path("T.DB").c_str());
  ASSERT_NE(db, nullptr);
  ISAMINDEX *idx = ihandle(db, "PRIMARY");
  const char *key[] = {"second record", nullptr};
  ASSERT_EQ(ifindkey(db, idx, key), FOUND);
  char *vals[2];
  char buf[100];
  EXPECT_EQ(igetrec(db, idx, vals, buf, sizeof buf), I_ERROR);
  EXPECT_EQ(isam_errno, 7);
  EXPECT_EQ(idelrec(db, idx), I_ERROR);
  char msg[200];
  EXPECT_EQ(isam_check(db, msg, sizeof msg), I_ERROR);
  EXPECT_NE(std::strstr(msg, "past the end"), nullptr) << msg;
}

// An index key that points at a hole is refused with 24.
TEST_F(IsamData, IndexPointingAtHoleIsCorruption) {
  ISAMDB *db = one_field();
  const char *k[] = {"F", nullptr};
  ASSERT_EQ(imkindex(db, "PRIMARY", k), OK);
  const int32_t off = add_len(db, 6);
  (void)add_len(db, 6);
  ISAMINDEX *idx = ihandle(db, "PRIMARY");
  ASSERT_EQ(ifindfirst(db, idx), OK);
  // Turn the record into a hole behind the index's back.
  const unsigned char hole[4] = {0xfa, 0xff, 0xff, 0xff};
  const int fd = open(path("T.DB").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(I_dwrite(fd, off, hole, 4), 4);
  close(fd);
  char *vals[2];
  char buf[32];
  EXPECT_EQ(igetrec(db, idx, vals, buf, sizeof buf), I_ERROR);
  EXPECT_EQ(isam_errno, 24);
  EXPECT_EQ(idelrec(db, idx), I_ERROR);
  EXPECT_EQ(isam_errno, 24);
}

// A length word far beyond the end of the file never sizes a buffer: reads
// through an index are cut to the caller's buffer, deletes and index builds
// give 7, the checker names the slot.
TEST_F(IsamData, HugeLengthWordIsRefused) {
  ISAMDB *db = one_field();
  const char *k[] = {"F", nullptr};
  ASSERT_EQ(imkindex(db, "PRIMARY", k), OK);
  const int32_t off = add_len(db, 6);
  ASSERT_EQ(iclose_db(db), OK);
  auto bytes = file_bytes(path("T.DB"));
  bytes[static_cast<size_t>(off) + 0] = 0xf0;
  bytes[static_cast<size_t>(off) + 1] = 0xff;
  bytes[static_cast<size_t>(off) + 2] = 0xff;
  bytes[static_cast<size_t>(off) + 3] = 0x7f;
  zyn::isamtest::write_bytes(path("T.DB"), bytes);
  db = iopen_db(path("T.DB").c_str());
  ASSERT_NE(db, nullptr);
  ISAMINDEX *idx = ihandle(db, "PRIMARY");
  ASSERT_EQ(ifindfirst(db, idx), OK);
  char *vals[2];
  char buf[4];
  ASSERT_EQ(igetrec(db, idx, vals, buf, sizeof buf), OK);  // cut to 3 bytes
  EXPECT_STREQ(vals[0], "vvv");
  EXPECT_EQ(idelrec(db, idx), I_ERROR);
  EXPECT_EQ(isam_errno, 7);
  const char *k2[] = {"F", nullptr};
  EXPECT_EQ(imkindex(db, "SECOND", k2), I_ERROR);
  EXPECT_EQ(isam_errno, 7);
  char msg[200];
  EXPECT_EQ(isam_check(db, msg, sizeof msg), I_ERROR);
  EXPECT_NE(std::strstr(msg, "past the end"), nullptr) << msg;
}

// Index keys and free-space entries share one B-tree.  Deleting every
// record in key order frees slots (free-space entries are added, changed and
// merged) while the index loses its keys; with keys of 50 to 200 letters the
// tree has inner nodes of both kinds of entry.  Whichever handle splits,
// merges or places a separator, the tree keeps one order: the checker passes
// after every step and every delete finds its key, in mixed case as in lower
// case.
struct KeyLetters {
  const char *name;
  const char *letters;
};

std::ostream &operator<<(std::ostream &os, const KeyLetters &k) { return os << k.name; }

class IndexFileOrder : public zyn::isamtest::TempDirTest, public ::testing::WithParamInterface<KeyLetters> {};

TEST_P(IndexFileOrder, DeletingEveryRecordInKeyOrderKeepsTheTreeSound) {
  const std::string letters = GetParam().letters;
  const char *fields[] = {"K", "V", nullptr};
  ISAMDB *db = icreate_db(path("MC.DB").c_str(), 0, fields);
  ASSERT_NE(db, nullptr) << isam_errtext(isam_errno);
  const char *key_fields[] = {"K", nullptr};
  ASSERT_EQ(imkindex(db, "PRIMARY", key_fields), OK);
  ISAMINDEX *idx = ihandle(db, "PRIMARY");
  ASSERT_NE(idx, nullptr);
  auto less = [](const std::string &a, const std::string &b) {
    return cb_defcmp(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) < 0;
  };
  std::set<std::string, decltype(less)> keys(less);
  std::mt19937 rng(1);
  std::uniform_int_distribution<size_t> letter(0, letters.size() - 1);
  while (keys.size() < 300) {
    std::string k(std::uniform_int_distribution<size_t>(50, 200)(rng), ' ');
    for (char &c : k) c = letters[letter(rng)];
    if (!keys.insert(k).second) continue;
    char v[16];
    std::snprintf(v, sizeof v, "%+011d", static_cast<int>(keys.size()));
    const char *vals[] = {k.c_str(), v, nullptr};
    ASSERT_EQ(iaddrec(db, nullptr, vals), OK) << isam_errtext(isam_errno);
  }
  expect_sound(db);
  int n = 0;
  for (const std::string &k : keys) {
    SCOPED_TRACE("delete " + std::to_string(++n) + ": " + k);
    const char *kv[] = {k.c_str(), nullptr};
    ASSERT_EQ(ifindkey(db, idx, kv), FOUND);
    ASSERT_EQ(idelrec(db, idx), OK) << isam_errtext(isam_errno) << " (" << cb_err << "/" << cb_fcn
                                                     << "/" << cb_con << ")";
    char msg[256] = "";
    ASSERT_EQ(isam_check(db, msg, sizeof msg), OK) << msg;
  }
  EXPECT_EQ(ifindfirst(db, idx), EOI);
}

INSTANTIATE_TEST_SUITE_P(KeyCase, IndexFileOrder,
                         ::testing::Values(KeyLetters{"MixedCase", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
                                           KeyLetters{"LowerCase", "abcdefghijklmnopqrstuvwxyz"}),
                         zyn::test::NamedCase());

}  // namespace

namespace {

// A record's bytes split into values: every value, empty ones too, whatever
// the record's length against eight bytes; values missing from the record
// are null, values beyond the field count are left out.
struct SplitCase {
  const char *name;
  std::string bytes;  // the record's bytes (a NUL is added behind them, as a read leaves it)
  int nfields;
  std::vector<const char *> want;  // null: no value
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, ValuesStartAtTheRecordAndBehindEveryNul) {
  const SplitCase &c = GetParam();
  std::vector<char> buf(c.bytes.begin(), c.bytes.end());
  buf.push_back('\0');
  std::vector<char *> values(static_cast<size_t>(c.nfields) + 1, reinterpret_cast<char *>(&buf));
  I_split(buf.data(), static_cast<int32_t>(c.bytes.size()), c.nfields, values.data());
  ASSERT_EQ(c.want.size(), static_cast<size_t>(c.nfields));
  for (int i = 0; i < c.nfields; ++i) {
    if (c.want[i] == nullptr) {
      EXPECT_EQ(values[i], nullptr) << "value " << i;
    } else {
      ASSERT_NE(values[i], nullptr) << "value " << i;
      EXPECT_STREQ(values[i], c.want[i]) << "value " << i;
    }
  }
  EXPECT_EQ(values[c.nfields], nullptr) << "the list ends with a null";
}

// The same changes on two tables, one with the B-tree's short cuts (the
// deletes that follow the path of the look-up or of an earlier delete, the
// leaf merge in place) and one without: deletes of runs of rows and of
// single rows, rewrites that grow, shrink or move a row, adds that fill
// holes, each flush entering the freed slots as free space.  Results and
// both files must be the same byte for byte.
TEST_F(IsamData, TablesGetTheSameFilesWithAndWithoutShortCuts) {
  struct Restore {
    ~Restore() { zyn::btree::set_shortcuts(true); }
  } restore;
  const char *fields[] = {"K", "V", "W", nullptr};
  const char *pk[] = {"K", nullptr};
  const char *vw[] = {"V", "K", nullptr};
  ISAMDB *db[2];
  for (int t = 0; t < 2; ++t) {
    db[t] = icreate_db(path(t == 0 ? "FAST.DB" : "SLOW.DB").c_str(), 512, fields);  // small blocks: a deep tree
    ASSERT_NE(db[t], nullptr) << isam_errtext(isam_errno);
    ASSERT_EQ(imkindex(db[t], "PRIMARY", pk), OK);
    ASSERT_EQ(imkindex(db[t], "BYV", vw), OK);
  }
  std::mt19937 rng(2718);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto key = [](int k) {
    char b[16];
    std::snprintf(b, sizeof b, "%06d", k);
    return std::string(b);
  };
  // Runs one change on both tables and compares the results.
  auto both = [&](const std::function<int(ISAMDB *)> &change) {
    int rc[2];
    for (int t = 0; t < 2; ++t) {
      zyn::btree::set_shortcuts(t == 0);
      rc[t] = change(db[t]);
    }
    EXPECT_EQ(rc[0], rc[1]);
    return rc[0];
  };
  std::set<int> rows;
  for (int step = 0; step < 3000 && !HasFailure(); ++step) {
    const int p = pick(100);
    if (p < 45 || rows.size() < 50) {
      const int k = pick(4000);
      const std::string v(static_cast<size_t>(1 + pick(60)), static_cast<char>('a' + pick(26)));
      const std::string ks = key(k);
      const char *vals[] = {ks.c_str(), v.c_str(), "w", nullptr};
      if (both([&](ISAMDB *d) { return iaddrec(d, nullptr, vals); }) == OK) rows.insert(k);
    } else if (p < 75) {
      // A run of rows in key order, as a DELETE of a key range.
      auto it = rows.lower_bound(pick(4000));
      for (int n = 1 + pick(40); n > 0 && it != rows.end(); --n) {
        const std::string ks = key(*it);
        const char *kv[] = {ks.c_str(), nullptr};
        EXPECT_EQ(both([&](ISAMDB *d) {
                    const int f = ifindkey(d, ihandle(d, "PRIMARY"), kv);
                    return f == FOUND ? idelrec(d, ihandle(d, "PRIMARY")) : f;
                  }),
                  OK);
        it = rows.erase(it);
      }
    } else if (p < 95) {
      auto it = rows.lower_bound(pick(4000));
      if (it == rows.end()) continue;
      const std::string ks = key(*it);
      const std::string v(static_cast<size_t>(1 + pick(90)), static_cast<char>('a' + pick(26)));
      const char *kv[] = {ks.c_str(), nullptr};
      const char *vals[] = {ks.c_str(), v.c_str(), "w", nullptr};
      EXPECT_EQ(both([&](ISAMDB *d) {
                  const int f = ifindkey(d, ihandle(d, "PRIMARY"), kv);
                  return f == FOUND ? irewrec(d, ihandle(d, "PRIMARY"), vals) : f;
                }),
                OK);
    } else {
      EXPECT_EQ(both([](ISAMDB *d) { return iflush_db(d); }), OK);
    }
  }
  for (int t = 0; t < 2; ++t) {
    char msg[256] = "";
    EXPECT_EQ(isam_check(db[t], msg, sizeof msg), OK) << msg;
    zyn::btree::set_shortcuts(t == 0);
    ASSERT_EQ(iclose_db(db[t]), OK);
  }
  EXPECT_FALSE(hole_entries(path("FAST.IDX")).empty());
  EXPECT_TRUE(file_bytes(path("FAST.DB")) == file_bytes(path("SLOW.DB"))) << "the data files differ";
  EXPECT_TRUE(file_bytes(path("FAST.IDX")) == file_bytes(path("SLOW.IDX"))) << "the index files differ";
}

using namespace std::string_literals;
const SplitCase kSplits[] = {
    {"three short values", "a\0bc\0def\0"s, 3, {"a", "bc", "def"}},
    {"empty values", "\0\0x\0\0"s, 4, {"", "", "x", ""}},
    {"last value without its NUL", "ab\0cd"s, 2, {"ab", "cd"}},
    {"fewer values than fields", "ab\0"s, 3, {"ab", nullptr, nullptr}},
    {"more values than fields", "a\0b\0c\0d\0"s, 2, {"a", "b"}},
    {"empty record", ""s, 2, {nullptr, nullptr}},
    {"no fields", "a\0"s, 0, {}},
    {"NULs at every eighth byte", "1234567\0abcdefg\0ABCDEFG\0"s, 3, {"1234567", "abcdefg", "ABCDEFG"}},
    {"values across words", "+0000000001\0qn\0\0+0000004711\0operator\0+2147483320\0"s, 6,
     {"+0000000001", "qn", "", "+0000004711", "operator", "+2147483320"}},
    {"nineteen values", "1\0SE\0002\0+3\0\0+5\0\0qn\0O\0user1\0\0 \0operator\0\0 \0\0+12\0+4711\0+9\0"s, 19,
     {"1", "SE", "2", "+3", "", "+5", "", "qn", "O", "user1", "", " ", "operator", "", " ", "", "+12", "+4711", "+9"}},
    {"bytes above 127", "\xe9t\xe9\0\xff\0"s, 2, {"\xe9t\xe9", "\xff"}},
    {"NULs ending and starting sixteen-byte runs", "123456789012345\0\0bcdefghijklmno\0tail"s, 4,
     {"123456789012345", "", "bcdefghijklmno", "tail"}},
    {"a long last value without its NUL", "0123456789abcdef0123456789abcdef\0ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"s, 2,
     {"0123456789abcdef0123456789abcdef", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"}},
    {"sixteen empty values and more", std::string(40, '\0'), 17,
     {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
    {"fewer fields than the NULs of a run", "a\0b\0c\0d\0e\0f\0g\0h\0i\0j\0"s, 3, {"a", "b", "c"}},
};

INSTANTIATE_TEST_SUITE_P(Records, Split, ::testing::ValuesIn(kSplits), zyn::test::NamedCase{});

}  // namespace
