// The user dialog (resource 144): user id, full name, privilege and
// language of one user; the password and the user station are carried
// through unchanged and never shown.  User-interface thread only.
#ifndef ZYN_GUI_SHARED_USERDLG_H
#define ZYN_GUI_SHARED_USERDLG_H

#include <string>

#include "gui/common/dialog.h"
#include "gui/shared/user.h"

namespace zyn::gui {

// Resource ids of the dialog.
enum UserDlgId : int {
  kUserDlgId = 144,
  kUserDlgEditUid = 1063,
  kUserDlgEditName = 1064,
  kUserDlgComboLanguage = 1070,
  kUserDlgComboPrivilege = 1071,
};

class CUserDlg : public CDialog {
  FXDECLARE(CUserDlg)
 protected:
  CUserDlg() = default;

 public:
  // Adds the dialog's strings (English and German) to the tables.
  static void AddDialogStrings();

  explicit CUserDlg(FXWindow* owner);

  // Takes the user's id, name, password and station; language index 0
  // (German) for a LANGUAGE beginning with "D", else 1 (English); privilege
  // index 0 "U", 1 "O", 2 "A" (either case), any other letter keeps the
  // index.  new_user 1 lets the id be edited.
  void SetUser(const CUser& user, int new_user);
  // A new user with the dialog's values: LANGUAGE "D" for index 0, else
  // "E"; PRIVUSR "O" for 1, "A" for 2, else "U".
  CUser GetUser() const;
  int PrivilegeIndex() const;
  int LanguageIndex() const;

  // The dialog's initialisation when shown (OnInitDialog): the combo boxes
  // show their indices (none for -1) and, for a change, the id cannot be
  // edited.
  void show(FXuint placement) override;
  void OnInitDialog();
  // Lower-cases the user id while it is typed.
  long onUidChanged(FXObject*, FXSelector, void*);

 private:
  // The id and the name as the record takes them; false with a message.
  bool CheckRecord();

  int new_user_ = 0;
  int privilege_index_ = -1;
  int language_index_ = -1;
  std::string password_;
  std::string user_sid_;
};

}  // namespace zyn::gui

#endif
