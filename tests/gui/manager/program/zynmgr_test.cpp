// The program zynmgr itself on a real installation, on the test's display:
// it binds the real call interface, finds the test's user with privilege A,
// shows its main window, and ends on SIGTERM keeping its layout.
#include <gtest/gtest.h>

#include "tests/gui/manager/program/zynmgr_run.h"
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gui/common/raise.h"
#include "gui/support/gui_driver.h"
#include "tests/support/child.h"
#include "tests/support/site.h"

namespace zyn::gui::manager {
namespace {

class ZynmgrTest : public zyn::test::gui::ZynmgrRun {};

TEST_F(ZynmgrTest, StartsOnAnInstallationAndEndsOnSigtermKeepingItsLayout) {
  zyn::test::Site site("ALPHA");
  const std::string home = temp_.path();
  const pid_t pid = StartZynmgr(site.env_file(), home);
  ASSERT_GT(pid, 0);
  // The main window is up once its title shows; no box asks before it.
  EXPECT_TRUE(WaitForMainWindow());
  ::kill(pid, SIGTERM);
  EXPECT_EQ(zyn::test::wait_child(pid, 15000), 0);
  const std::string profile = ProfileText(home);
  EXPECT_NE(profile.find("Order=Monitor Log;"), std::string::npos) << profile;
  EXPECT_NE(profile.find("Main="), std::string::npos) << profile;
}

}  // namespace
}  // namespace zyn::gui::manager
