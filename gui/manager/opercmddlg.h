// The operator-command dialog (resource 143): an editable drop-down of the
// commands entered in this run, newest first, the newest preselected.
// Modal, user-interface thread.
#ifndef ZYN_GUI_MANAGER_OPERCMDDLG_H
#define ZYN_GUI_MANAGER_OPERCMDDLG_H
#include <string>
#include <vector>
#include "gui/common/dialog.h"
namespace zyn::gui::manager {
inline constexpr int kOperCmdDlgCombo = 1004;
class COperCmdDlg : public CDialog {
  FXDECLARE(COperCmdDlg)
 protected:
  COperCmdDlg() = default;
 public:
  // history: oldest first, as the document keeps it.
  COperCmdDlg(FXWindow* owner, const std::vector<std::string>& history);
  // 1 after OK with the text in Command(), 0 after Cancel.
  int Run();
  const std::string& Command() const { return command_; }

 private:
  FXComboBox* combo_ = nullptr;
  std::string command_;
};
}  // namespace zyn::gui::manager
#endif
