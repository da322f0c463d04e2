// Tests of the severe-error report and the check convention: what goes to
// the log gateway, to standard output and to standard error, and when
// nothing is written at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/severe.h"
#include "tests/support/capture.h"

namespace {

// The sender is a plain function without a context argument, so what it receives and what it
// answers are kept in globals.
std::vector<std::string> g_sent;
// With 0 the gateway has taken the line; other values make the report fall back to standard output
// or standard error.
int g_send_rc = 0;

int capture_sender(const char *data, int length, char kind) {
  EXPECT_EQ(length, 0);
  EXPECT_EQ(kind, 0);
  // The text is copied, so it can be examined after the call has returned.
  g_sent.emplace_back(data);
  return g_send_rc;
}

// Runs fn with file descriptor fd redirected into a temporary file and
// returns what was written there.
std::string captured(int fd, const std::function<void()> &fn) {
  zyn::test::CaptureFd cap(fd);
  fn();
  return cap.text();
}

class Severe : public ::testing::Test {
 protected:
  // The report prints these globals and errno, so values left over from an earlier test would show
  // up in the expected lines.
  void SetUp() override {
    g_sent.clear();
    g_send_rc = 0;
    isa_set_log_sender(capture_sender);
    Ep_stmt = nullptr;
    Eflg_transact = 0;
    Eflg_trans_err = 0;
    errno = 0;
  }
  void TearDown() override {
    isa_set_log_sender(nullptr);
    Ep_stmt = nullptr;
  }
};

TEST_F(Severe, ReportSendsFiveLinesNamingStatementRoutineAndNumbers) {
  Ep_stmt = "DELETE FROM KT WHERE CN == 5";
  Eflg_transact = 1;
  EXPECT_EQ(isa_severe_error("exec", 123, 99), 0);
  // ASSERT and not EXPECT, because the lines below index into g_sent.
  ASSERT_EQ(g_sent.size(), 5u);
  EXPECT_EQ(g_sent[0],
            "E: ===>  Severe data base error  <===\n  Please take note of these error codes and pass them to your zyn "
            "administrator\n Statement : >DELETE FROM KT WHERE CN == 5<");
  EXPECT_EQ(g_sent[1], "E: Error 99 occured in data base routine exec(123):\n");
  EXPECT_EQ(g_sent[2], std::string("  isam_errno: ") + isam_errtext(isam_errno) + "\n");
  // rfind with position 0 tests for a prefix. The 0 is errno as SetUp left it; the numbers after
  // it are not fixed by this test.
  EXPECT_EQ(g_sent[3].rfind("E:  (errno, isam_errno, cb(err,fcn,con)code, = 0, ", 0), 0u) << g_sent[3];
  EXPECT_EQ(g_sent[4], "E:  Ep_dbname = NULL Eflg_transact = 1 Eflg_trans_err = 0\n")
      << "no database open";
}

TEST_F(Severe, AStatementWithAPercentSignAppearsUnchanged) {
  Ep_stmt = "SELECT * FROM T WHERE A LIKE '%s%d%n'";
  const std::string out = captured(1, [] {
    g_send_rc = 4300000;  // the gateway does not take the lines
    (void)isa_severe_error("exec", 1, 99);
  });
  // All five lines are offered to the sender even though it refuses each one, and the same text
  // goes to standard output. The percent signs arrive as plain data in both places, so the
  // statement is not used as a format.
  ASSERT_EQ(g_sent.size(), 5u);
  EXPECT_NE(g_sent[0].find(">SELECT * FROM T WHERE A LIKE '%s%d%n'<"), std::string::npos);
  EXPECT_NE(out.find(">SELECT * FROM T WHERE A LIKE '%s%d%n'<"), std::string::npos) << out;
  EXPECT_NE(out.find("E: Error 99 occured in data base routine exec(1):\n"), std::string::npos);
}

TEST_F(Severe, WithoutAConnectionTheReportGoesToStandardError) {
  isa_set_log_sender(nullptr);  // the log-gateway client, never connected here
  const std::string err = captured(2, [] { (void)isa_severe_error("exec", 7, DBI_E_EXECERR); });
  EXPECT_NE(err.find("Severe data base error"), std::string::npos) << err;
  EXPECT_NE(err.find("E: Error 256082 occured in data base routine exec(7):"), std::string::npos);
  isa_set_log_sender(capture_sender);
  // This code sends the lines to standard error, whereas the other refusal code in the test above
  // sent them to standard output.
  g_send_rc = ISA_LOG_NOT_CONNECTED;
  const std::string err2 = captured(2, [] { (void)isa_severe_error("exec", 8, 99); });
  EXPECT_NE(err2.find("E: Error 99 occured in data base routine exec(8):"), std::string::npos) << err2;
}

TEST_F(Severe, ErrnoIsPrintedOnlyWhenSetAndClearedAfterwards) {
  // The sender takes the lines here, so what is captured is written to standard error in addition.
  // errno is set inside the function, after the redirection is in place, so that setting it up
  // cannot change the value.
  std::string err = captured(2, [] {
    errno = 0;
    (void)isa_severe_error("exec", 1, 99);
  });
  EXPECT_EQ(err.find("  errno"), std::string::npos) << err;
  int after = -1;
  err = captured(2, [&after] {
    errno = ENOENT;
    (void)isa_severe_error("exec", 1, 99);
    after = errno;
  });
  EXPECT_NE(err.find(std::string("  errno: ") + std::strerror(ENOENT)), std::string::npos) << err;
  EXPECT_EQ(after, 0);
  // The numbers line is the fourth of the five, hence the last but one of the second report.
  // ENOENT is 2.
  EXPECT_NE(g_sent[g_sent.size() - 2].find("= 2, "), std::string::npos) << "errno in the numbers line";
}

TEST_F(Severe, CheckLineAndReportOnlyForInternalAndExecutionErrors) {
  // These codes come back unchanged and cause no report, so ordinary failures do not fill the log.
  for (long rc : {256180L, 256274L, 256514L, 0L}) {
    EXPECT_EQ(isa_check_failed("a == b", "rc", "ret", "exec", 10, rc), rc);
  }
  EXPECT_TRUE(g_sent.empty());
  errno = EACCES;
  EXPECT_EQ(isa_check_failed("(p = f ()) != NULL", "RC_INTERNAL_ERROR", "ret", "exec", 11, 99), 99);
  EXPECT_EQ(g_sent.size(), 5u);
  // Each reported failure adds one full report of five lines, so the count goes from 5 to 10, and
  // the code is still passed back to the caller.
  EXPECT_EQ(isa_check_failed("i_sort_new EQ i_sort", "DBI_E_EXECERR", "ret", "exec_select", 12, DBI_E_EXECERR), DBI_E_EXECERR);
  EXPECT_EQ(g_sent.size(), 10u);
}

TEST_F(Severe, TheOpenDatabaseIsNamed) {
  // The path is attached with a trailing slash and reported without it.
  ASSERT_EQ(cat_db_attach("/tmp/somewhere/db/", "U"), 0);
  (void)isa_severe_error("exec", 1, 99);
  (void)cat_db_detach();
  ASSERT_EQ(g_sent.size(), 5u);
  EXPECT_EQ(g_sent[4], "E:  Ep_dbname = /tmp/somewhere/db Eflg_transact = 0 Eflg_trans_err = 0\n");
}

}  // namespace
