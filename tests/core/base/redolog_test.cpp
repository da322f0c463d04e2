// Redo log: the switch, the line and command-line forms, rotation, archive,
// values that cannot change what a replay runs, and lines that cannot be
// written.
#include "core/base/redolog.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/prmget.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/params.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zyn::test;

// The command text of a redo line (after date, time, number and id).
std::string command_of(const std::string& line) { return line.size() > 42 ? line.substr(42) : ""; }

// True when text has the shape, '#' standing for any digit.
bool shaped(const std::string& text, const std::string& shape) {
  // The length test must come first, because the loop indexes text by the positions of shape.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == '#' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
  return true;
}

// Holds the last report as one string. The log hook is a plain function without a context
// argument, so the result has to travel through a global, and a test clears it before each step it
// wants to check.
std::string g_report;

// Stands in for the log service and joins what it gets with slashes. It reads four variable
// arguments whatever nargs says, so it only suits a report with that layout: two strings, then two
// 32-bit numbers, the last being the errno value.
int record_log(const char* group, const char* name, short nargs, ...) {
  va_list ap;
  va_start(ap, nargs);
  const char* fn = va_arg(ap, const char*);
  const char* file = va_arg(ap, const char*);
  (void)va_arg(ap, int32_t);
  // The third argument had to be fetched and dropped first, since a va_list can only be read in
  // order.
  const int err = va_arg(ap, int32_t);
  va_end(ap);
  g_report = std::string(group) + "/" + name + "/" + std::to_string(nargs) + "/" + fn + "/" + file + "/" +
             std::to_string(err);
  return 0;
}

class RedoLog : public zyn::test::EnvTest {
 protected:
  // Every test starts with the log switched on and with ARCDIR in its own temporary directory, so
  // redo.log never outlives a test or meets another one's lines.
  void SetUp() override {
    EnvTest::SetUp();
    arc_ = tmp_.dir("ARC");
    environment("BACKUP = 'on'\n");
  }
  // Replaces the settings made before rather than adding to them: environment("") therefore leaves
  // an installation without any BACKUP entry.
  void environment(const std::string& extra) {
    write_env("ARCDIR = '" + arc_ + "'\nTEMP = '" + tmp_.file("TMP") + "'\n" + extra);
  }
  std::string log() const { return read_file(arc_ + "/redo.log"); }

  std::string arc_;
};

TEST_F(RedoLog, BackupOnInAnyCaseWritesTheLineForm) {
  in_child([&] {
    EXPECT_EQ(rpredolog_enabled(), 1);
    EXPECT_EQ(rpredolog(4711, "LOC", "hold"), 0);
    EXPECT_EQ(rpredolog_finished(12, "PARTNERSTATION", "(file sent)"), 0);
    const auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 2u);
    // The columns are fixed: 19 characters of date and time, a blank, the number right-aligned in
    // 8, a blank, the id padded to 12 and a blank. The text thus starts at offset 42, which
    // command_of relies on.
    EXPECT_TRUE(shaped(lines[0], "####/##/## ##:##:##     4711 LOC          hold")) << lines[0];
    // An id longer than 12 characters is not cut. These 14 characters push the text to the right,
    // so the fixed offset of command_of would not fit this line.
    EXPECT_EQ(lines[1].substr(19), "       12 PARTNERSTATION finished (file sent)");
  });
}

TEST_F(RedoLog, WithoutBackupNothingUnlessForced) {
  environment("");
  in_child([&] {
    EXPECT_EQ(rpredolog_enabled(), 0);
    EXPECT_EQ(rpredolog(1, "LOC", "hold"), 0);
    // With the switch off the call still returns 0 and does not even create an empty file.
    EXPECT_EQ(::access((arc_ + "/redo.log").c_str(), F_OK), -1);
    EXPECT_EQ(rpredolog_force_on(), 0);
    EXPECT_EQ(rpredolog_enabled(), 1);
    EXPECT_EQ(rpredolog(2, "LOC", "released"), 0);
    // One line only: the call made while the log was off is not caught up after forcing it on.
    EXPECT_EQ(lines_of(log()).size(), 1u);
  });
  in_child([&] {  // forced before the first question: BACKUP does not switch it off
    EXPECT_EQ(rpredolog_force_on(), 0);
    EXPECT_EQ(rpredolog_enabled(), 1);
  });
}

