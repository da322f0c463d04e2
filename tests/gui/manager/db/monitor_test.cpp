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

#include <fstream>

#include "core/admin/admin_fixture.h"
#include "core/cmd/cmd_fixture.h"
#include "gui/common/waitcursor.h"
#include "gui/common/zyndll.h"
#include "gui/manager/document.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/monitorctl.h"
#include "platform/named/named.h"
#include "tests/gui/shared/station_builder.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/site.h"

namespace zyn::gui::manager {
namespace {

using zyn::service::kMonitorChanging;
using zyn::service::kMonitorRunning;
using zyn::service::kMonitorStopped;

// Polls every 20 ms and tests the condition before the deadline, so it is evaluated at least once
// even with a timeout of 0. With 5000 ms that makes about 250 tries at most. The steady clock
// keeps a change of the system time from shortening or stretching the wait.
bool Eventually(const std::function<bool()>& cond, int timeout_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The result of the wait is dropped on purpose: the caller compares the returned state, so a
// timeout shows up as the last state seen.
int WaitStopped(zyn::service::MonitorControl& c) {
  zyn::service::MonitorStatus s;
  Eventually([&] { return c.Query(&s) == 0 && s.state == kMonitorStopped; });
  return s.state;
}

// Makes a new control at each call, because the document and the watcher each take ownership of
// theirs.
std::unique_ptr<zyn::service::MonitorControl> Direct(const zyn::test::Site& site) {
  return zyn::service::MakeDirectControl(site.env_file(), site.db_dir(), zyn::test::Site::program("zynmon"));
}

TEST(ManagerMonitor, StartAndStopFollowTheStateAndTheRefusalsSetIt) {
  zyn::test::Site site("ALPHA");
  COperatorConsoleDoc doc(site.db_dir());
  std::vector<std::string> shown;
  doc.SetErrorReporter([&](const std::string& text) { shown.push_back(text); });
  doc.SetMonitorControl(Direct(site));
  // Atomic because the watcher's callback may run on another thread than the checks.
  std::atomic<int> changes{0};
  // Declared after changes and so destroyed before it; the callback must not outlive the counter
  // it increments.
  MonitorStateWatcher watcher(Direct(site), [&] { ++changes; });

  // The state is one value for the whole process and is not set here first, so this relies on
  // other tests leaving it at stopped.
  EXPECT_EQ(MonitorState().load(), kMonitorStopped);
  EXPECT_TRUE(COperatorConsoleDoc::CanStartMonitor());
  EXPECT_FALSE(COperatorConsoleDoc::CanStopMonitor());

  doc.OnMonitorStart();
  EXPECT_TRUE(shown.empty());
  // The start command looks at the status just once, so the step to running may come later,
  // through the watcher.
  ASSERT_TRUE(Eventually([] { return MonitorState().load() == kMonitorRunning; }));
  // Only a lower bound: how many states are noticed on the way, such as the changing one, depends
  // on when the watcher looks.
  EXPECT_GE(changes.load(), 1);
  EXPECT_FALSE(COperatorConsoleDoc::CanStartMonitor());
  EXPECT_TRUE(COperatorConsoleDoc::CanStopMonitor());
  // The monitor is serving once its transmitter runs.
  const std::string xmt = "\\sem\\" + site.db_dir() + "\\ZYNXMT";
  // Running is reported before the monitor serves, so the test also waits for this named object
  // before it sends further commands.
  ASSERT_TRUE(Eventually([&] { return zyn::named::named_object_exists(site.db_dir(), xmt); }));

  // A start of the running monitor (as after a stale state) says so and
  // enables Stop at once.
  MonitorState().store(kMonitorStopped);
  doc.OnMonitorStart();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "An instance of the service is already running.");
  // Checked without waiting: the refused start itself has to correct the state.
  EXPECT_EQ(MonitorState().load(), kMonitorRunning);

  doc.OnMonitorStop();
  // Still the one message from the refused start; a stop that works adds none.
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
  // Also checked without waiting, so Stop may return only once the watcher has ended.
  EXPECT_FALSE(watcher.Running());
}

TEST(ManagerMonitor, StartWithoutTheMonitorProgramShowsItsMessage) {
  zyn::test::Site site("ALPHA");
  COperatorConsoleDoc doc(site.db_dir());
  std::vector<std::string> shown;
  doc.SetErrorReporter([&](const std::string& text) { shown.push_back(text); });
  // The path lies in the site but no such file is created, so the start fails at the program
  // itself.
  doc.SetMonitorControl(zyn::service::MakeDirectControl(site.env_file(), site.db_dir(), site.file("missing")));
  doc.OnMonitorStart();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "The service binary file could not be found.");
  EXPECT_EQ(MonitorState().load(), kMonitorStopped);
}

// A station exported, deleted and imported again while the monitor runs:
// the manager stores MODST for the file (a path with a blank and a quote),
// and the monitor loads the station back as it was.
TEST(ManagerMonitor, AnExportedStationDeletedAndImportedWhileTheMonitorRunsIsBack) {
  zyn::test::Site site("ALPHA");
  // Belongs to the test process and is used for starting and stopping only; the manager steps
  // below run without a control of their own.
  auto control = Direct(site);
  ASSERT_EQ(control->Start(), 0);
  const std::string xmt = "\\sem\\" + site.db_dir() + "\\ZYNXMT";
  ASSERT_TRUE(Eventually([&] { return zyn::named::named_object_exists(site.db_dir(), xmt); }));
  const std::string path = site.file("new stations o'k.dat");
  // Runs a step as a separate manager process with its own environment, binding and document.
  // Steps share nothing in memory, so what a later step sees came through the database or the
  // exported file. An error message shown during the step fails it, even when the step's own
  // checks pass.
  const auto in_manager = [&](const std::function<void(COperatorConsoleDoc&)>& step) {
    zyn::test::in_child([&] {
      ::setenv("ZYNENV", site.env_file().c_str(), 1);
      Czyndll binding;
      ASSERT_NE(binding.m_pzyncalInit, nullptr);
      ASSERT_EQ(binding.m_pzyncalInit(), 0);
      AddManagerStrings();
      COperatorConsoleDoc doc(site.db_dir());
      std::vector<std::string> shown;
      doc.SetErrorReporter([&](const std::string& text) { shown.push_back(text); });
      step(doc);
      EXPECT_TRUE(shown.empty());
    });
  };
  // Counts the rows anew at each call, which lets Eventually poll it. The condition travels within
  // the table argument, and the answer comes back as text, "0" or "1".
  const auto stations = [&] {
    return site.read([] { return std::to_string(zyn::admtest::count_rows("ST WHERE SID = 'IMP1'", "SID", true)); });
  };
  std::string exported;
  in_manager([&](COperatorConsoleDoc& doc) {
    ASSERT_EQ(doc.AddStation(zyn::gui::test::FullPartner("IMP1")), 0);
    // The export is then made from what the database returned, not from the object that was just
    // built.
    doc.ReloadStations();
    const auto it = doc.Stations().find("IMP1");
    ASSERT_NE(it, doc.Stations().end());
    ASSERT_EQ(it->second.Backup(path.c_str(), 1), 0);  // as the station-table export writes it
    ASSERT_EQ(doc.RemoveStation(it->second), 0);
  });
  // Makes sure that the row is gone, so that a later "1" can only come from the import.
  ASSERT_EQ(stations(), "0");
  in_manager([&](COperatorConsoleDoc& doc) {
    // No watcher runs in this child, so the state has to be set by hand to match the running
    // monitor.
    MonitorState().store(kMonitorRunning);
    EXPECT_EQ(doc.ImportStationFile(path), 0);
  });
  // The 0 from the import only says that the request was stored; the row appears once the monitor
  // has worked on it, hence the wait.
  EXPECT_TRUE(Eventually([&] { return stations() == "1"; }));
  in_manager([&](COperatorConsoleDoc& doc) {
    doc.ReloadStations();
    const auto it = doc.Stations().find("IMP1");
    ASSERT_NE(it, doc.Stations().end());
    // Comparing the backup texts covers everything a backup holds instead of a few chosen fields.
    EXPECT_EQ(it->second.BackupText(), zyn::gui::test::FullPartner("IMP1").BackupText());
  });
  ASSERT_EQ(control->Stop(), 0);
  // Waits for the end of the monitor, which works in the site's directory, before the site is
  // destroyed.
  EXPECT_EQ(WaitStopped(*control), kMonitorStopped);
}

// A control whose every query fails, as without an installed service.
class NoService : public zyn::service::MonitorControl {
 public:
  explicit NoService(std::atomic<int>* queries) : queries_(queries) {}
  // Leaves the status argument untouched, so a caller may not read it after the failure.
  int Query(zyn::service::MonitorStatus*) override {
    ++*queries_;
    return zyn::service::kSvcDoesNotExist;
  }
  int Start() override { return zyn::service::kSvcDoesNotExist; }
  int Stop() override { return zyn::service::kSvcDoesNotExist; }
  int OSMajorVersion() const override { return 5; }

