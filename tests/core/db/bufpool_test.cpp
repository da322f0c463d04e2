// Tests of the block buffer pool: pins and replacement, write-back of dirty
// blocks, opening with its lock and block size check, releasing files,
// membership checks, failed writes (the file double fails the N-th write) and
// the lock between processes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/bufpool.h"
#include "core/db/fdkeep.h"
#include "tests/core/db/keep_seam.h"
#include "tests/support/case_name.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/faultfs.h"
#include "tests/support/file_locks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_file.h"
#include "util/kox_fileio.h"

namespace {

// Block size of the test files and of most pools here. Offsets follow from it: byte 8 of block 1
// is at file offset 64 + 8 = 72. The tests write at byte 5 or later, clear of the size kept in
// bytes 0-3 of block 0.
constexpr int kB = 64;

class BufPool : public ::testing::Test {
 protected:
  // The fault is disarmed before the pool is freed, so a failure still armed cannot hit a write
  // made during the clean-up.
  void TearDown() override {
    fs.disarm();
    if (pool != nullptr) (void)free_pool(pool);  // whatever the test left
  }
  // A file of n blocks of kB bytes: block i filled with the byte 'a' + i,
  // except bytes 0-3 of block 0, which hold the block size.
  std::string make_file(const std::string& name, int n, int32_t blksize = kB, char base = 'a') {
    std::string p = dir.file(name);
    std::string bytes;
    // With base 'a', block 1 is all 'b'; with base 'p' it is all 'q', so blocks of two files can
    // be told apart. A block is kB bytes long whatever blksize says, and n must be at least 1 for
    // the size bytes below to fit.
    for (int i = 0; i < n; ++i) bytes += std::string(kB, static_cast<char>(base + i));
    // Low byte first: 64 is stored as 40 00 00 00 in hex, 16384 as 00 40 00 00.
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(blksize >> (8 * i));
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned. An existing file of that name is cut and filled again.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Reads through a stream of its own, past the pool, so it shows what has really been written and
  // not what a buffer holds. A block beyond the end comes back as zero bytes, without an error.
  std::string disk(const std::string& p, int blk) {
    std::ifstream in(p, std::ios::binary);
    in.seekg(blk * kB);
    std::string out(kB, '\0');
    in.read(out.data(), kB);
    return out;
  }
  // Pins blocks 1..n of f, writes 'X' at byte 8 of each and gives each back
  // dirty.
  static void dirty_blocks(bfile* f, int n) {
    // Ascending order leaves block 1 the least recently used, which the replacement test below
    // counts on. A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    for (int b = 1; b <= n; ++b) {
      unsigned char* d = getblk(f, b);
      ASSERT_NE(d, nullptr) << b;
      d[8] = 'X';
      ASSERT_EQ(put_blk(f, d, 0), 1) << b;
    }
  }
  zyn::test::TempDir dir;
  zyn::test::FaultFs fs;
  // Initialised from fs, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  const int writes = fs.watch(zyn::test::FsOp::kWrite);  // counts the writes; fails one on request
  // Freed by TearDown when not null. A test that makes a second pool frees that one itself, and
  // the trace test leaves this null because its pool lives in the child.
  BUFPOOL* pool = nullptr;
};

TEST_F(BufPool, AFifthPinWithFourBuffersFindsNoBuffer) {
  std::string p = make_file("F", 6);
  pool = bp_create(kB, 4);
  ASSERT_NE(pool, nullptr);
  bfile* f = bp_open(p.c_str(), pool);
  ASSERT_NE(f, nullptr);
  std::vector<unsigned char*> held;
  for (int b = 1; b <= 4; ++b) {
    held.push_back(getblk(f, b));
    ASSERT_NE(held.back(), nullptr) << b;
    EXPECT_EQ(held.back()[10], 'a' + b);
  }
  EXPECT_EQ(getblk(f, 5), nullptr);
  EXPECT_EQ(bp_err, BP_ERR_NOBUF);
  // The refused fetch of block 5 left no pin behind.
  EXPECT_EQ(bp_pinned(f), 4);
  unsigned char* again = getblk(f, 2);  // already held: a second pin, no buffer needed
  ASSERT_EQ(again, held[1]);
  // Gives back the second pin only; block 2 stays held by its first until the loop at the end.
  EXPECT_EQ(rlse_blk(f, again), 1);
  EXPECT_EQ(rlse_blk(f, held[0]), 1);
  unsigned char* five = getblk(f, 5);
  ASSERT_NE(five, nullptr) << "block 1's buffer was free again";
  EXPECT_EQ(five[10], 'f');
  EXPECT_EQ(rlse_blk(f, five), 1);
  // Starts at 1 because held[0], block 1, was given back above.
  for (size_t i = 1; i < held.size(); ++i) EXPECT_EQ(rlse_blk(f, held[i]), 1);
  EXPECT_EQ(bp_pinned(f), 0);
  EXPECT_EQ(bp_release(f), 1);
}

TEST_F(BufPool, ADirtyBlockIsWrittenBeforeItsBufferIsReused) {
  std::string p = make_file("F", 6);
  pool = bp_create(kB, 4);
  bfile* f = bp_open(p.c_str(), pool);
  ASSERT_NE(f, nullptr);
  unsigned char* d = getblk(f, 1);
  ASSERT_NE(d, nullptr);
  std::memcpy(d + 8, "CHANGED", 7);
  ASSERT_EQ(put_blk(f, d, 0), 1);
  EXPECT_EQ(disk(p, 1).substr(8, 7), "bbbbbbb") << "not written yet";
  // Four other blocks pass through a pool of four, each unpinned at once, so block 1 has lost its
  // buffer by the time block 5 is in.
  for (int b = 2; b <= 5; ++b) {
    unsigned char* x = getblk(f, b);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(rlse_blk(f, x), 1);
  }
  EXPECT_EQ(disk(p, 1).substr(8, 7), "CHANGED") << "written when its buffer went";
  // Block 1 has to come from the file again, so this checks the whole way out to the disk and
  // back.
  d = getblk(f, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d) + 8, 7), "CHANGED");
  ASSERT_EQ(rlse_blk(f, d), 1);
  EXPECT_EQ(bp_release(f), 1);
}

