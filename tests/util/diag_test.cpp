// Diagnostic trace file: the two line forms, the level and topic tests, the
// output switch, the size check every 100 lines and the rotation.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "util/koxutil.h"

namespace fs = std::filesystem;

namespace {

// Started again with DIAG_TEST_FRESH_CHILD set, the test program runs one
// scenario before anything has touched the trace settings and ends: the
// library's state is then the one of a fresh process.
//   "print": two lines without kox_DiagInit (standard output only);
//   a directory: the size checks come with the 1st and the 101st line.
const int kFreshChild = [] {
  const char* mode = std::getenv("DIAG_TEST_FRESH_CHILD");
  if (mode == nullptr) return 0;
  if (std::string(mode) == "print") {
    (void)kox_DiagOutput("x", 1, "fresh %s", "start");
    (void)kox_DiagOutput("x", 2, "masked");
    std::fflush(stdout);
    _exit(0);
  }
  std::string file = std::string(mode) + "/fresh.log";
  kox_DiagInit(file.c_str(), 0x1, "", 10, 1, 0);
  (void)kox_DiagOutput("x", 1, "first line");
  if (access(file.c_str(), F_OK) == 0) _exit(1);  // not checked on the 1st line
  for (int i = 2; i <= 100; ++i) (void)kox_DiagOutput("x", 1, "line %d", i);
  if (access(file.c_str(), F_OK) != 0) _exit(2);  // checked too early
  (void)kox_DiagOutput("x", 1, "line 101");
  _exit(access(file.c_str(), F_OK) == 0 ? 3 : 0);
}();

// Runs this test program again as a fresh process with the scenario mode;
// returns its standard output and, in *code, its exit code.
std::string run_fresh_child(const std::string& mode, int* code) {
  return zyn::test::output_of(
      [&] {
        setenv("DIAG_TEST_FRESH_CHILD", mode.c_str(), 1);
        execl("/proc/self/exe", "diag_test", static_cast<char*>(nullptr));
        return 127;
      },
      code, 20000);
}

using zyn::test::read_file;

int count_lines(const std::string& text) {
  int n = 0;
  for (size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2) ++n;
  return n;
}

class DiagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ + "/diag.log";
    kox_DiagEnableOutput();
    kox_DiagSetParams("mod.c", "EXE");
  }
  void TearDown() override {
    kox_DiagInit("", 0, "", 1000000, 5, 0);
  }

  // Brings the process's line counter to a known phase: afterwards the next
  // size check comes with the 100th line written.
  void sync_size_check() {
    std::string probe = dir_ + "/probe.log";
    kox_DiagInit(probe.c_str(), 0, "", 1, 1, 0);
    for (int i = 0; i <= 100; ++i) {
      (void)kox_DiagOutput("", 1, "probe");
      if (!fs::exists(probe)) return;
    }
    FAIL() << "no size check within 101 lines";
  }

  void write_lines(int n) {
    for (int i = 0; i < n; ++i) (void)kox_DiagOutput("a", 1, "line %d", i);
  }

  zyn::test::TempDir tmp_;
  const std::string dir_ = tmp_.path();
  std::string file_;
};

TEST_F(DiagTest, UndatedLineForm) {
  kox_DiagInit(file_.c_str(), 0x2, "ab", 0, 5, 7);
  EXPECT_EQ(kox_DiagOutput("a", 2, "value %d of %s", 5, "five"), 0);
  kox_DiagSetParams("a_long_file_name.cpp", "MODULEWORD");
  EXPECT_EQ(kox_DiagOutput("xyz", 1, "level one"), 0);
  EXPECT_EQ(read_file(file_),
            "       7    EXE/mod.c     : a/ 2: value 5 of five\r\n"
            "       7 MODULEWORD/a_long_file_name.cpp:xyz/ 1: level one\r\n");
}

