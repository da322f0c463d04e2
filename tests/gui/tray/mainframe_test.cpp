// The tray frame on a display of its own with a monitor control whose
// answers the test sets: the icon and tip that follow the state, the Active
// Panel only while the monitor runs (and gone before the stop is asked),
// menu 1's enable rules, the double click's start, the messages of the
// start and stop tables, the poll's silent end without a service, the
// transfer animation, the fallback window without a tray and the docking
// into a tray (trayer) that starts later.
#include "gui/tray/mainframe.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/common/errorlist.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/tray/trayformat.h"
#include "gui/tray/trayicons.h"
#include "gui/tray/traystrings.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

// Drives a real CMainFrame on a private display while each test plays the monitor: it writes state
// and return codes into one FakeMonitor, the frame's controls read them, and the test runs the
// event loop until icon, tip, panel or the global state follows. The fixture sets process-wide
// values first, so Open must come after them, and codes stored before Open are what the first
// query can see. Commands and mouse messages are called directly on the frame, and their boxes are
// answered from a queue filled beforehand. Teardown deletes the frame while its application and
// display still exist.
extern char** environ;

namespace zyn::gui::tray {
namespace {

using zyn::gui::kAnswerOk;
using zyn::service::MonitorStatus;

// What the fake control answers; shared by the frame's two controls.
struct FakeMonitor {
  std::atomic<int> state{0};
  std::atomic<int> query_rc{0};
  std::atomic<int> start_rc{0};
  std::atomic<int> stop_rc{0};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> queries{0};
  // Runs inside Stop, after the count and before the return code is read, so it sees the frame as
  // it is when the monitor is asked. Unlike the other fields it is not atomic: set it before a
  // Stop can run.
  std::function<void()> on_stop;
};

// Holds nothing but the shared pointer, so controls made at different times give the same answers,
// and the answers live as long as the last control.
class FakeControl : public zyn::service::MonitorControl {
 public:
  explicit FakeControl(std::shared_ptr<FakeMonitor> m) : m_(std::move(m)) {}
  int Query(MonitorStatus* status) override {
    // Counted before the answer is given, so failed queries count too. The state is filled in even
    // when the return code reports an error.
    ++m_->queries;
    status->state = m_->state.load();
    status->wait_ms = 0;  // the poll keeps its own lower bound
    return m_->query_rc.load();
  }
  int Start() override {
    ++m_->starts;
    return m_->start_rc.load();
  }
  int Stop() override {
    ++m_->stops;
    if (m_->on_stop) m_->on_stop();
    return m_->stop_rc.load();
  }
  int OSMajorVersion() const override { return 5; }

 private:
  std::shared_ptr<FakeMonitor> m_;
};

// Scripted panel lines for the transfer display.
std::mutex g_lines_mutex;
std::deque<ActiveLine> g_lines;
// Gives 1 with the front line, 0 for another slot or an empty queue. Only consume == 1 removes the
// line; any other value peeks, and the next call gets the same line.
int ScriptedLineget(int slot, int consume, ActiveLine* line) {
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  if (slot != 0 || g_lines.empty()) return 0;
  *line = g_lines.front();
  if (consume == 1) g_lines.pop_front();
  return 1;
}

ActiveLine Transfer(char type) {
  ActiveLine line{};
  line.recordType = type;
  // The first byte holds the size of the whole field and the text starts at index 1, ended by a
  // zero.
  line.virtualFileName[0] = static_cast<char>(sizeof line.virtualFileName);
  std::strcpy(line.virtualFileName + 1, "ORDERS");
  // These numbers give the tip the transfer test expects: 300000 of 1000 * 1024 bytes is 29.3,
  // shown as 29%, and 300000 bytes in 102 - 100 = 2 seconds is 150000 a second, shown as 150K. The
  // share thus counts a KB as 1024 bytes, the rate as 1000.
  line.fileSizeKb = 1000;
  line.bytesDone = 300000;
  line.fileStartTime = 100;
  line.recordTime = 102;
  return line;
}

// The children of this process that ended and were not reaped.
int ZombieChildren() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    // Entries that are no process, and processes that ended during the walk, have no readable stat
    // line and are passed over.
    if (!std::getline(in, stat)) continue;
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are read after the last one: "412 (a) b) Z 400" gives state Z and parent 400.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z')
      ++count;
  }
  return count;
}

class TrayFrameTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddTrayStrings();
    SetLanguage(Language::kEnglish);
    // The state is global to the process; without the reset a test would start with what the
    // previous one left, such as -1 or 2.
    TrayMonitorState().store(0);
    CTrayIcon::SetFallbackDelayMs(500);
    // No such file exists, so the panel is created but stays unbound, and a test can put its own
    // lineget in.
    CActivePanel::SetLibraryPath(temp_.path() + "/no-such-libzynapcore.so");
    monitor_ = std::make_shared<FakeMonitor>();
  }
  void TearDown() override {
    // Null when Open never ran or the test deleted the frame itself, which delete accepts.
    delete frame_;
    frame_ = nullptr;
    StopTrayer();
    GuiTest::TearDown();
  }
  // Overwrites frame_ without deleting it, so a test that opens twice must delete the first frame
  // itself.
  void Open(std::string manager = "", std::string dialog = "") {
    TrayPlaces places;
    auto m = monitor_;
    // Captures a copy of the shared pointer instead of the fixture, so the factory stays valid
    // wherever the frame keeps it.
    places.make_control = [m] { return std::make_unique<FakeControl>(m); };
    places.manager = std::move(manager);
    places.dialog = std::move(dialog);
    frame_ = new CMainFrame(app(), std::move(places));
    frame_->create();
  }
  bool WaitIcon(int id) {
    return RunUntil([&] { return frame_->TrayIcon().IconId() == id; }, 5000);
  }
  void StartTrayer() {
    const char* argv[] = {"trayer", "--expand", "true", "--widthtype", "request", nullptr};
    // Success means only that the process was launched; the tray may appear later, so tests wait
    // for Docked().
    ASSERT_EQ(posix_spawnp(&trayer_, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  }
  void StopTrayer() {
    // The check matters: kill with -1 would signal every process this user may signal. The wait
    // below reaps trayer, so it does not stay behind as a zombie.
    if (trayer_ <= 0) return;
    (void)kill(trayer_, SIGTERM);
    (void)waitpid(trayer_, nullptr, 0);
    trayer_ = -1;
  }
  std::shared_ptr<FakeMonitor> monitor_;
  CMainFrame* frame_ = nullptr;
  pid_t trayer_ = -1;
};

TEST_F(TrayFrameTest, StartsStoppedAndFollowsTheMonitorWithThePanelOnlyWhileItRuns) {
  // No events are run before the next checks, so they see what the constructor and create() set
  // up.
  Open();
  EXPECT_EQ(frame_->getTitle(), FXString("zynTrayIcon"));
  EXPECT_FALSE(frame_->shown());
  EXPECT_EQ(frame_->TrayIcon().IconId(), kIconStopped);
  EXPECT_EQ(frame_->TrayIcon().Tip(), "zyn-Monitor is stopped");
  EXPECT_EQ(frame_->ActivePanel(), nullptr);

  monitor_->state.store(1);
  ASSERT_TRUE(WaitIcon(kIconRunning));
  EXPECT_EQ(frame_->TrayIcon().Tip(), "zyn-Monitor is running");
  EXPECT_NE(frame_->ActivePanel(), nullptr);

  monitor_->state.store(-1);
  ASSERT_TRUE(WaitIcon(kIconChanging));
  EXPECT_EQ(frame_->TrayIcon().Tip(), "zyn-Monitor changing status...");
  EXPECT_EQ(frame_->ActivePanel(), nullptr);

  monitor_->state.store(1);
  ASSERT_TRUE(WaitIcon(kIconRunning));
  // Stop: the panel is gone before the monitor is asked.
  bool panel_at_stop = true;
  // panel_at_stop starts as true, so the test also fails if the callback is not reached.
  monitor_->on_stop = [&] { panel_at_stop = frame_->ActivePanel() != nullptr; };
  frame_->OnStop();
  EXPECT_EQ(monitor_->stops.load(), 1);
  EXPECT_FALSE(panel_at_stop);
  // The fake still reports 1 here, so -1 can only come from the stop command.
  EXPECT_EQ(TrayMonitorState().load(), -1);
  monitor_->state.store(0);
  ASSERT_TRUE(WaitIcon(kIconStopped));
  EXPECT_TRUE(Boxes().empty());
}

struct MenuCase {
  const char* name;
  int state;
  bool start;
  bool stop;
};

class TrayMenuTest : public TrayFrameTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(TrayMenuTest, RightClickOpensMenuOneWithStartAndStopByTheState) {
  monitor_->state.store(GetParam().state);
  Open();
  // For 0 the wait would hold at once, because SetUp stored 0; the other states must first arrive
  // through the poll.
  if (GetParam().state != 0) {
    ASSERT_TRUE(RunUntil([&] { return TrayMonitorState().load() == GetParam().state; }));
  }
  ASSERT_EQ(frame_->TrayIcon().OnTrayNotification(1, kMouseRightButtonUp), 1);
  FXMenuPane* menu = frame_->TrayIcon().Menu();
  ASSERT_NE(menu, nullptr);
  Settle();
  EXPECT_TRUE(menu->shown());
  std::vector<std::string> texts;
  // Children that are not commands, such as separators, fail the cast and are left out of the
  // list.
  for (FXWindow* w = menu->getFirst(); w != nullptr; w = w->getNext()) {
    if (auto* item = dynamic_cast<FXMenuCommand*>(w)) texts.push_back(item->getText().text());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Start zyn Monitor", "Stop zyn Monitor", "zyn Administrator", "zyn",
                                             "Close zynTrayIcon"}));
  // Relies on Start and Stop being the first two children with nothing between them; a separator
  // there would make the second cast null.
  auto* start = dynamic_cast<FXMenuCommand*>(menu->getFirst());
  auto* stop = dynamic_cast<FXMenuCommand*>(menu->getFirst()->getNext());
  EXPECT_EQ(start->isEnabled() != 0, GetParam().start);
  EXPECT_EQ(stop->isEnabled() != 0, GetParam().stop);
  Screenshot(menu, "menu");
  menu->popdown();
  // Other messages and other icon ids are not the icon's.
  EXPECT_EQ(frame_->TrayIcon().OnTrayNotification(1, 0x0201), 0);
  EXPECT_EQ(frame_->TrayIcon().OnTrayNotification(2, kMouseRightButtonUp), 0);
}