TEST_F(BufPool, AnImmediateWriteReachesTheFileAtOnceAndFlushWritesTheRest) {
  std::string p = make_file("F", 4);
  // Ten buffers for a file of four blocks: no buffer has to be reused, so the writes counted below
  // come from put_blk and bp_flush alone.
  pool = bp_create(kB, 10);
  bfile* f = bp_open(p.c_str(), pool);
  ASSERT_NE(f, nullptr);
  unsigned char* d1 = getblk(f, 1);
  unsigned char* d2 = getblk(f, 2);
  std::memcpy(d1 + 8, "NOW", 3);
  std::memcpy(d2 + 8, "LATER", 5);
  ASSERT_EQ(put_blk(f, d1, 1), 1);
  ASSERT_EQ(put_blk(f, d2, 0), 1);
  EXPECT_EQ(disk(p, 1).substr(8, 3), "NOW");
  EXPECT_EQ(disk(p, 2).substr(8, 5), "ccccc");
  long before = fs.done(writes);
  EXPECT_EQ(bp_flush(f), 1);
  EXPECT_EQ(disk(p, 2).substr(8, 5), "LATER");
  EXPECT_EQ(fs.done(writes) - before, 1) << "only the dirty block";
  before = fs.done(writes);
  EXPECT_EQ(bp_flush(f), 1);
  EXPECT_EQ(fs.done(writes), before) << "clean after the flush";
  EXPECT_EQ(bp_release(f), 1);
}

TEST_F(BufPool, ANewBlockIsZeroFilledAndPinnedWithoutReading) {
  std::string p = make_file("F", 2);
  pool = bp_create(kB, 4);
  bfile* f = bp_open(p.c_str(), pool);
  // The file holds blocks 0 and 1, 128 bytes, so block 2 starts exactly at its end.
  unsigned char* d = bp_newblk(f, 2);  // beyond the end: a read would fail
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < kB; ++i) ASSERT_EQ(d[i], 0);
  EXPECT_EQ(bp_pinned(f), 1);
  d[5] = 'z';
  // The immediate write makes the file three blocks long, which leaves block 3 as the first one
  // past the end for the failing read below.
  ASSERT_EQ(put_blk(f, d, 1), 1);
  EXPECT_EQ(disk(p, 2)[5], 'z');
  EXPECT_EQ(getblk(f, 3), nullptr) << "reading past the end fails";
  EXPECT_EQ(bp_err, BP_ERR_IO);
  EXPECT_EQ(bp_release(f), 1);
}

