// The tray program's string and icon ids, its string table and its
// monitor start and stop texts.
#ifndef ZYN_GUI_TRAY_TRAYSTRINGS_H
#define ZYN_GUI_TRAY_TRAYSTRINGS_H

#include <string>

namespace zyn::gui::tray {

enum : int {
  kIconRunning = 132,
  kIconStopped = 133,
  kIconChanging = 139,
  kIconStep0 = 136,
  kIconStep1 = 137,
  kIconStep2 = 138,
  kIconStep3 = 140,
  kStrScmOpen = 32391,   // code, description
  kStrSvcOpen = 32393,   // code, description
  kStrDialogCantStart = 32394,
  kStrManagerCantStart = 32395,
  kStrMessage = 32396,
  kStrStopAccess = 32397,  // description
  kStrMenuTray = 32398,
};

// Commands of menu 1.
enum : int {
  kCmdClose = 32771,
  kCmdStop = 32772,
  kCmdStart = 32773,
  kCmdManager = 32774,
  kCmdDialog = 32775,
};

// Registers the manager's texts that the tray shares and then the tray's
// own (which win where ids meet); the language from LANG ("de..." German).
void AddTrayStrings();
// The box texts of a failed start and stop of the monitor (the Windows
// service error numbers of platform/service).
std::string TrayStartFailureText(int error);
std::string TrayStopFailureText(int error);

}  // namespace zyn::gui::tray

#endif
