// Tests of the hash tables (LPHT) and lists (LPST).
#include "core/base/lpht.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns a table for the length of one test, so that an early return from a failed ASSERT still
// deletes it. EXPECT is used because ASSERT cannot stand in a constructor or destructor; if
// creation fails, t stays null and the destructor skips the delete.
struct Table {
  explicit Table(long buckets) { EXPECT_EQ(0, lphtct(buckets, &t)); }
  ~Table() {
    if (t != nullptr) {
      EXPECT_EQ(0, lphtdt(t));
    }
  }
  LPHT *t = nullptr;
};

// Starts with a null cursor and copies each key until the end. The end must give LP_END and set
// the cursor back to null, which leaves it ready for a new pass.
std::vector<std::string> keys_in_order(LPHT *t) {
  std::vector<std::string> out;
  LPHTCURSOR *cur = nullptr;
  char *key;
  int rc;
  while ((rc = lpht_next(t, &cur, &key, nullptr, nullptr)) == LP_OK) out.push_back(key);
  EXPECT_EQ(LP_END, rc);
  EXPECT_EQ(nullptr, cur);
  return out;
}

TEST(HashTable, CreateRefusesZeroBuckets) {
  // A pointer that is not null to begin with, so that the check below proves the failed call
  // cleared it.
  LPHT *t = reinterpret_cast<LPHT *>(1);
  EXPECT_EQ(99, lphtct(0, &t));
  EXPECT_EQ(nullptr, t);
  EXPECT_EQ(99, lphtct(-3, &t));
}

TEST(HashTable, NoTableGivesFive) {
  EXPECT_EQ(5, lphtdt(nullptr));
  EXPECT_EQ(5, lphtce(nullptr, "A", "x", 1));
  EXPECT_EQ(5, lpht_put(nullptr, "A", "x", 1));
  EXPECT_EQ(5, lphtge(nullptr, "A", nullptr, nullptr));
  EXPECT_EQ(5, lphtde(nullptr, "A"));
  LPHTCURSOR *cur = nullptr;
  EXPECT_EQ(5, lpht_next(nullptr, &cur, nullptr, nullptr, nullptr));
  // The missing table is noticed before the missing function, which on a real table would select
  // the default dump.
  EXPECT_EQ(5, lpht_walk(nullptr, nullptr));
  char buf[10];
  EXPECT_EQ(nullptr, lpht_keys(nullptr, buf, sizeof buf));
}

TEST(HashTable, KeysOfOneBucketAreFoundAndOrdered) {
  Table tb(16);
  // "AB" and "BA" have the same exclusive-or and share a bucket.
  ASSERT_EQ(0, lphtce(tb.t, "BA", "second", 7));
  // Added after BA but expected before it, since the chain of a bucket is kept in key order and
  // not in order of arrival.
  ASSERT_EQ(0, lphtce(tb.t, "AB", "first", 6));
  void *data;
  long size;
  ASSERT_EQ(0, lphtge(tb.t, "AB", &data, &size));
  EXPECT_STREQ("first", static_cast<char *>(data));
  EXPECT_EQ(6, size);
  ASSERT_EQ(0, lphtge(tb.t, "BA", &data, &size));
  EXPECT_STREQ("second", static_cast<char *>(data));
  // 'A' is 65 and 'B' is 66; their exclusive-or is 3, and 3 % 16 stays 3.
  unsigned bucket = ('A' ^ 'B') % 16;
  ASSERT_NE(nullptr, tb.t->bucket[bucket]);
  EXPECT_STREQ("AB", tb.t->bucket[bucket]->key);
  EXPECT_STREQ("BA", tb.t->bucket[bucket]->p_next->key);
  // 'a' and 'b' also give 97 ^ 98 = 3, so the search runs through the same bucket and the key
  // comparison itself has to tell them apart.
  EXPECT_EQ(4, lphtge(tb.t, "ab", nullptr, nullptr));  // keys are case-sensitive
}

TEST(HashTable, IterationVisitsBucketsInIndexOrder) {
  Table tb(300);  // at most 256 buckets are ever used
  // The keys go in out of order, so the expected sequence can come just from the bucket number
  // and, inside bucket 3, from the key order.
  for (const char *k : {"\x05", "\x01", "C", "\x7f\x01", "AB", "A", "BA"}) ASSERT_EQ(0, lphtce(tb.t, k, nullptr, 0));
  // Buckets: 1: "\x01"; 3: "AB","BA"; 5: "\x05"; 65: "A"; 67: "C"; 126: "\x7f\x01".
  EXPECT_EQ((std::vector<std::string>{"\x01", "AB", "BA", "\x05", "A", "C", "\x7f\x01"}), keys_in_order(tb.t));
}

