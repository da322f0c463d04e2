// The dialog "MainDlg" of zyntpset: the TP name (fixed "ZYNRCV"), the command
// line and the local LU alias; OK registers through the model (tpset.h) and
// shows its messages.  User-interface thread only.
#ifndef ZYN_TOOLS_ZYNTPSET_TPSETDLG_H
#define ZYN_TOOLS_ZYNTPSET_TPSETDLG_H

#include <string>

#include "gui/common/dialog.h"

namespace zyn::tpset {

class TpSetDialog : public zyn::gui::CDialog {
  FXDECLARE(TpSetDialog)
 protected:
  TpSetDialog() = default;

 public:
  // preset: the command line shown first (preset_command_line); db_dir:
  // the installation's database directory, where a running TP starter holds
  // the new-TP event (may be empty).
  TpSetDialog(FXWindow *owner, const std::string &preset, std::string db_dir);

  // The alias field takes only the characters lu_alias_accepts allows.
  long onVerifyAlias(FXObject *, FXSelector, void *);

 private:
  // The OK check: registers, or shows why not and keeps the dialog open.
  bool Register();
  std::string db_dir_;
};

}  // namespace zyn::tpset

#endif
