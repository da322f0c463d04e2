// The manager document's readers of the monitor log and the statistics log,
// and its searches.
#include "gui/manager/document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace zyn::gui::manager {
namespace {

// Builds a full line of 80 characters: the class letter, 78 fill characters and a plus in the last
// column, which tells the reader that the next line continues this one.
std::string Piece(char first, char fill) {
  std::string s(79, fill);
  s[0] = first;
  return s + "+";
}

class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is static and shared by all documents in the process; left set by one test, it
    // would stop the reader in the next.
    COperatorConsoleDoc::ShutdownFlag().store(false);
    doc_.SetErrorReporter([this](const std::string& t) { reports_.push_back(t); });
  }
  // Mode "w" empties the existing file but keeps its inode, while "a" adds to it; the tests on
  // offsets and replaced logs depend on this difference. A failing ASSERT here leaves only this
  // helper, not the test.
  void WriteLog(const std::string& text, const char* mode = "w") {
    std::FILE* f = std::fopen(doc_.LogFile().c_str(), mode);
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  zyn::test::TempDir temp_;
  // Must stay below temp_, whose path it is built with; members are initialized in the order of
  // declaration.
  COperatorConsoleDoc doc_{temp_.path()};
  std::vector<std::string> reports_;
};

struct ReaderCase {
  const char* name;
  std::string log;
  // Needs exactly seven entries, as the test indexes 0 to 6 without a check.
  std::vector<bool> switches;  // actions, security, errors, informations, reports, critical, warnings
  std::vector<std::string> lines;
};

class ReaderTest : public DocTest, public ::testing::WithParamInterface<ReaderCase> {};

// There is no explicit read: setting the filter already makes the document read the log, so the
// file has to be written first.
TEST_P(ReaderTest, ReadsLinesAsTheClassesAndContinuationsSay) {
  const ReaderCase& c = GetParam();
  WriteLog(c.log);
  const auto& s = c.switches;
  doc_.SetLogFilter(s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
  EXPECT_EQ(doc_.LogLines(), c.lines);
  EXPECT_TRUE(reports_.empty());
}

const std::vector<bool> kAll(7, true);
const std::vector<bool> kNoErrors{true, true, false, true, true, true, true};
const std::vector<bool> kOnlyWarnings{false, false, false, false, false, false, true};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderTest,
    ::testing::Values(
        // 79 + 79 + 40 characters: one line of 198.
        ReaderCase{"three pieces", Piece('I', 'a') + "\n" + Piece('b', 'b') + "\n" + std::string(40, 'c') + "\n",
                   kAll, {Piece('I', 'a').substr(0, 79) + Piece('b', 'b').substr(0, 79) + std::string(40, 'c')}},
        ReaderCase{"switched off continuation",
                   "I one\n" + Piece('E', 'e') + "\n" + Piece('W', 'w') + "\ntail\nI two\n", kNoErrors,
                   {"I one", "I two"}},
        ReaderCase{"print prefix is removed before the class", "I x\nprint: W careful\nno class\n", kOnlyWarnings,
                   {"W careful", "no class"}},
        ReaderCase{"empty line after a continued line is skipped", Piece('A', 'a') + "\n\nend\n", kAll,
                   {Piece('A', 'a').substr(0, 79) + "end"}},
        ReaderCase{"empty line elsewhere has the current class", "E bad\n\nI fine\n\n", kNoErrors, {"I fine", ""}},
        ReaderCase{"line ends of both kinds", "R one\r\nR two\n", kAll, {"R one", "R two"}},
        ReaderCase{"a line of 80 without plus is whole", std::string(80, 'S') + "\nS next\n", kAll,
                   {std::string(80, 'S'), "S next"}}),
    zyn::test::NamedCase{});

