// The real zynmgr of the build on the test's display: started for an
// installation with HOME in the test's directory, its main window awaited,
// and the profile it keeps its layout in.
#ifndef ZYN_TESTS_GUI_MANAGER_PROGRAM_ZYNMGR_RUN_H
#define ZYN_TESTS_GUI_MANAGER_PROGRAM_ZYNMGR_RUN_H

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gui/common/raise.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/child.h"

namespace zyn::test::gui {

class ZynmgrRun : public GuiTest {
 protected:
  // zynmgr for the installation of env_file with HOME home (the test's
  // directory when empty): its pid.
  pid_t StartZynmgr(const std::string& env_file, std::string home = "") {
    if (home.empty()) home = temp_.path();
    const std::string display = std::getenv("DISPLAY");
    return zyn::test::start_program(std::string(ZYN_BIN_DIR) + "/zynmgr", {"zynmgr"}, [=] {
      ::setenv("ZYNENV", env_file.c_str(), 1);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("HOME", home.c_str(), 1);
    });
  }
  // Whether the main window shows within 20 s; then the splash's second
  // passes and the window settles.
  bool WaitForMainWindow() {
    const bool up = RunUntil(
        [&] {
          for (const std::string& t : zyn::gui::TopLevelTitles(app()))
            if (t == "Zyntra - Administrator") return true;
          return false;
        },
        20000);
    RunUntil([] { return false; }, 1500);
    return up;
  }
  // The profile file below home that holds a "WindowState" section.
  static std::string ProfileText(const std::string& home) {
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
};

}  // namespace zyn::test::gui

#endif
