// Follow-up jobs: which job-start entry runs after a successful or failed
// send and after an end-to-end response, and that a job sees the file name
// only as a value in its environment, however it is spelt.
#include "core/monsvc/followjob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/monsvc/monsvc_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::monsvctest;
using zyn::test::wait_for_content;

// F_OK asks only whether the path exists, not whether it can be read.
bool exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

class FollowJob : public zyn::monsvctest::MonsvcTest {
 protected:
  void SetUp() override {
    MonsvcTest::SetUp();
    environment("LOGFORMAT = ''\n");
  }

  // A template that writes the named variables, one a line, to out.
  std::string job_template(const std::string &name, const std::string &out, const std::string &vars) {
    // The shell's printf repeats its format for every argument, so each placeholder gives one line
    // of output. The placeholders stand unquoted in the template, so a value with blanks arrives
    // as one line only if it is never split or evaluated by the shell. The output path is in
    // single quotes and must not contain one.
    const std::string path = tmp_.file(name);
    write_file(path, "printf '%s\\n' " + vars + " > '" + out + "'\n");
    return path;
  }

  // The send entry 500 (file dsn) with its send job cn to PARTNER.
  static void send_job(int32_t cn, int32_t attempts, const std::string &dsn, bool first = true) {
    // Entry 500 may be inserted only once, so a further send job for it has to pass first as
    // false.
    if (first) {
      SEelem se = zyn::test::se_row(500, "alice", "LOCAL1", "D", "LBL7", 0);
      ASSERT_EQ(insSEelem(&se), 0);
      VDelem vd = zyn::test::vd_row(500, dsn, "F", 0, "", "");
      ASSERT_EQ(insVDelem(&vd), 0);
    }
    SKelem sk = zyn::test::sk_row(cn, 500, "PARTNER", "PARTNER", "PAYROLL", "2024/03/01 10:00:00");
    sk.CNTRECORD = 3;
    // Larger than 32 bits can hold, so a byte count cut short on its way to ?BYTES? would show in
    // the job's output.
    sk.CNTBYTE = 5000000000LL;
    sk.CNTSENDATT = attempts;
    ASSERT_EQ(insSKelem(&sk), 0);
  }

  // A job-start entry with its KT row in status.
  static void entry(int32_t cn, const char *vdsn, const char *uid, int32_t every, const std::string &job,
                    const char *status = "pn", const char *sender = "*") {
    JSelem js{};
    js.CN = cn;
    std::strcpy(js.VDSN, vdsn);
    std::strcpy(js.UIDSENDER, uid);
    std::strcpy(js.SIDSENDER, sender);
    std::strcpy(js.SIDRCV, "PART?ER");
    js.CNTSENDATT = every;
    // js starts zeroed and the copy stops one byte short of the field, so the name stays
    // terminated even when a long path is cut.
    std::strncpy(js.BATCHJOB, job.c_str(), sizeof js.BATCHJOB - 1);
    std::strcpy(js.UIDCREATOR, "admin");
    ASSERT_EQ(insJSelem(&js), 0);
    zyn::cmdtest::add_kt(cn, "JS", status);
  }

  // An entry that exists but never ran gives an empty string and a missing row gives "none", so
  // comparing with "" also proves that the row is there.
  static std::string last_used(int32_t cn) {
    JSelem js{};
    return getJSelemByCn(cn, &js) == 0 ? js.DTLASTUSED : "none";
  }
};

TEST_F(FollowJob, AFileNameWithShellCharactersReachesTheJobOnlyAsAValue) {
  const std::string out = tmp_.file("job.out");
  const std::string pwned = tmp_.file("PWNED");
  // The name mixes blanks, an ampersand, a semicolon, both forms of command substitution, both
  // quotes and a variable. If the shell evaluated either substitution, the file PWNED would
  // appear; if it expanded $HOME, the output would differ from dsn.
  const std::string dsn = tmp_.path() + "/pay & roll; $(touch " + pwned + ") `touch " + pwned + "` 'q\" $HOME.txt";
  const std::string job = job_template("job.tpl", out, "?DSN? ?SKCN? ?VDSN? ?UID? ?LABEL? ?BYTES? ?SID? ?SENDATT?");
  in_db([&] {
    send_job(600, 0, dsn);
    entry(700, "PAY*", "*", 0, job);
    // The second argument is 1 after a successful send and 0 after a failed one; the third is the
    // force flag. A return of RPMJOBS_MATCHED means that an entry was found, not that its job has
    // finished.
    EXPECT_EQ(rpmjobs(600, 1, 0), RPMJOBS_MATCHED);
    EXPECT_NE(last_used(700), "") << "DTLASTUSED written";
  });
  ASSERT_TRUE(wait_for_content(out));
  // The job runs on its own after rpmjobs returns, and the wait ends at the first content. The
  // pause lets the remaining lines, or a stray touch, arrive before the checks.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(read_file(out), dsn + "\n600\nPAYROLL\nalice\nLBL7\n5000000000\nPARTNER\n0\n");
  EXPECT_FALSE(exists(pwned)) << "nothing in the name ran";
  EXPECT_EQ(trace_count("rpmjobs: JS 700 for 600: job "), 1);
}

