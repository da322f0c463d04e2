// The transfer dialogs on a display: the progress dialog's subject line,
// its lines cut at 80 characters, the bar and the percentage, Close only
// after Finish; dialog 192's three answers.
#include "gui/manager/progressdlg.h"

#include <gtest/gtest.h>

#include "gui/common/ids.h"
#include "gui/manager/mgrstrings.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui::manager {
namespace {

// Exercises the progress dialog and the append-or-overwrite question under one owner window. The
// progress dialog is fed through SetRange and AddLine and read back through its list, position and
// percentage, without a modal loop. Finish is different: it returns only after Close, so an
// observer set beforehand has to inspect the dialog and press the button. The question is run
// modally, once for each of its buttons.
class TransferDialogs : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddManagerStrings();
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 700, 450);
    owner_->create();
  }
  void TearDown() override {
    // The observer is set through a free function and outlives the dialog; clearing it keeps a
    // later test from calling a lambda that refers to locals already gone.
    SetProgressFinishObserver(nullptr);
    delete owner_;
    GuiTest::TearDown();
  }
  std::vector<std::string> Lines(const CProgressDlg& d) {
    std::vector<std::string> lines;
    for (FXint i = 0; i < d.List()->getNumItems(); ++i) lines.emplace_back(d.List()->getItemText(i).text());
    return lines;
  }
  FXMainWindow* owner_ = nullptr;
};

TEST_F(TransferDialogs, SubjectLineByKind) {
  EXPECT_EQ(CProgressDlg(owner_, CProgressDlg::kDump, "/a/RLDBDUMP.LOG").SubjectText(), "Backup-File: /a/RLDBDUMP.LOG");
  EXPECT_EQ(CProgressDlg(owner_, CProgressDlg::kRestore, "/b").SubjectText(), "Backup-File: /b");
  EXPECT_EQ(CProgressDlg(owner_, CProgressDlg::kInitialize, "LOCAL1").SubjectText(), "local StationID: LOCAL1");
  // A kind without a subject shows a single blank, not an empty text.
  EXPECT_EQ(CProgressDlg(owner_, CProgressDlg::kDelete, "x").SubjectText(), " ");
  CProgressDlg restore(owner_, CProgressDlg::kRestore, "/b");
  EXPECT_EQ(std::string(restore.getTitle().text()), "Restore");
}

TEST_F(TransferDialogs, LinesAreCutAt80AndTheBarFollowsThePosition) {
  CProgressDlg d(owner_, CProgressDlg::kDump, "/f");
  d.create();
  d.show(PLACEMENT_OWNER);
  d.SetRange(0, 30);
  EXPECT_FALSE(d.CloseButton()->isEnabled());
  d.AddLine(std::string(200, 'x'), 3);
  // 200 characters make pieces of 80, 80 and 40. Position 3 in the range 0 to 30 then gives 10 %.
  EXPECT_EQ(Lines(d), (std::vector<std::string>{std::string(80, 'x'), std::string(80, 'x'), std::string(40, 'x')}));
  EXPECT_EQ(d.Position(), 3);
  EXPECT_EQ(d.Percentage(), "10 %");
  // A line break cuts first; white space after a cut or a break goes.
  d.AddLine("first\n   second " + std::string(80, 'y') + "   rest", 6);
  const auto lines = Lines(d);
  // Three rows from the first call and three from the second; the check must stop the test here,
  // as the next lines index up to 5.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "first");
  // "second " takes 7 characters, leaving room for 73 of the 80 y. The other 7 open the next row,
  // where the blanks before "rest" stay because no cut falls there.
  EXPECT_EQ(lines[4], "second " + std::string(73, 'y'));
  EXPECT_EQ(lines[5], std::string(7, 'y') + "   rest");
  EXPECT_EQ(d.Percentage(), "20 %");
  EXPECT_EQ(d.List()->getCurrentItem(), 5);
  // Position -1: the whole text, the bar full, the percentage kept.
  d.AddLine(std::string(100, 'z'), -1);
  EXPECT_EQ(Lines(d).back(), std::string(100, 'z'));
  // 30 is the upper end of the range, while the percentage still comes from position 6 of 30.
  EXPECT_EQ(d.Position(), 30);
  EXPECT_EQ(d.Percentage(), "20 %");
  // Close is disabled before Finish, and its command does nothing.
  EXPECT_FALSE(d.CloseButton()->isEnabled());
  // Sends the command straight to the dialog, going round the disabled button, to show that the
  // handler itself refuses to close.
  d.handle(&d, FXSEL(SEL_COMMAND, kIdProgressClose), nullptr);
  EXPECT_TRUE(d.shown());
}

TEST_F(TransferDialogs, FinishFillsTheBarAndWaitsForClose) {
  CProgressDlg d(owner_, CProgressDlg::kDump, "/f");
  d.create();
  d.show(PLACEMENT_OWNER);
  d.AddLine("Station A written", 1);
  bool seen = false;
  // Called from within Finish with the dialog still open. Without the press on Close, Finish would
  // keep waiting and the test would hang.
  SetProgressFinishObserver([&](CProgressDlg& p) {
    seen = true;
    EXPECT_TRUE(p.CloseButton()->isEnabled());
    // SetRange was not called in this test, so the full bar stands at 100.
    EXPECT_EQ(p.Position(), 100);
    EXPECT_EQ(p.Percentage(), "100 %");
    (void)Screenshot(&p, "finished");
    Press(&p, kIdProgressClose);
  });
  d.Finish();
  EXPECT_TRUE(seen);
  EXPECT_FALSE(d.shown());
}

struct ModeCase {
  const char* name;
  int button;  // pressed
  int result;
};
// TransferDialogs is a plain fixture, so the parameter interface is added here to make TEST_P
// usable with it.
class DumpMode : public TransferDialogs, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DumpMode, EachButtonEndsTheDialogWithItsAnswer) {
  CDumpModeDlg dialog(owner_, "/arc/RLDBDUMP.LOG");
  const int result = RunModal([&] { return dialog.Run(); }, [&] {
    auto* name = dynamic_cast<FXLabel*>(Find(&dialog, kIdDumpModeFile));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name->getText().text()), "/arc/RLDBDUMP.LOG");
    Press(&dialog, GetParam().button);
  });
  EXPECT_EQ(result, GetParam().result);
}
// Append and overwrite answer with their own button ids, whereas cancel is expected as the plain
// number 2.
INSTANTIATE_TEST_SUITE_P(Buttons, DumpMode,
                         ::testing::Values(ModeCase{"append", kIdDumpModeAppend, kIdDumpModeAppend},
                                           ModeCase{"overwrite", kIdDumpModeOverwrite, kIdDumpModeOverwrite},
                                           ModeCase{"cancel", kIdCancel, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zyn::gui::manager