 private:
  // Not owned. The watcher owns this control, so the count is kept outside, where the test can
  // read it after the watcher has ended; it must outlive the watcher.
  std::atomic<int>* queries_;
};

TEST(ManagerMonitor, WatcherEndsAtTheFirstFailedQueryKeepingTheState) {
  std::atomic<int> queries{0};
  MonitorState().store(kMonitorStopped);
  MonitorStateWatcher watcher(std::make_unique<NoService>(&queries), [] {});
  ASSERT_TRUE(Eventually([&] { return !watcher.Running(); }));
  // Exactly one query: the watcher does not try again after a failure.
  EXPECT_EQ(queries.load(), 1);
  EXPECT_EQ(MonitorState().load(), kMonitorStopped);
}

TEST(ManagerMonitor, WatcherEndsWhenTheShutdownFlagIsSet) {
  zyn::test::Site site("ALPHA");
  // The flag is shared by the process and must be clear before the watcher starts, or it would end
  // at once.
  COperatorConsoleDoc::ShutdownFlag().store(false);
  MonitorStateWatcher watcher(Direct(site), [] {});
  EXPECT_TRUE(watcher.Running());
  COperatorConsoleDoc::ShutdownFlag().store(true);
  // The monitor's state does not change here, so the watcher has to notice the flag by itself
  // within 5 seconds.
  EXPECT_TRUE(Eventually([&] { return !watcher.Running(); }, 5000));
  // Cleared again so that watchers in later tests keep running.
  COperatorConsoleDoc::ShutdownFlag().store(false);
}

// A control answering as told, noting whether the wait cursor was up.
class Scripted : public zyn::service::MonitorControl {
 public:
  // What the calls answer: return codes of Start, Stop and Query, and the system's major version.
  // Tests set them before giving a command.
  int start = 0, stop = 0, query = 0, version = 5;
  int queries = 0, starts = 0, stops = 0;
  // -1 means never called, which keeps that apart from 0, a call made without the wait cursor.
  int wait_depth_in_query = -1, wait_depth_in_stop = -1;
  int Query(zyn::service::MonitorStatus* s) override {
    ++queries;
    wait_depth_in_query = CWaitCursor::Depth();
    // Written even when query is an error code, so a case with a failed query shows that the
    // document does not take over this state.
    s->state = kMonitorChanging;
    return query;
  }
  // The comma counts the call first and then returns the scripted code.
  int Start() override { return ++starts, start; }
  int Stop() override {
    ++stops;
    wait_depth_in_stop = CWaitCursor::Depth();
    return stop;
  }
  int OSMajorVersion() const override { return version; }
};

struct ControlCase {
  const char* name;
  bool start;  // Start, else Stop
  int rc;      // of the start or stop
  // Has no effect when rc is not 0, because a refused start is not followed by a query.
  int query;   // of the status query after a start
  int state;   // the monitor state after it (from stopped for a start, running for a stop)
  const char* shown;  // "" for nothing
};
class ManagerMonitorControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ManagerMonitorControl, AnswersGiveTheirStateAndMessage) {
  const ControlCase& c = GetParam();
  AddManagerStrings();
  COperatorConsoleDoc doc("/nonexistent");
  std::vector<std::string> shown;
  doc.SetErrorReporter([&](const std::string& text) { shown.push_back(text); });
  auto control = std::make_unique<Scripted>();
  // The document takes ownership below; this pointer stays usable only while the document keeps
  // that control.
  Scripted* s = control.get();
  (c.start ? s->start : s->stop) = c.rc;
  s->query = c.query;
  doc.SetMonitorControl(std::move(control));
  // Begins in the state from which the command is allowed, so that a correction is visible:
  // running_already goes from stopped to running, not_started from running to stopped.
  MonitorState().store(c.start ? kMonitorStopped : kMonitorRunning);
  if (c.start) {
    doc.OnMonitorStart();
    // A start under way is looked at once, under the wait cursor.
    EXPECT_EQ(s->queries, c.rc == 0 ? 1 : 0);
    // After a refused start the depth would still be -1, as no query was made.
    if (c.rc == 0) {
      EXPECT_EQ(s->wait_depth_in_query, 1);
    }
  } else {
    doc.OnMonitorStop();
    EXPECT_EQ(s->wait_depth_in_stop, 1);
  }
  // The cursor has to be taken down on the failing paths as well.
  EXPECT_EQ(CWaitCursor::Depth(), 0);
  // For status_other the start answers 0, the query answers 1060 and writes the changing state,
  // yet stopped is expected together with the message.
  EXPECT_EQ(MonitorState().load(), c.state);
  if (std::string(c.shown).empty()) {
    EXPECT_TRUE(shown.empty());
  } else {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.shown);
  }
  // Puts the shared state back for tests that read it without setting it.
  MonitorState().store(kMonitorStopped);
}

