// The user view.
//
// Rows are copies of the document's users, found again by their id.  An
// edit sets name, language and privilege on the stored user and keeps the
// rest; a refused change reloads the rows from the database while the
// dialog keeps what was typed for the next attempt.

#include "gui/manager/userview.h"

#include "gui/common/errorlist.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"
#include "gui/shared/userdlg.h"

namespace zyn::gui::manager {

CUserView::CUserView()
    : CRecordView<CUser>(RecordViewSpec{kUserTemplate,
                                        {kStrColUser, kStrColFullName, kStrColLanguage, kStrColAuthorization},
                                        {kCtxUserEdit, kCtxUserRemove},
                                        {kCtxUserAdd, kCtxUserOperCmd},
                                        kStrUserNoneSelected}) {}

std::string CUserView::LanguageWord(const CUser& u) { return u.GetLanguage() == "E" ? "English" : "Deutsch"; }

std::string CUserView::PrivilegeWord(const CUser& u) {
  const std::string p = u.GetPrivUsr();
  return p == "A" ? "Administrator" : p == "O" ? "Operator" : "User";
}

void CUserView::FillRows() {
  rows_.clear();
  if (Doc() == nullptr) return;
  for (const auto& [uid, user] : Doc()->Users()) rows_.push_back(user);
}

std::vector<std::string> CUserView::CellsOf(const CUser& u) const {
  return {u.GetUID(), u.GetNameUsr(), LanguageWord(u), PrivilegeWord(u)};
}

void CUserView::ReloadDocument() {
  if (Doc() != nullptr) Doc()->ReloadUsers();
}

void CUserView::Add() {
  if (Doc() == nullptr) return;
  CUserDlg dialog(Owner());
  dialog.SetUser(CUser(), 1);
  while (dialog.Execute() == 1) {
    const CUser user = dialog.GetUser();
    const int rc = Doc()->AddUser(user);
    if (rc == 0) {
      Refill();
      return;
    }
    (void)ErrorList().ShowError(StrF(kStrUserCreateFailed, rc, user.GetUID().c_str()), rc);
  }
}

void CUserView::Edit() {
  if (Doc() == nullptr || !HasCurrent()) return;
  CUserDlg dialog(Owner());
  dialog.SetUser(rows_[static_cast<std::size_t>(CurrentRow())], 0);
  while (dialog.Execute() == 1) {
    if (!HasCurrent()) return;  // the user has gone with the reload
    const auto row = static_cast<std::size_t>(CurrentRow());
    // The dialog's fields on the row's user; the session profile stays.
    CUser changed = rows_[row];
    const CUser typed = dialog.GetUser();
    (void)changed.SetNameUsr(typed.GetNameUsr());
    (void)changed.SetLanguage(typed.GetLanguage());
    (void)changed.SetPrivUsr(typed.GetPrivUsr());
    const int rc = Doc()->ModifyUser(changed);
    if (rc == 0) {
      rows_[row] = changed;
      RedrawRow(static_cast<int>(row));
      return;
    }
    // The rows show what the database holds; the dialog what was typed.
    Reload();
    (void)ErrorList().ShowError(StrF(kStrUserUpdateFailed, rc, changed.GetUID().c_str()), rc);
  }
}

void CUserView::Remove() {
  if (Doc() == nullptr || !HasCurrent()) return;
  const int row = CurrentRow();
  const CUser user = rows_[static_cast<std::size_t>(row)];
  if (MessageBox(StrF(kStrUserAskDelete, user.GetUID().c_str()), BoxIcon::kQuestion, BoxButtons::kYesNo) !=
      kAnswerYes)
    return;
  const int rc = Doc()->RemoveUser(user);
  if (rc != 0) {
    (void)ErrorList().ShowError(StrF(kStrUserDeleteFailed, rc, user.GetUID().c_str()), rc);
    return;
  }
  DeleteRow(row);
}

}  // namespace zyn::gui::manager
