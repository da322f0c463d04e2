// The manager's dialogs that offer help find their pages (context 0x20000
// plus the dialog id) in English and German.
#include <gtest/gtest.h>

#include "gui/common/help.h"
#include "gui/manager/app.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/options.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui::manager {
namespace {

class HelpPages : public zyn::test::gui::GuiTest {};

TEST_F(HelpPages, EveryDialogContextHasItsPageInBothLanguages) {
  auto* owner = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 300, 200);
  owner->create();
  CHelpWindow help(owner, DefaultHelpRoot(), "zynmgr");
  help.create();
  for (Language language : {Language::kEnglish, Language::kGerman}) {
    SetLanguage(language);
    std::string previous;
    for (int dialog : {static_cast<int>(kPageMonitorLog), static_cast<int>(kPageStationTable), static_cast<int>(kStrParmCaption)}) {
      EXPECT_TRUE(help.ShowContext(kHelpDialogBase + dialog)) << dialog;
      EXPECT_NE(help.Text(), previous) << dialog;
      previous = help.Text();
    }
  }
  // The station table's page, by its template, in both languages.
  for (Language language : {Language::kEnglish, Language::kGerman}) {
    SetLanguage(language);
    EXPECT_TRUE(help.ShowContext(131));
    EXPECT_EQ(help.Text().rfind(language == Language::kEnglish ? "Stationtable" : "Stationstabelle", 0), 0u);
  }
  SetLanguage(Language::kEnglish);
  EXPECT_TRUE(help.ShowContext(0x200A5));
  EXPECT_EQ(help.Text().rfind("Options: MonitorLog", 0), 0u);
  delete owner;
}

}  // namespace
}  // namespace zyn::gui::manager
