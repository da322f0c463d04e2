// The list views' filter (one '*' whose head and tail do not overlap), the
// dialogs' rules for programs and local data-set names, and the filter
// dialog on the test's display: typed in upper case, kept per user.
#include "gui/manager/filterdlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "gui/manager/dlgchecks.h"
#include "gui/manager/mgrstrings.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace zyn::gui::manager {
namespace {

// A row of the filter table. gtest builds the test's name from the row through NamedCase at the
// end of the table, so two rows with the same name would collide.
struct MatchCase {
  const char* name;
  const char* filter;
  const char* value;
  bool match;
};

class Match : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Match, AgainstTheValue) {
  EXPECT_EQ(MatchFilter(GetParam().filter, GetParam().value), GetParam().match);
}

// The overlap rows turn on length: "AB*BC" needs at least 2 + 2 = 4 characters, so "ABC" with 3
// fails although it starts with "AB" and ends with "BC", while "ABBC" just fits. "A*B*" is split
// at its first star into the head "A" and the tail "B*", which is why "AXB*" matches and "AXBY"
// does not.
INSTANTIATE_TEST_SUITE_P(
    Filters, Match,
    ::testing::Values(MatchCase{"star alone", "*", "ABC", true}, MatchCase{"star alone on empty", "*", "", true},
                      MatchCase{"head", "AB*", "ABC", true}, MatchCase{"head too long", "ABCD*", "ABC", false},
                      MatchCase{"tail", "*01", "PART01", true}, MatchCase{"tail missing", "*01", "PART02", false},
                      MatchCase{"head and tail would overlap", "AB*BC", "ABC", false},
                      MatchCase{"head and tail apart", "AB*BC", "ABBC", true},
                      MatchCase{"second star literal", "A*B*", "AXB*", true},
                      MatchCase{"second star not a wildcard", "A*B*", "AXBY", false},
                      MatchCase{"no star equal", "ABC", "ABC", true}, MatchCase{"no star longer", "ABC", "ABCD", false},
                      MatchCase{"case sensitive", "ab*", "ABC", false}),
    zyn::test::NamedCase{});

// The flag has the sense of the function under test: true means that the name is refused.
struct NameCase {
  const char* name;
  const char* dsn;
  bool invalid;
};

class DataSetName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DataSetName, Rule) { EXPECT_EQ(IsInvalidDataSetName(GetParam().dsn), GetParam().invalid); }

// An empty name passes, so a caller that needs a name has to check for that itself. Two points in
// a row are refused anywhere, even inside "a..b" where they are no path step.
INSTANTIATE_TEST_SUITE_P(
    Names, DataSetName,
    ::testing::Values(NameCase{"empty", "", false}, NameCase{"absolute file", "/data/in/inv.txt", false},
                      NameCase{"relative file", "in/inv.txt", false}, NameCase{"ends with slash", "/data/in/", true},
                      NameCase{"ends with point", "IN.", true}, NameCase{"double slash", "/data//in", true},
                      NameCase{"dot dot", "/data/../etc/passwd", true}, NameCase{"dot dot in a name", "a..b", true},
                      NameCase{"asterisk", "IN*.TXT", true}, NameCase{"question mark", "IN?.TXT", true},
                      NameCase{"control character", "in\ttxt", true}),
    zyn::test::NamedCase{});