TEST_F(BufPool, OpenRefusesABlockSizeLargerThanThePoolsAndLeavesTheFileClosedAndUnlocked) {
  // Only the size stored in block 0 is 16384; the file itself is 128 bytes long. The refusal
  // therefore rests on the stored number against the pool's 8192.
  std::string p = make_file("BIG", 2, 16384);
  pool = bp_create(8192, 4);
  // Counted after the pool exists, so a difference can come only from the refused open.
  int fds = zyn::test::open_fds();
  EXPECT_EQ(bp_open(p.c_str(), pool), nullptr);
  EXPECT_EQ(bp_err, BP_ERR_BLKSIZE);
  EXPECT_EQ(zyn::test::open_fds(), fds);
  EXPECT_TRUE(zyn::test::lock_free_elsewhere(p));
}

TEST_F(BufPool, OpenFailuresGiveCodeFour) {
  pool = bp_create(kB, 4);
  EXPECT_EQ(bp_open(dir.file("MISSING").c_str(), pool), nullptr);
  EXPECT_EQ(bp_err, BP_ERR_IO);
  // A stored size of 0 is reported as an I/O error, not as BP_ERR_BLKSIZE, the code the test above
  // expects for a size too large for the pool.
  std::string zero = make_file("ZERO", 1, 0);
  EXPECT_EQ(bp_open(zero.c_str(), pool), nullptr) << "block size 0";
  EXPECT_EQ(bp_err, BP_ERR_IO);
  std::string shorty = dir.file("SHORT");
  // Two bytes are too few for the four that hold the block size.
  std::ofstream(shorty, std::ios::binary) << "ab";
  EXPECT_EQ(bp_open(shorty.c_str(), pool), nullptr);
  EXPECT_EQ(bp_err, BP_ERR_IO);
  EXPECT_TRUE(zyn::test::lock_free_elsewhere(shorty));
}

TEST_F(BufPool, AnOpenFileIsLockedAgainstOtherProcessesUntilReleased) {
  std::string p = make_file("F", 2);
  pool = bp_create(kB, 4);
  bfile* f = bp_open(p.c_str(), pool);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(bp_fileblksize(f), kB);
  EXPECT_FALSE(zyn::test::lock_free_elsewhere(p));
  EXPECT_EQ(bp_release(f), 1);
  EXPECT_TRUE(zyn::test::lock_free_elsewhere(p));
}

TEST_F(BufPool, AReleasedFileLeavesNoBlockForTheNextFileWithItsDescriptor) {
  std::string pa = make_file("A", 3, kB, 'a');
  std::string pb = make_file("B", 3, kB, 'p');
  pool = bp_create(kB, 8);
  bfile* a = bp_open(pa.c_str(), pool);
  ASSERT_NE(a, nullptr);
  unsigned char* d = getblk(a, 1);
  std::memcpy(d + 8, "FROM-A", 6);
  ASSERT_EQ(put_blk(a, d, 0), 1);
  ASSERT_EQ(bp_release(a), 1);
  EXPECT_EQ(disk(pa, 1).substr(8, 6), "FROM-A") << "written at the release";
  // The system hands out the lowest free descriptor number, so B may well get the one A had. A
  // block looked up by that number alone would then show "FROM-A" in place of B's 'q' bytes.
  bfile* b = bp_open(pb.c_str(), pool);
  ASSERT_NE(b, nullptr);
  d = getblk(b, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d) + 8, 6), "qqqqqq") << "B's own block";
  ASSERT_EQ(rlse_blk(b, d), 1);
  ASSERT_EQ(bp_release(b), 1);
  EXPECT_EQ(disk(pb, 1).substr(8, 6), "qqqqqq") << "A's block never went to B";
}

// A released file keeps its blocks with its kept descriptor; its next open
// takes them only while the file shows the status it had at the last open,
// and reads what the file holds otherwise.
struct ReopenCase {
  const char* name;
  zyn::keeptest::Stamps stamps;
  void (*change)(const std::string& path);  // null: none
  bool from_buffer;                         // block 1 comes without a read
  char byte8;                               // byte 8 of block 1 then
};

