// The help window: pages by context id and keyword in the current
// language, the English page as fall-back, and keywords that are no names.
#include "gui/common/help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/gui/support/gui_driver.h"
#include "tests/support/temp_dir.h"

namespace zyn::gui {
namespace {

// A small tree of help pages is written to a temporary folder and looked up through the help
// window by number or keyword. A page lies at program, language and name, with ".txt" added, and
// the language is read at each lookup, so an open window follows a change. A failed lookup returns
// false, and for an unknown number the window shows a message instead.
class HelpWindow : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    root_ = temp_.dir("help");
    Write("zynmgr/en/148.txt", "The error list shows the last 20 errors.\n");
    Write("zynmgr/de/148.txt", "Die Fehlerliste zeigt die letzten 20 Fehler.\n");
    Write("zynmgr/en/stations.txt", "Stations are the partners of this installation.\n");
    // Lies above the program's folder, exactly where "../../secret" would lead from "zynmgr/en".
    Write("secret.txt", "outside\n");
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 300, 200);
    owner_->create();
  }
  void Write(const std::string& rel, const std::string& text) {
    const std::string path = root_ + "/" + rel;
    // An output stream does not create folders, so they are made first; the temporary stream
    // closes the file at the end of its statement.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  }
  std::string root_;
  FXMainWindow* owner_ = nullptr;
};

TEST_F(HelpWindow, ShowsPagesByContextAndKeyword) {
  CHelpWindow help(owner_, root_, "zynmgr");
  help.create();
  EXPECT_TRUE(help.ShowContext(148));
  EXPECT_EQ(help.Text(), "The error list shows the last 20 errors.\n");
  help.show(PLACEMENT_OWNER);
  (void)Screenshot(&help, "page");
  SetLanguage(Language::kGerman);
  EXPECT_TRUE(help.ShowContext(148));
  EXPECT_EQ(help.Text(), "Die Fehlerliste zeigt die letzten 20 Fehler.\n");
  EXPECT_TRUE(help.ShowKeyword("stations"));  // no German page: the English one
  EXPECT_EQ(help.Text(), "Stations are the partners of this installation.\n");
  // The language is not part of the window, so it is set back to English for whatever runs next.
  SetLanguage(Language::kEnglish);
}

TEST_F(HelpWindow, MissingPagesAndKeywordsThatAreNoNames) {
  CHelpWindow help(owner_, root_, "zynmgr");
  help.create();
  EXPECT_FALSE(help.ShowContext(999));
  EXPECT_EQ(help.Text(), "There is no help page \"999\".");
  for (const char* bad : {"../../secret", "a b", "x;rm", ""}) {
    EXPECT_FALSE(help.ShowKeyword(bad)) << bad;
    // Beyond the refusal, the text of the file outside the tree must not have reached the window.
    EXPECT_EQ(help.Text().find("outside"), std::string::npos);
  }
}

}  // namespace
}  // namespace zyn::gui
