// The environment dialog on a real display, driven through its controls:
// a new setting added with New and Set is written by OK (with the restart
// note); the installation's settings offer no Remove and refuse one;
// a removable one goes and Cancel brings it back from the file; secrets show
// as "***" and are edited masked; a bad key is refused with a message; a
// failed save is reported.
#include "gui/shared/envfiledlg.h"

#include <fstream>
#include <sstream>

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

// Reads in binary so that the CR LF line ends of a saved file can be checked.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EnvironmentDialog : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be asked for
    // here before the window is built on a display that may not be there.
    if (HasFatalFailure()) return;
    path_ = temp_.file("zynenv.dat");
    // The list shows settings in file order, which fixes the row numbers used below: PATH 0, DB 1,
    // MYKEY 2, DBPSW 3, TEMP 4. Changing these lines shifts them.
    std::ofstream(path_, std::ios::binary) << "* the test installation\n"
                                              "PATH = '/opt/zyn'\n"
                                              "DB = '/opt/zyn/db'\n"
                                              "MYKEY = 'mine'\n"
                                              "DBPSW = 'db-secret'\n"
                                              "TEMP = '/tmp'\n";
    // The constructor reads the file, so the file must be complete by now; the unnamed stream
    // above was closed at the end of its statement.
    env_ = std::make_unique<CEnvFile>(path_);
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 700, 500);
    owner_->create();
  }
  // Gives null when the control is not a CListViewEx. Select checks for that; the other helpers
  // use the pointer as it is.
  CListViewEx* List(CEnvironmentDlg& dialog) { return dynamic_cast<CListViewEx*>(Find(&dialog, kEnvDlgList)); }
  // Selects a row as a click does.
  void Select(CEnvironmentDlg& dialog, int row) {
    CListViewEx* list = List(dialog);
    // A fatal failure leaves this helper only, and the calling test runs on.
    ASSERT_NE(list, nullptr);
    // The old selection is dropped first, so that exactly one row is selected. TRUE in the next
    // two calls asks the list to notify its target, and this is what makes the dialog fill its
    // fields and switch its buttons.
    list->killSelection();
    list->setCurrentItem(row, TRUE);
    list->selectItem(row, TRUE);
    Settle();
  }
  // Compares the first tab-separated column exactly, case included, and gives -1 when no row has
  // the key.
  int RowOf(CEnvironmentDlg& dialog, const std::string& key) {
    CListViewEx* list = List(dialog);
    for (int i = 0; i < list->getNumItems(); ++i)
      if (std::string(list->getItemText(i).section('\t', 0).text()) == key) return i;
    return -1;
  }
  // The row must exist, so a -1 from RowOf has to be caught before it gets here.
  std::string Cell(CEnvironmentDlg& dialog, int row) { return List(dialog)->getItemText(row).section('\t', 1).text(); }
  bool Enabled(CEnvironmentDlg& dialog, int id) { return Find(&dialog, id)->isEnabled() == TRUE; }

  std::string path_;
  // The dialog works on this very object, not on a copy, so the tests can look into it while the
  // dialog is open and after it has closed.
  std::unique_ptr<CEnvFile> env_;
  FXMainWindow* owner_ = nullptr;
};

