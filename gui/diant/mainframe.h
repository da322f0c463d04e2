// The send-entry dialog's main window: 755 by 645 pixels at (10, 20), the
// menus, accelerators and tool bar of the command table, the status line
// with the clock pane, and the job list of the document below the tool bar.
// User-interface thread only.
#ifndef ZYN_GUI_DIANT_MAINFRAME_H
#define ZYN_GUI_DIANT_MAINFRAME_H

#include <fx.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/common/commands.h"
#include "gui/diant/diadoc.h"

namespace zyn::gui::diant {

// Command ids of the menus, the accelerators and the tool bar.
enum DiaCommand : int {
  kCmdNew = 32771,
  kCmdChange = 32772,
  kCmdDelete = 32773,
  kCmdHold = 32774,
  kCmdRelease = 32775,
  kCmdRefresh = 32777,
  kCmdSelect = 32778,
  kCmdModeSent = 32779,
  kCmdModeSend = 32781,
  kCmdModeReceive = 32782,
  kCmdModeReceived = 32786,
  kCmdReleaseEerp = 32817,
  kCmdDeleteEerp = 32818,
  kCmdAbout = 57664,
  kCmdExit = 57665,
  kCmdHelpTopics = 57667,
  kCmdContextHelp = 57669,
  kCmdHelpContents = 57670,
  kCmdPrint = 57607,
};

// "%i:%02i": the hour without a leading zero, the minute with two digits.
std::string ClockText(int hour, int minute);

// The tool bar picture of command id (16 by 15 pixels, light grey the
// transparent colour): its colour at (x, y), and the icon, not yet created.
FXColor ToolIconPixel(int id, int x, int y);
std::unique_ptr<FXIcon> MakeToolIcon(FXApp* app, int id);

class CMainFrame : public FXMainWindow {
  FXDECLARE(CMainFrame)

 protected:
  CMainFrame() = default;

 public:
  enum { ID_CLOCK = FXMainWindow::ID_LAST, ID_LAST };
  CMainFrame(FXApp* app, CDiaDoc* document);
  ~CMainFrame() override;
  void create() override;

  CCommandTarget& Commands() { return commands_; }
  FXStatusBar* StatusBar() const { return status_; }
  FXLabel* ClockPane() const { return clock_; }
  // Where the form view builds its controls.
  FXVerticalFrame* ClientArea() const { return client_; }
  long onClock(FXObject*, FXSelector, void*);
  // The tool bar's buttons in order (no separators).
  const std::vector<FXButton*>& ToolButtons() const { return tool_buttons_; }

 private:
  void UpdateClock();
  void AddToolButton(int id);

  CDiaDoc* document_ = nullptr;
  CCommandTarget commands_;
  FXMenuBar* menubar_ = nullptr;
  FXMenuPane* panes_[4] = {};
  FXToolBar* toolbar_ = nullptr;
  FXStatusBar* status_ = nullptr;
  FXLabel* clock_ = nullptr;
  FXVerticalFrame* client_ = nullptr;
  std::vector<std::unique_ptr<FXIcon>> icons_;
  std::vector<FXButton*> tool_buttons_;
};

// The status bar of the running program's frame (null before it exists).
FXStatusBar* MainStatusBar();

}  // namespace zyn::gui::diant

#endif