TEST_F(DocTest, ReadsOnlyTheLinesWrittenSinceTheLastRead) {
  WriteLog("I one\n");
  doc_.ReadNewLogLines();
  WriteLog("I two\n", "a");
  doc_.ReadNewLogLines();
  EXPECT_EQ(doc_.LogLines(), (std::vector<std::string>{"I one", "I two"}));
  // Each of the two lines has 6 bytes with its line end, and the offset counts bytes of the file.
  EXPECT_EQ(doc_.LogOffset(), 12);
}

TEST_F(DocTest, ContinuationGoesOnAcrossReads) {
  WriteLog(Piece('I', 'x') + "\n");
  doc_.ReadNewLogLines();
  WriteLog("rest\n", "a");
  doc_.ReadNewLogLines();
  ASSERT_EQ(doc_.LogLines().size(), 1u);
  // The first piece gives 79 characters without its plus, and "rest" adds 4. The open continuation
  // has to be remembered between the two reads.
  EXPECT_EQ(doc_.LogLines()[0].size(), 83u);
}

// The old log had 20 bytes and the new one has 6, so the offset lies behind the end. The reader
// then drops the old lines and begins at 0.
TEST_F(DocTest, AShorterLogStartsAgain) {
  WriteLog("I old one\nI old two\n");
  doc_.ReadNewLogLines();
  WriteLog("I new\n");
  doc_.RefreshLog();
  EXPECT_EQ(doc_.LogLines(), (std::vector<std::string>{"I new"}));
}

// Unlike a shorter log with text in it, an empty one does not reset anything: the line and the
// offset 6 both stay.
TEST_F(DocTest, AnEmptyLogKeepsTheLinesAndTheOffset) {
  WriteLog("I one\n");
  doc_.ReadNewLogLines();
  WriteLog("");
  doc_.RefreshLog();
  EXPECT_EQ(doc_.LogLines(), (std::vector<std::string>{"I one"}));
  EXPECT_EQ(doc_.LogOffset(), 6);
}

TEST_F(DocTest, AReplacedLongerLogIsFoundByItsInode) {
  WriteLog("I old\n");
  doc_.ReadNewLogLines();
  // The monitor renames the log away and starts a new one, longer already.
  ASSERT_EQ(std::rename(doc_.LogFile().c_str(), (doc_.LogFile() + ".1").c_str()), 0);
  // By size alone this looks like 4 bytes added to the old 6, and reading on from there would
  // yield just "one". The renamed file still exists, so the new one cannot get the same inode.
  WriteLog("I new one\n");
  doc_.RefreshLog();
  EXPECT_EQ(doc_.LogLines(), (std::vector<std::string>{"I new one"}));
}