INSTANTIATE_TEST_SUITE_P(States, TrayMenuTest,
                         ::testing::Values(MenuCase{"Stopped", 0, true, false}, MenuCase{"Running", 1, false, true},
                                           MenuCase{"Changing", -1, false, false}),
                         zyn::test::NamedCase());

struct CommandCase {
  const char* name;
  bool start;  // the start command, else the stop command
  int rc;
  const char* text;
  // 2 is the marker stored before the command, so a case with 2 expects the state to be left
  // alone. Start with 1056 expects 1, Stop with 1062 expects 0.
  int state_after;
};

class TrayCommandTest : public TrayFrameTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(TrayCommandTest, ShowsTheTableTextAndSetsTheStateOnlyWhereItSays) {
  monitor_->query_rc.store(1060);  // no poll: the state is the commands' alone
  Open();
  // The poll must have ended before the marker is stored, or a late result could overwrite it.
  ASSERT_TRUE(RunUntil([&] { return !frame_->Poll()->Running(); }));
  TrayMonitorState().store(2);  // a value that neither table writes
  (GetParam().start ? monitor_->start_rc : monitor_->stop_rc).store(GetParam().rc);
  // Queued before the command, because the box is answered while the command is still running.
  AnswerBoxes({kAnswerOk});
  if (GetParam().start) {
    // The double click sends Start whatever its enabled state.
    ASSERT_EQ(frame_->TrayIcon().OnTrayNotification(1, kMouseLeftDoubleClick), 1);
    EXPECT_EQ(monitor_->starts.load(), 1);
  } else {
    frame_->OnStop();
    EXPECT_EQ(monitor_->stops.load(), 1);
  }
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, GetParam().text);
  EXPECT_EQ(TrayMonitorState().load(), GetParam().state_after);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TrayCommandTest,
    ::testing::Values(
        CommandCase{"StartAlreadyRunning", true, 1056, "An instance of the service is already running.", 1},
        CommandCase{"StartNoBinary", true, 3, "The service binary file could not be found.", 2},
        CommandCase{"StartOther", true, 9999, "Unknown Error occured while starting zyn Monitor.", 2},
        CommandCase{"StopNotStarted", false, 1062, "The service has not been started.", 0},
        CommandCase{"StopNoAnswer", false, 1053,
                    "The service did not respond to the start request in a timely fashion.", 2},
        CommandCase{"StopDenied", false, 5,
                    "Cannot obtain status of zynMonitor while starting.\nThe specified handle was not opened with "
                    "SERVICE_QUERY_STATUS access.",
                    2},
        CommandCase{"StopOther", false, 77,
                    "Cannot obtain status of zynMonitor while ending.\nUnknown Error 77 occured while getting Status\n",
                    2}),
    zyn::test::NamedCase());