TEST_F(RedoLog, CommandLinesOfTheWriters) {
  in_child([&] {
    const std::string tmpdir = tmp_.file("TMP");
    // The <zyntmp> prefix must come out as the TEMP directory, so that the recorded command names
    // a real path. Empty or zero arguments have to leave their options out, and "Ebcdic" is
    // shortened to its first letter in -oE.
    rpredolog_ie_cmd(100, "<zyntmp>d0000100.dat", "PAYROLL", "SENDER1", "LOC", "V", "", "Ebcdic", 512,
                     "2024/03/01 10:20:30");
    rpredolog_ie_q_cmd(101, "PAYROLL", "SENDER1", "LOC", "2024/03/01 10:20:30");
    // Here the empty arguments drop their options but keep the separating blanks. That is why the
    // expected text has two blanks after -vPAYROLL (no -g) and three after -sRST (neither -t nor
    // -l). The numeric switches become letters, 0 giving N and 1 giving Y, while a zero length
    // drops -M altogether.
    rpredolog_sce_cmd(102, "/data/out/f.txt", "ACC1", "PAYROLL", "", "RST", "", "", "A", "", "C", "V",
                      "2024/03/02 00:00:00", 0, "T", 0, 0, 1);
    rpredolog_sce_cmd(103, "/data/out/g.txt", "ACC1", "INVOICE", "ORIG", "RST", "cp850", "monthly", "A", "E",
                      "R", "F", "2024/03/02 00:00:00", 1, "U", 128, 1, 0);
    rpredolog_redo_cmd(104, "PAYROLL", "LOC", "RST", "2024/03/02 11:10:00");
    const auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(command_of(lines[0]), "zynie   -f\"" + tmpdir + "/d0000100.dat\" -vPAYROLL -sSENDER1 -dLOC -rV -iX -oE -m512 -t\"2024/03/01 10:20:30\"");
    EXPECT_EQ(lines[0].substr(29, 12), "SENDER1     ");
    EXPECT_EQ(command_of(lines[1]), "zynie   -q -vPAYROLL -sSENDER1 -dLOC -t\"2024/03/01 10:20:30\"");
    // The id column depends on the kind of command: the line before carries the sender there, this
    // one the destination.
    EXPECT_EQ(lines[1].substr(29, 12), "LOC         ");
    EXPECT_EQ(command_of(lines[2]),
              "zynsce  -d\"/data/out/f.txt\" -uACC1 -vPAYROLL  -sRST   -IA  -DC -FV -T\"2024/03/02 00:00:00\" -SN -VT  "
              "-YN -CY");
    EXPECT_EQ(lines[2].substr(29, 12), "RST         ");
    EXPECT_EQ(command_of(lines[3]),
              "zynsce  -d\"/data/out/g.txt\" -uACC1 -vINVOICE -gcp850 -sRST -t\"monthly\" -lORIG -IA -OE -DR -FF "
              "-T\"2024/03/02 00:00:00\" -SY -VU -M128 -YY -CN");
    EXPECT_EQ(command_of(lines[4]), "zynredo -p -sLOC -dRST -vPAYROLL -t\"2024/03/02 11:10:00\"");
    EXPECT_EQ(lines[4].substr(29, 12), "RST         ");
  });
}

// A replay runs the lines as /bin/sh lines: the tool must get exactly the
// values and the shell must run nothing of them.
TEST_F(RedoLog, HostileValuesReachTheReplayUnchangedAndRunNothing) {
  const std::string marker = tmp_.file("PWNED");
  // Mixes command separators, both forms of command substitution and both quote characters. The
  // backslash at the end matters too, as it would escape a closing double quote put after it.
  const std::string file = "/in/a;touch " + marker + " $(touch " + marker + ")&`touch " + marker + "` \"q\" 'x'\\";
  const std::string vdsn = "V;touch " + marker + "&";
  in_child([&] {
    rpredolog_ie_cmd(7, file.c_str(), vdsn.c_str(), "S$(id)", "D", "V", "", "", 0, "2024/01/01 00:00:00");
    const auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 1u);
    // A shell function named like the tool takes its place and prints each argument on a line of
    // its own, so the recorded command can be run as it stands and its arguments compared after
    // the shell has parsed them.
    const std::string script = "zynie() { for a; do printf '%s\\n' \"$a\"; done; }\n" + command_of(lines[0]) + "\n";
    write_file(tmp_.file("replay.sh"), script);
  });
  const std::string out = tmp_.file("replay.out");
  ASSERT_EQ(std::system(("/bin/sh " + tmp_.file("replay.sh") + " > " + out).c_str()), 0);
  const auto args = lines_of(read_file(out));
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args[0], "-f" + file);
  EXPECT_EQ(args[1], "-v" + vdsn);
  EXPECT_EQ(args[2], "-sS$(id)");
  // The separators and substitutions in both values all touch this same path, so a single check
  // covers them.
  EXPECT_EQ(::access(marker.c_str(), F_OK), -1) << "the replay ran a value";
}

