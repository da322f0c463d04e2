// The job-start service's configuration file: the lines it reads (field
// characters, separators, flags, defaults), the file it writes and reads
// back, its update by adding and removing entries, and which names of a
// watched directory are job files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/zynjs/jsconf.h"
#include "tools/zynjs/jsscan.h"

namespace zyn::test {
namespace {

using jobstart::ConfEntry;
using jobstart::kFlagGeneration;
using jobstart::kFlagMayFail;

// The name is handed to NamedCase() for the test's name. GoogleTest needs such names to be unique
// within the suite and free of blanks and punctuation.
struct ParseCase {
  const char *name;
  std::string text;
  std::vector<ConfEntry> entries;
};

class ConfParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConfParse, ReadsTheEntriesOfTheLines) {
  const ParseCase &c = GetParam();
  std::vector<ConfEntry> got;
  ASSERT_EQ(jobstart::ParseConf(c.text, &got), 0);
  // Whole entries are compared in their order, each made of directory, mask, application and
  // flags.
  EXPECT_EQ(got, c.entries);
}

// After the directory comes an optional flag field beginning with "-", then mask and application.
// A further word sets kFlagGeneration if it begins with g, so "gen" does and "other" does not. In
// the strings with \xa7, the next character must not be a hexadecimal digit, because the compiler
// would take it into the escape.
const ParseCase kParses[] = {
    {"ADirectoryAloneHasEmptyMaskAndApplication", "/srv/jobs\n", {{"/srv/jobs", "", "", 0}}},
    {"AllFieldsWithTabs", "/srv/jobs\t\t-gf\t\t*.cmd\t\t/opt/bin/run\n",
     {{"/srv/jobs", "*.cmd", "/opt/bin/run", kFlagGeneration | kFlagMayFail}}},
    {"BlanksCommasAndSemicolonsSeparate", "/a,*.x;app\n/b *.y app2\n",
     {{"/a", "*.x", "app", 0}, {"/b", "*.y", "app2", 0}}},
    {"AFifthFieldBeginningWithGSetsTheGeneration", "/a *.x app gen\n/b *.x app other\n",
     {{"/a", "*.x", "app", kFlagGeneration}, {"/b", "*.x", "app", 0}}},
    {"TheFlagFieldAloneSetsOnlyItsLetters", "/a -f\n", {{"/a", "", "", kFlagMayFail}}},
    {"BytesBeforeAFieldAreSkipped", "  <>\"/a\t\t\"*.x\n", {{"/a", "*.x", "", 0}}},
    {"ALineWithoutFieldCharactersIsNoEntry", "/a\n   ,;<>\n\n/b\n", {{"/a", "", "", 0}, {"/b", "", "", 0}}},
    {"CarriageReturnsEndTheLastField", "/a\t\t*.x\r\n/b\r\n", {{"/a", "*.x", "", 0}, {"/b", "", "", 0}}},
    {"ParagraphSignInUtf8AndAsOneByte",
     "\xc2\xa7jobs *.j\n\xa7old\n",
     {{"\xc2\xa7jobs", "*.j", "", 0}, {"\xa7old", "", "", 0}}},
    {"NoLineEndAfterTheLastField", "/a *.x", {{"/a", "*.x", "", 0}}},
};

INSTANTIATE_TEST_SUITE_P(Lines, ConfParse, ::testing::ValuesIn(kParses), NamedCase());

// The limit counts the slash: "/" with 259 more characters makes 260 and is refused, while "/"
// with 258 makes 259 and is read.
TEST(Conf, AFieldLongerThanItsLimitIsRefusedAndNothingKept) {
  std::vector<ConfEntry> got{{"/kept", "", "", 0}};
  EXPECT_EQ(jobstart::ParseConf("/a\n/" + std::string(259, 'x') + "\n", &got), jobstart::kReadConfFailed);
  // The line "/a" before the long one was valid, but a failed call leaves the caller's vector as
  // it was, with "/kept" still in it.
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(jobstart::ParseConf("/" + std::string(258, 'x') + "\n", &got), 0);
  // A successful call replaces the old content rather than adding to it: "/kept" is gone and only
  // the new entry is there.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].directory.size(), 259u);
}

TEST(Conf, WrittenEntriesReadBackAsTheyWere) {
  TempDir dir;
  const std::string file = dir.file("zynjs.cnf");
  const std::vector<ConfEntry> entries = {
      {"/srv/a", "", "", 0},
      {"/srv/b", "*.cmd", "", kFlagGeneration},
      {"/srv/c", "x?.job", "/opt/run", kFlagMayFail},
      {"/srv/d", "*", "zynbat", kFlagGeneration | kFlagMayFail},
  };
  // Each entry goes in by a call of its own, so every call after the first has to read back what
  // the one before wrote. The first call finds no file and creates it.
  for (const ConfEntry &e : entries) ASSERT_EQ(jobstart::UpdateConfFile(file, &e, "", ""), 0);
  EXPECT_EQ(read_file(file),
            "/srv/a\n"
            "/srv/b\t\t-g\t\t*.cmd\n"
            "/srv/c\t\t-f\t\tx?.job\t\t/opt/run\n"
            "/srv/d\t\t-gf\t\t*\t\tzynbat\n");
  std::vector<ConfEntry> back;
  ASSERT_EQ(jobstart::ReadConfFile(file, &back), 0);
  EXPECT_EQ(back, entries);
}

TEST(Conf, AnApplicationWithAnEmptyMaskKeepsItsApplication) {
  // The mask cannot simply be left out when an application follows, because the application would
  // then be read as the mask. "*.job" is written in its place, so the entry reads back with that
  // mask and not with the empty one.
  const std::string text = jobstart::FormatConf({{"/srv/a", "", "/opt/run", 0}});
  EXPECT_EQ(text, "/srv/a\t\t*.job\t\t/opt/run\n");
  std::vector<ConfEntry> back;
  ASSERT_EQ(jobstart::ParseConf(text, &back), 0);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].application, "/opt/run");
}

