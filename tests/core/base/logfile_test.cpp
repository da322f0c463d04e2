// Log files: locked appends between processes, the logical-line reader of
// dump files, archive directories.
#include "core/base/logfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/dates.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zyn::test;

// ---- Appending --------------------------------------------------------------

// Each process writes entries of several lines, every line in pieces that are
// flushed one by one, so that without the lock pieces of two processes would
// mix.  The file must hold whole lines and whole entries.
TEST(LogFileAppend, TwoProcessesNeverInterleaveWithinALineOrAnEntry) {
  TempDir tmp;
  const std::string path = tmp.file("shared.log");
  constexpr int kEntries = 3, kLines = 40, kPieces = 8;
  // Start gate: both children wait on it, so they begin writing together and compete for the lock.
  const Pipe go;
  std::vector<pid_t> kids;
  for (int p = 0; p < 2; ++p) {
    kids.push_back(spawn([&, p] {
      // Each failing step has its own exit code, which the parent's wait_child check then shows.
      if (go.wait(10000) == 0) return 2;
      for (int e = 0; e < kEntries; ++e) {
        // The log is opened and closed once per entry, so the lock covers a whole entry and the
        // other process can get in only between entries.
        LPLOG* log = lplgop(path.c_str(), LPLOG_APPEND);
        if (log == nullptr) return 3;
        for (int l = 0; l < kLines; ++l) {
          for (int k = 0; k < kPieces; ++k) {
            // The flush after each piece pushes it to the file at once. Left in the stdio buffer,
            // several pieces could go out in one write and hide a missing lock.
            if (lplog_printf(log, "P%d-E%d-L%02d-%d:%s", p, e, l, k, std::string(30, static_cast<char>('a' + p)).c_str()) < 0 ||
                lplgfl(log) != 0)
              return 6;
          }
          if (lplog_printf(log, "\n") < 0 || lplgfl(log) != 0) return 6;
        }
        if (lplgcl(log) != 0) return 4;
      }
      return 0;
    }));
  }
  // One byte for each child, since a byte read by one is gone for the other.
  go.signal('g');
  go.signal('g');
  for (pid_t k : kids) EXPECT_EQ(wait_child(k, 60000), 0);

  const auto lines = lines_of(read_file(path));
  // 2 processes with 3 entries of 40 lines each make 240 lines.
  ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kEntries * kLines));
  for (size_t i = 0; i < lines.size(); ++i) {
    // The fields sit at fixed offsets, as in "P0-E1-L07-0:": the process at 1, the entry at 3 and
    // the line at 6. This holds only while entry numbers have one digit and line numbers two, so
    // keep that in mind when raising the constants.
    const int p = lines[i][1] - '0';
    std::string expect;
    const std::string e = lines[i].substr(3, 2);  // "E<n>"
    const std::string l = lines[i].substr(6, 3);  // "L<nn>"
    // The whole line is rebuilt from the header of its first piece, so a piece of another process,
    // entry or line makes the comparison fail.
    for (int k = 0; k < kPieces; ++k)
      expect += "P" + std::to_string(p) + "-" + e + "-" + l + "-" + std::to_string(k) + ":" +
                std::string(30, static_cast<char>('a' + p));
    ASSERT_EQ(lines[i], expect) << "line " << i << " mixes pieces";
    // Entries stay whole: the lines of an entry follow one another in order.
    const size_t in_entry = i % kLines;
    char want[8];
    std::snprintf(want, sizeof want, "L%02zu", in_entry);
    EXPECT_EQ(l, want) << "entry broken at line " << i;
    // Process and entry ("P0-E1") must match the line before, except on the first line of an
    // entry, where either may change.
    if (in_entry > 0) {
      EXPECT_EQ(lines[i].substr(0, 5), lines[i - 1].substr(0, 5));
    }
  }
}

TEST(LogFileAppend, SecondOpenReturnsOnlyAfterTheFirstClose) {
  TempDir tmp;
  const std::string path = tmp.file("order.log");
  const Pipe held;
  // The child takes the lock, announces it, and writes only after a pause. An open that did not
  // wait would let the parent write "second" first.
  pid_t child = spawn([&] {
    LPLOG* log = lplgop(path.c_str(), LPLOG_APPEND);
    if (log == nullptr) return 3;
    held.signal('h');
    ::usleep(300000);  // the parent is waiting in its open meanwhile
    if (lplog_printf(log, "first\n") < 0) return 6;
    return lplgcl(log) == 0 ? 0 : 5;
  });
  // The parent must not open before the child holds the lock, or it could win the lock itself and
  // reverse the order.
  ASSERT_EQ(held.wait(10000), 'h');
  LPLOG* log = lplgop(path.c_str(), LPLOG_APPEND);
  ASSERT_NE(log, nullptr);
  EXPECT_GE(lplog_printf(log, "second\n"), 0);
  EXPECT_EQ(lplgcl(log), 0);
  EXPECT_EQ(wait_child(child, 20000), 0);
  EXPECT_EQ(read_file(path), "first\nsecond\n");
}