// Byte 8 of block 1 becomes 'Z', in place through a descriptor of its own.
void change_in_place(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Offset 72, one byte overwritten: the file's size and identity stay the same, so only its times
  // can give the change away.
  ASSERT_EQ(::pwrite(fd, "Z", 1, kB + 8), 1);
  ASSERT_EQ(::close(fd), 0);
}

// The file's bytes with byte 8 of block 1 'Z', written after a cut to nothing
// (or into a new file renamed over it).
void rewrite_file(const std::string& path, bool replace) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  bytes[kB + 8] = 'Z';
  // Without replace the same file is emptied and refilled to its old length. With it a different
  // file takes over the name, while a descriptor kept from before still refers to the old one.
  const std::string target = replace ? path + ".new" : path;
  const int fd = ::open(target.c_str(), O_RDWR | O_CREAT, 0660);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::close(fd), 0);
  if (replace) {
    ASSERT_EQ(std::rename(target.c_str(), path.c_str()), 0);
  }
}

using zyn::keeptest::Stamps;
// An unchanged file with times frozen in one tick must be read again too. A change within that
// tick, as in the fourth case, leaves the same times, so the two cannot be told apart and the pool
// has to read in both.
const ReopenCase kReopenCases[] = {
    {"unchanged", Stamps::Settled, nullptr, true, 'b'},
    {"unchanged with times frozen in one tick", Stamps::FrozenInOneTick, nullptr, false, 'b'},
    {"changed in place", Stamps::Settled, change_in_place, false, 'Z'},
    {"changed in place within one tick", Stamps::FrozenInOneTick, change_in_place, false, 'Z'},
    {"cut and written again", Stamps::Settled, [](const std::string& p) { rewrite_file(p, false); }, false, 'Z'},
    {"replaced under its name", Stamps::Settled, [](const std::string& p) { rewrite_file(p, true); }, false, 'Z'},
};

// Opens the file at p, fetches block 1 and gives it back unchanged and the
// file released: byte 8 of the block, with *fresh whether it was read.
char reopen_block1(BUFPOOL* pool, const std::string& p, int* fresh) {
  bfile* f = bp_open(p.c_str(), pool);
  // EXPECT and null checks by hand, because ASSERT needs a function that returns void. When the
  // open fails, *fresh is left as the caller set it.
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return '\0';
  EXPECT_EQ(bp_fileblksize(f), kB);
  // *fresh becomes 1 when the block was read from the file and 0 when a buffer still held it.
  unsigned char* d = bp_getblk(f, 1, fresh);
  EXPECT_NE(d, nullptr);
  const char byte8 = d != nullptr ? static_cast<char>(d[8]) : '\0';
  if (d != nullptr) {
    EXPECT_EQ(rlse_blk(f, d), 1);
  }
  EXPECT_EQ(bp_release(f), 1);
  return byte8;
}

class BufPoolReopen : public BufPool, public ::testing::WithParamInterface<ReopenCase> {
 protected:
  // With a limit above 0 a released file's descriptor can be kept, and its blocks with it; these
  // cases are about what the next open does with them.
  void SetUp() override { zyn::db::keep_limit(4); }
  void TearDown() override {
    // The limit is set through a free function and would outlast the fixture, so it goes back to 0
    // here before the base class frees the pool.
    zyn::db::keep_limit(0);
    BufPool::TearDown();
  }
};

