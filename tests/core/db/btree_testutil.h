// Helpers of the B-tree tests: the library started per test, the checker as
// an assertion, walks, and raw reads of the file's blocks.
#ifndef ZYN_TESTS_CORE_DB_BTREE_TESTUTIL_H
#define ZYN_TESTS_CORE_DB_BTREE_TESTUTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/db/btree.h"

namespace zyn::btt {

// The library started for one test and ended afterwards.
struct Lib {
  Lib(int nbufs, int blksize) { ok = cbinit(nbufs, blksize) == 1; }
  ~Lib() {
    if (ok) (void)cbexit();  // ends whatever the test left open
  }
  bool ok = false;
};

inline ::testing::AssertionResult sound(CBTREE* h, long* entries = nullptr) {
  char msg[300] = "";
  long n = 0;
  int rc = cb_check_tree(h, msg, sizeof msg, &n);
  if (entries != nullptr) *entries = n;
  if (rc == 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "checker: " << msg << " (rc " << rc << ")";
}

using Entry = std::pair<std::string, int32_t>;

inline Entry entry_at(CBTREE* h, int32_t v) {
  int len = -1;
  EXPECT_EQ(cbkeylen(h, &len), CB_ON_ENTRY);
  std::string k(static_cast<size_t>(len < 0 ? 0 : len), '\0');
  if (len > 0) {
    EXPECT_EQ(cbkey(h, k.data(), len), CB_ON_ENTRY);
  }
  return {k, v};
}

// Every entry in order: backwards from cbtail with cbprev, then forwards
// with cbnext from before the first; both directions must agree.
inline std::vector<Entry> walk(CBTREE* h) {
  std::vector<Entry> back, fwd;
  int32_t v = 0;
  for (int rc = cbtail(h, &v); rc == 1; rc = cbprev(h, &v)) back.push_back(entry_at(h, v));
  for (int rc = cbnext(h, &v); rc == 1; rc = cbnext(h, &v)) fwd.push_back(entry_at(h, v));
  std::vector<Entry> rev(back.rbegin(), back.rend());
  if (rev != fwd) ADD_FAILURE() << "backward walk of " << rev.size() << " entries differs from forward walk of "
                                << fwd.size();
  return fwd;
}

inline int32_t le32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Bytes of block n of a file of block size b, read from the disk.
inline std::vector<unsigned char> disk_block(const std::string& path, int b, int n) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> out(static_cast<size_t>(b));
  in.seekg(static_cast<std::streamoff>(n) * b);
  in.read(reinterpret_cast<char*>(out.data()), b);
  if (in.gcount() != b) out.clear();
  return out;
}

inline int bincmp(const void* a, int la, const void* b, int lb) {
  int n = la < lb ? la : lb;
  int c = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

}  // namespace zyn::btt

#endif