TEST_F(DocTest, AMissingLogLeavesTheLinesWithoutAMessage) {
  doc_.ReadNewLogLines();
  doc_.ReloadStatistics();
  EXPECT_TRUE(doc_.LogLines().empty());
  EXPECT_TRUE(doc_.IsLogEmpty());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(DocTest, AReadErrorIsReportedAndKeepsWhatWasRead) {
  // A directory opens but cannot be read.
  zyn::test::TempDir other;
  COperatorConsoleDoc doc(other.path());
  // Opening a directory for reading succeeds and the first read fails, which reaches the error
  // path after the open.
  ASSERT_EQ(mkdir(doc.LogFile().c_str(), 0700), 0);
  std::vector<std::string> reports;
  doc.SetErrorReporter([&](const std::string& t) { reports.push_back(t); });
  doc.ReadNewLogLines();
  ASSERT_EQ(reports.size(), 1u);
  // rfind from position 0 is a test for the prefix; the cause in the second line is left open.
  EXPECT_EQ(reports[0].rfind("ERROR: opening " + doc.LogFile() + "\n", 0), 0u);
}

TEST(ReadErrorText, NamesTheFileAndTheCause) {
  EXPECT_EQ(ReadErrorText(ReadError::kFileNotFound, "/x/rlco.log"), "ERROR: opening /x/rlco.log\nFile not found\n");
  // The generic text carries the number given as third argument, here 21.
  EXPECT_EQ(ReadErrorText(ReadError::kGeneric, "f", 21), "ERROR: opening f\nAn unspezified error '21' occured\n");
  EXPECT_EQ(ReadErrorText(ReadError::kDiskFull, "f"), "ERROR: opening f\nThe disk is full\n");
  EXPECT_EQ(ReadErrorOf(ENOENT), ReadError::kFileNotFound);
  EXPECT_EQ(ReadErrorOf(EACCES), ReadError::kAccessDenied);
  EXPECT_EQ(ReadErrorOf(ENOSPC), ReadError::kDiskFull);
}

TEST_F(DocTest, StatisticsTakeEveryNonEmptyLineAndReloadFromTheStart) {
  std::ofstream(doc_.StatisticsFile()) << "first\n\nsecond\n";
  doc_.ReadStatistics();
  EXPECT_EQ(doc_.StatisticsLines(), (std::vector<std::string>{"first", "second"}));
  doc_.ReloadStatistics();
  // Still 2 and not 4: the reload replaces the lines instead of adding them again.
  EXPECT_EQ(doc_.StatisticsLines().size(), 2u);
}

// The flag is set before the read, so neither line is taken although the file is readable. It is
// cleared again at once because it outlives this document.
TEST_F(DocTest, TheReaderStopsAtTheShutdownFlag) {
  WriteLog("I one\nI two\n");
  COperatorConsoleDoc::ShutdownFlag().store(true);
  doc_.ReadNewLogLines();
  COperatorConsoleDoc::ShutdownFlag().store(false);
  EXPECT_TRUE(doc_.LogLines().empty());
}

TEST_F(DocTest, SearchesGoUpOrDownAndHonourMatchCase) {
  WriteLog("I alpha\nI Beta\nI beta gamma\n");
  doc_.ReadNewLogLines();
  TextPos pos{0, 0};
  EXPECT_TRUE(doc_.FindInLog("beta", false, true, &pos));
  EXPECT_EQ(pos.line, 2);
  EXPECT_EQ(pos.column, 2);
  pos = {0, 0};
  EXPECT_TRUE(doc_.FindInLog("beta", false, false, &pos));
  EXPECT_EQ(pos.line, 1);
  pos = {0, 2};
  EXPECT_TRUE(doc_.FindInLog("alpha", true, true, &pos));
  EXPECT_EQ(pos.line, 0);
  pos = {5, 1};
  // A search without a hit leaves the position as it was, yet its text and switches are remembered
  // for the next one.
  EXPECT_FALSE(doc_.FindInLog("ALPHA", true, true, &pos));
  EXPECT_EQ(pos.line, 1);
  EXPECT_EQ(pos.column, 5);
  EXPECT_EQ(doc_.SearchText(), "ALPHA");
  EXPECT_TRUE(doc_.SearchUp());
  EXPECT_TRUE(doc_.SearchMatchCase());
}

TEST_F(DocTest, StatisticsSearchDownSkipsTheColumnsOfItsOwnLine) {
  std::ofstream(doc_.StatisticsFile()) << "ab ab\nxx ab\n";
  doc_.ReadStatistics();
  // Starting at column 1, the "ab" at 0 is passed over and the second is found at 3. Counted in
  // the remaining "b ab" it would be 2, so the start column has to be added back.
  TextPos pos{1, 0};
  ASSERT_TRUE(doc_.FindInStatistics("ab", false, true, &pos));
  EXPECT_EQ(pos.line, 0);
  EXPECT_EQ(pos.column, 3);  // the column in the whole line
  // From column 4 only "b" is left in the first line, so the search goes on in the next one, from
  // its beginning.
  pos = {4, 0};
  ASSERT_TRUE(doc_.FindInStatistics("ab", false, true, &pos));
  EXPECT_EQ(pos.line, 1);
  EXPECT_EQ(pos.column, 3);
}

}  // namespace
}  // namespace zyn::gui::manager
