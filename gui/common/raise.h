// Finding and raising a running program's window by the beginning of its
// title: EWMH (_NET_CLIENT_LIST, _NET_WM_NAME, _NET_ACTIVE_WINDOW) under a
// window manager, the root's children with WM_NAME and XMapRaised without
// one.  User-interface thread only.
#ifndef ZYN_GUI_COMMON_RAISE_H
#define ZYN_GUI_COMMON_RAISE_H

#include <fx.h>

#include <string>
#include <vector>

namespace zyn::gui {

// The titles of the top-level windows of the display (every client).
std::vector<std::string> TopLevelTitles(FXApp* app);
// Raises and activates the first top-level window whose title begins with
// prefix; false when there is none.
bool RaiseWindowByTitle(FXApp* app, const std::string& prefix);

}  // namespace zyn::gui

#endif
