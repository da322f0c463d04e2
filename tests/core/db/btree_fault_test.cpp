// Fault tests of the B-tree file: the file double fails the N-th write of
// an existing block (replacement, flush, header) or the N-th write that
// extends the file (block allocation).  A failed write of an existing block
// must lose nothing: the operations go on, a failed close keeps the handle and
// its retry completes, and the reopened file passes the checker and equals
// the model.  A failed extension fails its operation with the error triple
// and leaves no block pinned.  Also: block 0 is written only when its words
// changed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/db/btree.h"
#include "core/db/btree_int.h"
#include "core/db/btree_testutil.h"
#include "tests/support/faultfs.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::btt::Entry;
using zyn::btt::sound;

struct Less {
  bool operator()(const Entry& a, const Entry& b) const {
    int c = zyn::btt::bincmp(a.first.data(), static_cast<int>(a.first.size()), b.first.data(),
                        static_cast<int>(b.first.size()));
    return c != 0 ? c < 0 : a.second < b.second;
  }
};
using Model = std::set<Entry, Less>;

std::string key(std::mt19937& rng) {
  int len = std::uniform_int_distribution<int>(1, 40)(rng);
  std::string k;
  for (int i = 0; i < len; ++i) k += static_cast<char>('a' + std::uniform_int_distribution<int>(0, 3)(rng));
  return k;
}

// A fixed batch of inserts, deletes and modifies, checked against the model.
void run_batch(CBTREE* h, Model& m, unsigned seed, int ops, bool grow = false) {
  std::mt19937 rng(seed);
  for (int i = 0; i < ops; ++i) {
    int op = grow ? 0 : std::uniform_int_distribution<int>(0, 2)(rng);
    if (op == 0 || m.empty()) {
      Entry e{key(rng), std::uniform_int_distribution<int32_t>(0, 50)(rng)};
      int rc = cbinsert(h, e.first.data(), static_cast<int>(e.first.size()), e.second, 1);
      ASSERT_EQ(rc, m.count(e) ? -1 : 1) << "insert " << i << " cb_err " << cb_err << " cb_con " << cb_con;
      m.insert(e);
    } else {
      auto it = m.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, m.size() - 1)(rng));
      Entry o = *it;
      if (op == 1) {
        ASSERT_EQ(cbdelete(h, o.first.data(), static_cast<int>(o.first.size()), o.second), 1)
            << "delete " << i << " cb_err " << cb_err << " cb_con " << cb_con;
        m.erase(o);
      } else {
        Entry n{key(rng), std::uniform_int_distribution<int32_t>(0, 50)(rng)};
        int rc = cbmodify(h, o.first.data(), static_cast<int>(o.first.size()), o.second, n.first.data(),
                          static_cast<int>(n.first.size()), n.second, 1);
        if (m.count(n)) {
          ASSERT_EQ(rc, -1);
        } else {
          ASSERT_EQ(rc, 1) << "modify " << i << " cb_err " << cb_err << " cb_con " << cb_con;
          m.erase(o);
          m.insert(n);
        }
      }
    }
  }
}

// Whether a write goes beyond the file's end (allocates a block).
bool extends(const zyn::test::FsCall& c) {
  struct stat st{};
  const off_t at = c.offset >= 0 ? static_cast<off_t>(c.offset) : ::lseek(c.fd, 0, SEEK_CUR);
  return ::fstat(c.fd, &st) == 0 && at >= 0 && at + static_cast<off_t>(c.size) > st.st_size;
}

class Fault : public ::testing::Test {
 protected:
  void TearDown() override {
    fs.disarm();
    (void)cbexit();  // whatever a failed assertion left
  }
  long overwrites() const { return fs.done(overwrite); }
  zyn::test::FaultFs fs;
  const int overwrite = fs.watch(zyn::test::FsOp::kWrite, [](const zyn::test::FsCall& c) { return !extends(c); });
  const int extension = fs.watch(zyn::test::FsOp::kWrite, extends);
  zyn::test::TempDir dir;
  std::string path = dir.file("F.IDX");
  std::string base = dir.file("BASE.IDX");
};

