// The job-start view.
//
// Rows are copies of the document's entries; a refill finds the current
// entry again by the fields that name it (file, sender, stations, send
// attempts), since a change stores it under a new command number.  An edit
// sets only program and comment on the stored entry, so sender user,
// creator and the naming fields go back unchanged.

#include "gui/manager/jobstartview.h"

#include "gui/common/errorlist.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/jobstartdlg.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {

CJobStartAfterSendRequestView::CJobStartAfterSendRequestView()
    : CRecordView<CJobStart>(RecordViewSpec{kJobStartTemplate,
                                            {kStrColSender, kStrColTarget, kStrColVdsn, kStrColProgram,
                                             kStrColComment, kStrColLastUsed},
                                            {kCtxJsEdit, kCtxJsRemove},
                                            {kCtxJsAdd, kCtxJsOperCmd},
                                            kStrJsNoneSelected}) {
  default_sort_ = 1;  // the target station
  SetFilter(&filters_);
}

void CJobStartAfterSendRequestView::FillRows() {
  rows_.clear();
  if (Doc() == nullptr) return;
  for (const auto& [cn, entry] : Doc()->JobStarts())
    if (filters_.Matches(entry.GetSIDReceiver(), entry.GetVDSN())) rows_.push_back(entry);
}

std::vector<std::string> CJobStartAfterSendRequestView::CellsOf(const CJobStart& e) const {
  return {e.GetSIDSender(), e.GetSIDReceiver(), e.GetVDSN(), e.GetBatchJob(), e.GetCommentJS(), e.GetDTLastUsed()};
}

std::string CJobStartAfterSendRequestView::Key(std::size_t row) const {
  // A change numbers the entry anew; the fields that name it stay.
  const CJobStart& e = rows_[row];
  return e.GetVDSN() + '\n' + e.GetUIDSender() + '\n' + e.GetSIDSender() + '\n' + e.GetSIDReceiver() + '\n' +
         std::to_string(e.GetCntSendAtt());
}

void CJobStartAfterSendRequestView::ReloadDocument() {
  if (Doc() != nullptr) Doc()->ReloadJobStarts();
}

void CJobStartAfterSendRequestView::Add() {
  if (Doc() == nullptr) return;
  CJobStartDlg dialog(Owner());
  dialog.SetHelpHandler(help_);
  dialog.SetEntry(CJobStart(), true);
  while (dialog.Run() == 1) {
    const CJobStart entry = dialog.GetEntry();
    const int rc = Doc()->AddJobStart(entry);
    if (rc == 0) break;
    (void)ErrorList().ShowError(
        StrF(kStrJsCreateFailed, rc, entry.GetSIDReceiver().c_str(), entry.GetVDSN().c_str()), rc);
  }
  Reload();
}

void CJobStartAfterSendRequestView::Edit() {
  if (Doc() == nullptr || !HasCurrent()) return;
  const auto row = static_cast<std::size_t>(CurrentRow());
  CJobStartDlg dialog(Owner());
  dialog.SetHelpHandler(help_);
  dialog.SetEntry(rows_[row], false);
  while (dialog.Run() == 1) {
    // Only the program and the comment change; the fields naming the
    // entry and its creator stay as stored.
    CJobStart changed = rows_[row];
    const CJobStart typed = dialog.GetEntry();
    (void)changed.SetBatchJob(typed.GetBatchJob());
    (void)changed.SetCommentJS(typed.GetCommentJS());
    const int rc = Doc()->ModifyJobStart(changed);
    if (rc == 0) {
      // The document has read the entry under its new number.
      Refill();
      return;
    }
    (void)ErrorList().ShowError(
        StrF(kStrJsUpdateFailed, rc, changed.GetSIDReceiver().c_str(), changed.GetVDSN().c_str()), rc);
  }
}

void CJobStartAfterSendRequestView::Remove() {
  if (Doc() == nullptr || !HasCurrent()) return;
  const int row = CurrentRow();
  const CJobStart entry = rows_[static_cast<std::size_t>(row)];
  if (MessageBox(StrF(kStrJsAskDelete, static_cast<int>(entry.GetCN())), BoxIcon::kQuestion, BoxButtons::kYesNo) ==
      kAnswerYes) {
    const int rc = Doc()->RemoveJobStart(entry);
    if (rc != 0)
      (void)ErrorList().ShowError(
          StrF(kStrJsDeleteFailed, rc, entry.GetSIDReceiver().c_str(), entry.GetVDSN().c_str()), rc);
    else
      DeleteRow(row);
  }
  Reload();
}

}  // namespace zyn::gui::manager