TEST_P(BufPoolReopen, TheNextOpenTakesTheBlocksOnlyFromAnUnchangedFile) {
  // Set up before the file is made and alive to the end of the test, so both opens and the change
  // between them run under the same stamps.
  const zyn::keeptest::StampSeam seam(GetParam().stamps);
  const std::string p = make_file("A", 3);
  pool = bp_create(kB, 8);
  int fresh = -1;
  EXPECT_EQ(reopen_block1(pool, p, &fresh), 'b');
  // Runs after the first release and before the second open, when the pool does not have the file
  // open.
  if (GetParam().change != nullptr) GetParam().change(p);
  EXPECT_EQ(reopen_block1(pool, p, &fresh), GetParam().byte8);
  EXPECT_EQ(fresh, GetParam().from_buffer ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Files, BufPoolReopen, ::testing::ValuesIn(kReopenCases), zyn::test::NamedCase{});

// A block changed and written at the release is not kept as it was read:
// the open that follows reads the file.
TEST_F(BufPool, BlocksOfAFileChangedUnderItsLockAreReadAgainAtTheNextOpen) {
  zyn::db::keep_limit(4);
  const zyn::keeptest::StampSeam seam(Stamps::Settled);
  const std::string p = make_file("A", 3);
  pool = bp_create(kB, 8);
  bfile* f = bp_open(p.c_str(), pool);
  ASSERT_NE(f, nullptr);
  unsigned char* d = getblk(f, 1);
  ASSERT_NE(d, nullptr);
  d[8] = 'W';
  // Not written yet; the release below writes it, which changes the file after the status taken at
  // the open.
  ASSERT_EQ(put_blk(f, d, 0), 1);
  ASSERT_EQ(bp_release(f), 1);
  EXPECT_EQ(disk(p, 1)[8], 'W');
  int fresh = -1;
  EXPECT_EQ(reopen_block1(pool, p, &fresh), 'W');
  // The status from the first open no longer matches because of the pool's own write, so the block
  // is read. This reopen changes nothing, so the one after it finds a match and gets the block
  // from its buffer.
  EXPECT_EQ(fresh, 1);
  EXPECT_EQ(reopen_block1(pool, p, &fresh), 'W');
  EXPECT_EQ(fresh, 0) << "unchanged since the last open";
  zyn::db::keep_limit(0);
}

TEST_F(BufPool, ReleasingAFileWithAPinnedBlockFailsButReleasesTheFile) {
  std::string p = make_file("F", 3);
  pool = bp_create(kB, 4);
  bfile* f = bp_open(p.c_str(), pool);
  // The pin is left in place on purpose; it is what makes the release below return -1.
  ASSERT_NE(getblk(f, 1), nullptr);
  int fds = zyn::test::open_fds();
  EXPECT_EQ(bp_release(f), -1);
  EXPECT_EQ(bp_err, BP_ERR_PINNED);
  EXPECT_EQ(zyn::test::open_fds(), fds - 1);
  EXPECT_TRUE(zyn::test::lock_free_elsewhere(p));
  // The buffer is free for other files.
  bfile* g = bp_open(p.c_str(), pool);
  ASSERT_NE(g, nullptr);
  for (int b = 0; b < 3; ++b) {
    unsigned char* x = getblk(g, b);
    ASSERT_NE(x, nullptr);
  }
  EXPECT_NE(getblk(g, 1), nullptr);
  // Blocks 0 to 2 are still pinned, block 1 twice, so this release reports failure as well.
  EXPECT_EQ(bp_release(g), -1);
}

TEST_F(BufPool, UnknownFilesAndPoolsAreRefused) {
  std::string p = make_file("F", 3);
  pool = bp_create(kB, 4);
  bfile* f = bp_open(p.c_str(), pool);
  unsigned char* d = getblk(f, 1);
  ASSERT_EQ(rlse_blk(f, d), 1);
  EXPECT_EQ(rlse_blk(f, d), -1) << "not pinned any more";
  ASSERT_EQ(bp_release(f), 1);
  // From here f stands for a released file, and each call has to refuse it by membership before
  // using anything it pointed to.
  EXPECT_EQ(getblk(f, 1), nullptr);
  EXPECT_EQ(bp_err, BP_ERR_FILE);
  EXPECT_EQ(put_blk(f, d, 0), -1);
  EXPECT_EQ(bp_err, BP_ERR_FILE);
  EXPECT_EQ(rlse_blk(f, d), -1);
  EXPECT_EQ(bp_err, BP_ERR_FILE);
  EXPECT_EQ(bp_flush(f), -1);
  EXPECT_EQ(bp_release(f), -1);
  BUFPOOL* other = bp_create(kB, 4);
  bfile* g = bp_open(p.c_str(), other);
  ASSERT_NE(g, nullptr);
  // Freed while g is still open on it, so g outlives its pool: fetching fails with BP_ERR_POOL,
  // but releasing g still works.
  ASSERT_EQ(free_pool(other), 1);
  EXPECT_EQ(getblk(g, 1), nullptr) << "its pool is gone";
  EXPECT_EQ(bp_err, BP_ERR_POOL);
  EXPECT_EQ(free_pool(other), -1);
  EXPECT_EQ(bp_err, BP_ERR_POOL);
  EXPECT_EQ(bp_open(p.c_str(), other), nullptr);
  EXPECT_EQ(bp_err, BP_ERR_POOL);
  EXPECT_EQ(bp_release(g), 1) << "the file itself is still released";
}

TEST_F(BufPool, BuffersAreAddedAndTheUnpinnedRemoved) {
  std::string p = make_file("F", 4);
  pool = bp_create(kB, 4);
  EXPECT_EQ(bp_nbufs(pool), 4);
  EXPECT_EQ(bp_poolblksize(pool), kB);
  EXPECT_EQ(bp_addbufs(pool, 3), 3);
  EXPECT_EQ(bp_nbufs(pool), 7);
  bfile* f = bp_open(p.c_str(), pool);
  unsigned char* a = getblk(f, 1);
  unsigned char* b = getblk(f, 2);
  std::memcpy(b + 8, "DIRTY", 5);
  ASSERT_EQ(put_blk(f, b, 0), 1);
  // Of the 7 buffers one is pinned by block 1, so a request for 100 removes 6. The count returned
  // is what was removed, not what was asked for.
  EXPECT_EQ(bp_delbufs(pool, 100), 6) << "the pinned one stays";
  EXPECT_EQ(bp_nbufs(pool), 1);
  EXPECT_EQ(disk(p, 2).substr(8, 5), "DIRTY") << "written before it was freed";
  // The pointer from getblk stays valid while its block is pinned, even when the buffers around it
  // are freed.
  EXPECT_EQ(a[10], 'b');
  ASSERT_EQ(rlse_blk(f, a), 1);
  EXPECT_EQ(bp_release(f), 1);
}

// ---- failed writes ------------------------------------------------------------------

TEST_F(BufPool, AFailedImmediateWriteKeepsTheBlockDirtyForTheNextFlush) {
  std::string p = make_file("F", 3);
  pool = bp_create(kB, 4);
  bfile* f = bp_open(p.c_str(), pool);
  unsigned char* d = getblk(f, 1);
  std::memcpy(d + 8, "KEEP", 4);
  // Counted from this call, the first write fails, and only that one: the flush further down
  // succeeds without a disarm.
  fs.fail_at(writes, 1, ENOSPC);
  EXPECT_EQ(put_blk(f, d, 1), -1);
  EXPECT_EQ(bp_err, BP_ERR_IO);
  EXPECT_EQ(bp_pinned(f), 0) << "the pin was given back";
  EXPECT_EQ(disk(p, 1).substr(8, 4), "bbbb");
  EXPECT_EQ(bp_flush(f), 1);
  EXPECT_EQ(disk(p, 1).substr(8, 4), "KEEP");
  EXPECT_EQ(bp_release(f), 1);
}

TEST_F(BufPool, AFlushWritesEveryOtherBlockWhenOneWriteFailsAndTheNextFlushTheRest) {
  std::string p = make_file("F", 6);
  // Eight buffers hold the five dirty blocks without reusing one, so the flush makes the only
  // writes that count towards n.
  pool = bp_create(kB, 8);
  bfile* f = bp_open(p.c_str(), pool);
  ASSERT_NO_FATAL_FAILURE(dirty_blocks(f, 5));
  for (int n = 1; n <= 5; ++n) {
    // Round n fails the n-th write, so each of the five positions fails once, the first and the
    // last included.
    fs.fail_at(writes, n, ENOSPC);
    EXPECT_EQ(bp_flush(f), -1) << n;
    EXPECT_EQ(bp_err, BP_ERR_IO);
    int written = 0;
    // Adds 1 for each block whose 'X' has reached the disk: four after the failed flush, whichever
    // write was hit.
    for (int b = 1; b <= 5; ++b) written += disk(p, b)[8] == 'X';
    EXPECT_EQ(written, 4) << "all but the failed one";
    EXPECT_EQ(bp_flush(f), 1);
    for (int b = 1; b <= 5; ++b) EXPECT_EQ(disk(p, b)[8], 'X');
    // Dirty again for the next round, restoring the bytes on the disk.
    ASSERT_EQ(bp_release(f), 1);
    // The plain fill is put back, so an 'X' found in the next round can only come from that
    // round's flushes. The release comes first, so the pool has nothing left to write over the new
    // bytes.
    p = make_file("F", 6);
    f = bp_open(p.c_str(), pool);
    ASSERT_NO_FATAL_FAILURE(dirty_blocks(f, 5));
  }
  EXPECT_EQ(bp_release(f), 1);
}

TEST_F(BufPool, AReplacementWhoseWriteFailsTakesTheNextBuffer) {
  std::string p = make_file("F", 6);
  pool = bp_create(kB, 2);
  bfile* f = bp_open(p.c_str(), pool);
  ASSERT_NO_FATAL_FAILURE(dirty_blocks(f, 2));
  fs.fail_at(writes, 1, ENOSPC);  // the least recently used (block 1) cannot be written
  // Both buffers are dirty and unpinned. The pool tries block 1, whose write fails, then writes
  // block 2 and gives its buffer to block 3. Block 1 keeps its buffer and its change.
  unsigned char* d = getblk(f, 3);
  ASSERT_NE(d, nullptr) << "block 2's buffer was written and taken";
  ASSERT_EQ(rlse_blk(f, d), 1);
  EXPECT_EQ(disk(p, 2)[8], 'X');
  EXPECT_EQ(disk(p, 1)[8], 'b');
  EXPECT_EQ(bp_release(f), 1);
  EXPECT_EQ(disk(p, 1)[8], 'X') << "still dirty, written at the release";
}

// ---- processes and traces ---------------------------------------------------------------

TEST_F(BufPool, AForkedChildNeitherWritesTheParentsBlocksNorDropsItsLock) {
  std::string p = make_file("F", 3);
  pool = bp_create(kB, 4);
  bfile* f = bp_open(p.c_str(), pool);
  unsigned char* d = getblk(f, 1);
  d[8] = 'P';
  // Made dirty before the fork, so the child inherits a copy of the pool that also has a block to
  // write.
  ASSERT_EQ(put_blk(f, d, 0), 1);
  pid_t pid = zyn::test::spawn([&] {
    // The child reports by exit code, since a failed expectation there would not reach the
    // parent's results: 1 if the release did not fail, 2 if freeing the pool did, 0 if both went
    // as expected.
    if (bp_release(f) != -1) return 1;  // cannot write the dirty block
    return free_pool(pool) == 1 ? 0 : 2;
  });
  EXPECT_EQ(zyn::test::wait_child(pid, 10000), 0);
  EXPECT_EQ(disk(p, 1)[8], 'b') << "the child wrote nothing";
  EXPECT_FALSE(zyn::test::lock_free_elsewhere(p)) << "the parent still holds its lock";
  // Only now does the 'P' reach the file; the disk and lock checks above must come before this,
  // while the parent still holds the file.
  EXPECT_EQ(bp_release(f), 1);
  EXPECT_EQ(disk(p, 1)[8], 'P');
}

TEST_F(BufPool, MembershipFailuresWriteTheirTraceLines) {
  std::string p = make_file("F", 3);
  std::string trace = dir.file("diag.log");
  pid_t pid = zyn::test::spawn([&] {
    // Tracing is turned on in the child only, so the parent's own tracing stays as it was.
    zyn::test::trace_into(trace);
    BUFPOOL* bp = bp_create(kB, 4);
    bfile* f = bp_open(p.c_str(), bp);
    unsigned char* d = getblk(f, 1);
    (void)rlse_blk(f, d);
    (void)bp_release(f);
    (void)getblk(f, 1);
    (void)put_blk(f, d, 0);
    (void)rlse_blk(f, d);
    (void)free_pool(bp);
    (void)free_pool(bp);
    return 0;
  });
  ASSERT_EQ(zyn::test::wait_child(pid, 10000), 0);
  // Read after the child has ended, so its trace is complete.
  std::ifstream in(trace);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The first three lines come from calls with the released f, the last from freeing the pool
  // twice. They are searched for anywhere in the text, so other output around them does not
  // matter.
  for (const char* t : {"getblk : not member (bfile)!", "put_blk : not member (bfile)!",
                        "rlse_blk : not member (bfile)!", "free_pool : not member (pool)!"})
    EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
}

}  // namespace
