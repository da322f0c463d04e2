// zynTrayIcon itself on a display of its own with the systemd control and
// no monitor unit installed (the poll ends silently, the icon stays
// "stopped"): it docks into a running tray (trayer), shows its fallback
// window titled with the tip while no tray is there and docks when trayer
// starts later, and ends with 0 on SIGINT and SIGTERM.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

// Xlib last: its macros (None, Bool) meet names of the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace zyn::gui::tray {
namespace {

constexpr const char* kDockedTitle = "zyn Monitor";
constexpr const char* kStoppedTip = "zyn-Monitor is stopped";

std::string NameOf(Display* dpy, ::Window w) {
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) == 0 || name == nullptr) return "";
  std::string text(name);
  XFree(name);
  return text;
}

// Where a window titled title sits: 1 a child of the root, 2 deeper (in a
// tray), 0 nowhere.
int WhereIs(Display* dpy, ::Window w, const std::string& title, int depth) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &count) == 0) return 0;
  int found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    if (depth > 0 && NameOf(dpy, children[i]) == title) {
      XWindowAttributes attrs{};
      if (XGetWindowAttributes(dpy, children[i], &attrs) != 0 && attrs.map_state == IsViewable)
        found = depth == 1 ? 1 : 2;
    }
    if (found == 0) found = WhereIs(dpy, children[i], title, depth + 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

class TrayProgramTest : public zyn::test::gui::GuiTest {
 protected:
  void TearDown() override {
    Stop(&tray_, SIGKILL);
    Stop(&trayer_, SIGTERM);
    GuiTest::TearDown();
  }
  pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
  }
  void StartTray() {
    tray_ = Spawn({std::string(ZYN_BIN_DIR) + "/zynTrayIcon"},
                  {"ZYNMONCTL=systemd", "ZYNENV=" + temp_.path() + "/zynenv.dat"});
    ASSERT_GT(tray_, 0);
  }
  void StartTrayer() {
    trayer_ = Spawn({"trayer", "--expand", "true", "--widthtype", "request"}, {});
    ASSERT_GT(trayer_, 0);
  }
  static void Stop(pid_t* pid, int sig) {
    if (*pid <= 0) return;
    (void)kill(*pid, sig);
    (void)waitpid(*pid, nullptr, 0);
    *pid = -1;
  }
  int Where(const std::string& title) {
    auto* dpy = static_cast<Display*>(app()->getDisplay());
    return WhereIs(dpy, DefaultRootWindow(dpy), title, 1);
  }
  bool WaitWhere(const std::string& title, int where, int ms) {
    return RunUntil([&] { return Where(title) == where; }, ms);
  }
  // The program's exit status after sig, -1 when it did not end in 5 s.
  int EndWith(int sig) {
    (void)kill(tray_, sig);
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (waitpid(tray_, &status, WNOHANG) == tray_) {
        tray_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  pid_t tray_ = -1;
  pid_t trayer_ = -1;
};

struct SignalCase {
  const char* name;
  int sig;
};

class TrayProgramSignalTest : public TrayProgramTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TrayProgramSignalTest, DocksIntoTheTrayAndEndsCleanly) {
  StartTrayer();
  StartTray();
  ASSERT_TRUE(WaitWhere(kDockedTitle, 2, 10000));
  // No monitor unit: no box, nothing else on the screen.
  (void)RunUntil([] { return false; }, 300);
  EXPECT_EQ(Where(kStoppedTip), 0);
  EXPECT_EQ(EndWith(GetParam().sig), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, TrayProgramSignalTest,
                         ::testing::Values(SignalCase{"Sigint", SIGINT}, SignalCase{"Sigterm", SIGTERM}),
                         zyn::test::NamedCase());

TEST_F(TrayProgramTest, WithoutATrayShowsTheFallbackWindowAndDocksLater) {
  StartTray();
  ASSERT_TRUE(WaitWhere(kStoppedTip, 1, 10000));
  StartTrayer();
  // The same window, still titled with its tip, now inside the tray.
  ASSERT_TRUE(WaitWhere(kStoppedTip, 2, 10000));
  EXPECT_EQ(EndWith(SIGTERM), 0);
}

}  // namespace
}  // namespace zyn::gui::tray
