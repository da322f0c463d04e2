// Trace points of the static core: nothing before the database is open,
// settings from the environment file (or the process environment when the
// environment service cannot deliver them), no recursion inside the
// environment service, errno kept, level masks and the topic filter.  Each
// check runs in a child process: the trace front end initialises once.
#include "core/base/lpdiag.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpenv.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zyn::test;

// Only text closed by CR LF counts as a line: "a\r\nb" gives one element, "a", and empty text
// gives none. The line counts in the tests therefore also show that each record was terminated.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The size test must come first: with a tail longer than s the unsigned difference would wrap
// around and compare would throw.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// True when line ends with ": <topics>/<level>/DDMMYY HHMMSS: <text>".
bool dated(const std::string& line, const std::string& head, const std::string& text) {
  // Head and text become part of the shape, so a '#' in them would match a digit as well. For head
  // ": a/ 1" and text "dated" the line has to end with ": a/ 1/###### ######: dated".
  const std::string shape = head + "/###### ######: " + text;
  if (line.size() < shape.size()) return false;
  const std::string tail = line.substr(line.size() - shape.size());
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '#' ? (tail[i] < '0' || tail[i] > '9') : tail[i] != shape[i]) return false;
  }
  return true;
}

// Settings are written in the parent and the trace calls run in the child, so each test starts
// with a front end that has not read its settings yet. Changing the file after the first written
// line would come too late for that child.
class Trace : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    diag_ = tmp_.file("diag.log");
    // Values left in the shell that started the program would otherwise be inherited by the child
    // and could be taken for settings under test.
    for (const char* k : {"DBG_LVL", "DBG_TPC", "DBG_MAXSIZE", "DBG_NUMLOGS"}) ::unsetenv(k);
  }
  // An environment file with the trace directory and the given settings.
  void settings(const std::string& extra) { write_env("TRACEDIR = '" + tmp_.path() + "'\n" + extra); }
  // Reads the file anew on each call, so a test can look at it twice and see what was added in
  // between.
  std::vector<std::string> trace() { return lines_of(read_file(diag_)); }

  std::string diag_;
};

TEST_F(Trace, NothingBeforeTheDatabaseIsOpen) {
  settings("DBG_LVL = 0x7fffffff\n");
  // The mask has bits 0 to 30 set, so no level is filtered out and only the open switch can hold a
  // line back.
  in_child([&] {
    LPDIAG("ZYNEXE", "a", 1, "before %d", 1);
    EXPECT_TRUE(trace().empty());
    lpdiag_set_db_open(1);
    EXPECT_EQ(lpdiag_db_is_open(), 1);
    LPDIAG("ZYNEXE", "a", 1, "open %d", 2);
    lpdiag_set_db_open(0);
    LPDIAG("ZYNEXE", "a", 1, "closed %d", 3);
    auto lines = trace();
    // One line after three calls: the text from before the opening is dropped, not kept for later,
    // and closing stops the output again.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(ends_with(lines[0], ": a/ 1: open 2")) << lines[0];
  });
}

TEST_F(Trace, LevelMaskSevenWritesUndatedLevelsOneToThree) {
  // Bit n-1 of the mask stands for level n, so 7 (bits 0, 1 and 2) lets levels 1 to 3 through. Bit
  // 31 is clear, which leaves out date and time.
  settings("DBG_LVL = 7\nDBG_TPC = 'ab'\n");
  in_child([&] {
    lpdiag_set_db_open(1);
    // Level 1 passes although 'z' is not in the filter 'ab'; the same topic at level 2 below is
    // dropped.
    LPDIAG("ZYNEXE", "z", 1, "level one, other topic");
    LPDIAG("ZYNEXE", "a", 2, "level two");
    // One matching letter is enough: 'x' is not in the filter, but 'b' is.
    LPDIAG("ZYNEXE", "xb", 3, "level three");
    LPDIAG("ZYNEXE", "a", 4, "level four");
    LPDIAG("ZYNEXE", "z", 2, "level two, other topic");
    auto lines = trace();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(ends_with(lines[0], ": z/ 1: level one, other topic")) << lines[0];
    EXPECT_TRUE(ends_with(lines[1], ": a/ 2: level two")) << lines[1];
    // The topic column is two characters wide and filled from the left, hence ":xb/" here and ":
    // a/" above.
    EXPECT_TRUE(ends_with(lines[2], ":xb/ 3: level three")) << lines[2];
    // First column: no process number yet; then the module word.
    EXPECT_EQ(lines[0].rfind("      -1 ZYNEXE/", 0), 0u) << lines[0];
  });
}

