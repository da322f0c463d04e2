// The hover button in a dialog: its looks as the screen shows them.
#include "gui/common/hoverbutton.h"

#include <gtest/gtest.h>

#include "gui/common/syscolors.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

class HoverButton : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    dialog_ = new FXDialogBox(app(), "hover", DECOR_TITLE | DECOR_BORDER, 0, 0, 260, 80);
    auto* row = new FXHorizontalFrame(dialog_, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    ok_ = new CHoverButton(row, "OK", dialog_, FXDialogBox::ID_ACCEPT,
                           BUTTON_INITIAL | BUTTON_DEFAULT | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0, 100, 30);
    other_ = new CHoverButton(row, "Other", nullptr, 0, LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0, 100, 30);
    dialog_->create();
    dialog_->show(PLACEMENT_DEFAULT);  // at 0,0: away from the pointer in the middle of the screen
    Settle();
    // The focus on a plain button: the default button keeps being the default.
    other_->setFocus();
    Settle();
  }
  void TearDown() override {
    delete dialog_;
    GuiTest::TearDown();
  }
  void Send(FXWindow* w, FXSelType type) {
    FXEvent ev{};
    ev.type = type;
    const bool crossing = type == SEL_ENTER || type == SEL_LEAVE;
    ev.code = crossing ? static_cast<FXuint>(CROSSINGNORMAL) : static_cast<FXuint>(LEFTBUTTON);
    ev.win_x = 5;
    ev.win_y = 5;
    w->handle(w, FXSEL(type, 0), &ev);
    Settle();
  }
  // Frame pixel, face pixel (clear of the text and the focus rectangle).
  void ExpectShown(CHoverButton* b, const std::string& name, ColorRef frame, ColorRef face) {
    auto shot = Screenshot(b, name);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(FromFox(PixelAt(*shot, 0, 0)), frame) << name;
    EXPECT_EQ(FromFox(PixelAt(*shot, b->getWidth() - 1, b->getHeight() / 2)), frame) << name;
    EXPECT_EQ(FromFox(PixelAt(*shot, 1, 1)), face) << name;
    EXPECT_EQ(FromFox(PixelAt(*shot, b->getWidth() - 2, b->getHeight() - 2)), face) << name;
  }
  FXDialogBox* dialog_ = nullptr;
  CHoverButton* ok_ = nullptr;
  CHoverButton* other_ = nullptr;
};

TEST_F(HoverButton, PlainHoverPressedAndDraggedOutLooks) {
  const SystemColors sys = SystemColorsOf(app());
  const ColorRef plain_face = AdjustColor(sys.face, 15, 0);
  ASSERT_TRUE(other_->hasFocus());
  ExpectShown(other_, "plain-focused", sys.dark_shadow, plain_face);

  Send(other_, SEL_ENTER);
  EXPECT_EQ(other_->CurrentLook(), CHoverButton::Look::kHover);
  ExpectShown(other_, "hover", sys.highlight, AdjustColor(sys.highlight, 80, -66));
  EXPECT_EQ(other_->ColorsOf(CHoverButton::Look::kHover).text, Rgb(0, 0, 0));

  Send(other_, SEL_LEFTBUTTONPRESS);
  EXPECT_EQ(other_->CurrentLook(), CHoverButton::Look::kPressed);
  ExpectShown(other_, "pressed", sys.highlight, AdjustColor(sys.highlight, 50, -50));
  EXPECT_EQ(other_->ColorsOf(CHoverButton::Look::kPressed).text, Rgb(240, 240, 240));

  // Dragged out with the button still held: plain until the mouse returns.
  Send(other_, SEL_LEAVE);
  EXPECT_EQ(other_->CurrentLook(), CHoverButton::Look::kPlain);
  ExpectShown(other_, "dragged-out", sys.dark_shadow, plain_face);
  Send(other_, SEL_ENTER);
  ExpectShown(other_, "returned", sys.highlight, AdjustColor(sys.highlight, 50, -50));
  // Released: up again (the real pointer is elsewhere, so the release of
  // the grab may already have left the button).
  Send(other_, SEL_LEFTBUTTONRELEASE);
  EXPECT_NE(other_->CurrentLook(), CHoverButton::Look::kPressed);
  Send(other_, SEL_LEAVE);
  EXPECT_FALSE(other_->IsHovering());
  ExpectShown(other_, "left", sys.dark_shadow, plain_face);
}

TEST_F(HoverButton, DefaultButtonKeepsItsDarkFrameWithoutTheFocus) {
  const SystemColors sys = SystemColorsOf(app());
  ASSERT_FALSE(ok_->hasFocus());
  ASSERT_TRUE(ok_->isDefault());
  ExpectShown(ok_, "default", sys.dark_shadow, AdjustColor(sys.face, 15, 0));
  // A plain button without the focus has the lighter frame.
  ok_->setFocus();
  Settle();
  ASSERT_FALSE(other_->hasFocus());
  ASSERT_FALSE(other_->isDefault());
  ExpectShown(other_, "plain", sys.shadow, AdjustColor(sys.face, 15, 0));
}

TEST_F(HoverButton, DisabledButtonStaysPlainWithGreyTextUnderTheMouse) {
  const SystemColors sys = SystemColorsOf(app());
  ok_->setFocus();
  other_->disable();
  Settle();
  Send(other_, SEL_ENTER);
  EXPECT_TRUE(other_->IsHovering());
  EXPECT_EQ(other_->CurrentLook(), CHoverButton::Look::kPlain);
  EXPECT_EQ(other_->ColorsOf(other_->CurrentLook()).text, sys.shadow);
  ExpectShown(other_, "disabled", sys.shadow, AdjustColor(sys.face, 15, 0));
  Send(other_, SEL_LEFTBUTTONPRESS);
  EXPECT_EQ(other_->CurrentLook(), CHoverButton::Look::kPlain);
  Send(other_, SEL_LEFTBUTTONRELEASE);
}

}  // namespace
}  // namespace zyn::gui
