// zyncleanup as an administrator runs it: the rows of every job table that
// have lost their command row are deleted and counted, rows whose command
// row exists stay whatever its status; a recipient row that lost one of its
// commands goes with the command rows of its other numbers; a table of
// 12,000 orphans; the report's lines and the summary's order; a running
// monitor or transmitter (its mark held), a caller without privilege A and
// bad options are refused with nothing deleted.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/rpxunq.h"
#include "core/db/txguard.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/tools/job_rows.h"
#include "tests/tools/mark_holder.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

using tools::count_of;
using tools::MarkHolder;
using tools::run_tool;
using tools::ToolRun;

// A row of a table keyed by CN with nothing else set but the texts the
// table needs.
template <class Row>
void put_row(int32_t cn, int (*ins)(Row*)) {
  Row r{};
  r.CN = cn;
  ASSERT_EQ(ins(&r), 0) << cn;
}

// One row of each of the thirteen single-number tables at number base + i
// (i = 0 .. 12, in the order the tool checks them), each with a command row
// when kept, then status cycles through the given states.
void fill_tables(int32_t base, bool kept) {
  using namespace tools;
  static const char* const kStates[] = {"qn", "wn", "hn", "en", "dn", "cn"};
  if (kept)
    for (int i = 0; i < 13; ++i) put_kt(base + i, "SE", kStates[i % 6]);
  BBelem bb{};
  bb.CN = base + 0;
  put(bb.UID, "U1");
  put(bb.SID, "ALPHA");
  put(bb.MSGTEXTBB, "hello");
  ASSERT_EQ(insBBelem(&bb), 0);
  ECelem ec{};
  ec.CN = base + 1;
  put(ec.STATUSCN, "e");
  ASSERT_EQ(insECelem(&ec), 0);
  put_ie(base + 2, "IN", "2026/01/03 04:05:06");
  put_iz(base + 3, base + 2, "/tmp/x");
  JSelem js{};
  js.CN = base + 4;
  put(js.VDSN, "*");
  put(js.BATCHJOB, "/bin/true");
  ASSERT_EQ(insJSelem(&js), 0);
  LMelem lm{};
  lm.CN = base + 5;
  put(lm.MSGCLASS, "I");
  put(lm.MSGTEXTLM, "log me");
  ASSERT_EQ(insLMelem(&lm), 0);
  OKelem ok{};
  ok.CN = base + 6;
  put(ok.CID, "ZYNBAT");
  put(ok.TEXTOK, "stop");
  ASSERT_EQ(insOKelem(&ok), 0);
  QEelem qe{};
  qe.CN = base + 7;
  put(qe.SIDNEIGHB, "BRAVO");
  put(qe.VDSN, "IN");
  ASSERT_EQ(insQEelem(&qe), 0);
  put_qs(base + 8, 0);
  REelem re{};
  re.CN = base + 9;
  put(re.UIDLOCAL, "U1");
  put(re.VDSN, "*");
  put(re.DSNLOCAL, "/tmp/in");
  ASSERT_EQ(insREelem(&re), 0);
  put_se(base + 10);
  put_sk(base + 11, 0, "OUT", "2026/01/02 03:04:05");
  put_vd(base + 12, "/tmp/out");
}

std::string tables(const Site& site) {
  return site.read([] { return tools::job_tables(); });
}

