// Profiles: values and placements written to the user's FOX registry and
// read back by a fresh registry.
#include "gui/common/profile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

// Writes strings, a number and a window placement through a profile and reads them back, partly
// through a separate registry object after a flush. A second test feeds in placements that must be
// refused.
class Profile : public zyn::test::gui::GuiTest {};

TEST_F(Profile, ValuesAndPlacementSurviveInTheVendorsRegistry) {
  CProfile profile(app());
  EXPECT_EQ(profile.GetProfileString("Settings", "tmpkeydir", "none"), "none");
  EXPECT_TRUE(profile.WriteProfileString("Settings", "tmpkeydir", "/tmp/keys"));
  EXPECT_TRUE(profile.WriteProfileInt("USER.admin", "SortColumn", 3));
  auto* top = new FXMainWindow(app(), "profile", nullptr, nullptr, DECOR_ALL, 10, 20, 300, 200);
  top->create();
  EXPECT_TRUE(profile.SavePlacement("USER.admin", "Placement", top));
  // The fields are x, y, width, height and a fifth number; the window above was made at 10, 20 and
  // sized 300 by 200.
  EXPECT_EQ(profile.GetProfileString("USER.admin", "Placement"), "10 20 300 200 1");
  ASSERT_TRUE(profile.Flush());
  // A fresh registry of the same program reads what was written.
  FXRegistry again("zyntest", kVendor);
  ASSERT_TRUE(again.read());
  EXPECT_STREQ(again.readStringEntry("Settings", "tmpkeydir", ""), "/tmp/keys");
  EXPECT_EQ(again.readIntEntry("USER.admin", "SortColumn", 0), 3);
  EXPECT_TRUE(std::filesystem::exists(temp_.path() + "/.foxrc/morvel/zyntest"));
  // Moved and shrunk first, so that width 300 and y 20 can only come from the restore.
  top->position(0, 0, 50, 50);
  EXPECT_TRUE(profile.RestorePlacement("USER.admin", "Placement", top));
  EXPECT_EQ(top->getWidth(), 300);
  EXPECT_EQ(top->getY(), 20);
}

TEST_F(Profile, MalformedPlacementLeavesTheWindow) {
  CProfile profile(app());
  auto* top = new FXMainWindow(app(), "profile", nullptr, nullptr, DECOR_ALL, 10, 20, 300, 200);
  top->create();
  // In turn: no fields, three fields, a width of 0, a fifth number of 9, and text after the fifth.
  for (const char* bad : {"", "1 2 3", "1 2 0 4 1", "1 2 3 4 9", "1 2 3 4 1 x"}) {
    profile.WriteProfileString("S", "P", bad);
    EXPECT_FALSE(profile.RestorePlacement("S", "P", top)) << bad;
  }
  EXPECT_EQ(top->getWidth(), 300);
}

}  // namespace
}  // namespace zyn::gui
