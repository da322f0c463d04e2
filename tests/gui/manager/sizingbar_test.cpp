// The sizing control bar: its hosted dialog and sizes, resizing by its edge
// within its bounds, a lost grab, floating and docking by button, double
// click and drag, closing.
#include "gui/manager/sizingbar.h"

#include <gtest/gtest.h>

#include "gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

// Checks the two placement functions against tables of numbers, then drives one bar in a real
// frame. The fixture docks the bar at the left of a horizontal frame; the tests hand it mouse
// events or toggle its docking, then read its extent, side, parent and place among its siblings.
// Events go straight to the bar's handler, so a press has to come before its motion and release,
// as the bar keeps the drag between them. Widths and positions of windows are read after Settle,
// while the extent can be read at once.
struct ExtentCase {
  const char* name;
  int old_extent, movement, frame, expected;
};
class SizingExtentTest : public ::testing::TestWithParam<ExtentCase> {};
// The sum of old extent and movement is held between 32 and the old extent plus the frame's width.
// So 200 + 5000 becomes 200 + 800 = 1000, 200 - 190 = 10 becomes 32, and 200 - 168 lands on 32
// itself.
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

struct DropCase {
  const char* name;
  // The point is relative to the frame, so x -1 lies just outside its left edge.
  int x, y;
  FXuint style;
  DockSide expected;
};
class DropSideTest : public ::testing::TestWithParam<DropCase> {};
// With both sides allowed the half decides, and x 350 of 700 already counts as right. A side the
// style forbids gives way to the other: x 10 with only the right allowed docks right. The bottom
// bound is exclusive, so y 400 is outside and floats.
TEST_P(DropSideTest, DocksAtTheNearerAllowedSideInsideTheFrame) {
  const DropCase& c = GetParam();
  EXPECT_EQ(DropSide(c.x, c.y, 700, 400, c.style), c.expected);
}
constexpr FXuint kBoth = kBarAlignLeft | kBarAlignRight;
INSTANTIATE_TEST_SUITE_P(
    Cases, DropSideTest,
    ::testing::Values(DropCase{"left half", 10, 200, kBoth, DockSide::kLeft},
                      DropCase{"right half", 690, 200, kBoth, DockSide::kRight},
                      DropCase{"the middle is the right", 350, 10, kBoth, DockSide::kRight},
                      DropCase{"left of the frame", -1, 200, kBoth, DockSide::kFloating},
                      DropCase{"below the frame", 10, 400, kBoth, DockSide::kFloating},
                      DropCase{"right only", 10, 200, kBarAlignRight, DockSide::kRight},
                      DropCase{"left only", 690, 200, kBarAlignLeft, DockSide::kLeft},
                      DropCase{"no side allowed", 10, 200, 0, DockSide::kFloating}),
    zyn::test::NamedCase{});

class SizingBarTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    main_ = new FXMainWindow(app(), "bar", nullptr, nullptr, DECOR_ALL, 0, 0, 700, 400);
    dock_ = new FXHorizontalFrame(main_, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    bar_ = new CSizingControlBar(dock_, main_, "Zyntra Tree", DockSide::kLeft, 103);
    new FXLabel(bar_->Client(), "tree");
    // This neighbour takes the rest of the dock, so that being first or last child tells at which
    // side the bar is docked.
    new FXFrame(dock_, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    main_->create();
    main_->show(PLACEMENT_SCREEN);
    Settle();
  }
  // The frame takes dock and bar with it and goes before the base fixture's own teardown. A test
  // that deletes the frame itself sets main_ to null, which turns this delete into nothing.
  void TearDown() override {
    delete main_;
    GuiTest::TearDown();
  }
  void Float() {
    bar_->ToggleDocking();
    Settle();
    ASSERT_TRUE(bar_->IsFloating());
  }
  // Only the difference between the root_x of press and release changes the extent, so the values
  // need not lie on the edge.
  void Mouse(FXSelector type, FXint root_x) {
    FXEvent ev{};
    ev.root_x = root_x;
    ev.click_count = 1;
    bar_->handle(bar_->Edge(), FXSEL(type, CSizingControlBar::ID_EDGE), &ev);
  }
  // A press or release of the left button at the frame's point (x, y), on
  // the gripper or in the client area.
  void Drag(FXSelector type, FXSelector id, FXint x, FXint y, int clicks = 1) {
    FXEvent ev{};
    main_->translateCoordinatesTo(ev.root_x, ev.root_y, main_->getRoot(), x, y);
    ev.click_count = clicks;
    // The sender has to match the id, as it would with a real click. The cast gives both branches
    // of the conditional one type.
    FXWindow* from = id == CSizingControlBar::ID_GRIPPER ? bar_->Gripper() : static_cast<FXWindow*>(bar_->Client());
    bar_->handle(from, FXSEL(type, id), &ev);
  }
  FXMainWindow* main_ = nullptr;
  FXHorizontalFrame* dock_ = nullptr;
  CSizingControlBar* bar_ = nullptr;
};