TEST(Zyncleanup, DeletesAndCountsTheOrphansOfEveryTableAndKeepsTheRest) {
  Site site("ALPHA");
  site.in_db([] {
    fill_tables(100, false);  // orphans
    fill_tables(200, true);   // kept, whatever their status
    using namespace tools;
    // A recipient row whose send job lost its command row: the send
    // entry's command row and the ET row go too.
    put_kt(501, "SE");
    put_et(501, 502, 0, 0, "BRAVO", "LOST");
    // A complete recipient row stays.
    put_kt(601, "SE");
    put_kt(602, "SK", "en");
    put_et(601, 602, 0, 0, "BRAVO", "KEPT");
  });
  const ToolRun r = run_tool(site, "zyncleanup", {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::string kept;
  for (const char* t : {"KT:200,201,202,203,204,205,206,207,208,209,210,211,212,601,602,;", "ET:601/602/0/0,;",
                        "BB:200,;", "EC:201,;", "IE:202,;", "IZ:203,;", "JS:204,;", "LM:205,;", "OK:206,;",
                        "QE:207,;", "QS:208,;", "RE:209,;", "SE:210,;", "SK:211,;", "VD:212,;"})
    kept += t;
  EXPECT_EQ(tables(site), kept);

  // The report: each table's lines, then the summary in counter order.
  for (const char* line :
       {"cleanup started\n", "2 entries found in ET \n", "checking ET 2 entries\n ", "rc_sql = 24200000\n",
        "set error for sk 502\n", "delete KT : 501\n", "delete KT : 502\n", "delete ET : 501 502 0 0 \n",
        "found 2 entries in BB \n", "checking BB 2 entries\n ", "delete BB : 100\n", "found 2 entries in EC \n",
        "2 entries found in IE \n", "delete IE : 102\n", "delete QS : 108\n", "2 entries found in SE \n",
        "delete SE : 110\n", "delete VD : 112\n"})
    EXPECT_EQ(count_of(r.out, line), 1) << line << "\n" << r.out;
  EXPECT_EQ(count_of(r.out, "delete VD : 212"), 0) << r.out;
  const std::string summary =
      "\n\n\nsummery:\n\n1 entries in KT deleted\n1 entries in ET deleted\n1 entries in BB deleted\n"
      "1 entries in EC deleted\n1 entries in IE deleted\n1 entries in IZ deleted\n1 entries in JS deleted\n"
      "1 entries in LM deleted\n1 entries in OK deleted\n1 entries in QE deleted\n1 entries in QS deleted\n"
      "1 entries in RE deleted\n1 entries in SE deleted\n1 entries in SK deleted\n1 entries in VD deleted\n"
      "cleanup ended \n";
  ASSERT_GE(r.out.size(), summary.size());
  EXPECT_EQ(r.out.substr(r.out.size() - summary.size()), summary) << r.out;
}

TEST(Zyncleanup, EmptyTablesGiveOnlyTheirFoundLinesAndAnEmptySummary) {
  Site site("ALPHA");
  const ToolRun r = run_tool(site, "zyncleanup", {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(count_of(r.out, "checking"), 0) << r.out;
  EXPECT_EQ(count_of(r.out, "0 entries found in ET \n"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "found 0 entries in EC \n"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "0 entries found in VD \n"), 1) << r.out;
  const std::string tail = "cleanup started\n0 entries found in ET \nfound 0 entries in BB \n";
  EXPECT_NE(r.out.find(tail), std::string::npos) << r.out;
  const std::string end = "0 entries found in VD \n\n\n\nsummery:\n\ncleanup ended \n";
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
}

TEST(Zyncleanup, ATableOfTwelveThousandOrphansIsCleanedWhole) {
  Site site("ALPHA");
  site.in_db(
      [] {
        zyn::sql::TxGuard tx;  // one transaction: the rows are written at once
        for (int32_t cn = 1; cn <= 12000; ++cn) tools::put_vd(cn, "/tmp/f");
        tools::put_kt(12001, "SE");
        tools::put_vd(12001, "/tmp/kept");
        ASSERT_EQ(tx.commit(), 0);
      },
      60000);
  const ToolRun r = run_tool(site, "zyncleanup", {});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("12001 entries found in VD \nchecking VD 12001 entries\n "), std::string::npos);
  EXPECT_EQ(count_of(r.out, "delete VD : "), 12000);
  EXPECT_NE(r.out.find("\nsummery:\n\n12000 entries in VD deleted\ncleanup ended \n"), std::string::npos);
  EXPECT_EQ(site.read([] { return tools::numbers_of("VD", getVDelemList); }), "VD:12001,;");
}

TEST(Zyncleanup, ACommandTableThatCannotBeReadDeletesNothing) {
  Site site("ALPHA");
  site.in_db([] {
    fill_tables(100, false);
    tools::put_et(501, 502, 0, 0, "BRAVO", "LOST");
  });
  std::string table;
  for (const std::string& name : dir_entries(site.db_dir()))
    if (name == "KT.DB" || name == "kt.DB" || name == "KT.db" || name == "kt.db") table = site.db_dir() + "/" + name;
  ASSERT_FALSE(table.empty()) << "the command table's file";
  const std::string before = site.read([] {
    return tools::et_numbers() + tools::numbers_of("BB", getBBelemList) + tools::numbers_of("VD", getVDelemList);
  });
  write_file(table, std::string(8192, 'x'));
  const ToolRun r = run_tool(site, "zyncleanup", {});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(count_of(r.out, "delete "), 0) << r.out << r.err;
  EXPECT_EQ(count_of(r.out, "set error for"), 0) << r.out;
  EXPECT_EQ(count_of(r.out, "rc_sql = "), 2) << r.out;  // the two numbers of the ET row
  EXPECT_EQ(count_of(r.out, "checking "), 14) << r.out;
  EXPECT_NE(r.out.find("cleanup ended \n"), std::string::npos) << r.out;
  EXPECT_EQ(site.read([] {
    return tools::et_numbers() + tools::numbers_of("BB", getBBelemList) + tools::numbers_of("VD", getVDelemList);
  }),
            before);
}


TEST(Zyncleanup, IsRefusedWhileTheMonitorOrTheTransmitterRuns) {
  Site site("ALPHA");
  site.in_db([] { fill_tables(100, false); });
  const std::string before = tables(site);
  for (const char* mark : {"MONITOR", "ZYNXMT"}) {
    MarkHolder holder(site, mark);
    ASSERT_TRUE(holder.held()) << mark;
    const ToolRun r = run_tool(site, "zyncleanup", {});
    EXPECT_EQ(r.code, 99) << mark;
    EXPECT_NE(r.out.find(std::string("E: The mark ") + mark + " of this installation is held"), std::string::npos)
        << r.out;
    EXPECT_EQ(count_of(r.out, "cleanup started"), 0) << r.out;
    EXPECT_EQ(tables(site), before) << mark;
  }
}

TEST(Zyncleanup, RefusesACallerWithoutPrivilegeAAndBadOptions) {
  Site site("ALPHA");
  site.in_db([] { fill_tables(100, false); });
  const std::string before = tables(site);
  struct Case {
    std::vector<std::string> args;
    std::string privilege;
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, "U", 89, {"E: The current user does not hold privilege A"}},
      {{"-x"}, "A", 99, {"E: usage: zyncleanup [-E<file>] [-L<letter>]"}},
      {{"-E"}, "A", 99, {"E: Option -E needs a value", "E: usage: zyncleanup"}},
      {{"-E" + site.file("none.dat")}, "A", 57, {"zyncleanup: ZYNENV names " + site.file("none.dat")}},
  };
  for (const Case& c : cases) {
    tools::set_privilege(site, c.privilege);
    const ToolRun r = run_tool(site, "zyncleanup", c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    for (const std::string& line : c.lines)
      EXPECT_NE((r.out + r.err).find(line), std::string::npos) << line << "\n" << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "cleanup started"), 0) << r.out;
    EXPECT_EQ(tables(site), before);
  }
  // The options in either case, and the first argument that is none ends
  // them.
  const ToolRun r = run_tool(site, "zyncleanup", {"/l" + std::string("E"), "-e" + site.env_file(), "rest", "-x"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(tables(site), before);
}

}  // namespace
}  // namespace zyn::test