TEST_F(TrayFrameTest, StartUnderWaySetsChangingWithoutABox) {
  Open();
  // start_rc is 0 and the fake's state stays 0, so the changing state comes from the accepted
  // start itself.
  frame_->OnStart();
  EXPECT_EQ(monitor_->starts.load(), 1);
  EXPECT_EQ(TrayMonitorState().load(), -1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TrayFrameTest, NoServiceEndsThePollSilentlyAndOtherErrorsAreShown) {
  monitor_->query_rc.store(1060);
  Open();
  ASSERT_TRUE(RunUntil([&] { return !frame_->Poll()->Running(); }));
  // Gives a box that is still pending the chance to appear, so that the empty list means
  // something.
  Settle();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(frame_->TrayIcon().IconId(), kIconStopped);
  // Exactly one query: the poll does not try again after this error.
  EXPECT_EQ(monitor_->queries.load(), 1);
  delete frame_;
  frame_ = nullptr;

  monitor_->query_rc.store(5);
  AnswerBoxes({kAnswerOk});
  Open();
  ASSERT_TRUE(RunUntil([&] { return !Boxes().empty(); }));
  // rfind from position 0 is a prefix test; the description after it is left open.
  EXPECT_EQ(Boxes()[0].text.rfind("Error 5 at open of Windows Service ZYNMON.\n Description: ", 0), 0u);
}

TEST_F(TrayFrameTest, PollPausesAtLeastItsLowerBound) {
  Open();
  // The control asks for no pause at all: in 600 ms at most 7 queries.
  const auto start = monitor_->queries.load();
  (void)RunUntil([] { return false; }, 600);
  // Seven queries have six gaps, so pauses of 100 ms fit into the 600 ms; pauses of 50 ms would
  // give about 12 and fail.
  EXPECT_LE(monitor_->queries.load() - start, 7);
  // Keeps the test from passing with a poll that never ran.
  EXPECT_GE(monitor_->queries.load(), 1);
}

TEST_F(TrayFrameTest, TransferAnimatesTheIconAndTheStateComesBack) {
  monitor_->state.store(1);
  Open();
  ASSERT_TRUE(WaitIcon(kIconRunning));
  CActivePanel* panel = frame_->ActivePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_FALSE(panel->Bound());
  panel->lineget = &ScriptedLineget;
  {
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    g_lines = {Transfer('H'), Transfer('D'), Transfer('D'), Transfer('D'), Transfer('D')};
  }
  // One entry for each queued line; the fifth shows that the steps wrap round to the first.
  const int expected[] = {kIconStep0, kIconStep1, kIconStep2, kIconStep3, kIconStep0};
  for (int id : expected) {
    // Handled directly instead of through the queue, so the icon can be checked at once.
    frame_->handle(nullptr, FXSEL(SEL_COMMAND, ZYNAP_REFRESH_COMMAND), nullptr);
    EXPECT_EQ(frame_->TrayIcon().IconId(), id);
    // The literal is split because b and e are hex digits and would otherwise be taken into the
    // \xBC escape.
    EXPECT_EQ(frame_->TrayIcon().Tip(), "Datei: ORDERS: 29% \xC3\xBC" "bertragen ( 150K Byte/sec)");
    EXPECT_EQ(frame_->TrayIcon().Window()->Image()->getPixel(11, 4), IconDiscColor(id));
  }
  // No line left: the running icon and its tip again.
  frame_->handle(nullptr, FXSEL(SEL_COMMAND, ZYNAP_REFRESH_COMMAND), nullptr);
  ASSERT_TRUE(WaitIcon(kIconRunning));
  EXPECT_EQ(frame_->TrayIcon().Tip(), "zyn-Monitor is running");
  // An error of the back end goes into the error list only.
  frame_->handle(nullptr, FXSEL(SEL_COMMAND, ApErrorMessage()), reinterpret_cast<void*>(intptr_t{6160111}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TrayFrameTest, WithoutATrayTheFallbackWindowShowsAndDocksWhenATrayStarts) {
  Open();
  ASSERT_TRUE(RunUntil([&] { return frame_->TrayIcon().FallbackShown(); }, 5000));
  Settle();
  CTrayWindow* window = frame_->TrayIcon().Window();
  auto shot = Screenshot(window, "fallback");
  ASSERT_NE(shot, nullptr);
  // Measured from the centre: in a window of 22 by 22 this is pixel (11, 4), the point the other
  // tests read from the icon image.
  EXPECT_EQ(PixelAt(*shot, window->getWidth() / 2, window->getHeight() / 2 - 7), IconDiscColor(kIconStopped));
  EXPECT_EQ(frame_->TrayIcon().Tip(), "zyn-Monitor is stopped");
  // The tool tip asks the window for its text.
  auto* tooltip = new FXToolTip(app());
  tooltip->create();
  // The tool tip is passed as the sender, and the window writes its text into it.
  ASSERT_EQ(window->handle(tooltip, FXSEL(SEL_QUERY_TIP, 0), nullptr), 1);
  EXPECT_EQ(std::string(tooltip->getText().text()), "zyn-Monitor is stopped");
  delete tooltip;
  ASSERT_EQ(frame_->TrayIcon().OnTrayNotification(1, kMouseRightButtonUp), 1);
  EXPECT_NE(frame_->TrayIcon().Menu(), nullptr);
  frame_->TrayIcon().Menu()->popdown();

  StartTrayer();
  // window was fetched before docking and is used again below, so the docked picture is taken of
  // the same window object.
  ASSERT_TRUE(RunUntil([&] { return frame_->TrayIcon().Docked(); }, 10000));
  EXPECT_FALSE(frame_->TrayIcon().FallbackShown());
  Settle();
  Screenshot(window, "docked");
}

TEST_F(TrayFrameTest, DocksIntoARunningTray) {
  StartTrayer();
  Open();
  ASSERT_TRUE(RunUntil([&] { return frame_->TrayIcon().Docked(); }, 10000));
  EXPECT_FALSE(frame_->TrayIcon().FallbackShown());
  EXPECT_EQ(frame_->TrayIcon().Window()->Image()->getPixel(11, 4), IconDiscColor(kIconStopped));
}

TEST_F(TrayFrameTest, ManagerAndDialogThatCannotStartShowTheirMessages) {
  // Both paths lie in the test's own directory and do not exist, so each start must fail.
  Open(temp_.path() + "/no-zynmgr", temp_.path() + "/no-zyndiant");
  AnswerBoxes({kAnswerOk, kAnswerOk});
  frame_->OnManager();
  frame_->OnDialog();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, "zyn Administrator can't start.");
  EXPECT_EQ(Boxes()[0].title, "Message");
  EXPECT_EQ(Boxes()[1].text, "zyn can't start.");
}

TEST_F(TrayFrameTest, ManagerIsRaisedWhenItRunsAndStartedWhenNot) {
  // A window titled like the manager's is raised instead of a start.
  const std::string marker = temp_.path() + "/started";
  // The script leaves a marker file when it runs, which tells a start from a raise without looking
  // at processes.
  const std::string script = temp_.path() + "/zynmgr";
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "#!/bin/sh\ntouch '%s'\n", marker.c_str());
    // Closed before it is run: the text must be flushed, and a file open for writing cannot be
    // executed.
    std::fclose(f);
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  }
  // Both programs are the same script with one marker, so the manager's check must come before
  // OnDialog creates it.
  Open(script, script);
  auto* other = new FXMainWindow(app(), "Zyntra - Administrator - test", nullptr, nullptr, DECOR_ALL, 0, 0, 200, 100);
  other->create();
  other->show();
  // The window must be on the screen before OnManager looks for its title.
  Settle();
  frame_->OnManager();
  Settle();
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  // No window titled like the send-entry dialog: started.
  frame_->OnDialog();
  EXPECT_TRUE(RunUntil([&] { return access(marker.c_str(), F_OK) == 0; }, 5000));
  EXPECT_TRUE(Boxes().empty());
  // The started program is reaped: no child of ours is left.
  EXPECT_TRUE(RunUntil([] { return ZombieChildren() == 0; }, 5000));
  delete other;
}

}  // namespace
}  // namespace zyn::gui::tray
