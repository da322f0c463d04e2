// Tests of the database deletion and the version text: the selections, a
// failed group, the refusal while a monitor, transmitter or log gateway
// (a real process) holds its mark, the privilege check, and the version of a
// new database.
#include "core/admin/deldb.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/admin/initdb.h"
#include "core/base/cmdvalue.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxunq.h"
#include "core/db/sqlutil.h"
#include "tests/core/admin/admin_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::admtest::lines_of;
using zyn::test::dir_entries;
using zyn::test::Pipe;

// Tests for a name ending. The size comparison comes first because n.size() - suffix.size() is
// unsigned and would wrap for a name shorter than the suffix. Case counts: "RLSTAT.LOG" does not
// match ".log".
bool any_with_suffix(const std::vector<std::string> &names, const std::string &suffix) {
  return std::any_of(names.begin(), names.end(), [&](const std::string &n) {
    return n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
}

// Gives each test a fresh database, two log files and a temporary directory with known content.
// run() makes the deletion in a child process and hands back its result and messages;
// db_files_left() then looks at the directory from the parent.
class DelDb : public zyn::admtest::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    zyn::admtest::write_file(initdir_ + "/rdstat.dat", "ST SID=LOCAL01 NETID=l\n");
    const std::string env = env_;
    zyn::admtest::in_child([env] { ASSERT_EQ(0, zynInitDB(env.c_str(), "LOCAL01")); });
    // The two log names differ in case, .log and .LOG. Selection 0 must leave both and selection 3
    // must remove both.
    zyn::admtest::write_file(dbdir_ + "/rlog.log", "log\n");
    zyn::admtest::write_file(dbdir_ + "/RLSTAT.LOG", "stat\n");
    zyn::admtest::write_file(tempdir_ + "/t1.tmp", "1");
    zyn::admtest::write_file(tempdir_ + "/t2", "2");
    // With t1.tmp and t2 this makes three entries in the temporary directory, the 3u that later
    // tests compare with to show that nothing there was touched.
    ASSERT_EQ(0, ::mkdir((tempdir_ + "/keep").c_str(), 0770));
  }
  // Runs zynDeleteDB in a child: its result and its messages.
  int run(const char *envfile, int selection, std::vector<std::string> *out = nullptr,
          const std::string &process_env = "") {
    // Each call uses the same capture file. Opening it with "w" empties it, so a second run() in
    // one test sees its own messages only.
    const std::string capture = tmp_.file("out.txt");
    const std::string name = envfile != nullptr ? envfile : "";
    // Kept apart from name, which turns a null pointer into an empty string; without the flag the
    // null argument could not reach zynDeleteDB.
    const bool null_env = envfile == nullptr;
    pid_t pid = zyn::test::spawn([&] {
      if (!process_env.empty()) ::setenv("ZYNENV", process_env.c_str(), 1);
      // 200 lies outside the range 100 to 199 that is decoded as negative, so a failed redirection
      // reaches the caller as 200 and matches no expected result.
      if (std::freopen(capture.c_str(), "w", stdout) == nullptr) return 200;
      const int rc = zynDeleteDB(null_env ? nullptr : name.c_str(), selection);
      // Output to a file is buffered, so it is written out before the child ends and the parent
      // reads the file.
      std::fflush(stdout);
      // An exit status holds 0 to 255 and no sign, so a negative result is moved above 100: -5
      // leaves the child as 105.
      return rc < 0 ? 100 - rc : rc;
    });
    const int code = zyn::test::wait_child(pid, 60000);
    if (out != nullptr) *out = lines_of(zyn::admtest::read_file(capture));
    // Reverses the child's coding: 105 becomes -5, while 34 or 200 pass unchanged. A positive
    // result from 100 to 199 would be taken for a negative one.
    return code >= 100 && code < 200 ? -(code - 100) : code;
  }
  // True while a file of either group is left. A false result therefore proves both groups gone,
  // but a true one proves only that at least one file remains.
  bool db_files_left() const {
    auto n = dir_entries(dbdir_);
    return any_with_suffix(n, ".DB") || any_with_suffix(n, ".IDX");
  }
};