TEST_F(EnvironmentDialog, NewSettingIsWrittenByOk) {
  CEnvironmentDlg dialog(owner_, env_.get());
  // The answer is queued before the dialog runs, because the message box opens in the middle of
  // the driven steps and would otherwise wait for a user.
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    EXPECT_EQ(List(dialog)->getNumItems(), 5);  // the settings, not the comment
    // With no row selected and New not pressed there is nothing to set or remove, so both buttons
    // start disabled.
    EXPECT_FALSE(Enabled(dialog, kEnvDlgSet));
    EXPECT_FALSE(Enabled(dialog, kEnvDlgRemove));
    Press(&dialog, kEnvDlgNew);
    Type(&dialog, kEnvDlgEditKey, "zyndia_oldlist");
    Type(&dialog, kEnvDlgEditValue, "1");
    EXPECT_TRUE(Enabled(dialog, kEnvDlgSet));
    Press(&dialog, kEnvDlgSet);
    const int row = RowOf(dialog, "ZYNDIA_OLDLIST");
    // The five settings fill rows 0 to 4 and the new one is appended as row 5. The key was typed
    // in lower case and is listed in capitals.
    ASSERT_EQ(row, 5);
    EXPECT_EQ(Cell(dialog, row), "1");
    EXPECT_TRUE(List(dialog)->isItemSelected(row));
    (void)Screenshot(&dialog, "added");
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Changes on zyn environment does not take affect until you restart the monitor.\n");
  EXPECT_EQ(Boxes()[0].icon, BoxIcon::kInformation);
  const std::string text = read_all(path_);
  // The key has 14 characters, more than the 12 a key is padded to; it is written whole, with a
  // single blank before the equals sign.
  EXPECT_NE(text.find("ZYNDIA_OLDLIST = '1'\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("* the test installation\r\n"), std::string::npos);
  CEnvFile back(path_);
  EXPECT_EQ(back.GetValue("ZYNDIA_OLDLIST"), "1");
}

TEST_F(EnvironmentDialog, InstallationSettingsCannotBeRemovedOthersComeBackAfterCancel) {
  CEnvironmentDlg dialog(owner_, env_.get());
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    Select(dialog, RowOf(dialog, "PATH"));
    EXPECT_FALSE(Enabled(dialog, kEnvDlgRemove));
    // Asked anyway (as a stray command would), the dialog refuses.
    dialog.handle(Find(&dialog, kEnvDlgRemove), FXSEL(SEL_COMMAND, SelectorOf(kEnvDlgRemove)), nullptr);
    // The row is still first in the list, so the refusal came before any change.
    EXPECT_EQ(RowOf(dialog, "PATH"), 0);
    Select(dialog, RowOf(dialog, "MYKEY"));
    EXPECT_TRUE(Enabled(dialog, kEnvDlgRemove));
    Press(&dialog, kEnvDlgRemove);
    EXPECT_EQ(RowOf(dialog, "MYKEY"), -1);
    // Removing row 2 moves DBPSW up from row 3, and it becomes the current row.
    EXPECT_EQ(List(dialog)->getCurrentItem(), 2);  // the row that took its place
    // The removal reaches the shared object at once, not at OK. That is why Cancel has to read the
    // file again.
    EXPECT_EQ(env_->GetValue("MYKEY"), "");
    Press(&dialog, kIdCancel);
  });
  EXPECT_EQ(result, 0);
  // The one box is the refusal for PATH; neither the removal of MYKEY nor Cancel asks anything.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "PATH is a setting of the installation and cannot be removed.");
  EXPECT_EQ(env_->GetValue("MYKEY"), "mine");  // read again from the file
  EXPECT_EQ(env_->GetValue("PATH"), "/opt/zyn");
  // Run again, the dialog lists the file's settings, the removed one too.
  const int again = RunModal([&] { return dialog.Execute(); }, [&] {
    EXPECT_EQ(RowOf(dialog, "MYKEY"), 2);
    EXPECT_EQ(List(dialog)->getNumItems(), 5);
    // The second run starts without a selection, so Remove is disabled again although it was
    // enabled for MYKEY before.
    EXPECT_FALSE(Enabled(dialog, kEnvDlgRemove));
    Press(&dialog, kIdCancel);
  });
  EXPECT_EQ(again, 0);
}

