/*
 * Keeps a tray icon in step with the monitor's state and turns menu commands into monitor and
 * program starts. A poll thread queries its own monitor control, stores the state in one atomic
 * shared by the whole program, and on a change posts a message, so that icon and panel are handled
 * on the user-interface thread. While the monitor runs, a refresh message animates the icon for a
 * transfer on the panel's first line. The frame is constructed first, then create() makes the
 * queue before the thread that posts into it; the destructor ends the thread before the queue
 * goes.
 */
#include "gui/tray/mainframe.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "gui/common/errorlist.h"
#include "gui/common/msgbox.h"
#include "gui/common/raise.h"
#include "gui/common/spawn.h"
#include "gui/common/strings.h"
#include "gui/common/waitcursor.h"
#include "gui/manager/monitorctl.h"
#include "gui/tray/trayformat.h"
#include "gui/tray/traystrings.h"

namespace zyn::gui::tray {
namespace {

using zyn::service::kMonitorChanging;
using zyn::service::kMonitorRunning;
using zyn::service::kMonitorStopped;

// clang-format off
constexpr CommandRow kMenuRows[] = {
  {kCmdStart, kCmdStart, nullptr, 0},
  {kCmdStop, kCmdStop, nullptr, 0},
  {kCmdManager, kCmdManager, nullptr, 0},
  {kCmdDialog, kCmdDialog, nullptr, 0},
  {kCmdClose, kCmdClose, nullptr, 0},
};
// clang-format on

constexpr int kAnimation[] = {kIconStep0, kIconStep1, kIconStep2, kIconStep3};

}  // namespace

std::atomic<int>& TrayMonitorState() {
  static std::atomic<int> state{kMonitorStopped};
  return state;
}

// ---- the poll thread ----------------------------------------------------

CPollThread::CPollThread(std::unique_ptr<zyn::service::MonitorControl> control, std::function<void()> changed,
                         std::function<void(int)> failed)
    : control_(std::move(control)), changed_(std::move(changed)), failed_(std::move(failed)) {
  // Started in the body, when the mutex, the stop flag and the callbacks that Run uses are already
  // built.
  thread_ = std::thread([this] { Run(); });
}

CPollThread::~CPollThread() { Stop(); }

// May be called again, as the destructor does: after the first join the thread is no longer
// joinable. It waits for a query in progress to return, and must not be called from the poll
// thread, which cannot join itself.
void CPollThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CPollThread::Run() {
  // Starts from the shared state, so a first query that finds the monitor stopped, as assumed at
  // program start, reports no change.
  int previous = TrayMonitorState().load();
  bool first = true;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    zyn::service::MonitorStatus status;
    // The lock is open during the query, so Stop can set its flag meanwhile. Both callbacks run
    // with the lock held and therefore must not call Stop.
    lock.unlock();
    const int rc = control_->Query(&status);
    lock.lock();
    if (rc != 0) {
      // No such service ends silently; any other first failure is shown.
      if (first && rc != zyn::service::kSvcDoesNotExist && failed_) failed_(rc);
      break;
    }
    first = false;
    TrayMonitorState().store(status.state);
    // Compared with the last queried state, not the shared one: if a start command has stored -1
    // in between, a query giving 1 after a previous 0 still counts as a change.
    if (status.state != previous) {
      previous = status.state;
      if (changed_) changed_();
    }
    // A control asking for 30 ms is queried after 100, one asking for 2000 after 2000; a stop ends
    // the pause at once.
    const int pause = std::max(status.wait_ms, kMinPollMs);
    (void)wake_.wait_for(lock, std::chrono::milliseconds(pause), [this] { return stop_; });
  }
  running_.store(false);
}

// ---- the frame ----------------------------------------------------------

FXDEFMAP(CMainFrame) CMainFrameMap[] = {
    FXMAPFUNC(SEL_COMMAND, kMsgTrayCallback, CMainFrame::onTrayCallback),
    FXMAPFUNC(SEL_COMMAND, kMsgStateChanged, CMainFrame::onStateChanged),
    FXMAPFUNC(SEL_COMMAND, ZYNAP_REFRESH_COMMAND, CMainFrame::onTransfer),
    FXMAPFUNC(SEL_COMMAND, kCmdStart, CMainFrame::onStartDirect),
    FXMAPFUNCS(SEL_COMMAND, kRegisteredFirst, kRegisteredLast, CMainFrame::onRegistered)};
