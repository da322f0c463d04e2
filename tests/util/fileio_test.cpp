// Tests of the file, stream and memory wrappers: retry rules, messages,
// 64-bit sizes, the file copy with its error numbers, path helpers and the
// byte-range lock between descriptors and between processes.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <fstream>
#include <random>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "util/koxutil.h"

namespace {

using zyn::test::CaptureFd;
using zyn::test::TempDir;

using zyn::test::read_file;
using zyn::test::write_file;

// The permission bits without the file type. A failed stat is reported as a test failure and
// yields 0, since st starts zeroed; ASSERT cannot be used in a function that returns a value.
mode_t mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Restores the umask on scope exit.
struct UmaskGuard {
  // umask returns the mask it replaces, which is kept for the destructor. The mask belongs to the
  // whole process, so without the restore later tests would create files under the changed one.
  explicit UmaskGuard(mode_t m) : old(::umask(m)) {}
  ~UmaskGuard() { ::umask(old); }
  mode_t old;
};

// Each test gets a directory of its own, so fixed names such as "a" or "denied" do not clash
// between tests. The helpers prepare a file whose permissions refuse an open and run that open in
// a child without root rights, because root passes over permission bits.
class FileIo : public ::testing::Test {
 protected:
  // A file of the test directory that nobody may read or write; the
  // directory itself is open to others, so that only the file's own
  // permissions refuse.
  std::string denied_file(const char* name) {
    const std::string path = dir.file(name);
    write_file(path, "x");
    EXPECT_EQ(::chmod(path.c_str(), 0), 0);
    // Without search permission on the directory the child, no longer root, would be refused by
    // the directory and not by the file under test.
    EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    return path;
  }

  // What a child that gives up root and then runs fails (an open that must
  // fail, true when it did) returns and prints: its errno, 100 when root
  // could not be given up, 101 when the open did not fail.
  std::string failed_open(const std::function<bool()>& fails, int* code) {
    // A child process is used because giving up root cannot be undone for the test process. The
    // errno travels back as exit code, and what the wrapper prints comes back as the returned
    // text.
    return zyn::test::output_of(
        [&] {
          if (!zyn::test::drop_root()) return 100;
          return fails() ? kox_errno() : 101;
        },
        code);
  }

