// Renaming a station: the dialog for the new id (204) and the rename of a
// partner or the local station with everything that names it.  The station
// is written under the new id (with a placeholder ODETTE id while the old
// one still holds the real one), the old one deleted, the real ODETTE id
// written; each step is checked, and a failure writes the old station back
// and, for the local station, LID and LocSID.  Then the resident receive
// entries, the job starts and the routes through the station follow; what
// could not follow is listed.  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_RENAMEDLG_H
#define ZYN_GUI_MANAGER_RENAMEDLG_H
#include <functional>
#include <string>
#include <vector>
#include "gui/common/dialog.h"
#include "gui/manager/document.h"
#include "gui/shared/station.h"
namespace zyn::gui::manager {
inline constexpr int kRenameDlgName = 1367;
inline constexpr const char* kRenamePlaceholderOdetteId = "_notallowedodetteid_";
class CRenameStationDlg : public CDialog {
 public:
  explicit CRenameStationDlg(FXWindow* owner);
  // The dialog with name in its field, selected: 1 after OK, 0 after Cancel.
  int Run(const std::string& name);
  std::string Name() const { return GetValue(kRenameDlgName); }
};
// The writes of a rename, numbered from 1 in their order; a test hook sees
// each before it is made and may fail it with a code.
using RenameFault = std::function<int(int write)>;
// Renames (a copy of) station to new_id: 0, or the code of the failing write, after
// which the old station (and LID and LocSID) are as before.  not_carried
// gets a line for each dependant that did not follow.
int RenameStationTo(COperatorConsoleDoc& doc, const CStation station, const std::string& new_id,
                    std::vector<std::string>* not_carried, const RenameFault& fault = {});
// The command: asks for the new id until it is free or the dialog is
// cancelled, renames, shows a failure or the dependants that did not
// follow.  1 renamed (*renamed_to the new id), 0 not.
int RenameStation(FXWindow* owner, COperatorConsoleDoc& doc, const CStation station, std::string* renamed_to,
                  const RenameFault& fault = {});
}  // namespace zyn::gui::manager
#endif