TEST(LogFileAppend, WithoutLockTheFileOpensWhileAnotherHoldsTheLock) {
  TempDir tmp;
  const std::string path = tmp.file("nolock.log");
  const Pipe held, done;
  pid_t child = spawn([&] {
    LPLOG* log = lplgop(path.c_str(), LPLOG_APPEND);
    if (log == nullptr) return 3;
    held.signal('h');
    // The child keeps the lock until the parent has written and closed. If the parent's open
    // waited for the lock, no 'd' could come, and the child would give up after 10 seconds with
    // code 5.
    if (done.wait(10000) != 'd') return 5;  // the parent wrote without waiting
    if (lplog_printf(log, "locked\n") < 0) return 7;
    return lplgcl(log) == 0 ? 0 : 6;
  });
  ASSERT_EQ(held.wait(10000), 'h');
  LPLOG* log = lplgop(path.c_str(), LPLOG_APPEND_NOLOCK);
  ASSERT_NE(log, nullptr);
  // The handle records plain append mode; leaving out the lock does not show as a mode of its own.
  EXPECT_EQ(log->mode, LPLOG_MODE_APPEND);
  EXPECT_EQ(lplog_printf(log, "unlocked\n"), 9);
  EXPECT_EQ(lplgcl(log), 0);
  done.signal('d');
  EXPECT_EQ(wait_child(child, 20000), 0);
  // The child opened the file while it was empty but wrote last, so its text must go to the end as
  // it is at the time of writing. Written at the old offset 0, it would leave "locked\nd\n".
  EXPECT_EQ(read_file(path), "unlocked\nlocked\n");
}

TEST(LogFileAppend, FlagsAndHandleChecks) {
  TempDir tmp;
  const std::string path = tmp.file("f.log");
  // These flag values are refused. LPLOG_QUOTE is among them because it only modifies a mode and
  // names none itself.
  for (int flags : {0, 3, 16, LPLOG_QUOTE, 9}) EXPECT_EQ(lplgop(path.c_str(), flags), nullptr) << flags;
  EXPECT_EQ(lplgop(nullptr, LPLOG_APPEND), nullptr);
  // Opening for reading does not create the file.
  EXPECT_EQ(lplgop(tmp.file("missing").c_str(), LPLOG_READ), nullptr);

  LPLOG* log = lplgop(path.c_str(), LPLOG_APPEND | LPLOG_QUOTE);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->quote, 1);
  EXPECT_STREQ(log->name, path.c_str());
  EXPECT_EQ(lplog_fileno(log), fileno(lplog_file(log)));
  // The dump writes each byte in hex without padding or separators: 0a, ff, 00, 12 come out as
  // "a", "ff", "0", "12", together "aff012".
  const unsigned char bytes[] = {0x0a, 0xff, 0x00, 0x12};
  EXPECT_EQ(lplog_hexdump(log, bytes, 4), 0);
  // The result is the number of characters written, here '|', '4', '2' and the line end.
  EXPECT_EQ(lplog_printf(log, "|%d\n", 42), 4);
  EXPECT_EQ(lplgfl(log), 0);
  EXPECT_EQ(lplgcl(log), 0);
  EXPECT_EQ(read_file(path), "aff012|42\n");

  LPLOG* rd = lplgop(path.c_str(), LPLOG_READ);
  ASSERT_NE(rd, nullptr);
  // Both writing calls refuse a handle opened for reading.
  EXPECT_EQ(lplog_printf(rd, "x"), -1);
  EXPECT_EQ(lplog_hexdump(rd, bytes, 1), -1);
  EXPECT_EQ(lplgcl(rd), 0);

  // Every call here accepts a null handle and answers with its failure value: -1 for the int
  // results, null for the pointers.
  EXPECT_EQ(lplog_printf(nullptr, "x"), -1);
  EXPECT_EQ(lplgfl(nullptr), -1);
  EXPECT_EQ(lplgcl(nullptr), -1);
  EXPECT_EQ(lplgrd(nullptr), nullptr);
  EXPECT_EQ(lplog_file(nullptr), nullptr);
  EXPECT_EQ(lplog_fileno(nullptr), -1);
}

