/*
 * Builds two modal dialogs for choosing send entries: one collects station, file name and state,
 * the other lists stations to take one from. The criteria dialog opens the station dialog from its
 * button and copies the chosen id into its own station field. The station dialog gets that id by
 * cutting it out of the picked line, so the line's text is the only link between list and result.
 * Both leave help to a handler set by the caller, and do nothing on a help command when none is
 * set.
 */
#include "gui/diant/selectdlg.h"

#include <fxkeys.h>

#include "gui/common/ids.h"

namespace zyn::gui::diant {

// Works for both line shapes: "    AB12  (Main)" gives "AB12" and "*    (All Stations)" gives "*".
// An empty or all-blank line gives "", which callers take as no choice; a line without a later
// blank gives everything from the first character on.
std::string StationOfLine(const std::string& line) {
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  const size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void AddHelpKeys(CDialog& dialog, int help_id) {
  // An existing table is extended rather than replaced, so keys already in it keep working.
  FXAccelTable* table = dialog.getAccelTable();
  if (table == nullptr) {
    table = new FXAccelTable;
    dialog.setAccelTable(table);
  }
  for (FXuint mods : {FXuint{0}, FXuint{SHIFTMASK}})
    table->addAccel(MKUINT(FX::KEY_F1, mods), &dialog, FXSEL(SEL_COMMAND, SelectorOf(help_id)));
}

FXDEFMAP(CStationDlg) kStationMap[] = {FXMAPFUNC(SEL_COMMAND, CStationDlg::ID_PICK, CStationDlg::onPick)};
FXIMPLEMENT(CStationDlg, CDialog, kStationMap, ARRAYNUMBER(kStationMap))

CStationDlg::CStationDlg(FXWindow* owner, const std::vector<std::string>& lines, bool all_stations)
    : CDialog(owner, "Select Station") {
  auto* body = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  // The fixed pitch keeps ids and descriptions aligned under the caption. The widgets only borrow
  // the font, so the dialog holds it as a member.
  font_ = std::make_unique<FXFont>(getApp(), "courier", 10, FXFont::Normal, FXFont::Straight, FONTENCODING_DEFAULT,
                                   FXFont::NonExpanded, FXFont::Fixed);
  auto* captions = new FXLabel(body, "ID:              Description", nullptr, JUSTIFY_LEFT);
  captions->setFont(font_.get());
  auto* frame = new FXVerticalFrame(body, FRAME_SUNKEN | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_MIN_WIDTH |
                                              LAYOUT_MIN_HEIGHT, 0, 0, 360, 240, 0, 0, 0, 0);
  list_ = new FXList(frame, this, ID_PICK, LIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  list_->setSelector(ID_PICK);
  list_->setFont(font_.get());
  if (all_stations) list_->appendItem("*    (All Stations)");
  for (const std::string& line : lines) list_->appendItem(line.c_str());
  AddOkCancel(body);
  AddHelpKeys(*this, kIdSelHelp);
}

void CStationDlg::OnCommand(int id) {
  if (id == kIdSelHelp && help_) help_(kHelpDialogBase + kStationDialogId);
}

long CStationDlg::onPick(FXObject*, FXSelector, void*) {
  const int i = list_->getCurrentItem();
  // An empty list has no current item (-1); the event is consumed and the dialog stays open.
  if (i < 0) return 1;
  // Must be stored before the accept command below, which ends the modal loop: the caller reads
  // Chosen() as soon as that returns.
  chosen_ = StationOfLine(list_->getItemText(i).text());
  handle(this, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), nullptr);
  return 1;
}

FXIMPLEMENT(CSelectDlg, CDialog, nullptr, 0)

CSelectDlg::CSelectDlg(FXWindow* owner, const std::string& sid, const std::string& vdsn, const std::string& state,
                       bool state_editable, const std::vector<std::string>* stations)
    : CDialog(owner, "Set selection criterias"), stations_(stations), state_editable_(state_editable) {
  auto* body = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* grid = new FXMatrix(body, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(grid, kIdSelSid, "Station-ID:", EditSpec{16, EditKind::kText, false}, 16);
  AddEdit(grid, kIdSelVdsn, "File Name:", EditSpec{26, EditKind::kText, false}, 26);
  AddEdit(grid, kIdSelState, "State Code:", EditSpec{3, EditKind::kText, false}, 3);
  AddButton(body, kIdSelStationButton, "Select...");
  AddCheckBox(body, kIdSelSave, "save settings as default");
  auto* buttons = new FXHorizontalFrame(body, LAYOUT_FILL_X);
  AddOkCancel(buttons);
  AddButton(buttons, kIdSelHelp, "Help");
  AddHelpKeys(*this, kIdSelHelp);
  SetValue(kIdSelSid, sid);
  SetValue(kIdSelVdsn, vdsn);
  SetValue(kIdSelState, state);
}

int CSelectDlg::Run() {
  create();
  if (!state_editable_) Control(kIdSelState)->disable();
  return Execute();
}

void CSelectDlg::OnCommand(int id) {
  if (id == kIdSelHelp) {
    if (help_) help_(kHelpDialogBase + kSelectDialogId);
    return;
  }
  if (id == kIdSelSave) {
    FromControls();
    if (GetValue(kIdSelSave) == "1") save_ = true;
    return;
  }
  if (id != kIdSelStationButton) return;
  // Stands in for a null station list, so the dialog then offers just the line for all stations.
  static const std::vector<std::string> kNone;
  CStationDlg stations(this, stations_ != nullptr ? *stations_ : kNone, true);
  stations.SetHelpHandler(help_);
  const int ok = run_station_dialog ? run_station_dialog(stations) : stations.Execute();
  if (ok != 1 || stations.Chosen().empty()) return;
  // Text typed so far is fetched first; otherwise ToControls() would write older values back over
  // it.
  FromControls();
  SetValue(kIdSelSid, stations.Chosen());
  ToControls();
}

}  // namespace zyn::gui::diant
