// Job directories: the scan passes exactly the job files or the work
// directories of the right shape, moves report a vanished file apart from
// other failures, a faulty job gets its reason and its ".err" name, and a
// job goes back from its work directory to the parent.
#include "server/sp/spdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/sp/spcodes.h"
#include "util/kox_cnffile.h"
#include "util/kox_fileio.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::read_file;
using zyn::test::TempDir;
using zyn::test::write_file;

// The callback gets only the options pointer, which is null in these tests, and a path, so what it
// saw and what it answers go through globals. They outlive each test, which is why SetUp resets
// both.
std::vector<std::string> g_seen;
int g_stop_code = 0;

// Records the path before it answers, so the entry that ends a scan is in g_seen too. The answer 0
// lets the scan go on.
int collect(SpOptions*, const char* path) {
  g_seen.emplace_back(path);
  return g_stop_code;
}

class ProcessDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_stop_code = 0;
    // Only this name has ten digits and ".job", 14 characters in all. The next two miss it on
    // either side: "0000000123.job.err" has 18 characters and "123.job" has 7.
    write_file(tmp_.file("0000000123.job"), "[Global]\n");
    write_file(tmp_.file("0000000123.job.err"), "[Global]\n");
    write_file(tmp_.file("123.job"), "[Global]\n");
    (void)tmp_.dir("j0000000123");
  }
  TempDir tmp_;
};

TEST_F(ProcessDirectoryTest, DoJobsPassesOnlyTheJobFileOfFourteenCharacters) {
  EXPECT_EQ(ProcessDirectory(tmp_.path().c_str(), DIRACTION_DOJOBS, collect, nullptr), 0);
  // The callback gets the directory and the name joined, not the bare entry name.
  EXPECT_EQ(g_seen, std::vector<std::string>{tmp_.file("0000000123.job")});
}

TEST_F(ProcessDirectoryTest, FindJobDirsPassesOnlyTheWorkDirectory) {
  EXPECT_EQ(ProcessDirectory(tmp_.path().c_str(), DIRACTION_FINDJOBDIRS, collect, nullptr), 0);
  EXPECT_EQ(g_seen, std::vector<std::string>{tmp_.file("j0000000123")});
}

TEST_F(ProcessDirectoryTest, ADirectoryNamedLikeAJobAndAFileNamedLikeAWorkDirAreSkipped) {
  (void)tmp_.dir("0000000456.job");
  write_file(tmp_.file("j0000000456"), "x");
  // Both new entries have a wanted name but the wrong kind, so the name alone must not decide. The
  // two scans add to the same list, one path each, in the order of the calls.
  EXPECT_EQ(ProcessDirectory(tmp_.path().c_str(), DIRACTION_DOJOBS, collect, nullptr), 0);
  EXPECT_EQ(ProcessDirectory(tmp_.path().c_str(), DIRACTION_FINDJOBDIRS, collect, nullptr), 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{tmp_.file("0000000123.job"), tmp_.file("j0000000123")}));
}

