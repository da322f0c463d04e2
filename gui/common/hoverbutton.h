// A push button in the flat look: a one-pixel frame and a filled face that
// lights up in the highlight colour while the mouse is over it and darkens
// while it is pressed.  FOX's enter and leave events drive its mouse-leave
// tracker, which keeps the hover flag and repaints.
#ifndef ZYN_GUI_COMMON_HOVERBUTTON_H
#define ZYN_GUI_COMMON_HOVERBUTTON_H

#include <fx.h>

#include "gui/common/drawtools.h"
#include "gui/common/tracker.h"

namespace zyn::gui {

class CHoverButton : public FXButton {
  FXDECLARE(CHoverButton)

 public:
  enum class Look { kPlain, kHover, kPressed };

  CHoverButton(FXComposite* parent, const FXString& text, FXObject* target = nullptr, FXSelector sel = 0,
               FXuint opts = BUTTON_NORMAL, FXint x = 0, FXint y = 0, FXint w = 0, FXint h = 0);

  // Attaches the button's window: from now on it paints itself (the
  // owner-draw style) and its tracker repaints it on entering and leaving.
  // create() calls it once.
  void PreSubclassWindow();
  bool IsOwnerDrawn() const { return owner_draw_; }
  bool IsHovering() const { return tracker_.Hovering(); }
  const CMouseLeaveTracker& Tracker() const { return tracker_; }
  void create() override;
  // The look the next paint gives.
  Look CurrentLook() const;
  // The colours of a look: frame, face and text.
  struct Colors {
    ColorRef frame;
    ColorRef face;
    ColorRef text;
  };
  Colors ColorsOf(Look look) const;

  long onPaint(FXObject*, FXSelector, void*);
  long onEnter(FXObject*, FXSelector, void*);
  long onLeave(FXObject*, FXSelector, void*);

 protected:
  CHoverButton() = default;

 private:
  CMouseLeaveTracker tracker_;
  bool owner_draw_ = false;
};

}  // namespace zyn::gui

#endif
