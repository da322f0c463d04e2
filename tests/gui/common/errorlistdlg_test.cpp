// The error-list dialog 148: its lines, and the explanation of a line on a
// double click.
#include "gui/common/errorlistdlg.h"

#include <gtest/gtest.h>

#include "gui/common/ids.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

// Error entries are turned into dialog lines, and a double click on a line opens a box with that
// line repeated and its explanation. The lines are there as soon as the dialog is constructed,
// without running it, so a test fills the error list first. Entries with code 0 are left out,
// which makes line numbers differ from entry indexes.
class ErrorListDialog : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 600, 400);
    owner_->create();
  }
  std::vector<std::string> Lines(const CErrorListDlg& dialog) {
    std::vector<std::string> out;
    for (FXint i = 0; i < dialog.List()->getNumItems(); ++i) out.push_back(dialog.List()->getItemText(i).text());
    return out;
  }
  FXMainWindow* owner_ = nullptr;
};

TEST_F(ErrorListDialog, ListsEntriesWithACodeAndExplainsOnDoubleClick) {
  CErrorList errors;
  errors.AddError("Czyndll::Load", "LoadLibrary", 101);
  errors.AddError("COperCmd::WriteOperCmdIntoDB", "m_hzyncal == 0", 0);  // not listed
  errors.AddError("CUser::GetUserDB", "m_pzynGetUser", -1);
  CErrorListDlg dialog(owner_, errors);
  EXPECT_EQ(std::string(dialog.getTitle().text()), "zyn - ErrorList");
  // GetTime takes the index in the error list: the second line comes from entry 2, since entry 1
  // has code 0.
  const std::vector<std::string> expected = {
      "Error 101 occured at " + errors.GetTime(0) + " in function 'Czyndll::Load'.",
      "Error -1 occured at " + errors.GetTime(2) + " in function 'CUser::GetUserDB'."};
  EXPECT_EQ(Lines(dialog), expected);
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return static_cast<int>(dialog.execute(PLACEMENT_OWNER)); }, [&] {
    (void)Screenshot(&dialog, "list");
    // Row 1 must lead to entry 2. Using the row as an entry index would explain the skipped
    // "m_hzyncal == 0" instead.
    DoubleClick(&dialog, CErrorListDlg::kIdList, 1);
    Press(&dialog, kIdOk);  // "&Close"
  });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, expected[1] + "\n\nExplanation: m_pzynGetUser");
  EXPECT_EQ(Boxes()[0].icon, BoxIcon::kInformation);
}

TEST_F(ErrorListDialog, NewestEntryWithCodeZeroOrNoEntryShowsAnEmptyList) {
  CErrorList empty;
  CErrorListDlg none(owner_, empty);
  EXPECT_EQ(none.List()->getNumItems(), 0);
  CErrorList errors;
  errors.AddError("Czyndll::Load", "LoadLibrary", 101);
  // A newest entry with code 0 empties the whole list, so even the earlier error 101 is not shown;
  // a zero entry further back only drops itself.
  errors.AddError("CParms::WriteParmIntoDB", "m_hzyncal == 0", 0);
  CErrorListDlg dialog(owner_, errors);
  EXPECT_EQ(dialog.List()->getNumItems(), 0);
  dialog.OnDoubleClick(CErrorListDlg::kIdList, 0);  // no line there: nothing is shown
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ErrorListDialog, ProgramsListIsTheOneItOpensByDefault) {
  ErrorList().AddError("CStation::GetStationEntriesDB", "m_pzynGetStationEntries", 13);
  CErrorListDlg dialog(owner_);
  // The default list is shared, so other code may have added entries; hence a minimum count and a
  // look at the last line only. The assertion also guards back() against an empty vector.
  ASSERT_GE(dialog.List()->getNumItems(), 1);
  EXPECT_NE(Lines(dialog).back().find("'CStation::GetStationEntriesDB'"), std::string::npos);
}

}  // namespace
}  // namespace zyn::gui