FXIMPLEMENT(CMainFrame, FXMainWindow, CMainFrameMap, ARRAYNUMBER(CMainFrameMap))

CMainFrame::CMainFrame(FXApp* app, TrayPlaces places)
    : FXMainWindow(app, kFrameTitle, nullptr, nullptr, DECOR_ALL, 0, 0, 100, 60),
      places_(std::move(places)),
      commands_(kMenuRows) {
  (void)ApErrorMessage();  // registered at start
  // This control serves the commands on the user-interface thread; the poll thread gets another
  // one in create(), so the two threads share none. It stays null without a factory.
  control_ = places_.make_control ? places_.make_control() : nullptr;
  commands_.OnCommand(kCmdStart, [this] { OnStart(); });
  commands_.OnCommand(kCmdStop, [this] { OnStop(); });
  commands_.OnCommand(kCmdManager, [this] { OnManager(); });
  commands_.OnCommand(kCmdDialog, [this] { OnDialog(); });
  commands_.OnCommand(kCmdClose, [this] { (void)close(TRUE); });
  commands_.OnUpdate(kCmdStart, [] { return TrayMonitorState().load() == kMonitorStopped; });
  commands_.OnUpdate(kCmdStop, [] { return TrayMonitorState().load() == kMonitorRunning; });
  m_TrayIcon.SetMenuCommands(&commands_);
}

CMainFrame::~CMainFrame() {
  // The thread goes first because its callbacks hold a bare pointer to the queue and to this
  // frame; the queue is released last.
  if (poll_ != nullptr) poll_->Stop();
  (void)m_TrayIcon.SetIcon(0);
  DeletePanel();
  poll_.reset();
  queue_.reset();
}

void CMainFrame::create() {
  FXMainWindow::create();
  queue_ = std::make_unique<CPostQueue>(getApp());
  if (places_.make_control) {
    // Both callbacks run on the poll thread, so they just post; the message box is opened by the
    // posted call.
    CPostQueue* queue = queue_.get();
    poll_ = std::make_unique<CPollThread>(
        places_.make_control(), [queue, this] { (void)queue->Post(this, kMsgStateChanged, 0); },
        [queue](int code) {
          (void)queue->PostCall([code] {
            (void)MessageBox(zyn::gui::manager::SystemErrorText(kStrSvcOpen, code), BoxIcon::kExclamation,
                             BoxButtons::kOk);
          });
        });
  }
  m_TrayIcon.Create(this, kMsgTrayCallback);
  (void)m_TrayIcon.SetIcon(kIconStopped);
}

void CMainFrame::DeletePanel() { m_pActivePanel.reset(); }

long CMainFrame::onTrayCallback(FXObject*, FXSelector, void* ptr) {
  return m_TrayIcon.OnTrayNotification(1, static_cast<int>(reinterpret_cast<intptr_t>(ptr)));
}

long CMainFrame::onStateChanged(FXObject*, FXSelector, void*) {
  OnStateChanged();
  return 1;
}

long CMainFrame::onTransfer(FXObject*, FXSelector, void*) {
  OnTransferDisplay();
  return 1;
}

long CMainFrame::onRegistered(FXObject*, FXSelector sel, void* ptr) {
  // The message map covers the whole range of registered messages because this number is known
  // only at run time; 0 leaves the others unhandled.
  if (static_cast<int>(FXSELID(sel)) != ApErrorMessage()) return 0;
  ErrorList().AddError("CActivePanelView::OnAPError", ":", static_cast<int>(reinterpret_cast<intptr_t>(ptr)));
  return 1;
}

long CMainFrame::onStartDirect(FXObject*, FXSelector, void*) {
  OnStart();
  return 1;
}

void CMainFrame::OnStateChanged() {
  // Reads the state as it is now, not as it was when the message was posted, so several waiting
  // messages all show the latest one. A panel that already exists is kept.
  switch (TrayMonitorState().load()) {
    case kMonitorRunning:
      (void)m_TrayIcon.SetIcon(kIconRunning);
      if (m_pActivePanel == nullptr) m_pActivePanel = std::make_unique<CActivePanel>(this);
      break;
    case kMonitorChanging:
      (void)m_TrayIcon.SetIcon(kIconChanging);
      DeletePanel();
      break;
    default:
      (void)m_TrayIcon.SetIcon(kIconStopped);
      DeletePanel();
      break;
  }
}

