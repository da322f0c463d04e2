#include "gui/tray/trayicon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "gui/common/commands.h"
#include "gui/common/strings.h"
#include "gui/tray/trayformat.h"
#include "gui/tray/trayicons.h"
#include "gui/tray/traystrings.h"

namespace zyn::gui::tray {
namespace {

constexpr int kDockCheckMs = 250;
constexpr long kRequestDock = 0;
int g_fallback_delay_ms = 5000;

Display* DisplayOf(FXApp* app) { return static_cast<Display*>(app->getDisplay()); }

// The window owning the tray selection of the default screen, 0 for none.
::Window TrayOwner(Display* dpy) {
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
  const Atom selection = XInternAtom(dpy, name.c_str(), False);
  return XGetSelectionOwner(dpy, selection);
}

}  // namespace

// ---- the window ---------------------------------------------------------

FXDEFMAP(CTrayWindow) CTrayWindowMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, CTrayWindow::onPaint),
    FXMAPFUNC(SEL_RIGHTBUTTONRELEASE, 0, CTrayWindow::onRightRelease),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, CTrayWindow::onLeftPress),
    FXMAPFUNC(SEL_QUERY_TIP, 0, CTrayWindow::onQueryTip),
    FXMAPFUNC(SEL_CLOSE, 0, CTrayWindow::onClose)};
FXIMPLEMENT(CTrayWindow, FXTopWindow, CTrayWindowMap, ARRAYNUMBER(CTrayWindowMap))

CTrayWindow::CTrayWindow(FXApp* app, CTrayIcon* icon)
    : FXTopWindow(app, kFallbackTitle, nullptr, nullptr, DECOR_TITLE | DECOR_BORDER, 0, 0, kIconSize + 10,
                  kIconSize + 10, 0, 0, 0, 0, 0, 0),
      icon_(icon) {
  flags |= FLAG_ENABLED;
}

void CTrayWindow::SetImage(FXIcon* image) {
  image_ = image;
  if (id() != 0) update();
}

long CTrayWindow::onPaint(FXObject*, FXSelector, void* ptr) {
  FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
  dc.setForeground(getBackColor());
  dc.fillRectangle(0, 0, getWidth(), getHeight());
  if (image_ != nullptr) dc.drawIcon(image_, (getWidth() - kIconSize) / 2, (getHeight() - kIconSize) / 2);
  return 1;
}

void CTrayWindow::Report(int mouse_message) {
  // The icon's callback message to its window, the mouse message as data.
  if (icon_ != nullptr && icon_->window_of_messages_ != nullptr)
    (void)icon_->window_of_messages_->handle(this, FXSEL(SEL_COMMAND, icon_->callback_),
                                             reinterpret_cast<void*>(static_cast<intptr_t>(mouse_message)));
}

long CTrayWindow::onRightRelease(FXObject*, FXSelector, void*) {
  Report(kMouseRightButtonUp);
  return 1;
}

long CTrayWindow::onLeftPress(FXObject*, FXSelector, void* ptr) {
  const auto* ev = static_cast<const FXEvent*>(ptr);
  if (ev != nullptr && ev->click_count >= 2) Report(kMouseLeftDoubleClick);
  return 1;
}

long CTrayWindow::onQueryTip(FXObject* sender, FXSelector, void*) {
  if (icon_ == nullptr || icon_->Tip().empty()) return 0;
  FXString tip(icon_->Tip().c_str());
  sender->handle(this, FXSEL(SEL_COMMAND, FXWindow::ID_SETSTRINGVALUE), &tip);
  return 1;
}

// The fallback window stays while the program runs.
long CTrayWindow::onClose(FXObject*, FXSelector, void*) { return 1; }

// ---- the icon -----------------------------------------------------------

FXDEFMAP(CTrayIcon) CTrayIconMap[] = {FXMAPFUNC(SEL_TIMEOUT, CTrayIcon::ID_DOCK_CHECK, CTrayIcon::onDockCheck)};
FXIMPLEMENT(CTrayIcon, FXObject, CTrayIconMap, ARRAYNUMBER(CTrayIconMap))

CTrayIcon::CTrayIcon(int id) : id_(id) {
  // Id 1 has no string: the tip starts empty.
  if (id != 1) tip_ = CutTip(Str(id));
}

CTrayIcon::~CTrayIcon() {
  if (window_ != nullptr) window_->getApp()->removeTimeout(this, ID_DOCK_CHECK);
  menu_.reset();
  window_.reset();
}

void CTrayIcon::SetFallbackDelayMs(int ms) { g_fallback_delay_ms = ms; }

void CTrayIcon::Create(FXWindow* window, int callback) {
  window_of_messages_ = window;
  callback_ = callback;
}

bool CTrayIcon::SetIcon(int id) { return id != 0 ? SetIcon(id, Str(id)) : SetIcon(0, std::string()); }

