// File dialogs answered by the driver's observer.
#include "gui/common/filedlg.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui {
namespace {

// A file dialog is run without a user: an observer receives the dialog, notes its title and
// answers it, and the returned path is checked. The observer must be installed before
// RunFileDialog is called. The extension rule is also tested directly, without a display.
class FileDialog : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 300, 200);
    owner_->create();
  }
  void TearDown() override {
    // The observer holds references to locals of the test body, which no longer exist here, so it
    // is removed before anything else.
    SetFileDialogObserver(nullptr);
    GuiTest::TearDown();
  }
  FXMainWindow* owner_ = nullptr;
};

TEST_F(FileDialog, ChosenPathGetsTheDefaultExtensionAndCancelGivesNothing) {
  const std::string dir = temp_.dir("arc");
  std::ofstream(dir + "/RDSTAT.DAT") << "x";
  std::string title;
  std::string answer = dir + "/backup";
  SetFileDialogObserver([&](FXFileDialog& dialog) {
    title = dialog.getTitle().text();
    (void)Screenshot(&dialog, "dialog");
    AnswerFileDialog(dialog, answer);
  });
  const FileDialogSpec spec{"Select Backup-File", dir + "/RDSTAT.DAT", "dat", "Station files (*.dat)\nAll files (*)",
                            dir, true};
  EXPECT_EQ(RunFileDialog(owner_, spec), dir + "/backup.dat");
  EXPECT_EQ(title, "Select Backup-File");
  // The observer captured answer by reference, so this changes what it replies in the second run;
  // an empty reply stands for Cancel.
  answer = "";
  EXPECT_EQ(RunFileDialog(owner_, spec), "");
}

struct ExtensionCase {
  const char* name;
  const char* path;
  const char* result;
};

class DefaultExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(DefaultExtension, IsAddedOnlyWithoutOne) {
  EXPECT_EQ(WithDefaultExtension(GetParam().path, "dat"), GetParam().result);
}

// Only a dot after the last slash counts as an extension: "/tmp/x.d/a" still gets ".dat". An empty
// path stays empty, so a cancelled dialog does not turn into ".dat".
INSTANTIATE_TEST_SUITE_P(Names, DefaultExtension,
                         ::testing::Values(ExtensionCase{"plain name", "/tmp/a", "/tmp/a.dat"},
                                           ExtensionCase{"has one", "/tmp/a.txt", "/tmp/a.txt"},
                                           ExtensionCase{"dot in the folder only", "/tmp/x.d/a", "/tmp/x.d/a.dat"},
                                           ExtensionCase{"empty stays empty", "", ""}),
                         zyn::test::NamedCase{});

}  // namespace
}  // namespace zyn::gui