TEST_F(Trace, DatedLevelOneLinesOnly) {
  // Bit 31 asks for date and time, bit 0 for level 1. Level 29 would need bit 28 (0x10000000),
  // which is clear.
  settings("DBG_LVL = 0x80000001\n");
  in_child([&] {
    lpdiag_set_db_open(1);
    LPDIAG("lpxlib", "a", 1, "dated");
    LPDIAG("lpxlib", "a", 2, "not written");
    LPDIAG("lpxlib", "a", 29, "not written either");
    auto lines = trace();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(dated(lines[0], ": a/ 1", "dated")) << lines[0];
  });
}

TEST_F(Trace, FileWithoutSettingsUsesTheEnvironmentDefaults) {
  // The file still names TRACEDIR and loads without error, so the missing DBG_ values are filled
  // in by defaults and not from the process environment.
  settings("");
  ::setenv("DBG_LVL", "7", 1);  // not read: the environment service delivers
  in_child([&] {
    lpdiag_set_db_open(1);
    LPDIAG("ZYNEXE", "q", 1, "one");
    LPDIAG("ZYNEXE", "q", 2, "two");
    LPDIAG("ZYNEXE", "q", 29, "twenty-nine");
    auto lines = trace();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(dated(lines[0], ": q/ 1", "one")) << lines[0];
    EXPECT_TRUE(dated(lines[1], ": q/29", "twenty-nine")) << lines[1];
    uint32_t mask = 0;
    char topics[64] = "";
    int32_t max_size = 0, num_logs = 0;
    EXPECT_EQ(lpdiag_settings(&mask, topics, &max_size, &num_logs), 0);
    // 0x80000000 (date and time) + 0x10000000 (level 29) + 1 (level 1), which is why "two" is
    // missing from the trace above.
    EXPECT_EQ(mask, 0x90000001u);
    EXPECT_STREQ(topics, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(max_size, 1000000);
    EXPECT_EQ(num_logs, 3);
  });
}

TEST_F(Trace, ProcessEnvironmentWhenTheEnvironmentServiceCannotDeliver) {
  write_file(env_, "PATH = '/a'\nPATH = '/b'\n");  // the load fails
  ::setenv("DBG_LVL", "7", 1);
  ::setenv("DBG_TPC", "a", 1);
  ::setenv("DBG_MAXSIZE", "0x10", 1);
  ::setenv("DBG_NUMLOGS", "010", 1);
  in_child([&] {
    zyn::test::CaptureFd err(2);
    // Standard output has to be captured before the first trace call, because the line under test
    // is written there.
    zyn::test::CaptureFd out(1);
    lpdiag_set_db_open(1);
    LPDIAG("ZYNEXE", "a", 3, "from the process environment");
    LPDIAG("ZYNEXE", "a", 4, "level four");
    uint32_t mask = 0;
    char topics[64] = "";
    int32_t max_size = 0, num_logs = 0;
    EXPECT_EQ(lpdiag_settings(&mask, topics, &max_size, &num_logs), 0);
    std::string text = out.text();
    // No trace file name: the line goes to standard output.
    EXPECT_NE(text.find("unable to print"), std::string::npos) << text;
    EXPECT_NE(text.find(": a/ 3: from the process environment"), std::string::npos) << text;
    EXPECT_EQ(text.find("level four"), std::string::npos) << text;
    EXPECT_EQ(mask, 7u);
    EXPECT_STREQ(topics, "a");
    // Numbers follow the C prefixes: "0x10" is hexadecimal 16 and "010" is octal 8.
    EXPECT_EQ(max_size, 16);
    EXPECT_EQ(num_logs, 8);
    ::unsetenv("DBG_TPC");
    ::unsetenv("DBG_LVL");
    // The settings are fetched again on this call, not remembered from the first. With the
    // variables gone the mask is 0 and the topics are empty; the defaults of a loaded file do not
    // apply here.
    EXPECT_EQ(lpdiag_settings(&mask, topics, &max_size, &num_logs), 0);
    EXPECT_EQ(mask, 0u);
    EXPECT_STREQ(topics, "");
  });
  // The child removed variables only from its own copy; the parent's would last into the next
  // test.
  for (const char* k : {"DBG_LVL", "DBG_TPC", "DBG_MAXSIZE", "DBG_NUMLOGS"}) ::unsetenv(k);
}

TEST_F(Trace, NoRecursionInsideTheEnvironmentService) {
  // The word without '=' makes the environment service trace while it loads.
  write_file(env_, "STRAYWORD\nTRACEDIR = '" + tmp_.path() + "'\nDBG_LVL = 0x7fffffff\n");
  in_child([&] {
    lpdiag_set_db_open(1);  // before the environment is loaded
    LPDIAG("ZYNEXE", "a", 2, "outer");
    auto lines = trace();
    // With all levels enabled, the loader's own trace about STRAYWORD is missing only because it
    // came while the front end was still initialising.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(ends_with(lines[0], ": a/ 2: outer")) << lines[0];
    // Once initialised, the same trace inside a load is written.
    EXPECT_EQ(lpenv_reload(), 0);
    lines = trace();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("STRAYWORD"), std::string::npos) << lines[1];
  });
}