// A value from outside (a partner's file name or ODETTE id) cannot split a
// trace line or forge another: control characters inside the text are
// escaped; line ends at its very end stay, as formats that end in one have
// them, and so do tabs, the separators of some trace texts.
TEST_F(DiagTest, ControlCharactersInsideTheTextAreEscaped) {
  kox_DiagInit(file_.c_str(), 0, "", 0, 5, 7);
  EXPECT_EQ(kox_DiagOutput("a", 1, "invalid SFID %s", "A\nFAKE LOG\r\t\x01\x7f"), 0);
  EXPECT_EQ(kox_DiagOutput("a", 1, "id %s>", "X\r\n       7    EXE/mod.c     : a/ 1: forged"), 0);
  EXPECT_EQ(kox_DiagOutput("a", 1, "CRC received: crc0=0x%x\n", 7), 0);
  EXPECT_EQ(kox_DiagOutput("a", 1, "Gr\xc3\xbc\xc3\x9f" "e C:\\dir"), 0);
  EXPECT_EQ(read_file(file_),
            "       7    EXE/mod.c     : a/ 1: invalid SFID A\\nFAKE LOG\\r\t\\x01\\x7f\r\n"
            "       7    EXE/mod.c     : a/ 1: id X\\r\\n       7    EXE/mod.c     : a/ 1: forged>\r\n"
            "       7    EXE/mod.c     : a/ 1: CRC received: crc0=0x7\n\r\n"
            "       7    EXE/mod.c     : a/ 1: Gr\xc3\xbc\xc3\x9f" "e C:\\dir\r\n");
}

