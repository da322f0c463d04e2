// zyncheckdb as an administrator runs it: the reports of a database with
// complete and incomplete jobs, orphan rows of every checked table and a
// routed file equal their golden files; the script deletes nothing as it
// is written and exactly the row of the one line made active; -T -C -d
// deletes one row and only after its -T and -C; an empty database; a
// caller without privilege A; bad command lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/job_rows.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

using tools::run_tool;
using tools::ToolRun;

const std::string kGolden = std::string(ZYN_SOURCE_DIR) + "/tests/tools/golden/zyncheckdb/";

// Every place of from in text replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Complete jobs, the two incomplete ones, an orphan of each checked table
// and a routed file.
void fill(const Site& site) {
  site.in_db([] {
    using namespace tools;
    // A complete send job with its send command (101, 102).
    put_kt(101, "SE");
    put_se(101);
    put_vd(101, "/data/out/report.txt");
    put_kt(102, "SK");
    put_sk(102, 101, "REPORT", "2026/01/02 03:04:05");
    put_et(101, 102, 0, 0, "BRAVO", "REPORT");
    // A send entry without its file description (111, 112).
    put_kt(111, "SE");
    put_se(111);
    put_kt(112, "SK", "wn");
    put_sk(112, 111, "LOST", "2026/01/02 03:04:06");
    put_et(111, 112, 0, 0, "BRAVO", "LOST");
    // A complete receive job whose delivery has ended (201, 202).
    put_kt(201, "IE");
    put_ie(201, "INVOICE", "2026/01/03 04:05:06");
    put_vd(201, "/data/in/invoice.txt");
    put_kt(202, "IZ", "en");
    put_iz(202, 201, "/data/tmp/invoice.tmp");
    put_et(0, 0, 201, 202, "ALPHA", "INVOICE");
    // A received file without its command row (211).
    put_ie(211, "ORDERS", "2026/01/03 04:05:07");
    put_vd(211, "/data/in/orders file.txt");
    put_et(0, 0, 211, 0, "ALPHA", "ORDERS");
    // Rows nothing refers to.
    put_vd(301, "/data/out/old.txt");
    put_se(302);
    put_sk(303, 0, "OLD", "2026/01/04 05:06:07");
    put_ie(304, "OLDIN", "2026/01/04 05:06:08");
    put_iz(305, 0, "/data/tmp/old.tmp");
    put_qs(306, 0);
    // A routed file: all four numbers set.
    put_et(401, 402, 403, 404, "CHARLIE", "ROUTED");
  });
}

// Runs the script with /bin/sh as an administrator would: the Site's
// environment file, the programs of the build first in PATH.  Its exit code;
// what it wrote is in log.
int run_script(const Site& site, const std::string& script, const std::string& log) {
  const std::string env = site.env_file();
  const std::string path = Site::program("") + ":/usr/bin:/bin";
  return wait_child(spawn([&] {
                      ::setenv("ZYNENV", env.c_str(), 1);
                      ::setenv("PATH", path.c_str(), 1);
                      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                      if (fd >= 0) {
                        ::dup2(fd, 1);
                        ::dup2(fd, 2);
                      }
                      ::execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
                      return 127;
                    }),
                    30000);
}

std::string tables(const Site& site) {
  return site.read([] { return tools::job_tables(); });
}