TEST_F(Trace, ErrnoIsKept) {
  settings("DBG_LVL = 0x7fffffff\n");
  in_child([&] {
    errno = EACCES;
    // The database is still closed, so this covers the path that writes nothing.
    LPDIAG("ZYNEXE", "a", 1, "closed");
    EXPECT_EQ(errno, EACCES);
    lpdiag_set_db_open(1);
    errno = ENOSPC;
    LPDIAG("ZYNEXE", "a", 1, "first line, initialises");  // loads, opens files
    EXPECT_EQ(errno, ENOSPC);
    // Each step uses another errno value, so one left over from the step before cannot pass.
    errno = EINTR;
    LPDIAG("ZYNEXE", "a", 2, "second line");
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(trace().size(), 2u);
  });
}

TEST_F(Trace, TopicsAreCutTo63Characters) {
  const std::string topics(70, 'k');
  settings("DBG_TPC = '" + topics + "'\nDBG_MAXSIZE = '-5'\nDBG_NUMLOGS = '0x2'\n");
  in_child([&] {
    uint32_t mask = 0;
    char got[64];
    // The filler shows up in the comparison if the terminator is missing: 63 letters and the zero
    // byte use the whole buffer.
    std::memset(got, 'X', sizeof got);
    int32_t max_size = 0, num_logs = 0;
    EXPECT_EQ(lpdiag_settings(&mask, got, &max_size, &num_logs), 0);
    EXPECT_EQ(std::string(got), topics.substr(0, 63));
    // Quoted numbers are converted too, and a negative size is handed on unchanged.
    EXPECT_EQ(max_size, -5);
    EXPECT_EQ(num_logs, 2);
  });
}

TEST_F(Trace, FirstColumnIsTheProcessNumberOfTheFirstLine) {
  settings("DBG_LVL = 1\n");
  in_child([&] {
    // Static, so that the lambda can read it without a capture and still convert to a plain
    // function pointer.
    static long id = 4711;
    lpdiag_set_zynid_source([] { return id; });
    lpdiag_set_db_open(1);
    LPDIAG("zynmon", "a", 1, "first");
    // The second line must still show 4711: the number is asked for once, at the first line, and
    // then kept.
    id = 9;
    LPDIAG("zynmon", "a", 1, "second");
    auto lines = trace();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("    4711 zynmon/", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("    4711 zynmon/", 0), 0u) << lines[1];
  });
}

TEST_F(Trace, DisabledOutputWritesNothing) {
  settings("DBG_LVL = 1\n");
  in_child([&] {
    lpdiag_set_db_open(1);
    LPDIAG("ZYNEXE", "a", 1, "one");
    lpdiag_disable();
    LPDIAG("ZYNEXE", "a", 1, "suppressed");
    lpdiag_enable();
    LPDIAG("ZYNEXE", "a", 1, "two");
    // The suppressed line is lost for good; enabling again does not bring it back.
    EXPECT_EQ(trace().size(), 2u);
  });
}

}  // namespace