TEST_F(ProcessDirectoryTest, TheFirstNonZeroResultOfTheCallbackEndsTheScan) {
  // A second matching job gives the scan something to go on with. Which of the two comes first
  // depends on the directory's order, so only the number of calls is checked.
  write_file(tmp_.file("0000000124.job"), "[Global]\n");
  g_stop_code = SP_ERR_WORKER_LIMIT;
  EXPECT_EQ(ProcessDirectory(tmp_.path().c_str(), DIRACTION_DOJOBS, collect, nullptr), SP_ERR_WORKER_LIMIT);
  EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(ProcessDirectoryTest, AnUnknownActionOnAWantedEntryGives24000600) {
  EXPECT_EQ(ProcessDirectory(tmp_.path().c_str(), 7, collect, nullptr), SP_ERR_BAD_ACTION);
  // The action is refused before the callback could see the entry.
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(ProcessDirectoryTest, AMissingOrEmptyDirectoryGivesNothingAndZero) {
  EXPECT_EQ(ProcessDirectory(tmp_.file("missing").c_str(), DIRACTION_DOJOBS, collect, nullptr), 0);
  // The fixture's work directory holds nothing, so it serves as the empty directory. The result 0
  // therefore does not tell a missing directory from an empty one.
  EXPECT_EQ(ProcessDirectory(tmp_.file("j0000000123").c_str(), DIRACTION_DOJOBS, collect, nullptr), 0);
  EXPECT_TRUE(g_seen.empty());
}

TEST(SpDirKinds, IsDirAndIsFileTellTheKindsApart) {
  TempDir tmp;
  write_file(tmp.file("f"), "x");
  EXPECT_EQ(IsFile(tmp.file("f").c_str()), 1);
  EXPECT_EQ(IsDir(tmp.file("f").c_str()), 0);
  EXPECT_EQ(IsDir(tmp.path().c_str()), 1);
  EXPECT_EQ(IsFile(tmp.path().c_str()), 0);
  // A missing path gives 0 from both functions, so a 0 from IsDir does not mean that there is a
  // file.
  EXPECT_EQ(IsFile(tmp.file("none").c_str()), 0);
  EXPECT_EQ(IsDir(tmp.file("none").c_str()), 0);
}

TEST(SpDirKinds, MkDirCreatesAcceptsAnExistingOneAndFailsWithoutParent) {
  TempDir tmp;
  EXPECT_EQ(MkDir(tmp.file("new").c_str()), 0);
  EXPECT_EQ(IsDir(tmp.file("new").c_str()), 1);
  EXPECT_EQ(MkDir(tmp.file("new").c_str()), 0);
  // Just the last level is created; missing levels above it make the call fail.
  EXPECT_EQ(MkDir(tmp.file("no/such/parent").c_str()), SP_ERR_MKDIR);
  write_file(tmp.file("plain"), "x");
  // A result of 0 means that the name exists, not that it is a directory: here it is a plain file.
  EXPECT_EQ(MkDir(tmp.file("plain").c_str()), 0) << "EEXIST counts as created";
}

TEST(SpMvFile, MovesAndTellsAVanishedFileFromOtherFailures) {
  TempDir tmp;
  write_file(tmp.file("a"), "job");
  EXPECT_EQ(MvFile(tmp.file("a").c_str(), tmp.file("b").c_str()), 0);
  EXPECT_EQ(read_file(tmp.file("b")), "job");
  // The first move took "a" away, so this one has no source and gets the code of a vanished file.
  EXPECT_EQ(MvFile(tmp.file("a").c_str(), tmp.file("c").c_str()), SP_ERR_MV_GONE);
  // A file cannot replace a directory: not a vanished source.
  (void)tmp.dir("d");
  EXPECT_EQ(MvFile(tmp.file("b").c_str(), tmp.file("d").c_str()), SP_ERR_MV_FAILED);
  // A failed move leaves the source under its name with its content.
  EXPECT_EQ(read_file(tmp.file("b")), "job");
}

TEST(SpAppendText2File, AppendsALineAndCreatesTheFile) {
  TempDir tmp;
  write_file(tmp.file("j"), "[Global]\n");
  // The text is passed without a line end; the function adds the "\n" itself.
  EXPECT_EQ(AppendText2File(tmp.file("j").c_str(), "Result=1"), 0);
  EXPECT_EQ(AppendText2File(tmp.file("new").c_str(), "x"), 0);
  EXPECT_EQ(read_file(tmp.file("j")), "[Global]\nResult=1\n");
  EXPECT_EQ(read_file(tmp.file("new")), "x\n");
  // A missing file is created, a missing directory is not.
  EXPECT_EQ(AppendText2File(tmp.file("no/dir/j").c_str(), "x"), SP_ERR_APPEND_OPEN);
}

TEST(SpHandleErrJobFile, AppendsTheReasonAndLeavesTheJobUnderItsErrName) {
  TempDir tmp;
  const std::string job = tmp.file("0000000123.job");
  write_file(job, "[Global]\nTodo=l\n");
  // The buffer goes in with the job's name and comes back with the new one, so the caller can go
  // on using it for the renamed file. It needs room for four more characters.
  char path[260];
  std::snprintf(path, sizeof path, "%s", job.c_str());
  EXPECT_EQ(HandleErrJobFile(nullptr, path, sizeof path, "no step section"), 0);
  EXPECT_EQ(std::string(path), job + ".err");
  EXPECT_EQ(read_file(job + ".err"), "[Global]\nTodo=l\nno step section\n");
  EXPECT_EQ(IsFile(job.c_str()), 0);
}

TEST(SpHandleErrJobFile, AJobThatCannotBeRenamedKeepsItsNameAnd24001700) {
  TempDir tmp;
  const std::string job = tmp.file("0000000123.job");
  char path[260];
  std::snprintf(path, sizeof path, "%s", job.c_str());
  EXPECT_EQ(HandleErrJobFile(nullptr, path, sizeof path, "gone"), SP_ERR_ERRJOB_RENAME) << "no such job";
  // AppendText2File creates a missing file, so appending the reason to a vanished job would leave
  // a file holding nothing but that reason.
  EXPECT_EQ(IsFile(job.c_str()), 0) << "a vanished job is not made again";
  EXPECT_EQ(IsFile((job + ".err").c_str()), 0);
  // A buffer that holds the name but not its ".err" form: nothing is renamed.
  write_file(job, "[Global]\n");
  // The size given covers the name and its terminating zero exactly, while ".err" needs four bytes
  // more. The job's text stays without the reason too, so the room is checked before anything is
  // appended.
  EXPECT_EQ(HandleErrJobFile(nullptr, path, job.size() + 1, "reason"), SP_ERR_ERRJOB_RENAME);
  EXPECT_EQ(std::string(path), job);
  EXPECT_EQ(read_file(job), "[Global]\n");
}

TEST(SpPutWrkJobBack, MovesTheJobToTheParentAndRemovesTheEmptyWorkDirectory) {
  TempDir tmp;
  const std::string in = tmp.dir("IN");
  const std::string work = tmp.dir("IN/j0000000123");
  write_file(work + "/0000000123.job", "[Global]\n");
  // The job's path is all the function gets: the directory it lies in is the one to remove, and
  // the directory above that is the target.
  EXPECT_EQ(PutWrkJobBack((work + "/0000000123.job").c_str()), 0);
  EXPECT_EQ(read_file(in + "/0000000123.job"), "[Global]\n");
  EXPECT_EQ(IsDir(work.c_str()), 0);
  EXPECT_EQ(IsFile((in + "/0000000123.jobtmp").c_str()), 0);
}

TEST(SpPutWrkJobBack, AWorkDirectoryWithOtherFilesStaysButTheJobGoesBack) {
  TempDir tmp;
  const std::string in = tmp.dir("IN");
  const std::string work = tmp.dir("IN/j0000000123");
  write_file(work + "/0000000123.job", "[Global]\n");
  write_file(work + "/0000000123.c", "data");
  // Still 0 although the work directory stays: the result tells of the job's return, and the files
  // left behind are kept.
  EXPECT_EQ(PutWrkJobBack((work + "/0000000123.job").c_str()), 0);
  EXPECT_EQ(IsFile((in + "/0000000123.job").c_str()), 1);
  EXPECT_EQ(read_file(work + "/0000000123.c"), "data");
}

TEST(SpPutWrkJobBack, APathWithoutParentOrAMissingJobIsRefused) {
  EXPECT_EQ(PutWrkJobBack("0000000123.job"), SP_ERR_NO_PARENT);
  // One directory is not enough, because the target would be the level above it. Neither path
  // exists, yet the code is not that of a failed move, so the shape of the path is checked first.
  EXPECT_EQ(PutWrkJobBack("j0000000123/0000000123.job"), SP_ERR_NO_PARENT);
  TempDir tmp;
  const std::string work = tmp.dir("j0000000123");
  EXPECT_EQ(PutWrkJobBack((work + "/0000000123.job").c_str()), SP_ERR_MOVE_JOB);
  EXPECT_EQ(IsDir(work.c_str()), 1) << "nothing was moved, the directory stays";
}

// A worker's mark stays on its job through the hand-back's renames, lets the
// configuration files open, read and rewrite the job meanwhile, and goes
// when it is dropped or its process ends; asking for it takes nothing.
TEST(SpJobLock, TheMarkFollowsTheJobThroughRenamesAndEndsWithItsHolder) {
  TempDir tmp;
  const std::string in = tmp.dir("IN");
  const std::string work = tmp.dir("IN/j0000000123");
  const std::string job = work + "/0000000123.job";
  write_file(job, "[Global]\r\nVersion=001\r\n");
  EXPECT_EQ(IsJobFileUnlocked(job.c_str()), 1);
  EXPECT_EQ(IsJobFileUnlocked(job.c_str()), 1) << "asking took nothing";

  // The mark lives as long as this descriptor, so it has to be kept until UnlockJobFile.
  const int fd = LockJobFile(job.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(IsJobFileUnlocked(job.c_str()), 0);
  CnfFile* cnf = nullptr;
  ASSERT_EQ(kox_OpenCnfFile(job.c_str(), &cnf), 0) << "the mark never meets the job file's own lock";
  ASSERT_EQ(kox_WriteStringValue(&cnf, "Global", "Result", "OK"), 0);
  ASSERT_EQ(kox_CloseCnfFile(cnf, KOX_CNF_FLUSH), 0);
  // The job is handed back while the descriptor is still open: the mark does not hinder the
  // renames.
  EXPECT_EQ(PutWrkJobBack(job.c_str()), 0);
  // The flush wrote a new file; the mark is on the old one's descriptor.
  UnlockJobFile(fd);

  const std::string back = in + "/0000000123.job";
  // Since the flush replaced the file, the first mark cannot show that a mark survives a rename. A
  // second one is set on the file now in place, which is then renamed without being rewritten.
  const int fd2 = LockJobFile(back.c_str());
  ASSERT_GE(fd2, 0);
  ASSERT_EQ(kox_rename(back.c_str(), (back + "x").c_str()), 0);
  EXPECT_EQ(IsJobFileUnlocked((back + "x").c_str()), 0) << "the mark is the file's, not the name's";
  UnlockJobFile(fd2);
  EXPECT_EQ(IsJobFileUnlocked((back + "x").c_str()), 1);
  UnlockJobFile(-1);  // ignored
}

TEST(SpJobLock, AMarkOfAnotherProcessEndsWithItAndAMissingJobIsNeverFree) {
  TempDir tmp;
  const std::string job = tmp.file("0000000123.job");
  write_file(job, "[Global]\r\n");
  // One pipe for each direction: the child reports that it has the mark, and the parent tells it
  // when to end. Without them the parent could ask before the mark is set or after it is gone.
  int to_child[2];
  int to_parent[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(to_parent), 0);
  const pid_t pid = zyn::test::spawn([&] {
    const int fd = LockJobFile(job.c_str());
    const char ok = fd >= 0 ? 'y' : 'n';
    // The results 2 and 3 tell a failed report from a failed wait for the parent's byte.
    if (::write(to_parent[1], &ok, 1) != 1) return 2;
    char go = 0;
    return ::read(to_child[0], &go, 1) == 1 ? 0 : 3;  // ends holding the mark
  });
  ASSERT_GT(pid, 0);
  char ok = 0;
  ASSERT_EQ(::read(to_parent[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_EQ(IsJobFileUnlocked(job.c_str()), 0);
  ASSERT_EQ(::write(to_child[1], "g", 1), 1);
  EXPECT_EQ(zyn::test::wait_child(pid, 10000), 0);
  // The child never called UnlockJobFile, so its end alone has dropped the mark.
  EXPECT_EQ(IsJobFileUnlocked(job.c_str()), 1);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) ::close(fd);

  // A missing job counts as not unlocked, so a caller that asks about a job which has just
  // vanished does not take it for an abandoned one.
  EXPECT_EQ(IsJobFileUnlocked(tmp.file("0000000999.job").c_str()), 0);
  EXPECT_EQ(LockJobFile(tmp.file("0000000999.job").c_str()), -1);
}

}  // namespace