TEST(Conf, AMissingFileHasNoEntries) {
  TempDir dir;
  std::vector<ConfEntry> got{{"/x", "", "", 0}};
  // A missing file counts as success with no entries and clears the vector, unlike a file that
  // cannot be parsed, which is reported as an error.
  EXPECT_EQ(jobstart::ReadConfFile(dir.file("none.cnf"), &got), 0);
  EXPECT_TRUE(got.empty());
}

TEST(Conf, AddingReplacesTheEntryOfItsDirectoryWithAnEmptyOrTheSameMask) {
  TempDir dir;
  const std::string file = dir.file("zynjs.cnf");
  write_file(file, "/a\n/b *.x\n");
  const ConfEntry with_mask{"/a", "*.cmd", "app", kFlagGeneration};
  ASSERT_EQ(jobstart::UpdateConfFile(file, &with_mask, "", ""), 0);  // replaces "/a" (empty mask)
  const ConfEntry other_mask{"/b", "*.y", "", 0};
  ASSERT_EQ(jobstart::UpdateConfFile(file, &other_mask, "", ""), 0);  // appended
  const ConfEntry same_mask{"/b", "*.x", "run", 0};
  ASSERT_EQ(jobstart::UpdateConfFile(file, &same_mask, "", ""), 0);  // replaces "/b *.x"
  // A replaced entry keeps its place: "/b *.x" still stands before "/b *.y", although it was
  // written last.
  EXPECT_EQ(read_file(file), "/a\t\t-g\t\t*.cmd\t\tapp\n/b\t\t*.x\t\trun\n/b\t\t*.y\n");
}

