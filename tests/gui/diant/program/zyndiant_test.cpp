// The program zyndiant itself on a real installation, on the test's
// display: it binds the real call interface, checks the user, shows its
// main window and ends on SIGTERM; a user without a row and a program
// without the adapter get their box and no window.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "core/tables/btav.h"
#include "gui/common/raise.h"
#include "gui/support/gui_driver.h"
#include "tests/support/child.h"
#include "tests/support/site.h"

namespace zyn::gui::diant {
namespace {

class ZyndiantTest : public zyn::test::gui::GuiTest {
 protected:
  // Starts program (by default the build's zyndiant) on the site.
  pid_t Start(const zyn::test::Site& site, const std::string& program = std::string(ZYN_BIN_DIR) + "/zyndiant") {
    const std::string display = std::getenv("DISPLAY");
    const std::string env = site.env_file();
    const std::string home = temp_.path();
    return zyn::test::start_program(program, {"zyndiant"}, [=] {
      ::setenv("ZYNENV", env.c_str(), 1);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("HOME", home.c_str(), 1);
    });
  }
  bool TitleShows(const std::string& title, int timeout_ms) {
    return RunUntil(
        [&] {
          for (const std::string& t : TopLevelTitles(app()))
            if (t == title) return true;
          return false;
        },
        timeout_ms);
  }
};

TEST_F(ZyndiantTest, ShowsItsWindowAndEndsOnSigterm) {
  zyn::test::Site site("ALPHA");
  const pid_t pid = Start(site);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(TitleShows("Zyntra Dialog - display of not transmitted datasets", 20000));
  EXPECT_FALSE(TitleShows("zyndiant", 300));  // no box
  ::kill(pid, SIGTERM);
  EXPECT_EQ(zyn::test::wait_child(pid, 15000), 0);
}

TEST_F(ZyndiantTest, UserWithoutARowGetsTheBoxAndNoWindow) {
  zyn::test::Site site("ALPHA");
  const std::string user = site.user();
  site.in_db([&] { ASSERT_EQ(delBTelem(user.c_str()), 0); });
  const pid_t pid = Start(site);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(TitleShows("zyndiant", 20000));  // the box of the refusal
  EXPECT_FALSE(TitleShows("Zyntra Dialog - display of not transmitted datasets", 300));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(zyn::test::wait_child(pid, 15000), 1);
}

TEST_F(ZyndiantTest, WithoutTheAdapterTheProgramEndsWithOne) {
  zyn::test::Site site("ALPHA");
  // A copy of the program where no adapter lies beside it.
  const std::string bin = temp_.path() + "/bin";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(std::string(ZYN_BIN_DIR) + "/zyndiant", bin + "/zyndiant");
  std::filesystem::permissions(bin + "/zyndiant", std::filesystem::perms::owner_all);
  const pid_t pid = Start(site, bin + "/zyndiant");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(TitleShows("zyndiant", 20000));
  EXPECT_FALSE(TitleShows("Zyntra Dialog - display of not transmitted datasets", 300));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(zyn::test::wait_child(pid, 15000), 1);
}

}  // namespace
}  // namespace zyn::gui::diant