TEST_F(RedoLog, ALineThatCannotBeWrittenIsReported) {
  in_child([&] {
    rpredolog_set_log(record_log);
    g_report.clear();
    // A line break inside a value would start a second line, which a replay would run as a command
    // of its own. The whole record is refused with EINVAL instead of being written in part.
    rpredolog_ie_q_cmd(1, "TWO\nzynsce -d\"/etc/passwd\"", "S", "D", "2024/01/01 00:00:00");
    EXPECT_EQ(g_report, "SYS/LOG_ERROR/4/rpredolog/" + arc_ + "/redo.log/" + std::to_string(EINVAL));
    EXPECT_EQ(::access((arc_ + "/redo.log").c_str(), F_OK), -1) << "no forged second line";
    g_report.clear();
    ASSERT_EQ(rpredolog_set_file(tmp_.file("no/such/dir/redo.log").c_str()), 0);
    EXPECT_EQ(rpredolog(2, "LOC", "hold"), 0);  // the caller is never failed
    // The missing directory surfaces only when the line is written, not when the name is set, and
    // it reaches the log hook as ENOENT.
    EXPECT_EQ(g_report, "SYS/LOG_ERROR/4/rpredolog/" + tmp_.file("no/such/dir/redo.log") + "/" + std::to_string(ENOENT));
  });
}

TEST_F(RedoLog, RotationBySize) {
  in_child([&] {
    zyn::test::set_params({{"REDOMAXSIZE", 100}});  // NUMREDOLOGS unset
    rpredolog(1, "LOC", "first line of the redo log");    // 62 bytes
    EXPECT_EQ(dir_entries(arc_).size(), 1u);
    // Each line is below the limit alone, and together they exceed it. The size is checked after
    // writing, so the line that crosses the limit still goes into the old file, and no redo.log
    // exists until the next call.
    rpredolog(2, "LOC", "second line makes it larger");  // past 100 bytes
    auto names = dir_entries(arc_);
    ASSERT_EQ(names.size(), 1u);
    // Rotation puts ten digits in the place of "log", so the rotated file no longer bears the name
    // that new lines are written to.
    EXPECT_TRUE(shaped(names[0], "redo.##########")) << names[0];
    EXPECT_EQ(lines_of(read_file(arc_ + "/" + names[0])).size(), 2u);
    rpredolog(3, "LOC", "third");
    EXPECT_EQ(lines_of(log()).size(), 1u);
    EXPECT_EQ(dir_entries(arc_).size(), 2u);
  });
}

TEST_F(RedoLog, FileNameAndArchive) {
  in_child([&] {
    char name[RPREDO_NAME_SIZE];
    ASSERT_EQ(rpredolog_file_name(name), 0);
    EXPECT_EQ(std::string(name), arc_ + "/redo.log");
    EXPECT_EQ(rpredolog_set_file(""), 8);
    // An empty name and one too long for the service are both refused with 8; neither may be cut
    // and used.
    EXPECT_EQ(rpredolog_set_file(std::string(300, 'x').c_str()), 8);
    ASSERT_EQ(rpredolog_set_file(tmp_.file("mine.log").c_str()), 0);
    ASSERT_EQ(rpredolog_file_name(name), 0);
    EXPECT_EQ(std::string(name), tmp_.file("mine.log"));
  });
  // This also covers the upper-case spelling of BACKUP. REDOLOGFILE takes the place of the default
  // name in ARCDIR.
  environment("BACKUP = 'ON'\nREDOLOGFILE = '" + tmp_.file("other.log") + "'\n");
  in_child([&] {
    char name[RPREDO_NAME_SIZE];
    ASSERT_EQ(rpredolog_file_name(name), 0);
    EXPECT_EQ(std::string(name), tmp_.file("other.log"));
    EXPECT_EQ(rpredolog_archive(), 0);  // nothing to archive yet
    rpredolog(1, "LOC", "one");
    EXPECT_EQ(rpredolog_archive(), 0);
    rpredolog(2, "LOC", "two");
    EXPECT_EQ(rpredolog_archive(), 0);  // within the same second: a further name
    int archived = 0;
    // Unlike rotation, archiving appends to the full file name, so the prefix with its final dot
    // counts archives but not the live log.
    for (const auto& n : dir_entries(tmp_.path()))
      if (n.rfind("other.log.", 0) == 0) ++archived;
    // Two archives must remain: the second may not overwrite the first, even when a time-based
    // suffix would be the same.
    EXPECT_EQ(archived, 2);
    EXPECT_EQ(::access(tmp_.file("other.log").c_str(), F_OK), -1);
  });
}

}  // namespace