TEST(ProgramRule, AnAbsoluteRegularFileThatIsNoExeOrCom) {
  // The strings have to be there before the table below is built, because its rows call Str() for
  // the expected messages.
  AddManagerStrings();
  zyn::test::TempDir tmp;
  const std::string folder = tmp.file("tools.com");
  // Without this folder the script below could not be written, as a stream creates a file but no
  // folders.
  ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
  const std::string script = folder + "/run.sh";
  std::ofstream(script) << "#!/bin/sh\n";
  std::ofstream(tmp.file("RUN.CMD")) << "x\n";
  ASSERT_EQ(::mkdir(tmp.file("scripts").c_str(), 0770), 0);
  // The refused .exe and .com rows name files that were never made, yet expect the message about
  // the kind: the extension is judged before the file's existence. The folder "scripts" does exist
  // and is still refused, since a program has to be a regular file. An accepted program leaves the
  // message empty.
  const struct {
    std::string program;
    bool accepted;
    std::string message;
  } cases[] = {
      {"", true, ""},
      {script, true, ""},  // ".com" in a folder's name is no extension
      {tmp.file("RUN.CMD"), true, ""},
      {tmp.file("job.exe"), false, Str(kStrProgramKind)},
      {"/x/PROG.COM", false, Str(kStrProgramKind)},
      {"/x/prog.Exe", false, Str(kStrProgramKind)},
      {"run.sh", false, "The program 'run.sh' has to be the absolute path of an existing file."},
      {tmp.file("missing.sh"), false,
       "The program '" + tmp.file("missing.sh") + "' has to be the absolute path of an existing file."},
      {tmp.file("scripts"), false,
       "The program '" + tmp.file("scripts") + "' has to be the absolute path of an existing file."},
  };
  for (const auto& c : cases) {
    // A fresh string for each case, so that the text of a refusal cannot show up in a later
    // accepted case.
    std::string message;
    EXPECT_EQ(ProgramAccepted(c.program, &message), c.accepted) << c.program;
    EXPECT_EQ(message, c.message) << c.program;
  }
}

class FilterDlgTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddManagerStrings();
    // The window becomes a child of FOX's root window, which deletes its children; the fixture
    // keeps a plain pointer and does not delete it.
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 400, 300);
    owner_->create();
  }
  FXMainWindow* owner_ = nullptr;
};

TEST_F(FilterDlgTest, TypedPatternsAreUpperCasedAndKeptPerUser) {
  // The two strings are the keys under which the station and the data-set pattern are kept. With
  // nothing saved for the user, Load gives "*" for both.
  ViewFilter filter{"JobStartStation", "JobStartDSN"};
  filter.Load(app(), "alice");
  EXPECT_EQ(filter.station, "*");
  EXPECT_EQ(filter.dsn, "*");
  CJobStartFilterDlg dialog(owner_);
  // The first function blocks in the dialog's modal loop; the second works the controls while it
  // is open and has to end it with OK or Cancel.
  const int ok = RunModal([&] { return dialog.Run(&filter); }, [&] {
    auto* station = dynamic_cast<FXTextField*>(Find(&dialog, kFilterDlgStation));
    EXPECT_EQ(std::string(station->getText().text()), "*");
    // Clears the "*" first, otherwise the typed characters would join it.
    station->setText("");
    Type(&dialog, kFilterDlgStation, "ab*");
    EXPECT_EQ(std::string(station->getText().text()), "AB*");
    // A pasted lower-case text is upper-cased at OK.
    dynamic_cast<FXTextField*>(Find(&dialog, kFilterDlgDsn))->setText("ord*");
    (void)Screenshot(&dialog, "filter");
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(filter.station, "AB*");
  EXPECT_EQ(filter.dsn, "ORD*");
  filter.Save(app(), "alice");

  // A new object, so the patterns can come only from what Save stored and not from memory.
  ViewFilter read{"JobStartStation", "JobStartDSN"};
  read.Load(app(), "alice");
  EXPECT_EQ(read.station, "AB*");
  EXPECT_EQ(read.dsn, "ORD*");
  ViewFilter other{"JobStartStation", "JobStartDSN"};
  other.Load(app(), "bob");
  EXPECT_EQ(other.station, "*");
  // Same user, other keys: the job-start pattern "ORD*" must not appear here.
  ViewFilter receive{"ResidentReceiveStation", "ResidentReceiveDSN"};
  receive.Load(app(), "alice");
  EXPECT_EQ(receive.dsn, "*");

  // Cancel leaves the patterns.
  const int cancelled = RunModal([&] { return dialog.Run(&read); }, [&] {
    // The field is changed before Cancel, so a dialog that wrote its controls back regardless
    // would turn "AB*" into "XYZ".
    dynamic_cast<FXTextField*>(Find(&dialog, kFilterDlgStation))->setText("XYZ");
    Press(&dialog, kIdCancel);
  });
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(read.station, "AB*");
}

}  // namespace
}  // namespace zyn::gui::manager
