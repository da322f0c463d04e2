// The checks and the file search that the job-start and the receive-entry
// dialog share: the program rule (an absolute path to a regular file that
// is no ".exe" or ".com"), the local data-set name rule, and a chosen file
// tried for reading before it is taken.  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_DLGCHECKS_H
#define ZYN_GUI_MANAGER_DLGCHECKS_H
#include <fx.h>
#include <initializer_list>
#include <string>
#include <vector>
#include "gui/common/filedlg.h"
namespace zyn::gui::manager {
// Whether a program text passes: empty, or an absolute path of a regular
// file whose extension is not ".exe" or ".com" (in any case).  Otherwise
// the message why: 32857 for the extension, else the path's own message.
bool ProgramAccepted(const std::string& program, std::string* message);
// The same, showing the message over owner when it does not pass.
bool CheckProgram(const std::string& program, FXWindow* owner);
// Whether a local data-set name is refused: it ends with "/" or ".", or
// holds "//", "..", "*", "?" or a control character.  An empty name passes.
bool IsInvalidDataSetName(const std::string& name);
// Asks for a file with spec; a chosen file that cannot be opened for
// reading shows 32437 (access denied) or 32439 (another cause) and is not
// taken.  The path, or empty.
std::string PickReadableFile(FXWindow* owner, const FileDialogSpec& spec);
// A dialog's value as the record's setter took it (rc 0) or refused it.
struct FieldValue {
  std::string label;  // the control's label
  FXWindow* control;
  std::string value;
  int rc;
};
// The first refused value: its message (InvalidValueText) over owner, the
// focus on its control, false; true when every value was taken.
bool AllFieldsTaken(std::initializer_list<FieldValue> fields, FXWindow* owner);
// Every station id of the database, walked with the station record until
// it reports the end or a failure.
std::vector<std::string> StationIds();
// Adds the dialogs' strings without a resource number (once).
void AddDialogCheckStrings();
// "Invalid value '%s' in the field '%s'." with the value and the label
// (without its '&' and ':').
std::string InvalidValueText(const std::string& value, const std::string& label);
}  // namespace zyn::gui::manager
#endif