TEST_F(DiagTest, DatedLineFormUsesLocalTimeDayMonthYear) {
  setenv("TZ", "ZZZ-5", 1);  // five hours east of UTC, no daylight saving
  tzset();
  kox_DiagInit(file_.c_str(), 0x80000001u, "", 0, 5, -12);
  int32_t before = kox_time(nullptr);
  EXPECT_EQ(kox_DiagOutput("t", 1, "dated"), 0);
  EXPECT_EQ(kox_DiagOutput("t", 2, "not enabled"), -1);
  int32_t after = kox_time(nullptr);

  std::vector<std::string> expected;
  for (int32_t t = before; t <= after; ++t) {
    std::time_t shifted = static_cast<std::time_t>(t) + 5 * 3600;
    std::tm tm{};
    gmtime_r(&shifted, &tm);
    char line[128];
    std::snprintf(line, sizeof line,
                  "     -12    EXE/mod.c     : t/ 1/%02d%02d%02d %02d%02d%02d: dated\r\n",
                  tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    expected.push_back(line);
  }
  std::string got = read_file(file_);
  EXPECT_NE(std::find(expected.begin(), expected.end(), got), expected.end()) << got;
  unsetenv("TZ");
  tzset();
}

struct FilterCase {
  const char* name;
  const char* filter;
  uint32_t mask;
  const char* topics;
  int level;
  bool written;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << "filter \"" << c.filter << "\" mask " << std::hex << c.mask << std::dec << " topics \""
      << c.topics << "\" level " << c.level;
}

class DiagFilterTest : public DiagTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(DiagFilterTest, LevelAndTopicRules) {
  const FilterCase& c = GetParam();
  kox_DiagInit(file_.c_str(), c.mask, c.filter, 0, 5, 0);
  (void)kox_DiagOutput(c.topics, c.level, "probe");
  EXPECT_EQ(fs::exists(file_), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiagFilterTest,
    ::testing::Values(FilterCase{"LevelOneIsAlwaysWritten", "ab", 0x2, "c", 1, true},     // level 1 always
                      FilterCase{"TopicNotInTheFilter", "ab", 0x2, "c", 2, false},    // topic not in filter
                      FilterCase{"TopicInTheFilter", "ab", 0x2, "b", 2, true},
                      FilterCase{"OneLetterIsEnough", "ab", 0x2, "xa", 2, true},    // one letter is enough
                      FilterCase{"CaseIsExact", "aB", 0x2, "b", 2, false},    // exact case
                      FilterCase{"EmptyFilterPassesAll", "", 0x2, "zz", 2, true},      // empty filter passes all
                      FilterCase{"EmptyTopicWithAFilter", "ab", 0x2, "", 2, false},     // empty topic, filter set
                      FilterCase{"EmptyTopicAtLevelOne", "ab", 0x0, "", 1, true},      // ... except at level 1
                      FilterCase{"LevelBitOff", "ab", 0x0, "a", 2, false},    // level bit off
                      FilterCase{"LevelBitOn", "ab", 0x4, "a", 3, true},
                      FilterCase{"HighestLevel", "ab", 0x40000000, "a", 31, true},
                      FilterCase{"LevelZeroNever", "", 0xFFFFFFFF, "a", 0, false},  // level 0 never
                      FilterCase{"LevelAboveTheHighest", "", 0xFFFFFFFF, "a", 32, false},
                      FilterCase{"NegativeLevel", "", 0xFFFFFFFF, "a", -1, false},
                      FilterCase{"DateBitOnly", "", 0x80000000, "a", 2, false}),  // date bit only
    zyn::test::NamedCase());

TEST_F(DiagTest, DisableOutputSuppressesEveryLevel) {
  kox_DiagInit(file_.c_str(), 0xFFFFFFFF, "", 0, 5, 0);
  kox_DiagDisableOutput();
  (void)kox_DiagOutput("a", 1, "level one");
  (void)kox_DiagOutput("a", 2, "level two");
  EXPECT_FALSE(fs::exists(file_));
  kox_DiagEnableOutput();
  (void)kox_DiagOutput("a", 1, "back");
  EXPECT_EQ(count_lines(read_file(file_)), 1);
}

TEST_F(DiagTest, UnopenableFileGoesToStandardOutput) {
  std::string bad = dir_ + "/no/such/dir/diag.log";
  kox_DiagInit(bad.c_str(), 0x1, "q", 0, 5, 3);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(kox_DiagOutput("a", 1, "lost %d", 1), -1);
  (void)kox_DiagOutput("a", 2, "filtered");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "unable to print        3    EXE/mod.c     : a/ 1: lost 1\r\n\n");
}

TEST_F(DiagTest, FreshProcessHasDefaultColumnsAndNoFile) {
  int code = -1;
  std::string out = run_fresh_child("print", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out,
            "unable to print        0 koxdiag_unknownexe/koxdiag_unknownmod: x/ 1: fresh start"
            "\r\n\n");
}

TEST_F(DiagTest, FreshProcessChecksTheSizeOnThe1stAnd101stLine) {
  int code = -1;
  (void)run_fresh_child(dir_, &code);
  EXPECT_EQ(code, 0) << "1: no check on line 1, 2: check before line 101, 3: none on it";
}

TEST_F(DiagTest, ErrnoIsKept) {
  kox_DiagInit(file_.c_str(), 0x1, "", 1, 1, 0);  // every checked line also rotates
  for (int i = 0; i < 120; ++i) {
    errno = 4242;
    (void)kox_DiagOutput("a", 1, "x");
    ASSERT_EQ(errno, 4242);
  }
  kox_DiagInit((dir_ + "/none/x.log").c_str(), 0x1, "", 0, 5, 0);
  ::testing::internal::CaptureStdout();
  errno = 77;
  (void)kox_DiagOutput("a", 1, "x");
  EXPECT_EQ(errno, 77);
  (void)::testing::internal::GetCapturedStdout();
}

TEST_F(DiagTest, OverlongMessageIsCutAndKeepsItsLineEnd) {
  kox_DiagInit(file_.c_str(), 0x1, "", 0, 5, 0);
  (void)kox_DiagOutput("a", 1, "%s", std::string(10000, 'm').c_str());
  std::string ascii = read_file(file_);
  ASSERT_EQ(ascii.size(), 4095u);
  EXPECT_EQ(ascii.substr(0, 36), "       0    EXE/mod.c     : a/ 1: mm");
  EXPECT_EQ(ascii.substr(4093), "\r\n");

  fs::remove(file_);
  std::string utf8;
  for (int i = 0; i < 3000; ++i) utf8 += "\xc3\xa9";  // two bytes each
  (void)kox_DiagOutput("a", 1, "%s", utf8.c_str());
  std::string cut = read_file(file_);
  const size_t head = 34;
  ASSERT_EQ(cut.substr(cut.size() - 2), "\r\n");
  std::string msg = cut.substr(head, cut.size() - head - 2);
  EXPECT_EQ(msg.size() % 2, 0u) << "cut inside a character";
  EXPECT_EQ(msg, utf8.substr(0, msg.size()));
  EXPECT_GE(cut.size(), 4094u);
}

TEST_F(DiagTest, SizeIsCheckedOnThe100thLineAndRotatesIntoNumberedFiles) {
  std::ofstream(dir_ + "/diag.001") << "one";
  std::ofstream(dir_ + "/diag.002") << "two";
  sync_size_check();
  kox_DiagInit(file_.c_str(), 0x1, "", 10, 3, 0);
  write_lines(99);  // no check on these
  ASSERT_EQ(count_lines(read_file(file_)), 99);
  write_lines(1);  // checked: 100 lines are far more than 10 bytes
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(count_lines(read_file(dir_ + "/diag.001")), 100);
  EXPECT_EQ(read_file(dir_ + "/diag.002"), "one");
  EXPECT_FALSE(fs::exists(dir_ + "/diag.003"));

  write_lines(1);  // a new file begins
  EXPECT_EQ(count_lines(read_file(file_)), 1);
}

TEST_F(DiagTest, FileWithinTheMaximumIsNotRotated) {
  sync_size_check();
  kox_DiagInit(file_.c_str(), 0x1, "", 1000000, 3, 0);
  write_lines(100);
  EXPECT_EQ(count_lines(read_file(file_)), 100);
  EXPECT_FALSE(fs::exists(dir_ + "/diag.001"));
}

class DiagNoMaxTest : public DiagTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(DiagNoMaxTest, NonPositiveMaximumNeverRotates) {
  sync_size_check();
  kox_DiagInit(file_.c_str(), 0x1, "", GetParam(), 1, 0);
  write_lines(250);  // passes two check points
  EXPECT_EQ(count_lines(read_file(file_)), 250);
}

INSTANTIATE_TEST_SUITE_P(Maxima, DiagNoMaxTest, ::testing::Values(0, -1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return std::string(info.param == 0 ? "Zero" : "Negative");
                         });

TEST_F(DiagTest, OneLogDeletesTheFile) {
  sync_size_check();
  kox_DiagInit(file_.c_str(), 0x1, "", 10, 1, 0);
  write_lines(99);
  ASSERT_TRUE(fs::exists(file_));
  write_lines(1);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(DiagTest, ZeroLogsRenamesToTheTime) {
  std::ofstream(file_) << "content";
  int32_t before = kox_time(nullptr);
  EXPECT_EQ(kox_LogfileRenLogs(file_.c_str(), 0, 99), 0);
  int32_t after = kox_time(nullptr);
  EXPECT_FALSE(fs::exists(file_));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  ASSERT_EQ(names.size(), 1u);
  const std::string& name = names[0];
  ASSERT_EQ(name.size(), std::string("diag.").size() + 10) << name;
  EXPECT_EQ(name.substr(0, 5), "diag.");
  long stamp = std::stol(name.substr(5));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(read_file(dir_ + "/" + name), "content");
}

TEST_F(DiagTest, FailedStepsAreReportedAndSkipped) {
  // The trace file itself takes the reports; another log file is rotated.
  kox_DiagInit(file_.c_str(), 0x4, "g", 0, 5, 0);
  std::string app = dir_ + "/app.log";
  std::ofstream(app) << "app";
  errno = 0;
  EXPECT_EQ(kox_LogfileRenLogs(app.c_str(), 3, 0), 0);
  EXPECT_EQ(read_file(dir_ + "/app.001"), "app");
  EXPECT_EQ(read_file(file_),
            "       0 KOXEXEDFLT/utillogfile: g/ 3: unlink " + dir_ + "/app.002 failed errno=2\r\n"
            "       0 KOXEXEDFLT/utillogfile: g/ 3: rename " + dir_ + "/app.001 " + dir_ +
            "/app.002 failed errno=2\r\n");
  // A missing file to delete is reported the same way.
  EXPECT_EQ(kox_LogfileRenLogs((dir_ + "/gone.log").c_str(), 1, 0), 0);
  EXPECT_NE(read_file(file_).find("unlink " + dir_ + "/gone.log failed errno=2\r\n"),
            std::string::npos);
}

TEST_F(DiagTest, BaseNameIsCutAtTheLastDotAnywhere) {
  fs::create_directory(dir_ + "/run.d");
  std::string trace = dir_ + "/run.d/trace";
  std::ofstream(trace) << "t";
  EXPECT_EQ(kox_LogfileRenLogs(trace.c_str(), 2, 0), 0);
  EXPECT_EQ(read_file(dir_ + "/run.001"), "t");
  EXPECT_FALSE(fs::exists(trace));
}

}  // namespace
