// The key manager's main window with its menu bar, tool bar and status bar,
// the About box and the build number.
#ifndef ZYN_GUI_KEYMGR_MAINWINDOW_H
#define ZYN_GUI_KEYMGR_MAINWINDOW_H

#include <fx.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/keymgr/icons.h"
#include "gui/keymgr/keydatabase.h"
#include "gui/keymgr/notifier.h"

namespace zyn::keymgr {

class KeyFrame;

// Command ids (selectors) of the menu and the tool bar.
enum CommandId : int {
  kIdReload = 100,
  kIdQuit,
  kIdKeyDirectory,
  kIdInfo,
  kIdImport = 110,
  kIdDelete,
  kIdGenerate,
};

// The build number of a compile date ("Mmm dd yyyy") and time ("hh:mm:ss"):
// the local time in whole quarter hours since 1970, less 1101450.
int BuildNumber(const char* date, const char* time);
// The text of the About box.
std::string AboutText(int build);

class Menubar : public FXMenuBar, public NotifyReceiver {
  FXDECLARE(Menubar)

 public:
  enum { ID_RELOAD = kIdReload, ID_KEYDIR = kIdKeyDirectory, ID_INFO = kIdInfo, ID_LAST };
  Menubar(FXComposite* parent, FXWindow* shell);
  ~Menubar() override;
  Menubar(const Menubar&) = delete;
  Menubar& operator=(const Menubar&) = delete;
  void onEvent(const NotifyEvent& /*event*/) override {}
  long onCommand(FXObject*, FXSelector, void*);
  int build() const { return build_; }

 protected:
  Menubar() = default;

 private:
  std::vector<FXMenuPane*> panes_;
  std::unique_ptr<FXIcon> aboutIcon_;
  int build_ = 0;
};

class ToolBar : public FXHorizontalFrame, public NotifyReceiver {
  FXDECLARE(ToolBar)

 public:
  enum { ID_IMPORT = kIdImport, ID_DELETE = kIdDelete, ID_GENERATE = kIdGenerate, ID_LAST };
  explicit ToolBar(FXComposite* parent);
  ToolBar(const ToolBar&) = delete;
  ToolBar& operator=(const ToolBar&) = delete;
  void create() override;
  void onEvent(const NotifyEvent& event) override;
  long onCommand(FXObject*, FXSelector, void*);
  FXButton* button(int id) const;

 protected:
  ToolBar() = default;

 private:
  FXButton *import_ = nullptr, *delete_ = nullptr, *generate_ = nullptr;
  std::vector<std::unique_ptr<FXIcon>> icons_;
};

// Makes the key-file directory dialog over the main window (subscribed
// then by the window); none: the command says it is not there.
using KeyDirectoryFactory = std::function<NotifyReceiver*(FXMainWindow& main, KeyDatabase& database)>;

class MainWindow : public FXMainWindow, public NotifyReceiver {
  FXDECLARE(MainWindow)

 public:
  explicit MainWindow(FXApp* app);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  void create() override;
  void onEvent(const NotifyEvent& event) override;

  static void setKeyDirectoryFactory(KeyDirectoryFactory factory);

  KeyDatabase& database() { return *database_; }
  Notifier& notifier() { return *notifier_; }
  KeyFrame* keyFrame() const { return keyFrame_; }
  Menubar* menubar() const { return menubar_; }
  ToolBar* toolBar() const { return toolBar_; }
  NotifyReceiver* fileView() const { return fileView_; }

 protected:
  MainWindow() = default;

 private:
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<KeyDatabase> database_;
  std::unique_ptr<FXIcon> bigIcon_, smallIcon_;
  FXToolTip* tooltip_ = nullptr;
  FXStatusBar* statusBar_ = nullptr;
  Menubar* menubar_ = nullptr;
  ToolBar* toolBar_ = nullptr;
  KeyFrame* keyFrame_ = nullptr;
  NotifyReceiver* fileView_ = nullptr;
};

}  // namespace zyn::keymgr

#endif
