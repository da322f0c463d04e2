/*
 * Paints a push button itself once owner_draw_ is set, and leaves painting to FXButton until then.
 * create() sets the flag and binds the tracker before the FOX window exists, so the first paint
 * already has the flat look. The enter and leave handlers pass their events to the tracker; its
 * hover flag, the FOX button state and the enabled state together choose a look in CurrentLook,
 * which ColorsOf turns into the three colours that onPaint uses.
 */
#include "gui/common/hoverbutton.h"

#include "gui/common/syscolors.h"

namespace zyn::gui {

// clang-format off
FXDEFMAP(CHoverButton) CHoverButtonMap[] = {
  FXMAPFUNC(SEL_PAINT, 0, CHoverButton::onPaint),
  FXMAPFUNC(SEL_ENTER, 0, CHoverButton::onEnter),
  FXMAPFUNC(SEL_LEAVE, 0, CHoverButton::onLeave),
};
// clang-format on
FXIMPLEMENT(CHoverButton, FXButton, CHoverButtonMap, ARRAYNUMBER(CHoverButtonMap))

CHoverButton::CHoverButton(FXComposite* parent, const FXString& text, FXObject* target, FXSelector sel, FXuint opts,
                           FXint x, FXint y, FXint w, FXint h)
    : FXButton(parent, text, nullptr, target, sel, opts, x, y, w, h) {}

void CHoverButton::PreSubclassWindow() {
  owner_draw_ = true;
  tracker_.Bind(this, CMouseLeaveTracker::kRepaint);
}

void CHoverButton::create() {
  // The flag keeps the tracker from being bound twice when PreSubclassWindow was called by hand
  // before create().
  if (!owner_draw_) PreSubclassWindow();
  FXButton::create();
}

CHoverButton::Look CHoverButton::CurrentLook() const {
  // Tested first, so a disabled button stays plain even if the mouse is over it or its state still
  // says down.
  if (!isEnabled()) return Look::kPlain;
  // FOX keeps the button down only while the pressed mouse is over it.
  if (state == STATE_DOWN || state == STATE_ENGAGED) return Look::kPressed;
  return tracker_.Hovering() ? Look::kHover : Look::kPlain;
}

CHoverButton::Colors CHoverButton::ColorsOf(Look look) const {
  const SystemColors sys = SystemColorsOf(getApp());
  switch (look) {
    case Look::kPressed:
      return {sys.highlight, AdjustColor(sys.highlight, 50, -50), Rgb(240, 240, 240)};
    case Look::kHover:
      return {sys.highlight, AdjustColor(sys.highlight, 80, -66), Rgb(0, 0, 0)};
    case Look::kPlain:
      break;
  }
  // Focus or being the default button darkens only the frame of the plain look; the pressed and
  // hover looks return before this.
  const bool dark = hasFocus() || isDefault();
  return {dark ? sys.dark_shadow : sys.shadow, AdjustColor(sys.face, 15, 0), isEnabled() ? sys.text : sys.shadow};
}

long CHoverButton::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (!owner_draw_) return FXButton::onPaint(sender, sel, ptr);
  const Colors colors = ColorsOf(CurrentLook());
  CMemDC mem(this);
  FXDC& dc = mem.dc();
  const FXint w = getWidth();
  const FXint h = getHeight();
  {
    CBrushSelector brush(dc, colors.face);
    brush.FillRect(0, 0, w, h);
  }
  {
    CPenSelector pen(dc, colors.frame);
    // FOX's outline covers one pixel more than the size given, so w - 1 and h - 1 put the last
    // lines on the window's edge.
    dc.drawRectangle(0, 0, w - 1, h - 1);
  }
  {
    CFontSelector font(dc, getFont(), colors.text);
    const FXint tw = getFont()->getTextWidth(label);
    const FXint th = getFont()->getFontHeight();
    dc.drawText((w - tw) / 2, (h - th) / 2 + getFont()->getFontAscent(), label);
  }
  if (hasFocus()) dc.drawFocusRectangle(2, 2, w - 4, h - 4);
  return 1;
}

long CHoverButton::onEnter(FXObject* sender, FXSelector sel, void* ptr) {
  // FXButton goes first so that its own state is up to date before the tracker acts.
  FXButton::onEnter(sender, sel, ptr);
  (void)tracker_.MouseEntered();
  return 1;
}

long CHoverButton::onLeave(FXObject* sender, FXSelector sel, void* ptr) {
  FXButton::onLeave(sender, sel, ptr);
  tracker_.MouseLeft(this);
  return 1;
}

}  // namespace zyn::gui