TEST(HashTable, CreateKeepsExistingDataAndPutReplacesIt) {
  Table tb(4);
  ASSERT_EQ(0, lphtce(tb.t, "K", "old", 4));
  // Code 2 reports the duplicate key; the new data are dropped and the entry stays as it was.
  EXPECT_EQ(2, lphtce(tb.t, "K", "new!", 5));
  void *data;
  long size;
  ASSERT_EQ(0, lphtge(tb.t, "K", &data, &size));
  EXPECT_STREQ("old", static_cast<char *>(data));
  // Kept to compare addresses: when the size stays 4, a pointer handed out earlier remains good
  // and shows the new bytes.
  void *first_copy = data;
  // Same size: the copy is overwritten in place.
  ASSERT_EQ(0, lpht_put(tb.t, "K", "abc", 4));
  ASSERT_EQ(0, lphtge(tb.t, "K", &data, &size));
  EXPECT_EQ(first_copy, data);
  EXPECT_STREQ("abc", static_cast<char *>(data));
  // The stored copy itself may be put back.
  ASSERT_EQ(0, lpht_put(tb.t, "K", data, 4));
  // Another size: a new copy.
  ASSERT_EQ(0, lpht_put(tb.t, "K", "longer text", 12));
  // The pointer is fetched again because a put with another size replaces the copy it referred to.
  ASSERT_EQ(0, lphtge(tb.t, "K", &data, &size));
  EXPECT_STREQ("longer text", static_cast<char *>(data));
  EXPECT_EQ(12, size);
  // A new key through put.
  ASSERT_EQ(0, lpht_put(tb.t, "L", "x", 2));
  EXPECT_EQ(0, lphtge(tb.t, "L", nullptr, nullptr));
}

TEST(HashTable, PutWithNullDataKeepsTheKeyWithoutData) {
  Table tb(4);
  ASSERT_EQ(0, lphtce(tb.t, "K", "value", 6));
  // The size is recorded as given even without data, so 33 comes back beside a null pointer. A
  // caller must test the pointer and not the size.
  ASSERT_EQ(0, lpht_put(tb.t, "K", nullptr, 33));
  void *data = reinterpret_cast<void *>(1);
  long size = 0;
  ASSERT_EQ(0, lphtge(tb.t, "K", &data, &size));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(33, size);
}

TEST(HashTable, DataAreAPrivateCopy) {
  Table tb(4);
  char text[] = "caller";
  ASSERT_EQ(0, lphtce(tb.t, "K", text, 3));  // three bytes, no NUL among them
  // Changes the caller's buffer after storing; a table that kept the pointer would now show Xal.
  text[0] = 'X';
  void *data;
  ASSERT_EQ(0, lphtge(tb.t, "K", &data, nullptr));
  EXPECT_STREQ("cal", static_cast<char *>(data));  // followed by a NUL of its own
}

TEST(HashTable, SizesOutOfRangeGive99) {
  Table tb(4);
  EXPECT_EQ(99, lphtce(tb.t, "K", "x", -1));
  // One byte is added for the closing NUL. 2147483646 + 1 still fits a signed 32-bit number,
  // 2147483647 + 1 does not, so the limit is one below the maximum, and it holds even when no data
  // are passed.
  EXPECT_EQ(99, lphtce(tb.t, "K", "x", 2147483647L));
  EXPECT_EQ(99, lpht_put(tb.t, "K", nullptr, 2147483647L));
  EXPECT_EQ(0, lphtce(tb.t, "K", nullptr, 2147483646L));  // no data: nothing copied
  EXPECT_EQ(4, lphtge(tb.t, "other", nullptr, nullptr));
}