// Texts are compared whole, line breaks included, so a reworded message has to be changed here
// too. The same code can act differently by command: 1060 leaves the state at stopped after a
// start and at running after a stop, while 1062 corrects it to stopped.
INSTANTIATE_TEST_SUITE_P(
    Answers, ManagerMonitorControl,
    ::testing::Values(
        ControlCase{"started", true, 0, 0, kMonitorChanging, ""},
        ControlCase{"status_denied", true, 0, 5, kMonitorStopped,
                    "Cannot obtain status of zynMonitor while starting.\nThee specified handle was not opened with "
                    "SERVICE_QUERY_STATUS access."},
        ControlCase{"status_invalid", true, 0, 6, kMonitorStopped,
                    "Cannot obtain status of zynMonitor while starting.\nThe specified handle is invalid."},
        ControlCase{"status_other", true, 0, 1060, kMonitorStopped,
                    "Cannot obtain status of zynMonitor while starting.\nUnknown Error 1060 occured while getting "
                    "Status\n"},
        ControlCase{"no_service_at_start", true, 1060, 0, kMonitorStopped,
                    "Error 1060 occured while opening Windows Service ZYNMON.\n Description: The service is not "
                    "installed."},
        ControlCase{"running_already", true, 1056, 0, kMonitorRunning,
                    "An instance of the service is already running."},
        ControlCase{"stopping", false, 0, 0, kMonitorChanging, ""},
        ControlCase{"no_service_at_stop", false, 1060, 0, kMonitorRunning,
                    "Error occured while accessing to ServiveControlManager\nDescription: The service is not "
                    "installed.\n"},
        ControlCase{"not_started", false, 1062, 0, kMonitorStopped, "The service has not been started."}),
    zyn::test::NamedCase());

