// The tray icon: a small window of ours that docks into the desktop's
// system tray (XEmbed through _NET_SYSTEM_TRAY_S<screen>), painting the
// icon, answering FOX's tool tip with the tip and handing the mouse to the
// frame as the icon's callback message.  While no tray is there for the
// fallback delay, the same window shows as a small top-level window of its
// own; it docks as soon as a tray appears.  User-interface thread only.
#ifndef ZYN_GUI_TRAY_TRAYICON_H
#define ZYN_GUI_TRAY_TRAYICON_H

#include <fx.h>

#include <map>
#include <memory>
#include <string>

namespace zyn::gui {
class CCommandTarget;
}

namespace zyn::gui::tray {

// The mouse messages the callback carries as its data.
inline constexpr int kMouseRightButtonUp = 0x0205;
inline constexpr int kMouseLeftDoubleClick = 0x0203;
// The title of the fallback window.
inline constexpr const char* kFallbackTitle = "zyn Monitor";

class CTrayWindow;

class CTrayIcon : public FXObject {
  FXDECLARE(CTrayIcon)
  friend class CTrayWindow;

 protected:
  CTrayIcon() = default;

 public:
  // The icon with id; its tip is the string of that id (none for 1).
  explicit CTrayIcon(int id);
  ~CTrayIcon() override;
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // The window that receives SEL_COMMAND callback with the mouse message
  // as data.
  void Create(FXWindow* window, int callback);
  // The target of menu 1's commands (with their enable rules).
  void SetMenuCommands(CCommandTarget* commands) { commands_ = commands; }
  // With an id: that string as the tip and that icon; 0 removes the icon.
  bool SetIcon(int id);
  // The icon id (0 removes it) and the tip, cut to 64 bytes.
  bool SetIcon(int icon, const std::string& tip);
  // 1 when the message was the icon's right-button release or left double
  // click (the frame handles it through its menu), else 0.
  int OnTrayNotification(int id, int mouse_message);

  int IconId() const { return icon_; }
  const std::string& Tip() const { return tip_; }
  bool Shown() const { return shown_; }
  // Whether the window sits in a tray, or shows as the fallback window.
  bool Docked() const;
  bool FallbackShown() const;
  CTrayWindow* Window() const { return window_.get(); }
  // The menu pane of the last right click (null before).
  FXMenuPane* Menu() const { return menu_.get(); }

  // How long the icon waits for a tray before it shows the fallback window.
  static void SetFallbackDelayMs(int ms);

  enum { ID_DOCK_CHECK = 1, ID_LAST };
  long onDockCheck(FXObject*, FXSelector, void*);

 private:
  FXIcon* IconOf(int id);
  void RequestDock();
  void ShowMenu();

  int id_ = 0;
  FXWindow* window_of_messages_ = nullptr;
  int callback_ = 0;
  CCommandTarget* commands_ = nullptr;
  int icon_ = 0;
  std::string tip_;
  bool shown_ = false;
  int waited_ms_ = 0;
  unsigned long dock_owner_ = 0;  // the tray we asked last
  std::unique_ptr<CTrayWindow> window_;
  std::unique_ptr<FXMenuPane> menu_;
  std::map<int, std::unique_ptr<FXIcon>> icons_;
};

// The icon's window: paints the icon, answers the tip, reports the mouse.
class CTrayWindow : public FXTopWindow {
  FXDECLARE(CTrayWindow)

 protected:
  CTrayWindow() = default;

 public:
  CTrayWindow(FXApp* app, CTrayIcon* icon);
  void SetImage(FXIcon* image);
  FXIcon* Image() const { return image_; }

  long onPaint(FXObject*, FXSelector, void*);
  long onRightRelease(FXObject*, FXSelector, void*);
  long onLeftPress(FXObject*, FXSelector, void*);
  long onQueryTip(FXObject*, FXSelector, void*);
  long onClose(FXObject*, FXSelector, void*);

 private:
  CTrayIcon* icon_ = nullptr;
  FXIcon* image_ = nullptr;
  void Report(int mouse_message);
};

}  // namespace zyn::gui::tray

#endif
