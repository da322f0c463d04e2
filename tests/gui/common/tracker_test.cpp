// The mouse-leave tracker: the hover flag, the window the leave must come
// from, and the layout it asks for; the hover button attached through it.
#include "gui/common/tracker.h"

#include <gtest/gtest.h>

#include "gui/common/hoverbutton.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

// A frame that counts the layouts asked of it.
class CountingFrame : public FXFrame {
 public:
  explicit CountingFrame(FXComposite* p) : FXFrame(p) {}
  void recalc() override {
    ++recalcs;
    FXFrame::recalc();
  }
  int recalcs = 0;
};

class Tracker : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    main_ = new FXMainWindow(app(), "tracker", nullptr, nullptr, DECOR_ALL, 0, 0, 200, 100);
    a_ = new CountingFrame(main_);
    b_ = new CountingFrame(main_);
    main_->create();
  }
  void TearDown() override {
    delete main_;
    GuiTest::TearDown();
  }
  FXMainWindow* main_ = nullptr;
  CountingFrame* a_ = nullptr;
  CountingFrame* b_ = nullptr;
};

TEST_F(Tracker, EnteringTheBoundWindowSetsTheFlagAndLaysItOutOnce) {
  CMouseLeaveTracker t;
  t.Bind(a_, CMouseLeaveTracker::kRecalc);
  a_->recalcs = 0;
  EXPECT_TRUE(t.MouseEntered());
  EXPECT_TRUE(t.Hovering());
  EXPECT_EQ(t.Tracked(), a_);
  EXPECT_EQ(a_->recalcs, 1);
  // Moving on within the window asks nothing more.
  EXPECT_TRUE(t.MouseEntered(a_));
  EXPECT_EQ(a_->recalcs, 1);
  t.MouseLeft(a_);
  EXPECT_FALSE(t.Hovering());
  EXPECT_EQ(t.Tracked(), nullptr);
  EXPECT_EQ(a_->recalcs, 2);
}

TEST_F(Tracker, TheLeaveIsAwaitedFromTheLastWindowEntered) {
  CMouseLeaveTracker t;
  t.Bind(a_, CMouseLeaveTracker::kRecalc);
  (void)t.MouseEntered(a_);
  (void)t.MouseEntered(b_);
  EXPECT_EQ(t.Tracked(), b_);
  // Leaving the first window no longer ends the hover.
  t.MouseLeft(a_);
  EXPECT_TRUE(t.Hovering());
  t.MouseLeft(b_);
  EXPECT_FALSE(t.Hovering());
  EXPECT_EQ(b_->recalcs, 1);
}

TEST_F(Tracker, RepaintOnlyAsksNoLayoutAndClearForgetsTheHover) {
  CMouseLeaveTracker t;
  t.Bind(a_, CMouseLeaveTracker::kRepaint);
  a_->recalcs = 0;
  (void)t.MouseEntered();
  EXPECT_EQ(a_->recalcs, 0);
  t.Clear();
  EXPECT_FALSE(t.Hovering());
  t.MouseLeft(a_);
  EXPECT_EQ(a_->recalcs, 0);
}

TEST_F(Tracker, AHoverButtonPaintsItselfOnceItsWindowIsAttached) {
  auto* button = new CHoverButton(main_, "Go");
  EXPECT_FALSE(button->IsOwnerDrawn());
  button->create();
  EXPECT_TRUE(button->IsOwnerDrawn());
  EXPECT_EQ(button->Tracker().Window(), button);
  EXPECT_EQ(button->Tracker().Options(), CMouseLeaveTracker::kRepaint);
  FXEvent ev{};
  ev.code = CROSSINGNORMAL;
  button->handle(button, FXSEL(SEL_ENTER, 0), &ev);
  EXPECT_TRUE(button->IsHovering());
  EXPECT_EQ(button->Tracker().Tracked(), button);
  button->handle(button, FXSEL(SEL_LEAVE, 0), &ev);
  EXPECT_FALSE(button->IsHovering());
}

}  // namespace
}  // namespace zyn::gui
