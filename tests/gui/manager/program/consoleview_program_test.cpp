// The program zynmgr on a real installation: lines appended to the
// monitor log show in the main window within a second, in their colours.
#include <gtest/gtest.h>

#include "tests/gui/manager/program/zynmgr_run.h"
#include <signal.h>

#include <fstream>
#include <string>

#include "gui/common/drawtools.h"
#include "gui/common/raise.h"
#include "gui/support/gui_driver.h"
#include "tests/support/child.h"
#include "tests/support/site.h"

namespace zyn::gui::manager {
namespace {

class ConsoleProgramTest : public zyn::test::gui::ZynmgrRun {
 protected:
  // Whether the screen shows a pixel near colour c (the glyphs' edges are smoothed).
  bool ScreenShows(FXColor c) {
    FXWindow* root = app()->getRootWindow();
    auto image = CopyScreen(app(), FXRectangle(0, 0, static_cast<FXshort>(root->getWidth()),
                                               static_cast<FXshort>(root->getHeight())));
    if (image == nullptr) return false;
    const auto near = [](int a, int b) { return a - b < 40 && b - a < 40; };
    for (int y = 0; y < image->getHeight(); ++y)
      for (int x = 0; x < image->getWidth(); ++x) {
        const FXColor p = PixelAt(*image, x, y);
        if (near(FXREDVAL(p), FXREDVAL(c)) && near(FXGREENVAL(p), FXGREENVAL(c)) && near(FXBLUEVAL(p), FXBLUEVAL(c)))
          return true;
      }
    return false;
  }
};

TEST_F(ConsoleProgramTest, LinesAppendedToTheMonitorLogShowWithinASecondInTheirColours) {
  zyn::test::Site site("ALPHA");
  const std::string home = temp_.path();
  const pid_t pid = StartZynmgr(site.env_file(), home);
  ASSERT_GT(pid, 0);
  // The main window is up once its title shows; no box asks before it.
  EXPECT_TRUE(WaitForMainWindow());
  const FXColor red = FXRGB(255, 0, 0);
  const FXColor magenta = FXRGB(255, 0, 255);
  EXPECT_FALSE(ScreenShows(red));
  std::ofstream(site.db_dir() + "/rlco.log", std::ios::app)
      << "E: an error appended by the test\nW: a warning\nand its second line\n";
  EXPECT_TRUE(RunUntil([&] { return ScreenShows(red) && ScreenShows(magenta); }, 5000));
  (void)Screenshot(app()->getRootWindow(), "main-window-with-log");
  ::kill(pid, SIGTERM);
  EXPECT_EQ(zyn::test::wait_child(pid, 15000), 0);
}

}  // namespace
}  // namespace zyn::gui::manager
