// Environment key files: reading one key, setting and removing keys, and the
// error codes of both functions.
#include "core/base/paramfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"


namespace {

using namespace zyn::test;

// Each test gets its own temporary directory and the path of a keys.ini in it; the file itself
// does not exist until a test writes it. The directory member stands before the path, which is
// built from it.
class ParamFile : public ::testing::Test {
 protected:
  // Gives back the value read, or whatever the call left in a buffer that starts out empty. The
  // result code is handed out only when the caller asks for it.
  std::string read(const char* key, int* rc = nullptr) {
    char out[PARAMFILE_LINE_MAX + 1] = "";
    int r = ReadParamFile(file_.c_str(), key, out);
    if (rc != nullptr) *rc = r;
    return out;
  }
  TempDir tmp_;
  std::string file_ = tmp_.file("keys.ini");
};

TEST_F(ParamFile, ReadsTheSecondWordOfTheFirstMatchingLine) {
  // The lines ahead of the match are traps: a comment holding the key, a longer key that begins
  // with it, and the key with no value, which is passed over.
  write_file(file_,
             "* comment: KEY = wrong\n"
             "KEYX = other\n"
             "KEY\n"
             "KEY = 'first value' trailing\n"
             "KEY = second\n"
             "\tTABBED=\"quoted\"\r\n"
             "EQ==v\n");
  int rc = -1;
  EXPECT_EQ(read("KEY", &rc), "first");  // quotes and blanks split words
  EXPECT_EQ(rc, 0);
  // Neither the leading tab nor the carriage return before the line end gets into the word.
  EXPECT_EQ(read("TABBED"), "quoted");
  // A run of equals signs separates like a single one.
  EXPECT_EQ(read("EQ"), "v");
  read("key", &rc);  // exact comparison
  EXPECT_EQ(rc, PARAMFILE_ERR_NOKEY);
  read("comment:", &rc);
  EXPECT_EQ(rc, PARAMFILE_ERR_NOKEY);
}

TEST_F(ParamFile, OnlyTheFirst508CharactersOfALineCount) {
  std::string filler(500, 'a');
  // The value ends at character 503 and the blank is the 504th, so the limit of 508 falls inside
  // the next word, after "cutb", and leaves the value whole.
  write_file(file_, "K1 " + filler + " cut" + std::string(40, 'b') + "\nK2 = ok\n");
  int rc = -1;
  EXPECT_EQ(read("K1", &rc), filler);
  EXPECT_EQ(read("K2"), "ok");  // the long line stayed one line
  // The first K3 starts at character 602, beyond the limit, and is not the first word of its line
  // either.
  write_file(file_, std::string(600, 'x') + " K3 = no\nK3 = yes\n");
  EXPECT_EQ(read("K3"), "yes");
}

TEST_F(ParamFile, ReadErrors) {
  char out[PARAMFILE_LINE_MAX + 1];
  EXPECT_EQ(ReadParamFile(nullptr, "K", out), PARAMFILE_ERR_ARG);
  EXPECT_EQ(ReadParamFile("", "K", out), PARAMFILE_ERR_ARG);
  EXPECT_EQ(ReadParamFile(file_.c_str(), "", out), PARAMFILE_ERR_ARG);
  EXPECT_EQ(ReadParamFile(file_.c_str(), "K", nullptr), PARAMFILE_ERR_ARG);
  // The arguments are good here, but nothing has created the file.
  EXPECT_EQ(ReadParamFile(file_.c_str(), "K", out), PARAMFILE_ERR_OPEN);
}

TEST_F(ParamFile, WriteCreatesReplacesAppendsAndRemoves) {
  // An empty value asks for removal; with no file there it succeeds and creates none.
  EXPECT_EQ(WriteParamFile(file_.c_str(), "A", ""), 0);  // nothing to remove
  struct stat st {};
  EXPECT_NE(::stat(file_.c_str(), &st), 0);

  ASSERT_EQ(WriteParamFile(file_.c_str(), "A", "1"), 0);
  EXPECT_EQ(read_file(file_), "A    =    1\n");
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  write_file(file_, "* A = comment\nA = old\nB = keep\nA=again\nC = last");
  // A mode other than the 0660 of a new file, so that a rewrite falling back to the creation mode
  // would show.
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  ASSERT_EQ(WriteParamFile(file_.c_str(), "A", "new"), 0);
  // Both lines of the key are replaced, although a read takes only the first; the comment and the
  // missing last line end stay.
  EXPECT_EQ(read_file(file_), "* A = comment\nA    =    new\nB = keep\nA    =    new\nC = last");
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the replacement keeps the mode

  ASSERT_EQ(WriteParamFile(file_.c_str(), "D", "4"), 0);  // appended behind a line end
  EXPECT_EQ(read_file(file_), "* A = comment\nA    =    new\nB = keep\nA    =    new\nC = last\nD    =    4\n");

  // A null value removes as an empty one does, and takes out both lines of the key.
  ASSERT_EQ(WriteParamFile(file_.c_str(), "A", nullptr), 0);
  EXPECT_EQ(read_file(file_), "* A = comment\nB = keep\nC = last\nD    =    4\n");
  char out[PARAMFILE_LINE_MAX + 1];
  EXPECT_EQ(ReadParamFile(file_.c_str(), "D", out), 0);
  EXPECT_STREQ(out, "4");
  EXPECT_NE(::stat((file_ + ".wpf").c_str(), &st), 0);  // no copy left behind
}

TEST_F(ParamFile, WriteErrorsLeaveTheFileAsItWas) {
  EXPECT_EQ(WriteParamFile(nullptr, "A", "1"), PARAMFILE_ERR_WARG);
  EXPECT_EQ(WriteParamFile("", "A", "1"), PARAMFILE_ERR_WARG);
  EXPECT_EQ(WriteParamFile(file_.c_str(), "", "1"), PARAMFILE_ERR_WARG);
  // The reader splits words at blanks, so such a key could not be found again; a line end in the
  // value would add a line with a key of its own.
  EXPECT_EQ(WriteParamFile(file_.c_str(), "A B", "1"), PARAMFILE_ERR_WARG);
  EXPECT_EQ(WriteParamFile(file_.c_str(), "A", "1\nINJECTED = 2"), PARAMFILE_ERR_WARG);

  write_file(file_, "A = 1\n");
  // The working copy is named after the file with ".wpf" added. One that already exists stops the
  // write, and both files keep their contents.
  write_file(file_ + ".wpf", "busy");
  EXPECT_EQ(WriteParamFile(file_.c_str(), "A", "2"), PARAMFILE_ERR_COPYEXISTS);
  EXPECT_EQ(read_file(file_), "A = 1\n");
  EXPECT_EQ(read_file(file_ + ".wpf"), "busy");

  EXPECT_EQ(WriteParamFile(tmp_.file("no/dir/f").c_str(), "A", "1"), PARAMFILE_ERR_WCREATE);
  // A directory in place of the file cannot be opened as one.
  EXPECT_EQ(WriteParamFile(tmp_.path().c_str(), "A", "1"), PARAMFILE_ERR_WOPEN);
  // A copy that cannot be created: the directory is not writable.
  const std::string ro = tmp_.file("ro");
  ASSERT_EQ(::mkdir(ro.c_str(), 0700), 0);
  write_file(ro + "/f", "A = 1\n");
  // Others may read the file but create nothing beside it, so the write gets past the open and
  // fails at the copy.
  ASSERT_EQ(::chmod((ro + "/f").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);  // the child may enter
  // Permission bits do not hold root back, so the call runs in a child that drops it. The exit
  // code tells the outcome: 0 for the expected error, 1 for another result, 2 when root could not
  // be dropped.
  pid_t pid = zyn::test::spawn([&] {
    if (!zyn::test::drop_root()) return 2;
    return WriteParamFile((ro + "/f").c_str(), "A", "2") == PARAMFILE_ERR_COPYCREATE ? 0 : 1;
  });
  EXPECT_EQ(zyn::test::wait_child(pid, 10000), 0);
  ::chmod(ro.c_str(), 0700);
  EXPECT_EQ(read_file(ro + "/f"), "A = 1\n");
}

TEST_F(ParamFile, UnreadableFileGivesTheOpenError) {
  write_file(file_, "A = 1\n");
  // The file denies every access while its directory allows all, so only the open of the file can
  // fail.
  ASSERT_EQ(::chmod(file_.c_str(), 0), 0);
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0777), 0);  // the child may enter and write
  pid_t pid = zyn::test::spawn([&] {
    if (!zyn::test::drop_root()) return 2;
    return WriteParamFile(file_.c_str(), "A", "2") == PARAMFILE_ERR_WOPEN ? 0 : 1;
  });
  EXPECT_EQ(zyn::test::wait_child(pid, 10000), 0);
  ::chmod(file_.c_str(), 0600);
}

}  // namespace
