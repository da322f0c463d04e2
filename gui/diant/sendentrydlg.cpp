/*
 * Edits the values of one send entry, for a new entry or a changed one. The constructor turns a
 * SendEntryValues into control values, Run() shows the dialog, and Values() turns the controls
 * back into a SendEntryValues. The options start locked; the Change Options button opens them, and
 * from then on the format decides whether record size and record format can be edited, and the
 * label whether serialization can. Handlers that change a value fetch the controls first, set the
 * value and then write all back, so that text being typed survives.
 */
#include "gui/diant/sendentrydlg.h"

#include <cstdlib>
#include <initializer_list>

#include "gui/common/filedlg.h"
#include "gui/common/strings.h"
#include "gui/diant/diastrings.h"

namespace zyn::gui::diant {
namespace {

// The order is tied to the letters "UTFV" in Values(): entry i here stands for letter i there.
// Change both together.
constexpr int kFormats[] = {kIdFormatU, kIdFormatText, kIdFormatFixed, kIdFormatVariable};
// Tied in the same way to the letters "VTXU" in Values().
constexpr int kFtypes[] = {kIdFtypeV, kIdFtypeT, kIdFtypeX, kIdFtypeU};
// The controls that Lock() switches as a block. Record size and the record formats are left out
// because unlocking must not simply enable them: that depends on the chosen format.
constexpr int kOptions[] = {kIdStartTime, kIdTstamp,    kIdLabel,    kIdSerial,        kIdCodeIn,
                            kIdCodeOut,   kIdCodeTable, kIdCodeTableSearch, kIdDisp, kIdFormatText,
                            kIdFormatU,   kIdFormatVariable, kIdFormatFixed, kIdCompress, kIdEncrypt};

// An empty or unknown format falls back to unstructured, so one box of the group is always
// checked.
int FormatControl(const std::string& format) {
  if (format == "T") return kIdFormatText;
  if (format == "F") return kIdFormatFixed;
  if (format == "V") return kIdFormatVariable;
  return kIdFormatU;
}

int FtypeControl(const std::string& ftype) {
  if (ftype == "T") return kIdFtypeT;
  if (ftype == "U") return kIdFtypeU;
  if (ftype == "X") return kIdFtypeX;
  return kIdFtypeV;
}

void SetEnabled(FXWindow* w, bool enabled) {
  if (w == nullptr) return;
  if (enabled)
    w->enable();
  else
    w->disable();
}

}  // namespace

std::string ProposedVdsn(const std::string& dsn) {
  const size_t slash = dsn.find_last_of('/');
  // "/data/out/report.txt" gives "report.txt"; a path ending in a slash gives an empty name. The
  // cut at 26 matches the length limit of the dialog's New File Name field.
  std::string name = slash == std::string::npos ? dsn : dsn.substr(slash + 1);
  if (name.size() > 26) name.resize(26);
  return name;
}

FXIMPLEMENT(CSendEntryDlg, CDialog, nullptr, 0)

CSendEntryDlg::CSendEntryDlg(FXWindow* owner, const SendEntryValues& v, bool change)
    : CDialog(owner, change ? "Update a Send Entry" : "New Send Entry") {
  AddDiaStrings();
  auto* body = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* top = new FXMatrix(body, 3, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(top, kIdSid, "Station ID:", EditSpec{16, EditKind::kUpper, false}, 16);
  AddButton(top, kIdStationButton, "Select ...");
  AddEdit(top, kIdDsn, "File:", EditSpec{254, EditKind::kText, false}, 40);
  AddButton(top, kIdFileSearch, "Search ...");
  AddEdit(top, kIdVdsn, "New File Name:", EditSpec{26, EditKind::kText, false}, 26);
  // Fills the third column, which holds a button in the two rows above.
  new FXFrame(top, 0);
  auto* options = new FXGroupBox(body, "Options", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X);
  AddButton(options, kIdChangeOptions, "Change Options");
  auto* edits = new FXMatrix(options, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(edits, kIdStartTime, "Start Time:", EditSpec{19, EditKind::kText, false}, 20);
  AddEdit(edits, kIdLabel, "Label:", EditSpec{20, EditKind::kText, false}, 20);
  AddEdit(edits, kIdRecordSize, "Record Size:", EditSpec{8, EditKind::kDigits, false}, 8);
  AddEdit(edits, kIdCodeIn, "Input-Code:", EditSpec{3, EditKind::kUpper, false}, 3);
  AddEdit(edits, kIdCodeOut, "Output-Code:", EditSpec{3, EditKind::kUpper, false}, 3);
  AddEdit(edits, kIdCodeTable, "Codetable:", EditSpec{254, EditKind::kText, false}, 30);
  auto row = [options] { return new FXHorizontalFrame(options, LAYOUT_FILL_X); };
  FXComposite* r1 = row();
  AddCheckBox(r1, kIdDisp, "delete after transmission");
  AddCheckBox(r1, kIdSerial, "Serialization");
  AddCheckBox(r1, kIdTstamp, "Timestamp: add");
  FXComposite* r2 = row();
  new FXLabel(r2, "Format:");
  AddCheckBox(r2, kIdFormatU, "Unstructured");
  AddCheckBox(r2, kIdFormatText, "Text");
  AddCheckBox(r2, kIdFormatFixed, "Fixed");
  AddCheckBox(r2, kIdFormatVariable, "Variable");
  FXComposite* r3 = row();
  new FXLabel(r3, "Record Format:");
  AddCheckBox(r3, kIdFtypeV, "Internal");
  AddCheckBox(r3, kIdFtypeT, "Text");
  AddCheckBox(r3, kIdFtypeX, "Native Text");
  AddCheckBox(r3, kIdFtypeU, "Native Binary");
  FXComposite* r4 = row();
  AddCheckBox(r4, kIdEncrypt, "Encryption");
  AddCheckBox(r4, kIdCompress, "Compression");
  AddButton(r4, kIdCodeTableSearch, "Codetable Search ...");
  AddCheckBox(body, kIdSave, "save settings");
  auto* buttons = new FXHorizontalFrame(body, LAYOUT_FILL_X);
  AddOkCancel(buttons);
  AddButton(buttons, kIdSendEntryHelp, "Help");
  AddHelpKeys(*this, kIdSendEntryHelp);

  SetValue(kIdSid, v.sid);
  SetValue(kIdDsn, v.dsn);
  SetValue(kIdVdsn, v.vdsn);
  SetValue(kIdDisp, v.disp == "D" ? "1" : "0");
  SetValue(kIdStartTime, v.inittime);
  SetValue(kIdLabel, v.label);
  SetValue(kIdSerial, v.serial && !v.label.empty() ? "1" : "0");
  SetValue(kIdTstamp, v.tstamp == "Y" ? "1" : "0");
  // These are check boxes, which do not exclude one another, so the group is set as a whole: one
  // box to "1", the others to "0".
  for (int id : kFormats) SetValue(id, id == FormatControl(v.format) ? "1" : "0");
  for (int id : kFtypes) SetValue(id, id == FtypeControl(v.ftype) ? "1" : "0");
  // A missing size becomes 80 and is remembered as the proposal for sized formats. With format U
  // and size 0 the field holds 80, drops to 0 when the options are unlocked, and shows 80 again
  // once Fixed is chosen.
  const int32_t size = v.maxrecl <= 0 ? 80 : v.maxrecl;
  remembered_size_ = std::to_string(size);
  SetValue(kIdRecordSize, remembered_size_);
  SetValue(kIdCodeIn, v.codein);
  SetValue(kIdCodeOut, v.codeout);
  SetValue(kIdCodeTable, v.codetable);
  SetValue(kIdEncrypt, v.encryption ? "1" : "0");
  SetValue(kIdCompress, v.compression ? "1" : "0");
  // Serialisation needs a label; a station is needed at OK (the caller names
  // the failure and runs the dialog again).
  AddValidation([](CDialog& d) {
    if (d.GetValue(kIdLabel).empty()) d.SetValue(kIdSerial, "0");
    // The check only corrects the value; returning true, it never holds back OK.
    return true;
  });
}

int CSendEntryDlg::Run() {
  // A dialog run again after a failed OK starts locked, even if its options were opened before.
  unlocked_ = false;
  create();
  Lock(true);
  return Execute();
}

// Locking is a plain disable of all options. Unlocking enables the block and then lets the format
// and label rules take back what the current values do not allow, so the two rules must come after
// the loop.
void CSendEntryDlg::Lock(bool locked) {
  for (int id : kOptions) SetEnabled(Control(id), !locked);
  if (locked) {
    SetEnabled(Control(kIdRecordSize), false);
    for (int id : kFtypes) SetEnabled(Control(id), false);
    if (Control(kIdChangeOptions) != nullptr) {
      // Needed for a repeated run, as unlocking has hidden the button.
      Control(kIdChangeOptions)->show();
      Control(kIdChangeOptions)->enable();
    }
    return;
  }
  ApplyFormat();
  ApplyLabelRule();
  if (Control(kIdChangeOptions) != nullptr) {
    Control(kIdChangeOptions)->disable();
    Control(kIdChangeOptions)->hide();
  }
  // The hidden button gives up its space, so the layout has to be computed again.
  recalc();
}

void CSendEntryDlg::ApplyLabelRule() {
  FromControls();
  const bool labelled = !GetValue(kIdLabel).empty();
  if (!labelled) SetValue(kIdSerial, "0");
  // Without the test of unlocked_, a label event could enable this box while the options are
  // locked.
  SetEnabled(Control(kIdSerial), labelled && unlocked_);
  ToControls();
}

void CSendEntryDlg::ApplyFormat() {
  FromControls();
  const bool sized = GetValue(kIdFormatFixed) == "1" || GetValue(kIdFormatVariable) == "1";
  const std::string size = GetValue(kIdRecordSize);
  // This compares text, not numbers: "" and the "0" shown for unsized formats fail, "80" passes.
  // So the last real size is kept, and it has to be saved before the field is overwritten below.
  if (size > "0") remembered_size_ = size;
  SetEnabled(Control(kIdRecordSize), sized);
  SetValue(kIdRecordSize, sized ? remembered_size_ : "0");
  for (int id : kFtypes) SetEnabled(Control(id), sized);
  ToControls();
}

// Leaves exactly the box id checked; an id outside the group would clear the whole group.
void CSendEntryDlg::Pick(const int* group, int count, int id) {
  for (int i = 0; i < count; ++i) SetValue(group[i], group[i] == id ? "1" : "0");
}

void CSendEntryDlg::OnCommand(int id) {
  switch (id) {
    case kIdChangeOptions:
      // Set before Lock(false), because ApplyLabelRule() reads it there and would otherwise leave
      // Serialization disabled.
      unlocked_ = true;
      Lock(false);
      return;
    case kIdLabel:
    case kIdSerial:
      ApplyLabelRule();
      return;
    case kIdSave:
      FromControls();
      if (GetValue(kIdSave) == "1") save_ = true;
      return;
    case kIdSendEntryHelp:
      if (help_) help_(kHelpDialogBase + kSendEntryDialogId);
      return;
    case kIdStationButton: {
      // The station list without the line for all stations.
      static const std::vector<std::string> kNone;
      CStationDlg stations(this, stations_ != nullptr ? *stations_ : kNone, false);
      stations.SetHelpHandler(help_);
      const int ok = run_station_dialog ? run_station_dialog(stations) : stations.Execute();
      // Cancel, or OK without a picked line, leaves the station field as it was.
      if (ok != 1 || stations.Chosen().empty()) return;
      FromControls();
      SetValue(kIdSid, stations.Chosen());
      ToControls();
      return;
    }
    case kIdFileSearch:
    case kIdCodeTableSearch: {
      const std::string path = RunFileDialog(
          this, FileDialogSpec{Str(id == kIdFileSearch ? kStrChooseSendFile : kStrChooseCodeTable), "", "",
                               "All Files (*)", "", false});
      if (path.empty()) return;
      FromControls();
      SetValue(id == kIdFileSearch ? kIdDsn : kIdCodeTable, path);
      ToControls();
      return;
    }
    default: break;
  }
  // The arrays become plain pointers here and lose their length, so the 4 below must match the
  // size of both.
  for (const int* group : {kFormats, kFtypes}) {
    for (int i = 0; i < 4; ++i) {
      if (group[i] != id) continue;
      FromControls();
      // A click on a box that is already checked unchecks it; setting the group again restores the
      // check, so the group never ends up empty.
      Pick(group, 4, id);
      ToControls();
      // While locked this is skipped, since it would enable the record size and record format
      // controls.
      if (unlocked_) ApplyFormat();
      return;
    }
  }
}

SendEntryValues CSendEntryDlg::Values() const {
  SendEntryValues v;
  v.sid = GetValue(kIdSid);
  v.dsn = GetValue(kIdDsn);
  v.vdsn = GetValue(kIdVdsn);
  v.disp = GetValue(kIdDisp) == "1" ? "D" : "K";
  v.inittime = GetValue(kIdStartTime);
  v.label = GetValue(kIdLabel);
  // Applies the label rule once more, so the result never asks for serialization without a label.
  v.serial = GetValue(kIdSerial) == "1" && !v.label.empty();
  v.tstamp = GetValue(kIdTstamp) == "1" ? "Y" : "N";
  const char* formats = "UTFV";
  // With Fixed checked, i = 2 matches and gives "F". If no box were checked, the default "U" of
  // the structure would stay.
  for (int i = 0; i < 4; ++i)
    if (GetValue(kFormats[i]) == "1") v.format = std::string(1, formats[i]);
  const char* ftypes = "VTXU";
  for (int i = 0; i < 4; ++i)
    if (GetValue(kFtypes[i]) == "1") v.ftype = std::string(1, ftypes[i]);
  v.maxrecl = static_cast<int32_t>(std::strtol(GetValue(kIdRecordSize).c_str(), nullptr, 10));
  // Needed although ApplyFormat() writes 0 for these formats: if the options were never unlocked,
  // the field still holds the proposed 80.
  if (v.format == "U" || v.format == "T") v.maxrecl = 0;
  v.codein = GetValue(kIdCodeIn);
  v.codeout = GetValue(kIdCodeOut);
  v.codetable = GetValue(kIdCodeTable);
  v.encryption = GetValue(kIdEncrypt) == "1";
  v.compression = GetValue(kIdCompress) == "1";
  return v;
}

}  // namespace zyn::gui::diant