TEST_F(SizingBarTest, CreateHostsTheDialogAndTakesItsSizes) {
  // A maker that returns null makes Create fail, and the bar can still be given a dialog
  // afterwards.
  EXPECT_FALSE(bar_->Create([](FXComposite*) -> FXWindow* { return nullptr; }, "none", 1, kBoth));
  const bool made = bar_->Create(
      [](FXComposite* p) -> FXWindow* {
        auto* dialog = new FXVerticalFrame(p, LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0, 150, 120);
        new FXLabel(dialog, "pane");
        return dialog;
      },
      "Zyntra Tree", 103, 0x00C05000);
  ASSERT_TRUE(made);
  ASSERT_NE(bar_->Hosted(), nullptr);
  EXPECT_EQ(bar_->Hosted()->getParent(), bar_->Client());
  EXPECT_TRUE(bar_->Hosted()->id());  // created with the bar
  EXPECT_EQ(bar_->HostedDialogId(), 103);
  EXPECT_EQ(bar_->Title(), "Zyntra Tree");
  // Create drops the bit 0x00800000 from the style, so 0x00C05000 is kept as 0x00405000.
  EXPECT_EQ(bar_->Style(), 0x00405000u);
  EXPECT_EQ(bar_->FloatingWidth(), 150);
  EXPECT_EQ(bar_->FloatingHeight(), 120);
  EXPECT_EQ(bar_->Extent(), 150 + kEdgeWidth + kBorder);
  Settle();
  // The dialog's 150 plus 9 for edge and border.
  EXPECT_EQ(bar_->getWidth(), 159);
  bar_->ToggleDocking();
  Settle();
  EXPECT_EQ(bar_->FloatingShell()->getWidth(), 150);
  EXPECT_EQ(bar_->FloatingShell()->getHeight(), 120);
}

TEST_F(SizingBarTest, ADoubleClickInTheClientAreaFloatsAndDocksAgain) {
  Drag(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_CLIENT, 50, 50, 2);
  Settle();
  EXPECT_TRUE(bar_->IsFloating());
  // The press of a double click must not leave a drag behind, or the next release would move the
  // bar.
  EXPECT_FALSE(bar_->Dragging());
  // The gripper is hidden while the bar floats, but the event is handed to the bar directly and
  // docks it all the same.
  Drag(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_GRIPPER, 5, 5, 2);
  Settle();
  EXPECT_FALSE(bar_->IsFloating());
  EXPECT_EQ(dock_->getFirst(), bar_);
}

TEST_F(SizingBarTest, DraggingDocksAtTheSideItIsDroppedOnOrFloatsOutside) {
  // Dropped in the right half: docked at the right, its edge before it.
  Drag(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_GRIPPER, 20, 10);
  EXPECT_TRUE(bar_->Dragging());
  Drag(SEL_MOTION, CSizingControlBar::ID_GRIPPER, 400, 100);
  // The point of release decides, not the last motion: x 600 is in the right half of 700.
  Drag(SEL_LEFTBUTTONRELEASE, CSizingControlBar::ID_GRIPPER, 600, 100);
  Settle();
  EXPECT_FALSE(bar_->Dragging());
  EXPECT_EQ(bar_->Side(), DockSide::kRight);
  EXPECT_EQ(dock_->getLast(), bar_);
  EXPECT_EQ(bar_->getFirst(), bar_->Edge());
  Screenshot(main_, "docked-right");
  // From the client area back to the left.
  Drag(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_CLIENT, 650, 100);
  Drag(SEL_LEFTBUTTONRELEASE, CSizingControlBar::ID_CLIENT, 30, 100);
  Settle();
  EXPECT_EQ(bar_->Side(), DockSide::kLeft);
  EXPECT_EQ(dock_->getFirst(), bar_);
  EXPECT_EQ(bar_->getLast(), bar_->Edge());
  // Outside the frame: floating where it was dropped.
  Drag(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_GRIPPER, 20, 10);
  // x 750 lies beyond the frame's width of 700, so neither side takes the bar.
  Drag(SEL_LEFTBUTTONRELEASE, CSizingControlBar::ID_GRIPPER, 750, 300);
  Settle();
  ASSERT_TRUE(bar_->IsFloating());
  // The shell is a top-level window placed in root coordinates, so the drop point is translated
  // before it is compared.
  FXint rx = 0;
  FXint ry = 0;
  main_->translateCoordinatesTo(rx, ry, main_->getRoot(), 750, 300);
  EXPECT_EQ(bar_->FloatingShell()->getX(), rx);
  EXPECT_EQ(bar_->FloatingShell()->getY(), ry);
  // A double click docks it where it was docked last.
  bar_->ToggleDocking();
  Settle();
  EXPECT_EQ(bar_->Side(), DockSide::kLeft);
}

