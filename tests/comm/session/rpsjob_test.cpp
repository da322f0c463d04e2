// The sender's job preparation over real rows: the steps each job pushes
// in their run order, the file to send and its format (own file, processed
// copy, a temporary name made absolute), and the originator's right to
// read the file.
#include "comm/session/rpsjob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/comm/session/sender_session.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

using namespace zyn::sndtest;
using zyn::test::in_child;

class JobPreparation : public zyn::test::FullInstallation {};

using Steps = std::vector<std::string>;

struct StepCase {
  const char *name;
  const char *type;      // "SK" or "QS"
  const char *infotype;  // SE INFOTYPE of an SK job
  bool session;
  int result;
  // The expected output of drain(), one "name|parameters" string per step, in the order the steps
  // come off the queue.
  Steps steps;
};
class PushedSteps : public JobPreparation, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PushedSteps, RunInTheJobsOrder) {
  const StepCase c = GetParam();
  in_child([&] {
    open_db();
    add_partner();
    fresh_sender();
    Job j;
    j.path = "/data/out.dat";
    j.infotype = c.infotype;
    add_job(j);
    // Both rows exist in every case. take() decides which one becomes the job, and the matching
    // function is then called: rpssqs() for the QS row, rpsssk() for the SK row.
    add_qs(300, "PARTNER", "in");
    const bool qs = std::string(c.type) == "QS";
    take(qs ? 300 : j.cn);
    // Without a session the expected list ends after O_connect, for an SK job as for a QS job, and
    // the result is still 0.
    rpsSetSessionEstablished(c.session ? 1 : 0);
    EXPECT_EQ(qs ? rpssqs() : rpsssk(), c.result);
    EXPECT_EQ(drain(), c.steps);
    // A response is marked "Q" whatever the case gives as infotype, because that value went into
    // the SK row, which a QS case does not take.
    EXPECT_STREQ(rpsSendJob()->Es_infotype, qs ? "Q" : c.infotype);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Table, PushedSteps,
    ::testing::Values(
        StepCase{"DataFileOverASession", "SK", "D", true, 0,
                 Steps{"check_auth| ", "O_connect| ", "O_start_ds| ", "O_data_ds| ", "O_close| ", "status|OK",
                       "exit|OK"}},
        StepCase{"JobWithoutFileData", "SK", "M", true, 0,
                 Steps{"O_connect| ", "O_close| ", "status|OK", "exit|OK"}},
        StepCase{"DataFileWithoutSession", "SK", "D", false, 0, Steps{"O_connect| "}},
        StepCase{"UnknownInformationType", "SK", "X", true, 99, Steps{"exit|INTERNAL_ERROR", "status|SEND_ERROR"}},
        StepCase{"ResponseOverASession", "QS", "D", true, 0,
                 Steps{"O_connect| ", "O_EERP| ", "status|OK", "O_disconn| ", "exit|OK"}},
        StepCase{"ResponseWithoutSession", "QS", "D", false, 0, Steps{"O_connect| "}}),
    [](const auto &info) { return std::string(info.param.name); });

// Both jobs run in one process, one after the other, because the second job's expected values
// depend on what the first one left in the send job.
TEST_F(JobPreparation, ProcessedCopyIsSentUnstructuredUnderItsAbsoluteName) {
  const std::string temp = tempdir_;
  in_child([temp] {
    open_db();
    add_partner();
    fresh_sender();
    rpsSetSessionEstablished(1);
    Job own;
    own.path = "/data/own.dat";
    own.recfm = "F";
    own.vftyp = "V";
    own.maxrecl = 80;
    add_job(own);
    take(own.cn);
    ASSERT_EQ(rpsssk(), 0);
    (void)drain();
    const RPS_SENDJOB first = *rpsSendJob();
    EXPECT_STREQ(first.Edsn_send, "/data/own.dat");
    EXPECT_EQ(first.tmpfile, 0);
    EXPECT_STREQ(first.Es_recf, "F");
    EXPECT_STREQ(first.Es_vftyp, "V");
    EXPECT_EQ(first.Ei_maxrecl, 80);

    Job copy;
    copy.cn = 120;
    copy.temp = true;
    copy.path = "<zyntmp>job7/out.cmp";
    // These three values differ from the first job's so that the source of each result shows: the
    // format becomes "U" although the row says "V", while "T" and 999 are not used and "V" and 80
    // stay from the first job.
    copy.recfm = "V";
    copy.vftyp = "T";
    copy.maxrecl = 999;
    add_job(copy);
    take(copy.cn);
    ASSERT_EQ(rpsssk(), 0);
    (void)drain();
    const RPS_SENDJOB second = *rpsSendJob();
    // The "<zyntmp>" prefix is replaced by the temporary directory and a slash, which makes
    // "<zyntmp>job7/out.cmp" an absolute name.
    EXPECT_EQ(std::string(second.Edsn_send), temp + "/job7/out.cmp");
    EXPECT_EQ(second.tmpfile, 1);
    EXPECT_STREQ(second.Es_recf, "U");
    EXPECT_STREQ(second.Es_vftyp, "V") << "kept from the job before";
    EXPECT_EQ(second.Ei_maxrecl, 80);
  });
}

TEST_F(JobPreparation, TemporaryNameLeavingTheTemporaryDirectoryIsAnInternalError) {
  in_child([] {
    open_db();
    add_partner();
    fresh_sender();
    rpsSetSessionEstablished(1);
    Job j;
    j.temp = true;
    // With the prefix replaced, the ".." would climb out of the temporary directory, so
    // preparation ends with 99 and the exit step comes first.
    j.path = "<zyntmp>../etc/passwd";
    add_job(j);
    take(j.cn);
    EXPECT_EQ(rpsssk(), 99);
    const Steps steps = drain();
    // front() on an empty vector is undefined, so the test has to stop here if nothing was pushed.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "exit|INTERNAL_ERROR");
  });
}

// Who ordered the transfer, and whether check_auth refuses it.
struct AuthCase {
  const char *name;
  const char *uid;
  const char *cid;
  // FilePassedOn and UserWhoMayNot share the user "nobody" and mode 0600; 77 here instead of 0 is
  // what lifts the refusal.
  int32_t cnie;
  mode_t mode;
  bool refused;
};
class ReadRight : public JobPreparation, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(ReadRight, IsCheckedOnlyForUsers) {
  const AuthCase c = GetParam();
  const std::string path = tmp_.path() + "/secret.dat";
  write_file(path, "data");
  ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
  // Other users must be able to search the directory, so that the file's own mode decides the
  // result and not the path leading to it.
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  in_child([&] {
    open_db();
    add_partner();
    fresh_sender();
    rpsSetSessionEstablished(1);
    Job j;
    j.path = path;
    j.uid = c.uid;
    j.cid = c.cid;
    j.cnie = c.cnie;
    add_job(j);
    take(j.cn);
    ASSERT_EQ(rpsssk(), 0);
    (void)drain();
    // A refusal does not show in the return value, which is 0 either way, but in the pushed status
    // step. The steps of rpsssk() were drained before, so what drain() returns next comes from
    // rpssca().
    EXPECT_EQ(rpssca(), 0);
    EXPECT_EQ(drain(), c.refused ? Steps{"status|NOT_AUTH"} : Steps{});
  });
  // The trace is checked after the child has ended, and in both directions: the message must also
  // be absent when the right is granted.
  EXPECT_EQ(traced("may not read the file " + path), c.refused);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadRight,
                         ::testing::Values(AuthCase{"Operator", "", "OPER", 0, 0600, false},
                                           AuthCase{"Nobody", "", "", 0, 0600, false},
                                           AuthCase{"FilePassedOn", "nobody", "", 77, 0600, false},
                                           AuthCase{"UserWhoMayRead", "root", "", 0, 0644, false},
                                           AuthCase{"UserWhoMayNot", "nobody", "", 0, 0600, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