// The failure goes out as the system message LOG_ERROR of the catalogue the
// installation ships.
// An environment file of the test's own, which ZYNENV names.
class LogFileEnv : public zyn::test::EnvTest {};

TEST_F(LogFileEnv, OpenFailureIsReportedThroughTheSystemMessage) {
  // The catalogue is copied into the directory that SYSTEM names, so that the message text can be
  // looked up there.
  write_file(tmp_.file("rmESYS.msg"), read_file(std::string(ZYN_SOURCE_DIR) + "/data/msg/rmESYS.msg"));
  write_env("SYSTEM = '" + tmp_.path() + "'\nLANGUAGE = E\n");
  in_child([&] {
    const std::string bad = tmp_.file("no/such/dir/x.log");
    // Captures descriptor 2 itself, so the message is caught whichever way it is written to
    // standard error.
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(lplgop(bad.c_str(), LPLOG_APPEND), nullptr);
    const std::string text = err.text();
    // The path, class and errno must all appear, here ENOENT for the missing directory. The text
    // is searched for rather than compared whole, so other output around it does not matter.
    EXPECT_NE(text.find("lplgop: log file \"" + bad + "\" cannot be opened or written (class 999, errno " +
                        std::to_string(ENOENT) + ")."),
              std::string::npos)
        << text;
  });
}

// ---- Reading logical lines -------------------------------------------------

struct ReadCase {
  const char* name;
  std::string text;
  int flags;
  std::vector<std::string> lines;
};

std::string cont80(const std::string& body) {  // 79 characters and '+'
  // resize fills short bodies with dots and cuts longer ones, which puts the '+' at column 80 for
  // any body.
  std::string s = body;
  s.resize(79, '.');
  return s + "+";
}

class LogFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LogFileRead, GivesTheLogicalLines) {
  const ReadCase& c = GetParam();
  TempDir tmp;
  const std::string path = tmp.file("dump.txt");
  write_file(path, c.text);
  LPLOG* log = lplgop(path.c_str(), c.flags);
  ASSERT_NE(log, nullptr);
  std::vector<std::string> got;
  while (char* l = lplgrd(log)) got.emplace_back(l);
  // A null result alone does not tell the end of the file from a failed read; errno 0 marks it as
  // the end.
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(got, c.lines);
  EXPECT_EQ(lplgcl(log), 0);
}

const std::string kLong79 = std::string(79, 'A');

// A '+' continues a line only at column 80, and it is dropped together with the line end: 79
// letters, '+' and "ABC" give 82 characters. In the CRLF case the carriage return does not count
// towards the column. With LPLOG_QUOTE an open quote also continues the line, but there the line
// end stays in the value. A '*' starts a comment only at the head of a logical line, and a comment
// takes its continuation lines with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileRead,
    ::testing::Values(
        ReadCase{"PlusAt80Continues", cont80(kLong79) + "\nABC\n", LPLOG_READ, {kLong79 + "ABC"}},
        ReadCase{"PlusAt81DoesNot", kLong79 + "A+\nABC\n", LPLOG_READ, {kLong79 + "A+", "ABC"}},
        ReadCase{"PlusShortDoesNot", "SET A=1 +\nB=2\n", LPLOG_READ, {"SET A=1 +", "B=2"}},
        ReadCase{"QuoteSpansLines", "ST NAME='one\ntwo' X=1\nNEXT\n", LPLOG_READ | LPLOG_QUOTE,
                 {"ST NAME='one\ntwo' X=1", "NEXT"}},
        ReadCase{"DoubleQuoteSpansLines", "A=\"x\ny\nz\"\n", LPLOG_READ | LPLOG_QUOTE, {"A=\"x\ny\nz\""}},
        ReadCase{"DoubledQuotesStayInside", "T='it''s\nok'\nB\n", LPLOG_READ | LPLOG_QUOTE,
                 {"T='it''s\nok'", "B"}},
        ReadCase{"OtherQuoteInsideDoesNotClose", "T='say \"hi\nthere' U\n", LPLOG_READ | LPLOG_QUOTE,
                 {"T='say \"hi\nthere' U"}},
        ReadCase{"WithoutQuoteFlagLinesStaySeparate", "ST NAME='one\ntwo'\n", LPLOG_READ, {"ST NAME='one", "two'"}},
        ReadCase{"CommentsAndTheirContinuationsAreSkipped",
                 "* comment\n" + cont80("* long comment") + "\ncontinued comment\nDATA\n* tail\n", LPLOG_READ,
                 {"DATA"}},
        ReadCase{"StarInsideALogicalLineIsNoComment", cont80("X") + "\n*Y\n", LPLOG_READ,
                 {cont80("X").substr(0, 79) + "*Y"}},
        ReadCase{"CrLfLineEnds", "ONE\r\n" + cont80("TWO") + "\r\nTHREE\r\n", LPLOG_READ,
                 {"ONE", cont80("TWO").substr(0, 79) + "THREE"}},
        ReadCase{"EmptyLinesAreLines", "A\n\nB\n", LPLOG_READ, {"A", "", "B"}},
        ReadCase{"LastLineWithoutLineEnd", "A\nB", LPLOG_READ, {"A", "B"}},
        ReadCase{"FileEndingInsideAQuoteGivesWhatThereIs", "A='open\nstill", LPLOG_READ | LPLOG_QUOTE,
                 {"A='open\nstill"}},
        ReadCase{"FileEndingAfterAPlusLine", cont80("Z") + "\n", LPLOG_READ, {cont80("Z").substr(0, 79)}}),
    zyn::test::NamedCase());

