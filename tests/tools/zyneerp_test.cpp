// zyneerp as an administrator runs it: the list script (waiting send jobs,
// held and pending responses in that order, a routed response without a
// command line, the age limit), the end requests of a send job and of a
// response, release and delete through the EERP command with the reply
// printed, usage errors and a caller without privilege A that change
// nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/tables/okecbb.h"
#include "tests/support/site.h"
#include "tests/tools/job_rows.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

using tools::count_of;
using tools::run_tool;
using tools::ToolRun;

// The date text of hours_ago hours before now, as local time or UTC.
std::string hours_ago(int hours, bool utc) {
  const time_t t = std::time(nullptr) - static_cast<time_t>(hours) * 3600;
  struct tm tm {};
  if (utc)
    (void)gmtime_r(&t, &tm);
  else
    (void)localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

// A send job cn of send entry cnse in state status, ended hours ago, with
// its recipient row and the entry's file.
void put_send_job(int32_t cn, int32_t cnse, const char *status, const std::string &ended, const char *vdsn,
                  const char *file) {
  tools::put_kt(cn, "SK", status);
  SKelem sk = sk_row(cn, cnse, "BRAVO", "BRAVO", vdsn, "2026/01/02 03:04:05");
  put(sk.DTENDSEND, ended);
  ASSERT_EQ(insSKelem(&sk), 0);
  tools::put_et(cnse, cn, 0, 0, "BRAVO", vdsn);
  tools::put_vd(cnse, file);
}

// A response cn owed since avail (UTC) in state status; cnqe for a routed
// file.
void put_response(int32_t cn, const char *status, const std::string &avail, int32_t cnqe, const char *vdsn) {
  tools::put_kt(cn, "QS", status);
  QSelem qs{};
  qs.CN = cn;
  qs.CNIE = cnqe == 0 ? 5000 : 0;
  qs.CNQE = cnqe;
  qs.CNTRETRY = 2;
  put(qs.SIDORIG, "ALPHA");
  put(qs.SIDDEST, "BRAVO");
  put(qs.VDSN, vdsn);
  put(qs.DTAVAIL, avail);
  ASSERT_EQ(insQSelem(&qs), 0);
}

class Zyneerp : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = hours_ago(30, false);
    recent_ = hours_ago(19, false);
    avail_ = hours_ago(30, true);
    site_.in_db([this] {
      tools::put_kt(5000, "IE", "pn");
      put_send_job(300, 100, "pn", old_, "PAYROLL", "/data/pay roll.txt");
      put_send_job(310, 110, "pn", recent_, "RECENT", "/data/recent.txt");
      put_send_job(320, 120, "en", old_, "DONE", "/data/done.txt");
      put_response(400, "hn", avail_, 0, "HELD");
      put_response(410, "qn", avail_, 0, "OWED");
      put_response(420, "qn", avail_, 77, "ROUTED");
      put_response(430, "en", avail_, 0, "ENDED");
    });
  }
  std::string tables() const { return site_.read([] { return tools::job_tables(); }); }
  // The list without its first two lines (the interpreter and the time).
  static std::string body(const std::string &out) {
    size_t at = out.find('\n');
    if (at != std::string::npos) at = out.find('\n', at + 1);
    return at == std::string::npos ? out : out.substr(at + 1);
  }
  std::string sk300() const {
    return "# SK: SIDDEST = BRAVO, DTENDED = " + old_ +
           ", VDSN = PAYROLL, DSNLOCAL= /data/pay roll.txt\n# zyneerp -c -n 300\n\n";
  }
  std::string sk310() const {
    return "# SK: SIDDEST = BRAVO, DTENDED = " + recent_ +
           ", VDSN = RECENT, DSNLOCAL= /data/recent.txt\n# zyneerp -c -n 310\n\n";
  }
  std::string held() const {
    return "# QS: SIDORIG= ALPHA, SIDDEST = BRAVO, DTAVAIL = " + avail_ +
           ", VDSN = HELD RETRY = 2 STATUS = h\n# zyneerp -r -n 400\n\n# zyneerp -d -n 400\n\n";
  }
  std::string pending() const {
    return "# QS: SIDORIG= ALPHA, SIDDEST = BRAVO, DTAVAIL = " + avail_ +
           ", VDSN = OWED RETRY = 2 STATUS = q\n# zyneerp -e -n 410\n\n"
           "# QS: SIDORIG= ALPHA, SIDDEST = BRAVO, DTAVAIL = " +
           avail_ + ", VDSN = ROUTED RETRY = 2 STATUS = q\n# !!! Is QS for routing job (QS=420, QE=77)!!!\n\n";
  }

  Site site_{"ALPHA"};
  std::string old_, recent_, avail_;
};

TEST_F(Zyneerp, TheListIsAScriptOfCommentedCallsInItsOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"-l", "-t", "20"}, sk300() + held() + pending()},  // 19 hours ago is not older than 20
      {{"-l"}, sk300() + sk310() + held() + pending()},
      {{"-l", "-q", "-t20"}, pending()},
      {{"-q", "-l", "-s", "-t", "20"}, sk300() + pending()},  // the order is the tool's, not the options'
      {{"-l", "-h", "-t", "40"}, ""},
  };
  const std::string before = tables();
  for (const Case &c : cases) {
    const ToolRun r = run_tool(site_, "zyneerp", c.args);
    ASSERT_EQ(r.code, 0) << c.args.size() << r.out << r.err;
    EXPECT_EQ(r.out.rfind("#!/bin/sh\n# Log created at ", 0), 0u) << r.out;
    EXPECT_EQ(body(r.out), "\n" + c.expected) << c.args[0] << " " << c.args.size();
  }
  EXPECT_EQ(tables(), before);
}