TEST_F(DelDb, SelectionZeroDeletesTheDatabaseFilesOnly) {
  // Checked before the run, so that the later check for no files cannot pass merely because none
  // were ever made.
  ASSERT_TRUE(db_files_left());
  std::vector<std::string> out;
  ASSERT_EQ(0, run(env_.c_str(), 0, &out));
  EXPECT_EQ(out, (std::vector<std::string>{"I: Deleting the database files of " + dbdir_ + ".",
                                           "I: del " + dbdir_ + "/*.DB: return code 0.",
                                           "I: del " + dbdir_ + "/*.IDX: return code 0."}));
  EXPECT_FALSE(db_files_left());
  // The expected list is in byte order, in which the capital R comes before the small r.
  EXPECT_EQ(dir_entries(dbdir_), (std::vector<std::string>{"RLSTAT.LOG", "rlog.log"}));
  EXPECT_EQ(dir_entries(tempdir_).size(), 3u);
}

// Selection 3 is bits 1 and 2 together. The whole database directory must be empty afterwards, so
// RLSTAT.LOG has to go as well although the message names *.log.
TEST_F(DelDb, SelectionThreeAlsoDeletesTheLogFiles) {
  std::vector<std::string> out;
  ASSERT_EQ(0, run(env_.c_str(), 3, &out));
  EXPECT_TRUE(dir_entries(dbdir_).empty());
  EXPECT_NE(std::find(out.begin(), out.end(), "I: del " + dbdir_ + "/*.log: return code 0."), out.end());
  EXPECT_EQ(dir_entries(tempdir_).size(), 3u);
}

