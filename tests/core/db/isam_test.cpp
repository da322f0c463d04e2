// ISAM indexes and record operations: PRIMARY and a second index, keys equal
// without regard to case, cursors after deletes, the "Physical Index", the
// error numbers, and two processes sharing a table under its locks: readers
// side by side under shared locks, a writer in its turn.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "core/base/lpdiag.h"
#include "tests/core/db/isam_fixture.h"
#include "tests/core/db/keep_seam.h"
#include "tests/support/child.h"
#include "util/kox_fileio.h"

namespace {

class Isam : public zyn::isamtest::TempDirTest {
 protected:
  // Table T (K, V, W) with PRIMARY over K and BYVW over (V, W).
  ISAMDB *kvw() {
    const char *fields[] = {"K", "V", "W", nullptr};
    ISAMDB *db = icreate_db(path("T.DB").c_str(), 0, fields);
    EXPECT_NE(db, nullptr) << isam_errtext(isam_errno);
    const char *pk[] = {"K", nullptr};
    const char *vw[] = {"v", "W", nullptr};  // field names match without regard to case
    EXPECT_EQ(imkindex(db, "PRIMARY", pk), OK);
    EXPECT_EQ(imkindex(db, "BYVW", vw), OK);
    return db;
  }
  static void add(ISAMDB *db, const char *k, const char *v, const char *w) {
    const char *vals[] = {k, v, w, nullptr};
    ASSERT_EQ(iaddrec(db, nullptr, vals), OK) << isam_errtext(isam_errno);
  }
  static void add4(ISAMDB *db, const char *a, const char *b, const char *c, const char *d) {
    const char *vals[] = {a, b, c, d, nullptr};
    ASSERT_EQ(iaddrec(db, nullptr, vals), OK) << isam_errtext(isam_errno);
  }
  // The current record of idx as "K/V/W".
  static std::string current(ISAMDB *db, ISAMINDEX *idx) {
    char *vals[4];
    char buf[128];
    const int rc = igetrec(db, idx, vals, buf, sizeof buf);
    if (rc != OK) return "rc " + std::to_string(rc);
    return std::string(vals[0]) + "/" + vals[1] + "/" + vals[2];
  }
  // The offset of the record with key k, idx standing on it.
  static int32_t offset_of(ISAMDB *db, ISAMINDEX *idx, const char *k) {
    const char *key[] = {k, nullptr};
    EXPECT_EQ(ifindkey(db, idx, key), FOUND) << k;
    int len = 0;
    int32_t off = 0;
    EXPECT_EQ(isam_getpos(db, idx, nullptr, 0, &len, &off), OK);
    return off;
  }
  // Every record in the order of idx.
  static std::vector<std::string> walk(ISAMDB *db, ISAMINDEX *idx) {
    std::vector<std::string> out;
    for (int st = ifindfirst(db, idx); st == OK; st = ifindnext(db, idx)) out.push_back(current(db, idx));
    return out;
  }
};

// A read of the first values only gives igetrec's texts, whether the
// record lies whole in a cached block of the data file (its values are then
// read where they lie) or crosses a block boundary, was rewritten shorter in
// its slot, or is longer than the buffer (cut as igetrec cuts it); the
// values after the first ones are null for one entry and untouched beyond.
TEST_F(Isam, AReadOfTheFirstValuesGivesTheTextsOfAWholeRead) {
  ISAMDB *db = kvw();
  ASSERT_NE(db, nullptr);
  for (int i = 0; i < 400; ++i) {
    char k[16];
    std::snprintf(k, sizeof k, "k%04d", i);
    const std::string v(static_cast<size_t>(1 + (i * 37) % 90), static_cast<char>('a' + i % 26));
    add(db, k, v.c_str(), i % 3 == 0 ? "" : "w");
  }
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  for (int i = 0; i < 400; i += 7) {  // shorter values stay in their slots
    char k[16];
    std::snprintf(k, sizeof k, "k%04d", i);
    const char *key[] = {k, nullptr};
    ASSERT_EQ(ifindkey(db, primary, key), FOUND);
    const char *vals[] = {k, "s", "", nullptr};
    ASSERT_EQ(irewrec(db, primary, vals), OK);
  }
  ASSERT_EQ(iclose_db(db), OK);
  db = iopen_db(path("T.DB").c_str());  // opened with the data file's cache
  ASSERT_NE(db, nullptr);
  int in_place = 0, copied = 0, cut = 0;
  for (const char *name : {"PRIMARY", "BYVW", ISAM_PHYSICAL_INDEX}) {
    ISAMINDEX *idx = ihandle(db, name);
    ASSERT_NE(idx, nullptr);
    char *none[5] = {};
    char nbuf[8];
    EXPECT_EQ(igetrec_view(db, idx, none, 3, nbuf, sizeof nbuf), igetrec(db, idx, none, nbuf, sizeof nbuf)) << name;
    int rows = 0;
    for (int st = ifindfirst(db, idx); st == OK; st = ifindnext(db, idx), ++rows) {
      for (const int size : {256, 40}) {
        char *whole[4] = {};
        char wbuf[256];
        ASSERT_EQ(igetrec(db, idx, whole, wbuf, size), OK);
        for (int n = 0; n <= 4; ++n) {
          char mark[] = "untouched";
          char *part[5] = {mark, mark, mark, mark, mark};
          char pbuf[256];
          ASSERT_EQ(igetrec_view(db, idx, part, n, pbuf, size), OK);
          const int read = std::min(n, 3);
          for (int f = 0; f < read; ++f) {
            if (whole[f] == nullptr) {  // a record cut short
              EXPECT_EQ(part[f], nullptr) << name << " field " << f;
            } else {
              ASSERT_NE(part[f], nullptr) << name << " field " << f;
              EXPECT_STREQ(part[f], whole[f]) << name << " field " << f;
            }
          }
          EXPECT_EQ(part[read], nullptr);
          for (int f = read + 1; f < 5; ++f) EXPECT_EQ(part[f], mark);
          if (n == 3 && size == 256) (part[0] >= pbuf && part[0] < pbuf + sizeof pbuf ? copied : in_place) += 1;
          if (n == 3 && size == 40 && whole[2] == nullptr) ++cut;
        }
      }
    }
    EXPECT_EQ(rows, 400) << name;
    char *end[5] = {};
    char ebuf[64];
    EXPECT_EQ(igetrec_view(db, idx, end, 3, ebuf, sizeof ebuf), EOI) << name;
  }
  EXPECT_GT(in_place, 0);
  EXPECT_GT(copied, 0);  // records across a block boundary
  EXPECT_GT(cut, 0);
  EXPECT_EQ(iclose_db(db), OK);
}

// A step that reads the record it reaches walks the records of ifindnext
// with igetrec's texts, on every kind of index, from the first record on
// and from before the first; at the end it reads nothing, and a read it
// cannot make still leaves the step made.
TEST_F(Isam, AStepThatReadsItsRecordWalksAsFindNextAndGetRec) {
  ISAMDB *db = kvw();
  ASSERT_NE(db, nullptr);
  for (int i = 0; i < 300; ++i) {
    char k[16], v[16];
    std::snprintf(k, sizeof k, "k%03d", (i * 7) % 300);
    std::snprintf(v, sizeof v, "v%d", i % 5);
    add(db, k, v, std::string(static_cast<size_t>(i % 40), 'w').c_str());
  }
  ASSERT_EQ(iclose_db(db), OK);
  db = iopen_db(path("T.DB").c_str());
  ASSERT_NE(db, nullptr);
  for (const char *name : {"PRIMARY", "BYVW", ISAM_PHYSICAL_INDEX}) {
    SCOPED_TRACE(name);
    ISAMINDEX *idx = ihandle(db, name);
    ASSERT_NE(idx, nullptr);
    const std::vector<std::string> want = walk(db, idx);
    ASSERT_EQ(want.size(), 300u);
    for (const bool from_start : {true, false}) {
      std::vector<std::string> got;
      char *vals[4] = {};
      char buf[128];
      int read = 0;
      int st = OK;
      if (from_start) {
        ASSERT_EQ(ifindfirst(db, idx), OK);
        got.push_back(current(db, idx));
      } else if (std::string(name) != ISAM_PHYSICAL_INDEX) {
        ASSERT_EQ(ifindfirst(db, idx), OK);
        ASSERT_EQ(ifindprev(db, idx), BOI);  // before the first: the step finds it
      } else {
        continue;
      }
      while ((st = inextrec_view(db, idx, vals, 3, buf, sizeof buf, &read)) == OK) {
        ASSERT_EQ(read, OK);
        got.push_back(std::string(vals[0]) + "/" + vals[1] + "/" + vals[2]);
        EXPECT_EQ(current(db, idx), got.back());  // the cursor stands on it
      }
      EXPECT_EQ(st, EOI);
      EXPECT_EQ(read, I_ERROR);
      EXPECT_EQ(got, want);
    }
    ASSERT_EQ(ifindfirst(db, idx), OK);
    int read = OK;
    char buf[16];
    EXPECT_EQ(inextrec_view(db, idx, nullptr, 3, buf, sizeof buf, &read), OK);
    EXPECT_EQ(read, I_ERROR);
    EXPECT_EQ(isam_errno, 5);
    EXPECT_EQ(current(db, idx), want[1]);
  }
  EXPECT_EQ(iclose_db(db), OK);
}

TEST_F(Isam, SecondInitFailsAndKeepsTheFirst) {
  ASSERT_EQ(isaminit(10, 8192), OK);
  EXPECT_EQ(isaminit(10, 8192), I_ERROR);
  EXPECT_EQ(isam_errno, 22);
  EXPECT_EQ(cbnbufs(), 10);
  const char *fields[] = {"A", nullptr};
  EXPECT_NE(icreate_db(path("T.DB").c_str(), 0, fields), nullptr);
}

TEST_F(Isam, ErrorTexts) {
  EXPECT_STREQ(isam_errtext(0), "No Isam error");
  EXPECT_STREQ(isam_errtext(9), "Error from cbt level");
  EXPECT_STREQ(isam_errtext(16), "Cannot construct name of file");
  EXPECT_STREQ(isam_errtext(23), "Table currently locked");
  EXPECT_STREQ(isam_errtext(24), "Isam data file possibly corrupted");
  EXPECT_STREQ(isam_errtext(25), "Unknown isam error number");
  EXPECT_STREQ(isam_errtext(-1), "Unknown isam error number");
}

TEST_F(Isam, OpenCreateOrRemoveWhileOpenFailWithThree) {
  ISAMDB *db = kvw();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(iopen_db(path("t.db").c_str()), nullptr);  // the same normalised name
  EXPECT_EQ(isam_errno, 3);
  // The same file under another spelling is refused too, instead of waiting
  // for this process's own lock.
  EXPECT_EQ(iopen_db((dir_ + "//./T.DB").c_str()), nullptr);
  EXPECT_EQ(isam_errno, 3);
  ASSERT_EQ(symlink(path("T.DB").c_str(), path("ALIAS.DB").c_str()), 0);
  EXPECT_EQ(iopen_db(path("ALIAS.DB").c_str()), nullptr);
  EXPECT_EQ(isam_errno, 3);
  const char *fields[] = {"A", nullptr};
  EXPECT_EQ(icreate_db(path("T.DB").c_str(), 0, fields), nullptr);
  EXPECT_EQ(isam_errno, 3);
  EXPECT_EQ(idestroy_db(path("T.DB").c_str()), I_ERROR);
  EXPECT_EQ(isam_errno, 3);
  EXPECT_EQ(iclose_db(db), OK);
  EXPECT_EQ(iclose_db(db), I_ERROR);  // no longer open
  EXPECT_EQ(isam_errno, 1);
  EXPECT_EQ(idestroy_db(path("T.DB").c_str()), OK);
  EXPECT_FALSE(std::filesystem::exists(path("T.DB")));
  EXPECT_FALSE(std::filesystem::exists(path("T.IDX")));
  EXPECT_EQ(idestroy_db(path("T.DB").c_str()), I_ERROR);
  EXPECT_EQ(isam_errno, 10);
}

TEST_F(Isam, IndexDefinitionsAndNumbers) {
  const char *fields[] = {"K", "V", "W", nullptr};
  ISAMDB *db = icreate_db(path("T.DB").c_str(), 0, fields);
  ASSERT_NE(db, nullptr);
  add(db, "c", "3", "x");
  add(db, "a", "1", "y");
  add(db, "b", "2", "z");
  const char *pk[] = {"k", nullptr};
  ASSERT_EQ(imkindex(db, "PRIMARY", pk), OK);
  ISAMINDEX *primary = ihandle(db, "primary");
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->number, 1);                // the first named index
  EXPECT_EQ(current(db, primary), "a/1/y");     // stands on its first key
  EXPECT_EQ(walk(db, primary), (std::vector<std::string>{"a/1/y", "b/2/z", "c/3/x"}));
  EXPECT_EQ(imkindex(db, "Primary", pk), I_ERROR);
  EXPECT_EQ(isam_errno, 17);
  const char *bad[] = {"K", "NOPE", nullptr};
  EXPECT_EQ(imkindex(db, "OTHER", bad), I_ERROR);
  EXPECT_EQ(isam_errno, 18);
  EXPECT_EQ(ihandle(db, "OTHER"), nullptr);
  EXPECT_EQ(isam_errno, 8);
  const char *vw[] = {"W", "V", nullptr};
  ASSERT_EQ(imkindex(db, "BYWV", vw), OK);
  const char *const *names = igetidxnames(db);
  EXPECT_STREQ(names[0], "BYWV");  // newest first
  EXPECT_STREQ(names[1], "PRIMARY");
  EXPECT_STREQ(names[2], ISAM_PHYSICAL_INDEX);
  EXPECT_EQ(names[3], nullptr);
  const char *const *kf = igetidxfldnames(db, ihandle(db, "BYWV"));
  EXPECT_STREQ(kf[0], "W");
  EXPECT_STREQ(kf[1], "V");
  EXPECT_EQ(kf[2], nullptr);
  expect_sound(db);
  // The definitions survive a close and reopen.
  ASSERT_EQ(iclose_db(db), OK);
  db = iopen_db(path("T.DB").c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(ihandle(db, "BYWV")->number, 2);
  EXPECT_EQ(walk(db, ihandle(db, "BYWV")), (std::vector<std::string>{"c/3/x", "a/1/y", "b/2/z"}));
  expect_sound(db);
}

// A key field with an order sorts by the number its text holds: signed and
// unsigned 32-bit integers and floats, an empty text first; the definition
// keeps the orders across a close, ifindkey finds by the number's text, the
// checker knows the keys, and a text that holds no number keeps its text.
TEST_F(Isam, KeyFieldsOrderedByTheirNumbers) {
  const char *fields[] = {"K", "I", "U", "F", nullptr};
  ISAMDB *db = icreate_db(path("T.DB").c_str(), 0, fields);
  ASSERT_NE(db, nullptr);
  const char *by_i[] = {"=II", nullptr};
  const char *by_u[] = {"=UU", nullptr};
  const char *by_f[] = {"=FF", nullptr};
  const char *by_fk[] = {"=ff", "K", nullptr};  // order letter and name without regard to case
  ASSERT_EQ(imkindex(db, "BYI", by_i), OK);
  ASSERT_EQ(imkindex(db, "BYU", by_u), OK);
  ASSERT_EQ(imkindex(db, "BYF", by_f), OK);
  const char *bad_order[] = {"=XI", nullptr};
  EXPECT_EQ(imkindex(db, "BAD", bad_order), I_ERROR);
  EXPECT_EQ(isam_errno, 18);
  // K: the order each index must give.  U holds times stored as the 32-bit
  // integer of their bits: -2085978496 is 2040, after 2024 (1704067200).
  struct Row {
    const char *k, *i, *u, *f;
  } rows[] = {
      {"a", "+0000000000", "+1704067200", "+0.0000000000E+00"},
      {"b", "+2147483647", "-2085978496", "+1.0000000000E+10"},
      {"c", "-2147483648", "+0000000000", "-1.0000000000E+10"},
      {"d", "-0000000001", "-0000000001", "-5.0000000000E-01"},
      {"e", "", "", ""},
      {"f", "+0000000002", "+2147483647", "+2.5000000000E-01"},
  };
  for (const Row &r : rows) add4(db, r.k, r.i, r.u, r.f);
  ASSERT_EQ(imkindex(db, "BYFK", by_fk), OK);
  auto keys = [&](const char *index) {
    std::string out;
    ISAMINDEX *idx = ihandle(db, index);
    for (int st = ifindfirst(db, idx); st == OK; st = ifindnext(db, idx)) {
      char *vals[5];
      char buf[128];
      EXPECT_EQ(igetrec(db, idx, vals, buf, sizeof buf), OK);
      out += vals[0];
    }
    return out;
  };
  auto check = [&] {
    EXPECT_EQ(keys("BYI"), "ecdafb");
    EXPECT_EQ(keys("BYU"), "ecafbd");
    EXPECT_EQ(keys("BYF"), "ecdafb");
    EXPECT_EQ(keys("BYFK"), "ecdafb");
    expect_sound(db);
  };
  check();
  const char *two[] = {"+0000000002", nullptr};
  ISAMINDEX *byi = ihandle(db, "BYI");
  ASSERT_EQ(ifindkey(db, byi, two), FOUND);
  char *vals[5];
  char buf[128];
  ASSERT_EQ(igetrec(db, byi, vals, buf, sizeof buf), OK);
  EXPECT_STREQ(vals[0], "f");
  const char *const *specs = igetidxfldspecs(db, ihandle(db, "BYFK"));
  ASSERT_NE(specs, nullptr);
  EXPECT_STREQ(specs[0], "=FF");
  EXPECT_STREQ(specs[1], "K");
  EXPECT_EQ(specs[2], nullptr);
  const char *const *names = igetidxfldnames(db, ihandle(db, "BYFK"));
  EXPECT_STREQ(names[0], "F");
  ASSERT_EQ(iclose_db(db), OK);
  db = iopen_db(path("T.DB").c_str());
  ASSERT_NE(db, nullptr);
  add4(db, "g", "-0000000100", "+0000000005", "-2.0000000000E+00");
  add4(db, "h", "x", "x", "x");  // no number: kept as its text
  EXPECT_EQ(keys("BYI"), "ecgdafbh");
  expect_sound(db);
}

// irmindex removes an index's keys and definition and leaves the others;
// its handle is no longer the table's.
TEST_F(Isam, RemovedIndexLeavesNoKeysAndNoDefinition) {
  ISAMDB *db = kvw();
  for (int i = 0; i < 200; ++i) {
    const std::string k = "k" + std::to_string(i);
    add(db, k.c_str(), std::to_string(i % 7).c_str(), "w");
  }
  ISAMINDEX *old = ihandle(db, "BYVW");
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(irmindex(db, "byvw"), OK);
  EXPECT_EQ(ihandle(db, "BYVW"), nullptr);
  EXPECT_EQ(ifindfirst(db, old), I_ERROR);
  EXPECT_EQ(isam_errno, 2);
  EXPECT_EQ(irmindex(db, "BYVW"), I_ERROR);
  EXPECT_EQ(isam_errno, 8);
  EXPECT_EQ(irmindex(db, ISAM_PHYSICAL_INDEX), I_ERROR);
  EXPECT_EQ(isam_errno, 6);
  expect_sound(db);
  EXPECT_EQ(walk(db, ihandle(db, "PRIMARY")).size(), 200u);
  // The number is free again, and the name: a new index takes both.
  const char *w[] = {"W", nullptr};
  ASSERT_EQ(imkindex(db, "BYVW", w), OK);
  EXPECT_EQ(ihandle(db, "BYVW")->number, 2);
  ASSERT_EQ(iclose_db(db), OK);
  db = iopen_db(path("T.DB").c_str());
  ASSERT_NE(db, nullptr);
  const char *const *kf = igetidxfldnames(db, ihandle(db, "BYVW"));
  EXPECT_STREQ(kf[0], "W");
  EXPECT_EQ(kf[1], nullptr);
  EXPECT_EQ(walk(db, ihandle(db, "BYVW")).size(), 200u);
  expect_sound(db);
}

TEST_F(Isam, KeysDifferingInCaseAreEqual) {
  ISAMDB *db = kvw();
  add(db, "ab", "1", "x");
  add(db, "AB", "2", "y");
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  const char *key[] = {"Ab", nullptr};
  ASSERT_EQ(ifindkey(db, primary, key), FOUND);
  EXPECT_EQ(current(db, primary), "ab/1/x");  // the lower data-file offset first
  ASSERT_EQ(ifindnext(db, primary), OK);
  EXPECT_EQ(current(db, primary), "AB/2/y");
  EXPECT_EQ(ifindnext(db, primary), EOI);
  const char *missing[] = {"aa", nullptr};
  EXPECT_EQ(ifindkey(db, primary, missing), NOTFOUND);
  EXPECT_EQ(current(db, primary), "ab/1/x");  // on the next greater key
  const char *beyond[] = {"zz", nullptr};
  EXPECT_EQ(ifindkey(db, primary, beyond), NOTFOUND);
  EXPECT_EQ(igetrec(db, primary, nullptr, nullptr, 0), EOI);
}

TEST_F(Isam, EmptyIndexFirstIsEoiLastIsBoi) {
  ISAMDB *db = kvw();
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  ISAMINDEX *byvw = ihandle(db, "BYVW");
  EXPECT_EQ(ifindfirst(db, primary), EOI);
  EXPECT_EQ(ifindlast(db, primary), BOI);
  // An index of another table's keys stays apart: keys of PRIMARY only.
  add(db, "k", "v", "w");
  EXPECT_EQ(ifindlast(db, primary), OK);
  EXPECT_EQ(ifindprev(db, primary), BOI);
  EXPECT_EQ(ifindnext(db, primary), OK);  // from BOI: the first
  EXPECT_EQ(ifindlast(db, byvw), OK);
  EXPECT_EQ(ifindnext(db, byvw), EOI);  // the free-space and other entries lie beyond
  EXPECT_EQ(ifindprev(db, byvw), OK);   // from EOI: the last
}

TEST_F(Isam, ReadBeforePositioningAndAfterEnd) {
  ISAMDB *db = kvw();
  add(db, "k", "v", "w");
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  char *vals[4];
  char buf[64];
  ASSERT_EQ(iclose_db(db), OK);
  db = iopen_db(path("T.DB").c_str());
  primary = ihandle(db, "PRIMARY");
  EXPECT_EQ(igetrec(db, primary, vals, buf, sizeof buf), BOI);  // never positioned
  EXPECT_EQ(ifindfirst(db, primary), OK);
  EXPECT_EQ(ifindnext(db, primary), EOI);
  EXPECT_EQ(igetrec(db, primary, vals, buf, sizeof buf), EOI);
  EXPECT_EQ(idelrec(db, primary), I_ERROR);
  EXPECT_EQ(isam_errno, 4);
}

TEST_F(Isam, PhysicalIndexRefusesKeyOperations) {
  ISAMDB *db = kvw();
  add(db, "k", "v", "w");
  ISAMINDEX *phys = ihandle(db, ISAM_PHYSICAL_INDEX);
  const char *key[] = {"k", nullptr};
  int (*const ops[])(ISAMDB *, ISAMINDEX *) = {ifindlast, ifindprev, imarkrec, ifindmark};
  for (auto op : ops) {
    EXPECT_EQ(op(db, phys), I_ERROR);
    EXPECT_EQ(isam_errno, 6);
  }
  EXPECT_EQ(ifindkey(db, phys, key), I_ERROR);
  EXPECT_EQ(isam_errno, 6);
  ASSERT_EQ(ifindfirst(db, phys), OK);
  EXPECT_EQ(current(db, phys), "k/v/w");
}

TEST_F(Isam, GoToMarkWithoutMarkFailsWithNine) {
  ISAMDB *db = kvw();
  add(db, "k", "v", "w");
  EXPECT_EQ(ifindmark(db, ihandle(db, "PRIMARY")), I_ERROR);
  EXPECT_EQ(isam_errno, 9);
}

TEST_F(Isam, HandlesAreChecked) {
  ISAMDB *db = kvw();
  const char *fields[] = {"X", nullptr};
  ISAMDB *other = icreate_db(path("O.DB").c_str(), 0, fields);
  ASSERT_NE(other, nullptr);
  ISAMINDEX *foreign = ihandle(other, ISAM_PHYSICAL_INDEX);
  const char *vals[] = {"a", "b", "c", nullptr};
  EXPECT_EQ(iaddrec(db, foreign, vals), I_ERROR);
  EXPECT_EQ(isam_errno, 2);
  EXPECT_EQ(ifindfirst(db, foreign), I_ERROR);
  EXPECT_EQ(isam_errno, 2);
  auto *bogus = reinterpret_cast<ISAMDB *>(&fields);
  EXPECT_EQ(iaddrec(bogus, nullptr, vals), I_ERROR);
  EXPECT_EQ(isam_errno, 1);
  EXPECT_EQ(ihandle(bogus, "PRIMARY"), nullptr);
  EXPECT_EQ(isam_errno, 1);
}

// Deleting the current record of a named index leaves it on the following
// record, or at EOI after the last; the "Physical Index" steps on at every
// delete.
TEST_F(Isam, DeleteLeavesIndexOnNextRecord) {
  ISAMDB *db = kvw();
  add(db, "b", "2", "x");
  add(db, "a", "1", "x");
  add(db, "c", "3", "x");
  add(db, "d", "4", "x");
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  ISAMINDEX *phys = ihandle(db, ISAM_PHYSICAL_INDEX);
  ASSERT_EQ(ifindfirst(db, phys), OK);
  EXPECT_EQ(current(db, phys), "b/2/x");
  const char *key[] = {"b", nullptr};
  ASSERT_EQ(ifindkey(db, primary, key), FOUND);
  ASSERT_EQ(idelrec(db, primary), OK);
  EXPECT_EQ(current(db, primary), "c/3/x");
  EXPECT_EQ(current(db, phys), "a/1/x");  // stepped on from the deleted b
  ASSERT_EQ(idelrec(db, primary), OK);
  EXPECT_EQ(current(db, primary), "d/4/x");
  EXPECT_EQ(current(db, phys), "d/4/x");  // wherever it stood (a), it steps on
  ASSERT_EQ(idelrec(db, primary), OK);
  EXPECT_EQ(igetrec(db, primary, nullptr, nullptr, 0), EOI);  // d was the last key
  EXPECT_EQ(current(db, phys), "rc -3");
  EXPECT_EQ(walk(db, primary), (std::vector<std::string>{"a/1/x"}));
  expect_sound(db);
}

// A saved position finds its entry again after the index moved elsewhere;
// when the entry has gone, the index stands on what now follows its place.
TEST_F(Isam, SavedPositionIsFoundAgainOrItsFollower) {
  ISAMDB *db = kvw();
  add(db, "a", "1", "x");
  add(db, "b", "1", "x");
  add(db, "c", "1", "x");
  ISAMINDEX *byvw = ihandle(db, "BYVW");  // three equal keys, in offset order
  ASSERT_EQ(ifindfirst(db, byvw), OK);
  ASSERT_EQ(ifindnext(db, byvw), OK);
  ASSERT_EQ(current(db, byvw), "b/1/x");
  int len = 0;
  int32_t off = 0;
  ASSERT_EQ(isam_getpos(db, byvw, nullptr, 0, &len, &off), OK);
  std::string key(static_cast<size_t>(len), '\0');
  char small[2];
  EXPECT_EQ(isam_getpos(db, byvw, small, sizeof small, &len, &off), I_ERROR);
  EXPECT_EQ(isam_errno, 11);
  ASSERT_EQ(isam_getpos(db, byvw, key.data(), len, &len, &off), OK);
  ASSERT_EQ(ifindlast(db, byvw), OK);
  EXPECT_EQ(isam_setpos(db, byvw, key.data(), len, off), FOUND);
  EXPECT_EQ(current(db, byvw), "b/1/x");
  // The entry goes: the following one of equal key takes its place, and
  // after the last entry of the index comes EOI.
  const char *kb[] = {"b", nullptr};
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  ASSERT_EQ(ifindkey(db, primary, kb), FOUND);
  ASSERT_EQ(idelrec(db, primary), OK);
  EXPECT_EQ(isam_setpos(db, byvw, key.data(), len, off), NOTFOUND);
  EXPECT_EQ(current(db, byvw), "c/1/x");
  ASSERT_EQ(isam_getpos(db, byvw, key.data(), len, &len, &off), OK);
  ASSERT_EQ(idelrec(db, byvw), OK);
  EXPECT_EQ(isam_setpos(db, byvw, key.data(), len, off), NOTFOUND);
  EXPECT_EQ(igetrec(db, byvw, nullptr, nullptr, 0), EOI);
  // Not on an entry, the "Physical Index", a key of another index.
  EXPECT_EQ(isam_getpos(db, byvw, nullptr, 0, &len, &off), EOI);
  ISAMINDEX *phys = ihandle(db, ISAM_PHYSICAL_INDEX);
  EXPECT_EQ(isam_getpos(db, phys, nullptr, 0, &len, &off), I_ERROR);
  EXPECT_EQ(isam_errno, 6);
  EXPECT_EQ(isam_setpos(db, phys, key.data(), len, off), I_ERROR);
  EXPECT_EQ(isam_errno, 6);
  EXPECT_EQ(isam_setpos(db, primary, key.data(), len, off), I_ERROR);
  EXPECT_EQ(isam_errno, 4);
  expect_sound(db);
}

// Add, find, read, rewrite and delete through PRIMARY and the second index,
// against a model; the checker runs after every step.  A rewrite deletes and
// adds, or (in_place) goes through irewrec.
class IsamModel : public Isam, public ::testing::WithParamInterface<bool> {};

TEST_P(IsamModel, RecordOperationsAgainstModel) {
  const bool in_place = GetParam();
  ISAMDB *db = kvw();
  ASSERT_NE(db, nullptr);
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  ISAMINDEX *byvw = ihandle(db, "BYVW");
  std::mt19937 rng(4711);
  auto lower = [](std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto word = [&](int maxlen) {
    std::string s;
    const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(maxlen));
    for (int i = 0; i < n; ++i) s += "abcABC"[rng() % 6];
    return s;
  };
  std::multiset<std::string> model;  // "K/V/W"
  for (int step = 0; step < 400; ++step) {
    const unsigned op = rng() % 10;
    if (op < 4 || model.empty()) {
      const std::string k = word(3), v = word(2), w = std::string(rng() % 40, 'w');
      add(db, k.c_str(), v.c_str(), w.c_str());
      model.insert(k + "/" + v + "/" + w);
    } else {
      // Pick a model record and find it through one of the indexes.
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      const std::string rec = *it;
      const auto s1 = rec.find('/'), s2 = rec.find('/', s1 + 1);
      const std::string k = rec.substr(0, s1), v = rec.substr(s1 + 1, s2 - s1 - 1), w = rec.substr(s2 + 1);
      const bool by_pk = (rng() & 1) != 0;
      ISAMINDEX *idx = by_pk ? primary : byvw;
      // A key in other letter case finds the same records.
      const std::string kk = (rng() & 1) ? lower(k) : k;
      const char *key1[] = {kk.c_str(), nullptr};
      const char *key2[] = {v.c_str(), w.c_str(), nullptr};
      ASSERT_EQ(ifindkey(db, idx, by_pk ? key1 : key2), FOUND) << rec;
      // Step over equal keys to the record itself.
      while (current(db, idx) != rec) ASSERT_EQ(ifindnext(db, idx), OK) << rec;
      if (op < 7 && in_place) {
        // Rewrite where it stands (in place, or moved by its new length).
        const std::string nv = word(2), nw = std::string(rng() % 40, 'w');
        const char *vals[] = {k.c_str(), nv.c_str(), nw.c_str(), nullptr};
        ASSERT_EQ(irewrec(db, idx, vals), OK) << rec;
        EXPECT_EQ(current(db, idx), k + "/" + nv + "/" + nw);
        model.erase(model.find(rec));
        model.insert(k + "/" + nv + "/" + nw);
      } else if (op < 7) {
        // Rewrite: remember the place, delete, add the new values, go back.
        ASSERT_EQ(imarkrec(db, idx), OK);
        ASSERT_EQ(idelrec(db, idx), OK);
        const std::string nv = word(2);
        add(db, k.c_str(), nv.c_str(), w.c_str());
        const int back = ifindmark(db, idx);
        ASSERT_TRUE(back == OK || back == EOI || back == BOI) << back;
        model.erase(model.find(rec));
        model.insert(k + "/" + nv + "/" + w);
      } else {
        ASSERT_EQ(idelrec(db, idx), OK);
        model.erase(model.find(rec));
      }
    }
    char msg[256];
    ASSERT_EQ(isam_check(db, msg, sizeof msg), OK) << "step " << step << ": " << msg;
  }
  // Both indexes hold every record once, in key order.
  for (ISAMINDEX *idx : {primary, byvw}) {
    const auto all = walk(db, idx);
    EXPECT_EQ(std::multiset<std::string>(all.begin(), all.end()), model);
    for (size_t i = 1; i < all.size(); ++i) {
      const std::string a = lower(all[i - 1]), b = lower(all[i]);
      if (idx == primary) {
        EXPECT_LE(a.substr(0, a.find('/')), b.substr(0, b.find('/')));
      }
    }
  }
  // And so after a reopen.
  ASSERT_EQ(iclose_db(db), OK);
  db = iopen_db(path("T.DB").c_str());
  ASSERT_NE(db, nullptr);
  expect_sound(db);
  const auto all = walk(db, ihandle(db, ISAM_PHYSICAL_INDEX));
  EXPECT_EQ(std::multiset<std::string>(all.begin(), all.end()), model);
}

INSTANTIATE_TEST_SUITE_P(Rewrite, IsamModel, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Irewrec" : "DeleteAndAdd"; });

// A rewrite that fits the record's slot keeps its offset and leaves every
// index whose key stays as it was (the index file's bytes do not change); a
// changed key is replaced; a longer record moves and takes all its keys
// along.  The index stands on the record afterwards.
TEST_F(Isam, RewriteInPlaceTouchesOnlyChangedKeys) {
  const char *fields[] = {"K", "V", "W", "X", nullptr};
  ISAMDB *db = icreate_db(path("T.DB").c_str(), 0, fields);
  ASSERT_NE(db, nullptr);
  const char *pk[] = {"K", nullptr};
  const char *vw[] = {"V", "W", nullptr};
  ASSERT_EQ(imkindex(db, "PRIMARY", pk), OK);
  ASSERT_EQ(imkindex(db, "BYVW", vw), OK);
  add4(db, "a", "1", "x", "payload-a");
  add4(db, "b", "2", "x", "payload-b");
  add4(db, "c", "3", "x", "payload-c");
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  ISAMINDEX *byvw = ihandle(db, "BYVW");
  auto offset_of = [&](ISAMINDEX *idx) {
    int len = 0;
    int32_t off = 0;
    EXPECT_EQ(isam_getpos(db, idx, nullptr, 0, &len, &off), OK);
    return off;
  };
  auto rec = [&](ISAMINDEX *idx) {
    char *vals[5];
    char buf[128];
    if (igetrec(db, idx, vals, buf, sizeof buf) != OK) return std::string("none");
    return std::string(vals[0]) + "/" + vals[1] + "/" + vals[2] + "/" + vals[3];
  };
  auto all = [&](ISAMINDEX *idx) {
    std::vector<std::string> out;
    for (int st = ifindfirst(db, idx); st == OK; st = ifindnext(db, idx)) out.push_back(rec(idx));
    return out;
  };
  const char *kb[] = {"b", nullptr};
  ASSERT_EQ(ifindkey(db, primary, kb), FOUND);
  const int32_t at = offset_of(primary);
  ASSERT_EQ(iflush_db(db), OK);
  const auto index_before = zyn::isamtest::file_bytes(path("T.IDX"));

  // Only the non-key field X, shorter: in place, no index touched (so the
  // index's stamp stays).
  const uint64_t stamp = isam_stamp(db, primary);
  EXPECT_NE(stamp, 0u);
  EXPECT_EQ(isam_stamp(db, ihandle(db, ISAM_PHYSICAL_INDEX)), 0u);
  const char *v1[] = {"b", "2", "x", "short", nullptr};
  ASSERT_EQ(irewrec(db, primary, v1), OK) << isam_errtext(isam_errno);
  EXPECT_EQ(isam_stamp(db, primary), stamp);
  EXPECT_EQ(rec(primary), "b/2/x/short");
  EXPECT_EQ(offset_of(primary), at);
  ASSERT_EQ(iflush_db(db), OK);
  EXPECT_EQ(zyn::isamtest::file_bytes(path("T.IDX")), index_before);
  expect_sound(db);

  // A key of BYVW changes: its entry is replaced, the record stays.
  const char *v2[] = {"b", "9", "x", "short", nullptr};
  ASSERT_EQ(irewrec(db, primary, v2), OK);
  EXPECT_NE(isam_stamp(db, primary), stamp);
  EXPECT_EQ(offset_of(primary), at);
  EXPECT_EQ(all(byvw).back(), "b/9/x/short");
  expect_sound(db);

  // Longer than its slot: the record moves, both keys follow, the slot
  // becomes free space; through BYVW the index stands on the record.
  const char *bv[] = {"9", "x", nullptr};
  ASSERT_EQ(ifindkey(db, byvw, bv), FOUND);
  const std::string longer(40, 'L');
  const char *v3[] = {"b", "9", "x", longer.c_str(), nullptr};
  ASSERT_EQ(irewrec(db, byvw, v3), OK);
  EXPECT_EQ(rec(byvw), "b/9/x/" + longer);
  EXPECT_NE(offset_of(byvw), at);
  ASSERT_EQ(ifindkey(db, primary, kb), FOUND);
  EXPECT_EQ(rec(primary), "b/9/x/" + longer);
  EXPECT_FALSE(zyn::isamtest::hole_entries(path("T.IDX")).empty());
  expect_sound(db);

  // Refusals change nothing: no current record (4), a key too long (11).
  ASSERT_EQ(iflush_db(db), OK);
  const auto data_before = zyn::isamtest::file_bytes(path("T.DB"));
  ASSERT_EQ(ifindfirst(db, primary), OK);
  while (ifindnext(db, primary) == OK) {
  }
  EXPECT_EQ(irewrec(db, primary, v1), I_ERROR);
  EXPECT_EQ(isam_errno, 4);
  ASSERT_EQ(ifindkey(db, primary, kb), FOUND);
  const std::string big(9000, 'k');
  const char *v4[] = {"b", big.c_str(), "x", "y", nullptr};
  EXPECT_EQ(irewrec(db, primary, v4), I_ERROR);
  EXPECT_EQ(isam_errno, 11);
  ASSERT_EQ(iflush_db(db), OK);
  EXPECT_EQ(zyn::isamtest::file_bytes(path("T.DB")), data_before);
  EXPECT_EQ(all(primary), (std::vector<std::string>{"a/1/x/payload-a", "b/9/x/" + longer, "c/3/x/payload-c"}));
  expect_sound(db);
}

// A record rewritten by its offset: only when it still holds the values
// expected (NOTFOUND otherwise, nothing changed); no cursor moves whose
// index keeps its key.
TEST_F(Isam, RewriteAtAnOffsetChecksTheRecordFirst) {
  ISAMDB *db = kvw();
  add(db, "a", "1", "x");
  add(db, "b", "2", "x");
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  ISAMINDEX *byvw = ihandle(db, "BYVW");
  const int32_t off = offset_of(db, primary, "b");
  ASSERT_EQ(ifindfirst(db, primary), OK);  // stands on a
  const char *wrong[] = {"b", "3", "x", nullptr};
  const char *old[] = {"b", "2", "x", nullptr};
  const char *now[] = {"b", "9", "x", nullptr};
  EXPECT_EQ(irewrec_at(db, off, wrong, now), NOTFOUND);
  EXPECT_EQ(walk(db, byvw), (std::vector<std::string>{"a/1/x", "b/2/x"}));
  ASSERT_EQ(ifindfirst(db, primary), OK);
  EXPECT_EQ(irewrec_at(db, off, old, now), OK) << isam_errtext(isam_errno);
  EXPECT_EQ(current(db, primary), "a/1/x");
  EXPECT_EQ(walk(db, byvw), (std::vector<std::string>{"a/1/x", "b/9/x"}));
  EXPECT_EQ(irewrec_at(db, 0, old, now), I_ERROR);
  EXPECT_EQ(isam_errno, 4);
  expect_sound(db);
}

// irewrec_at compares every text of the record with the one expected, also
// where the record lies in a longer slot (zeros behind its texts) and where
// an expected text is empty, null, longer, shorter or of another case.
struct RewriteAtCase {
  const char *name;
  const char *stored[3];    // the record, rewritten into the slot of "b/22222/xxxxx"
  const char *expected[3];  // (null: no text)
  int rc;
};

class IsamRewriteAt : public Isam, public ::testing::WithParamInterface<RewriteAtCase> {};

TEST_P(IsamRewriteAt, GivesNotFoundUnlessEveryTextIsTheSame) {
  const RewriteAtCase &c = GetParam();
  ISAMDB *db = kvw();
  add(db, "b", "22222", "xxxxx");
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  (void)offset_of(db, primary, "b");
  const char *stored[] = {c.stored[0], c.stored[1], c.stored[2], nullptr};
  ASSERT_EQ(irewrec(db, primary, stored), OK) << isam_errtext(isam_errno);
  const int32_t off = offset_of(db, primary, "b");
  ASSERT_EQ(iflush_db(db), OK);
  const auto before = zyn::isamtest::file_bytes(path("T.DB"));
  const char *expected[] = {c.expected[0], c.expected[1], c.expected[2], nullptr};
  const char *now[] = {"b", "7", "z", nullptr};
  EXPECT_EQ(irewrec_at(db, off, expected, now), c.rc);
  ASSERT_EQ(iflush_db(db), OK);
  if (c.rc == NOTFOUND) {
    EXPECT_EQ(zyn::isamtest::file_bytes(path("T.DB")), before);
    EXPECT_EQ(walk(db, primary), (std::vector<std::string>{std::string("b/") + c.stored[1] + "/" + c.stored[2]}));
  } else {
    EXPECT_EQ(walk(db, primary), (std::vector<std::string>{"b/7/z"}));
  }
  expect_sound(db);
}

const RewriteAtCase kRewriteAt[] = {
    {"Same", {"b", "2", "x"}, {"b", "2", "x"}, OK},
    {"SameWholeSlot", {"b", "22222", "xxxxx"}, {"b", "22222", "xxxxx"}, OK},
    {"EmptyLastText", {"b", "2", ""}, {"b", "2", ""}, OK},
    {"NullForEmpty", {"b", "2", ""}, {"b", "2", nullptr}, OK},
    {"EmptyMiddleText", {"b", "", "x"}, {"b", "", "x"}, OK},
    {"ExpectedLonger", {"b", "2", "x"}, {"b", "22", "x"}, NOTFOUND},
    {"ExpectedShorter", {"b", "22", "x"}, {"b", "2", "x"}, NOTFOUND},
    {"ExpectedEmpty", {"b", "2", "x"}, {"b", "2", ""}, NOTFOUND},
    {"ExpectedNull", {"b", "2", "x"}, {"b", nullptr, "x"}, NOTFOUND},
    {"OtherCase", {"b", "2", "x"}, {"b", "2", "X"}, NOTFOUND},
    {"TextsShifted", {"b", "2x", ""}, {"b", "2", "x"}, NOTFOUND},
    {"LastLongerThanRecord", {"b", "2", "x"}, {"b", "2", "x\1"}, NOTFOUND},
};

INSTANTIATE_TEST_SUITE_P(Isam, IsamRewriteAt, ::testing::ValuesIn(kRewriteAt),
                         [](const ::testing::TestParamInfo<RewriteAtCase> &i) { return std::string(i.param.name); });

// A key that does not fit is refused before anything is written.
TEST_F(Isam, OverlongKeyStoresNothing) {
  ISAMDB *db = kvw();
  add(db, "a", "1", "x");
  const auto before = zyn::isamtest::file_bytes(path("T.DB"));
  const std::string big(9000, 'k');
  const char *vals[] = {big.c_str(), "1", "x", nullptr};
  EXPECT_EQ(iaddrec(db, nullptr, vals), I_ERROR);
  EXPECT_EQ(isam_errno, 11);
  EXPECT_EQ(zyn::isamtest::file_bytes(path("T.DB")), before);
  const char *key[] = {big.c_str(), nullptr};
  EXPECT_EQ(ifindkey(db, ihandle(db, "PRIMARY"), key), I_ERROR);
  EXPECT_EQ(isam_errno, 11);
  // The same value in a field that no index uses is fine.
  const char *ok[] = {"b", "2", big.c_str(), nullptr};
  EXPECT_EQ(iaddrec(db, nullptr, ok), I_ERROR);  // BYVW holds W: still too long
  const char *fields[] = {"K", "BIG", nullptr};
  ISAMDB *t2 = icreate_db(path("T2.DB").c_str(), 0, fields);
  const char *pk[] = {"K", nullptr};
  ASSERT_EQ(imkindex(t2, "PRIMARY", pk), OK);
  const char *vals2[] = {"k", big.c_str(), nullptr};
  EXPECT_EQ(iaddrec(t2, nullptr, vals2), OK);
  expect_sound(db);
  expect_sound(t2);
}

// A record longer than the reader's buffer comes back cut to size - 1 bytes.
TEST_F(Isam, LongRecordCutToBuffer) {
  ISAMDB *db = kvw();
  add(db, "key", "value", "wwwwwwwwwwwwwwwwwwww");
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  ASSERT_EQ(ifindfirst(db, primary), OK);
  char *vals[4];
  char buf[12];
  ASSERT_EQ(igetrec(db, primary, vals, buf, sizeof buf), OK);
  EXPECT_STREQ(vals[0], "key");
  EXPECT_STREQ(vals[1], "value");
  EXPECT_STREQ(vals[2], "w");  // 11 bytes: "key\0value\0w"
  EXPECT_EQ(vals[3], nullptr);
}

// Without its index file a table opens and reads in file order; named
// indexes are unknown (12) and nothing can be written.
TEST_F(Isam, MissingIndexFile) {
  ISAMDB *db = kvw();
  add(db, "a", "1", "x");
  add(db, "b", "2", "y");
  ASSERT_EQ(iclose_db(db), OK);
  ASSERT_EQ(std::remove(path("T.IDX").c_str()), 0);
  db = iopen_db(path("T.DB").c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_errno, 12);
  EXPECT_EQ(ihandle(db, "PRIMARY"), nullptr);
  EXPECT_EQ(isam_errno, 12);
  ISAMINDEX *phys = ihandle(db, ISAM_PHYSICAL_INDEX);
  ASSERT_NE(phys, nullptr);
  EXPECT_EQ(walk(db, phys), (std::vector<std::string>{"a/1/x", "b/2/y"}));
  const char *vals[] = {"c", "3", "z", nullptr};
  EXPECT_EQ(iaddrec(db, nullptr, vals), I_ERROR);
  EXPECT_EQ(isam_errno, 12);
  ASSERT_EQ(ifindfirst(db, phys), OK);
  EXPECT_EQ(idelrec(db, phys), I_ERROR);
  EXPECT_EQ(isam_errno, 12);
  const char *f[] = {"K", nullptr};
  EXPECT_EQ(imkindex(db, "X", f), I_ERROR);
  EXPECT_EQ(isam_errno, 12);
  EXPECT_EQ(iclose_db(db), OK);
}

// An index file whose definition names a field the table lacks is corrupted.
TEST_F(Isam, DefinitionOfUnknownFieldIsCorruption) {
  ISAMDB *db = kvw();
  ASSERT_EQ(iclose_db(db), OK);
  const char *other[] = {"K", "V", nullptr};  // a data file without W
  ASSERT_EQ(createdb(path("T.DB").c_str(), other), OK);
  db = iopen_db(path("T.DB").c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_errno, 12);
  EXPECT_EQ(ihandle(db, "PRIMARY"), nullptr);
  EXPECT_EQ(isam_errno, 12);
}

// ---------------------------------------------------------------------------
// Two processes.

using zyn::test::read_byte;

// True when bytes 0 to 3 of the file are locked by some other open file.
bool locked(const std::string &name) {
  const int fd = open(name.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 4;
  const bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return held;
}

// A child that runs body(read end, write end); its result is the exit code.
using Child = zyn::test::PipedChild;
using zyn::test::child_say;

// The trace file of a child: DSN_DIAG from this source, every level.
std::string g_trace_file;
int trace_env(const char *key, char *out, size_t size) {
  if (std::strcmp(key, "DSN_DIAG") == 0) {
    std::snprintf(out, size, "%s", g_trace_file.c_str());
    return 0;
  }
  if (std::strcmp(key, "DBG_LVL") == 0) {
    std::snprintf(out, size, "0xffffffff");
    return 0;
  }
  return 1;
}

TEST_F(Isam, SecondProcessWaitsForBothFilesUntilClose) {
  {
    ISAMDB *db = kvw();
    add(db, "a", "1", "x");
    ASSERT_EQ(iclose_db(db), OK);
    ASSERT_EQ(isamexit(), OK);
  }
  const std::string name = path("T.DB");
  // A opens the table and holds it until told to close.
  Child a([&](int in, int out) {
    ISAMDB *db = iopen_db(name.c_str());
    if (db == nullptr) return 1;
    child_say(out, 'A');
    if (read_byte(in, 10000) != 'c') return 2;
    const char *vals[] = {"b", "2", "y", nullptr};
    if (iaddrec(db, nullptr, vals) != OK) return 3;
    if (iclose_db(db) != OK) return 4;
    child_say(out, 'C');
    return 0;
  });
  ASSERT_EQ(a.hear(10000), 'A');
  EXPECT_TRUE(locked(path("T.DB")));
  EXPECT_TRUE(locked(path("T.IDX")));
  // B opens the same table: it must wait.
  g_trace_file = path("trace.log");
  Child b([&](int, int out) {
    // Shortened: a retry every 20 ms, a trace after every 100 ms of waiting.
    isam_set_lock_timing(20, 5, 100);
    lpdiag_set_env_source(trace_env);
    lpdiag_set_db_open(1);
    ISAMDB *db = iopen_db(name.c_str());
    if (db == nullptr) return 1;
    ISAMINDEX *primary = ihandle(db, "PRIMARY");
    if (primary == nullptr) return 2;
    const char *key[] = {"B", nullptr};  // A's record is there
    if (ifindkey(db, primary, key) != FOUND) return 3;
    char msg[200];
    if (isam_check(db, msg, sizeof msg) != OK) return 4;
    child_say(out, 'B');
    return iclose_db(db) == OK ? 0 : 5;
  });
  EXPECT_EQ(b.hear(700), -1) << "B opened while A held the table";
  a.tell('c');
  EXPECT_EQ(a.hear(10000), 'C');
  EXPECT_EQ(b.hear(10000), 'B');
  EXPECT_EQ(a.wait(5000), 0);
  EXPECT_EQ(b.wait(5000), 0);
  EXPECT_FALSE(locked(path("T.DB")));
  EXPECT_FALSE(locked(path("T.IDX")));
  // B's waiting was traced, naming the table.
  const auto trace = zyn::isamtest::file_bytes(g_trace_file);
  const std::string text(trace.begin(), trace.end());
  EXPECT_NE(text.find("for the lock of table '" + path("T.DB") + "'"), std::string::npos) << text;
}

// B also waits while another process holds only the index file.
TEST_F(Isam, SecondProcessWaitsForIndexFile) {
  {
    ISAMDB *db = kvw();
    add(db, "a", "1", "x");
    ASSERT_EQ(iclose_db(db), OK);
    ASSERT_EQ(isamexit(), OK);
  }
  const std::string name = path("T.DB");
  const std::string idx = path("T.IDX");
  Child a([&](int in, int out) {
    const int fd = kox_open(idx.c_str(), O_RDWR, 0660);
    if (fd < 0 || kox_lock(fd, KOX_LK_LOCK, 4) != 0) return 1;
    child_say(out, 'A');
    if (read_byte(in, 10000) != 'c') return 2;
    (void)kox_unlock(fd, KOX_LK_UNLCK, 4);
    (void)kox_close(fd);
    child_say(out, 'C');
    return 0;
  });
  ASSERT_EQ(a.hear(10000), 'A');
  Child b([&](int, int out) {
    ISAMDB *db = iopen_db(name.c_str());
    if (db == nullptr || isam_errno != 0) return 1;
    if (ihandle(db, "PRIMARY") == nullptr) return 2;
    child_say(out, 'B');
    return iclose_db(db) == OK ? 0 : 3;
  });
  EXPECT_EQ(b.hear(700), -1) << "B opened the index file while A held it";
  EXPECT_TRUE(locked(path("T.DB")));  // B holds the data file meanwhile
  a.tell('c');
  EXPECT_EQ(a.hear(10000), 'C');
  EXPECT_EQ(b.hear(10000), 'B');
  EXPECT_EQ(a.wait(5000), 0);
  EXPECT_EQ(b.wait(5000), 0);
}

// ---------------------------------------------------------------------------
// Shared opens: readers side by side, writers kept out, the turn kept.

using zyn::isamtest::lock_kind;

class IsamShared : public Isam {
 protected:
  // T with rows a and b, closed, the layer ended (so that children start
  // without its state).
  void SetUp() override {
    Isam::SetUp();
    ISAMDB *db = kvw();
    add(db, "a", "1", "x");
    add(db, "b", "2", "y");
    ASSERT_EQ(iclose_db(db), OK);
    ASSERT_EQ(isamexit(), OK);
    name_ = path("T.DB");
  }
  // A reader: opens T shared, says 'R', may be told 'c' to close (then
  // says 'C'); exit 0 when it found the rows in want.
  Child reader(const std::vector<std::string> &want) const {
    const std::string name = name_;
    return Child([name, want](int in, int out) {
      (void)isam_set_shared_open(1);
      ISAMDB *db = iopen_db(name.c_str());
      if (db == nullptr) return 1;
      if (isam_is_shared(db) != 1) return 2;
      ISAMINDEX *primary = ihandle(db, "PRIMARY");
      if (primary == nullptr) return 3;
      child_say(out, 'R');
      if (read_byte(in, 10000) != 'c') return 4;
      if (walk(db, primary) != want) return 5;
      if (iclose_db(db) != OK) return 6;
      child_say(out, 'C');
      return 0;
    });
  }
  // A writer: says 'w', opens T exclusively, adds row k, says 'W', closes
  // when told 'c' and says 'C'.
  Child writer(const char *k) const {
    const std::string name = name_;
    return Child([name, k](int in, int out) {
      child_say(out, 'w');
      ISAMDB *db = iopen_db(name.c_str());
      if (db == nullptr || isam_is_shared(db) != 0) return 1;
      const char *vals[] = {k, "3", "z", nullptr};
      if (iaddrec(db, nullptr, vals) != OK) return 2;
      child_say(out, 'W');
      if (read_byte(in, 10000) != 'c') return 3;
      if (iclose_db(db) != OK) return 4;
      child_say(out, 'C');
      return 0;
    });
  }
  std::string name_;
};

const std::vector<std::string> kAB = {"a/1/x", "b/2/y"};
const std::vector<std::string> kABC = {"a/1/x", "b/2/y", "c/3/z"};

TEST_F(IsamShared, TwoReadersHoldTheTableAtOnceAndAWriterWaitsForBoth) {
  Child r1 = reader(kAB);
  ASSERT_EQ(r1.hear(10000), 'R');
  EXPECT_EQ(lock_kind(path("T.DB")), F_RDLCK);
  EXPECT_EQ(lock_kind(path("T.IDX")), F_RDLCK);
  Child r2 = reader(kAB);
  ASSERT_EQ(r2.hear(10000), 'R') << "the second reader waited for the first";
  Child w = writer("c");
  ASSERT_EQ(w.hear(10000), 'w');
  EXPECT_EQ(w.hear(700), -1) << "the writer opened while two readers held the table";
  r1.tell('c');
  EXPECT_EQ(r1.hear(10000), 'C');
  EXPECT_EQ(w.hear(500), -1) << "the writer opened while a reader held the table";
  r2.tell('c');
  EXPECT_EQ(r2.hear(10000), 'C');
  EXPECT_EQ(w.hear(10000), 'W');
  EXPECT_EQ(lock_kind(path("T.DB")), F_WRLCK);
  w.tell('c');
  EXPECT_EQ(w.hear(10000), 'C');
  EXPECT_EQ(r1.wait(5000), 0);
  EXPECT_EQ(r2.wait(5000), 0);
  EXPECT_EQ(w.wait(5000), 0);
}

// A writer that queued behind a reader gets the table before a reader that
// came after it: the later reader sees the writer's row.
TEST_F(IsamShared, AQueuedWriterIsNotOvertakenByALaterReader) {
  Child r1 = reader(kAB);
  ASSERT_EQ(r1.hear(10000), 'R');
  Child w = writer("c");
  ASSERT_EQ(w.hear(10000), 'w');
  // The writer queues: the turnstile byte at the highest offset is held.
  const off_t turnstile = std::numeric_limits<off_t>::max();
  bool queued = false;
  for (int i = 0; i < 500 && !queued; ++i) {
    queued = lock_kind(path("T.DB"), turnstile, 1) == F_WRLCK;
    if (!queued) ::usleep(10000);
  }
  ASSERT_TRUE(queued) << "the writer never queued";
  Child r2 = reader(kABC);
  EXPECT_EQ(r2.hear(700), -1) << "the later reader overtook the queued writer";
  r1.tell('c');
  EXPECT_EQ(r1.hear(10000), 'C');
  EXPECT_EQ(w.hear(10000), 'W');
  EXPECT_EQ(r2.hear(500), -1) << "the reader opened while the writer held the table";
  w.tell('c');
  EXPECT_EQ(w.hear(10000), 'C');
  EXPECT_EQ(r2.hear(10000), 'R');
  r2.tell('c');
  EXPECT_EQ(r2.hear(10000), 'C');
  EXPECT_EQ(r1.wait(5000), 0);
  EXPECT_EQ(w.wait(5000), 0);
  EXPECT_EQ(r2.wait(5000), 0) << "5: the later reader did not see the writer's row";
}

// A table opened shared refuses every change with 23 and leaves its files
// as they were; one opened afterwards without the mode is written again.
TEST_F(IsamShared, ASharedTableRefusesEveryChange) {
  const auto data = zyn::isamtest::file_bytes(path("T.DB"));
  const auto index = zyn::isamtest::file_bytes(path("T.IDX"));
  EXPECT_EQ(isam_set_shared_open(1), 0);
  ISAMDB *db = iopen_db(name_.c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_is_shared(db), 1);
  ISAMINDEX *primary = ihandle(db, "PRIMARY");
  ASSERT_NE(primary, nullptr);
  const char *vals[] = {"c", "3", "z", nullptr};
  const char *key[] = {"a", nullptr};
  const char *fields[] = {"W", nullptr};
  const std::vector<std::pair<const char *, std::function<int()>>> changes = {
      {"iaddrec", [&] { return iaddrec(db, nullptr, vals); }},
      {"idelrec", [&] { return ifindkey(db, primary, key) == FOUND ? idelrec(db, primary) : -99; }},
      {"irewrec", [&] { return ifindkey(db, primary, key) == FOUND ? irewrec(db, primary, vals) : -99; }},
      {"imkindex", [&] { return imkindex(db, "BYW", fields); }},
      {"irmindex", [&] { return irmindex(db, "BYVW"); }},
  };
  for (const auto &[what, change] : changes) {
    SCOPED_TRACE(what);
    EXPECT_EQ(change(), I_ERROR);
    EXPECT_EQ(isam_errno, 23);
  }
  EXPECT_EQ(walk(db, primary), kAB);
  expect_sound(db);
  EXPECT_EQ(iclose_db(db), OK);
  EXPECT_EQ(zyn::isamtest::file_bytes(path("T.DB")), data);
  EXPECT_EQ(zyn::isamtest::file_bytes(path("T.IDX")), index);
  EXPECT_EQ(isam_set_shared_open(0), 1);
  db = iopen_db(name_.c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_is_shared(db), 0);
  EXPECT_EQ(iaddrec(db, nullptr, vals), OK);
  // Its free space is kept as ever: a freed slot takes the next record.
  primary = ihandle(db, "PRIMARY");
  ASSERT_EQ(ifindkey(db, primary, key), FOUND);
  ASSERT_EQ(idelrec(db, primary), OK);
  ASSERT_EQ(iflush_db(db), OK);
  EXPECT_FALSE(zyn::isamtest::hole_entries(path("T.IDX")).empty());
  const char *again[] = {"a", "1", "x", nullptr};
  EXPECT_EQ(iaddrec(db, nullptr, again), OK);
  ASSERT_EQ(iflush_db(db), OK);
  EXPECT_TRUE(zyn::isamtest::hole_entries(path("T.IDX")).empty());
  expect_sound(db);
  EXPECT_EQ(iclose_db(db), OK);
  // A table made while the mode is on is opened for writing.
  (void)isam_set_shared_open(1);
  const char *uf[] = {"U", nullptr};
  ISAMDB *made = icreate_db(path("U.DB").c_str(), 0, uf);
  (void)isam_set_shared_open(0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(isam_is_shared(made), 0);
  EXPECT_EQ(imkindex(made, "PRIMARY", uf), OK);
  EXPECT_EQ(iclose_db(made), OK);
}

}  // namespace

// ---- index definitions kept from one open to the next ------------------------

namespace {

using zyn::keeptest::Stamps;

// What a table's indexes are as its handle shows them: per index (newest
// first) its name, number and key fields.
std::vector<std::string> index_shape(ISAMDB *db) {
  std::vector<std::string> out;
  const char *const *names = igetidxnames(db);
  for (int i = 0; names != nullptr && names[i] != nullptr; ++i) out.emplace_back(names[i]);
  for (std::string &line : out) {
    ISAMINDEX *idx = ihandle(db, line.c_str());
    if (idx == nullptr) {
      line += " (no handle)";
      continue;
    }
    line += " #" + std::to_string(idx->number);
    const char *const *kf = igetidxfldnames(db, idx);
    for (int k = 0; kf != nullptr && kf[k] != nullptr; ++k) line += std::string(" ") + kf[k];
  }
  return out;
}

class IsamKeptDefs : public ::testing::TestWithParam<Stamps> {
 protected:
  void TearDown() override { (void)isamexit(); }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // T (K, V, W) with PRIMARY over K and BYNUM over V as a signed number,
  // three records, closed.
  void make_table() {
    const char *fields[] = {"K", "V", "W", nullptr};
    ISAMDB *db = icreate_db(path("T.DB").c_str(), 0, fields);
    ASSERT_NE(db, nullptr) << isam_errtext(isam_errno);
    const char *pk[] = {"K", nullptr};
    const char *byv[] = {"=IV", nullptr};  // V as a signed number
    ASSERT_EQ(imkindex(db, "PRIMARY", pk), OK);
    ASSERT_EQ(imkindex(db, "BYNUM", byv), OK);
    const char *rows[][4] = {{"c", "-5", "x", nullptr}, {"a", "10", "y", nullptr}, {"b", "2", "z", nullptr}};
    for (auto &row : rows) ASSERT_EQ(iaddrec(db, nullptr, row), OK);
    ASSERT_EQ(iclose_db(db), OK);
  }
  // T made and opened twice (what it holds is kept, where the stamps vouch).
  void made_and_opened_twice() {
    make_table();
    std::string how;
    (void)open_and_look(&how);
    (void)open_and_look(&how);
  }
  // Opens T, gives its shape and the records in the order of each index,
  // and closes it; what the open did with the definitions goes to *how.
  std::vector<std::string> open_and_look(std::string *how) {
    const auto before = zyn::isam::defs_stats();
    ISAMDB *db = iopen_db(path("T.DB").c_str());
    EXPECT_NE(db, nullptr) << isam_errtext(isam_errno);
    if (db == nullptr) return {};
    const auto after = zyn::isam::defs_stats();
    // (An open that tries twice may read them and then take what it read.)
    *how = after.read > before.read ? "read" : (after.reused > before.reused ? "kept" : "?");
    std::vector<std::string> out = index_shape(db);
    for (const char *name : {"PRIMARY", "BYNUM"}) {
      ISAMINDEX *idx = ihandle(db, name);
      std::string line = name;
      for (int st = idx == nullptr ? I_ERROR : ifindfirst(db, idx); st == OK; st = ifindnext(db, idx)) {
        char *vals[4];
        char buf[128];
        if (igetrec(db, idx, vals, buf, sizeof buf) != OK) break;
        line += std::string(" ") + vals[0];
      }
      out.push_back(line);
    }
    char msg[256];
    EXPECT_EQ(isam_check(db, msg, sizeof msg), OK) << msg;
    EXPECT_EQ(iclose_db(db), OK);
    return out;
  }

  zyn::test::TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

// With settled stamps the second open takes the definitions the first one
// read, and the table looks the same; with stamps that cannot vouch (one
// tick over several writes) every open reads them.
TEST_P(IsamKeptDefs, AReopenOfTheUnchangedFileLooksTheSame) {
  const zyn::keeptest::StampSeam seam(GetParam());
  make_table();
  std::string how1, how2, how3;
  const auto first = open_and_look(&how1);
  const auto second = open_and_look(&how2);
  const auto third = open_and_look(&how3);
  // (The handle lists its indexes in the reverse of their definitions' order.)
  const std::vector<std::string> expected = {"PRIMARY #1 K", std::string(ISAM_PHYSICAL_INDEX) + " #0 K V W",
                                             "BYNUM #2 V", "PRIMARY a b c", "BYNUM c b a"};
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
  EXPECT_EQ(third, expected);
  EXPECT_EQ(how1, "read");
  const char *later = GetParam() == Stamps::Settled ? "kept" : "read";
  EXPECT_EQ(how2, later);
  EXPECT_EQ(how3, later);
}

// An index made or removed here while the table is open is there (or gone)
// at the next open, which reads the definitions again since the open wrote
// the file.
TEST_P(IsamKeptDefs, AnIndexMadeOrRemovedHereIsSeenAtTheNextOpen) {
  const zyn::keeptest::StampSeam seam(GetParam());
  made_and_opened_twice();
  ISAMDB *db = iopen_db(path("T.DB").c_str());
  ASSERT_NE(db, nullptr);
  const char *bw[] = {"W", "K", nullptr};
  ASSERT_EQ(imkindex(db, "BYW", bw), OK);
  ASSERT_EQ(irmindex(db, "BYNUM"), OK);
  ASSERT_EQ(iclose_db(db), OK);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto before = zyn::isam::defs_stats();
    db = iopen_db(path("T.DB").c_str());
    ASSERT_NE(db, nullptr);
    const auto after = zyn::isam::defs_stats();
    // Read again after the change; kept from then on where the stamps vouch.
    EXPECT_EQ(after.read > before.read, i == 0 || GetParam() != Stamps::Settled);
    EXPECT_EQ(index_shape(db), (std::vector<std::string>{"PRIMARY #1 K", std::string(ISAM_PHYSICAL_INDEX) + " #0 K V W",
                                                         "BYW #3 W K"}));
    EXPECT_EQ(ihandle(db, "BYNUM"), nullptr);
    ASSERT_EQ(iclose_db(db), OK);
  }
}

// An index that another process makes between two opens here is seen by
// the second one.
TEST_P(IsamKeptDefs, AnIndexMadeByAnotherProcessIsSeenAtTheNextOpen) {
  const zyn::keeptest::StampSeam seam(GetParam());
  made_and_opened_twice();
  std::string how;
  const std::string name = path("T.DB");
  Child other([&](int, int) {
    // (A child starts the layer afresh, as a process of its own would.)
    if (isamexit() != OK) return 4;
    ISAMDB *db = iopen_db(name.c_str());
    if (db == nullptr) return 1;
    const char *bw[] = {"W", nullptr};
    if (imkindex(db, "BYW", bw) != OK) return 2;
    return iclose_db(db) == OK ? 0 : 10 + isam_errno;
  });
  ASSERT_EQ(other.wait(10000), 0);
  const auto shape = open_and_look(&how);
  EXPECT_EQ(how, "read") << ::testing::PrintToString(shape);
  ASSERT_FALSE(shape.empty());
  EXPECT_EQ(shape.at(2), "BYW #3 W");
}

// A forked child that goes on with its parent's layer (no fresh start)
// changes a table its parent had opened and closed: its own blocks reach
// the file, and the parent then sees the change.
TEST_P(IsamKeptDefs, AForkedChildOnItsParentsLayerWritesItsOwnTable) {
  const zyn::keeptest::StampSeam seam(GetParam());
  made_and_opened_twice();
  const std::string name = path("T.DB");
  Child other([&](int, int) {
    ISAMDB *db = iopen_db(name.c_str());
    if (db == nullptr) return 1;
    const char *bw[] = {"W", nullptr};
    if (imkindex(db, "BYW", bw) != OK) return 2;
    const char *row[] = {"d", "7", "w", nullptr};
    if (iaddrec(db, nullptr, row) != OK) return 3;
    return iclose_db(db) == OK ? 0 : 10 + isam_errno;
  });
  ASSERT_EQ(other.wait(10000), 0);
  std::string how;
  const auto shape = open_and_look(&how);
  EXPECT_EQ(shape, (std::vector<std::string>{"PRIMARY #1 K", std::string(ISAM_PHYSICAL_INDEX) + " #0 K V W", "BYW #3 W",
                                              "BYNUM #2 V", "PRIMARY a b c d", "BYNUM c b d a"}));
}

INSTANTIATE_TEST_SUITE_P(Stamps, IsamKeptDefs, ::testing::Values(Stamps::Settled, Stamps::FrozenInOneTick),
                         [](const ::testing::TestParamInfo<Stamps> &i) {
                           return std::string(zyn::keeptest::stamps_name(i.param));
                         });

}  // namespace
