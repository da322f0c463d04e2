// The manager's monitor commands and state watcher on a test installation
// with a real zynmon and the direct monitor control: Start only at state 0,
// Stop only at 1, the watcher following the monitor, and the messages of a
// start of a running monitor and a stop of a stopped one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/manager/document.h"
#include "gui/manager/monitorctl.h"
#include "platform/named/named.h"
#include "tests/support/case_name.h"
#include "tests/support/site.h"

namespace zyn::gui::manager {
namespace {

using zyn::service::kMonitorChanging;
using zyn::service::kMonitorRunning;
using zyn::service::kMonitorStopped;

bool Eventually(const std::function<bool()>& cond, int timeout_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::unique_ptr<zyn::service::MonitorControl> Direct(const zyn::test::Site& site) {
  return zyn::service::MakeDirectControl(site.env_file(), site.db_dir(), zyn::test::Site::program("zynmon"));
}

TEST(ManagerMonitor, StartAndStopFollowTheStateAndTheRefusalsSetIt) {
  zyn::test::Site site("ALPHA");
  COperatorConsoleDoc doc(site.db_dir());
  std::vector<std::string> shown;
  doc.SetErrorReporter([&](const std::string& text) { shown.push_back(text); });
  doc.SetMonitorControl(Direct(site));
  std::atomic<int> changes{0};
  MonitorStateWatcher watcher(Direct(site), [&] { ++changes; });

  EXPECT_EQ(MonitorState().load(), kMonitorStopped);
  EXPECT_TRUE(COperatorConsoleDoc::CanStartMonitor());
  EXPECT_FALSE(COperatorConsoleDoc::CanStopMonitor());

  doc.OnMonitorStart();
  EXPECT_TRUE(shown.empty());
  ASSERT_TRUE(Eventually([] { return MonitorState().load() == kMonitorRunning; }));
  EXPECT_GE(changes.load(), 1);
  EXPECT_FALSE(COperatorConsoleDoc::CanStartMonitor());
  EXPECT_TRUE(COperatorConsoleDoc::CanStopMonitor());
  // The monitor is serving once its transmitter runs.
  const std::string xmt = "\\sem\\" + site.db_dir() + "\\ZYNXMT";
  ASSERT_TRUE(Eventually([&] { return zyn::named::named_object_exists(site.db_dir(), xmt); }));

  // A start of the running monitor (as after a stale state) says so and
  // enables Stop at once.
  MonitorState().store(kMonitorStopped);
  doc.OnMonitorStart();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "An instance of the service is already running.");
  EXPECT_EQ(MonitorState().load(), kMonitorRunning);

  doc.OnMonitorStop();
  EXPECT_EQ(shown.size(), 1u);
  ASSERT_TRUE(Eventually([] { return MonitorState().load() == kMonitorStopped; }));
  EXPECT_TRUE(COperatorConsoleDoc::CanStartMonitor());

  // A stop of the stopped monitor says so and enables Start at once.
  MonitorState().store(kMonitorRunning);
  doc.OnMonitorStop();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], "The service has not been started.");
  EXPECT_EQ(MonitorState().load(), kMonitorStopped);
  watcher.Stop();
  EXPECT_FALSE(watcher.Running());
}

TEST(ManagerMonitor, StartWithoutTheMonitorProgramShowsItsMessage) {
  zyn::test::Site site("ALPHA");
  COperatorConsoleDoc doc(site.db_dir());
  std::vector<std::string> shown;
  doc.SetErrorReporter([&](const std::string& text) { shown.push_back(text); });
  doc.SetMonitorControl(zyn::service::MakeDirectControl(site.env_file(), site.db_dir(), site.file("missing")));
  doc.OnMonitorStart();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "The service binary file could not be found.");
  EXPECT_EQ(MonitorState().load(), kMonitorStopped);
}

// A control whose every query fails, as without an installed service.
class NoService : public zyn::service::MonitorControl {
 public:
  explicit NoService(std::atomic<int>* queries) : queries_(queries) {}
  int Query(zyn::service::MonitorStatus*) override {
    ++*queries_;
    return zyn::service::kSvcDoesNotExist;
  }
  int Start() override { return zyn::service::kSvcDoesNotExist; }
  int Stop() override { return zyn::service::kSvcDoesNotExist; }
  int OSMajorVersion() const override { return 5; }

 private:
  std::atomic<int>* queries_;
};

TEST(ManagerMonitor, WatcherEndsAtTheFirstFailedQueryKeepingTheState) {
  std::atomic<int> queries{0};
  MonitorState().store(kMonitorStopped);
  MonitorStateWatcher watcher(std::make_unique<NoService>(&queries), [] {});
  ASSERT_TRUE(Eventually([&] { return !watcher.Running(); }));
  EXPECT_EQ(queries.load(), 1);
  EXPECT_EQ(MonitorState().load(), kMonitorStopped);
}

TEST(ManagerMonitor, WatcherEndsWhenTheShutdownFlagIsSet) {
  zyn::test::Site site("ALPHA");
  COperatorConsoleDoc::ShutdownFlag().store(false);
  MonitorStateWatcher watcher(Direct(site), [] {});
  EXPECT_TRUE(watcher.Running());
  COperatorConsoleDoc::ShutdownFlag().store(true);
  EXPECT_TRUE(Eventually([&] { return !watcher.Running(); }, 5000));
  COperatorConsoleDoc::ShutdownFlag().store(false);
}

struct TextCase {
  const char* name;
  bool start;
  int error;
  const char* text;
};

class ManagerMonitorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ManagerMonitorText, FailureHasItsMessage) {
  const TextCase& c = GetParam();
  EXPECT_EQ(c.start ? StartFailureText(c.error) : StopFailureText(c.error), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ManagerMonitorText,
    ::testing::Values(
        TextCase{"start_path", true, 3, "The service binary file could not be found."},
        TextCase{"start_access", true, 5, "The specified handle was not opened with SERVICE_START access."},
        TextCase{"start_no_response", true, 1053, "The service did not respond to the start request."},
        TextCase{"start_running", true, 1056, "An instance of the service is already running."},
        TextCase{"start_other", true, 1060, "Unknown Error occured while starting zyn Monitor."},
        TextCase{"stop_not_started", false, 1062, "The service has not been started."},
        TextCase{"stop_other", false, 5,
                 "Cannot obtain status of zynMonitor while ending.\nUnknown Error 5 occured while getting Status\n"}),
    zyn::test::NamedCase());

}  // namespace
}  // namespace zyn::gui::manager
