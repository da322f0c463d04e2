// The rename of a station.
#include "gui/manager/renamedlg.h"

#include "gui/common/errorlist.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/waitcursor.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/station/stationstrings.h"
#include "gui/shared/opercmd.h"
#include "platform/registry/registry.h"

namespace zyn::gui::manager {

namespace {

namespace reg = zyn::registry;

// Moves a station to a new id, from the dialog that asks for it to the records of others that name
// the station. RenameStation repeats CRenameStationDlg until the id is free; RenameStationTo then
// makes numbered writes whose order matters: LID and LocSID for the local station, then add,
// remove and modify of the station itself. When one of these fails, the earlier ones are rolled
// back and its code is returned. CarryDependants comes last, once the station stands under its new
// id, and its failures are collected rather than undoing the rename.
constexpr const char* kParametersKey = "SOFTWARE\\morvel\\zyn\\5.07.16\\parameters";
constexpr int kRegistryFailed = 181;

// A value that SetValue refuses does not reach the database; the first non-zero code is the
// result.
int WriteLid(const std::string& sid) {
  CParms lid("LID");
  const int rc = lid.SetValue(sid.c_str());
  return rc != 0 ? rc : lid.WriteParmIntoDB();
}

int WriteLocSid(const std::string& sid) {
  // The registry's result becomes 0 or kRegistryFailed, so that step can treat it like the code of
  // a database write.
  return reg::set_string(reg::Hive::kMachine, kParametersKey, "LocSID", sid) == reg::kRegOk ? 0 : kRegistryFailed;
}

// The station as it stands with id sid (and its routes through itself).
CStation Renamed(const CStation& station, const std::string& new_id, bool local) {
  CStation s = station;
  const std::string old_id = station.GetSID();
  (void)s.SetSID(new_id.c_str());
  // st is a copy, so the new NETID counts only once SetST has put it back.
  CTableST st = s.GetST();
  (void)st.SetNETID(new_id.c_str());
  s.SetST(st);
  // The local station becomes its own neighbour. A partner follows only if it was routed through
  // itself: renaming A to B turns neighbour A into B, but leaves neighbour C alone.
  if (local || s.GetRT().GetSIDNEIGHB() == old_id) (void)s.SetNeighbourSID(new_id.c_str());
  return s;
}

CStation WithOdetteId(CStation s, const std::string& odette) {
  CTableOP op = s.GetOP();
  (void)op.SetODETTEID(odette.c_str());
  s.SetOP(op);
  return s;
}

// The dependants: receive entries by sending station, job starts by
// receiving station, routes of other stations.  Each entry is created
// under the new id before the old one goes.
void CarryDependants(COperatorConsoleDoc& doc, const std::string& old_id, const std::string& new_id,
                     std::vector<std::string>* not_carried) {
  const auto note = [&](const std::string& line) {
    if (not_carried != nullptr) not_carried->push_back(line);
  };
  doc.ReloadResEntries();
  // The writes go through copies of the entry, straight to the database; the reload after the loop
  // brings the document in line.
  for (const auto& [cn, entry] : doc.ResEntries()) {
    if (entry.GetSIDSender() != old_id) continue;
    CResEntry moved = entry;
    (void)moved.SetSIDSender(new_id);
    CResEntry old = entry;
    // A failed create skips the delete, so the old entry survives. Either failure gives one line,
    // such as "RE A FILE1" for sender A.
    if (moved.CreateReceiveEntryDB() != 0 || old.DeleteReceiveEntryDB() != 0)
      note("RE " + old_id + " " + entry.GetVDSN());
  }
  doc.ReloadResEntries();
  doc.ReloadJobStarts();
  for (const auto& [cn, job] : doc.JobStarts()) {
    if (job.GetSIDReceiver() != old_id) continue;
    CJobStart moved = job;
    (void)moved.SetSIDReceiver(new_id);
    CJobStart old = job;
    if (moved.CreateJobStartEntryDB() != 0 || old.DeleteJobStartEntryDB() != 0)
      note("JS " + old_id + " " + job.GetVDSN());
  }
  doc.ReloadJobStarts();
  // Copies are gathered first, because ModifyStation works on the document whose stations this
  // loop walks. The renamed station is skipped: Renamed has already set its route.
  std::vector<CStation> routed;
  for (const auto& [sid, other] : doc.Stations())
    if (sid != new_id && other.GetRT().GetSIDNEIGHB() == old_id) routed.push_back(other);
  for (CStation& other : routed) {
    (void)other.SetNeighbourSID(new_id.c_str());
    if (doc.ModifyStation(other) != 0) note("RT " + other.GetSID());
  }
}

}  // namespace

CRenameStationDlg::CRenameStationDlg(FXWindow* owner) : CDialog(owner, Str(kStrRenameCaption)) {
  auto* row = new FXHorizontalFrame(this, LAYOUT_FILL_X);
  AddEdit(row, kRenameDlgName, Str(kStrRenameNewName), EditSpec{16, EditKind::kUpper, true}, 20);
  AddOkCancel(this);
}

int CRenameStationDlg::Run(const std::string& name) {
  SetValue(kRenameDlgName, name);
  // The window must exist before the field can take the focus, and the text must be set before
  // selectAll can select it.
  if (id() == 0) create();
  if (auto* field = dynamic_cast<FXTextField*>(Control(kRenameDlgName))) {
    field->setFocus();
    field->selectAll();
  }
  return Execute();
}

// station is taken by value, since it has to outlive its removal from the document to be written
// back if the last write fails.
int RenameStationTo(COperatorConsoleDoc& doc, const CStation station, const std::string& new_id,
                    std::vector<std::string>* not_carried, const RenameFault& fault) {
  const std::string old_id = station.GetSID();
  const std::string lid = CStation().GetLocalSID();
  const bool local = !lid.empty() && lid == old_id;
  int write = 0;
  // Counts the write before asking fault, so a partner's add is write 1 and the local station's is
  // write 3. A code from fault stands in for the write, which is then not made.
  const auto step = [&](const std::function<int()>& run) {
    ++write;
    if (fault) {
      if (const int rc = fault(write); rc != 0) return rc;
    }
    return run();
  };
  std::string old_locsid;
  // Read before the first write, while the old value is still there to be restored.
  const bool had_locsid = reg::get_string(reg::Hive::kMachine, kParametersKey, "LocSID", old_locsid) == reg::kRegOk;
  const auto restore_local = [&](bool locsid_written) {
    if (!local) return;
    (void)WriteLid(old_id);
    if (locsid_written && had_locsid) (void)WriteLocSid(old_locsid);
  };
  if (local) {
    if (const int rc = step([&] { return WriteLid(new_id); }); rc != 0) {
      restore_local(false);
      return rc;
    }
    if (const int rc = step([&] { return WriteLocSid(new_id); }); rc != 0) {
      restore_local(true);
      return rc;
    }
  }
  const CStation renamed = Renamed(station, new_id, local);
  // The new station with a placeholder ODETTE id while the old one holds
  // the real one.
  if (const int rc = step([&] { return doc.AddStation(WithOdetteId(renamed, kRenamePlaceholderOdetteId)); });
      rc != 0) {
    (void)doc.RemoveStation(renamed);
    restore_local(true);
    return rc;
  }
  // The old station goes before the modify, which can then give the real ODETTE id to the new one.
  if (const int rc = step([&] { return doc.RemoveStation(station); }); rc != 0) {
    (void)doc.RemoveStation(renamed);
    restore_local(true);
    return rc;
  }
  if (const int rc = step([&] { return doc.ModifyStation(renamed); }); rc != 0) {
    // The old station comes back as it was.
    (void)doc.RemoveStation(renamed);
    (void)doc.AddStation(station);
    restore_local(true);
    return rc;
  }
  CarryDependants(doc, old_id, new_id, not_carried);
  return 0;
}

int RenameStation(FXWindow* owner, COperatorConsoleDoc& doc, const CStation station, std::string* renamed_to,
                  const RenameFault& fault) {
  AddStationStrings();
  const std::string old_id = station.GetSID();
  CRenameStationDlg dialog(owner);
  std::string name = old_id;
  for (;;) {
    if (dialog.Run(name) == 0) return 0;
    name = dialog.Name();
    // An id already in the document is refused and offered again for editing; that includes the
    // unchanged old id while its station is listed.
    if (doc.Stations().count(name) == 0) break;
    (void)MessageBox(Str(kStrStationExists), BoxIcon::kError, BoxButtons::kOk, "", owner);
  }
  std::vector<std::string> not_carried;
  const int rc = [&] {
    // The lambda's scope ends the wait cursor before a message box opens.
    CWaitCursor wait;
    return RenameStationTo(doc, station, name, &not_carried, fault);
  }();
  if (rc != 0) {
    (void)ErrorList().ShowError(StrF(kStrRenameFailed, rc, old_id.c_str()), rc);
    return 0;
  }
  if (renamed_to != nullptr) *renamed_to = name;
  if (!not_carried.empty()) {
    std::string lines;
    for (const std::string& line : not_carried) lines += "\n" + line;
    (void)MessageBox(StrF(kStrRenameNotCarried, name.c_str()) + lines, BoxIcon::kExclamation, BoxButtons::kOk, "",
                     owner);
  }
  return 1;
}

}  // namespace zyn::gui::manager