TEST_F(EnvironmentDialog, SecretIsShownAsStarsAndEditedMasked) {
  CEnvironmentDlg dialog(owner_, env_.get());
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    const int row = RowOf(dialog, "DBPSW");
    ASSERT_GE(row, 0);
    // Three stars stand for a value of nine characters, so the list does not give away the length
    // either.
    EXPECT_EQ(Cell(dialog, row), "***");
    Select(dialog, row);
    auto* value = static_cast<FXTextField*>(Find(&dialog, kEnvDlgEditValue));
    EXPECT_NE(value->getTextStyle() & TEXTFIELD_PASSWD, 0u);
    EXPECT_FALSE(Enabled(dialog, kEnvDlgRemove));  // DBPSW stays, but may be set
    // Emptied first, so that the result does not depend on what selecting the row had put into the
    // field.
    value->setText("");
    Type(&dialog, kEnvDlgEditValue, "new-secret");
    Press(&dialog, kEnvDlgSet);
    EXPECT_EQ(Cell(dialog, row), "***");
    (void)Screenshot(&dialog, "secret");
    Select(dialog, RowOf(dialog, "TEMP"));
    // The masking follows the key of the current row and is taken off again for an ordinary
    // setting; the same field serves both.
    EXPECT_EQ(value->getTextStyle() & TEXTFIELD_PASSWD, 0u);
    // A new key that names a secret masks its value as soon as it is typed.
    Press(&dialog, kEnvDlgNew);
    Type(&dialog, kEnvDlgEditKey, "ftppsw");
    EXPECT_NE(value->getTextStyle() & TEXTFIELD_PASSWD, 0u);
    Type(&dialog, kEnvDlgEditValue, "ftp-secret");
    Press(&dialog, kEnvDlgSet);
    EXPECT_EQ(Cell(dialog, RowOf(dialog, "FTPPSW")), "***");
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(env_->GetDBPsw(), "new-secret");
  // The stars exist on the screen only: the object and the file hold the real value.
  EXPECT_NE(read_all(path_).find("DBPSW        = 'new-secret'"), std::string::npos);
}

TEST_F(EnvironmentDialog, BadKeyIsRefusedAndNothingChanges) {
  CEnvironmentDlg dialog(owner_, env_.get());
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    Press(&dialog, kEnvDlgNew);
    // The reader drops blanks inside a key, so a stored "BAD KEY" would come back from the file as
    // BADKEY.
    Type(&dialog, kEnvDlgEditKey, "BAD KEY");
    Type(&dialog, kEnvDlgEditValue, "x");
    Press(&dialog, kEnvDlgSet);
    EXPECT_EQ(List(dialog)->getNumItems(), 5);
    Press(&dialog, kIdCancel);
  });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find("BAD KEY"), std::string::npos);
}

TEST_F(EnvironmentDialog, SetFindsTheRowOfAKeyWrittenInLowerCase) {
  std::ofstream(path_, std::ios::binary) << "db = '/old'\n";
  // The fixture's object still holds the five settings of the first file; without this Read the
  // dialog would list those.
  ASSERT_EQ(env_->Read(), 1);
  CEnvironmentDlg dialog(owner_, env_.get());
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    Press(&dialog, kEnvDlgNew);
    Type(&dialog, kEnvDlgEditKey, "DB");
    Type(&dialog, kEnvDlgEditValue, "/new");
    Press(&dialog, kEnvDlgSet);
    ASSERT_EQ(List(dialog)->getNumItems(), 1);  // no second entry that reading would merge
    EXPECT_EQ(Cell(dialog, 0), "/new");
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(result, 1);
  // A fresh object reads what OK saved, which shows that the change reached the file and not just
  // env_.
  CEnvFile back(path_);
  EXPECT_EQ(back.GetValue("db"), "/new");
}

TEST_F(EnvironmentDialog, FailedSaveIsReportedAndTheDialogCloses) {
  // The directory does not exist, so the save must fail. The entries loaded before stay in the
  // object, and the dialog can still list and change them.
  env_->SetFileName(temp_.file("missing-dir/zynenv.dat"));
  CEnvFile* env = env_.get();
  CEnvironmentDlg dialog(owner_, env);
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    Select(dialog, RowOf(dialog, "TEMP"));
    Type(&dialog, kEnvDlgEditValue, "/elsewhere");
    Press(&dialog, kEnvDlgSet);
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(result, 1);  // the dialog closes either way
  // The failure message takes the place of the restart note; the two do not both appear.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Error occured while saving EnvironmentFile.\n");
  EXPECT_EQ(Boxes()[0].icon, BoxIcon::kExclamation);
}

}  // namespace
}  // namespace zyn::gui