  TempDir dir;
};

// ---- opening -------------------------------------------------------------

TEST_F(FileIo, FopenOfMissingFileReturnsNullAndPrintsNothing) {
  CaptureFd out(1);
  FILE* fp = kox_fopen(dir.file("missing").c_str(), "r");
  // Saved before the checks and the capture run, since their own calls may change errno.
  int e = kox_errno();
  EXPECT_EQ(fp, nullptr);
  EXPECT_EQ(e, ENOENT);
  EXPECT_EQ(out.text(), "");
}

TEST_F(FileIo, FopenOfDeniedFileRetriesThenPrintsItsMessage) {
  if (!zyn::test::can_drop_root()) GTEST_SKIP() << "cannot give up root here";
  std::string path = denied_file("denied");
  int code = -1;
  // The child's exit code is the errno left after the last try, so it shows that neither the
  // retries nor the printing lost it.
  const std::string text = failed_open([&] { return kox_fopen(path.c_str(), "r") == nullptr; }, &code);
  EXPECT_EQ(code, EACCES);
  EXPECT_EQ(text, "fopen failed file=" + path + " errno=13\n");
}

TEST_F(FileIo, FopenWithTooManyOpenFilesReportsEmfile) {
  std::string path = dir.file("plenty");
  write_file(path, "x");
  int code = -1;
  const std::string text = zyn::test::output_of(
      [&] {
        // The limit is lowered in the child only, so the test process keeps its own descriptors.
        // With 64 as both soft and hard limit the loop below ends quickly.
        struct rlimit rl{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) return 100;
        // Uses up the remaining descriptors, whatever number was inherited; the loop stops at the
        // first open that fails.
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        FILE* fp = kox_fopen(path.c_str(), "r");
        if (fp != nullptr) return 101;
        return kox_errno();
      },
      &code);
  EXPECT_EQ(code, EMFILE);
  EXPECT_EQ(text, "fopen failed file=" + path + " errno=24\n");
}

TEST_F(FileIo, FopenModesBehaveAsTheRunTimeFunction) {
  std::string path = dir.file("modes");
  FILE* fp = kox_fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  // The result is the number of characters written: "abc-42" has 6.
  EXPECT_EQ(kox_fprintf(fp, "%s-%d", "abc", 42), 6);
  EXPECT_EQ(kox_fclose(fp), 0);

  fp = kox_fopen(path.c_str(), "a");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(kox_putc('!', fp), '!');
  EXPECT_EQ(kox_fclose(fp), 0);
  EXPECT_EQ(read_file(path), "abc-42!");

  // Mode r+ keeps the contents and allows both directions, so a single character can be replaced
  // in place.
  fp = kox_fopen(path.c_str(), "r+b");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(kox_fgetc(fp), 'a');
  // C requires a positioning call between reading and writing on an update stream. It also goes
  // back to offset 0, so that 'X' replaces the 'a' just read.
  EXPECT_EQ(kox_fseek(fp, 0, SEEK_SET), 0);
  EXPECT_EQ(kox_putc('X', fp), 'X');
  EXPECT_EQ(kox_fclose(fp), 0);
  EXPECT_EQ(read_file(path), "Xbc-42!");

  CaptureFd out(1);
  // Exclusive creation of a file that exists fails with EEXIST, 17 on Linux. Unlike the missing
  // file of the first test, this failure does print a message.
  EXPECT_EQ(kox_fopen(path.c_str(), "wx"), nullptr);  // exists
  EXPECT_EQ(kox_errno(), EEXIST);
  EXPECT_EQ(out.text(), "fopen failed file=" + path + " errno=17\n");
}

TEST_F(FileIo, CreatedFilesAndDirectoriesGiveOthersNoAccess) {
  // With an empty umask the modes below show what the wrappers themselves remove. Under a usual
  // mask of 022 the group's write bit would be gone too, and 0660 would read as 0640.
  UmaskGuard um(0);
  std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c"), d = dir.file("d"),
              sub = dir.file("sub");
  FILE* fp = kox_fopen(a.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(kox_fclose(fp), 0);
  EXPECT_EQ(mode_of(a), 0660u);

  // The requested 0666 loses the bits for others: 0666 & 0770 = 0660.
  int fd = kox_open(b.c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  // The caller did not pass O_CLOEXEC; the wrapper adds it, so the descriptor is not inherited
  // across an exec.
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(mode_of(b), 0660u);

  // A permission of -1 stands for the default, which creates the file with 0660.
  fd = kox_open(c.c_str(), O_RDWR | O_CREAT, -1);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(mode_of(c), 0660u);

  // Again the last digit is dropped, 0644 becoming 0640, while owner and group bits stay as
  // requested.
  fd = kox_creat(d.c_str(), 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(mode_of(d), 0640u);

  EXPECT_EQ(kox_mkdir(sub.c_str(), 0777), 0);  // the permission is ignored
  EXPECT_EQ(mode_of(sub), 0770u);
  EXPECT_EQ(kox_mkdir(sub.c_str()), -1);
  EXPECT_EQ(kox_errno(), EEXIST);
}

TEST_F(FileIo, CreatTruncatesAnExistingFile) {
  std::string path = dir.file("t");
  // The old text is longer than the new one, so a missing truncation would leave a tail behind
  // "new".
  write_file(path, "old contents");
  int fd = kox_creat(path.c_str(), 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kox_write(fd, "new", 3), 3);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(read_file(path), "new");
}

// The file becomes readable while the other process is still retrying.
TEST_F(FileIo, OpenWithoutPermissionRetriesWhileAccessIsDenied) {
  if (!zyn::test::can_drop_root()) GTEST_SKIP() << "cannot give up root here";
  std::string path = denied_file("later");
  // Created before the child, so that both processes hold the same pipe.
  const zyn::test::Pipe step;
  pid_t pid = zyn::test::spawn([&] {
    if (!zyn::test::drop_root()) return 100;
    // With a permission given only EINTR is retried.
    if (kox_open(path.c_str(), O_RDONLY, 0660) != -1 || kox_errno() != EACCES) return 101;
    // Sent only after the call with an explicit permission has failed. The parent therefore
    // changes the mode while the second call is running, and the first cannot profit from it.
    step.signal('s');
    // The permission -1 selects the patient form: it tries again on EACCES and succeeds once the
    // parent has changed the mode.
    int fd = kox_open(path.c_str(), O_RDONLY, -1);
    return fd >= 0 ? 0 : 102;
  });
  EXPECT_EQ(step.wait(5000), 's');
  ::usleep(1500 * 1000);  // let the child meet EACCES at least once
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(zyn::test::wait_child(pid, 15000), 0);
}

TEST_F(FileIo, OpenWithoutPermissionGivesUpAfterTenRetriesKeepingErrno) {
  if (!zyn::test::can_drop_root()) GTEST_SKIP() << "cannot give up root here";
  std::string path = denied_file("never");
  // The file stays denied for the whole run. The exit code is the errno seen after the last retry,
  // so EACCES shows that the waiting between tries did not overwrite it; 101 would mean that the
  // open succeeded.
  pid_t pid = zyn::test::spawn([&] {
    if (!zyn::test::drop_root()) return 100;
    int fd = kox_open(path.c_str(), O_RDONLY, -1);
    if (fd != -1) return 101;
    return kox_errno();
  });
  // The 20 seconds bound the ten retries together with their pauses.
  EXPECT_EQ(zyn::test::wait_child(pid, 20000), EACCES);
}

TEST_F(FileIo, NullAndNegativeArgumentsThatCountAsSuccess) {
  // Cleanup code may pass on a stream or descriptor that was never opened: null and -1 are
  // accepted and give 0.
  EXPECT_EQ(kox_fclose(nullptr), 0);
  EXPECT_EQ(kox_close(-1), 0);
  EXPECT_EQ(kox_access(nullptr, 0), 0);
  // Mode 0 asks for existence alone; a real path that is missing does fail, unlike the null path
  // above.
  EXPECT_EQ(kox_access(dir.file("missing").c_str(), 0), -1);
  EXPECT_EQ(kox_errno(), ENOENT);
  // 6 is the sum of R_OK (4) and W_OK (2).
  EXPECT_EQ(kox_access(dir.path().c_str(), 6), 0);  // read and write
}

// ---- reading and writing -------------------------------------------------

TEST_F(FileIo, ReadAndWriteWholeBuffers) {
  std::string path = dir.file("rw");
  int fd = kox_open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kox_write(fd, "0123456789", 10), 10);
  // From offset 2 the next four bytes are "2345". That leaves the position at 6, so the read of 16
  // bytes after it finds just "6789".
  EXPECT_EQ(kox_lseek(fd, 2, SEEK_SET), 2);
  char buf[16] = {};
  EXPECT_EQ(kox_read(fd, buf, 4), 4);
  EXPECT_STREQ(buf, "2345");
  // Fewer bytes only at the end of the file, then 0.
  EXPECT_EQ(kox_read(fd, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(kox_read(fd, buf, sizeof buf), 0);
  EXPECT_EQ(kox_close(fd), 0);

  fd = kox_open(path.c_str(), O_RDONLY, -1);
  ASSERT_GE(fd, 0);
  // The descriptor is open for reading only, which the kernel reports as EBADF, the same error as
  // for a descriptor that is not open.
  EXPECT_EQ(kox_write(fd, "x", 1), -1);
  EXPECT_EQ(kox_errno(), EBADF);
  EXPECT_EQ(kox_read(-1, buf, 1), -1);
  EXPECT_EQ(kox_close(fd), 0);
}

// A plain read on a pipe returns whatever has arrived, perhaps only "abc". The wrapper must go on
// reading until the 10 bytes asked for (3 + 4 + 3) are there or the writers are gone.
TEST_F(FileIo, ReadCollectsDataThatArrivesInPieces) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = zyn::test::spawn([&] {
    ::close(fds[0]);
    for (const char* piece : {"abc", "defg", "hij"}) {
      if (kox_write(fds[1], piece, static_cast<unsigned>(std::strlen(piece))) < 0) return 1;
      ::usleep(20000);
    }
    return 0;
  });
  ::close(fds[1]);
  // One zeroed byte more than is read, so that the text can be compared as a string.
  char buf[11] = {};
  EXPECT_EQ(kox_read(fds[0], buf, 10), 10);
  EXPECT_STREQ(buf, "abcdefghij");
  // End of file is seen only when no write end is open any more: the parent has closed its own
  // above, and the child's goes with its exit.
  EXPECT_EQ(kox_read(fds[0], buf, 10), 0);
  ::close(fds[0]);
  EXPECT_EQ(zyn::test::wait_child(pid, 5000), 0);
}

TEST_F(FileIo, StreamWriteFlushesAndReadStopsAtEndOfFile) {
  std::string path = dir.file("stream");
  FILE* fp = kox_fopen(path.c_str(), "w+");
  ASSERT_NE(fp, nullptr);
  const int items[5] = {1, 2, 3, 4, 5};
  // fwrite returns items and not bytes: 5 here, while the file has grown by 5 * sizeof(int).
  EXPECT_EQ(kox_fwrite(items, sizeof(int), 5, fp), 5u);
  // Flushed: the descriptor already sees all of it.
  EXPECT_EQ(kox_filelength(fileno(fp)), static_cast<int64_t>(5 * sizeof(int)));
  EXPECT_EQ(kox_ftell(fp), static_cast<int64_t>(5 * sizeof(int)));
  EXPECT_EQ(kox_fwrite(items, sizeof(int), 0, fp), 0u);

  // Moves to the second item. The seek is also what allows this stream to change from writing to
  // reading.
  ASSERT_EQ(kox_fseek(fp, static_cast<int64_t>(sizeof(int)), SEEK_SET), 0);
  EXPECT_EQ(kox_ftell(fp), static_cast<int64_t>(sizeof(int)));
  int back[8] = {};
  // Eight items are asked for, but 2, 3, 4 and 5 are left, so the result is 4 and back[3] is the
  // last one filled.
  EXPECT_EQ(kox_fread(back, sizeof(int), 8, fp), 4u);  // only four are left
  EXPECT_EQ(back[0], 2);
  EXPECT_EQ(back[3], 5);
  EXPECT_EQ(kox_fread(back, sizeof(int), 0, fp), 0u);
  // An item size of 0 gives 0 items and must not lead to a division by zero or a read.
  EXPECT_EQ(kox_fread(back, 0, 3, fp), 0u);
  EXPECT_EQ(kox_fclose(fp), 0);
}

TEST_F(FileIo, FseekWritesPendingOutputWhereItBelongs) {
  std::string path = dir.file("pending");
  FILE* fp = kox_fopen(path.c_str(), "w+");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(kox_fprintf(fp, "hello"), 5);  // still in the stream's buffer
  // The five buffered characters must reach the file at offset 0 before the position moves to 1.
  // If they were dropped, or written after the move, the final text would not be "hEllo".
  ASSERT_EQ(kox_fseek(fp, 1, SEEK_SET), 0);
  ASSERT_EQ(kox_putc('E', fp), 'E');
  // Replacing one character inside the file must not change its length, so the end is still at 5.
  ASSERT_EQ(kox_fseek(fp, 0, SEEK_END), 0);
  EXPECT_EQ(kox_ftell(fp), 5);
  EXPECT_EQ(kox_fclose(fp), 0);
  EXPECT_EQ(read_file(path), "hEllo");
}

TEST_F(FileIo, FgetsReadsLinesAndEndsWithNull) {
  std::string path = dir.file("lines");
  write_file(path, "first\nsecond\r\nlast");
  FILE* fp = kox_fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  char buf[64];
  EXPECT_EQ(kox_fgets(buf, sizeof buf, fp), buf);
  EXPECT_STREQ(buf, "first\n");
  // A size of 4 gives three characters and the final null; the rest of the line stays in the
  // stream for the next call.
  EXPECT_EQ(kox_fgets(buf, 4, fp), buf);  // a long line comes in pieces
  EXPECT_STREQ(buf, "sec");
  EXPECT_EQ(kox_fgets(buf, sizeof buf, fp), buf);
  // The carriage return is handed over as it stands in the file; line ends are not converted.
  EXPECT_STREQ(buf, "ond\r\n");
  EXPECT_EQ(kox_fgets(buf, sizeof buf, fp), buf);
  // A last line without a newline is still a line; only the call after it returns null.
  EXPECT_STREQ(buf, "last");
  EXPECT_EQ(kox_fgets(buf, sizeof buf, fp), nullptr);
  // The standard fgets leaves the buffer alone at end of file. The wrapper empties it, so a caller
  // that overlooks the null result does not see the previous line again.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(kox_fgets(nullptr, 10, fp), nullptr);
  std::strcpy(buf, "old");
  EXPECT_EQ(kox_fgets(buf, sizeof buf, nullptr), nullptr);
  EXPECT_STREQ(buf, "");  // the buffer starts empty
  EXPECT_EQ(kox_fclose(fp), 0);
}

TEST_F(FileIo, FgetsOnAStreamWithReadErrorClearsItsIndicators) {
  std::string path = dir.file("wo");
  FILE* fp = kox_fopen(path.c_str(), "w");  // not open for reading
  ASSERT_NE(fp, nullptr);
  char buf[8];
  // Reading from a stream opened for writing fails with EBADF and sets the stream's error
  // indicator. The wrapper clears the indicators before it returns, so errno is the caller's only
  // trace of the cause.
  EXPECT_EQ(kox_fgets(buf, sizeof buf, fp), nullptr);
  EXPECT_EQ(kox_errno(), EBADF);
  EXPECT_EQ(ferror(fp), 0);
  EXPECT_EQ(feof(fp), 0);
  EXPECT_EQ(kox_fclose(fp), 0);
}

TEST_F(FileIo, SizesAndPositionsAre64Bit) {
  std::string path = dir.file("sparse");
  int fd = kox_open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // 5 * 2^30 + 7 = 5368709127. Cut to 32 bits it would be 1073741831, a position that looks valid,
  // so a narrow type anywhere on the way would show up as a wrong number. The int64_t in front
  // keeps the shift itself from overflowing.
  const int64_t far = (int64_t{5} << 30) + 7;  // beyond 4 GiB
  EXPECT_EQ(kox_lseek(fd, far, SEEK_SET), far);
  // One byte behind a hole: the file has the size far + 1 but takes up little space on file
  // systems with sparse files.
  EXPECT_EQ(kox_write(fd, "z", 1), 1);
  EXPECT_EQ(kox_filelength(fd), far + 1);
  KOX_STAT st{};
  EXPECT_EQ(kox_fstat(fd, &st), 0);
  EXPECT_EQ(static_cast<int64_t>(st.st_size), far + 1);
  EXPECT_EQ(kox_stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<int64_t>(st.st_size), far + 1);
  EXPECT_EQ(kox_close(fd), 0);

  FILE* fp = kox_fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(kox_fseek(fp, far, SEEK_SET), 0);
  EXPECT_EQ(kox_ftell(fp), far);
  // Reading the 'z' back proves that the stream really moved to the far offset and did not just
  // report it.
  EXPECT_EQ(kox_getc(fp), 'z');
  EXPECT_EQ(kox_fclose(fp), 0);
  EXPECT_EQ(kox_lseek(-1, 0, SEEK_SET), -1);
}

TEST_F(FileIo, FstatFailurePrintsItsMessage) {
  KOX_STAT st{};
  CaptureFd out(1);
  // A number that the test expects not to be open as a descriptor; the kernel answers EBADF, which
  // is 9.
  EXPECT_EQ(kox_fstat(987, &st), -1);
  EXPECT_EQ(out.text(), "fstat failed errno=9\n");
  KOX_STAT st2{};
  EXPECT_EQ(kox_stat(dir.file("missing").c_str(), &st2), -1);
  EXPECT_EQ(kox_errno(), ENOENT);
  EXPECT_EQ(kox_filelength(987), -1);
}

TEST_F(FileIo, StreamPositionsScanAndReopen) {
  std::string path = dir.file("scan");
  write_file(path, "17 abc\nrest");
  FILE* fp = kox_fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  fpos_t pos;
  // Remembers the start of the file, to which kox_fsetpos returns after the scan has consumed "17
  // abc".
  ASSERT_EQ(kox_fgetpos(fp, &pos), 0);
  int n = 0;
  char word[8] = {};
  // The result counts the converted fields. The width 7 leaves room for the null in the eight
  // bytes of word.
  EXPECT_EQ(kox_fscanf(fp, "%d %7s", &n, word), 2);
  EXPECT_EQ(n, 17);
  EXPECT_STREQ(word, "abc");
  ASSERT_EQ(kox_fsetpos(fp, &pos), 0);
  EXPECT_EQ(kox_getc(fp), '1');
  // The old stream is closed by the call, so from here on only the returned pointer may be used.
  // Reading '1' again shows that the file was opened afresh at its beginning.
  fp = kox_freopen(path.c_str(), "r", fp);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(kox_fgetc(fp), '1');
  EXPECT_EQ(kox_fclose(fp), 0);
  // A null stream means all open output streams, as with the standard function.
  EXPECT_EQ(kox_fflush(nullptr), 0);
}

TEST_F(FileIo, RenameReplacesAndUnlinkRemoves) {
  std::string a = dir.file("a"), b = dir.file("b");
  write_file(a, "A");
  write_file(b, "B");
  // The target exists and is replaced without being removed first. Afterwards the name a is gone,
  // which is why the same call fails the second time.
  EXPECT_EQ(kox_rename(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(read_file(b), "A");
  EXPECT_EQ(kox_rename(a.c_str(), b.c_str()), -1);
  EXPECT_EQ(kox_errno(), ENOENT);
  EXPECT_EQ(kox_unlink(b.c_str()), 0);
  EXPECT_EQ(kox_unlink(b.c_str()), -1);
  EXPECT_EQ(kox_errno(), ENOENT);
}

// ---- memory --------------------------------------------------------------

TEST(FileIoMemory, CopyAllowsOverlapAndIgnoresEmptyLengths) {
  char buf[] = "abcdefgh";
  // Source and target share two bytes. A simple forward copy would read bytes it had already
  // overwritten and give "abababgh"; the expected "ababcdgh" needs the behaviour of memmove.
  EXPECT_EQ(kox_memcpy(buf + 2, buf, 4), buf + 2);
  EXPECT_STREQ(buf, "ababcdgh");
  std::strcpy(buf, "abcdefgh");
  // "defgh" moves to the front and the last three bytes keep their old values, hence "defgh"
  // followed by "fgh".
  EXPECT_EQ(kox_memmove(buf, buf + 3, 5), buf);
  EXPECT_STREQ(buf, "defghfgh");
  EXPECT_EQ(kox_memcpy(buf, buf, 8), buf);
  EXPECT_STREQ(buf, "defghfgh");
  EXPECT_EQ(kox_memcpy(buf, "zz", 0), buf);
  // Converted to size_t, -4 would become a huge length; the wrapper treats it like 0 and leaves
  // the buffer alone.
  EXPECT_EQ(kox_memcpy(buf, "zz", -4), buf);
  EXPECT_STREQ(buf, "defghfgh");
}

TEST(FileIoMemory, SetChangesNothingForEmptyOrNegativeLength) {
  char buf[] = "abcdef";
  EXPECT_EQ(kox_memset(buf, 'x', 0), buf);
  EXPECT_EQ(kox_memset(buf, 'x', -1), buf);
  EXPECT_STREQ(buf, "abcdef");
  // The return value is the pointer passed in, here buf + 1, and the bytes on both sides of the
  // three stay unchanged.
  EXPECT_EQ(kox_memset(buf + 1, 'x', 3), buf + 1);
  EXPECT_STREQ(buf, "axxxef");
}

// ---- file copy -----------------------------------------------------------

TEST_F(FileIo, CopyOfEmptyFileCreatesEmptyTarget) {
  std::string src = dir.file("empty"), dst = dir.file("copy");
  write_file(src, "");
  EXPECT_EQ(kox_cpfile(src.c_str(), dst.c_str()), 0);
  // Checked separately, so that the empty text read below stands for an empty file and not for a
  // missing one.
  EXPECT_EQ(::access(dst.c_str(), F_OK), 0);
  EXPECT_EQ(read_file(dst), "");
}

TEST_F(FileIo, CopySpanningSeveralBuffersIsExact) {
  // The single byte is shorter than the text already in the target and so checks the truncation;
  // the larger sizes check that the pieces of a long copy join without loss or repetition.
  for (size_t size : {size_t{1}, size_t{200000}, size_t{450001}}) {
    std::string src = dir.file("big"), dst = dir.file("big.copy");
    std::string data(size, '\0');
    // Seeded with the size, so a failing run can be repeated with the same data. The bytes take on
    // any value, nulls included, so a copy that works on strings would fail.
    std::mt19937 rng(static_cast<unsigned>(size));
    for (char& c : data) c = static_cast<char>(rng());
    write_file(src, data);
    write_file(dst, "previous contents are replaced");
    EXPECT_EQ(kox_cpfile(src.c_str(), dst.c_str()), 0) << size;
    EXPECT_EQ(read_file(dst), data) << size;
  }
}

TEST_F(FileIo, CopyErrorsCarryTheirNumbers) {
  std::string src = dir.file("src");
  write_file(src, "data");
  // The result is the base number of the failing step plus the errno, so one integer tells both
  // where the copy stopped and why.
  EXPECT_EQ(kox_cpfile(dir.file("missing").c_str(), dir.file("x").c_str()), KOX_ERR_CP_SOURCE + ENOENT);
  EXPECT_EQ(kox_cpfile(src.c_str(), dir.file("no/such/dir").c_str()), KOX_ERR_CP_TARGET + ENOENT);
  // A directory can be opened for reading on Linux; the first read then fails with EISDIR. The
  // error therefore belongs to the read step and not to the source step.
  EXPECT_EQ(kox_cpfile(dir.path().c_str(), dir.file("x").c_str()), KOX_ERR_CP_READ + EISDIR);
  // Opening /dev/full succeeds and writing to it fails with ENOSPC, so the write step is reached
  // without filling a disk.
  EXPECT_EQ(kox_cpfile(src.c_str(), "/dev/full"), KOX_ERR_CP_WRITE + ENOSPC);
  EXPECT_EQ(read_file(src), "data");
}

TEST_F(FileIo, CopyOntoItselfIsRefusedAndKeepsTheFile) {
  std::string src = dir.file("self");
  write_file(src, "keep me");
  // Opening the target truncates it, which would empty the source before a byte was read. The copy
  // must see that both are the same file before that happens.
  EXPECT_EQ(kox_cpfile(src.c_str(), src.c_str()), KOX_ERR_CP_TARGET + EINVAL);
  std::string link = dir.file("self.link");
  ASSERT_EQ(::symlink(src.c_str(), link.c_str()), 0);
  // The two paths differ as text and lead to the same file, so comparing the names would not be
  // enough here.
  EXPECT_EQ(kox_cpfile(src.c_str(), link.c_str()), KOX_ERR_CP_TARGET + EINVAL);
  EXPECT_EQ(read_file(src), "keep me");
}

// ---- paths ---------------------------------------------------------------

struct PathCase {
  const char* name;
  const char* path;
  const char* base;
  const char* dir;
};

// googletest finds this function by its name and argument type and prints the path in failure
// messages, where it would otherwise show the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class FileIoPath : public ::testing::TestWithParam<PathCase> {};

// One row of the table per run: the name part must point into the given path, and the directory
// part goes to a buffer supplied by the caller, which is also the return value.
TEST_P(FileIoPath, BasenameAndDirname) {
  const PathCase& c = GetParam();
  std::string path = c.path;
  const char* base = kox_basename(path.c_str());
  ASSERT_NE(base, nullptr);
  EXPECT_STREQ(base, c.base);
  // A pointer into the path, not a copy.
  EXPECT_GE(base, path.c_str());
  // The end itself is allowed: for "dir/" the name is empty and the pointer stands on the final
  // null.
  EXPECT_LE(base, path.c_str() + path.size());
  // The directory part is never longer than the path in these rows, so its length plus one is
  // enough. The '#' filling makes a missing final null visible.
  std::vector<char> out(path.size() + 1, '#');
  EXPECT_EQ(kox_dirname(path.c_str(), out.data()), out.data());
  EXPECT_STREQ(out.data(), c.dir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileIoPath,
    ::testing::Values(PathCase{"UnixPath", "/var/lib/zyn/file.dat", "file.dat", "/var/lib/zyn"},
                      PathCase{"WindowsPath", "C:\\ZYN\\DB\\KT.DB", "KT.DB", "C:\\ZYN\\DB"},
                      PathCase{"MixedSeparators", "mixed/dir\\name", "name", "mixed/dir"},
                      PathCase{"TrailingSlash", "dir/", "", "dir"},
                      PathCase{"NameAlone", "name", "name", "name"},
                      PathCase{"NameUnderRoot", "/name", "name", ""},
                      PathCase{"NameUnderBackslashRoot", "\\name", "name", ""},
                      PathCase{"Root", "/", "", "/"},
                      PathCase{"DoubleRoot", "//", "", "/"},
                      PathCase{"Dot", ".", "", "."},
                      PathCase{"DotInADirectory", "a/.", ".", "a"},
                      PathCase{"Empty", "", "", ""}),
    zyn::test::NamedCase());

TEST(FileIoPathNull, NullPathsAndDirnameInPlace) {
  EXPECT_EQ(kox_basename(nullptr), nullptr);
  char out[8] = "garbage";
  // A null path still writes to the buffer: "garbage" is replaced by an empty string.
  EXPECT_STREQ(kox_dirname(nullptr, out), "");
  char path[] = "a/b/c";
  // Source and target may be the same buffer; the path is then cut at its last separator.
  EXPECT_STREQ(kox_dirname(path, path), "a/b");
  char name[] = "file";
  // The name comes back as the same pointer with its text unchanged.
  EXPECT_EQ(convertToIFSName(name), name);
  EXPECT_STREQ(name, "file");
}

// ---- permissions, free space, accessors ----------------------------------

TEST_F(FileIo, SetFilePermissionsWritableOrReadOnly) {
  std::string path = dir.file("perm");
  write_file(path, "x");
  // Starts without the owner's write bit, so that the first call has to change something to pass.
  ASSERT_EQ(::chmod(path.c_str(), 0440), 0);
  // The text is a number in decimal, hexadecimal or octal form, of which only the bit 128 counts:
  // set means 0640, clear means 0440. An empty text counts as writable.
  EXPECT_EQ(kox_setfilepermissions(path.c_str(), ""), 0);  // empty: writable
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(kox_setfilepermissions(path.c_str(), "0"), 0);
  EXPECT_EQ(mode_of(path), 0440u);
  EXPECT_EQ(kox_setfilepermissions(path.c_str(), "0x80"), 0);  // hexadecimal 128
  EXPECT_EQ(mode_of(path), 0640u);
  // 600 is 512 + 64 + 16 + 8. The bit 128 is missing, so a caller who means the octal mode 600
  // gets a read-only file.
  EXPECT_EQ(kox_setfilepermissions(path.c_str(), "600"), 0);  // decimal 600 lacks 128
  EXPECT_EQ(mode_of(path), 0440u);
  EXPECT_EQ(kox_setfilepermissions(path.c_str(), "0200"), 0);  // octal 128
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(kox_setfilepermissions(path.c_str(), nullptr), 0);
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(kox_setfilepermissions(dir.file("missing").c_str(), ""), KOX_ERR_PERM + ENOENT);
}

TEST_F(FileIo, StatvfsReportsFreeSpaceIn4096ByteBlocks) {
  // Filled with ones, so that a field the wrapper leaves untouched would not pass for a result.
  KOX_STATVFS sv{1, 1, 1};
  ASSERT_EQ(kox_statvfs(dir.path().c_str(), &sv), 0);
  EXPECT_EQ(sv.f_bsize, 4096u);
  EXPECT_EQ(sv.f_frsize, 4096u);
  struct statvfs ref{};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &ref), 0);
  // The system counts free space in units of f_frsize, the wrapper in units of 4096 bytes: 1000
  // units of 1024 bytes are 250 blocks.
  unsigned long long expect = static_cast<unsigned long long>(ref.f_bavail) * ref.f_frsize / 4096;
  // Others may write meanwhile: allow a little drift.
  EXPECT_NEAR(static_cast<double>(sv.f_bavail), static_cast<double>(expect), 4096.0);
  EXPECT_EQ(kox_statvfs(dir.file("missing").c_str(), &sv), -1);
  EXPECT_EQ(kox_errno(), ENOENT);
}

TEST(FileIoAccessors, StandardStreamsErrnoAndErrorText) {
  EXPECT_EQ(kox_stdin(), stdin);
  EXPECT_EQ(kox_stdout(), stdout);
  EXPECT_EQ(kox_stderr(), stderr);
  // Cleared first, so that the ENOENT read below must come from the failed unlink.
  errno = 0;
  EXPECT_EQ(kox_unlink("/nonexistent-dir-zyn/x"), -1);
  EXPECT_EQ(kox_errno(), ENOENT);
  char text[4] = "abc";
  // For this number the text is a plain "?", written over the caller's buffer, whose address is
  // returned.
  EXPECT_EQ(koxlu_geterrstr(12345, text), text);
  EXPECT_STREQ(text, "?");
}

// ---- locks ---------------------------------------------------------------

class FileLock : public ::testing::Test {
 protected:
  // Runs before each test. The file is 64 bytes long, so the locked bytes at its start and the
  // free ones behind them both lie inside it.
  void SetUp() override {
    path = dir.file("locked.db");
    write_file(path, std::string(64, 'd'));
  }
  // Each call makes an open file of its own. The locks belong to open files, so two descriptors
  // from here compete like two processes.
  int open_rw() { return kox_open(path.c_str(), O_RDWR, -1); }

  // The lock another descriptor would meet on [start, start+len).
  static short conflict(int fd, off_t start, off_t len, off_t* got_start = nullptr,
                        off_t* got_len = nullptr) {
    // The zeroed start matters: the F_OFD commands require l_pid to be 0. Asking about a write
    // lock makes shared and exclusive holders both show up as a conflict.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    // Nothing is locked here. The kernel writes the conflicting lock into fl, or F_UNLCK when
    // there is none; locks held through fd itself do not count as conflicts. A failed query gives
    // -1.
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
    if (got_start) *got_start = fl.l_start;
    if (got_len) *got_len = fl.l_len;
    return fl.l_type;
  }
  // Whether some process queues on the turnstile (the byte at the highest
  // offset held exclusively), as seen through fd, within five seconds.
  static bool somebody_queues(int fd) {
    // 500 rounds of 10 ms make up the five seconds.
    for (int i = 0; i < 500; ++i) {
      if (conflict(fd, std::numeric_limits<off_t>::max(), 1) == F_WRLCK) return true;
      ::usleep(10000);
    }
    return false;
  }

  TempDir dir;
  std::string path;
};

TEST_F(FileLock, LengthZeroLocksBytesZeroToThreeAndLeavesOffsetAtZero) {
  int fd = open_rw(), other = open_rw();
  ASSERT_GE(fd, 0);
  ASSERT_GE(other, 0);
  // Moves the position away from 0, so that the check after the lock shows that the call has put
  // it back there.
  ASSERT_EQ(kox_lseek(fd, 40, SEEK_SET), 40);
  ASSERT_EQ(kox_lock(fd, KOX_LK_NBLCK, 0), 0);
  EXPECT_EQ(kox_lseek(fd, 0, SEEK_CUR), 0);
  off_t start = -1, len = -1;
  // The query covers the whole file, and the answer describes the lock that is in the way, so
  // start and len reveal the region that length 0 stands for.
  EXPECT_EQ(conflict(other, 0, 64, &start, &len), F_WRLCK);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(conflict(other, 4, 60), F_UNLCK);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(kox_close(other), 0);
}

TEST_F(FileLock, LockBelongsToTheOpenFileNotToTheProcess) {
  int fd = open_rw(), other = open_rw();
  ASSERT_GE(fd, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(kox_lock(fd, KOX_LK_LOCK, 4), 0);
  // Both descriptors belong to this process, and the second is still refused. With locks owned by
  // the process, as F_SETLK makes them, it would have succeeded.
  EXPECT_EQ(kox_lock(other, KOX_LK_NBLCK, 4), -1);
  EXPECT_EQ(kox_errno(), EACCES);
  EXPECT_EQ(kox_lock(other, KOX_LK_NBRLCK, 1), -1);
  // Opening and closing the file elsewhere in the process keeps the lock.
  int third = open_rw();
  ASSERT_GE(third, 0);
  EXPECT_EQ(kox_close(third), 0);
  // Process-owned locks would all be gone after any close of the file in the process. Here the
  // lock must have outlived the closing of third.
  EXPECT_EQ(kox_lock(other, KOX_LK_NBLCK, 4), -1);
  // Released by kox_unlock, the other descriptor gets it.
  EXPECT_EQ(kox_unlock(fd, KOX_LK_UNLCK, 4), 0);
  EXPECT_EQ(kox_lock(other, KOX_LK_NBLCK, 4), 0);
  EXPECT_EQ(kox_lock(fd, KOX_LK_NBLCK, 4), -1);
  // Closing the holding descriptor releases it.
  EXPECT_EQ(kox_close(other), 0);
  EXPECT_EQ(kox_lock(fd, KOX_LK_NBLCK, 4), 0);
  // A release is also possible through kox_lock with the mode KOX_LK_UNLCK.
  EXPECT_EQ(kox_lock(fd, KOX_LK_UNLCK, 4), 0);
  EXPECT_EQ(kox_close(fd), 0);
}

TEST_F(FileLock, SharedLocksCoexistAndKeepExclusiveOut) {
  int a = open_rw(), b = open_rw(), c = open_rw();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  EXPECT_EQ(kox_lock(a, KOX_LK_NBRLCK, 4), 0);
  EXPECT_EQ(kox_lock(b, KOX_LK_RLCK, 4), 0);  // granted at the first try
  EXPECT_EQ(kox_lock(c, KOX_LK_NBLCK, 4), -1);
  EXPECT_EQ(kox_unlock(a, KOX_LK_UNLCK, 0), 0);  // length 0: the same four bytes
  // One of two shared holders has gone, and the other alone still keeps the exclusive lock out.
  EXPECT_EQ(kox_lock(c, KOX_LK_NBLCK, 4), -1);
  EXPECT_EQ(kox_unlock(b, KOX_LK_UNLCK, 4), 0);
  EXPECT_EQ(kox_lock(c, KOX_LK_NBLCK, 4), 0);
  for (int fd : {a, b, c}) EXPECT_EQ(kox_close(fd), 0);
}

TEST_F(FileLock, ReadOnlyDescriptorTakesASharedLock) {
  int ro = kox_open(path.c_str(), O_RDONLY, -1), ro2 = kox_open(path.c_str(), O_RDONLY, -1);
  int rw = open_rw();
  ASSERT_GE(ro, 0);
  ASSERT_GE(ro2, 0);
  ASSERT_GE(rw, 0);
  // The kernel refuses a write lock on a descriptor that is open for reading only. The wrapper
  // takes a shared lock instead, which is why rw may read along and ro2 gets its "exclusive" lock
  // too.
  EXPECT_EQ(kox_lock(ro, KOX_LK_LOCK, 4), 0);
  EXPECT_EQ(kox_lock(rw, KOX_LK_NBLCK, 4), -1);   // writers stay out
  EXPECT_EQ(kox_lock(rw, KOX_LK_NBRLCK, 4), 0);   // readers may share
  EXPECT_EQ(kox_lock(ro2, KOX_LK_NBLCK, 4), 0);
  for (int fd : {ro, ro2, rw}) EXPECT_EQ(kox_close(fd), 0);
}

TEST_F(FileLock, ModeUsesItsLowSevenBitsAndBadCallsFail) {
  int fd = open_rw(), other = open_rw();
  ASSERT_GE(fd, 0);
  ASSERT_GE(other, 0);
  // The bit 0x80 is masked off, leaving KOX_LK_NBLCK. The refusal on the next line proves that an
  // exclusive lock was really taken.
  EXPECT_EQ(kox_lock(fd, 0x80 | KOX_LK_NBLCK, 4), 0);
  EXPECT_EQ(kox_lock(other, KOX_LK_NBLCK, 4), -1);
  // 5 is not one of the modes and gives EINVAL; fd keeps the lock it has.
  EXPECT_EQ(kox_lock(fd, 5, 4), -1);
  EXPECT_EQ(kox_errno(), EINVAL);
  EXPECT_EQ(kox_lock(fd, KOX_LK_NBLCK, -2), -1);
  EXPECT_EQ(kox_lock(-1, KOX_LK_NBLCK, 4), -1);
  EXPECT_EQ(kox_errno(), EBADF);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(kox_close(other), 0);
}

// Two processes: the waiting lock of the second goes on once the first
// releases the region.
TEST_F(FileLock, HeldLockBlocksAnotherProcessUntilReleased) {
  int fd = open_rw();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(kox_lock(fd, KOX_LK_LOCK, 0), 0);
  const zyn::test::Pipe step;
  pid_t pid = zyn::test::spawn([&] {
    // The inherited fd refers to the parent's open file and so shares its lock; a lock taken
    // through it would not wait.
    int mine = kox_open(path.c_str(), O_RDWR, -1);  // an open file of its own
    if (mine < 0) return 10;
    // The try without waiting shows that the region is held, before 'w' announces the call that
    // waits.
    if (kox_lock(mine, KOX_LK_NBLCK, 0) != -1 || kox_errno() != EACCES) return 11;
    step.signal('w');
    if (kox_lock(mine, KOX_LK_LOCK, 0) != 0) return 12;
    step.signal('L');
    if (kox_lseek(mine, 0, SEEK_CUR) != 0) return 13;
    ::usleep(200000);
    return 0;  // exiting releases the lock
  });
  EXPECT_EQ(step.wait(5000), 'w');
  // wait returns 0 when no byte arrives in time. An 'L' within these 1.5 seconds would mean that
  // the child got the region while the parent held it.
  EXPECT_EQ(step.wait(1500), 0);  // still waiting
  EXPECT_EQ(kox_unlock(fd, KOX_LK_UNLCK, 0), 0);
  EXPECT_EQ(step.wait(5000), 'L');
  // The child sleeps for 200 ms after its 'L', which leaves time to meet its lock here.
  EXPECT_EQ(kox_lock(fd, KOX_LK_NBLCK, 0), -1);  // now the child holds it
  EXPECT_EQ(zyn::test::wait_child(pid, 5000), 0);
  EXPECT_EQ(kox_lock(fd, KOX_LK_NBLCK, 0), 0);  // released by its exit
  EXPECT_EQ(kox_close(fd), 0);
}

// Mode 3 gives up with EDEADLK once the limit of one waiting call has
// passed (shortened here from its ten seconds); mode 1 goes on past it.
TEST_F(FileLock, WaitingModesAndTheirRetryRules) {
  int fd = open_rw();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(kox_lock(fd, KOX_LK_LOCK, 4), 0);
  constexpr long kLimitMs = 400;
  // The limit is process-wide and is therefore shortened in the children, so the test process
  // keeps its default of ten seconds.
  pid_t reader = zyn::test::spawn([&] {
    (void)kox_set_lock_limit(kLimitMs);
    int mine = kox_open(path.c_str(), O_RDWR, -1);
    if (mine < 0) return 10;
    const auto t0 = std::chrono::steady_clock::now();
    if (kox_lock(mine, KOX_LK_RLCK, 4) != -1) return 11;
    if (kox_errno() != EDEADLK) return 12;
    // Giving up too early gets an exit code of its own, which sets it apart from a wrong result
    // (11) or a wrong errno (12).
    return std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(kLimitMs) ? 0 : 13;
  });
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t writer = zyn::test::spawn([&] {
    (void)kox_set_lock_limit(kLimitMs);
    ::close(fds[0]);
    int mine = kox_open(path.c_str(), O_RDWR, -1);
    if (mine < 0) return 10;
    if (kox_lock(mine, KOX_LK_LOCK, 4) != 0) return 11;
    (void)!::write(fds[1], "L", 1);
    return 0;
  });
  ::close(fds[1]);
  EXPECT_EQ(zyn::test::wait_child(reader, 20000), 0) << "13: gave up before the limit";
  // The writer's first call has run out as well, and it still waits.
  EXPECT_EQ(zyn::test::read_byte(fds[0], 2 * kLimitMs), -1);
  EXPECT_EQ(kox_lock(fd, KOX_LK_UNLCK, 4), 0);
  EXPECT_EQ(zyn::test::read_byte(fds[0], 5000), 'L');
  EXPECT_EQ(zyn::test::wait_child(writer, 5000), 0);
  ::close(fds[0]);
  EXPECT_EQ(kox_close(fd), 0);
}

// kox_lock_wait: one call with a limit of its own; the codes of a held
// region (EDEADLK after a wait, EACCES for a try without one) and of a bad
// mode; the limit of the process is set and restored.
TEST_F(FileLock, OneWaitingCallKeepsItsLimitAndCodes) {
  int fd = open_rw(), other = open_rw();
  ASSERT_GE(fd, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(kox_lock(fd, KOX_LK_NBLCK, 4), 0);
  // One refused call: its mode, the limit it is given and the errno it must leave.
  struct Case {
    int mode;
    long wait_ms;
    int err;
  };
  // The third row asks for 150 ms but uses a mode that does not wait, so it gives EACCES. The last
  // row has an unknown mode, which is rejected as such although the region is held.
  for (const Case& c : {Case{KOX_LK_LOCK, 150, EDEADLK}, Case{KOX_LK_RLCK, 150, EDEADLK},
                        Case{KOX_LK_NBLCK, 150, EACCES}, Case{KOX_LK_NBRLCK, 0, EACCES}, Case{6, 150, EINVAL}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(kox_lock_wait(other, c.mode, 4, c.wait_ms), -1);
    EXPECT_EQ(kox_errno(), c.err);
    // Only the waiting modes must have used up their limit; the others may return at once.
    if (c.err == EDEADLK) {
      EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(c.wait_ms));
    }
  }
  EXPECT_EQ(kox_lock_wait(other, KOX_LK_LOCK, 0, 100), -1);  // length 0: the same four bytes
  EXPECT_EQ(kox_errno(), EDEADLK);
  EXPECT_EQ(kox_unlock(fd, KOX_LK_UNLCK, 4), 0);
  EXPECT_EQ(kox_lock_wait(other, KOX_LK_LOCK, 4, 100), 0);
  EXPECT_EQ(kox_lock_wait(fd, KOX_LK_NBLCK, 4, 0), -1);
  EXPECT_EQ(kox_errno(), EACCES);
  EXPECT_EQ(kox_unlock(other, KOX_LK_UNLCK, 4), 0);

  // The call returns the limit that was in force before: first the default of 10000 ms, then 250.
  // Zero and negative values bring the default back, which the last call confirms by returning
  // 10000. This holds only as long as no other test changes the limit in this process.
  EXPECT_EQ(kox_set_lock_limit(250), 10000);
  EXPECT_EQ(kox_set_lock_limit(0), 250);
  EXPECT_EQ(kox_set_lock_limit(-5), 10000);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(kox_close(other), 0);
}

// The calls a lock costs when nobody holds or queues for the region: a
// waiting call asks whether a waiter queues and takes the region (two), the
// nested form, for a file locked only under another lock, takes it in one;
// a release is one.  Counted through the table of system calls.
int g_lock_calls = 0;
// Put into the table of system calls in place of fcntl. It counts the lock commands alone, so
// other uses of fcntl do not disturb the numbers, and then passes the call on unchanged.
int counting_fcntl(int fd, int cmd, void* arg) {
  if (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK) ++g_lock_calls;
  // The default entry has to be called: the current one is this very function and would call
  // itself without end.
  return reinterpret_cast<kox_sys_fcntl_fn>(kox_syscall_default_at(KOX_SYS_FCNTL))(fd, cmd, arg);
}

TEST_F(FileLock, AFreeRegionCostsTwoCallsOrOneUnderAnOuterLock) {
  int fd = open_rw(), other = open_rw();
  ASSERT_GE(fd, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(kox_syscall_set_at(KOX_SYS_FCNTL, reinterpret_cast<kox_syscall_ptr>(counting_fcntl)), 0);
  // One locking call with the number of lock commands it may cost. The steps run in order on the
  // same descriptor, each lock being released before the next; the last shared lock stays held for
  // the checks after the loop.
  struct Step {
    const char* what;
    std::function<int()> call;
    int calls;
  };
  const Step steps[] = {
      {"waiting exclusive lock", [&] { return kox_lock_rw(fd, KOX_LK_LOCK, 4, 0); }, 2},
      {"release", [&] { return kox_lock_rw(fd, KOX_LK_UNLCK, 4, 0); }, 1},
      {"waiting shared lock", [&] { return kox_lock_rw(fd, KOX_LK_RLCK, 4, 0); }, 2},
      {"release", [&] { return kox_lock_rw(fd, KOX_LK_UNLCK, 4, 0); }, 1},
      {"nested exclusive lock", [&] { return kox_lock_rw_nested(fd, KOX_LK_LOCK, 4, 0); }, 1},
      {"release", [&] { return kox_lock_rw(fd, KOX_LK_UNLCK, 4, 0); }, 1},
      {"nested shared lock", [&] { return kox_lock_rw_nested(fd, KOX_LK_RLCK, 4, 0); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Cleared for each step, so that a wrong count in one does not carry over into the next.
    g_lock_calls = 0;
    EXPECT_EQ(s.call(), 0);
    EXPECT_EQ(g_lock_calls, s.calls);
  }
  // Takes the counting function out again before other tests run. The loop above uses EXPECT and
  // not ASSERT, so a failed step does not leave the test before this line.
  kox_syscall_reset();
  // fd still holds the region from the last step. A shared try succeeding and an exclusive one
  // failing together show that the nested call took a shared lock, and took one at all.
  EXPECT_EQ(kox_lock(other, KOX_LK_NBRLCK, 4), 0) << "the nested shared lock is shared";
  EXPECT_EQ(kox_lock(other, KOX_LK_NBLCK, 4), -1);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(kox_close(other), 0);
}

// The nested form waits as the plain one does once the region is held: up
// to the limit of its call and then EDEADLK, shared holders sharing, and
// the region taken the moment another process releases it.
TEST_F(FileLock, ANestedLockWaitsForAHeldRegionWithTheLimitAndCodes) {
  int fd = open_rw(), other = open_rw();
  ASSERT_GE(fd, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(kox_lock(fd, KOX_LK_RLCK, 4), 0);
  EXPECT_EQ(kox_lock_rw_nested(other, KOX_LK_RLCK, 4, 150), 0) << "shared with the holder";
  EXPECT_EQ(kox_lock_rw(other, KOX_LK_UNLCK, 4, 0), 0);
  // Started after the shared lock was granted and released, so that the time measured is that of
  // the exclusive call alone.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kox_lock_rw_nested(other, KOX_LK_LOCK, 4, 150), -1);
  EXPECT_EQ(kox_errno(), EDEADLK);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
  EXPECT_EQ(kox_lock_rw_nested(other, KOX_LK_NBLCK, 4, 0), -1) << "a try without wait";
  EXPECT_EQ(kox_errno(), EACCES);
  EXPECT_EQ(kox_lock_rw_nested(other, 6, 4, 0), -1);
  EXPECT_EQ(kox_errno(), EINVAL);
  EXPECT_EQ(kox_unlock(fd, KOX_LK_UNLCK, 4), 0);

  const zyn::test::Pipe step;
  // The holder signals after it has the lock, so the nested call below certainly begins with the
  // region held.
  pid_t holder = zyn::test::spawn([&] {
    int mine = kox_open(path.c_str(), O_RDWR, -1);
    if (mine < 0 || kox_lock(mine, KOX_LK_LOCK, 4) != 0) return 10;
    step.signal('L');
    ::usleep(300000);
    return 0;  // exiting releases it
  });
  ASSERT_EQ(step.wait(5000), 'L');
  // The limit of 10 seconds is far above the 300 ms of the holder; the call must return on the
  // release and not run into EDEADLK.
  EXPECT_EQ(kox_lock_rw_nested(other, KOX_LK_LOCK, 4, 10000), 0) << "taken once the holder is gone";
  EXPECT_EQ(zyn::test::wait_child(holder, 5000), 0);
  // The refused shared try shows that other now holds the region exclusively.
  EXPECT_EQ(kox_lock(fd, KOX_LK_NBRLCK, 4), -1);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(kox_close(other), 0);
}

// A waiter keeps its turn: once it queues for a held region, a later
// waiting call (here the releasing process's own, right after the release)
// gets the region only after it.  The queue is seen from outside as the
// turnstile byte at the highest offset being held.
TEST_F(FileLock, LaterWaiterDoesNotOvertakeAnEarlierOne) {
  int fd = open_rw(), late = open_rw();
  ASSERT_GE(fd, 0);
  ASSERT_GE(late, 0);
  ASSERT_EQ(kox_lock(fd, KOX_LK_LOCK, 4), 0);
  // said carries the child's report to the parent, told the parent's permission to finish back to
  // the child.
  int said[2], told[2];
  ASSERT_EQ(::pipe(said), 0);
  ASSERT_EQ(::pipe(told), 0);
  pid_t first = zyn::test::spawn([&] {
    ::close(said[0]);
    ::close(told[1]);
    ::close(fd);  // the parent's open files: their locks stay the parent's
    ::close(late);
    int mine = kox_open(path.c_str(), O_RDWR, -1);
    if (mine < 0 || kox_lock(mine, KOX_LK_LOCK, 4) != 0) return 10;
    (void)!::write(said[1], "L", 1);
    // The child keeps the lock until the parent sends 'u', so the parent decides how long the
    // region stays held. The 20 seconds end the child if the parent has failed.
    return zyn::test::read_byte(told[0], 20000) == 'u' ? 0 : 11;  // exiting releases it
  });
  ::close(said[1]);
  ::close(told[0]);
  const off_t turnstile = std::numeric_limits<off_t>::max();
  // The release must not come before the child queues; otherwise there would be no earlier waiter
  // and the test would prove nothing. The byte is watched because a sleep could be too short.
  const bool queued = somebody_queues(late);
  ASSERT_TRUE(queued) << "the first waiter never queued";
  EXPECT_EQ(kox_unlock(fd, KOX_LK_UNLCK, 4), 0);
  // The first waiter takes the region and keeps it until told, so this call has to run out after
  // 500 ms. Success would mean that it slipped in between the release and the first waiter.
  EXPECT_EQ(kox_lock_wait(late, KOX_LK_LOCK, 4, 500), -1) << "the later call overtook the waiter";
  EXPECT_EQ(kox_errno(), EDEADLK);
  EXPECT_EQ(zyn::test::read_byte(said[0], 5000), 'L');
  (void)!::write(told[1], "u", 1);
  // Called after 'u' was sent; it waits for the child's exit to free the region.
  EXPECT_EQ(kox_lock(late, KOX_LK_LOCK, 4), 0);  // its turn once the first is done
  EXPECT_EQ(zyn::test::wait_child(first, 5000), 0);
  // With the queue empty the byte at the highest offset must be free again, or later waiters would
  // queue behind nobody.
  EXPECT_EQ(conflict(fd, turnstile, 1), F_UNLCK) << "nobody waits: the turnstile is free";
  ::close(said[0]);
  ::close(told[1]);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(kox_close(late), 0);
}

// Shared holders do not let a later reader past a queued writer: while a
// writer waits for a region that a reader holds shared, a second reader's
// waiting call queues behind the writer instead of sharing the region.
TEST_F(FileLock, ALaterReaderDoesNotOvertakeAWriterQueuedBehindAReader) {
  int fd = open_rw(), late = open_rw();
  ASSERT_GE(fd, 0);
  ASSERT_GE(late, 0);
  // A shared lock this time: it blocks the writer but would by itself let another reader in.
  ASSERT_EQ(kox_lock(fd, KOX_LK_RLCK, 4), 0);
  int said[2], told[2];
  ASSERT_EQ(::pipe(said), 0);
  ASSERT_EQ(::pipe(told), 0);
  pid_t writer = zyn::test::spawn([&] {
    ::close(said[0]);
    ::close(told[1]);
    ::close(fd);
    ::close(late);
    int mine = kox_open(path.c_str(), O_RDWR, -1);
    if (mine < 0 || kox_lock(mine, KOX_LK_LOCK, 4) != 0) return 10;
    (void)!::write(said[1], "W", 1);
    return zyn::test::read_byte(told[0], 20000) == 'u' ? 0 : 11;
  });
  ::close(said[1]);
  ::close(told[0]);
  // The writer is known to wait only when the turnstile byte is held; the calls on late depend on
  // that order.
  const bool queued = somebody_queues(late);
  ASSERT_TRUE(queued) << "the writer never queued";
  EXPECT_EQ(kox_lock_wait(late, KOX_LK_NBRLCK, 4, 0), 0) << "a try without wait takes a free share at once";
  // Must come before the writer's turn: a share left on late would keep the writer out even after
  // fd has released its own.
  EXPECT_EQ(kox_unlock(late, KOX_LK_UNLCK, 4), 0);
  // The region is held shared and the try above was granted, so the only thing that stops this
  // call is the writer ahead of it in the queue.
  EXPECT_EQ(kox_lock_wait(late, KOX_LK_RLCK, 4, 500), -1) << "the later reader overtook the queued writer";
  EXPECT_EQ(kox_errno(), EDEADLK);
  // The last share goes, and the writer can now take the region and report 'W'.
  EXPECT_EQ(kox_unlock(fd, KOX_LK_UNLCK, 4), 0);
  EXPECT_EQ(zyn::test::read_byte(said[0], 5000), 'W');
  // The same try that succeeded while the writer was queued now fails, since the writer holds the
  // region exclusively.
  EXPECT_EQ(kox_lock_wait(late, KOX_LK_NBRLCK, 4, 0), -1) << "the writer holds it";
  (void)!::write(told[1], "u", 1);
  EXPECT_EQ(kox_lock(late, KOX_LK_RLCK, 4), 0);  // its turn once the writer is done
  // late still holds its share, so the second one shows that normal sharing is back once no writer
  // waits.
  EXPECT_EQ(kox_lock(fd, KOX_LK_NBRLCK, 4), 0);  // and readers share again
  EXPECT_EQ(zyn::test::wait_child(writer, 5000), 0);
  ::close(said[0]);
  ::close(told[1]);
  EXPECT_EQ(kox_close(fd), 0);
  EXPECT_EQ(kox_close(late), 0);
}

}  // namespace