TEST_F(SizingBarTest, AClickOrALostGrabLeavesTheBarWhereItIs) {
  Drag(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_GRIPPER, 20, 10);
  // Both distances are exactly the threshold, which still counts as a click and not as a drag.
  Drag(SEL_LEFTBUTTONRELEASE, CSizingControlBar::ID_GRIPPER, 20 + kDragThreshold, 10 - kDragThreshold);
  Settle();
  EXPECT_EQ(bar_->Side(), DockSide::kLeft);
  Drag(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_GRIPPER, 20, 10);
  // The lost grab ends the drag, so the release that follows in the right half finds none to
  // finish.
  Drag(SEL_UNGRABBED, CSizingControlBar::ID_GRIPPER, 600, 100);
  EXPECT_FALSE(bar_->Dragging());
  Drag(SEL_LEFTBUTTONRELEASE, CSizingControlBar::ID_GRIPPER, 600, 100);
  Settle();
  EXPECT_EQ(bar_->Side(), DockSide::kLeft);
  EXPECT_EQ(dock_->getFirst(), bar_);
}

TEST_F(SizingBarTest, FloatsAgainWithTheSizeItLastHadFloating) {
  bar_->ToggleDocking();
  Settle();
  // A size given to the shell replaces the earlier floating size and has to survive the docking in
  // between.
  bar_->FloatingShell()->resize(300, 250);
  Settle();
  bar_->ToggleDocking();
  Settle();
  EXPECT_EQ(bar_->FloatingWidth(), 300);
  EXPECT_EQ(bar_->FloatingHeight(), 250);
  bar_->ToggleDocking();
  Settle();
  EXPECT_EQ(bar_->FloatingShell()->getWidth(), 300);
  EXPECT_EQ(bar_->FloatingShell()->getHeight(), 250);
}

TEST_F(SizingBarTest, DraggingTheEdgeStopsAtTheOldExtentPlusTheFrameWidth) {
  ASSERT_EQ(bar_->Extent(), kDefaultExtent);
  Mouse(SEL_LEFTBUTTONPRESS, 300);
  EXPECT_TRUE(bar_->Tracking());
  Mouse(SEL_MOTION, 900);
  // The way is 20000 - 300 = 19700, far more than the frame's width, so the extent grows by that
  // width only.
  Mouse(SEL_LEFTBUTTONRELEASE, 20000);
  EXPECT_FALSE(bar_->Tracking());
  EXPECT_EQ(bar_->Extent(), kDefaultExtent + main_->getWidth());
  Settle();
  EXPECT_EQ(bar_->getWidth(), bar_->Extent());
}

TEST_F(SizingBarTest, DraggingBelowTheMinimumStopsAt32) {
  Mouse(SEL_LEFTBUTTONPRESS, 300);
  // A movement of -800 would make the extent negative; it is held at the minimum.
  Mouse(SEL_LEFTBUTTONRELEASE, -500);
  EXPECT_EQ(bar_->Extent(), kMinExtent);
}

TEST_F(SizingBarTest, ALostGrabKeepsTheSize) {
  Mouse(SEL_LEFTBUTTONPRESS, 300);
  Mouse(SEL_MOTION, 350);
  // The 50 of the motion are given up with the grab, and the late release at 400 does not add its
  // 100 either.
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
  // The movement is 440 - 500 = -60, which a bar at the right counts as 60 more.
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

TEST_F(SizingBarTest, ClosingTheFrameWhileTheBarFloatsTakesItsShellAlong) {
  // The count includes the main frame. Floating adds the shell, and deleting the frame takes both
  // away, which leaves one less than before.
  const FXint before = app()->getRootWindow()->numChildren();
  Float();
  EXPECT_EQ(app()->getRootWindow()->numChildren(), before + 1);
  delete main_;
  main_ = nullptr;
  EXPECT_EQ(app()->getRootWindow()->numChildren(), before - 1);
}

TEST_F(SizingBarTest, TheCloseButtonHidesTheBar) {
  Press(bar_, CSizingControlBar::ID_CLOSE);
  Settle();
  EXPECT_FALSE(bar_->shown());
}

}  // namespace
}  // namespace zyn::gui::manager