TEST_F(FollowJob, SuccessRunsOnlyEntriesForSuccess) {
  const std::string ok_out = tmp_.file("ok.out");
  const std::string err_out = tmp_.file("err.out");
  const std::string ok_job = job_template("ok.tpl", ok_out, "?SKCN?");
  const std::string err_job = job_template("err.tpl", err_out, "?SKCN?");
  in_db([&] {
    // Three attempts with an interval of 3 would select entry 701 after a failure, so only the
    // success flag keeps it from running here.
    send_job(600, 3, "/data/file");
    entry(701, "*", "*", 3, err_job);
    entry(702, "*", "*", 0, ok_job);
    EXPECT_EQ(rpmjobs(600, 1, 0), RPMJOBS_MATCHED);
    EXPECT_EQ(last_used(701), "");
    EXPECT_NE(last_used(702), "");
  });
  ASSERT_TRUE(wait_for_content(ok_out));
  EXPECT_FALSE(exists(err_out));
}

struct AttemptCase {
  const char *name;
  int32_t attempts;
  int16_t force;
  int expected;       // 1234 or 1235
  int32_t ran;        // the entry that ran, 0 none
};

class FollowJobAttempts : public FollowJob, public ::testing::WithParamInterface<AttemptCase> {};

// One entry at most runs per call, the one with the largest interval that divides the attempts.
// Attempt 4 fits both 2 and 4 and runs 712; attempt 6 leaves a remainder with 4 and runs 711;
// attempt 3 fits neither and runs nothing, unless force is set, which again picks 712. Entry 713,
// with interval 0, stays out of every failure.
TEST_P(FollowJobAttempts, FailureEntriesRunEveryNthAttemptOrWithForce) {
  const AttemptCase c = GetParam();
  const std::string job = job_template("f.tpl", tmp_.file("f.out"), "?SKCN?");
  in_db([&] {
    send_job(600, c.attempts, "/data/file");
    entry(711, "*", "*", 2, job);
    entry(712, "*", "*", 4, job);
    entry(713, "*", "*", 0, job);
    EXPECT_EQ(rpmjobs(600, 0, c.force), c.expected);
    // Compares "was used" with "should have run" for each entry, so a second entry that ran by
    // mistake fails too. With ran at 0 no number matches and all three must be unused.
    for (int32_t cn : {711, 712, 713})
      EXPECT_EQ(last_used(cn) != "", cn == c.ran) << "entry " << cn << " attempts " << c.attempts;
  });
}

INSTANTIATE_TEST_SUITE_P(Attempts, FollowJobAttempts,
                         ::testing::Values(AttemptCase{"FourthAttempt", 4, 0, RPMJOBS_MATCHED, 712},
                                           AttemptCase{"SecondAttempt", 2, 0, RPMJOBS_MATCHED, 711},
                                           AttemptCase{"SixthAttempt", 6, 0, RPMJOBS_MATCHED, 711},
                                           AttemptCase{"ThirdAttemptRunsNone", 3, 0, RPMJOBS_NONE, 0},
                                           AttemptCase{"ThirdAttemptWithForce", 3, 1, RPMJOBS_MATCHED, 712}),
                         zyn::test::NamedCase());

TEST_F(FollowJob, InactiveEntriesAndPatternsThatDoNotMatchAreSkipped) {
  const std::string job = job_template("i.tpl", tmp_.file("i.out"), "?SKCN?");
  in_db([&] {
    send_job(600, 0, "/data/file");
    // Each entry fails for one reason alone: 721 has the status hn, 722 has a file pattern that
    // does not fit PAYROLL, and 723 names bob where the sender is alice.
    entry(721, "*", "*", 0, job, "hn");
    entry(722, "OTHER*", "*", 0, job);
    entry(723, "*", "bob", 0, job);
    EXPECT_EQ(rpmjobs(600, 1, 0), RPMJOBS_NONE);
    for (int32_t cn : {721, 722, 723}) EXPECT_EQ(last_used(cn), "") << cn;
  });
}