TEST(Conf, RemovingTakesTheMaskOrEveryEntryOfTheDirectory) {
  TempDir dir;
  const std::string file = dir.file("zynjs.cnf");
  write_file(file, "/a *.x\n/b *.x\n/a *.y\n/a\n");
  // Only the entry with exactly this mask goes. The plain "/a" has an empty mask, which does not
  // count as a match for "*.y".
  ASSERT_EQ(jobstart::UpdateConfFile(file, nullptr, "/a", "*.y"), 0);
  EXPECT_EQ(read_file(file), "/a\t\t*.x\n/b\t\t*.x\n/a\n");
  // An empty mask in the call stands for all masks, so both "/a *.x" and the plain "/a" are
  // removed.
  ASSERT_EQ(jobstart::UpdateConfFile(file, nullptr, "/a", ""), 0);
  EXPECT_EQ(read_file(file), "/b\t\t*.x\n");
  ASSERT_EQ(jobstart::UpdateConfFile(file, nullptr, "/b", ""), 0);
  struct stat st {};
  EXPECT_NE(::stat(file.c_str(), &st), 0) << "no entries left: no file";
  // Nothing asked: a file that is there stays as it is.
  write_file(file, "/c ; *.z\n");
  ASSERT_EQ(jobstart::UpdateConfFile(file, nullptr, "", ""), 0);
  // The blank and the semicolon are still there. Had the file been written again, the fields would
  // be separated by two tabs.
  EXPECT_EQ(read_file(file), "/c ; *.z\n");
}

TEST(Conf, AnUnreadableOldFileIsNotReplaced) {
  TempDir dir;
  const std::string file = dir.file("zynjs.cnf");
  // The field has 301 characters, above the limit of 259, so reading the old file fails before
  // anything new is written.
  write_file(file, "/" + std::string(300, 'x') + "\n");
  const ConfEntry add{"/a", "", "", 0};
  EXPECT_EQ(jobstart::UpdateConfFile(file, &add, "", ""), jobstart::kReadConfFailed);
  // One slash, 300 letters and the line end make 302, the size of the untouched file.
  EXPECT_EQ(read_file(file).size(), 302u);
}

struct NameCase {
  const char *name;
  const char *file;
  const char *mask;
  bool job;
};

class JobName : public ::testing::TestWithParam<NameCase> {};

TEST_P(JobName, TellsJobFilesFromOthers) {
  const NameCase &c = GetParam();
  EXPECT_EQ(jobstart::is_job_name(c.file, c.mask), c.job);
}

// The cases with the mask "*" show that the name alone can rule a file out: the extension err, an
// extension made only of digits, no extension, or one of the service's own names beginning with
// ".zynjs-". "a.1x" passes because its extension is not all digits.
const NameCase kNames[] = {
    {"MatchingJob", "a.job", "*.job", true},
    {"OtherExtension", "a.txt", "*.job", false},
    {"CaseCounts", "a.JOB", "*.job", false},
    {"ErrorFile", "a.err", "*", false},
    {"Generation", "a.job.00001", "*", false},
    {"GenerationErrorFile", "a.job.00001.err", "*", false},
    {"NoExtension", "a", "*", false},
    {"QuestionMark", "ab.cmd", "a?.cmd", true},
    {"ClaimFile", ".zynjs-claim.a.job", "*", false},
    {"ClaimTemporary", ".zynjs-new.Ab12Cd", "*", false},
    {"DigitsWithLetters", "a.1x", "*", true},
};

INSTANTIATE_TEST_SUITE_P(Names, JobName, ::testing::ValuesIn(kNames), NamedCase());

// Only the part after the last dot is replaced, and a name without a dot gets the extension added,
// so "a.job" and "a" share "a.err". Such a name is never taken as a job itself, as the ErrorFile
// case shows.
TEST(Conf, ErrorNamesReplaceTheExtension) {
  EXPECT_EQ(jobstart::error_name("a.job"), "a.err");
  EXPECT_EQ(jobstart::error_name("a.b.job"), "a.b.err");
  EXPECT_EQ(jobstart::error_name("a"), "a.err");
}

// A code without a text of its own, negative or positive, is shown with its number, so -49 next to
// the known -48 can still be told from 5.
TEST(Conf, ResultTexts) {
  EXPECT_EQ(jobstart::result_text(0), "Ready");
  EXPECT_EQ(jobstart::result_text(-32), "Unable to connect to service control dispatcher");
  EXPECT_EQ(jobstart::result_text(-48), "Something with file attributes is wrong");
  EXPECT_EQ(jobstart::result_text(-49), "-49: Unknown exit code");
  EXPECT_EQ(jobstart::result_text(5), "5: Unknown exit code");
}

}  // namespace
}  // namespace zyn::test
