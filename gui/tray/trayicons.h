// The tray program's icons, drawn in code: 132 running (a green disc with a
// white triangle), 133 stopped (a red disc with a white bar), 139 changing
// (an amber disc with three white dots), and the transfer animation 136,
// 137, 138, 140 (a blue disc with a white arrow that moves one step to the
// right from one icon to the next).
#ifndef ZYN_GUI_TRAY_TRAYICONS_H
#define ZYN_GUI_TRAY_TRAYICONS_H

#include <fx.h>

#include <memory>

namespace zyn::gui::tray {

inline constexpr int kIconSize = 22;

// The disc's colour of an icon id (0 for an id without an icon).
FXColor IconDiscColor(int id);
// The x of the arrow's tip of an animation icon (0 for other ids).
int ArrowTipX(int id);
// The icon of id, not yet created; null for an id without an icon.
std::unique_ptr<FXIcon> MakeTrayIcon(FXApp* app, int id);

}  // namespace zyn::gui::tray

#endif
