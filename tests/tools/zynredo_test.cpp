// zynredo as an administrator runs it: the list of the open entries of a
// redo log as a shell script (held, released, pending, finished and deleted
// entries, lines after the time limit ignored), the list of all entries with
// their ending lines, basis files read before the log, patterns that match
// nothing, and the usage errors; -p and -e on the send entry whose own
// recipient row matches, all rows or none.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/station.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/job_rows.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

using tools::count_of;
using tools::run_tool;
using tools::ToolRun;

const std::string kGolden = std::string(ZYN_SOURCE_DIR) + "/tests/tools/golden/zynredo/";

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(Zynredo, TheListsOfAFixtureLogEqualTheirGoldenScripts) {
  TempDir dir;
  const std::string log = dir.file("redo.log");
  write_file(log, read_file(kGolden + "redo.log"));
  for (const char *mode : {"l", "a"}) {
    const ToolRun r = run_tool("zynredo", {std::string("-") + mode, "-f" + log, "-t", "2026/01/05 11:00:00"}, "");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, replaced(read_file(kGolden + "list_" + mode + ".sh"), "<LOG>", log)) << mode;
  }
}

TEST(Zynredo, ABasisFileIsReadFirstAndPatternsTakeEveryMatch) {
  TempDir dir;
  // The basis holds the open entry 201 and the entry 202 that the log
  // finishes; the log, in two rotated files, adds 203.
  write_file(dir.file("dynamic.dat"),
             "2026/01/04 08:00:00      201 BRAVO        zynsce  -d/data/x -vX -gALPHA -sBRAVO -T\"2026/01/04 08:00:00\"\n"
             "2026/01/04 08:00:00      202 BRAVO        zynsce  -d/data/y -vY -gALPHA -sBRAVO -T\"2026/01/04 08:00:00\"\n");
  write_file(dir.file("redo.log.1"), "2026/01/05 08:00:00      202 BRAVO        finished (file sent)\n");
  write_file(dir.file("redo.log.2"),
             "2026/01/05 09:00:00      203 ALPHA        zynie   -f/tmp/z -vZ -sALPHA -dBRAVO -rU -iA -oA -m0 "
             "-t\"2026/01/05 09:00:00\"\n");
  const ToolRun r = run_tool("zynredo", {"-l", "-b" + dir.file("dyn*.dat"), "-f", dir.file("redo.log.*"),
                                         "-t2026/01/06 00:00:00"},
                             "");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string expected =
      "#!/bin/sh\n"
      "# Reading entries till 2026/01/06 00:00:00 from '" + dir.file("dynamic.dat") + "'...\n"
      "# Reading entries till 2026/01/06 00:00:00 from '" + dir.file("redo.log.1") + "'...\n"
      "# Reading entries till 2026/01/06 00:00:00 from '" + dir.file("redo.log.2") + "'...\n"
      "# List of not finished entries:\n"
      "zynsce  -d/data/x -vX -gALPHA -sBRAVO -T\"2026/01/04 08:00:00\"\n"
      "zynie   -f/tmp/z -vZ -sALPHA -dBRAVO -rU -iA -oA -m0 -t\"2026/01/05 09:00:00\"\n"
      "# done.\n";
  EXPECT_EQ(r.out, expected);
  const ToolRun none = run_tool("zynredo", {"-l", "-f" + dir.file("nothing*")}, "");
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(count_of(none.out, "# Can't open path '" + dir.file("nothing*") + "'\n"), 1) << none.out;
  EXPECT_EQ(count_of(none.out, "# List of not finished entries:\n# done.\n"), 1) << none.out;
}

TEST(Zynredo, UsageErrorsListNothing) {
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{}, {"-x"}, {"-l", "-f"}, {"-lq"}}) {
    const ToolRun r = run_tool("zynredo", args, "");
    EXPECT_EQ(r.code, 1) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(count_of(r.err, "usage: zynredo"), 1) << r.err;
  }
}

// Send entry cn of ALPHA (not split yet) to BRAVO for file vdsn.
void put_entry(int32_t cn, const char *vdsn) {
  tools::put_kt(cn, "SE", "qn");
  tools::put_se(cn, "ALPHA");
  tools::put_vd(cn, "/data/out.dat");
  tools::put_et(cn, 0, 0, 0, "BRAVO", vdsn);
}