FXIcon* CTrayIcon::IconOf(int id) {
  auto found = icons_.find(id);
  if (found != icons_.end()) return found->second.get();
  std::unique_ptr<FXIcon> icon = MakeTrayIcon(window_of_messages_->getApp(), id);
  if (icon == nullptr) return nullptr;
  icon->create();
  return (icons_[id] = std::move(icon)).get();
}

bool CTrayIcon::SetIcon(int icon, const std::string& tip) {
  if (window_of_messages_ == nullptr) return false;
  FXApp* app = window_of_messages_->getApp();
  if (icon == 0) {
    if (!shown_) return true;
    app->removeTimeout(this, ID_DOCK_CHECK);
    menu_.reset();
    window_.reset();  // the tray sees its client go
    shown_ = false;
    icon_ = 0;
    return true;
  }
  FXIcon* image = IconOf(icon);
  if (image == nullptr) return false;
  icon_ = icon;
  tip_ = CutTip(tip);
  if (!shown_) {
    window_ = std::make_unique<CTrayWindow>(app, this);
    window_->create();
    Display* dpy = DisplayOf(app);
    // XEmbed version 0, mapped once docked.
    const Atom info = XInternAtom(dpy, "_XEMBED_INFO", False);
    const long data[2] = {0, 1};
    XChangeProperty(dpy, window_->id(), info, info, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data),
                    2);
    shown_ = true;
    waited_ms_ = 0;
    dock_owner_ = 0;
    RequestDock();
    app->addTimeout(this, ID_DOCK_CHECK, kDockCheckMs);
  }
  window_->SetImage(image);
  if (FallbackShown()) window_->setTitle(tip_.empty() ? kFallbackTitle : tip_.c_str());
  return true;
}

void CTrayIcon::RequestDock() {
  Display* dpy = DisplayOf(window_->getApp());
  const ::Window owner = TrayOwner(dpy);
  if (owner == None || owner == dock_owner_) return;
  if (window_->shown()) window_->hide();  // the fallback window gives way to the tray
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = owner;
  ev.xclient.message_type = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = kRequestDock;
  ev.xclient.data.l[2] = static_cast<long>(window_->id());
  XSendEvent(dpy, owner, False, NoEventMask, &ev);
  XSync(dpy, False);
  dock_owner_ = owner;
}

bool CTrayIcon::Docked() const {
  if (window_ == nullptr || window_->id() == 0) return false;
  Display* dpy = DisplayOf(window_->getApp());
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(dpy, window_->id(), &root, &parent, &children, &count) == 0) return false;
  if (children != nullptr) XFree(children);
  return parent != root;
}

bool CTrayIcon::FallbackShown() const { return window_ != nullptr && window_->shown() && !Docked(); }

long CTrayIcon::onDockCheck(FXObject*, FXSelector, void*) {
  if (window_ == nullptr) return 1;
  FXApp* app = window_->getApp();
  if (Docked()) {
    waited_ms_ = 0;
  } else {
    Display* dpy = DisplayOf(app);
    const ::Window owner = TrayOwner(dpy);
    if (owner != None && owner != dock_owner_) {
      RequestDock();
    } else if (owner == None) {
      dock_owner_ = 0;  // a tray that went away: ask the next one
      waited_ms_ += kDockCheckMs;
      if (waited_ms_ >= g_fallback_delay_ms && !window_->shown()) {
        window_->setTitle(tip_.empty() ? kFallbackTitle : tip_.c_str());
        window_->show(PLACEMENT_SCREEN);
      }
    }
  }
  app->addTimeout(this, ID_DOCK_CHECK, kDockCheckMs);
  return 1;
}

void CTrayIcon::ShowMenu() {
  if (window_ == nullptr || commands_ == nullptr) return;
  // Menu 1, "&Tray".
  menu_ = std::make_unique<FXMenuPane>(window_.get());
  (void)commands_->AddMenuItem(menu_.get(), kCmdStart);
  (void)commands_->AddMenuItem(menu_.get(), kCmdStop);
  new FXMenuSeparator(menu_.get());
  (void)commands_->AddMenuItem(menu_.get(), kCmdManager);
  (void)commands_->AddMenuItem(menu_.get(), kCmdDialog);
  new FXMenuSeparator(menu_.get());
  (void)commands_->AddMenuItem(menu_.get(), kCmdClose);
  menu_->create();
  FXint x = 0;
  FXint y = 0;
  FXuint buttons = 0;
  window_->getApp()->getRootWindow()->getCursorPosition(x, y, buttons);
  menu_->popup(nullptr, x, y);
  window_->getApp()->forceRefresh();
}

int CTrayIcon::OnTrayNotification(int id, int mouse_message) {
  if (id != id_) return 0;
  if (mouse_message != kMouseRightButtonUp && mouse_message != kMouseLeftDoubleClick) return 0;
  if (mouse_message == kMouseRightButtonUp) {
    ShowMenu();
  } else if (window_of_messages_ != nullptr) {
    // The first item's command, whatever its enabled state.
    (void)window_of_messages_->handle(this, FXSEL(SEL_COMMAND, kCmdStart), nullptr);
  }
  return 1;
}

}  // namespace zyn::gui::tray
