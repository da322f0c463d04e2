// Replacing a file whole: the new content with the mode asked for and no
// temporary file left; a failure at each step (create, mode, write, the
// writer giving up, fsync, close, rename) leaves the old file byte for byte
// and no temporary file; a failure of the directory's fsync leaves the new
// file; a temporary file that another writer holds is never touched; without
// sync nothing is forced.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/faultfs.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "util/kox_fileio.h"

namespace {

using zyn::test::FsOp;

// Sorted because directory_iterator gives names in no fixed order, and the tests compare the
// result with literal lists. Names with a leading dot are listed too, so a leftover such as
// ".NEW.CNF." plus six characters would show.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Masks off the file type and keeps the twelve permission bits. A file that cannot be examined
// gives 0, which matches none of the modes expected below.
mode_t mode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Writes the text given as arg in two pieces.
int write_text(int fd, void* arg) {
  // The void pointer carries no type, so each caller that passes write_text must hand over the
  // address of a std::string.
  const auto* text = static_cast<const std::string*>(arg);
  // Two writes let the step table fail the first and the second separately. The fixture's text of
  // 37 bytes goes out as 18 and then 19.
  const size_t half = text->size() / 2;
  if (kox_write(fd, text->data(), static_cast<unsigned>(half)) < 0) return -1;
  return kox_write(fd, text->data() + half, static_cast<unsigned>(text->size() - half)) < 0 ? -1 : 0;
}

// Writes a part and gives up, as a writer that meets bad input.
int give_up(int fd, void*) {
  (void)kox_write(fd, "partial", 7);  // the result does not matter: it gives up anyway
  // Set after the write, which may itself change errno; the WriterGivesUp case expects exactly
  // this value back from kox_replacefile.
  errno = EBADMSG;
  return -1;
}

// Gives each test its own directory holding one old file. The members depend on their order:
// target is built from dir, so dir must stay declared before it.
class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unnamed stream is closed at the end of this statement, so the content is in the file
    // before the mode is set and the test starts.
    std::ofstream(target, std::ios::binary) << "old content\n";
    // Set explicitly because the mode of a newly made file depends on the umask. 0640 differs from
    // the 0604 and 0600 that tests ask for, so a changed mode is noticed.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  }
  zyn::test::TempDir dir;
  std::string target = dir.file("T.CNF");
  std::string text = "new content,\nlonger than the old one\n";
};

TEST_F(ReplaceFile, ReplacesTheFileWithTheModeAskedForAndLeavesNoTemporaryFile) {
  std::string tmp = target + ".new";
  // 0604 would be cut to 0600 by a umask of 027 if the mode were given only at creation, so the
  // check below needs a mode that is set outright.
  ASSERT_EQ(kox_replacefile(target.c_str(), tmp.data(), 0604, 0, write_text, &text), KOX_RPL_OK);
  EXPECT_EQ(zyn::test::read_file(target), text);
  EXPECT_EQ(mode_of(target), 0604u) << "exactly, whatever the umask";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"T.CNF"});
}

TEST_F(ReplaceFile, AnXSuffixBecomesAUniqueNameAndAMissingTargetIsMade) {
  const std::string fresh = dir.file("NEW.CNF");
  std::string tmp = dir.file(".NEW.CNF.XXXXXX");
  // The umask belongs to the whole process, so it is changed for one call and put back before the
  // first ASSERT, which could leave the test early. 0660 without the bits of 027 is 0640.
  const mode_t old_mask = ::umask(027);
  const int rc = kox_replacefile(fresh.c_str(), tmp.data(), -1, 0, write_text, &text);
  ::umask(old_mask);
  ASSERT_EQ(rc, KOX_RPL_OK);
  EXPECT_EQ(tmp.find("XXXXXX"), std::string::npos) << tmp;
  // Just the last six characters may change. The helper writes the name it chose into the caller's
  // buffer, which is why tmp must be writable.
  EXPECT_EQ(tmp.substr(0, tmp.size() - 6), dir.file(".NEW.CNF."));
  EXPECT_EQ(zyn::test::read_file(fresh), text);
  EXPECT_EQ(mode_of(fresh), 0640u) << "0660 less the umask";
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"NEW.CNF", "T.CNF"}));
}

TEST_F(ReplaceFile, EveryStepIsForcedToDiskUnlessNoSyncIsAsked) {
  zyn::test::FaultFs fs;
  // The count runs on over both calls below: 2 after the first, and still 2 after the one with
  // KOX_RPL_NOSYNC.
  const int fsyncs = fs.watch(FsOp::kFsync);
  std::string tmp = target + ".new";
  ASSERT_EQ(kox_replacefile(target.c_str(), tmp.data(), -1, 0, write_text, &text), KOX_RPL_OK);
  EXPECT_EQ(fs.done(fsyncs), 2) << "the file and its directory";
  ASSERT_EQ(kox_replacefile(target.c_str(), tmp.data(), -1, KOX_RPL_NOSYNC, write_text, &text), KOX_RPL_OK);
  EXPECT_EQ(fs.done(fsyncs), 2) << "nothing more";
  EXPECT_EQ(zyn::test::read_file(target), text);
}

// One failing step: how it is made to fail, and what the helper returns.
struct StepCase {
  const char* name;
  std::function<void(zyn::test::FaultFs&)> arm;  // null: the writer gives up
  int result;
  // The errno of the failed step, which must still be there after the helper has removed its
  // temporary file.
  int err;
};


// Has the signature of fchmod, because it is called through a pointer converted back to that type;
// a different one would be undefined behaviour.
int failing_fchmod(int, mode_t) {
  errno = EPERM;
  return -1;
}
int failing_close(int fd) {
  (void)::close(fd);  // released as Linux does, then reported
  errno = EIO;
  return -1;
}

