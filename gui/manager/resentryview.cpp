// The receive-entry view.
//
// Rows are copies of the document's entries; a refill finds the current
// entry again by station and virtual file name, since a change retires the
// entry and stores it under a new command number.  An edit applies the
// dialog's fields to the stored entry, so what the dialog does not show
// (compression, encryption, creator) is written back as it was read.

#include "gui/manager/resentryview.h"

#include "gui/common/errorlist.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/waitcursor.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/resentrydlg.h"

namespace zyn::gui::manager {

CResidentReceiveEntryView::CResidentReceiveEntryView()
    : CRecordView<CResEntry>(RecordViewSpec{kResEntryTemplate,
                                            {kStrColStation, kStrColVdsn, kStrColProgram, kStrColComment,
                                             kStrColLastUsed},
                                            {kCtxReEdit, kCtxReRemove},
                                            {kCtxReAdd, kCtxReOperCmd},
                                            kStrReNoneSelected}) {
  reload_after_menu_remove_ = true;
  SetFilter(&filters_);
}

void CResidentReceiveEntryView::FillRows() {
  rows_.clear();
  if (Doc() == nullptr) return;
  for (const auto& [cn, entry] : Doc()->ResEntries())
    if (filters_.Matches(entry.GetSIDSender(), entry.GetVDSN())) rows_.push_back(entry);
}

std::vector<std::string> CResidentReceiveEntryView::CellsOf(const CResEntry& e) const {
  return {e.GetSIDSender(), e.GetVDSN(), e.GetBatchJob(), e.GetCommentRE(), e.GetDTLastUsed()};
}

std::string CResidentReceiveEntryView::Key(std::size_t row) const {
  // A change numbers the entry anew; station and file name stay.
  return rows_[row].GetSIDSender() + '\n' + rows_[row].GetVDSN();
}

void CResidentReceiveEntryView::ReloadDocument() {
  if (Doc() != nullptr) Doc()->ReloadResEntries();
}

void CResidentReceiveEntryView::Add() {
  if (Doc() == nullptr) return;
  CResEntryDlg dialog(Owner());
  dialog.SetHelpHandler(help_);
  dialog.SetEntry(CResEntry(), true);
  while (dialog.Run() == 1) {
    const CResEntry entry = dialog.GetEntry();
    const int rc = Doc()->AddResEntry(entry);
    if (rc == 0) break;
    (void)ErrorList().ShowError(
        StrF(kStrReCreateFailed, rc, entry.GetSIDSender().c_str(), entry.GetVDSN().c_str()), rc);
  }
  Reload();
}

void CResidentReceiveEntryView::Edit() {
  if (Doc() == nullptr || !HasCurrent()) return;
  const auto row = static_cast<std::size_t>(CurrentRow());
  CResEntryDlg dialog(Owner());
  dialog.SetHelpHandler(help_);
  dialog.SetEntry(rows_[row], false);
  while (dialog.Run() == 1) {
    // The dialog's fields on the stored entry: its key, its creator and
    // its compression and encryption flags stay.
    CResEntry changed = rows_[row];
    dialog.ApplyTo(&changed);
    const int rc = Doc()->ModifyResEntry(changed);
    if (rc == 0) {
      // The document has read the entry under its new number.
      Refill();
      return;
    }
    (void)ErrorList().ShowError(
        StrF(kStrReUpdateFailed, rc, changed.GetSIDSender().c_str(), changed.GetVDSN().c_str()), rc);
  }
}

void CResidentReceiveEntryView::Remove() {
  if (Doc() == nullptr || !HasCurrent()) return;
  const int row = CurrentRow();
  const CResEntry entry = rows_[static_cast<std::size_t>(row)];
  if (MessageBox(StrF(kStrReAskDelete, entry.GetSIDSender().c_str(), entry.GetVDSN().c_str()), BoxIcon::kQuestion,
                 BoxButtons::kYesNo) != kAnswerYes)
    return;
  const int rc = [&] {
    CWaitCursor wait;
    return Doc()->RemoveResEntry(entry);
  }();
  if (rc != 0) {
    (void)ErrorList().ShowError(
        StrF(kStrReDeleteFailed, rc, entry.GetSIDSender().c_str(), entry.GetVDSN().c_str()), rc);
    return;
  }
  DeleteRow(row);
}

}  // namespace zyn::gui::manager
