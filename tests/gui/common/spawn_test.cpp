// Start and wait: the exit code comes back while the loop keeps running.
#include "gui/common/spawn.h"

#include <gtest/gtest.h>

#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

// Starts programs and waits for them through the app, checking an exit code, death by a signal and
// a program that does not exist. The ticker re-arms its own timeout on every tick, so its count
// shows whether timers kept firing during the wait.
class Ticker : public FXObject {
  FXDECLARE(Ticker)
 public:
  enum { ID_TICK = 1 };
  long onTick(FXObject*, FXSelector, void*) {
    ++ticks;
    FXApp::instance()->addTimeout(this, ID_TICK, 20);
    return 1;
  }
  int ticks = 0;
};

FXDEFMAP(Ticker) kTickerMap[] = {FXMAPFUNC(SEL_TIMEOUT, Ticker::ID_TICK, Ticker::onTick)};
FXIMPLEMENT(Ticker, FXObject, kTickerMap, ARRAYNUMBER(kTickerMap))

class StartAndWait : public zyn::test::gui::GuiTest {};

TEST_F(StartAndWait, ExitCodeComesBackAndTheLoopRunsMeanwhile) {
  Ticker ticker;
  app()->addTimeout(&ticker, Ticker::ID_TICK, 20);
  int error = -1;
  const pid_t pid = StartProgram("/bin/sh", {"sh", "-c", "sleep 0.3; exit 3"}, &error);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(WaitProgram(app(), pid), 3);
  // The ticker lives on this stack frame and its last tick left a timeout pending, which must go
  // before the ticker does.
  app()->removeTimeout(&ticker, Ticker::ID_TICK);
  EXPECT_GT(ticker.ticks, 2);  // timers ran during the wait
}

TEST_F(StartAndWait, SignalAndMissingProgram) {
  int error = 0;
  const pid_t pid = StartProgram("/bin/sh", {"sh", "-c", "kill -TERM $$"}, &error);
  ASSERT_GT(pid, 0);
  // The shell kills itself with SIGTERM, number 15, so the result is 128 + 15 = 143.
  EXPECT_EQ(WaitProgram(app(), pid), 128 + 15);
  EXPECT_EQ(StartProgram(temp_.file("zyninint"), {}, &error), -1);
  EXPECT_EQ(error, 700002);  // not found
  EXPECT_EQ(WaitProgram(app(), -1), -1);
}

}  // namespace
}  // namespace zyn::gui
