// The monitor log and statistics views in a main frame of their own on the
// test's display, over a document of a temporary database directory: the
// templates registered as the manager registers them, the help window of
// the manager's pages, and steps on the text area (clicks, keys).
#ifndef ZYN_TESTS_GUI_MANAGER_CONSOLEVIEW_FIXTURE_H
#define ZYN_TESTS_GUI_MANAGER_CONSOLEVIEW_FIXTURE_H
#include <fxkeys.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "gui/common/help.h"
#include "gui/manager/consoleview.h"
#include "gui/manager/mainframe.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/statisticsview.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui::manager {

class TextViewTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddManagerStrings();
    COperatorConsoleDoc::ShutdownFlag().store(false);  // a frame of an earlier case set it
    doc_ = std::make_unique<COperatorConsoleDoc>(temp_.path());
    frame_ = new CMainFrame(app(), doc_.get());
    COperatorConsoleDoc* doc = doc_.get();
    frame_->AddViewTemplate(
        129,
        [this] {
          auto view = std::make_unique<CConsoleView>();
          view->SetCommandRunner([this](int id) { commands_run_.push_back(id); });
          view->SetHelpHandler([this](const std::string& keyword) {
            if (help_ == nullptr) {
              help_ = new CHelpWindow(frame_, DefaultHelpRoot(), "zynmgr");
              help_->create();
            }
            if (!help_->ShowKeyword(keyword)) help_->ShowContext(0);
            help_->show(PLACEMENT_OWNER);
          });
          return view;
        },
        [doc] { doc->ReadNewLogLines(); });
    frame_->AddViewTemplate(
        133,
        [this] {
          auto view = std::make_unique<CStatisticsView>();
          view->SetCommandRunner([this](int id) { commands_run_.push_back(id); });
          view->SetClock([this] { return now_; });
          return view;
        },
        [doc] { doc->ReadStatistics(); });
    frame_->create();
    frame_->show(PLACEMENT_SCREEN);
  }
  void TearDown() override {
    delete frame_;
    frame_ = nullptr;
    GuiTest::TearDown();
  }
  static void Append(const std::string& file, const std::string& text) {
    std::FILE* f = std::fopen(file.c_str(), "a");
    ASSERT_NE(f, nullptr) << file;
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  CTextLogView* Open(int template_id) {
    CChildFrame* child = frame_->ShowView(template_id);
    if (child == nullptr) return nullptr;
    child->maximize(FALSE);
    Settle();
    return dynamic_cast<CTextLogView*>(child->View());
  }
  // A press of the left button at client x, y of the area (clicks 2: a
  // double click).
  void Click(CLogArea* area, int x, int y, int clicks = 1) {
    FXEvent ev{};
    ev.type = SEL_LEFTBUTTONPRESS;
    ev.win_x = x;
    ev.win_y = y;
    ev.click_count = clicks;
    area->handle(area, FXSEL(SEL_LEFTBUTTONPRESS, 0), &ev);
  }
  void Key(CLogArea* area, FXuint code) {
    FXEvent ev{};
    ev.type = SEL_KEYPRESS;
    ev.code = code;
    area->handle(area, FXSEL(SEL_KEYPRESS, 0), &ev);
  }
  // Client y of the middle of line i's row.
  static int RowY(CLogArea* area, int i) {
    return (i + 1) * area->RowHeight() + area->RowHeight() / 2 - area->ScrollY();
  }

  std::unique_ptr<COperatorConsoleDoc> doc_;
  CMainFrame* frame_ = nullptr;
  CHelpWindow* help_ = nullptr;
  std::vector<int> commands_run_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

}  // namespace zyn::gui::manager
#endif
