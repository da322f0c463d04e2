// The send-entry dialog's application object: the start-up checks (the call
// interface, the user, the language, the complete binding), the document
// with its start-up criteria, the main frame and the About box.
// User-interface thread only.
#ifndef ZYN_GUI_DIANT_APP_H
#define ZYN_GUI_DIANT_APP_H

#include <fx.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/common/help.h"
#include "gui/common/zyndll.h"
#include "gui/diant/diadoc.h"
#include "gui/diant/mainframe.h"
#include "gui/diant/sedialogview.h"

namespace zyn::gui::diant {

inline constexpr const char* kVersionText = "5.07.16";
inline constexpr int kAboutVersionId = 1083;
inline constexpr int kAboutLineId = 1092;
inline constexpr int kStrNotAuthorized = 61488;
inline constexpr const char* kNoAdapterText = "Cannot load ZYNCAL.DLL . \nPlease copy ZYNCAL.DLL to PATH.";
inline constexpr const char* kNoFunctionText = "cannot load DLL function pointer";

// The four-digit year of a __DATE__ text ("Dec 28 2026").
std::string BuildYear(const char* date);

// The text that ends the program for a binding (empty: all 40 functions
// are bound).
std::string BindingFailure(Czyndll& binding);

// The About box (dialog 100): the version in control 1083, the line 1092
// with the year the program was built.
class CAboutDlg : public FXDialogBox {
  FXDECLARE(CAboutDlg)
 protected:
  CAboutDlg() = default;

 public:
  explicit CAboutDlg(FXWindow* owner);
};

class CDiaApp {
 public:
  explicit CDiaApp(FXApp* app) : app_(app) {}
  ~CDiaApp();
  // The start-up; false ends the program with ExitCode() (no window of it
  // is left).  args: the command line after the program's name, its first
  // text the file-name criterion.
  bool InitInstance(const std::vector<std::string>& args);
  int ExitCode() const { return exit_code_; }
  CMainFrame* MainFrame() const { return frame_; }
  CDiaDoc* Document() const { return document_.get(); }
  CSeDialogView* View() const { return view_.get(); }
  void OnAppAbout();
  // Shows the help page of context (0 the contents) in the user's language.
  void OnHelp(int context);
  CHelpWindow* HelpWindow() const { return help_.get(); }

 private:
  FXApp* app_;
  std::unique_ptr<CDiaDoc> document_;
  CMainFrame* frame_ = nullptr;
  std::unique_ptr<CSeDialogView> view_;
  std::unique_ptr<CHelpWindow> help_;
  int exit_code_ = 0;
};

}  // namespace zyn::gui::diant

#endif
