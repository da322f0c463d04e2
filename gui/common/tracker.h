// The mouse-leave tracker: whether the mouse is over one window of a group,
// and what that window needs on entering and leaving (a repaint, or a new
// layout).  FOX reports leaving by itself, so "asking for the leave
// message" is remembering which window it must come from.  User-interface
// thread only.
#ifndef ZYN_GUI_COMMON_TRACKER_H
#define ZYN_GUI_COMMON_TRACKER_H

#include <fx.h>

namespace zyn::gui {

class CMouseLeaveTracker {
 public:
  // Options.
  static constexpr unsigned kRepaint = 1;  // repaint on entering and leaving
  static constexpr unsigned kRecalc = 2;   // lay the window out again

  void Bind(FXWindow* window, unsigned options);
  // The mouse came over window (the bound one when null).  Not hovering
  // yet: sets the flag, repaints or lays out, and waits for that window's
  // leave.  Already hovering over another window: the leave is awaited
  // from this one instead.  Always true.
  bool MouseEntered(FXWindow* window = nullptr);
  // The mouse left window: when it is the tracked one, clears the flag and
  // repaints or lays out.
  void MouseLeft(FXWindow* window);
  bool Hovering() const { return hover_; }
  FXWindow* Tracked() const { return tracked_; }
  FXWindow* Window() const { return window_; }
  unsigned Options() const { return options_; }
  void Clear();

 private:
  void Refresh(FXWindow* window) const;
  FXWindow* window_ = nullptr;
  FXWindow* tracked_ = nullptr;
  unsigned options_ = 0;
  bool hover_ = false;
};

}  // namespace zyn::gui

#endif
