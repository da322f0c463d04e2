// The station table view.
//
// Rows are copies of the document's stations, found again by their id.
// Add, Copy and Edit run the station dialog until the station is stored
// (the dialog refuses a taken id or ODETTE id and shows a failed store),
// then the rows are read from the document again.  Disable and Enable hand
// the monitor an operator command while it runs and rewrite the station
// while it is stopped; while it starts or stops they change nothing.

#include "gui/manager/stationview.h"

#include "gui/common/errorlist.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/compare.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/monitorctl.h"
#include "gui/manager/renamedlg.h"
#include "gui/manager/station/stationdlg.h"
#include "gui/shared/opercmd.h"

namespace zyn::gui::manager {

namespace {

// Pixels, as FXHeader counts its sizes.
constexpr int kColumnWidthOdette = 150;

}  // namespace

// The titles stand in the order in which CellsOf returns its five cells; a column added or moved
// here has to change there too, and in what CompareStations makes of the column index.
CStationTableView::CStationTableView()
    : CRecordView<CStation>(RecordViewSpec{kStationTemplate,
                                           {kStrColStation, kStrColComment, kStrColOdetteId, kStrColPhone,
                                            kStrColState},
                                           {kCtxStEdit, kCtxStRemove},
                                           {kCtxStAdd, kCtxStExport},
                                           kStrStNoneSelected}) {}

void CStationTableView::OnInitialUpdate() {
  CRecordView<CStation>::OnInitialUpdate();
  // Header 2 is the ODETTE id, the third title given to the constructor. The count is tested first
  // because the index must name an existing header.
  if (List() != nullptr && List()->getNumHeaders() > 2) List()->setHeaderSize(2, kColumnWidthOdette);
}

// Any non-zero flag reads as disabled, not just the 1 that Suspend sets.
std::string CStationTableView::StateWord(const CStation& s) {
  return s.GetSuspendFlag() != 0 ? "DISABLED" : "ENABLED";
}

// Copies the document's stations into rows_, so a later change in the document shows only after
// another fill. Without a document the table is left empty.
void CStationTableView::FillRows() {
  rows_.clear();
  if (Doc() == nullptr) return;
  default_sort_ = Doc()->StationSortOrder();
  for (const auto& [sid, station] : Doc()->Stations()) rows_.push_back(station);
  // Read again on each fill through a blank station; IsLocalRow compares against this value until
  // the next fill.
  local_sid_ = CStation().GetLocalSID();
}

std::vector<std::string> CStationTableView::CellsOf(const CStation& s) const {
  return {s.GetSID(), s.GetStationName(), s.GetOdetteID(), s.GetPhone(), StateWord(s)};
}

int CStationTableView::Compare(const CStation& a, const CStation& b, int column) const {
  return CompareStations(a, b, column);
}

// An index outside the table is not local. An empty local id matches nothing, otherwise a station
// with an empty id would count as the local one.
bool CStationTableView::IsLocalRow(int row) const {
  return row >= 0 && row < RowCount() && !local_sid_.empty() &&
         rows_[static_cast<std::size_t>(row)].GetSID() == local_sid_;
}

// Names the ids this view adds to those of the base class and refuses the filter command. Enabled
// falls back on this answer, so kCmdFilter is disabled as well.
bool CStationTableView::Takes(int id) const {
  switch (id) {
    case kCmdCopy:
    case kCmdRename:
    case kCmdActivate:
    case kCmdDisable:
    case kCmdEnable:
    case kCtxStCopy:
    case kCtxStRename:
    case kCtxStActivate:
    case kCtxStDisable:
    case kCtxStEnable:
    case kCtxStImport: return true;
    case kCmdFilter: return false;
    default: return CRecordView<CStation>::Takes(id);
  }
}

// Copy and Remove are off for the local station, while Rename, Activate, Disable and Enable stay
// available for it. The context ids test only for the local row; Command still checks for a
// current row before it copies.
bool CStationTableView::Enabled(int id) const {
  switch (id) {
    case kCmdRename:
    case kCmdActivate:
    case kCmdDisable:
    case kCmdEnable: return HasCurrent();
    case kCmdRemove:
    case kCmdCopy: return HasCurrent() && !IsLocalRow(CurrentRow());
    case kCtxStRemove:
    case kCtxStCopy: return !IsLocalRow(CurrentRow());
    default: return Takes(id) && CRecordView<CStation>::Enabled(id);
  }
}

// Returns true for the ids handled here even when nothing was done for want of a current row or a
// document, since the command counts as taken.
bool CStationTableView::Command(int id) {
  switch (id) {
    case kCmdCopy:
      if (RequireCurrent()) Copy();
      return true;
    case kCmdActivate:
      if (RequireCurrent()) Activate();
      return true;
    case kCmdDisable:
    case kCmdEnable:
      if (RequireCurrent()) Suspend(id == kCmdDisable ? 1 : 0);
      return true;
    case kCtxStCopy:
      if (HasCurrent()) Copy();
      return true;
    case kCmdRename:
      if (RequireCurrent()) Rename();
      return true;
    case kCtxStRename:
      if (HasCurrent()) Rename();
      return true;
    case kCtxStActivate:
      if (HasCurrent()) Activate();
      return true;
    case kCtxStDisable:
    case kCtxStEnable:
      if (HasCurrent()) Suspend(id == kCtxStDisable ? 1 : 0);
      return true;
    case kCtxStExport:
      if (Doc() != nullptr) Doc()->ExportStationTable();
      return true;
    case kCtxStImport: Import(); return true;
    default: return CRecordView<CStation>::Command(id);
  }
}

// A row index outside the table gets the commands that need no station.
std::vector<int> CStationTableView::ContextMenu(int row) const {
  if (row >= 0 && row < RowCount())
    return {kCtxStEdit, kCtxStRemove, kCtxStCopy, kCtxStRename, 0, kCtxStActivate, 0, kCtxStDisable, kCtxStEnable};
  return {kCtxStAdd, kCtxStExport, kCtxStImport};
}

void CStationTableView::ReloadDocument() {
  if (Doc() != nullptr) Doc()->ReloadStations();
}

void CStationTableView::Add() {
  if (Doc() == nullptr) return;
  if (EditStation(Owner(), *Doc(), StationEdit::kNew, CStation()) == 1) Refill();
}

void CStationTableView::Copy() {
  // The local row is tested here again, as Command calls this without asking Enabled.
  if (Doc() == nullptr || !HasCurrent() || IsLocalRow(CurrentRow())) return;
  // A copy, not a reference: FillRows clears rows_, and a refill during the dialog would leave a
  // reference dangling.
  const CStation source = rows_[static_cast<std::size_t>(CurrentRow())];
  if (EditStation(Owner(), *Doc(), StationEdit::kCopy, source) == 1) Refill();
}

// Unlike Copy and Remove, this accepts the local station.
void CStationTableView::Edit() {
  if (Doc() == nullptr || !HasCurrent()) return;
  const CStation station = rows_[static_cast<std::size_t>(CurrentRow())];
  if (EditStation(Owner(), *Doc(), StationEdit::kChange, station) == 1) Refill();
}

void CStationTableView::Remove() {
  if (Doc() == nullptr || !HasCurrent()) return;
  const int row = CurrentRow();
  if (IsLocalRow(row)) {
    (void)MessageBox(Str(kStrStLocalNoDelete), BoxIcon::kError, BoxButtons::kOk, "", Owner());
    return;
  }
  const CStation station = rows_[static_cast<std::size_t>(row)];
  if (MessageBox(StrF(kStrStAskDelete, station.GetSID().c_str()), BoxIcon::kQuestion, BoxButtons::kYesNo, "",
                 Owner()) != kAnswerYes)
    return;
  // The document goes first and the row follows only on 0, so a failed removal leaves the station
  // listed.
  const int rc = Doc()->RemoveStation(station);
  if (rc != 0) {
    (void)ErrorList().ShowError(StrF(kStrStRemoveFailed, rc, station.GetSID().c_str()), rc);
    return;
  }
  DeleteRow(row);
}

void CStationTableView::Rename() {
  if (Doc() == nullptr || !HasCurrent()) return;
  const CStation station = rows_[static_cast<std::size_t>(CurrentRow())];
  std::string renamed;
  if (RenameStation(Owner(), *Doc(), station, &renamed) != 1) {
    Refill();  // the rows as the database holds them
    return;
  }
  // The new id may sort to another place, so the old row index no longer counts; the station is
  // looked up by its new id after the refill.
  Refill();
  for (int row = 0; row < RowCount(); ++row)
    if (rows_[static_cast<std::size_t>(row)].GetSID() == renamed) SetCurrentRow(row);
  // The view's current row and the list's own current item are separate, so the list is moved to
  // match.
  if (HasCurrent() && List() != nullptr) {
    List()->setCurrentItem(CurrentRow());
    List()->selectItem(CurrentRow());
  }
}

// Only enters the command; the rows are neither changed nor read again.
void CStationTableView::Activate() {
  if (Doc() == nullptr || !HasCurrent()) return;
  const std::string sid = rows_[static_cast<std::size_t>(CurrentRow())].GetSID();
  // A failed store is shown by the document.
  (void)Doc()->EnterOperatorCommand("ACTIVATE SID=" + COperCmd::QuotedValue(sid));
}

// For flag 1, a running monitor gets HOLDCMD and ModifyStation is not called; a stopped one gets
// no command and the station is stored through ModifyStation. In both cases the row changes only
// after that step returned 0.
void CStationTableView::Suspend(int16_t flag) {
  if (Doc() == nullptr || !HasCurrent()) return;
  const int row = CurrentRow();
  // Loaded once, so that the tests below agree. With a second load, a monitor stopping in between
  // could lead to both the command and the store.
  const int state = MonitorState().load();
  if (state != zyn::service::kMonitorRunning && state != zyn::service::kMonitorStopped) {
    (void)MessageBox(Str(kStrStMonitorChanging), BoxIcon::kInformation, BoxButtons::kOk, "", Owner());
    return;
  }
  // The flag is set on a copy, so an early return leaves the row showing its former state.
  CStation station = rows_[static_cast<std::size_t>(row)];
  const std::string sid = station.GetSID();
  if (state == zyn::service::kMonitorRunning) {
    // The monitor holds or frees the station itself; a failed store is shown.
    const std::string verb = flag != 0 ? "HOLDCMD" : "FREECMD";
    if (Doc()->EnterOperatorCommand(verb + " SID=" + COperCmd::QuotedValue(sid)) != 0) return;
  }
  (void)station.SetSuspendFlag(flag);
  if (flag == 0) (void)station.FreeSuspendedCommands();
  if (state == zyn::service::kMonitorStopped) {
    const int rc = Doc()->ModifyStation(station);
    if (rc != 0) {
      (void)ErrorList().ShowError(StrF(flag != 0 ? kStrStDisableFailed : kStrStEnableFailed, rc, sid.c_str()), rc);
      return;
    }
  }
  // Replaced in place without a refill. With a running monitor the row thus shows the requested
  // state, not one read back.
  rows_[static_cast<std::size_t>(row)] = station;
  RedrawRow(row);
}

void CStationTableView::Import() {
  if (Doc() == nullptr) return;
  Doc()->ImportStationTable();
  // The rows are copies and know nothing of the import until they are loaded again; this happens
  // whatever the import's outcome.
  Reload();
}

}  // namespace zyn::gui::manager
