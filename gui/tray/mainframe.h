// The tray program's hidden frame "zynTrayIcon": the tray icon, the poll
// thread on the monitor control, the Active Panel while the monitor runs,
// the transfer display and menu 1's commands.  And CTrayApp, the program's
// application.
#ifndef ZYN_GUI_TRAY_MAINFRAME_H
#define ZYN_GUI_TRAY_MAINFRAME_H

#include <fx.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gui/common/commands.h"
#include "gui/common/post.h"
#include "gui/shared/activepanel.h"
#include "gui/tray/trayicon.h"
#include "platform/service/monctl.h"

namespace zyn::gui::tray {

inline constexpr const char* kFrameTitle = "zynTrayIcon";
inline constexpr const char* kManagerPrefix = "Zyntra - Administrator";
inline constexpr const char* kDialogPrefix = "Zyntra Dialog - ";
// The shortest pause between two queries of the monitor's state.
inline constexpr int kMinPollMs = 100;
// The frame's messages: the icon's callback and the state change.
// The frame's own messages, numbered from the first user message.
inline constexpr int WM_USER = 1024;
inline constexpr int kMsgTrayCallback = WM_USER;      // the icon's mouse
inline constexpr int kMsgStateChanged = WM_USER + 4;  // the monitor's state changed

// The monitor state (1 running, 0 stopped, -1 changing), 0 at start;
// written by the poll thread and the start and stop commands.
std::atomic<int>& TrayMonitorState();

// Queries a monitor control on a thread of its own until stopped or a
// query fails: the state goes into TrayMonitorState, changed() runs (on the
// poll thread) when it differs from the one before; the pause is the
// control's, at least kMinPollMs.  A first query that fails with another
// error than 1060 (no such service) is handed to failed() once.
class CPollThread {
 public:
  CPollThread(std::unique_ptr<zyn::service::MonitorControl> control, std::function<void()> changed,
              std::function<void(int)> failed);
  ~CPollThread();
  CPollThread(const CPollThread&) = delete;
  CPollThread& operator=(const CPollThread&) = delete;
  // Signals the stop and joins the thread.
  void Stop();
  bool Running() const { return running_.load(); }

 private:
  void Run();
  std::unique_ptr<zyn::service::MonitorControl> control_;
  std::function<void()> changed_;
  std::function<void(int)> failed_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// Where the frame's monitor controls and programs come from.
struct TrayPlaces {
  // Makes one monitor control (one for the poll thread, one for commands).
  std::function<std::unique_ptr<zyn::service::MonitorControl>()> make_control;
  std::string manager;  // absolute path of zynmgr
  std::string dialog;   // absolute path of zyndiant
};

class CMainFrame : public FXMainWindow {
  FXDECLARE(CMainFrame)

 protected:
  CMainFrame() = default;

 public:
  CMainFrame(FXApp* app, TrayPlaces places);
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;
  // Starts the poll thread and adds the tray icon (133, "stopped").
  void create() override;

  CTrayIcon& TrayIcon() { return m_TrayIcon; }
  CActivePanel* ActivePanel() const { return m_pActivePanel.get(); }
  CCommandTarget& Commands() { return commands_; }
  CPollThread* Poll() const { return poll_.get(); }
  int AnimationStep() const { return step_; }

  // The commands of menu 1.
  void OnStart();
  void OnStop();
  void OnManager();
  void OnDialog();
  // The monitor state's display: icon and tip, the panel created or deleted.
  void OnStateChanged();
  // The first line of the Active Panel as the animated icon and its tip.
  void OnTransferDisplay();

  long onTrayCallback(FXObject*, FXSelector, void*);
  long onStateChanged(FXObject*, FXSelector, void*);
  long onTransfer(FXObject*, FXSelector, void*);
  long onRegistered(FXObject*, FXSelector, void*);
  long onStartDirect(FXObject*, FXSelector, void*);

 private:
  void RaiseOrStart(const std::string& prefix, const std::string& program, int failure_text);
  void DeletePanel();

  std::unique_ptr<CActivePanel> m_pActivePanel;
  CTrayIcon m_TrayIcon{1};
  TrayPlaces places_;
  std::unique_ptr<zyn::service::MonitorControl> control_;
  CCommandTarget commands_;
  std::unique_ptr<CPostQueue> queue_;
  std::unique_ptr<CPollThread> poll_;
  bool shown_transfer_ = false;
  int step_ = 0;
};

// The program's application: InitInstance makes the hidden frame.
class CTrayApp : public FXApp {
 public:
  CTrayApp();
  bool InitInstance(TrayPlaces places);
  CMainFrame* Frame() const { return frame_; }

 private:
  CMainFrame* frame_ = nullptr;
};

}  // namespace zyn::gui::tray

#endif
