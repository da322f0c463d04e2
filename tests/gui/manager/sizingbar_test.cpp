// The sizing control bar: resizing by its edge within its bounds, a lost
// grab, floating and docking, closing.
#include "gui/manager/sizingbar.h"

#include <gtest/gtest.h>

#include "gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

struct ExtentCase {
  const char* name;
  int old_extent, movement, frame, expected;
};
class SizingExtentTest : public ::testing::TestWithParam<ExtentCase> {};
TEST_P(SizingExtentTest, KeepsTheExtentInItsBounds) {
  const ExtentCase& c = GetParam();
  EXPECT_EQ(SizingExtent(c.old_extent, c.movement, c.frame), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, SizingExtentTest,
                         ::testing::Values(ExtentCase{"wider", 200, 50, 800, 250},
                                           ExtentCase{"narrower", 200, -50, 800, 150},
                                           ExtentCase{"past the frame", 200, 5000, 800, 1000},
                                           ExtentCase{"below the minimum", 200, -190, 800, 32},
                                           ExtentCase{"exactly the minimum", 200, -168, 800, 32}),
                         zyn::test::NamedCase{});

class SizingBarTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    main_ = new FXMainWindow(app(), "bar", nullptr, nullptr, DECOR_ALL, 0, 0, 700, 400);
    dock_ = new FXHorizontalFrame(main_, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    bar_ = new CSizingControlBar(dock_, main_, "Zyntra Tree", DockSide::kLeft, 103);
    new FXLabel(bar_->Client(), "tree");
    new FXFrame(dock_, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    main_->create();
    main_->show(PLACEMENT_SCREEN);
    Settle();
  }
  void TearDown() override {
    delete main_;
    GuiTest::TearDown();
  }
  void Mouse(FXSelector type, FXint root_x) {
    FXEvent ev{};
    ev.root_x = root_x;
    ev.click_count = 1;
    bar_->handle(bar_->Edge(), FXSEL(type, CSizingControlBar::ID_EDGE), &ev);
  }
  FXMainWindow* main_ = nullptr;
  FXHorizontalFrame* dock_ = nullptr;
  CSizingControlBar* bar_ = nullptr;
};

TEST_F(SizingBarTest, DraggingTheEdgeStopsAtTheOldExtentPlusTheFrameWidth) {
  ASSERT_EQ(bar_->Extent(), kDefaultExtent);
  Mouse(SEL_LEFTBUTTONPRESS, 300);
  EXPECT_TRUE(bar_->Tracking());
  Mouse(SEL_MOTION, 900);
  Mouse(SEL_LEFTBUTTONRELEASE, 20000);
  EXPECT_FALSE(bar_->Tracking());
  EXPECT_EQ(bar_->Extent(), kDefaultExtent + main_->getWidth());
  Settle();
  EXPECT_EQ(bar_->getWidth(), bar_->Extent());
}

TEST_F(SizingBarTest, DraggingBelowTheMinimumStopsAt32) {
  Mouse(SEL_LEFTBUTTONPRESS, 300);
  Mouse(SEL_LEFTBUTTONRELEASE, -500);
  EXPECT_EQ(bar_->Extent(), kMinExtent);
}

TEST_F(SizingBarTest, ALostGrabKeepsTheSize) {
  Mouse(SEL_LEFTBUTTONPRESS, 300);
  Mouse(SEL_MOTION, 350);
  Mouse(SEL_UNGRABBED, 0);
  EXPECT_FALSE(bar_->Tracking());
  Mouse(SEL_LEFTBUTTONRELEASE, 400);
  EXPECT_EQ(bar_->Extent(), kDefaultExtent);
}

TEST_F(SizingBarTest, ARightBarWidensWhenItsEdgeMovesLeft) {
  auto* right = new CSizingControlBar(dock_, main_, "right", DockSide::kRight, 104);
  right->create();
  FXEvent ev{};
  ev.root_x = 500;
  right->handle(right->Edge(), FXSEL(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_EDGE), &ev);
  ev.root_x = 440;
  right->handle(right->Edge(), FXSEL(SEL_LEFTBUTTONRELEASE, CSizingControlBar::ID_EDGE), &ev);
  EXPECT_EQ(right->Extent(), kDefaultExtent + 60);
  // The edge faces the frame's centre: before the content of a right bar.
  EXPECT_EQ(right->getFirst(), right->Edge());
  EXPECT_EQ(bar_->getLast(), bar_->Edge());
}

TEST_F(SizingBarTest, FloatsWithoutGripperAndEdgeAndDocksAgain) {
  Press(bar_, CSizingControlBar::ID_FLOAT);
  Settle();
  ASSERT_TRUE(bar_->IsFloating());
  ASSERT_NE(bar_->FloatingShell(), nullptr);
  EXPECT_EQ(bar_->getParent(), bar_->FloatingShell());
  EXPECT_TRUE(bar_->FloatingShell()->shown());
  EXPECT_FALSE(bar_->Gripper()->shown());
  EXPECT_FALSE(bar_->Edge()->shown());
  Screenshot(bar_->FloatingShell(), "floating");
  bar_->ToggleDocking();
  Settle();
  EXPECT_FALSE(bar_->IsFloating());
  EXPECT_EQ(bar_->getParent(), dock_);
  EXPECT_EQ(dock_->getFirst(), bar_);
  EXPECT_TRUE(bar_->Gripper()->shown());
  EXPECT_FALSE(bar_->FloatingShell()->shown());
  EXPECT_EQ(bar_->getWidth(), kDefaultExtent);
}

TEST_F(SizingBarTest, TheCloseButtonHidesTheBar) {
  Press(bar_, CSizingControlBar::ID_CLOSE);
  Settle();
  EXPECT_FALSE(bar_->shown());
}

}  // namespace
}  // namespace zyn::gui::manager
