// The program zynmgr itself on a real installation, on the test's display:
// it binds the real call interface, finds the test's user with privilege A,
// shows its main window, and ends on SIGTERM keeping its layout.
#include <gtest/gtest.h>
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

class ZynmgrTest : public zyn::test::gui::GuiTest {};

// The profile files below home that hold a "WindowState" section.
std::string ProfileText(const std::string& home) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home, ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::stringstream s;
    s << in.rdbuf();
    if (s.str().find("[WindowState]") != std::string::npos) return s.str();
  }
  return "";
}

TEST_F(ZynmgrTest, StartsOnAnInstallationAndEndsOnSigtermKeepingItsLayout) {
  zyn::test::Site site("ALPHA");
  const std::string display = std::getenv("DISPLAY");
  const std::string env = site.env_file();
  const std::string home = temp_.path();
  const pid_t pid = zyn::test::start_program(std::string(ZYN_BIN_DIR) + "/zynmgr", {"zynmgr"}, [=] {
    ::setenv("ZYNENV", env.c_str(), 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
  });
  ASSERT_GT(pid, 0);
  // The main window is up once its title shows; no box asks before it.
  EXPECT_TRUE(RunUntil(
      [&] {
        for (const std::string& t : TopLevelTitles(app()))
          if (t == "Zyntra - Administrator") return true;
        return false;
      },
      20000));
  // The splash's second passes and the main window settles.
  RunUntil([] { return false; }, 1500);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(zyn::test::wait_child(pid, 15000), 0);
  const std::string profile = ProfileText(home);
  EXPECT_NE(profile.find("Order=Monitor Log;"), std::string::npos) << profile;
  EXPECT_NE(profile.find("Main="), std::string::npos) << profile;
}

}  // namespace
}  // namespace zyn::gui::manager
