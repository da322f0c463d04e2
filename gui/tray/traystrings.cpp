#include "gui/tray/traystrings.h"

#include <cstdlib>
#include <cstring>

#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/monitorctl.h"

namespace zyn::gui::tray {
namespace {

// clang-format off
constexpr StringRow kTrayStrings[] = {
  {kIconRunning, "zyn-Monitor is running", "zyn-Monitor l\xC3\xA4uft"},
  {kIconStopped, "zyn-Monitor is stopped", "zyn-Monitor ist gestoppt"},
  {kIconChanging, "zyn-Monitor changing status...", "zyn-Monitor wechselt den Status..."},
  {kStrScmOpen, "Error at open of Windows Service Control Manager.\n %d: Description: %s",
   "Fehler beim \xC3\x96" "ffnen der Dienststeuerung.\n %d: Beschreibung: %s"},
  {kStrSvcOpen, "Error %d at open of Windows Service ZYNMON.\n Description: %s",
   "Fehler %d beim \xC3\x96" "ffnen des Dienstes ZYNMON.\n Beschreibung: %s"},
  {kStrDialogCantStart, "zyn can't start.", "zyn kann nicht gestartet werden."},
  {kStrManagerCantStart, "zyn Administrator can't start.", "zyn Administrator kann nicht gestartet werden."},
  {kStrMessage, "Message", "Meldung"},
  {kStrStopAccess, "Error occured while accessing to ServiveControlManager\nDescription: %s\n",
   "Fehler beim Zugriff auf die Dienststeuerung\nBeschreibung: %s\n"},
  {kStrMenuTray, "&Tray", "&Tray"},
  {kCmdStart, "Start zyn Monitor", "zyn Monitor starten"},
  {kCmdStop, "Stop zyn Monitor", "zyn Monitor stoppen"},
  {kCmdManager, "zyn Administrator", "zyn Administrator"},
  {kCmdDialog, "zyn", "zyn"},
  {kCmdClose, "Close zynTrayIcon", "zynTrayIcon schlie\xC3\x9F" "en"},
};
// clang-format on

}  // namespace

void AddTrayStrings() {
  zyn::gui::manager::AddManagerStrings();
  AddStrings(kTrayStrings);
  const char* lang = std::getenv("LANG");
  SetLanguage(lang != nullptr && std::strncmp(lang, "de", 2) == 0 ? Language::kGerman : Language::kEnglish);
}

std::string TrayStartFailureText(int error) { return zyn::gui::manager::StartFailureText(error); }

std::string TrayStopFailureText(int error) {
  // Two answers of the stop that the manager's table does not know.
  if (error == 1053) return "The service did not respond to the start request in a timely fashion.";
  if (error == 5)
    return "Cannot obtain status of zynMonitor while starting.\n"
           "The specified handle was not opened with SERVICE_QUERY_STATUS access.";
  return zyn::gui::manager::StopFailureText(error);
}

}  // namespace zyn::gui::tray
