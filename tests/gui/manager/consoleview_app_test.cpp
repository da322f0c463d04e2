// The monitor log and statistics views as the manager's start-up
// registers them (in process, with the stand-in of the version adapter):
// the Monitor Log is the coloured log view, a keyword's double click opens
// the manager's help window at that keyword (an unknown one at the index),
// and the Edit and File commands go to the active view.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "gui/common/zyndll.h"
#include "gui/manager/app.h"
#include "gui/manager/consoleview.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/statisticsview.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui::manager {
namespace {

// Each test runs the real start-up against a temporary database directory: SetUp writes the
// environment file and sets the variables, and Start then builds and initialises the app and
// returns its main frame. Tests feed the views through the log file in that directory. They then
// read the result from the help window or from the enabled state of the frame's commands. SetUp
// has to finish before Start, and the app is destroyed before the base fixture's application.
class ConsoleAppTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The flag is static and outlives a test, so a value left by an earlier main frame would carry
    // over into this one.
    COperatorConsoleDoc::ShutdownFlag().store(false);
    db_ = temp_.dir("db");
    const std::string env = temp_.file("zynenv.dat");
    std::ofstream(env) << "DB = '" << db_ << "'\nSYSTEM = '" << temp_.path() << "'\n";
    std::ofstream(db_ + "/SYSCATLG.DB") << "";
    ::setenv("ZYNENV", env.c_str(), 1);
    ::setenv("MGRSTANDIN_USER", "AE", 1);
    Czyndll::SetLibraryPath(std::string(ZYN_LIB_DIR) + "/libzynmgr_standin.so");
  }
  void TearDown() override {
    // The manager was built on app(), so it must go before the base class tears that application
    // down.
    mgr_.reset();
    ::unsetenv("ZYNENV");
    ::unsetenv("MGRSTANDIN_USER");
    GuiTest::TearDown();
  }
  CMainFrame* Start() {
    mgr_ = std::make_unique<CQuillonApp>(app());
    mgr_->SetSplashRounds(1);
    // A failed start-up yields null, which is why callers assert the frame before they use it.
    if (!mgr_->InitInstance({})) return nullptr;
    Settle();
    return mgr_->MainFrame();
  }
  void AppendLog(const std::string& text) { std::ofstream(db_ + "/rlco.log", std::ios::app) << text; }
  std::string db_;
  std::unique_ptr<CQuillonApp> mgr_;
};

TEST_F(ConsoleAppTest, AKeywordDoubleClickedOpensItsHelpPageAndAnUnknownOneTheIndex) {
  AppendLog("I: <CMD_QUEUED> from the console\nI: <NO_SUCH_TOPIC>\n");
  CMainFrame* frame = Start();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->ActiveChild(), nullptr);
  auto* view = dynamic_cast<CConsoleView*>(frame->ActiveChild()->View());
  ASSERT_NE(view, nullptr);
  CLogArea* area = view->Area();
  area->ScrollTo(0, 0);
  const auto double_click = [&](int line) {
    FXEvent ev{};
    ev.win_x = 5;
    ev.win_y = (line + 1) * area->RowHeight() + 2;
    ev.click_count = 2;
    area->handle(area, FXSEL(SEL_LEFTBUTTONPRESS, 0), &ev);
  };
  double_click(0);
  ASSERT_NE(mgr_->Help(), nullptr);
  EXPECT_TRUE(mgr_->Help()->shown());
  EXPECT_NE(mgr_->Help()->Text().find("queued for the monitor"), std::string::npos) << mgr_->Help()->Text();
  double_click(1);
  EXPECT_NE(mgr_->Help()->Text().find("The main window shows the monitor log"), std::string::npos)
      << mgr_->Help()->Text();
}

TEST_F(ConsoleAppTest, SearchPrintAndPreviewGoToTheActiveViewPreviewOnlyWithAnyText) {
  CMainFrame* frame = Start();
  ASSERT_NE(frame, nullptr);
  CCommandTarget& cmds = frame->Commands();
  EXPECT_TRUE(cmds.Enabled(kCmdSearch));
  EXPECT_TRUE(cmds.Enabled(kCmdPrint));
  // The log is still empty here, which blocks the preview but neither the search nor printing.
  EXPECT_FALSE(cmds.Enabled(kCmdPreview));
  AppendLog("E: an error\nW: a warning\nsaid without a prefix\nI: information\n");
  // The lines arrive while the event loop runs, so the test waits for all four before it checks
  // the preview again.
  ASSERT_TRUE(RunUntil([&] { return frame->Document()->LogLines().size() == 4u; }, 5000));
  EXPECT_TRUE(cmds.Enabled(kCmdPreview));
  frame->ActiveChild()->maximize(FALSE);
  Settle();
  (void)Screenshot(frame, "main-window-with-log");
  ASSERT_TRUE(cmds.Run(kCmdStatistics));
  Settle();
  ASSERT_NE(dynamic_cast<CStatisticsView*>(frame->ActiveChild()->View()), nullptr);
  // The same three commands now answer for the statistics view, which can be searched but neither
  // printed nor previewed, although the log still has text.
  EXPECT_TRUE(cmds.Enabled(kCmdSearch));
  EXPECT_FALSE(cmds.Enabled(kCmdPrint));
  EXPECT_FALSE(cmds.Enabled(kCmdPreview));
  // The search command (Ctrl+F) opens the dialog for the statistics; Cancel searches nothing.
  const int run = RunModal(
      [&] {
        (void)cmds.Run(kCmdSearch);
        return 0;
      },
      [&] {
        FXWindow* dialog = nullptr;
        // The dialog is a top-level window, so it is looked up among the root window's children by
        // class name.
        for (FXWindow* w = app()->getRootWindow()->getFirst(); w != nullptr; w = w->getNext())
          if (w->shown() && std::string(w->getClassName()) == "CSearchDlg") dialog = w;
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(std::string(dynamic_cast<FXTopWindow*>(dialog)->getTitle().text()), "Search");
        Press(dialog, 2);
      });
  EXPECT_EQ(run, 0);
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace zyn::gui::manager