TEST_F(Zyneerp, TheListRunByTheShellDoesNothing) {
  const ToolRun r = run_tool(site_, "zyneerp", {"-l"});
  ASSERT_EQ(r.code, 0) << r.err;
  TempDir dir;
  const std::string script = dir.file("eerp.sh");
  write_file(script, r.out);
  const std::string before = tables();
  EXPECT_EQ(std::system(("/bin/sh " + script + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(tables(), before);
}

TEST_F(Zyneerp, UsageErrorsShowTheUsageAndChangeNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"-c", "-e", "-n", "300"}, {"-c"}, {"-r", "-n", "0"}, {}, {"-l", "-x"}, {"-n", "300"}, {"-d", "-n", "4x"},
      {"-l", "-t"}};
  const std::string before = tables();
  for (const auto &args : cases) {
    const ToolRun r = run_tool(site_, "zyneerp", args);
    EXPECT_EQ(r.code, 1) << args.size() << r.out << r.err;
    EXPECT_EQ(count_of(r.err, "\nzyneerp - HANDLE EERP EXTERN\n"), 1) << r.err;
    EXPECT_EQ(count_of(r.err, "\tzyneerp -l -s -t 20\n"), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const ToolRun info = run_tool(site_, "zyneerp", {"-?"});
  EXPECT_EQ(info.code, 0);
  EXPECT_EQ(count_of(info.err, "\nzyneerp - HANDLE EERP EXTERN\n"), 1) << info.err;
  EXPECT_EQ(tables(), before);
}

TEST_F(Zyneerp, EndingASendJobOrAResponseRequestsTheEndOnce) {
  for (const char *mode : {"-c", "-e"}) {
    const std::string cn = mode[1] == 'c' ? "300" : "410";
    const ToolRun r = run_tool(site_, "zyneerp", {mode, "-n" + cn});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "zyneerp: command " + cn + " is being ended\n");
    const std::string req = site_.read([&] {
      ECelem ec{};
      KTelem kt{};
      const int rc = getECelemByCncmd(std::stoi(cn), &ec);
      (void)getKTStatusByCn(std::stoi(cn), &kt);
      return std::to_string(rc) + ":" + ec.STATUSCN + ":" + kt.STATUS;
    });
    EXPECT_EQ(req, "0:e:pn") << cn;
    // A second end of the same command is refused while the first waits.
    const std::string before = tables();
    const ToolRun again = run_tool(site_, "zyneerp", {mode, "-n", cn});
    EXPECT_EQ(again.code, 99) << again.out;
    EXPECT_EQ(count_of(again.out, "zyneerp: command " + cn + " could not be ended (rc = 12)"), 1) << again.out;
    EXPECT_EQ(tables(), before);
  }
}

TEST_F(Zyneerp, ReleaseAndDeleteRunTheResponseCommandAndPrintItsReply) {
  const ToolRun rel = run_tool(site_, "zyneerp", {"-r", "-n", "400"});
  ASSERT_EQ(rel.code, 0) << rel.out << rel.err;
  EXPECT_EQ(rel.out, "Command executed: eerp/r cmdid=400\n");
  EXPECT_EQ(site_.read([] {
    KTelem kt{};
    (void)getKTStatusByCn(400, &kt);
    return std::string(kt.STATUS);
  }),
            "qn");
  const ToolRun del = run_tool(site_, "zyneerp", {"-d", "-n", "400"});
  ASSERT_EQ(del.code, 0) << del.out << del.err;
  EXPECT_EQ(del.out, "Command executed: EERP /DELETE\n");
  EXPECT_EQ(site_.read([] {
    ECelem ec{};
    return std::to_string(getECelemByCncmd(400, &ec));
  }),
            "0");
  // No such response: the command's reply and the failure.
  const std::string before = tables();
  const ToolRun none = run_tool(site_, "zyneerp", {"-r", "-n", "999"});
  EXPECT_EQ(none.code, 99) << none.out;
  EXPECT_EQ(count_of(none.out, "zyneerp: the response 999 was not released (rc = "), 1) << none.out;
  EXPECT_EQ(none.out.rfind("Command EERP: invalid CMDID 999.\n", 0), 0u) << "the command's reply first: " << none.out;
  EXPECT_EQ(tables(), before);
}

TEST_F(Zyneerp, ACallerWithoutPrivilegeAIsRefused) {
  tools::set_privilege(site_, "U");
  const std::string before = tables();
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"-l"}, {"-r", "-n", "400"}, {"-c", "-n", "300"}}) {
    const ToolRun r = run_tool(site_, "zyneerp", args);
    EXPECT_EQ(r.code, 89) << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "# zyneerp"), 0) << r.out;
  }
  EXPECT_EQ(tables(), before);
}

}  // namespace
}  // namespace zyn::test
