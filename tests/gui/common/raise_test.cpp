// Raise by title on a display without a window manager.
#include "gui/common/raise.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

class RaiseByTitle : public zyn::test::gui::GuiTest {};

TEST_F(RaiseByTitle, FindsAWindowByTheBeginningOfItsTitle) {
  auto* keys = new FXMainWindow(app(), "zynkey - Keys", nullptr, nullptr, DECOR_ALL, 0, 0, 200, 100);
  auto* other = new FXMainWindow(app(), "Zyntra Dialog - jobs", nullptr, nullptr, DECOR_ALL, 50, 50, 200, 100);
  keys->create();
  other->create();
  keys->show();
  other->show();
  Settle();
  const auto titles = TopLevelTitles(app());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "zynkey - Keys"), titles.end());
  // Behind the other window before, on top after.
  other->raise();
  Settle();
  EXPECT_TRUE(RaiseWindowByTitle(app(), "zynkey"));
  Settle();
  auto shot = Screenshot(keys, "raised");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(PixelAt(*shot, 100, 80), keys->getBackColor());
  EXPECT_FALSE(RaiseWindowByTitle(app(), "zynTrayIcon"));
  EXPECT_FALSE(RaiseWindowByTitle(app(), ""));
}

}  // namespace
}  // namespace zyn::gui