// Entries 100 (file OTHER) and 200 (file PAY) of ALPHA to BRAVO, BRAVO
// known and reached directly.
void fill(const Site &site) {
  site.in_db([] {
    STelem st{};
    put(st.SID, "BRAVO");
    put(st.NETID, "NET");
    put(st.STATNAME, "Bravo");
    put(st.SIDTYP, "P");
    ASSERT_EQ(insSTelem(&st), 0);
    OPelem op{};
    put(op.SID, "BRAVO");
    put(op.ODETTEID, "OBRAVO");
    ASSERT_EQ(insOPelem(&op), 0);
    ASSERT_EQ(zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES(?, ?, ?)",
                             zyn::sql::in("BRAVO", "BRAVO", static_cast<int16_t>(10))),
              0);
    put_entry(100, "OTHER");
    put_entry(200, "PAY");
  });
}

// The state of entry cn: its command, its recipient rows, its send job's
// command and availability time.
std::string state_of(int32_t cn) {
  KTelem kt{};
  (void)getKTStatusByCn(cn, &kt);
  ETelem et{};
  (void)getETelemByCnse(cn, &et);
  std::string out = std::to_string(cn) + ":" + kt.STATUS + " ET " + et.STATUSET;
  if (et.CNSK != 0) {
    KTelem job{};
    SKelem sk{};
    (void)getKTelemByCn(et.CNSK, &job);
    (void)getSKelemByCn(et.CNSK, &sk);
    out += std::string(" SK ") + job.STATUS + "/" + std::to_string(job.PRIORITY) + "/" + sk.DTAVAIL;
  }
  return out;
}

// Sets entry ALPHA/BRAVO/PAY (named in other cases) with mode: entry 200
// changes to state, entry 100 (the first of ALPHA, whose own recipient
// names another file) stays, and the redo log gets redo for 200.
void set_and_check(const char *mode, const std::string &state, const std::string &redo) {
  Site site("ALPHA");
  TempDir logs;
  site.add_env("BACKUP = 'ON'\nREDOLOGFILE = '" + logs.file("redo.log") + "'\n");
  fill(site);
  const ToolRun r = run_tool(site, "zynredo", {mode, "-salpha", "-dBRAVO", "-vpay", "-t", "2026/01/05 11:10:00"});
  ASSERT_EQ(r.code, 0) << mode << r.out << r.err;
  EXPECT_EQ(r.out, std::string("Status for Send Entry 200 set to '") + (mode[1] == 'p' ? "pn" : "en") + "'.\n");
  EXPECT_EQ(site.read([] { return state_of(100) + "|" + state_of(200); }), "100:qn ET qn|" + state) << mode;
  EXPECT_EQ(count_of(read_file(logs.file("redo.log")), "      200 BRAVO        " + redo), 1)
      << read_file(logs.file("redo.log"));
  // Split already: no entry left to set.
  const ToolRun again = run_tool(site, "zynredo", {mode, "-sALPHA", "-dBRAVO", "-vPAY", "-t2026/01/05 11:10:00"});
  EXPECT_EQ(again.code, 99);
  EXPECT_EQ(again.out, "Can't find Send Entry!\n");
}

TEST(Zynredo, PendingTakesTheEntryWhoseOwnRecipientMatches) {
  set_and_check("-p", "200:pn ET qn SK pn/40/2026/01/05 11:10:00",
                "zynredo -p -sALPHA -dBRAVO -vPAY -t\"2026/01/05 11:10:00\"");
}

TEST(Zynredo, EndedTakesTheEntryWhoseOwnRecipientMatchesAndEndsItsRecipients) {
  set_and_check("-e", "200:en ET en SK en/40/2026/01/05 11:10:00", "finished (simulated)");
}

