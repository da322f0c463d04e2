// The operator-command dialog on the test's display: the history newest
// first with the newest preselected, the typed text after OK, nothing after
// Cancel.
#include "gui/manager/opercmddlg.h"

#include <gtest/gtest.h>

#include "gui/common/ids.h"
#include "gui/manager/mgrstrings.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui::manager {
namespace {

// Drives the modal dialog from inside its own run: RunModal takes one function that calls Run and
// another that acts on the open dialog, finding the combo box by its id and pressing a button to
// end it. Run's result and Command are then checked after the dialog has closed.
class OperCmdDlgTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddManagerStrings();
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 400, 300);
    owner_->create();
  }
  FXMainWindow* owner_ = nullptr;
};

TEST_F(OperCmdDlgTest, HistoryNewestFirstAndTheNewestPreselected) {
  // The history is passed oldest first, so the last element, "listcmd", must become item 0 and
  // "listst" item 2.
  COperCmdDlg dialog(owner_, {"listst", "holdcmd 12", "listcmd"});
  const int result = RunModal([&] { return dialog.Run(); }, [&] {
    auto* combo = dynamic_cast<FXComboBox*>(Find(&dialog, kOperCmdDlgCombo));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->getNumItems(), 3);
    EXPECT_EQ(std::string(combo->getItem(0).text()), "listcmd");
    EXPECT_EQ(std::string(combo->getItem(2).text()), "listst");
    EXPECT_EQ(std::string(combo->getText().text()), "listcmd");
    (void)Screenshot(&dialog, "operator-command");
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialog.Command(), "listcmd");
}

TEST_F(OperCmdDlgTest, TypedTextAfterOkNothingAfterCancel) {
  COperCmdDlg dialog(owner_, {});
  int result = RunModal([&] { return dialog.Run(); }, [&] {
    auto* combo = dynamic_cast<FXComboBox*>(Find(&dialog, kOperCmdDlgCombo));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->getNumItems(), 0);
    combo->setText("listst");
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialog.Command(), "listst");
  // The same dialog object runs again while it still holds "listst" from the first run; Cancel
  // must leave an empty command, not the earlier one.
  result = RunModal([&] { return dialog.Run(); }, [&] { Press(&dialog, kIdCancel); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dialog.Command(), "");
}

}  // namespace
}  // namespace zyn::gui::manager
