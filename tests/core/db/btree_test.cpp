// Tests of the B-tree file and its public functions: the file format byte for
// byte, start-up and buffer counts, open and create with their errors (check
// word, block size, the lock between processes), cursors, searches, keys,
// marks, the error triple and trace lines.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/btree.h"
#include "core/db/btree_testutil.h"
#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/file_locks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_file.h"
#include "util/kox_fileio.h"

namespace {

using zyn::btt::disk_block;
using zyn::btt::le32;
using zyn::btt::sound;

// Checks the B-tree library from two sides: through its public calls, and by reading or forging
// the raw blocks of the file. A test starts the library, mostly with a scoped Lib object, creates
// or opens a tree at `path`, and flushes or closes it before it looks at the bytes on disk. The
// library and its error words cb_err, cb_con and cb_fcn are shared by the whole process, so a test
// has to end the library before the next one can start it. This fixture supplies a directory per
// test and a file name in it; the file itself does not exist yet.
class Btree : public ::testing::Test {
 protected:
  zyn::test::TempDir dir;
  // Built from `dir`, so `dir` has to be declared first: members are initialised in the order of
  // declaration.
  std::string path = dir.file("T.IDX");
};

// Replaces the whole file, so a second call on the same path leaves nothing of the first. The
// stream closes when the function returns, which puts the bytes in place before the caller opens
// the file.
void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Forges block 0 of an empty tree with block size b: words 1 to 6 stay 0 and word 7 carries the
// check value. Byte 3 is left 0, so b has to be below 2^24. For 8192 the first bytes are 00 20 00
// 00 and the check word is 0x2000.
std::vector<unsigned char> header_block(int32_t b, bool good_check) {
  std::vector<unsigned char> blk(static_cast<size_t>(b), 0);
  blk[0] = static_cast<unsigned char>(b);
  blk[1] = static_cast<unsigned char>(b >> 8);
  blk[2] = static_cast<unsigned char>(b >> 16);
  // The check word is the XOR of the 16-bit halves of words 0 to 6. The other six words are 0
  // here, so the two halves of b suffice.
  uint32_t x = static_cast<uint32_t>(b & 0xFFFF) ^ static_cast<uint32_t>((b >> 16) & 0xFFFF);
  // Flipping one bit is enough to make the check word wrong while the rest of the header stays
  // valid.
  if (!good_check) x ^= 1;
  blk[28] = static_cast<unsigned char>(x);
  blk[29] = static_cast<unsigned char>(x >> 8);
  return blk;
}

// Reads the i-th little-endian 32-bit word. There is no bounds check: the block needs at least 4 *
// i + 4 bytes, so tests of a doubtful block compare its size first.
int32_t word(const std::vector<unsigned char>& blk, int i) { return le32(blk.data() + 4 * i); }

// ---- file format -------------------------------------------------------------

struct NewFile {
  const char* name;
  int arg;       // block size given to cbcreate
  int32_t size;  // block size stored
  // Equals the XOR of the two halves of `size`, as the other header words are 0: 4100 is 0x1004
  // and gives 0x1004.
  int32_t check;
};

// Joins the temporary directory of Btree with a table row, so each size is tried on a file of its
// own.
class NewFileFormat : public Btree, public ::testing::WithParamInterface<NewFile> {};

TEST_P(NewFileFormat, BlockZeroHoldsTheBlockSizeZeroWordsAndTheCheckWord) {
  zyn::btt::Lib lib(0, 0);
  CBTREE* h = cbcreate(path.c_str(), nullptr, GetParam().arg);
  ASSERT_NE(h, nullptr) << cb_err;
  // The close has to come before the stat and the raw read, which look at the file and not at the
  // library's buffers.
  ASSERT_EQ(cbclose(h), 1);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, GetParam().size) << "a new file is block 0 only";
  EXPECT_EQ(st.st_mode & 0007, 0u) << "no access for others";
  std::vector<unsigned char> b0 = disk_block(path, GetParam().size, 0);
  ASSERT_EQ(b0.size(), static_cast<size_t>(GetParam().size));
  EXPECT_EQ(word(b0, 0), GetParam().size);
  // Words 1 to 6 are root, last block, first leaf, last leaf, free head and height; all 0 is how
  // an empty tree is stored.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(word(b0, i), 0) << "word " << i;
  EXPECT_EQ(word(b0, 7), GetParam().check);
  // ASSERT stops at the first wrong byte; EXPECT could print thousands of lines for one bad block.
  for (size_t i = 32; i < b0.size(); ++i) ASSERT_EQ(b0[i], 0) << "byte " << i;
}

// A request of 0 takes the default of 8192 and one of 16 is raised to 48. 100 and 4100 show that a
// size is stored as given and not rounded to a power of two; 4100 also sets both bytes of the
// check word.
INSTANTIATE_TEST_SUITE_P(Sizes, NewFileFormat,
                         ::testing::Values(NewFile{"ZeroMeansDefault", 0, 8192, 0x2000},
                                           NewFile{"Size8192", 8192, 8192, 0x2000},
                                           NewFile{"BelowTheMinimum", 16, 48, 0x0030},
                                           NewFile{"Minimum48", 48, 48, 0x0030},
                                           NewFile{"Size100", 100, 100, 0x0064},
                                           NewFile{"Size4100", 4100, 4100, 0x1004}),
                         zyn::test::NamedCase());