TEST(HashTable, DeleteAndMissingKeys) {
  // A single bucket puts all keys in one chain, A, B, C. Deleting B must link A to C, and the
  // later deletes take the first and the last entry.
  Table tb(1);
  ASSERT_EQ(0, lphtce(tb.t, "B", "b", 2));
  ASSERT_EQ(0, lphtce(tb.t, "A", "a", 2));
  ASSERT_EQ(0, lphtce(tb.t, "C", "c", 2));
  EXPECT_EQ(0, lphtde(tb.t, "B"));
  EXPECT_EQ(4, lphtde(tb.t, "B"));
  EXPECT_EQ(4, lphtge(tb.t, "B", nullptr, nullptr));
  EXPECT_EQ((std::vector<std::string>{"A", "C"}), keys_in_order(tb.t));
  EXPECT_EQ(0, lphtde(tb.t, "A"));
  EXPECT_EQ(0, lphtde(tb.t, "C"));
  LPHTCURSOR *cur = nullptr;
  EXPECT_EQ(1, lpht_next(tb.t, &cur, nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, cur);
}

TEST(HashTable, EntryJustHandedOutMayBeDeleted) {
  Table tb(1);
  for (const char *k : {"A", "B", "C"}) ASSERT_EQ(0, lphtce(tb.t, k, k, 2));
  LPHTCURSOR *cur = nullptr;
  char *key;
  std::vector<std::string> seen;
  while (lpht_next(tb.t, &cur, &key, nullptr, nullptr) == LP_OK) {
    seen.push_back(key);
    // Works because the cursor no longer depends on the entry just returned. The copy in seen is
    // passed, so the delete does not rely on key memory belonging to the entry it removes.
    ASSERT_EQ(0, lphtde(tb.t, seen.back().c_str()));
  }
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), seen);
}

// Record of one walk. The default stop_at of -1 equals no count of keys, so the walk runs to the
// end unless a test sets it.
struct WalkSeen {
  std::vector<std::string> keys;
  int stop_at = -1;
};
// Global because the walk function receives key, data and size but no pointer to a context of the
// caller.
WalkSeen g_walk;

int walk_fn(const char *key, void *data, long size) {
  g_walk.keys.push_back(key);
  return static_cast<int>(g_walk.keys.size()) == g_walk.stop_at ? 77 : 0;
}

TEST(HashTable, WalkStopsOnNonZero) {
  Table tb(1);
  for (const char *k : {"C", "A", "B"}) ASSERT_EQ(0, lphtce(tb.t, k, nullptr, 0));
  g_walk = {};
  EXPECT_EQ(0, lpht_walk(tb.t, walk_fn));
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), g_walk.keys);
  // Clears the keys and also sets stop_at back to -1, so the limit has to be set after this line.
  g_walk = {};
  g_walk.stop_at = 2;
  EXPECT_EQ(77, lpht_walk(tb.t, walk_fn));
  EXPECT_EQ(2u, g_walk.keys.size());
}

TEST(HashTable, DefaultDumpPrintsEveryEntry) {
  Table tb(1);
  // 258 fits into 16 bits, so on a little-endian machine the short and the long reading of the
  // same bytes both print 258.
  int32_t n = 258;
  ASSERT_EQ(0, lphtce(tb.t, "NUM", &n, sizeof n));
  ASSERT_EQ(0, lphtce(tb.t, "NONE", nullptr, 5));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, lpht_walk(tb.t, nullptr));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("NONE                 : p_data = "));
  EXPECT_NE(std::string::npos, out.find(" ; l_size = 5 \n"));
  EXPECT_NE(std::string::npos, out.find("NUM                  : p_data = "));
  EXPECT_NE(std::string::npos, out.find("  = (hd)    258 (ld)          258 (p) "));
}

TEST(HashTable, KeysListWithReserve) {
  Table tb(1);
  char buf[64];
  // An empty table gives null, just like a missing table or a buffer that is too small, so the
  // caller cannot tell these cases apart by the result.
  EXPECT_EQ(nullptr, lpht_keys(tb.t, buf, sizeof buf));  // empty table
  ASSERT_EQ(0, lphtce(tb.t, "AB", nullptr, 0));
  ASSERT_EQ(0, lphtce(tb.t, "CD", nullptr, 0));
  EXPECT_STREQ("  AB  CD", lpht_keys(tb.t, buf, sizeof buf));
  // "  AB  CD" is 8 characters; with 3 bytes of reserve it needs 11.
  EXPECT_NE(nullptr, lpht_keys(tb.t, buf, 11));
  EXPECT_EQ(nullptr, lpht_keys(tb.t, buf, 10));
}

// ---------------------------------------------------------------- lists