TEST(Zyncheckdb, ReportsEqualTheirGoldenFiles) {
  Site site("ALPHA");
  fill(site);
  TempDir out;
  const std::string base = out.file("check");
  const ToolRun r = run_tool(site, "zyncheckdb", {"-o" + base});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(base), "");
  EXPECT_EQ(read_file(base + ".ok"), read_file(kGolden + "fixture.ok"));
  EXPECT_EQ(read_file(base + ".err"), read_file(kGolden + "fixture.err"));
  EXPECT_EQ(read_file(base + ".bat"), read_file(kGolden + "fixture.bat"));
  EXPECT_EQ(r.out, replaced(read_file(kGolden + "fixture.summary"), "@OUT@", base));
  struct stat st {};
  ASSERT_EQ(::stat((base + ".bat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Zyncheckdb, WithoutOutputNameEverythingGoesToStandardOutput) {
  Site site("ALPHA");
  fill(site);
  const ToolRun r = run_tool(site, "zyncheckdb", {});
  ASSERT_EQ(r.code, 0) << r.err;
  // The streams interleave; each report's first entry is there, and the
  // summary closes the output.
  EXPECT_NE(r.out.find("\nSendjob 101 korrekt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nSendjob 111 inkonsistent! \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("# zyncheckdb -T SE -C 111 -d\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Anzahl gepruefter QS-Eintraege:            1 \n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("zu entfernen.\n\n\n"), r.out.size() - std::string("zu entfernen.\n\n\n").size());
}

TEST(Zyncheckdb, TheScriptDeletesNothingUntilALineIsMadeActive) {
  Site site("ALPHA");
  fill(site);
  const std::string before = tables(site);
  TempDir out;
  const std::string base = out.file("check");
  ASSERT_EQ(run_tool(site, "zyncheckdb", {"-o" + base}).code, 0);
  const std::string script = read_file(base + ".bat"), log = out.file("sh.log");
  ASSERT_EQ(run_script(site, base + ".bat", log), 0) << read_file(log);
  EXPECT_EQ(tables(site), before);

  const std::string line = "# zyncheckdb -T VD -C 301 -d\n";
  ASSERT_NE(script.find(line), std::string::npos) << script;
  write_file(base + ".bat", replaced(script, line, "zyncheckdb -T VD -C 301 -d\n"));
  ASSERT_EQ(run_script(site, base + ".bat", log), 0) << read_file(log);
  EXPECT_EQ(tables(site), replaced(before, "VD:101,201,211,301,;", "VD:101,201,211,;"));
}

TEST(Zyncheckdb, AFileNameWithALineEndStaysInsideItsComment) {
  Site site("ALPHA");
  site.in_db([] {
    using namespace tools;
    put_kt(101, "SE");
    put_se(101);
    put_vd(101, "/data/out/a.txt");
    put_et(101, 0, 0, 0, "BRAVO", "A");
    // A send job without its send entry, whose file name holds a command.
    put_kt(111, "SE");
    put_vd(111, "/data/x\nzyncheckdb -T KT -C 101 -d\n");
    put_et(111, 0, 0, 0, "BRAVO", "B");
  });
  const std::string before = tables(site);
  TempDir out;
  const std::string base = out.file("check"), log = out.file("sh.log");
  ASSERT_EQ(run_tool(site, "zyncheckdb", {"-o" + base}).code, 0);
  EXPECT_NE(read_file(base + ".bat").find("\n# /data/x?zyncheckdb -T KT -C 101 -d? sollte um 0 von  an BRAVO als B"),
            std::string::npos)
      << read_file(base + ".bat");
  ASSERT_EQ(run_script(site, base + ".bat", log), 0) << read_file(log);
  EXPECT_EQ(tables(site), before);
}

TEST(Zyncheckdb, DeletesTheRowOfTheTableAndNumberBeforeEachD) {
  Site site("ALPHA");
  fill(site);
  const std::string before = tables(site);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> changes;  // in the tables' text
  } cases[] = {
      {{"-d", "-T", "SE", "-C", "302"}, {}},
      {{"-T", "SE", "-C", "302"}, {}},
      {{"-TSE", "-C302", "-d"}, {{"SE:101,111,302,;", "SE:101,111,;"}}},
      {{"-T", "ET", "-C", "111", "-d", "-T", "KT", "-C", "112", "-d"},
       {{"111/112/0/0,", ""}, {"KT:101,102,111,112,", "KT:101,102,111,"}}},
  };
  std::string now = before;
  for (const Case& c : cases) {
    const ToolRun r = run_tool(site, "zyncheckdb", c.args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Zusammenfassung"), std::string::npos) << r.out;
    for (const auto& [from, to] : c.changes) {
      ASSERT_NE(now.find(from), std::string::npos) << from << " in " << now;
      now = replaced(now, from, to);
    }
    EXPECT_EQ(tables(site), now) << c.args[0] << c.args[1];
  }
}

TEST(Zyncheckdb, AnEmptyDatabaseGivesZeroCountsAndTheHeaders) {
  Site site("ALPHA");
  TempDir out;
  const std::string base = out.file("empty");
  const ToolRun r = run_tool(site, "zyncheckdb", {"-o" + base});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, replaced(read_file(kGolden + "empty.summary"), "@OUT@", base));
  EXPECT_EQ(read_file(base + ".ok"), read_file(kGolden + "empty.ok"));
  EXPECT_EQ(read_file(base + ".err"), read_file(kGolden + "empty.ok"));
  EXPECT_EQ(read_file(base + ".bat"), read_file(kGolden + "empty.bat"));
}

TEST(Zyncheckdb, ATableThatCannotBeReadEndsTheCheckWithoutAReport) {
  Site site("ALPHA");
  fill(site);
  std::string table;
  for (const std::string& name : dir_entries(site.db_dir()))
    if (name == "ET.DB" || name == "et.DB" || name == "ET.db" || name == "et.db") table = site.db_dir() + "/" + name;
  ASSERT_FALSE(table.empty()) << "the recipient table's file";
  write_file(table, std::string(8192, 'x'));
  TempDir out;
  const std::string base = out.file("check");
  const ToolRun r = run_tool(site, "zyncheckdb", {"-o" + base});
  EXPECT_EQ(r.code, 99) << r.out << r.err;
  EXPECT_NE(r.err.find("zyncheckdb: getETelemList failed (rc = "), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Zusammenfassung"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(base + ".bat"), "");
}

TEST(Zyncheckdb, RefusesACallerWithoutPrivilegeA) {
  Site site("ALPHA");
  fill(site);
  const std::string before = tables(site);
  tools::set_privilege(site, "U");
  TempDir out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o" + out.file("check")}, std::vector<std::string>{"-TSE", "-C302", "-d"}}) {
    const ToolRun r = run_tool(site, "zyncheckdb", args);
    EXPECT_EQ(r.code, 89) << r.out << r.err;
    EXPECT_NE(r.out.find("E: The current user does not hold privilege A"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(out.file("check.ok")));
  EXPECT_EQ(tables(site), before);
}

TEST(Zyncheckdb, RefusesBadCommandLinesWithTheUsageText) {
  Site site("ALPHA");
  TempDir out;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-?"}, "Usage: zyncheckdb [?o:dT:C:] \n"},
      {{"-x"}, "Usage: zyncheckdb [?o:dT:C:] \n"},
      {{"-o"}, "Usage: zyncheckdb [?o:dT:C:] \n"},
      {{"report"}, "Usage: zyncheckdb [?o:dT:C:] \n"},
      {{"-TSE", "-Cabc", "-d"}, "zyncheckdb: 'abc' is no command number\n"},
      {{"-TXX", "-C5", "-d"}, "zyncheckdb: table 'XX' has no delete"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(site, "zyncheckdb", c.args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << ": " << r.err;
  }
  const ToolRun r = run_tool(site, "zyncheckdb", {"-o" + out.file("none/check")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("can't open outputfile '" + out.file("none/check") + "'"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zyn::test
