/*
 * Keeps one hover flag for a group of windows and refreshes a window only when that flag changes,
 * so passing straight from one window to another causes no repaint.
 */
#include "gui/common/tracker.h"

namespace zyn::gui {

void CMouseLeaveTracker::Bind(FXWindow* window, unsigned options) {
  window_ = window;
  options_ = options;
}

void CMouseLeaveTracker::Refresh(FXWindow* window) const {
  if (window == nullptr) return;
  if ((options_ & kRepaint) != 0) window->update();
  if ((options_ & kRecalc) != 0) window->recalc();
}

bool CMouseLeaveTracker::MouseEntered(FXWindow* window) {
  if (window == nullptr) window = window_;
  if (!hover_) {
    hover_ = true;
    Refresh(window);
    tracked_ = window;
  } else if (window != tracked_) {
    tracked_ = window;
  }
  return true;
}

void CMouseLeaveTracker::MouseLeft(FXWindow* window) {
  // After the mouse moves from A to B, a late leave from A fails this test and the hover lasts
  // until B is left.
  if (!hover_ || window != tracked_) return;
  hover_ = false;
  tracked_ = nullptr;
  Refresh(window);
}

void CMouseLeaveTracker::Clear() {
  hover_ = false;
  tracked_ = nullptr;
}

}  // namespace zyn::gui