struct List {
  List() { EXPECT_EQ(0, lpstcs(&l)); }
  ~List() { EXPECT_EQ(0, lpstds(l)); }
  LPST *l = nullptr;
};

// Reads without removing anything; the data must be texts ending in NUL. The extra call after the
// loop shows that a list cursor stays at the end and does not start over, unlike the table cursor,
// which returns to null.
std::vector<std::string> texts(LPST *l) {
  std::vector<std::string> out;
  LPSTELEM *cur = nullptr;
  void *data;
  while (lpst_next(l, &cur, &data, nullptr) == LP_OK) out.push_back(static_cast<char *>(data));
  EXPECT_EQ(1, lpst_next(l, &cur, &data, nullptr));
  return out;
}

TEST(List, QueueAndPushOrder) {
  List ls;
  ASSERT_EQ(0, lpstqu(ls.l, "b", 2));
  ASSERT_EQ(0, lpstqu(ls.l, "c", 2));
  // Queueing adds at the end and pushing at the front, so a comes before b and c although it was
  // added last.
  ASSERT_EQ(0, lpst_push(ls.l, "a", 2));
  EXPECT_EQ(3, ls.l->l_count);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), texts(ls.l));
  void *data;
  long size;
  ASSERT_EQ(0, lpst_top(ls.l, &data, &size));
  EXPECT_STREQ("a", static_cast<char *>(data));
  EXPECT_EQ(2, size);
}

TEST(List, PopToEmptyThenAppendAgain) {
  List ls;
  EXPECT_EQ(4, lpst_pop(ls.l));
  EXPECT_EQ(4, lpst_top(ls.l, nullptr, nullptr));
  ASSERT_EQ(0, lpstqu(ls.l, "only", 5));
  EXPECT_EQ(0, lpst_pop(ls.l));
  EXPECT_EQ(nullptr, ls.l->p_first);
  // Both ends must be cleared when the last element goes; a leftover p_last would make the next
  // append link to a removed element.
  EXPECT_EQ(nullptr, ls.l->p_last);
  EXPECT_EQ(0, ls.l->l_count);
  ASSERT_EQ(0, lpstqu(ls.l, "x", 2));
  ASSERT_EQ(0, lpstqu(ls.l, "y", 2));
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), texts(ls.l));
  ASSERT_EQ(0, lpst_push(ls.l, nullptr, 9));
  void *data = reinterpret_cast<void *>(1);
  long size;
  ASSERT_EQ(0, lpst_top(ls.l, &data, &size));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(9, size);
}

TEST(List, NoListGivesFive) {
  EXPECT_EQ(5, lpstds(nullptr));
  EXPECT_EQ(5, lpstqu(nullptr, "x", 1));
  EXPECT_EQ(5, lpst_push(nullptr, "x", 1));
  EXPECT_EQ(5, lpst_top(nullptr, nullptr, nullptr));
  EXPECT_EQ(5, lpst_pop(nullptr));
  LPSTELEM *cur = nullptr;
  EXPECT_EQ(5, lpst_next(nullptr, &cur, nullptr, nullptr));
  EXPECT_EQ(5, lpst_walk(nullptr, nullptr));
  List ls;
  EXPECT_EQ(99, lpstqu(ls.l, "x", -1));
}

std::vector<long> g_sizes;
// Stops at the element of size 3, so the third element, of size 4, must not appear in g_sizes.
int size_fn(void *, long size) {
  g_sizes.push_back(size);
  return size == 3 ? 5 : 0;
}

TEST(List, WalkAndDefaultDump) {
  List ls;
  // Stores one byte of the two, so the copy is an a followed by its own NUL, as the dump shows
  // below.
  ASSERT_EQ(0, lpstqu(ls.l, "ab", 1));
  ASSERT_EQ(0, lpstqu(ls.l, "abc", 3));
  ASSERT_EQ(0, lpstqu(ls.l, "abcd", 4));
  g_sizes.clear();
  EXPECT_EQ(5, lpst_walk(ls.l, size_fn));
  EXPECT_EQ((std::vector<long>{1, 3}), g_sizes);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, lpst_walk(ls.l, nullptr));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find(" ; l_size = 4 <<<\n"));
  EXPECT_NE(std::string::npos, out.find("(.20s) |a|\n"));  // the copy of one byte
  EXPECT_NE(std::string::npos, out.find("(.20s) |abcd|\n"));
}

}  // namespace