TEST_F(Btree, KnownInsertsGiveThePackedLeafWithSharedKeys) {
  zyn::btt::Lib lib(0, 0);
  CBTREE* h = cbcreate(path.c_str(), nullptr, 128);
  ASSERT_NE(h, nullptr);
  // The arguments after the handle are key, key length, value and a flag: 1 lets a key that is
  // already there be stored again with another value.
  ASSERT_EQ(cbinsert(h, "B", 1, 1, 1), 1);
  ASSERT_EQ(cbinsert(h, "A", 1, 2, 1), 1);
  ASSERT_EQ(cbinsert(h, "C", 1, 3, 1), 1);
  ASSERT_EQ(cbinsert(h, "B", 1, 4, 1), 1);  // equal key: shares the copy of "B"
  // disk_block reads the file itself, so the changed blocks have to leave the buffers first.
  ASSERT_EQ(cbflush(h), 1);
  std::vector<unsigned char> b0 = disk_block(path, 128, 0);
  EXPECT_EQ(word(b0, 1), 1);  // root
  EXPECT_EQ(word(b0, 2), 1);  // last block
  EXPECT_EQ(word(b0, 3), 1);  // first leaf
  EXPECT_EQ(word(b0, 4), 1);  // last leaf
  EXPECT_EQ(word(b0, 5), 0);  // free head
  EXPECT_EQ(word(b0, 6), 1);  // height
  // Five words hold 1 (root, last block, first leaf, last leaf, height). Four of them cancel in
  // pairs, which leaves 128 ^ 1 = 129.
  EXPECT_EQ(word(b0, 7), 128 ^ 1 ^ 1 ^ 1 ^ 1 ^ 1);  // XOR of the halves
  std::vector<unsigned char> n = disk_block(path, 128, 1);
  ASSERT_EQ(n.size(), 128u);
  EXPECT_EQ(word(n, 0), -1);   // leaf
  EXPECT_EQ(word(n, 1), 0);    // left
  EXPECT_EQ(word(n, 2), 0);    // right
  EXPECT_EQ(word(n, 3), 4);    // count
  EXPECT_EQ(word(n, 4), 125);  // key area start: three key bytes
  // Each leaf entry is three words: key offset, key length, value. The entries stand in key order
  // although B went in first, and both B entries point at offset 126, with value 1 before value 4.
  const int32_t dir_want[4][3] = {{125, 1, 2}, {126, 1, 1}, {126, 1, 4}, {127, 1, 3}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(word(n, 5 + 3 * i + j), dir_want[i][j]) << "entry " << i << " word " << j;
  // The entries end at 20 + 4 * 12 = 68 and the keys start at 125, so bytes 68 to 124 are the free
  // gap and have to be zero.
  for (int i = 20 + 4 * 12; i < 125; ++i) ASSERT_EQ(n[static_cast<size_t>(i)], 0) << "byte " << i;
  EXPECT_EQ(n[125], 'A');
  EXPECT_EQ(n[126], 'B');
  EXPECT_EQ(n[127], 'C');
  EXPECT_TRUE(sound(h));
}

// A walk whose leaves lose their buffers between the steps (a pool of four
// buffers shared with another tree that a search reads after every step)
// reads them again and gives every entry in order; so does one whose leaf
// gains entries in place ahead of the cursor.  The step that also gives the
// key's first byte gives the byte of the entry reached (0 for an empty key).
TEST_F(Btree, AStepReadsItsLeafAgainWhenThePoolGaveItsBufferAway) {
  // Four is the smallest pool the library allows. Each tree has far more 128-byte leaves than
  // that, so the two compete for the same buffers.
  zyn::btt::Lib lib(4, 128);
  CBTREE* a = cbcreate(path.c_str(), nullptr, 128);
  CBTREE* b = cbcreate(dir.file("U.IDX").c_str(), nullptr, 128);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Makes five-byte keys whose letter cycles with i: 3 gives "a0003", 4 gives "b0004". Inserts in
  // order of i therefore land in three separate ranges of the tree instead of only at its end.
  auto key = [](int i) {
    char k[8];
    std::snprintf(k, sizeof k, "%c%04d", 'a' + i % 3, i);
    return std::string(k);
  };
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(cbinsert(a, key(i).c_str(), 5, i, 0), 1);
    ASSERT_EQ(cbinsert(b, key(i).c_str(), 5, 2000 + i, 0), 1);
  }
  ASSERT_EQ(cbinsert(a, "", 0, 1000, 0), 1);  // the empty key sorts first
  // The expected walk of tree a without the empty key. Plain string order matches the tree's
  // default order because the keys hold just small letters and digits.
  std::vector<std::pair<std::string, int32_t>> want;
  for (int i = 0; i < 300; ++i) want.emplace_back(key(i), i);
  std::sort(want.begin(), want.end());
  // The fixed seed gives the same sequence of searches on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  int32_t v = 0;
  ASSERT_EQ(cbfind(a, "", 0, &v), 2);
  EXPECT_EQ(v, 1000);
  // No key starts with 'x', so a call that leaves the byte unwritten shows up in the comparison.
  unsigned char first = 'x';
  for (size_t i = 0; i < want.size(); ++i) {
    int32_t other = 0;
    // The random descent through tree b takes buffers away from tree a between two steps of its
    // walk. The key is one of the 300 inserted, so an exact hit is required.
    ASSERT_EQ(cbfind(b, key(static_cast<int>(rng() % 300)).c_str(), 5, &other), 2);
    ASSERT_EQ(cbnext_first(a, &v, &first), 1) << i;
    EXPECT_EQ(v, want[i].second) << i;
    EXPECT_EQ(first, static_cast<unsigned char>(want[i].first[0])) << i;
    char k[8] = {};
    ASSERT_EQ(cbkey(a, k, 5), 1);
    EXPECT_EQ(std::string(k, 5), want[i].first) << i;
  }
  EXPECT_EQ(cbnext(a, &v), CB_AFTER_LAST);
  ASSERT_EQ(cbfind(a, "", 0, &v), 2);
  // Set to 'x' again so that the 0 below has to come from cbkey: a key shorter than the buffer
  // gets a closing NUL, and for the empty key that is the first byte.
  first = 'x';
  ASSERT_EQ(cbkey(a, &first, 1), 1);
  EXPECT_EQ(first, 0) << "the empty key's first byte";
  // Entries added ahead of the cursor while it walks are met in order.
  ASSERT_EQ(cbfind(a, want[0].first.c_str(), 5, &v), 2);
  // The search above already stands on the first entry, and cbnext moves on before it reads, so
  // this value has to be recorded by hand.
  std::vector<int32_t> seen{v};
  for (int step = 0; cbnext(a, &v) == 1; ++step) {
    seen.push_back(v);
    // Inserts at steps 0, 10, up to 190, which makes 20. They stop while the cursor is still among
    // the 300 original entries, so each new one lies ahead of it.
    if (step % 10 == 0 && step < 200) {
      // "c9999" sorts behind the largest original key, "c0299". The key repeats, so the duplicate
      // flag has to be 1; the value differs each time because an equal pair would be refused.
      ASSERT_EQ(cbinsert(a, "c9999", 5, 5000 + step, 1), 1);
    }
  }
  // The walk started at want[0], behind the empty key, so that entry is not counted: 300 + 20.
  ASSERT_EQ(seen.size(), want.size() + 20);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(seen[i], want[i].second) << i;
  // Entries with equal keys are ordered by value, so they come out as 5000, 5010 and so on to
  // 5190.
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(seen[want.size() + i], static_cast<int32_t>(5000 + 10 * i)) << i;
  EXPECT_TRUE(sound(a));
  ASSERT_EQ(cbclose(b), 1);
  ASSERT_EQ(cbclose(a), 1);
}

// The fourth insert overflows the leaf: four entries need 4 * 14 = 56 bytes and 44 are left behind
// the 20-byte node header. Blocks 1 and 2 then share the entries two and two, and block 3 becomes
// the root.
TEST_F(Btree, ARootSplitGivesTwoLeavesAndAnInnerRootAsLaidDown) {
  zyn::btt::Lib lib(0, 0);
  CBTREE* h = cbcreate(path.c_str(), zyn::btt::bincmp, 64);
  ASSERT_NE(h, nullptr);
  // A 64-byte leaf holds three entries with 2-byte keys (3 x 14 of 44 bytes).
  for (const char* k : {"k1", "k2", "k3", "k4"}) ASSERT_EQ(cbinsert(h, k, 2, 0, 0), 1) << k;
  ASSERT_EQ(cbflush(h), 1);
  std::vector<unsigned char> b0 = disk_block(path, 64, 0);
  EXPECT_EQ(word(b0, 1), 3);  // root
  EXPECT_EQ(word(b0, 2), 3);  // last block
  EXPECT_EQ(word(b0, 3), 1);  // first leaf
  EXPECT_EQ(word(b0, 4), 2);  // last leaf
  EXPECT_EQ(word(b0, 6), 2);  // height
  struct Want {
    int blk;
    // Words 0 to 4 of the node: the leaf marker -1, left neighbour, right neighbour, entry count
    // and start of the key area. The neighbours of the two leaves have to name each other, and 0
    // ends the chain.
    int32_t w[5];
    std::string keys;  // bytes 60..63
  };
  const Want want[] = {
      {1, {-1, 0, 2, 2, 60}, "k1k2"},
      {2, {-1, 1, 0, 2, 60}, "k3k4"},
  };
  for (const Want& w : want) {
    std::vector<unsigned char> n = disk_block(path, 64, w.blk);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(word(n, i), w.w[i]) << "block " << w.blk << " word " << i;
    // Word 5 is the first entry's key offset and word 6 its length. An entry is three words long,
    // so the second entry's offset is word 8.
    EXPECT_EQ(word(n, 5), 60);
    EXPECT_EQ(word(n, 6), 2);
    EXPECT_EQ(word(n, 8), 62);
    EXPECT_EQ(std::string(n.begin() + 60, n.end()), w.keys);
  }
  // An inner block keeps a child number in word 0 where a leaf has -1, and its entries have a
  // fourth word for the child to their right. The entry k3 is a copy: it also stays in block 2.
  std::vector<unsigned char> root = disk_block(path, 64, 3);
  EXPECT_EQ(word(root, 0), 1);   // low child: the first leaf
  EXPECT_EQ(word(root, 1), 0);
  EXPECT_EQ(word(root, 2), 0);
  EXPECT_EQ(word(root, 3), 1);   // one entry: the lowest entry of block 2
  EXPECT_EQ(word(root, 4), 62);
  EXPECT_EQ(word(root, 5), 62);  // key offset
  EXPECT_EQ(word(root, 6), 2);   // key length
  EXPECT_EQ(word(root, 7), 0);   // value
  EXPECT_EQ(word(root, 8), 2);   // child
  EXPECT_EQ(std::string(root.begin() + 62, root.end()), "k3");
  EXPECT_TRUE(sound(h));
}

