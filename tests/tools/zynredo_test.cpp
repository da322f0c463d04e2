// zynredo as an administrator runs it: the list of the open entries of a
// redo log as a shell script (held, released, pending, finished and deleted
// entries, lines after the time limit ignored), the list of all entries with
// their ending lines, basis files read before the log, patterns that match
// nothing, and the usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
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

}  // namespace
}  // namespace zyn::test
