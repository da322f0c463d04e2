// The manager's application object: the start-up that checks the
// installation before a window opens (environment, database, call
// interface, user, language, privilege), the splash window while it runs,
// the document and the main frame, the start mode of the command line, and
// the About and error-list commands.  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_APP_H
#define ZYN_GUI_MANAGER_APP_H
#include <fx.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "gui/common/help.h"
#include "gui/common/zyndll.h"
#include "gui/manager/document.h"
#include "gui/manager/mainframe.h"
#include "gui/manager/monitorctl.h"
#include "gui/common/post.h"
#include "gui/manager/pictures.h"
namespace zyn::gui::manager {
inline constexpr const char* kVersionText = "5.07.16";
inline constexpr const char* kCopyrightYear = "2012";
inline constexpr int kAboutVersionId = 1236;
inline constexpr int kAboutCopyrightId = 1361;
// The help context of dialog resource id is this plus the id.
inline constexpr int kHelpDialogBase = 0x20000;
// The settings of the environment file that the manager reads: every
// KEY = 'value' line (keys upper-cased, "*" comment lines).
struct Environment {
  bool read = false;
  std::string path;  // the file, absolute
  std::map<std::string, std::string> values;
  std::string Get(const std::string& key) const;
};
// The file named by ZYNENV, else zynenv.dat of the working directory.
Environment ReadEnvironment();
// The login of the effective user, lower-cased, at most 20 characters.
std::string CurrentLogin();
// The current user as start-up reads it; the defaults stand for a user
// without a row.
struct CurrentUser {
  std::string uid;
  std::string privilege = "U";
  std::string language = "E";
};
// The About box: version in control 1236, the copyright line in 1361; a
// right double click ends it with kShowPicture.
class CAboutDlg : public FXDialogBox {
  FXDECLARE(CAboutDlg)
 protected:
  CAboutDlg() = default;
 public:
  enum { ID_RIGHT = FXDialogBox::ID_LAST, ID_LAST };
  static constexpr FXuint kShowPicture = 2;
  explicit CAboutDlg(FXWindow* owner);
  long onRight(FXObject*, FXSelector, void*);
};
class CQuillonApp {
 public:
  explicit CQuillonApp(FXApp* app) : app_(app) {}
  ~CQuillonApp();
  // The start-up; false ends the program (every window of it is gone).
  bool InitInstance(const std::vector<std::string>& args);
  // ZYNININT's path (default: beside our program).
  void SetInitProgram(std::string path) { init_program_ = std::move(path); }
  // The splash's extra second (ten rounds of 100 ms; 0 in tests).
  void SetSplashRounds(int rounds) { splash_rounds_ = rounds; }
  CMainFrame* MainFrame() const { return frame_; }
  COperatorConsoleDoc* Document() const { return document_.get(); }
  const CurrentUser& User() const { return user_; }
  bool DatabaseCreated() const { return database_created_; }
  // The command line asked for a minimized start (the layout was not restored).
  bool StartedMinimized() const { return started_minimized_; }
  CSplashDlg* Splash() const { return splash_.get(); }
  // The help window, once F1 opened it.
  CHelpWindow* Help() const { return help_; }
  const MonitorStateWatcher* Watcher() const { return watcher_.get(); }
  // Command 57664: the About box, then the picture box when asked.
  void OnAppAbout();
  void OnShowErrorList();
  void OnHelp(int context);

 private:
  bool End();
  bool DatabaseExists() const;
  void RunInitProgram();
  void LoadCurrentUser();
  bool IsUserAuthorized() const;
  FXApp* app_;
  std::unique_ptr<CSplashDlg> splash_;
  std::unique_ptr<Czyndll> binding_;
  std::unique_ptr<COperatorConsoleDoc> document_;
  CMainFrame* frame_ = nullptr;  // a window of the application, deleted with it
  CHelpWindow* help_ = nullptr;  // one for the run, deleted before the frame
  std::unique_ptr<CPostQueue> post_;
  std::unique_ptr<MonitorStateWatcher> watcher_;
  Environment env_;
  CurrentUser user_;
  std::string init_program_;
  int splash_rounds_ = 10;
  bool database_created_ = false;
  bool started_minimized_ = false;
};
}  // namespace zyn::gui::manager
#endif