// An entry written by an older caller, whose record has no sending station,
// names none and follows the files of every sender; another sender's pattern
// does not match.
TEST_F(FollowJob, AnEntryWithoutASendingStationMatchesEverySender) {
  const std::string any_out = tmp_.file("any.out");
  const std::string any_job = job_template("any.tpl", any_out, "?SKCN?");
  in_db([&] {
    send_job(600, 0, "/data/file");
    // The send entry comes from LOCAL1, so the pattern NOBODY rules out 731 although it comes
    // first, while the empty station of 732 sets no condition.
    entry(731, "*", "*", 0, job_template("other.tpl", tmp_.file("other.out"), "?SKCN?"), "pn", "NOBODY");
    entry(732, "*", "*", 0, any_job, "pn", "");
    EXPECT_EQ(rpmjobs(600, 1, 0), RPMJOBS_MATCHED);
    EXPECT_EQ(last_used(731), "");
    EXPECT_NE(last_used(732), "");
  });
  ASSERT_TRUE(wait_for_content(any_out));
}

TEST_F(FollowJob, EndToEndResponsesMatchTheirOwnEntries) {
  const std::string out = tmp_.file("qs.out");
  const std::string job = job_template("qs.tpl", out, "?VDSN? ?UID? ?DSN? ?SID? ?SIDORIG? ?SENDATT?");
  in_db([&] {
    // Number 800 has a QS row but no send job, so rpmjobs has to recognise it as a response.
    // CNTRETRY takes the place of the send attempts: 5 fits the interval 5 and is printed for
    // ?SENDATT?.
    QSelem qs{};
    qs.CN = 800;
    std::strcpy(qs.SIDORIG, "LOCAL1");
    std::strcpy(qs.SIDDEST, "PARTNER");
    std::strcpy(qs.VDSN, "INVOICES");
    std::strcpy(qs.DTAVAIL, "2024/03/01 10:00:00");
    qs.CNTRETRY = 5;
    ASSERT_EQ(insQSelem(&qs), 0);
    entry(731, "INV*", "*", 5, job);  // not for responses: VDSN lacks "QS"
    // For a response the compared file name is QS followed by the VDSN, here QSINVOICES, and the
    // user is the fixed text !-QS-!. INV* therefore misses although the plain name would fit.
    entry(732, "QS*", "!-QS-!", 5, job);
    EXPECT_EQ(rpmjobs(800, 0, 0), RPMJOBS_MATCHED);
    EXPECT_EQ(last_used(731), "");
    EXPECT_NE(last_used(732), "");
    EXPECT_EQ(rpmjobs(801, 0, 0), RPMJOBS_FAIL) << "neither a send job nor a response";
  });
  ASSERT_TRUE(wait_for_content(out));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(read_file(out), "QSINVOICES\n!-QS-!\nQS(LOCAL1 - PARTNER)\nPARTNER\nLOCAL1\n5\n");
  EXPECT_GE(trace_count("rpmjobs: sql..: QSC failed"), 1);
}

TEST_F(FollowJob, AnEmptyTableIsRememberedUntilTheCacheIsDropped) {
  const std::string job = job_template("e.tpl", tmp_.file("e.out"), "?SKCN?");
  in_db([&] {
    send_job(600, 0, "/data/file");
    EXPECT_EQ(rpmjobs(600, 1, 0), RPMJOBS_NONE);
    // Inserted after the first call has already found the table empty. That empty result is kept
    // as well, so the new entry stays unseen until the cache is reset; code that adds entries in a
    // running process must do the same.
    entry(741, "*", "*", 0, job);
    EXPECT_EQ(rpmjobs(600, 1, 0), RPMJOBS_NONE) << "the list is cached";
    rpmjobs_reset_js_cache();
    EXPECT_EQ(rpmjobs(600, 1, 0), RPMJOBS_MATCHED);
  });
  EXPECT_GE(trace_count("rpmjobs: There is not js entry in DB."), 1);
}

TEST_F(FollowJob, ATemplateTheSecurityExitRefusesIsReportedAndCountsAsUse) {
  in_db([&] {
    send_job(600, 0, "/data/file");
    // The template cannot be read, so no job starts, yet the call returns RPMJOBS_MATCHED and
    // DTLASTUSED is written. The trace is where the refusal shows.
    entry(751, "*", "*", 0, "/nonexistent/dir/job.tpl");
    EXPECT_EQ(rpmjobs(600, 1, 0), RPMJOBS_MATCHED);
    EXPECT_NE(last_used(751), "");
  });
  EXPECT_GE(trace_count("has no access r to /nonexistent/dir/job.tpl"), 1) << "NO_DS_AUTH";
}

}  // namespace