void CMainFrame::OnTransferDisplay() {
  if (m_pActivePanel == nullptr || m_pActivePanel->lineget == nullptr) return;
  ActiveLine line{};
  if (m_pActivePanel->lineget(0, 1, &line) != 1) line.recordType = 0;
  if (IsTransferLine(line)) {
    shown_transfer_ = true;
    (void)m_TrayIcon.SetIcon(kAnimation[step_], TransferTip(line));
    // The steps run 0, 1, 2, 3 and back to 0, since (3 + 1) % 4 is 0. The step is not reset, so
    // the next transfer goes on where the last one stopped.
    step_ = (step_ + 1) % 4;
  } else if (shown_transfer_) {
    // The state's icon and tip come back.
    shown_transfer_ = false;
    // The flag was cleared first, so the restoring message is posted once per transfer display and
    // not at every refresh of an idle panel.
    if (queue_ != nullptr) (void)queue_->Post(this, kMsgStateChanged, 0);
  }
}

void CMainFrame::OnStart() {
  if (control_ == nullptr) return;
  // From version 6 on the result of the start is dropped and no box appears. Below it, the start
  // is checked here and followed by one query.
  if (zyn::gui::manager::GetOSMajorVersion(control_.get()) >= 6) {
    (void)control_->Start();  // handed to the service layer; the poll sees the change
    return;
  }
  const int rc = control_->Start();
  if (rc == 0) {
    CWaitCursor wait;
    zyn::service::MonitorStatus status;
    const int query = control_->Query(&status);
    if (query == 0) {
      // Makes both the start and the stop condition of the menu false until the poll thread stores
      // the next queried state.
      TrayMonitorState().store(kMonitorChanging);
    } else {
      (void)MessageBox(zyn::gui::manager::StartStatusText(query), BoxIcon::kExclamation, BoxButtons::kOk);
    }
    return;
  }
  // The shared state is corrected before the box opens, so the menu conditions already match the
  // running monitor while the box is shown.
  if (rc == zyn::service::kSvcAlreadyRunning) TrayMonitorState().store(kMonitorRunning);
  (void)MessageBox(TrayStartFailureText(rc), BoxIcon::kExclamation, BoxButtons::kOk);
}

void CMainFrame::OnStop() {
  // The panel goes before the monitor is asked to stop.
  DeletePanel();
  if (control_ == nullptr) return;
  if (zyn::gui::manager::GetOSMajorVersion(control_.get()) >= 6) {
    (void)control_->Stop();
    return;
  }
  CWaitCursor wait;
  const int rc = control_->Stop();
  if (rc == 0) {
    TrayMonitorState().store(kMonitorChanging);
    return;
  }
  // A monitor that was not active is recorded as stopped, which makes the start condition true
  // again; the failure is still shown.
  if (rc == zyn::service::kSvcNotActive) TrayMonitorState().store(kMonitorStopped);
  (void)MessageBox(TrayStopFailureText(rc), BoxIcon::kExclamation, BoxButtons::kOk);
}

void CMainFrame::RaiseOrStart(const std::string& prefix, const std::string& program, int failure_text) {
  if (RaiseWindowByTitle(getApp(), prefix)) return;
  int error = 0;
  // An empty path counts as a failed start: nothing is launched and the failure box follows.
  const pid_t pid = program.empty() ? -1 : StartProgram(program, {}, &error);
  if (pid < 0) {
    (void)MessageBox(Str(failure_text), BoxIcon::kExclamation, BoxButtons::kOk, Str(kStrMessage));
    return;
  }
  // Nobody waits for the program; its end is reaped so that it leaves no zombie.
  std::thread([pid] { (void)::waitpid(pid, nullptr, 0); }).detach();
}

void CMainFrame::OnManager() { RaiseOrStart(kManagerPrefix, places_.manager, kStrManagerCantStart); }

void CMainFrame::OnDialog() { RaiseOrStart(kDialogPrefix, places_.dialog, kStrDialogCantStart); }

// ---- the application ----------------------------------------------------

CTrayApp::CTrayApp() : FXApp("zynTrayIcon", "morvel") {}

bool CTrayApp::InitInstance(TrayPlaces places) {
  new FXToolTip(this);  // shows the icon's tip
  // Only constructs the frame; polling and the tray icon begin in its create(), which needs the
  // places handed over here.
  frame_ = new CMainFrame(this, std::move(places));
  return true;
}

}  // namespace zyn::gui::tray
