// The options sheet on the test's display with a document on a monitor log
// of its own: Warnings off keeps warnings read later out of the document
// (lines already read stay); the sort order reaches the document on Apply
// and on OK, not on Cancel; Apply is enabled by any click on a page.
#include "gui/manager/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gui/common/ids.h"
#include "gui/manager/mgrstrings.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/temp_dir.h"

namespace zyn::gui::manager {
namespace {

class OptionsTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddManagerStrings();
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 400, 300);
    owner_->create();
  }
  void AppendLog(const std::string& text) {
    std::FILE* f = std::fopen(doc_.LogFile().c_str(), "a");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  void Click(CQuillonOptionsSheet& sheet, int id) {
    FXWindow* w = Find(&sheet, id);
    ASSERT_NE(w, nullptr) << id;
    if (auto* check = dynamic_cast<FXCheckButton*>(w)) check->setCheck(!check->getCheck());
    w->getTarget()->handle(w, FXSEL(SEL_COMMAND, w->getSelector()), nullptr);
  }
  bool ApplyEnabled(CQuillonOptionsSheet& sheet) { return Find(&sheet, kOptApply)->isEnabled() != 0; }
  zyn::test::TempDir temp_;
  COperatorConsoleDoc doc_{temp_.path()};
  FXMainWindow* owner_ = nullptr;
};

TEST_F(OptionsTest, WarningsOffKeepsLaterWarningsOutAndCancelKeepsWhatWasApplied) {
  AppendLog("W first warning\nI an information\n");
  doc_.ReadNewLogLines();
  ASSERT_EQ(doc_.LogLines().size(), 2u);
  CQuillonOptionsSheet sheet(owner_, &doc_);
  const int result = RunModal([&] { return sheet.Run(); }, [&] {
    EXPECT_TRUE(dynamic_cast<FXCheckButton*>(Find(&sheet, kOptWarnings))->getCheck());
    EXPECT_FALSE(ApplyEnabled(sheet));
    Click(sheet, kOptWarnings);
    EXPECT_TRUE(ApplyEnabled(sheet));
    (void)Screenshot(&sheet, "options-warnings-off");
    Press(&sheet, kOptApply);
    EXPECT_FALSE(ApplyEnabled(sheet));
    Press(&sheet, kIdCancel);
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(doc_.ClassShown(kClassWarnings));
  EXPECT_EQ(doc_.LogLines().size(), 2u);  // lines already read stay
  AppendLog("W later warning\nE an error\n");
  doc_.ReadNewLogLines();
  ASSERT_EQ(doc_.LogLines().size(), 3u);
  EXPECT_EQ(doc_.LogLines().back(), "E an error");
}

TEST_F(OptionsTest, SortOrderReachesTheDocumentOnApplyAndOkNotOnCancel) {
  {
    CQuillonOptionsSheet sheet(owner_, &doc_);
    RunModal([&] { return sheet.Run(); }, [&] {
      Click(sheet, kOptSortFirst + 3);  // Phone
      Press(&sheet, kIdCancel);
    });
  }
  EXPECT_EQ(doc_.StationSortOrder(), 0);
  {
    CQuillonOptionsSheet sheet(owner_, &doc_);
    RunModal([&] { return sheet.Run(); }, [&] {
      Click(sheet, kOptSortFirst + 3);
      Press(&sheet, kIdOk);
    });
  }
  EXPECT_EQ(doc_.StationSortOrder(), 3);
  {
    CQuillonOptionsSheet sheet(owner_, &doc_);
    RunModal([&] { return sheet.Run(); }, [&] {
      EXPECT_TRUE(dynamic_cast<FXRadioButton*>(Find(&sheet, kOptSortFirst + 3))->getCheck());
      Click(sheet, kOptSortFirst + 3);  // the chosen one again
      EXPECT_TRUE(ApplyEnabled(sheet));
      Click(sheet, kOptSortLast);  // Date
      Press(&sheet, kOptApply);
      Press(&sheet, kIdCancel);
    });
  }
  EXPECT_EQ(doc_.StationSortOrder(), 4);  // applied before the Cancel
}

}  // namespace
}  // namespace zyn::gui::manager