TEST(Zynredo, AFailingStepOfPendingChangesNoRow) {
  Site site("ALPHA");
  fill(site);
  // The send job's command number is taken by a foreign command row: the
  // split fails after the entry's rows were touched.
  site.in_db([] {
    int32_t cn = 0;
    ASSERT_EQ(rpddcn(&cn), 0);
    tools::put_kt(cn + 1, "BB", "en");
  });
  const std::string before = site.read([] { return tools::job_tables() + state_of(100) + "|" + state_of(200); });
  const ToolRun r = run_tool(site, "zynredo", {"-p", "-sALPHA", "-dBRAVO", "-vPAY", "-t", "2026/01/05 11:10:00"});
  EXPECT_EQ(r.code, 99) << r.out << r.err;
  EXPECT_EQ(count_of(r.out, "failed (rc = "), 1) << r.out;
  EXPECT_EQ(site.read([] { return tools::job_tables() + state_of(100) + "|" + state_of(200); }), before);
}

TEST(Zynredo, TheDumpThenTheLogGiveTheEntriesOpenAtTheDumpAndThoseMadeAfterIt) {
  Site site("ALPHA");
  TempDir dir;
  const std::string log = dir.file("redo.log"), basis = dir.file("dynamic.dat");
  site.add_env("BACKUP = 'ON'\nREDOLOGFILE = '" + log + "'\n");
  const std::string file = dir.file("in.dat");
  write_file(file, "payload");
  auto entry = [&](const std::string &vdsn, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-f" + file, "-v" + vdsn, "-sBRAVO", "-dALPHA", "-t", "2026/01/05 09:00:00"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = run_tool(site, "zynie", args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  };
  entry("OPEN", {});
  entry("DONE", {"-e0"});
  write_file(basis, "old basis\n");
  const ToolRun dump = run_tool(site, "zynredo", {"-y", "-f" + basis});
  ASSERT_EQ(dump.code, 0) << dump.out << dump.err;
  EXPECT_EQ(dump.out, "Searching for IE entries...\nSearching for SE entries...\n2 entries found and wrote to '" +
                          basis + "'.\n");
  EXPECT_NE(read_file(basis).find("finished (dump)"), std::string::npos) << read_file(basis);
  size_t moved = 0;  // the earlier basis file is kept under another name
  for (const std::string &name : dir_entries(dir.path()))
    if (name != "dynamic.dat" && read_file(dir.file(name)) == "old basis\n") ++moved;
  EXPECT_EQ(moved, 1u);
  // The redo log after the dump: a new entry.
  write_file(log, "");
  entry("LATER", {});
  const ToolRun r = run_tool(site, "zynredo", {"-l", "-b" + basis, "-f" + log, "-t", "2099/01/01 00:00:00"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string line = "zynie   -f" + std::string("\"") + file + "\" -v";
  EXPECT_EQ(count_of(r.out, line + "OPEN "), 1) << r.out;
  EXPECT_EQ(count_of(r.out, line + "LATER "), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "DONE"), 0) << r.out;
}

TEST(Zynredo, TheStaticDataGoIntoANewFileOfTheOwnerAlone) {
  Site site("ALPHA");
  fill(site);
  TempDir dir;
  const std::string out = dir.file("static.dat");
  write_file(out, "earlier\n");
  const ToolRun r = run_tool(site, "zynredo", {"-c", "-f", out});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (const char *line : {"I: Dumping table ST.\n", "I: Dumping table PT.\n", "I: Table XP is empty.\n"})
    EXPECT_EQ(count_of(r.out, line), 1) << line << r.out;
  EXPECT_EQ(count_of(r.out, "Static data written to '" + out + "'.\n"), 1) << r.out;
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = read_file(out);
  EXPECT_EQ(text.rfind("* Dump of ZYN static data\n* at ", 0), 0u) << text;
  EXPECT_NE(text.find("BRAVO"), std::string::npos) << "the station rows";
  EXPECT_NE(text.find("OBRAVO"), std::string::npos) << "the ODETTE id";
  size_t moved = 0;
  for (const std::string &name : dir_entries(dir.path()))
    if (name.rfind("static.dat.", 0) == 0 && read_file(dir.file(name)) == "earlier\n") ++moved;
  EXPECT_EQ(moved, 1u);
  tools::set_privilege(site, "U");
  const ToolRun refused = run_tool(site, "zynredo", {"-c", "-f", dir.file("other.dat")});
  EXPECT_EQ(refused.code, 89);
  EXPECT_EQ(dir_entries(dir.path()).size(), 2u);
}

}  // namespace
}  // namespace zyn::test