// The rows follow the order of the steps. Mode, Fsync and Close share the result KOX_RPL_SYNC, so
// for Mode only errno (EPERM, not EIO) tells which step failed. The number given to fail is the
// call that fails, counted from 1.
const StepCase kSteps[] = {
    {"Create", [](zyn::test::FaultFs& f) { f.fail(FsOp::kOpen, 1, EACCES); }, KOX_RPL_CREATE, EACCES},
    {"Mode",
     [](zyn::test::FaultFs&) { (void)kox_syscall_set("fchmod", reinterpret_cast<kox_syscall_ptr>(failing_fchmod)); },
     KOX_RPL_SYNC, EPERM},
    {"FirstWrite", [](zyn::test::FaultFs& f) { f.fail(FsOp::kWrite, 1, ENOSPC); }, KOX_RPL_WRITE, ENOSPC},
    {"SecondWrite", [](zyn::test::FaultFs& f) { f.fail(FsOp::kWrite, 2, EIO); }, KOX_RPL_WRITE, EIO},
    {"WriterGivesUp", nullptr, KOX_RPL_WRITE, EBADMSG},
    {"Fsync", [](zyn::test::FaultFs& f) { f.fail(FsOp::kFsync, 1, EIO); }, KOX_RPL_SYNC, EIO},
    {"Close",
     [](zyn::test::FaultFs&) { (void)kox_syscall_set("close", reinterpret_cast<kox_syscall_ptr>(failing_close)); },
     KOX_RPL_SYNC, EIO},
    {"Rename", [](zyn::test::FaultFs& f) { f.fail(FsOp::kRename, 1, EXDEV); }, KOX_RPL_RENAME, EXDEV},
};

class ReplaceFileStep : public ReplaceFile, public ::testing::WithParamInterface<StepCase> {
 protected:
  // Runs even after a fatal assertion, so a swapped fchmod or close cannot reach the next test.
  void TearDown() override { kox_syscall_reset(); }
};

TEST_P(ReplaceFileStep, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  const StepCase& c = GetParam();
  std::string tmp = target + ".new";
  int rc;
  {
    // Lives only in this block, so the checks of the files after it run without injected faults.
    zyn::test::FaultFs fs;
    if (c.arm) c.arm(fs);
    errno = 0;
    // Asks for 0600 while the old file has 0640, so the mode check below would show a target that
    // was touched despite the failure.
    rc = kox_replacefile(target.c_str(), tmp.data(), 0600, 0, c.arm ? write_text : give_up, &text);
    EXPECT_EQ(errno, c.err) << std::strerror(errno);
    kox_syscall_reset();
  }
  EXPECT_EQ(rc, c.result);
  EXPECT_EQ(zyn::test::read_file(target), "old content\n");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"T.CNF"});
}

INSTANTIATE_TEST_SUITE_P(Steps, ReplaceFileStep, ::testing::ValuesIn(kSteps), zyn::test::NamedCase());

TEST_F(ReplaceFile, AFailedDirectorySyncLeavesTheNewFileInPlace) {
  std::string tmp = target + ".new";
  zyn::test::FaultFs fs;
  // The second fsync comes after the rename, when the old file is already gone; so the result
  // reports a failure although the new content stays.
  fs.fail(FsOp::kFsync, 2, EIO);  // the first is the file's
  errno = 0;
  EXPECT_EQ(kox_replacefile(target.c_str(), tmp.data(), -1, 0, write_text, &text), KOX_RPL_DIRSYNC);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(zyn::test::read_file(target), text);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"T.CNF"});
}

TEST_F(ReplaceFile, ATemporaryFileOfAnotherWriterIsNeverTouched) {
  std::string tmp = target + ".new";
  std::ofstream(tmp, std::ios::binary) << "busy";
  errno = 0;
  EXPECT_EQ(kox_replacefile(target.c_str(), tmp.data(), -1, KOX_RPL_EXCL, write_text, &text), KOX_RPL_CREATE);
  EXPECT_EQ(errno, EEXIST);
  // The helper may remove only a temporary file it made itself; after EEXIST this one is still the
  // other writer's.
  EXPECT_EQ(zyn::test::read_file(tmp), "busy");
  EXPECT_EQ(zyn::test::read_file(target), "old content\n");
  // Without KOX_RPL_EXCL a leftover temporary file is overwritten.
  EXPECT_EQ(kox_replacefile(target.c_str(), tmp.data(), -1, 0, write_text, &text), KOX_RPL_OK);
  EXPECT_EQ(zyn::test::read_file(target), text);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"T.CNF"});
}

TEST_F(ReplaceFile, BadArgumentsAreRefusedAndChangeNothing) {
  std::string tmp = target + ".new";
  std::string empty;
  struct Bad {
    const char* target;
    char* tmp;
    int mode;
    kox_replace_writer write;
  };
  // Each row has one bad argument and is otherwise valid. 010000 is the first mode above 07777,
  // and -2 lies just below -1, which stands for no mode asked for.
  const Bad bad[] = {
      {nullptr, tmp.data(), -1, write_text},
      {target.c_str(), nullptr, -1, write_text},
      {target.c_str(), empty.data(), -1, write_text},
      {target.c_str(), tmp.data(), 010000, write_text},
      {target.c_str(), tmp.data(), -2, write_text},
      {target.c_str(), tmp.data(), -1, nullptr},
  };
  for (const Bad& b : bad) {
    // Cleared in every round, or the EINVAL of the row before would satisfy the check.
    errno = 0;
    EXPECT_EQ(kox_replacefile(b.target, b.tmp, b.mode, 0, b.write, &text), KOX_RPL_CREATE);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(zyn::test::read_file(target), "old content\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"T.CNF"});
}

}  // namespace