TEST(ManagerMonitor, AHandedOverStartOrStopShowsNothingAndRaisesNoWaitCursor) {
  AddManagerStrings();
  COperatorConsoleDoc doc("/nonexistent");
  std::vector<std::string> shown;
  doc.SetErrorReporter([&](const std::string& text) { shown.push_back(text); });
  auto control = std::make_unique<Scripted>();
  Scripted* s = control.get();
  // With 6 the commands are handed over, and even the error scripted next must stay silent; the
  // cases above run with 5.
  s->version = 6;
  s->start = s->stop = zyn::service::kSvcAccessDenied;  // e.g. the consent refused
  doc.SetMonitorControl(std::move(control));
  MonitorState().store(kMonitorStopped);
  doc.OnMonitorStart();
  // Reaches the control although the state is stopped: the command does not check the state
  // itself, that is left to CanStopMonitor.
  doc.OnMonitorStop();
  EXPECT_EQ(s->starts, 1);
  EXPECT_EQ(s->stops, 1);
  EXPECT_EQ(s->queries, 0);
  // 0 rather than -1: Stop was called, but without the wait cursor.
  EXPECT_EQ(s->wait_depth_in_stop, 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(MonitorState().load(), kMonitorStopped);
  // Without a control the version counts as 5, which selects the handling with messages.
  EXPECT_EQ(GetOSMajorVersion(nullptr), 5);
}

TEST(ManagerMonitor, SystemErrorTextsNameTheCodeAndItsDescription) {
  AddManagerStrings();
  EXPECT_EQ(SystemErrorText(kStrScmOpenFailed, 5),
            "Error occured while opening Windows Service Control Manager.\n 5: Description: Access is denied.");
  // A code without a known description gets this general text instead of an empty one.
  EXPECT_EQ(SystemErrorDescription(4711), "Unknown error.");
}

struct TextCase {
  const char* name;
  bool start;
  // The same code may have different texts for start and stop; 5 is in the table for both.
  int error;
  const char* text;
};

class ManagerMonitorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ManagerMonitorText, FailureHasItsMessage) {
  const TextCase& c = GetParam();
  // Both functions depend on the code alone, so neither a document nor a control is needed.
  EXPECT_EQ(c.start ? StartFailureText(c.error) : StopFailureText(c.error), c.text);
}

// The rows ending in other stand for codes without a text of their own: the start text then leaves
// the number out, while the stop text includes it, as in "Unknown Error 5".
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
