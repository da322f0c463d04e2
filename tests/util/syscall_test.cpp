// The table of system calls under the file wrappers: entries by name and by
// index, swapping and putting back, EINTR retried inside the wrappers,
// errno of a failure kept as the system gave it (ENOSPC, EIO, ENOENT), and
// short transfers continued by the positioned calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "util/kox_fileio.h"

namespace {

// Turns a function of some signature into the table's common pointer type. C++ allows the round
// trip, but the pointer must be cast back to its true type before a call, as the doubles below do
// with the kox_sys_..._fn types.
template <typename Fn>
kox_syscall_ptr any(Fn fn) {
  return reinterpret_cast<kox_syscall_ptr>(fn);
}

// The table is shared by the whole process, so every test puts it back at the end, also when an
// ASSERT leaves it between a swap and its own reset.
class Syscall : public ::testing::Test {
 protected:
  void TearDown() override { kox_syscall_reset(); }
  zyn::test::TempDir dir;
};

TEST_F(Syscall, EveryEntryHasANameAndAnIndexThatAgree) {
  for (int i = 0; i < KOX_SYS_COUNT; ++i) {
    const char* name = kox_syscall_name(i);
    ASSERT_NE(name, nullptr) << i;
    EXPECT_EQ(kox_syscall_index(name), i) << name;
    EXPECT_NE(kox_syscall_get_at(i), nullptr) << name;
    // Holds only while nothing is swapped, so this also shows a double left behind by an earlier
    // test.
    EXPECT_EQ(kox_syscall_get_at(i), kox_syscall_default_at(i)) << name;
    EXPECT_EQ(kox_syscall_get(name), kox_syscall_get_at(i)) << name;
  }
  EXPECT_EQ(kox_syscall_index("pwrite"), KOX_SYS_PWRITE);
  EXPECT_EQ(kox_syscall_index("fsync"), KOX_SYS_FSYNC);
}

TEST_F(Syscall, UnknownEntriesAreRefused) {
  EXPECT_EQ(kox_syscall_name(-1), nullptr);
  // Valid indexes run from 0 to KOX_SYS_COUNT - 1, so the count itself is the first one refused.
  EXPECT_EQ(kox_syscall_name(KOX_SYS_COUNT), nullptr);
  EXPECT_EQ(kox_syscall_index("mmap"), -1);
  EXPECT_EQ(kox_syscall_index(nullptr), -1);
  EXPECT_EQ(kox_syscall_get("mmap"), nullptr);
  EXPECT_EQ(kox_syscall_get_at(KOX_SYS_COUNT), nullptr);
  EXPECT_EQ(kox_syscall_default_at(-1), nullptr);
  errno = 0;
  // A null function is a valid value for a known entry, where it restores the default; here it is
  // the unknown name that is refused.
  EXPECT_EQ(kox_syscall_set("mmap", nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(kox_syscall_set_at(KOX_SYS_COUNT, nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
}

// A global, since the table holds plain function pointers and a double can carry no state of its
// own.
int g_fsyncs = 0;
// Goes on to the default entry and not to kox_fsync, which would come back here through the table
// without end.
int counting_fsync(int fd) {
  ++g_fsyncs;
  return reinterpret_cast<kox_sys_fsync_fn>(kox_syscall_default_at(KOX_SYS_FSYNC))(fd);
}

TEST_F(Syscall, ASwappedEntryIsCalledUntilItIsPutBack) {
  const int fd = kox_open(dir.file("F").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  g_fsyncs = 0;
  ASSERT_EQ(kox_syscall_set("fsync", any(counting_fsync)), 0);
  EXPECT_EQ(kox_syscall_get("fsync"), any(counting_fsync));
  EXPECT_NE(kox_syscall_get("fsync"), kox_syscall_default_at(KOX_SYS_FSYNC));
  EXPECT_EQ(kox_fsync(fd), 0);
  // kox_fsyncdir takes the path of a file and syncs the directory it lies in, through the same
  // fsync entry; hence the count of 2 after one call of each.
  EXPECT_EQ(kox_fsyncdir(dir.file("F").c_str()), 0);
  EXPECT_EQ(g_fsyncs, 2);

  // A null entry is the POSIX call again.
  ASSERT_EQ(kox_syscall_set("fsync", nullptr), 0);
  EXPECT_EQ(kox_syscall_get("fsync"), kox_syscall_default_at(KOX_SYS_FSYNC));
  EXPECT_EQ(kox_fsync(fd), 0);
  EXPECT_EQ(g_fsyncs, 2);

  // By index, and the reset puts back every entry.
  ASSERT_EQ(kox_syscall_set_at(KOX_SYS_FSYNC, any(counting_fsync)), 0);
  ASSERT_EQ(kox_syscall_set("fchmod", any(counting_fsync)), 0);  // never called here
  kox_syscall_reset();
  for (int i = 0; i < KOX_SYS_COUNT; ++i) EXPECT_EQ(kox_syscall_get_at(i), kox_syscall_default_at(i)) << i;
  EXPECT_EQ(kox_fsync(fd), 0);
  EXPECT_EQ(g_fsyncs, 2);
  EXPECT_EQ(kox_close(fd), 0);
}

// ---- each wrapper retries EINTR and keeps every other errno -----------------------

// The entry under test fails its first `fails` calls with `err`, then calls
// the POSIX call.  One entry at a time.
int g_fails = 0;
int g_err = 0;
// Counts failed and passed calls alike, so a retry inside a wrapper is visible from outside.
int g_calls = 0;

// Decides for each double whether this call fails. With g_fails 3 the first three calls return
// true and bring it to 0, the fourth returns false and goes through, and g_calls ends at 4. errno
// is set last so that nothing here changes it again.
bool inject() {
  ++g_calls;
  if (g_fails <= 0) return false;
  --g_fails;
  errno = g_err;
  return true;
}
// An injected failure never reaches the POSIX call, so the file is unchanged and a retry starts
// from the same state. The other doubles follow this pattern.
int f_open(const char* p, int f, mode_t m) {
  return inject() ? -1 : reinterpret_cast<kox_sys_open_fn>(kox_syscall_default_at(KOX_SYS_OPEN))(p, f, m);
}
ssize_t f_read(int fd, void* b, size_t n) {
  return inject() ? -1 : reinterpret_cast<kox_sys_read_fn>(kox_syscall_default_at(KOX_SYS_READ))(fd, b, n);
}
ssize_t f_write(int fd, const void* b, size_t n) {
  return inject() ? -1 : reinterpret_cast<kox_sys_write_fn>(kox_syscall_default_at(KOX_SYS_WRITE))(fd, b, n);
}
ssize_t f_pread(int fd, void* b, size_t n, off_t o) {
  return inject() ? -1 : reinterpret_cast<kox_sys_pread_fn>(kox_syscall_default_at(KOX_SYS_PREAD))(fd, b, n, o);
}
ssize_t f_pwrite(int fd, const void* b, size_t n, off_t o) {
  return inject() ? -1 : reinterpret_cast<kox_sys_pwrite_fn>(kox_syscall_default_at(KOX_SYS_PWRITE))(fd, b, n, o);
}
ssize_t f_pwritev(int fd, const struct iovec* v, int n, off_t o) {
  return inject() ? -1 : reinterpret_cast<kox_sys_pwritev_fn>(kox_syscall_default_at(KOX_SYS_PWRITEV))(fd, v, n, o);
}
off_t f_lseek(int fd, off_t o, int w) {
  return inject() ? -1 : reinterpret_cast<kox_sys_lseek_fn>(kox_syscall_default_at(KOX_SYS_LSEEK))(fd, o, w);
}
int f_fsync(int fd) {
  return inject() ? -1 : reinterpret_cast<kox_sys_fsync_fn>(kox_syscall_default_at(KOX_SYS_FSYNC))(fd);
}
int f_ftruncate(int fd, off_t l) {
  return inject() ? -1 : reinterpret_cast<kox_sys_ftruncate_fn>(kox_syscall_default_at(KOX_SYS_FTRUNCATE))(fd, l);
}
// Counts just the taking of the lock, so the Lock case meets the same call counts as the others.
// F_GETFL has to be tested first, because its argument is no struct flock to look into.
int f_fcntl(int fd, int c, void* a) {
  // Only taking the lock fails; the access-mode query and the unlock pass.
  if (c == F_GETFL || static_cast<const struct flock*>(a)->l_type == F_UNLCK) return reinterpret_cast<kox_sys_fcntl_fn>(kox_syscall_default_at(KOX_SYS_FCNTL))(fd, c, a);
  return inject() ? -1 : reinterpret_cast<kox_sys_fcntl_fn>(kox_syscall_default_at(KOX_SYS_FCNTL))(fd, c, a);
}
int f_fstat(int fd, struct stat* st) {
  return inject() ? -1 : reinterpret_cast<kox_sys_fstat_fn>(kox_syscall_default_at(KOX_SYS_FSTAT))(fd, st);
}
int f_rename(const char* a, const char* b) {
  return inject() ? -1 : reinterpret_cast<kox_sys_rename_fn>(kox_syscall_default_at(KOX_SYS_RENAME))(a, b);
}
int f_unlink(const char* p) {
  return inject() ? -1 : reinterpret_cast<kox_sys_unlink_fn>(kox_syscall_default_at(KOX_SYS_UNLINK))(p);
}

// One wrapper call: its entry, the double for it, and the call on a file
// "F" of 10 bytes ("0123456789") open read-write as fd in dir; true when it
// did what it should.
struct WrapperCase {
  const char* name;
  int entry;
  // Must have the signature that belongs to entry, as the wrapper calls it through that type.
  kox_syscall_ptr fn;
  std::function<bool(int fd, const std::string& dir)> call;
};


// Each row runs on a fresh file, so rows may rename, cut or remove it. Fsync and Fsyncdir share
// one entry, since two wrappers use it.
const WrapperCase kWrappers[] = {
    {"Open", KOX_SYS_OPEN, any(f_open),
     [](int, const std::string& d) {
       // Opens the file a second time by its path; the close goes through an entry that is not
       // swapped in this case.
       const int fd = kox_open((d + "/F").c_str(), O_RDONLY, 0);
       return fd >= 0 && kox_close(fd) == 0;
     }},
    {"Read", KOX_SYS_READ, any(f_read),
     [](int fd, const std::string&) {
       char b[10];
       return kox_read(fd, b, sizeof b) == 10 && std::memcmp(b, "0123456789", 10) == 0;
     }},
    {"Write", KOX_SYS_WRITE, any(f_write), [](int fd, const std::string&) { return kox_write(fd, "abc", 3) == 3; }},
    {"Pread", KOX_SYS_PREAD, any(f_pread),
     [](int fd, const std::string&) {
       char b[4];
       // Offset 6 and 4 bytes end exactly at the end of the 10-byte file.
       return kox_pread(fd, b, 4, 6) == 4 && std::memcmp(b, "6789", 4) == 0;
     }},
    {"Pwrite", KOX_SYS_PWRITE, any(f_pwrite),
     [](int fd, const std::string& d) { return kox_pwrite(fd, "xy", 2, 4) == 2 && zyn::test::read_file(d + "/F") == "0123xy6789"; }},
    {"Pwritev", KOX_SYS_PWRITEV, any(f_pwritev),
     [](int fd, const std::string& d) {
       // iov_base is not const, though a write only reads from it; hence the casts. Four bytes at
       // offset 8 replace "89" and lengthen the file to 12 bytes.
       struct iovec v[2] = {{const_cast<char*>("ab"), 2}, {const_cast<char*>("cd"), 2}};
       return kox_pwritev(fd, v, 2, 8) == 4 && zyn::test::read_file(d + "/F") == "01234567abcd";
     }},
    {"Lseek", KOX_SYS_LSEEK, any(f_lseek), [](int fd, const std::string&) { return kox_lseek(fd, 3, SEEK_SET) == 3; }},
    {"Fsync", KOX_SYS_FSYNC, any(f_fsync), [](int fd, const std::string&) { return kox_fsync(fd) == 0; }},
    {"Fsyncdir", KOX_SYS_FSYNC, any(f_fsync),
     [](int, const std::string& d) { return kox_fsyncdir((d + "/F").c_str()) == 0; }},
    {"Ftruncate", KOX_SYS_FTRUNCATE, any(f_ftruncate),
     [](int fd, const std::string& d) { return kox_ftruncate(fd, 4) == 0 && zyn::test::read_file(d + "/F") == "0123"; }},
    {"Lock", KOX_SYS_FCNTL, any(f_fcntl),
     [](int fd, const std::string&) { return kox_lock(fd, KOX_LK_NBLCK, 4) == 0 && kox_unlock(fd, KOX_LK_UNLCK, 4) == 0; }},
    {"Filelength", KOX_SYS_FSTAT, any(f_fstat), [](int fd, const std::string&) { return kox_filelength(fd) == 10; }},
    {"Rename", KOX_SYS_RENAME, any(f_rename),
     [](int, const std::string& d) { return kox_rename((d + "/F").c_str(), (d + "/G").c_str()) == 0; }},
    {"Unlink", KOX_SYS_UNLINK, any(f_unlink), [](int, const std::string& d) { return kox_unlink((d + "/F").c_str()) == 0; }},
};

// Runs each row with its entry swapped, and keeps the errno of the call apart from what the
// clean-up may do to it.
class SyscallWrapper : public ::testing::TestWithParam<WrapperCase> {
 protected:
  void SetUp() override {
    std::ofstream(dir.file("F"), std::ios::binary) << "0123456789";
    // Opened with the system's own call, so the setup neither depends on the table nor adds to
    // g_calls.
    fd = ::open(dir.file("F").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    g_calls = 0;
  }
  void TearDown() override {
    kox_syscall_reset();
    ::close(fd);
  }
  // Swaps the case's entry to fail `fails` times with err, then runs the call.
  bool run(int fails, int err) {
    const WrapperCase& c = GetParam();
    g_fails = fails;
    g_err = err;
    // A refused swap gives false as well, but leaves g_calls at 0, so the tests' check of the
    // count still tells it from an injected failure.
    if (kox_syscall_set_at(c.entry, c.fn) != 0) return false;
    errno = 0;
    const bool ok = c.call(fd, dir.path());
    // Taken before the reset and before any assertion can change errno.
    saved_errno = errno;
    kox_syscall_reset();
    return ok;
  }
  zyn::test::TempDir dir;
  int fd = -1;
  int saved_errno = 0;
};

TEST_P(SyscallWrapper, EintrIsRetriedInsideTheWrapper) {
  EXPECT_TRUE(run(3, EINTR));
  EXPECT_EQ(g_calls, 4) << "three interrupted calls and the one that went through";
}

TEST_P(SyscallWrapper, NoSpaceAndIoErrorAndNoEntryStayDistinct) {
  // The three rounds share one file. That works because each round fails before the real call, so
  // nothing is renamed, cut or removed in between.
  for (int err : {ENOSPC, EIO, ENOENT}) {
    SCOPED_TRACE(std::strerror(err));
    g_calls = 0;
    // The rows join their steps with &&, so after the failed wrapper no further call runs that
    // could replace its errno.
    EXPECT_FALSE(run(1, err));
    EXPECT_EQ(saved_errno, err);
    EXPECT_EQ(g_calls, 1) << "not retried";
  }
}

INSTANTIATE_TEST_SUITE_P(Wrappers, SyscallWrapper, ::testing::ValuesIn(kWrappers), zyn::test::NamedCase());

// ---- short transfers ------------------------------------------------------------

// Transfers at most 3 bytes a call.
ssize_t short_pwrite(int fd, const void* b, size_t n, off_t o) {
  // Counted so that the test can see the loop: 8 bytes go out as 3, 3 and 2, which makes three
  // calls.
  ++g_calls;
  return ::pwrite(fd, b, n < 3 ? n : 3, o);
}
// Writes from the first buffer alone and ignores cnt. With an empty buffer in front it would write
// nothing, so the wrapper has to step over such a buffer to get on.
ssize_t short_pwritev(int fd, const struct iovec* v, int cnt, off_t o) {
  ++g_calls;
  return ::pwrite(fd, v[0].iov_base, v[0].iov_len < 3 ? v[0].iov_len : 3, o);
}
ssize_t short_pread(int fd, void* b, size_t n, off_t o) {
  ++g_calls;
  return ::pread(fd, b, n < 3 ? n : 3, o);
}
// Returns 0 and leaves errno alone, so the EIO expected below has to come from the wrapper.
ssize_t nothing_pwrite(int, const void*, size_t, off_t) { return 0; }

TEST_F(Syscall, PositionedCallsContinueShortTransfersAndLeaveThePosition) {
  const int fd = kox_open(dir.file("F").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(kox_syscall_set("pwrite", any(short_pwrite)), 0);
  ASSERT_EQ(kox_syscall_set("pwritev", any(short_pwritev)), 0);
  ASSERT_EQ(kox_syscall_set("pread", any(short_pread)), 0);
  g_calls = 0;
  // Starting at offset 2 in an empty file leaves two zero bytes in front, which the comparison
  // below includes.
  EXPECT_EQ(kox_pwrite(fd, "abcdefgh", 8, 2), 8);
  EXPECT_EQ(g_calls, 3);
  // The empty buffer in the middle checks that the transfer goes on past it: 4, 0 and 5 bytes make
  // the 9 expected.
  struct iovec v[3] = {{const_cast<char*>("1234"), 4}, {const_cast<char*>(""), 0}, {const_cast<char*>("56789"), 5}};
  EXPECT_EQ(kox_pwritev(fd, v, 3, 10), 9);
  // The length is given because the text begins with zero bytes, where a plain C string would end:
  // 2 + 8 + 9 = 19.
  EXPECT_EQ(zyn::test::read_file(dir.file("F")), std::string("\0\0abcdefgh123456789", 19));
  char b[32] = {};
  // Asks for 32 bytes from offset 2 of a 19-byte file, so 17 are left. The double gives 3 at most,
  // so the wrapper must go on until a read returns nothing.
  EXPECT_EQ(kox_pread(fd, b, sizeof b, 2), 17) << "short only at the end of the file";
  EXPECT_EQ(std::string(b, 17), "abcdefgh123456789");
  // Reading wholly behind the end gives 0 and is no error.
  EXPECT_EQ(kox_pread(fd, b, 4, 100), 0);
  // A move by 0 from the current place only reports the position, which is still where the open
  // left it.
  EXPECT_EQ(kox_lseek(fd, 0, SEEK_CUR), 0) << "the position stays";
  // A write of nothing is a failure, not an endless loop.
  ASSERT_EQ(kox_syscall_set("pwrite", any(nothing_pwrite)), 0);
  errno = 0;
  EXPECT_EQ(kox_pwrite(fd, "x", 1, 0), -1);
  EXPECT_EQ(errno, EIO);
  kox_syscall_reset();
  EXPECT_EQ(kox_close(fd), 0);
}

// Descriptor 0 is standard input, so the arguments have to be refused before a system call is made
// on it. errno is cleared before each EINVAL check, or the value of the previous one would pass.
TEST_F(Syscall, PositionedCallsRefuseBadArguments) {
  errno = 0;
  EXPECT_EQ(kox_pread(0, nullptr, 4, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kox_pwrite(0, "x", 1, -1), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kox_pwritev(0, nullptr, 1, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kox_ftruncate(0, -1), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kox_fsyncdir(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  // A bad descriptor gives EBADF, unlike the bad arguments above with their EINVAL.
  EXPECT_EQ(kox_fsync(-1), -1);
  EXPECT_EQ(errno, EBADF);
  // Here the directory to be synced is itself missing, and the caller sees ENOENT for it.
  EXPECT_EQ(kox_fsyncdir("/nonexistent-zyn-dir/F"), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