// A logical line far beyond the former 2000-character buffer comes whole,
// never in parts.
TEST(LogFileReadLong, LogicalLinesAreNeverSplit) {
  TempDir tmp;
  const std::string path = tmp.file("big.txt");
  std::string text, expect1, expect2 = "V='";
  for (int i = 0; i < 100; ++i) {
    // The running number at the head of each piece makes a lost, repeated or misplaced piece show
    // in the comparison.
    std::string piece = std::to_string(i) + ":";
    text += cont80(piece) + "\n";
    expect1 += cont80(piece).substr(0, 79);
  }
  text += "END1\n";
  expect1 += "END1";
  text += "V='";
  // The second line grows through an open quote instead of '+', so its 200 line ends belong to the
  // expected text.
  for (int i = 0; i < 200; ++i) {
    text += "line " + std::to_string(i) + " of a quoted value\n";
    expect2 += "line " + std::to_string(i) + " of a quoted value\n";
  }
  text += "'\nLAST\n";
  expect2 += "'";
  write_file(path, text);
  LPLOG* log = lplgop(path.c_str(), LPLOG_READ | LPLOG_QUOTE);
  ASSERT_NE(log, nullptr);
  char* l = lplgrd(log);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(std::string(l), expect1);
  // Guards the test itself: 100 pieces of 79 characters plus "END1" make 7904, well beyond the
  // former buffer.
  EXPECT_GT(expect1.size(), 7000u);
  l = lplgrd(log);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(std::string(l), expect2);
  l = lplgrd(log);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l, "LAST");
  // Exactly three logical lines come out of more than 300 physical ones.
  EXPECT_EQ(lplgrd(log), nullptr);
  EXPECT_EQ(lplgcl(log), 0);
}

TEST(LogFileReadLong, EndOfFileLeavesTheStreamWhereItWas) {
  TempDir tmp;
  const std::string path = tmp.file("e.txt");
  write_file(path, "ONE\nTWO\n");
  LPLOG* log = lplgop(path.c_str(), LPLOG_READ);
  ASSERT_NE(log, nullptr);
  ASSERT_NE(lplgrd(log), nullptr);
  ASSERT_NE(lplgrd(log), nullptr);
  // The position after the last line is the reference: a call that finds nothing must put the
  // stream back there, also when it is repeated.
  const long at = std::ftell(lplog_file(log));
  EXPECT_EQ(lplgrd(log), nullptr);
  EXPECT_EQ(std::ftell(lplog_file(log)), at);
  EXPECT_EQ(lplgrd(log), nullptr);
  EXPECT_EQ(std::ftell(lplog_file(log)), at);
  // Lines appended later are read by the next call.
  std::FILE* f = std::fopen(path.c_str(), "a");
  // The text is added through a second stream. The next call must find it although the earlier
  // calls on the log met the end of the file.
  std::fputs("THREE\n", f);
  std::fclose(f);
  char* l = lplgrd(log);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l, "THREE");
  EXPECT_EQ(lplgcl(log), 0);
}

// ---- Archive directories ----------------------------------------------------

