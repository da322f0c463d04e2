/*
 * A background thread polls the monitor service through the control object and publishes each
 * state it reads in one process-wide atomic, calling a callback when the state differs from the
 * previous one. The thread ends on Stop(), on the document class's shutdown flag or at the first
 * failed query. Separate free functions turn service and system error codes into message text,
 * some from fixed English tables and some from the string table.
 */
#include "gui/manager/monitorctl.h"

#include <chrono>
#include <cstdio>

#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"

#include "gui/manager/document.h"

namespace zyn::gui::manager {
namespace {

// The watcher looks at the shutdown flag at least this often.
constexpr int kFlagSliceMs = 100;

struct ErrorText {
  int error;
  const char* text;
};

// clang-format off
constexpr ErrorText kStartTexts[] = {
  {3, "The service binary file could not be found."},
  {5, "The specified handle was not opened with SERVICE_START access."},
  {6, "The specified handle is invalid."},
  {1053, "The service did not respond to the start request."},
  {1054, "A thread could not be created for the Win32 service."},
  {1055, "The database is locked."},
  {1056, "An instance of the service is already running."},
  {1058, "The service has been disabled."},
  {1068, "The service depends on another service that has failed to start."},
  {1069, "The service could not be logged on."},
  {1072, "The service has been marked for deletion."},
  {1075, "The service depends on a service that does not exist or has been marked for deletion."},
};
// Code 1062 is also in the table of SystemErrorDescription(); the tables are searched separately,
// so a changed wording here does not carry over there.
constexpr ErrorText kStopTexts[] = {
  {1051, "The service cannot be stopped because other running services are dependent on it."},
  {1052, "The requested control code is not valid, or it is unacceptable to the service."},
  {1061, "The requested control code cannot be sent to the service because the state of the service is "
         "SERVICE_STOPPED, SERVICE_START_PENDING, or SERVICE_STOP_PENDING."},
  {1062, "The service has not been started."},
};
// clang-format on

}  // namespace

// Starts at 0 and outlives any single watcher, so a new watcher compares its first reading with
// the last state stored.
std::atomic<int>& MonitorState() {
  static std::atomic<int> state{0};
  return state;
}

MonitorStateWatcher::MonitorStateWatcher(std::unique_ptr<zyn::service::MonitorControl> control,
                                         std::function<void()> changed)
    : control_(std::move(control)), changed_(std::move(changed)) {
  // Started in the body, after control_ and changed_ have been set, because Run() uses both at
  // once.
  thread_ = std::thread([this] { Run(); });
}

MonitorStateWatcher::~MonitorStateWatcher() { Stop(); }

// May be called repeatedly: the destructor calls it again, and joinable() skips a second join. It
// blocks until a Query() in progress has returned.
void MonitorStateWatcher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MonitorStateWatcher::Run() {
  int previous = MonitorState().load();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_ && !COperatorConsoleDoc::ShutdownFlag().load()) {
    zyn::service::MonitorStatus status;
    // The mutex is released during the query so that Stop() can set stop_ without waiting for the
    // service to answer.
    lock.unlock();
    const int rc = control_->Query(&status);
    lock.lock();
    // A failed query ends the watch for good; MonitorState() keeps the last value read.
    if (rc != 0) break;
    MonitorState().store(status.state);
    if (status.state != previous) {
      previous = status.state;
      // Runs on the watcher thread with mutex_ held, so the callback must not call Stop(), which
      // takes the same mutex.
      if (changed_) changed_();
    }
    // The pause, in slices so that the shutdown flag is seen in time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(status.wait_ms);
    while (!stop_ && !COperatorConsoleDoc::ShutdownFlag().load() && std::chrono::steady_clock::now() < end) {
      // Setting the shutdown flag does not notify wake_, hence the short waits: a wait_ms of 250
      // becomes slices of about 100, 100 and 50 ms. Stop() does notify and cuts a slice short.
      const auto slice = std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlagSliceMs));
      wake_.wait_until(lock, slice, [this] { return stop_; });
    }
  }
  running_.store(false);
}

// Without a control object the answer is 5.
int GetOSMajorVersion(const zyn::service::MonitorControl* control) {
  return control != nullptr ? control->OSMajorVersion() : 5;
}

std::string SystemErrorDescription(int code) {
  // clang-format off
  static constexpr ErrorText kDescriptions[] = {
    {2, "The file cannot be found."},
    {3, "The path cannot be found."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {1053, "The service did not answer the request in time."},
    {1056, "The service is running already."},
    {1060, "The service is not installed."},
    {1062, "The service has not been started."},
  };
  // clang-format on
  for (const ErrorText& t : kDescriptions) {
    if (t.error == code) return t.text;
  }
  return "Unknown error.";
}

// The resource's format must take the number first and the text second, as kStrScmOpenFailed does.
std::string SystemErrorText(int resource, int code) {
  return StrF(resource, code, SystemErrorDescription(code).c_str());
}

// Only the two special cases have a string of their own; any other code, 1056 for example, is
// formatted into kStrStartStatusOther.
std::string StartStatusText(int error) {
  if (error == zyn::service::kSvcAccessDenied) return Str(kStrStartStatusDenied);
  if (error == 6) return Str(kStrStartStatusInvalid);
  return StrF(kStrStartStatusOther, error);
}

std::string StartFailureText(int error) {
  for (const ErrorText& t : kStartTexts) {
    if (t.error == error) return t.text;
  }
  return "Unknown Error occured while starting zyn Monitor.";
}

std::string StopFailureText(int error) {
  for (const ErrorText& t : kStopTexts) {
    if (t.error == error) return t.text;
  }
  // The longest result, with an 11-character negative number, is 104 characters, so it fits; a
  // longer wording must stay below 160 or snprintf cuts it off.
  char text[160];
  std::snprintf(text, sizeof text,
                "Cannot obtain status of zynMonitor while ending.\nUnknown Error %d occured while getting Status\n",
                error);
  return text;
}

}  // namespace zyn::gui::manager
