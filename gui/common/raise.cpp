// Raise by title.  The window list is _NET_CLIENT_LIST of the root when a
// window manager keeps one, else the root's direct children (what FOX's top
// windows are without a manager).  A title is _NET_WM_NAME (UTF-8), else
// WM_NAME.  With a manager the window is activated by a _NET_ACTIVE_WINDOW
// message (source 2, a pager's request: the manager raises it); without one
// it is mapped and raised directly.
#include "gui/common/raise.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zyn::gui {
namespace {

Display* display_of(FXApp* app) { return static_cast<Display*>(app->getDisplay()); }

std::vector<Window> client_list(Display* d, bool* managed) {
  std::vector<Window> out;
  const Window root = DefaultRootWindow(d);
  const Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, root, list, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_WINDOW && format == 32) {
    const auto* windows = reinterpret_cast<const Window*>(data);
    out.assign(windows, windows + count);
    *managed = true;
  }
  if (data != nullptr) XFree(data);
  if (*managed) return out;
  Window root_back = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &root_back, &parent, &children, &n) != 0) {
    out.assign(children, children + n);
    if (children != nullptr) XFree(children);
  }
  return out;
}

std::string title_of(Display* d, Window w) {
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) == Success &&
      type == utf8 && data != nullptr) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

}  // namespace

std::vector<std::string> TopLevelTitles(FXApp* app) {
  Display* d = display_of(app);
  std::vector<std::string> titles;
  if (d == nullptr) return titles;
  bool managed = false;
  for (const Window w : client_list(d, &managed)) {
    const std::string t = title_of(d, w);
    if (!t.empty()) titles.push_back(t);
  }
  return titles;
}

bool RaiseWindowByTitle(FXApp* app, const std::string& prefix) {
  Display* d = display_of(app);
  if (d == nullptr || prefix.empty()) return false;
  bool managed = false;
  for (const Window w : client_list(d, &managed)) {
    if (title_of(d, w).compare(0, prefix.size(), prefix) != 0) continue;
    if (managed) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = w;
      ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 2;
      ev.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else {
      XMapRaised(d, w);
    }
    XFlush(d);
    return true;
  }
  return false;
}

}  // namespace zyn::gui