TEST_F(Btree, FirstInsertMakesBlockOneTheRootAndTheLastDeleteFreesItForReuse) {
  zyn::btt::Lib lib(0, 0);
  CBTREE* h = cbcreate(path.c_str(), nullptr, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(cbinsert(h, "K", 1, 5, 0), 1);
  ASSERT_EQ(cbflush(h), 1);
  std::vector<unsigned char> b0 = disk_block(path, 8192, 0);
  EXPECT_EQ(word(b0, 1), 1);
  EXPECT_EQ(word(b0, 3), 1);
  EXPECT_EQ(word(b0, 4), 1);
  EXPECT_EQ(word(b0, 6), 1);
  // A delete names the pair of key and value, since a key alone may stand for several entries.
  // This removes the sole entry, so the root goes too.
  ASSERT_EQ(cbdelete(h, "K", 1, 5), 1);
  ASSERT_EQ(cbflush(h), 1);
  b0 = disk_block(path, 8192, 0);
  EXPECT_EQ(word(b0, 1), 0);  // root
  EXPECT_EQ(word(b0, 2), 1);  // last block stays
  EXPECT_EQ(word(b0, 3), 0);
  EXPECT_EQ(word(b0, 4), 0);
  EXPECT_EQ(word(b0, 5), 1);  // free head
  EXPECT_EQ(word(b0, 6), 0);  // height
  EXPECT_EQ(word(disk_block(path, 8192, 1), 0), 0) << "a released block has word 0 = 0";
  EXPECT_TRUE(sound(h));
  // The new root takes its block from the free list, so the free head returns to 0 and the last
  // block number stays 1.
  ASSERT_EQ(cbinsert(h, "L", 1, 6, 0), 1);
  ASSERT_EQ(cbflush(h), 1);
  b0 = disk_block(path, 8192, 0);
  EXPECT_EQ(word(b0, 1), 1) << "block 1 reused";
  EXPECT_EQ(word(b0, 2), 1) << "the file did not grow";
  EXPECT_EQ(word(b0, 5), 0);
  EXPECT_TRUE(sound(h));
}

// ---- start-up and buffers ----------------------------------------------------------

TEST_F(Btree, InitAppliesDefaultsAndMinimaAndRefusesASecondCall) {
  // A row holds what is asked of cbinit and what the pool then reports.
  struct Case {
    int nbufs, blksize, want_bufs, want_size;
  };
  // A count of 0 gives 100 buffers and 2 is raised to 4. A block size below the minimum, here 16
  // or 31, falls back to 8192; cbcreate differs, as it raises 16 to 48.
  for (Case c : {Case{0, 0, 100, 8192}, Case{2, 16, 4, 8192}, Case{7, 4096, 7, 4096}, Case{4, 31, 4, 8192}}) {
    ASSERT_EQ(cbinit(c.nbufs, c.blksize), 1);
    EXPECT_EQ(cbnbufs(), c.want_bufs);
    EXPECT_EQ(cbblksize(), c.want_size);
    EXPECT_EQ(cbinit(c.nbufs, c.blksize), -1);
    EXPECT_EQ(cb_err, 4);
    EXPECT_EQ(cb_con, 4);
    EXPECT_EQ(cb_fcn, CB_FCN_INIT);
    // Each round has to end the library, or the next cbinit would be refused as a second call.
    // That this exit succeeds also shows the refused call left the library running.
    ASSERT_EQ(cbexit(), 1);
    EXPECT_EQ(cbnbufs(), 0);
    EXPECT_EQ(cbblksize(), 0);
  }
}

// No Lib object here: the library has to be down for the whole test. cbopen and cbexit fail with
// the same cb_err but differ in cb_con, which tells the two places apart.
TEST_F(Btree, WithoutInitFunctionsFailWithTheirCodes) {
  EXPECT_EQ(cbexit(), -1);
  EXPECT_EQ(cb_err, 3);
  EXPECT_EQ(cb_con, 3);
  EXPECT_EQ(cbopen(path.c_str(), nullptr), nullptr);
  EXPECT_EQ(cb_err, 3);
  EXPECT_EQ(cb_con, 2);
  // The block size check comes first: the pool's block size is 0.
  EXPECT_EQ(cbcreate(path.c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(cb_err, 13);
  EXPECT_EQ(cb_con, 9);
  // These two return how many buffers were added or removed, so failure is 0 and not -1; the
  // reason is in cb_err.
  EXPECT_EQ(cbaddbufs(3), 0);
  EXPECT_EQ(cb_err, 3);
  EXPECT_EQ(cbdelbufs(3), 0);
  EXPECT_EQ(cb_err, 3);
}

TEST_F(Btree, BuffersAreAddedAndRemovedButNeverBelowFour) {
  zyn::btt::Lib lib(6, 0);
  EXPECT_EQ(cbaddbufs(4), 4);
  EXPECT_EQ(cbnbufs(), 10);
  EXPECT_EQ(cbdelbufs(3), 3);
  EXPECT_EQ(cbnbufs(), 7);
  // A request for too many is cut down and not refused: of 7 buffers 3 can go before the floor of
  // 4 is reached.
  EXPECT_EQ(cbdelbufs(100), 3);
  EXPECT_EQ(cbnbufs(), 4);
  EXPECT_EQ(cbdelbufs(1), 0);
  EXPECT_EQ(cb_fcn, CB_FCN_DELBUFS);
}

// ---- open, create, close ------------------------------------------------------------

TEST_F(Btree, CreateRefusesABlockSizeAboveThePools) {
  // The pool's buffers are 4096 bytes, so a block of 8192 could not be held. The size is checked
  // before the file is made, as the access test below shows.
  zyn::btt::Lib lib(0, 4096);
  EXPECT_EQ(cbcreate(path.c_str(), nullptr, 8192), nullptr);
  EXPECT_EQ(cb_err, 13);
  EXPECT_EQ(cb_con, 9);
  EXPECT_EQ(cb_fcn, CB_FCN_CREATE);
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "nothing created";
}

TEST_F(Btree, AWrongCheckWordIsRefusedWithTheFileClosedAndUnlocked) {
  write_bytes(path, header_block(8192, false));
  zyn::btt::Lib lib(0, 0);
  // Counted after the library has started and just before the open, so a difference can come only
  // from the failed open.
  int fds = zyn::test::open_fds();
  EXPECT_EQ(cbopen(path.c_str(), nullptr), nullptr);
  EXPECT_EQ(cb_err, 12);
  EXPECT_EQ(cb_con, 7);
  EXPECT_EQ(cb_fcn, CB_FCN_OPEN);
  EXPECT_EQ(zyn::test::open_fds(), fds) << "the descriptor was closed";
  EXPECT_TRUE(zyn::test::lock_free_elsewhere(path));
  // The same header with the right check word opens.
  write_bytes(path, header_block(8192, true));
  // Same path and same library, one bit changed: this shows the check word alone caused the
  // refusal, and that the failed open left nothing behind that blocks a later one.
  CBTREE* h = cbopen(path.c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(sound(h));
}

TEST_F(Btree, ABlockSizeThePoolCannotHoldIsRefusedWithTheFileClosedAndUnlocked) {
  // The check word is right for 16384, so the open gets past that test and fails on the block
  // size, which is what cb_err 13 tells apart from 12.
  write_bytes(path, header_block(16384, true));
  zyn::btt::Lib lib(0, 8192);
  int fds = zyn::test::open_fds();
  EXPECT_EQ(cbopen(path.c_str(), nullptr), nullptr);
  EXPECT_EQ(cb_err, 13);
  EXPECT_EQ(cb_con, 2);
  EXPECT_EQ(zyn::test::open_fds(), fds);
  EXPECT_TRUE(zyn::test::lock_free_elsewhere(path));
}

TEST_F(Btree, HeaderWordsThatCannotDescribeATreeAreRefused) {
  struct Case {
    int word;
    int32_t value;
  };
  zyn::btt::Lib lib(0, 0);
  // With the other words as in an empty tree the rows mean: root 5 beyond last block 0, a negative
  // last block, height 1 without a root, free head 9 beyond the last block, and a block size of
  // 32, below the minimum of 48.
  for (Case c : {Case{1, 5}, Case{2, -1}, Case{6, 1}, Case{5, 9}, Case{0, 32}}) {
    std::vector<unsigned char> b = header_block(8192, true);
    if (c.word == 0) b = header_block(32, true);  // below the smallest block size
    else {
      b[static_cast<size_t>(4 * c.word)] = static_cast<unsigned char>(c.value);
      b[static_cast<size_t>(4 * c.word + 1)] = static_cast<unsigned char>(c.value >> 8);
      b[static_cast<size_t>(4 * c.word + 2)] = static_cast<unsigned char>(c.value >> 16);
      b[static_cast<size_t>(4 * c.word + 3)] = static_cast<unsigned char>(c.value >> 24);
      // Recomputes the check word over the 14 halves of words 0 to 6, so that the refusal must
      // come from the value itself. Root 5 gives 0x2000 ^ 5 = 0x2005; for -1 the two halves 0xFFFF
      // cancel and 0x2000 stays.
      uint32_t x = 0;
      for (int i = 0; i < 28; i += 2) x ^= static_cast<uint32_t>(b[i] | b[i + 1] << 8);
      b[28] = static_cast<unsigned char>(x);
      b[29] = static_cast<unsigned char>(x >> 8);
    }
    write_bytes(path, b);
    EXPECT_EQ(cbopen(path.c_str(), nullptr), nullptr) << "word " << c.word;
    EXPECT_EQ(cb_err, 12) << "word " << c.word;
    EXPECT_TRUE(zyn::test::lock_free_elsewhere(path));
  }
}

TEST_F(Btree, AFileShorterThanItsHeaderBlockIsRefused) {
  std::vector<unsigned char> b = header_block(8192, true);
  // The 32 bytes of header words are all still there and valid; what is missing is the rest of
  // block 0.
  b.resize(100);
  write_bytes(path, b);
  zyn::btt::Lib lib(0, 0);
  EXPECT_EQ(cbopen(path.c_str(), nullptr), nullptr);
  EXPECT_EQ(cb_err, 6);
  EXPECT_EQ(cb_con, 7);
  EXPECT_TRUE(zyn::test::lock_free_elsewhere(path));
}

TEST_F(Btree, OpeningAMissingFileFailsWithThePoolCode) {
  zyn::btt::Lib lib(0, 0);
  EXPECT_EQ(cbopen(dir.file("NONE.IDX").c_str(), nullptr), nullptr);
  EXPECT_EQ(cb_err, 2);
  EXPECT_EQ(cb_con, 2);
}

TEST_F(Btree, TwoOpensShareOneFileAndTheLockLastsUntilTheLastClose) {
  zyn::btt::Lib lib(0, 0);
  CBTREE* a = cbcreate(path.c_str(), nullptr, 0);
  ASSERT_NE(a, nullptr);
  CBTREE* b = cbopen(path.c_str(), nullptr);
  ASSERT_NE(b, nullptr);
  // The path differs as text but leads to the same file, so the library cannot match open files by
  // comparing names.
  std::string other = dir.path() + "/./T.IDX";  // the same file under another name
  CBTREE* c = cbopen(other.c_str(), nullptr);
  ASSERT_NE(c, nullptr) << "no second lock on its own file";
  ASSERT_EQ(cbinsert(a, "X", 1, 1, 0), 1);
  int32_t v = 0;
  EXPECT_EQ(cbfind(b, "x", 1, &v), CB_FOUND) << "b sees a's insert at once";
  EXPECT_EQ(cbfind(c, "X", 1, &v), CB_FOUND);
  // Closed in neither the order nor the reverse order of opening: the shared file has to stay open
  // until its last handle goes, whichever that is.
  ASSERT_EQ(cbclose(a), 1);
  ASSERT_EQ(cbclose(c), 1);
  EXPECT_FALSE(zyn::test::lock_free_elsewhere(path)) << "b keeps the file locked";
  EXPECT_EQ(cbnext(a, &v), -1) << "a closed handle is invalid";
  EXPECT_EQ(cb_err, 15);
  EXPECT_EQ(cb_con, 10);
  ASSERT_EQ(cbclose(b), 1);
  EXPECT_TRUE(zyn::test::lock_free_elsewhere(path));
}

TEST_F(Btree, CreateRefusesAFileThisProcessHasOpen) {
  zyn::btt::Lib lib(0, 0);
  CBTREE* a = cbcreate(path.c_str(), nullptr, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(cbinsert(a, "X", 1, 1, 0), 1);
  EXPECT_EQ(cbcreate(path.c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(cb_err, 1);
  EXPECT_EQ(cb_con, 1);
  // The refusal alone would not show that the file was left intact, so the entry inserted before
  // is looked up again through the first handle.
  int32_t v = 0;
  EXPECT_EQ(cbfind(a, "X", 1, &v), CB_FOUND) << "the open file was not truncated";
}

TEST_F(Btree, ASecondProcessOpenWaitsUntilTheFirstCloses) {
  // `go` tells the child when to open; `done` carries back the time at which its open returned.
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  // The child starts before this process opens anything: it inherits no
  // descriptor (and so no lock) of the file.
  pid_t pid = zyn::test::spawn([&] {
    // Waits for the parent's signal, so the child cannot open the file before the parent has
    // created and locked it. Each failure returns its own number, which shows up as the exit code
    // in wait_child.
    if (zyn::test::read_byte(go[0], 10000) != 'g') return 10;
    if (cbinit(0, 0) != 1) return 11;
    CBTREE* r = cbopen(path.c_str(), nullptr);  // waits for the parent's close
    if (r == nullptr) return 12;
    struct timespec t{};
    // Taken directly after the open returns, before the search, so it marks the moment the lock
    // was obtained.
    clock_gettime(CLOCK_MONOTONIC, &t);
    int32_t v = 0;
    // The parent's insert reached the file before its lock went.
    if (cbfind(r, "A", 1, &v) != CB_FOUND || v != 7) return 13;
    // Sent only once the search has found the parent's entry, so a message in the pipe also
    // vouches for the contents.
    if (::write(done[1], &t, sizeof t) != static_cast<ssize_t>(sizeof t)) return 14;
    return cbclose(r) == 1 && cbexit() == 1 ? 0 : 15;
  });
  zyn::btt::Lib lib(0, 0);
  CBTREE* h = cbcreate(path.c_str(), nullptr, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(cbinsert(h, "A", 1, 7, 0), 1);
  char g = 'g';
  // Sent when the file is created, locked and holds the entry, so from here on the child's open
  // has something to wait for.
  ASSERT_EQ(::write(go[1], &g, 1), 1);
  struct pollfd p{done[0], POLLIN, 0};
  // A timeout is the wanted result: for 1.5 seconds the child must report nothing, since its open
  // is blocked.
  EXPECT_EQ(::poll(&p, 1, 1500), 0) << "the child got in while the file was open";
  struct timespec closed{};
  // Read before cbclose and not after it. The child may get in as soon as the lock goes, before
  // cbclose has returned, and a later reading could then exceed the child's time. The monotonic
  // clock is the same for both processes.
  clock_gettime(CLOCK_MONOTONIC, &closed);
  ASSERT_EQ(cbclose(h), 1);
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  struct timespec t{};
  ASSERT_EQ(::read(done[0], &t, sizeof t), static_cast<ssize_t>(sizeof t));
  EXPECT_EQ(zyn::test::wait_child(pid, 10000), 0);
  double opened = static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
  double at_close = static_cast<double>(closed.tv_sec) + closed.tv_nsec / 1e9;
  EXPECT_GE(opened, at_close) << "the child's open returned only after the close";
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
}

TEST_F(Btree, ExitClosesEveryHandleAndWritesTheBlocksBack) {
  // Called directly and not through a Lib object, because the test itself ends the library and
  // then starts it afresh below.
  ASSERT_EQ(cbinit(0, 0), 1);
  CBTREE* h = cbcreate(path.c_str(), nullptr, 0);
  ASSERT_NE(h, nullptr);
  CBTREE* h2 = cbopen(path.c_str(), nullptr);
  ASSERT_NE(h2, nullptr);
  // Nothing is flushed or closed after these inserts, so the count of 500 after reopening shows
  // that cbexit wrote the blocks back.
  for (int i = 0; i < 500; ++i) {
    std::string k = "key" + std::to_string(i);
    ASSERT_EQ(cbinsert(h, k.data(), static_cast<int>(k.size()), i, 0), 1);
  }
  ASSERT_EQ(cbexit(), 1);
  int32_t v;
  // h2 was not closed by hand; the exit has to make it invalid as well.
  EXPECT_EQ(cbnext(h2, &v), -1);
  EXPECT_EQ(cb_err, 15);
  EXPECT_TRUE(zyn::test::lock_free_elsewhere(path));
  zyn::btt::Lib lib(0, 0);
  CBTREE* r = cbopen(path.c_str(), nullptr);
  ASSERT_NE(r, nullptr);
  long n = 0;
  EXPECT_TRUE(sound(r, &n));
  EXPECT_EQ(n, 500);
}

// ---- cursors and searches -------------------------------------------------------------

class Filled : public Btree {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use h without checking
  // it.
  void SetUp() override {
    ASSERT_TRUE(lib.ok);
    h = cbcreate(path.c_str(), nullptr, 0);
    ASSERT_NE(h, nullptr);
  }
  // The assertion leaves just this helper when it fails, not the calling test. Duplicate keys are
  // allowed unless dup is given as 0.
  void put(const std::string& k, int32_t v, int dup = 1) {
    ASSERT_EQ(cbinsert(h, k.data(), static_cast<int>(k.size()), v, dup), 1) << k;
  }
  // Gives the key at h's cursor. The length comes from the entry and not from the buffer, so keys
  // read this way may have at most 64 bytes. EXPECT is used because ASSERT cannot return from a
  // function with a result.
  std::string key() {
    char buf[64] = "";
    int len = 0;
    EXPECT_EQ(cbkeylen(h, &len), 1);
    EXPECT_EQ(cbkey(h, buf, sizeof buf), 1);
    return std::string(buf, static_cast<size_t>(len));
  }
  // Members of the derived class are destroyed before those of the base, so the library ends, and
  // with it h, before the temporary directory goes.
  zyn::btt::Lib lib{0, 0};
  CBTREE* h = nullptr;
};

TEST_F(Filled, ANewHandleStandsBeforeTheFirstEntry) {
  put("A", 1);
  put("B", 2);
  CBTREE* g = cbopen(path.c_str(), nullptr);
  int32_t v = 0;
  // A step against the edge reports the edge and leaves the cursor there; the cbnext below still
  // finds the first entry.
  EXPECT_EQ(cbprev(g, &v), CB_BEFORE_FIRST);
  EXPECT_EQ(cbcurr(g, &v), CB_BEFORE_FIRST);
  EXPECT_EQ(cbnext(g, &v), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(cbnext(g, &v), 1);
  EXPECT_EQ(v, 2);
  // Asked twice on purpose: going on past the end has to repeat the answer without moving
  // anything, so that one cbprev returns to the last entry.
  EXPECT_EQ(cbnext(g, &v), CB_AFTER_LAST);
  EXPECT_EQ(cbnext(g, &v), CB_AFTER_LAST);
  EXPECT_EQ(cbkey(g, nullptr, 0), CB_AFTER_LAST);
  EXPECT_EQ(cbprev(g, &v), 1) << "from after the last: the last entry";
  EXPECT_EQ(v, 2);
  EXPECT_EQ(cbprev(g, &v), 1);
  EXPECT_EQ(cbprev(g, &v), CB_BEFORE_FIRST);
}

// A handle's stamp stays while nothing could have moved its cursor: reads
// of the entry and another handle's positioning leave it; a call that
// positions or steps it, or any change of the file through any handle,
// gives a new one.
TEST_F(Filled, StampChangesExactlyWhenTheCursorMayHaveMoved) {
  put("A", 1);
  put("B", 2);
  CBTREE* g = cbopen(path.c_str(), nullptr);
  ASSERT_NE(g, nullptr);
  int32_t v = 0;
  ASSERT_EQ(cbfind(h, "A", 1, &v), CB_FOUND);
  uint64_t s = cbstamp(h);
  EXPECT_NE(s, 0u);
  int len = 0;
  EXPECT_EQ(cbcurr(h, &v), 1);
  EXPECT_EQ(cbkeylen(h, &len), 1);
  // Setting a mark counts as a read and must not change the stamp. The "reset" step below needs
  // this mark.
  EXPECT_EQ(cbmark(h), 1);
  EXPECT_EQ(cbnext(g, &v), 1);
  EXPECT_EQ(cbfind(g, "B", 1, &v), CB_FOUND);
  EXPECT_EQ(cbstamp(h), s) << "reads and another handle's moves";
  struct Step {
    const char* name;
    std::function<void()> call;
  };
  // The order matters: the modify needs the C that the insert before it stored, and the delete
  // needs the D that the modify made. A call that failed would change nothing and could leave the
  // stamp as it was.
  const Step steps[] = {
      {"next", [&] { (void)cbnext(h, &v); }},
      {"prev", [&] { (void)cbprev(h, &v); }},
      {"tail", [&] { (void)cbtail(h, &v); }},
      {"find", [&] { (void)cbfind(h, "A", 1, &v); }},
      {"findval", [&] {
         // cbfindval takes the wanted value from v and the steps before have overwritten it, so it
         // is set again.
         v = 1;
         (void)cbfindval(h, "A", 1, &v);
       }},
      {"reset", [&] { (void)cbreset(h, &v); }},
      {"insert through another handle", [&] { ASSERT_EQ(cbinsert(g, "C", 1, 3, 1), 1); }},
      {"modify through another handle", [&] { ASSERT_EQ(cbmodify(g, "C", 1, 3, "D", 1, 4, 1), 1); }},
      {"delete through another handle", [&] { ASSERT_EQ(cbdelete(g, "D", 1, 4), 1); }},
      {"insert through it", [&] { ASSERT_EQ(cbinsert(h, "E", 1, 5, 1), 1); }},
  };
  for (const Step& st : steps) {
    st.call();
    const uint64_t now = cbstamp(h);
    EXPECT_NE(now, s) << st.name;
    // Moves the reference on, so each step is compared with the stamp directly before it and not
    // with the first one.
    s = now;
  }
  EXPECT_EQ(cbstamp(nullptr), 0u);
  EXPECT_EQ(cbclose(g), 1);
  EXPECT_EQ(cbstamp(g), 0u) << "a closed handle";
}

// Reads of the current entry after a step answer for the entry the cursor
// stands on then: also after another handle deleted it (the cursor is on
// the following entry) or put an entry in front of it, and for keys longer
// than any copy kept of them.
TEST_F(Filled, CurrentEntryReadsFollowTheCursorThroughOtherHandlesChanges) {
  // 61 bytes, longer than a key copy a handle might keep, so reads of it have to reach the block.
  const std::string long_b = "B" + std::string(60, 'b');
  put("A", 1);
  put(long_b, 2);
  put("C", 3);
  CBTREE* g = cbopen(path.c_str(), nullptr);
  ASSERT_NE(g, nullptr);
  int32_t v = 0;
  ASSERT_EQ(cbfind(h, "A", 1, &v), CB_FOUND);
  ASSERT_EQ(cbnext(h, &v), 1);
  EXPECT_EQ(cbcurr(h, &v), 1);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(key(), long_b);
  char two[2] = {};
  EXPECT_EQ(cbkey(h, two, sizeof two), 1);
  EXPECT_EQ(std::string(two, 2), "Bb");
  // Deletes the entry h stands on through the other handle. h then has to answer for C, which
  // moved into its place.
  ASSERT_EQ(cbdelete(g, long_b.data(), static_cast<int>(long_b.size()), 2), 1);
  EXPECT_EQ(cbcurr(h, &v), 1);
  EXPECT_EQ(v, 3) << "on the entry that followed";
  EXPECT_EQ(key(), "C");
  // "BB" sorts between A and C, directly in front of h's entry. h must stay on C although the
  // entry's position in the leaf shifts; the cbprev below then meets "BB".
  ASSERT_EQ(cbinsert(g, "BB", 2, 9, 1), 1);
  EXPECT_EQ(cbcurr(h, &v), 1);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(key(), "C");
  ASSERT_EQ(cbprev(h, &v), 1);
  EXPECT_EQ(key(), "BB");
  EXPECT_EQ(cbclose(g), 1);
}

TEST_F(Filled, TailOfAnEmptyTreeIsBeforeTheFirst) {
  int32_t v = 0;
  EXPECT_EQ(cbtail(h, &v), CB_BEFORE_FIRST);
  EXPECT_EQ(cbnext(h, &v), CB_AFTER_LAST) << "empty: nothing to step to";
  EXPECT_EQ(cbfind(h, "A", 1, &v), CB_AFTER_LAST);
}

TEST_F(Filled, FindUsesTheDefaultCaseInsensitiveComparison) {
  put("AB", 0);
  put("CD", 4);
  // Starts at -1 because the first hit has the value 0, which an untouched zero would hide.
  int32_t v = -1;
  EXPECT_EQ(cbfind(h, "ab", 2, &v), CB_FOUND);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(key(), "AB");
  // "B" lies between "AB" and "CD", so the search stops on the next greater entry and delivers its
  // value and key.
  EXPECT_EQ(cbfind(h, "B", 1, &v), CB_NEXT_GREATER);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(key(), "CD");
  EXPECT_EQ(cbfind(h, "D", 1, &v), CB_AFTER_LAST);
  EXPECT_EQ(cbcurr(h, &v), CB_AFTER_LAST);
}

TEST_F(Filled, FindSkipsNegativeValuesAndFindvalNeedsTheExactPair) {
  put("K", -5);
  put("K", 3);
  put("K", 8);
  put("L", 1);
  int32_t v = 0;
  // The entries of K stand in value order -5, 3, 8. cbfind passes over -5; only cbfindval, which
  // is given a value, can reach it.
  EXPECT_EQ(cbfind(h, "K", 1, &v), CB_FOUND);
  EXPECT_EQ(v, 3) << "the first entry with a value of 0 or more";
  v = 8;
  EXPECT_EQ(cbfindval(h, "K", 1, &v), CB_FOUND);
  EXPECT_EQ(v, 8);
  // v goes in as the wanted value and comes back as the value reached: 4 lies between 3 and 8 and
  // gives 8, while 9 is past the last K and leads on to L with value 1.
  v = 4;
  EXPECT_EQ(cbfindval(h, "K", 1, &v), CB_NEXT_GREATER);
  EXPECT_EQ(v, 8);
  v = 9;
  EXPECT_EQ(cbfindval(h, "K", 1, &v), CB_NEXT_GREATER);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(key(), "L");
  v = -5;
  EXPECT_EQ(cbfindval(h, "k", 1, &v), CB_FOUND);
}

TEST_F(Filled, DefaultComparisonOrdersEmptyKeysFirstAndShorterKeysBeforeLonger) {
  EXPECT_EQ(cb_defcmp("", 0, "", 0), 0);
  EXPECT_EQ(cb_defcmp("", 0, "a", 1), -1);
  EXPECT_EQ(cb_defcmp("a", 1, "", 0), 1);
  EXPECT_EQ(cb_defcmp("abc", 3, "ABC", 3), 0);
  EXPECT_EQ(cb_defcmp("ab", 2, "ABC", 3), -1);
  EXPECT_EQ(cb_defcmp("b", 1, "ABC", 3), 1);
  // 0xE9 is 233 unsigned and sorts after 'z' at 122; as a signed char it would be negative and
  // sort before it.
  EXPECT_EQ(cb_defcmp("\xE9", 1, "z", 1), 1) << "bytes compared unsigned";
  put("b", 1);
  put("", 2);
  put("ABC", 3);
  put("ab", 4);
  std::vector<zyn::btt::Entry> want = {{"", 2}, {"ab", 4}, {"ABC", 3}, {"b", 1}};
  EXPECT_EQ(zyn::btt::walk(h), want);
}

// The default comparison folds ASCII capitals to small letters only: the
// bytes between the two alphabets and bytes above 127 keep their own order.
struct FoldCase {
  const char* name;
  const char* a;
  const char* b;
  // The expected result for a against b. The test also swaps the two and expects the negated
  // value, so the order must be the same from both sides.
  int want;
};
class DefaultFold : public ::testing::TestWithParam<FoldCase> {};
TEST_P(DefaultFold, ComparesAsTheLoweredBytes) {
  const FoldCase& c = GetParam();
  // strlen gives the lengths, so the strings in the table must not contain a NUL byte.
  EXPECT_EQ(cb_defcmp(c.a, static_cast<int>(std::strlen(c.a)), c.b, static_cast<int>(std::strlen(c.b))), c.want);
  EXPECT_EQ(cb_defcmp(c.b, static_cast<int>(std::strlen(c.b)), c.a, static_cast<int>(std::strlen(c.a))), -c.want);
}
// The bracket rows fix the direction of folding: '[' is 0x5B, between 'A' at 0x41 and 'a' at 0x61,
// so it sorts before "A" only if capitals are lowered. Signs go by byte as well: '+' is 0x2B and
// '-' 0x2D, so "+1" comes before "-1".
INSTANTIATE_TEST_SUITE_P(
    Bytes, DefaultFold,
    ::testing::Values(FoldCase{"CapitalEqualsSmall", "Zq", "zQ", 0}, FoldCase{"BracketBeforeSmallA", "[", "a", -1},
                      FoldCase{"BracketBeforeCapitalA", "[", "A", -1}, FoldCase{"AtBeforeCapitalA", "@", "A", -1},
                      FoldCase{"DigitsInByteOrder", "+0000000009", "+0000000010", -1},
                      FoldCase{"SignsInByteOrder", "+1", "-1", -1},
                      FoldCase{"HighBytesNotFolded", "\xC9", "\xE9", -1},
                      FoldCase{"HighByteAfterSmallZ", "\x80", "z", 1},
                      FoldCase{"FirstDifferenceDecides", "abcX", "ABDa", -1}),
    [](const ::testing::TestParamInfo<FoldCase>& i) { return std::string(i.param.name); });

TEST_F(Filled, KeyCopiesAtMostTheBufferAndAddsANulOnlyWhenShorter) {
  put("HELLO", 1);
  int32_t v;
  ASSERT_EQ(cbfind(h, "HELLO", 5, &v), CB_FOUND);
  char buf[8];
  // The filler shows which bytes cbkey wrote and that it stopped there.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(cbkey(h, buf, 5), 1);
  EXPECT_EQ(std::string(buf, 6), "HELLO#") << "exactly the key length: no NUL";
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(cbkey(h, buf, 3), 1);
  EXPECT_EQ(std::string(buf, 4), "HEL#");
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(cbkey(h, buf, 8), 1);
  // The length 7 is given because the literal contains a NUL, at which the plain constructor would
  // stop.
  EXPECT_EQ(std::string(buf, 7), std::string("HELLO\0#", 7));
  int len = 0;
  EXPECT_EQ(cbkeylen(h, &len), 1);
  EXPECT_EQ(len, 5);
}

TEST_F(Filled, ResetWithoutAMarkFailsAndWithOneReturnsThere) {
  int32_t v;
  EXPECT_EQ(cbreset(h, &v), -1);
  EXPECT_EQ(cb_err, 22);
  EXPECT_EQ(cb_con, 50);
  EXPECT_EQ(cb_fcn, CB_FCN_RESET);
  put("A", 1);
  put("B", 2);
  // A mark before the first entry is a position like any other, and cbreset returns that state
  // instead of 1. The second mark below replaces it.
  ASSERT_EQ(cbmark(h), 1);  // before the first
  EXPECT_EQ(cbreset(h, &v), CB_BEFORE_FIRST);
  ASSERT_EQ(cbnext(h, &v), 1);
  ASSERT_EQ(cbnext(h, &v), 1);
  ASSERT_EQ(cbmark(h), 1);
  ASSERT_EQ(cbprev(h, &v), 1);
  EXPECT_EQ(cbreset(h, &v), 1);
  EXPECT_EQ(v, 2);
}

TEST_F(Filled, InvalidHandlesGiveTheTripleAndNoTrace) {
  // A non-null address that is no handle. It points at a live object, so the library has to
  // recognise it as foreign and not merely test for null.
  CBTREE* bogus = reinterpret_cast<CBTREE*>(&lib);
  int32_t v;
  for (auto fn : {cbnext, cbprev, cbtail, cbcurr, cbreset}) {
    EXPECT_EQ(fn(bogus, &v), -1);
    EXPECT_EQ(cb_err, 15);
    EXPECT_EQ(cb_con, 10);
  }
  EXPECT_EQ(cbmark(bogus), -1);
  EXPECT_EQ(cbclose(bogus), -1);
  EXPECT_EQ(cbflush(bogus), -1);
  EXPECT_EQ(cb_fcn, CB_FCN_FLUSH);
  EXPECT_EQ(cbinsert(bogus, "A", 1, 1, 1), -1);
  EXPECT_EQ(cb_fcn, CB_FCN_INSERT);
}

// ---- duplicates and keys ---------------------------------------------------------------

TEST_F(Filled, DuplicatesAreRefusedByPairAndByKeyUnlessAllowed) {
  put("K", 5, 0);
  // The same pair is refused even with the flag at 1: the flag permits equal keys, not equal
  // pairs. The next insert has a new value but the flag at 0, and so fails on the key, with its
  // own error code.
  EXPECT_EQ(cbinsert(h, "K", 1, 5, 1), -1);
  EXPECT_EQ(cb_err, 18);
  EXPECT_EQ(cb_con, 21);
  EXPECT_EQ(cb_fcn, CB_FCN_INSERT);
  EXPECT_EQ(cbinsert(h, "k", 1, 6, 0), -1) << "equal under the comparison";
  EXPECT_EQ(cb_err, 17);
  EXPECT_EQ(cbinsert(h, "K", 1, 6, 1), 1);
  ASSERT_EQ(cbflush(h), 1);
  std::vector<unsigned char> n = disk_block(path, 8192, 1);
  EXPECT_EQ(word(n, 3), 2);
  // 8191 is 8192 - 1: the key area holds a single byte although there are two entries, and both of
  // their offsets, words 5 and 8, point at it.
  EXPECT_EQ(word(n, 4), 8191) << "one copy of the key";
  EXPECT_EQ(word(n, 5), 8191);
  EXPECT_EQ(word(n, 8), 8191);
  EXPECT_EQ(word(n, 7), 5) << "value 5 first";
  EXPECT_EQ(word(n, 10), 6);
}

TEST_F(Filled, KeysFollowTheBytesGivenAndCaseVariantsKeepTheirOwnCopy) {
  put("ab", 1);
  put("AB", 2);
  put("ab", 3);
  // All three keys are equal to the comparison, so the value decides the order, while each entry
  // gives back the bytes it was inserted with.
  std::vector<zyn::btt::Entry> want = {{"ab", 1}, {"AB", 2}, {"ab", 3}};
  EXPECT_EQ(zyn::btt::walk(h), want);
  EXPECT_TRUE(sound(h));
}

TEST_F(Filled, KeysUpToTheBlockSizeLessThirtySixAreAccepted) {
  // The limit of 8156 leaves room for the 20-byte node header and one inner entry of four words:
  // 20 + 16 = 36. Two such keys cannot share a block, so the second insert also splits the leaf.
  std::string k(8192 - 36, 'k');
  EXPECT_EQ(cbinsert(h, k.data(), static_cast<int>(k.size()), 1, 0), 1);
  std::string k2(8192 - 36, 'm');
  EXPECT_EQ(cbinsert(h, k2.data(), static_cast<int>(k2.size()), 1, 0), 1);
  std::string longer(8192 - 35, 'z');
  EXPECT_EQ(cbinsert(h, longer.data(), static_cast<int>(longer.size()), 1, 0), -1);
  EXPECT_EQ(cbinsert(h, "x", -1, 1, 0), -1);
  EXPECT_EQ(cbmodify(h, "k", 1, 1, longer.data(), static_cast<int>(longer.size()), 1, 0), -1);
  // The refused calls must have changed nothing, so exactly the two long keys remain.
  long n = 0;
  EXPECT_TRUE(sound(h, &n));
  EXPECT_EQ(n, 2);
}

TEST_F(Btree, AFileOfSmallerBlocksLimitsTheKeyToItsOwnBlockSize) {
  zyn::btt::Lib lib(0, 0);
  CBTREE* h = cbcreate(path.c_str(), nullptr, 100);
  ASSERT_NE(h, nullptr);
  // The limit follows the file's blocks and not the pool's 8192 bytes: 100 - 36 = 64.
  std::string ok(64, 'a'), bad(65, 'b');
  EXPECT_EQ(cbinsert(h, ok.data(), 64, 1, 1), 1);
  EXPECT_EQ(cbinsert(h, bad.data(), 65, 1, 1), -1) << "would not fit a 100-byte block";
  EXPECT_TRUE(sound(h));
}

// ---- corrupted files ------------------------------------------------------------

int valid_result(int rc) { return rc == 1 || rc == -1 || rc == 2 || rc == 3 || rc == -2 || rc == -3; }

TEST_F(Btree, FlippedBytesInNodeBlocksGiveErrorCodesNeverACrash) {
  std::string base = dir.file("BASE.IDX");
  {
    zyn::btt::Lib lib(0, 0);
    CBTREE* h = cbcreate(base.c_str(), zyn::btt::bincmp, 256);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 600; ++i) {
      // 7919 and 1000 have no common factor, so the 600 numbers are distinct and come in scattered
      // order: 0, 919, 838 and so on.
      std::string k = "key" + std::to_string(i * 7919 % 1000);
      ASSERT_EQ(cbinsert(h, k.data(), static_cast<int>(k.size()), i, 1), 1);
    }
    ASSERT_EQ(cbclose(h), 1);
  }
  std::ifstream in(base, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 256u * 10);
  std::mt19937 rng(7);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<char> bad = bytes;
    for (int flips = 0; flips < 1 + round % 3; ++flips) {
      // Starts behind the first 256 bytes, so block 0 keeps its check word and the open must
      // succeed. One to three bits are flipped per round.
      size_t at = std::uniform_int_distribution<size_t>(256, bad.size() - 1)(rng);
      bad[at] = static_cast<char>(bad[at] ^ (1 << std::uniform_int_distribution<int>(0, 7)(rng)));
    }
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bad.data(), static_cast<std::streamsize>(bad.size()));
    }
    // A fresh library in each round, so no buffer of the last file survives. Just four buffers
    // force damaged blocks to be read again and again.
    zyn::btt::Lib lib(4, 8192);
    CBTREE* h = cbopen(path.c_str(), zyn::btt::bincmp);
    ASSERT_NE(h, nullptr) << "block 0 is intact";
    int32_t v = 0;
    bool failed = false;
    int rc = 0;
    // The limit ends the walk if damaged leaf links form a ring; an intact file has 600 entries.
    // Stopping there leaves rc at 1, which is a valid result.
    for (int steps = 0; steps < 2000 && (rc = cbnext(h, &v)) == 1; ++steps) {
    }
    ASSERT_TRUE(valid_result(rc)) << rc;
    failed |= rc == -1;
    for (int i = 0; i < 40; ++i) {
      std::string k = "key" + std::to_string(i * 13);
      rc = cbfind(h, k.data(), static_cast<int>(k.size()), &v);
      ASSERT_TRUE(valid_result(rc)) << rc;
      rc = cbinsert(h, k.data(), static_cast<int>(k.size()), 5000 + i, 1);
      ASSERT_TRUE(valid_result(rc)) << rc;
      failed |= rc == -1;
      // In the undamaged file only key0 with value 0 is such a pair; value 1, for instance,
      // belongs to key919. The result is therefore just checked for validity and does not count as
      // noticed damage.
      rc = cbdelete(h, k.data(), static_cast<int>(k.size()), i);
      ASSERT_TRUE(valid_result(rc)) << rc;
    }
    char msg[300];
    int chk = cb_check_tree(h, msg, sizeof msg, nullptr);
    ASSERT_TRUE(chk == 0 || chk == 1);
    // Adds 1 per round at most: either a walk or insert returned -1, or the tree check found a
    // fault. Some flips change only a value or unused bytes and may pass, so the test asks for
    // more than 100 of 300.
    refused += failed || chk == 0;
  }
  EXPECT_GT(refused, 100) << "most flips are noticed";
}

// ---- trace lines ----------------------------------------------------------------

TEST_F(Btree, RefusedKeysAndPoolMembershipFailuresWriteTraceLines) {
  std::string trace = dir.file("diag.log");
  // Runs in a child so that the trace redirection and the library's state do not reach this
  // process. The calls are a key above 8156 bytes, then a delete and a modify on a tree that is
  // still empty.
  pid_t pid = zyn::test::spawn([&] {
    zyn::test::trace_into(trace);
    if (cbinit(0, 0) != 1) return 10;
    CBTREE* h = cbcreate(path.c_str(), nullptr, 0);
    if (h == nullptr) return 11;
    std::string big(9000, 'x');
    if (cbinsert(h, big.data(), 9000, 1, 0) != -1) return 12;
    if (cbdelete(h, "A", 1, 1) != -1) return 13;
    if (cbmodify(h, "A", 1, 1, "B", 1, 2, 0) != -1) return 14;
    return cbexit() == 1 ? 0 : 15;
  });
  // Exit code 0 means all three calls failed as expected and the library ended; waiting for it
  // also ensures that the trace is complete before it is read.
  ASSERT_EQ(zyn::test::wait_child(pid, 20000), 0);
  std::ifstream in(trace);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("cbinsert : not valid !"), std::string::npos) << text;
  EXPECT_NE(text.find("cbdelete : root is NULL"), std::string::npos) << text;
  // The failed modify leaves two lines, this one and the locate_key line below; both are required.
  EXPECT_NE(text.find("cbmodify : blk_nbr NULL !"), std::string::npos) << text;
  EXPECT_NE(text.find("cbmodify : locate_key(2) failed!"), std::string::npos) << text;
}

}  // namespace