// Bit 2 has an effect only together with another bit: alone it gives result 0, no message and no
// deletion.
TEST_F(DelDb, SelectionTwoAloneDeletesNothing) {
  std::vector<std::string> out;
  ASSERT_EQ(0, run(env_.c_str(), 2, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(db_files_left());
  EXPECT_EQ(dir_entries(tempdir_).size(), 3u);
}

// t2 has no dot in its name and must still go, although the message shows the pattern *.*; the
// subdirectory keep stays and does not make the run fail.
TEST_F(DelDb, SelectionFourEmptiesTheTemporaryDirectoryAndKeepsItsSubdirectories) {
  std::vector<std::string> out;
  ASSERT_EQ(0, run(env_.c_str(), 4, &out));
  EXPECT_EQ(dir_entries(tempdir_), (std::vector<std::string>{"keep"}));
  EXPECT_TRUE(db_files_left());
  EXPECT_EQ(out, (std::vector<std::string>{"I: Deleting the temporary files of the installation " + dbdir_ + ".",
                                           "I: echo J | del " + tempdir_ + "/*.*: return code 0."}));
}

// Selection 9 is 8 + 1. The child runs under other.dat but names env_, so the files that disappear
// must be those of env_, and ZYNENV must read other.dat again after the call.
TEST_F(DelDb, SelectionNineDeletesTheNamedDatabaseAndKeepsTheProcessEnvironment) {
  const std::string other = tmp_.file("other.dat");
  write_env(other, tmp_.file("otherdb"), "");
  const std::string capture = tmp_.file("zynenv.txt");
  pid_t pid = zyn::test::spawn([&] {
    ::setenv("ZYNENV", other.c_str(), 1);
    const int rc = zynDeleteDB(env_.c_str(), 9);
    // Starts empty, so that a failed get leaves an empty text and the comparison with other fails.
    char value[RPDPRM_ZYNENV_MAX + 1] = "";
    (void)rpdprm("get", "ZYNENV", value);
    // The child's memory is its own, so the value goes back to the parent through a file.
    zyn::admtest::write_file(capture, value);
    return rc;
  });
  ASSERT_EQ(0, zyn::test::wait_child(pid, 60000));
  EXPECT_FALSE(db_files_left());
  EXPECT_EQ(zyn::admtest::read_file(capture), other);
}

TEST_F(DelDb, ADirectoryWithoutIndexFilesReportsThatGroupAndSucceeds) {
  for (const std::string &n : dir_entries(dbdir_)) {
    // The braces make a list of one name, which lets the list helper test a single file.
    if (any_with_suffix({n}, ".IDX")) {
      ASSERT_EQ(0, ::unlink((dbdir_ + "/" + n).c_str()));
    }
  }
  std::vector<std::string> out;
  ASSERT_EQ(0, run(env_.c_str(), 1, &out));
  // Code 2 is what a group without a matching file reports; the run as a whole still gives 0.
  EXPECT_NE(std::find(out.begin(), out.end(), "E: drop_tables failed for *.IDX with return code 2."), out.end())
      << ::testing::PrintToString(out);
  EXPECT_FALSE(db_files_left());
}

TEST_F(DelDb, AGroupThatCannotBeDeletedIsReportedAndTheOthersGoOn) {
  ASSERT_EQ(0, ::mkdir((dbdir_ + "/AAA.DB").c_str(), 0770));  // sorts first and cannot be unlinked
  std::vector<std::string> out;
  // Result 0 although one group fails: a caller learns of the failure from the messages, not from
  // the return value.
  ASSERT_EQ(0, run(env_.c_str(), 3, &out));
  EXPECT_NE(std::find(out.begin(), out.end(), "E: drop_tables failed for *.DB with return code 21."), out.end())
      << ::testing::PrintToString(out);
  auto left = dir_entries(dbdir_);
  EXPECT_TRUE(any_with_suffix(left, ".DB"));    // the group stopped at its first failure
  EXPECT_FALSE(any_with_suffix(left, ".IDX"));  // the next group was deleted
  EXPECT_FALSE(any_with_suffix(left, ".log"));
}

// A process of the installation holds its unique mark: the deletion is
// refused and nothing is deleted; once it has ended, the deletion runs.
class DelDbRunning : public DelDb, public ::testing::WithParamInterface<const char *> {};

TEST_P(DelDbRunning, ARunningProcessRefusesTheDeletion) {
  const std::string name = GetParam();
  // Two pipes order the processes: held tells the parent that the mark is taken, done tells the
  // holder that it may end. Without held the deletion could run before the mark exists.
  Pipe held, done;
  pid_t holder = zyn::test::spawn([&] {
    // If the mark cannot be taken the child ends without signalling, and the wait on held fails in
    // the parent.
    if (rpxunq(RPXUNQ_TAKE, name.c_str()) != 0) return 1;
    held.signal();
    return done.wait(60000) ? 0 : 2;
  });
  ASSERT_TRUE(held.wait());
  std::vector<std::string> out;
  // Selection 7 is 1 + 2 + 4, which would delete database, log and temporary files, so the checks
  // below cover a refusal of the full range.
  EXPECT_EQ(34, run(env_.c_str(), 7, &out));
  EXPECT_TRUE(out.empty()) << ::testing::PrintToString(out);  // only the end mark
  EXPECT_TRUE(db_files_left());
  EXPECT_EQ(dir_entries(tempdir_).size(), 3u);
  // A database named with bit 8 from a process of another installation.
  const std::string other = tmp_.file("other.dat");
  write_env(other, tmp_.file("otherdb"), "");
  // The child runs with ZYNENV set to other.dat and names env_ as its argument. The refusal must
  // follow the mark of the named installation, not of the caller's own.
  EXPECT_EQ(34, run(env_.c_str(), 8, nullptr, other));
  EXPECT_TRUE(db_files_left());
  done.signal();
  // The holder is waited for before the next run; otherwise the deletion could still meet the mark
  // and give 34 again.
  EXPECT_EQ(0, zyn::test::wait_child(holder, 20000));
  EXPECT_EQ(0, run(env_.c_str(), 1));
  EXPECT_FALSE(db_files_left());
}

INSTANTIATE_TEST_SUITE_P(Processes, DelDbRunning, ::testing::Values("MONITOR", "ZYNXMT", "ZYNLGW"),
                         zyn::test::TextCase());

TEST_F(DelDb, TheMarksAreReleasedAfterTheDeletion) {
  ASSERT_EQ(0, run(env_.c_str(), 1));
  zyn::admtest::in_child([] {
    for (const char *n : {"MONITOR", "ZYNXMT", "ZYNLGW"}) EXPECT_EQ(0, rpxunq(RPXUNQ_TEST, n)) << n;
  });
}

TEST_F(DelDb, OnlyAnAdministratorOrOperatorMayDelete) {
  // The update has no WHERE clause, so no user of the table keeps a right that would allow the
  // deletion.
  zyn::admtest::in_child([] { ASSERT_EQ(0, zyn::sql::exec("UPDATE BT SET PRIVUSR = 'U'")); });
  std::vector<std::string> out;
  EXPECT_EQ(18, run(env_.c_str(), 7, &out));
  // The full comparison shows that the refusal comes before the first "Deleting" message.
  EXPECT_EQ(out, (std::vector<std::string>{"E: rpxpriv (O) failed with return code 18."}));
  EXPECT_TRUE(db_files_left());
  EXPECT_EQ(dir_entries(tempdir_).size(), 3u);
  zyn::admtest::in_child([] { ASSERT_EQ(0, zyn::sql::exec("UPDATE BT SET PRIVUSR = 'O'")); });
  EXPECT_EQ(0, run(env_.c_str(), 1));
  EXPECT_FALSE(db_files_left());
}

TEST_F(DelDb, ArgumentsAndTheEnvironmentFile) {
  std::vector<std::string> out;
  // A name of 255 characters gives -5 without a message, unlike the missing file below, which
  // gives 28 and names the file.
  EXPECT_EQ(-5, run(std::string(255, 'x').c_str(), 1, &out));
  EXPECT_TRUE(out.empty());
  const std::string missing = tmp_.file("none.dat");
  EXPECT_EQ(28, run(missing.c_str(), 1, &out));
  EXPECT_EQ(out, (std::vector<std::string>{"E: The environment file " + missing + " does not exist."}));
  const std::string notemp = tmp_.file("notemp.dat");
  // This environment file has DB and SYSTEM but no TEMP line. Reading it fails with 99 even though
  // selection 1 deletes no temporary files.
  zyn::admtest::write_file(notemp, "DB = '" + dbdir_ + "'\nSYSTEM = '" + std::string(ZYN_SOURCE_DIR) + "/data/msg'\n");
  EXPECT_EQ(99, run(notemp.c_str(), 1, &out));
  EXPECT_EQ(out, (std::vector<std::string>{"E: ReadParamFile () failed with return code 99."}));
  EXPECT_TRUE(db_files_left());
  // No name: the process's own environment file.
  EXPECT_EQ(0, run(nullptr, 1));
  EXPECT_FALSE(db_files_left());
}

TEST_F(DelDb, MissingDirectoriesAreReportedAndTheRunGoesOn) {
  const std::string env = tmp_.file("gone.dat");
  zyn::admtest::write_file(env, "DB = '" + tmp_.file("nodb") + "'\nTEMP = '" + tmp_.file("notemp") + "'\nSYSTEM = '" +
                               std::string(ZYN_SOURCE_DIR) + "/data/msg'\n");
  std::vector<std::string> out;
  // Selection 5 is 4 + 1, so both the temporary and the database directory are looked for; each
  // missing one gives a warning and the result stays 0.
  EXPECT_EQ(0, run(env.c_str(), 5, &out));
  // Stops the test before out[0] is read from a list that may be empty.
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[0], "W: The database directory " + tmp_.file("nodb") + " does not exist.");
  EXPECT_NE(std::find(out.begin(), out.end(), "W: The temporary directory " + tmp_.file("notemp") + " does not exist."),
            out.end());
}

TEST_F(DelDb, TheVersionOfANewDatabaseAndOfAnEmptyVersionTable) {
  zyn::admtest::in_child([] {
    char version[128];
    EXPECT_EQ(-5, zynGetDBVersion(nullptr));
    ASSERT_EQ(0, zynGetDBVersion(version));
    EXPECT_STREQ(version, rpx_version_text());
    // With the version row gone the call gives 31, a different answer from the 28 for a missing
    // environment file.
    ASSERT_EQ(0, zyn::sql::exec("DELETE FROM DB"));
    EXPECT_EQ(31, zynGetDBVersion(version));
  });
  ::setenv("ZYNENV", tmp_.file("none.dat").c_str(), 1);
  // The child inherits the ZYNENV set just before in the parent, so that assignment has to precede
  // the start of the child.
  zyn::admtest::in_child([] {
    char version[128];
    EXPECT_EQ(28, zynGetDBVersion(version));
  });
}

}  // namespace
