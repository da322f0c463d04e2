// The manager's control of the monitor: the monitor state that a watcher
// thread keeps up to date (1 running, 0 stopped, -1 changing), and the
// texts of the Start and Stop commands' failures.  The commands themselves
// are the document's (OnMonitorStart, OnMonitorStop).
#ifndef ZYN_GUI_MANAGER_MONITORCTL_H
#define ZYN_GUI_MANAGER_MONITORCTL_H
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include "platform/service/monctl.h"
namespace zyn::gui::manager {
// The process's monitor state, initially 0.  Written by the watcher and by
// the commands, read by the command states.
std::atomic<int>& MonitorState();
// Queries control on a thread of its own: sets MonitorState and calls
// changed (on the watcher's thread; the caller posts from there) whenever
// the state differs from the one before, pausing as the answer says.  Ends
// when the first query fails, when Stop is called, or when the document's
// shutdown flag is set.
class MonitorStateWatcher {
 public:
  MonitorStateWatcher(std::unique_ptr<zyn::service::MonitorControl> control, std::function<void()> changed);
  ~MonitorStateWatcher();
  MonitorStateWatcher(const MonitorStateWatcher&) = delete;
  MonitorStateWatcher& operator=(const MonitorStateWatcher&) = delete;
  // Ends the thread and joins it.
  void Stop();
  // True until the thread has left its loop.
  bool Running() const { return running_.load(); }

 private:
  void Run();
  std::unique_ptr<zyn::service::MonitorControl> control_;
  std::function<void()> changed_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<bool> running_{true};
  std::thread thread_;
};
// The "Windows major version" the Start and Stop commands branch on: 6 for
// a back end that hands them to another program (nothing to report), 5
// for one whose failures the manager reports (also without a control).
int GetOSMajorVersion(const zyn::service::MonitorControl* control);
// The system's description of a service error number.
std::string SystemErrorDescription(int code);
// The text of resource (one %d and one %s) with code and its description.
std::string SystemErrorText(int resource, int code);
// The message of a start whose status query then failed.
std::string StartStatusText(int error);
// The message of a failed start (error numbers of the service control).
std::string StartFailureText(int error);
// The message of a failed stop.
std::string StopFailureText(int error);
}  // namespace zyn::gui::manager
#endif
