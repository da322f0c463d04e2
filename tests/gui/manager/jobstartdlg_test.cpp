// The job-start dialog on the test's display without a database: the
// entry in and out of its controls, "Success" against "Error" and the
// attempts, the spin, the program search and the help context.
#include "gui/manager/jobstartdlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gui/common/filedlg.h"
#include "gui/common/help.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"
#include "gui/shared/user.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui::manager {
namespace {

class JobStartDlgTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddManagerStrings();
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 600, 400);
    owner_->create();
  }
  void TearDown() override {
    // The observer may hold references to a test's local variables, which are gone by now, so it
    // is removed before the rest is torn down.
    SetFileDialogObserver(nullptr);
    GuiTest::TearDown();
  }
  // The id has to be that of a text field: for another kind of control the cast gives null, and
  // the callers use the result unchecked.
  FXTextField* Edit(FXWindow* d, int id) { return dynamic_cast<FXTextField*>(Find(d, id)); }
  // A FOX check state can also be MAYBE, so the comparison with TRUE counts a button only when it
  // is really set.
  bool Checked(FXWindow* d, int id) { return dynamic_cast<FXRadioButton*>(Find(d, id))->getCheck() == TRUE; }
  FXMainWindow* owner_ = nullptr;
};

TEST_F(JobStartDlgTest, SuccessDisablesTheAttemptsAndErrorTakesTheSpinsCount) {
  CJobStart entry;
  // The setters return 0 when the record takes the value. An entry with 0 attempts stands for a
  // start after success, which StartAfter() reports as 1 before the dialog is even shown.
  ASSERT_EQ(entry.SetCntSendAtt(0), 0);
  ASSERT_EQ(entry.SetSIDReceiver("P1"), 0);
  CJobStartDlg dialog(owner_);
  dialog.SetEntry(entry, true);
  EXPECT_EQ(dialog.StartAfter(), 1);
  int help = 0;
  dialog.SetHelpHandler([&](int context) { help = context; });
  const int ok = RunModal([&] { return dialog.Run(); }, [&] {
    EXPECT_TRUE(Checked(&dialog, kJsDlgSuccess));
    EXPECT_FALSE(Checked(&dialog, kJsDlgError));
    EXPECT_FALSE(Find(&dialog, kJsDlgAttempts)->isEnabled());
    EXPECT_FALSE(Find(&dialog, kJsDlgSpin)->isEnabled());
    // Help must leave the dialog open, as the steps after it go on using its controls. The handler
    // only notes the context, which is compared after the dialog has closed.
    Press(&dialog, kJsDlgHelp);
    Press(&dialog, kJsDlgError);
    EXPECT_TRUE(Checked(&dialog, kJsDlgError));
    EXPECT_FALSE(Checked(&dialog, kJsDlgSuccess));
    EXPECT_TRUE(Find(&dialog, kJsDlgAttempts)->isEnabled());
    // The spin counts from 1 (its lowest) and writes the attempts.
    auto* spin = dynamic_cast<FXSpinner*>(Find(&dialog, kJsDlgSpin));
    ASSERT_TRUE(spin->isEnabled());
    // TRUE makes the spinner notify its target, which is how the dialog learns of the new value
    // and writes it to the attempts field. Starting at 1, two steps give 2 and then 3.
    spin->increment(TRUE);
    spin->increment(TRUE);
    EXPECT_EQ(std::string(Edit(&dialog, kJsDlgAttempts)->getText().text()), "3");
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(help, 0x20000 + 147);
  const CJobStart out = dialog.GetEntry();
  EXPECT_EQ(out.GetCntSendAtt(), 3);
  EXPECT_EQ(out.GetSIDReceiver(), "P1");
  // Neither the sender nor the creator was set above: the sender goes out as "*" and the creator
  // as the effective user.
  EXPECT_EQ(out.GetUIDSender(), "*");
  EXPECT_EQ(out.GetCN(), 0);
  EXPECT_EQ(out.GetUIDCreator(), EffectiveUserName());

  // Success again: the entry goes out with 0 attempts whatever is shown.
  const int again = RunModal([&] { return dialog.Run(); }, [&] {
    // The dialog runs again without a new SetEntry, so its controls still hold the state of the
    // first run.
    EXPECT_EQ(std::string(Edit(&dialog, kJsDlgAttempts)->getText().text()), "3");
    Press(&dialog, kJsDlgSuccess);
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(again, 1);
  EXPECT_EQ(dialog.GetEntry().GetCntSendAtt(), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(JobStartDlgTest, TheSearchTakesAReadableFileOnly) {
  const std::string script = temp_.file("nightly.sh");
  std::ofstream(script) << "#!/bin/sh\n";
  const std::string missing = temp_.file("gone.sh");
  // Taken from the front, one for each opening of the file dialog. There must be at least as many
  // answers as presses of the browse button, because front() on an empty vector is undefined.
  std::vector<std::string> answers = {missing, script};
  std::vector<std::string> titles;
  SetFileDialogObserver([&](FXFileDialog& d) {
    titles.emplace_back(d.getTitle().text());
    const std::string answer = answers.front();
    answers.erase(answers.begin());
    AnswerFileDialog(d, answer);
  });
  CJobStartDlg dialog(owner_);
  // One answer is enough, since only the missing file brings up a message box.
  AnswerBoxes({kAnswerOk});
  const int ok = RunModal([&] { return dialog.Run(); }, [&] {
    Press(&dialog, kJsDlgBrowse);  // a file that cannot be opened: a message, nothing taken
    EXPECT_EQ(std::string(Edit(&dialog, kJsDlgProgram)->getText().text()), "");
    Press(&dialog, kJsDlgBrowse);
    EXPECT_EQ(std::string(Edit(&dialog, kJsDlgProgram)->getText().text()), script);
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(ok, 1);
  // Two titles show that the file dialog was opened again after the failed choice.
  EXPECT_EQ(titles, (std::vector<std::string>{"zyn - Job selection", "zyn - Job selection"}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, StrF(kStrFileOpenError, 2, missing.c_str()));
  EXPECT_EQ(dialog.GetEntry().GetBatchJob(), script);
}

TEST_F(JobStartDlgTest, AStationTheRecordCannotHoldKeepsTheDialogOpen) {
  CJobStartDlg dialog(owner_);
  AnswerBoxes({kAnswerOk});
  const int ok = RunModal([&] { return dialog.Run(); }, [&] {
    auto* target = dynamic_cast<FXComboBox*>(Find(&dialog, kJsDlgTarget));
    // The text has 17 characters, one of them too many for the record. OK then has to report the
    // field by its label, keep what was typed and stay open.
    target->setText("STATIONIDOF17CHAR");
    Press(&dialog, kIdOk);
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(std::string(target->getText().text()), "STATIONIDOF17CHAR");
    // The refused OK did not end the modal loop, so Cancel has to; Run then returns 0.
    Press(&dialog, kIdCancel);
  });
  EXPECT_EQ(ok, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Invalid value 'STATIONIDOF17CHAR' in the field 'Target station'.");
}

// The record dialogs' help contexts and the record views' pages exist in
// both languages, each its own.
TEST_F(JobStartDlgTest, TheRecordDialogsAndViewsHaveTheirHelpPages) {
  CHelpWindow help(owner_, DefaultHelpRoot(), "zynmgr");
  help.create();
  for (Language language : {Language::kEnglish, Language::kGerman}) {
    SetLanguage(language);
    // Begins empty, so the first page has to have some text. After that each page is compared with
    // the one just before it, not with all earlier ones.
    std::string previous;
    for (int context : {0x20000 + 147, 0x20000 + 145, 135, 137, 139}) {
      EXPECT_TRUE(help.ShowContext(context)) << context;
      EXPECT_NE(help.Text(), previous) << context;
      previous = help.Text();
    }
  }
  // The loop ends in German, while the heading below is the English one.
  SetLanguage(Language::kEnglish);
  ASSERT_TRUE(help.ShowContext(0x20000 + 147));
  // rfind with position 0 can match only at the start, so this tests that the page begins with the
  // heading.
  EXPECT_EQ(help.Text().rfind("Jobstart after Send Attempt", 0), 0u);
}

}  // namespace
}  // namespace zyn::gui::manager