TEST_F(LogFileEnv, ArchiveMakesADirectoryNamedAfterTheLocalTime) {
  const std::string arc = tmp_.dir("arc");
  write_env("ARCDIR = '" + arc + "'\n");
  // The time zone is set inside the child, so the change does not reach other tests.
  in_child([&] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    char path[LPLOG_ARCDIR_SIZE];
    // The directory's time is taken somewhere inside the call, so the clock is read before and
    // after it.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(lplog_make_arcdir(path), 0);
    const std::time_t after = fine_now();
    const std::string p = path;
    ASSERT_EQ(p.substr(0, arc.size() + 1), arc + "/");
    const std::string stamp = p.substr(arc.size() + 1);
    // Four digits for the year and two each for month, day, hour, minute and second.
    ASSERT_EQ(stamp.size(), 14u);
    bool matches = false;
    // Each second of the interval is tried, since the call may have crossed into a new one; a
    // single comparison would fail now and then.
    for (std::time_t t = before; t <= after; ++t) {
      struct tm tm;
      // The directory carries local time; with TZ set to UTC, gmtime_r gives the same digits.
      gmtime_r(&t, &tm);
      char want[16];
      std::strftime(want, sizeof want, "%Y%m%d%H%M%S", &tm);
      matches = matches || stamp == want;
    }
    EXPECT_TRUE(matches) << stamp;
    struct stat st;
    ASSERT_EQ(::stat(path, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A second directory in the same second takes the next second's name.
    char second[LPLOG_ARCDIR_SIZE];
    ASSERT_EQ(lplog_make_arcdir(second), 0);
    // Only the difference is checked: the clock may have moved on between the calls, so the exact
    // second name is not fixed.
    EXPECT_STRNE(second, path);
  });
  // The parent directory is missing too, and the call must fail rather than create the whole path.
  // A null buffer gives the same code.
  write_env("ARCDIR = '" + tmp_.file("missing/deeper") + "'\n");
  in_child([] {
    char path[LPLOG_ARCDIR_SIZE];
    EXPECT_EQ(lplog_make_arcdir(path), LPLOG_ERR_MKDIR);
    EXPECT_EQ(lplog_make_arcdir(nullptr), LPLOG_ERR_MKDIR);
  });
}

// ---- Escapes of outside text ------------------------------------------------

struct EscapeCase {
  const char* name;
  std::string in;
  std::string shown;
};

class LogEscape : public ::testing::TestWithParam<EscapeCase> {};

// Only control characters change. A backslash already in the text is not doubled, so the four
// characters \x41 stay as they are and the result cannot be turned back into the input without
// doubt.
TEST_P(LogEscape, ControlCharactersAreEscapedAndTheRestStays) {
  EXPECT_EQ(zyn::base::log_escaped(GetParam().in), GetParam().shown);
}

// The explicit length 7 keeps the embedded NUL and the 'z' after it, which a plain literal would
// lose. The literals are split before "e" because 'e' is a hex digit and would otherwise join the
// \x9f escape. Bytes from 0x80 up pass unchanged even where they form no valid UTF-8, as \x8d and
// \xff show.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogEscape,
    ::testing::Values(EscapeCase{"line end", "A\nFAKE LOG", "A\\nFAKE LOG"},
                      EscapeCase{"forged line head", "ID\r\nE: 2026/01/01 00:00:00 x", "ID\\r\\nE: 2026/01/01 00:00:00 x"},
                      EscapeCase{"tab", "a\tb", "a\\tb"},
                      EscapeCase{"other controls", std::string("\x01\x1b[m\x7f\0z", 7), "\\x01\\x1b[m\\x7f\\x00z"},
                      EscapeCase{"non ascii stays", "Gr\xc3\xbc\xc3\x9f" "e \x8d\xff", "Gr\xc3\xbc\xc3\x9f" "e \x8d\xff"},
                      EscapeCase{"printable stays", "C:\\dir\\x41 ~ \"q\" %s", "C:\\dir\\x41 ~ \"q\" %s"},
                      EscapeCase{"empty", "", ""}),
    NamedCase());

// One line feed at the very end is kept as the line end; those before it are escaped, so "a\n\n"
// keeps only its last. A final carriage return is not a line end and is escaped. None is added
// where the text has none, so an empty text stays empty.
TEST(LogEscapeLine, KeepsOnlyTheFinalLineEnd) {
  EXPECT_EQ(zyn::base::log_escaped_line("closed\n"), "closed\n");
  EXPECT_EQ(zyn::base::log_escaped_line("a\nb\n"), "a\\nb\n");
  EXPECT_EQ(zyn::base::log_escaped_line("a\n\n"), "a\\n\n");
  EXPECT_EQ(zyn::base::log_escaped_line("no end\r"), "no end\\r");
  EXPECT_EQ(zyn::base::log_escaped_line(""), "");
}

}  // namespace