TEST_F(Fault, BlockZeroIsWrittenOnlyWhenItsWordsChanged) {
  ASSERT_EQ(cbinit(0, 0), 1);
  CBTREE* h = cbcreate(path.c_str(), nullptr, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(cbinsert(h, "A", 1, 1, 0), 1);
  long before = overwrites();
  ASSERT_EQ(cbflush(h), 1);
  EXPECT_EQ(overwrites() - before, 2) << "the leaf and block 0";
  before = overwrites();
  ASSERT_EQ(cbflush(h), 1);
  int32_t v;
  ASSERT_EQ(cbfind(h, "A", 1, &v), CB_FOUND);
  ASSERT_EQ(cbflush(h), 1);
  EXPECT_EQ(overwrites(), before) << "nothing changed: nothing written";
  ASSERT_EQ(cbinsert(h, "B", 1, 1, 0), 1);  // the leaf changes, the header words do not
  before = overwrites();
  ASSERT_EQ(cbflush(h), 1);
  EXPECT_EQ(overwrites() - before, 1) << "only the leaf";
  before = overwrites();
  ASSERT_EQ(cbclose(h), 1);
  EXPECT_EQ(overwrites(), before);
  ASSERT_EQ(cbexit(), 1);
}

TEST_F(Fault, AFailedWriteOfAnExistingBlockIsRetriedAndLosesNothing) {
  // The base file: 400 entries in 512-byte blocks (about 60 of them).
  Model start;
  {
    ASSERT_EQ(cbinit(6, 512), 1);
    CBTREE* h = cbcreate(base.c_str(), zyn::btt::bincmp, 512);
    ASSERT_NE(h, nullptr);
    ASSERT_NO_FATAL_FAILURE(run_batch(h, start, 1, 400, true));
    ASSERT_EQ(cbclose(h), 1);
    ASSERT_EQ(cbexit(), 1);
  }
  Model after = start;
  long total = 0;
  {
    // A run without faults counts the writes the batch and its close make.
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(cbinit(6, 512), 1);
    CBTREE* h = cbopen(path.c_str(), zyn::btt::bincmp);
    ASSERT_NE(h, nullptr);
    long w0 = overwrites();
    ASSERT_NO_FATAL_FAILURE(run_batch(h, after, 2, 150));
    ASSERT_EQ(cbclose(h), 1);
    total = overwrites() - w0;
    ASSERT_EQ(cbexit(), 1);
  }
  ASSERT_GT(total, 20) << "replacements happen during the batch";
  std::vector<Entry> want(after.begin(), after.end());
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(cbinit(6, 512), 1);
    CBTREE* h = cbopen(path.c_str(), zyn::btt::bincmp);
    ASSERT_NE(h, nullptr);
    Model m = start;
    fs.fail_at(overwrite, n, ENOSPC);
    const long failed_before = fs.failed(overwrite);
    ASSERT_NO_FATAL_FAILURE(run_batch(h, m, 2, 150));
    int rc = cbclose(h);
    if (rc != 1) {
      EXPECT_TRUE(cb_err == 10 || cb_err == 8) << cb_err;
      EXPECT_EQ(cb_fcn, CB_FCN_CLOSE);
      ASSERT_EQ(cbclose(h), 1) << "the handle stayed open; the retry writes the rest";
    }
    EXPECT_EQ(fs.failed(overwrite), failed_before + 1) << "the failure happened";
    ASSERT_EQ(cbexit(), 1);
    ASSERT_EQ(cbinit(6, 512), 1);
    CBTREE* r = cbopen(path.c_str(), zyn::btt::bincmp);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(sound(r));
    ASSERT_EQ(zyn::btt::walk(r), want);
    ASSERT_EQ(cbexit(), 1);
  }
}

TEST_F(Fault, AFailedExtensionFailsItsOperationWithTheTripleAndNoPinnedBlock) {
  int failures = 0;
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE("failing extension " + std::to_string(n));
    ASSERT_EQ(cbinit(0, 0), 1);
    CBTREE* h = cbcreate(path.c_str(), zyn::btt::bincmp, 128);
    ASSERT_NE(h, nullptr);
    fs.fail_at(extension, n, ENOSPC);
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
      char k[16];
      std::snprintf(k, sizeof k, "k%05d", i);
      int rc = cbinsert(h, k, 6, i, 0);
      if (rc == -1) {
        failed = true;
        EXPECT_EQ(cb_err, 8);
        // The first leaf, a block allocation, or the allocation of a new root.
        EXPECT_TRUE(i == 0 ? cb_con == 22 : cb_con == 23 || cb_con == 38) << cb_con;
        EXPECT_EQ(cb_fcn, CB_FCN_INSERT);
      } else {
        ASSERT_EQ(rc, 1);
      }
      ASSERT_EQ(bp_pinned(h->file->bf), 0) << "insert " << i;
    }
    EXPECT_TRUE(failed);
    failures += failed;
    EXPECT_EQ(cbexit(), 1) << "the library ends cleanly after the failure";
  }
  EXPECT_EQ(failures, 12);
}

}  // namespace
