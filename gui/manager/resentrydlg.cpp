// The resident receive entry dialog.
//
// The edits and the time-stamp check box are CDialog's (kept between runs,
// limited to the record's fields); the station and record-handling lists
// and the three radio groups are the dialog's own widgets.  The lists are
// filled when the dialog first shows an entry, so a run after a refusal
// keeps what was typed.
#include "gui/manager/resentrydlg.h"

#include <algorithm>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/dlgchecks.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {
namespace {

// Edits one resident receive entry: SetEntry loads it into the controls and a few index members,
// and GetEntry or ApplyTo builds the record back from them. The radio groups are drawn from
// disposition_, replace_ and conversion_, which OnCommand changes and ShowRadios displays.
// SetEntry must come before the dialog is shown, because show fills the station and record lists
// from what it stored. On OK, CheckEntry tries the values on a scratch record and, when they pass,
// takes over the texts of the two lists that GetEntry and ApplyTo read later.
enum : int {
  kStrReCaption = 14500,
  kStrReComment,
  kStrReDsnLocal,
  kStrReProgram,
  kStrReStation,
  kStrReTimestamp,
  kStrReVdsn,
  kStrReDispGroup,
  kStrReKeep,
  kStrReDelete,
  kStrReReplaceGroup,
  kStrReReplace,
  kStrReNew,
  kStrReIgnore,
  kStrReTable,
  kStrReConvGroup,
  kStrReConvNone,
  kStrReConvAtoE,
  kStrReConvEtoA,
  kStrReConvTable,
  kStrReRecord,
  kStrReSearch,
  kStrReSearchProgram,
  kStrReStationNote,
  kStrReCancel,
  kStrReHelp,
};

// Each row gives an id its English and German text; & marks the access key.
constexpr StringRow kReDlgStrings[] = {
    {kStrReCaption, "Resident Receive Entry", "Residenter Empfangseintrag"},
    {kStrReComment, "C&omment:", "&Kommentar:"},
    {kStrReDsnLocal, "New &data set name:", "Neuer &Dateiname:"},
    {kStrReProgram, "&Program:", "&Programm:"},
    {kStrReStation, "St&ation:", "St&ation:"},
    {kStrReTimestamp, "&Timestamp", "&Zeitstempel"},
    {kStrReVdsn, "&Virtual data set name:", "&virtueller Dateiname:"},
    {kStrReDispGroup, "Disposition", "Disposition"},
    {kStrReKeep, "&Keep", "&Behalten"},
    {kStrReDelete, "De&lete", "&Löschen"},
    {kStrReReplaceGroup, "Replace", "Ersetzen"},
    {kStrReReplace, "&Replace data set", "Datei e&rsetzen"},
    {kStrReNew, "&New data set", "&Neue Datei"},
    {kStrReIgnore, "&Ignore data set", "Datei &ignorieren"},
    {kStrReTable, "Table:", "Tabelle:"},
    {kStrReConvGroup, "Code conversion:", "Codeumsetzung:"},
    {kStrReConvNone, "none", "keine"},
    {kStrReConvAtoE, "Ascii -> Ebcdic", "Ascii -> Ebcdic"},
    {kStrReConvEtoA, "Ebcdic -> Ascii", "Ebcdic -> Ascii"},
    {kStrReConvTable, "Table", "Tabelle"},
    {kStrReRecord, "Record &handling", "Satz&behandlung"},
    {kStrReSearch, "Search...", "Suchen..."},
    {kStrReSearchProgram, "&Search...", "&Suchen..."},
    {kStrReStationNote, "(Name of sending station)", "(Name der sendenden Station)"},
    {kStrReCancel, "&Cancel", "&Abbruch"},
    {kStrReHelp, "&Help", "&Hilfe"},
};

// The static initialiser registers the texts on the first call and does nothing on later ones. The
// constructor calls this inside the base-class argument, because the caption is looked up before
// the constructor body runs.
void AddReDlgStrings() {
  static const bool added = (AddStrings(kReDlgStrings), AddDialogCheckStrings(), true);
  (void)added;
}

constexpr int kHelpContextBase = 0x20000;

// COMBOBOX_NORMAL leaves the text editable, so a value outside the list can be typed. The sort
// function set here is the one that sortItems in Fill uses.
FXComboBox* EditableCombo(FXComposite* parent, FXObject* target, int id, FXint columns) {
  auto* combo = new FXComboBox(parent, columns, target, SelectorOf(id),
                               COMBOBOX_NORMAL | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X);
  combo->setSortFunc(FXList::ascending);
  return combo;
}

void Fill(FXComboBox* combo, const std::vector<std::string>& items) {
  combo->clearItems();
  for (const std::string& item : items) combo->appendItem(item.c_str());
  combo->sortItems();
  // Between 1 and 8 rows are shown: an empty list still gets 1, 5 items get 5, and 20 items get 8
  // with scrolling.
  combo->setNumVisible(std::clamp(combo->getNumItems(), 1, 8));
}

// An index of -1 matches no button and so clears the whole group.
template <std::size_t N>
void CheckOne(const std::array<FXRadioButton*, N>& buttons, int index) {
  for (std::size_t i = 0; i < N; ++i) buttons[i]->setCheck(static_cast<int>(i) == index);
}

// Turns a one-letter code into its position in letters, with a to z folded to upper case: "d" in
// "KD" gives 1. An empty, longer or unknown value gives -1.
int IndexOfLetter(const std::string& value, const char* letters) {
  if (value.size() != 1) return -1;
  const char c = static_cast<char>(value[0] >= 'a' && value[0] <= 'z' ? value[0] - 'a' + 'A' : value[0]);
  for (int i = 0; letters[i] != '\0'; ++i)
    if (letters[i] == c) return i;
  return -1;
}

}  // namespace

FXIMPLEMENT(CResEntryDlg, CDialog, nullptr, 0)

CResEntryDlg::CResEntryDlg(FXWindow* owner) : CDialog(owner, (AddReDlgStrings(), Str(kStrReCaption))) {
  // Cells fill row by row in the order of creation, three to a row. The empty frames take the
  // third cell of rows without a button or note; without them the following controls would slip
  // one cell to the left.
  auto* grid = new FXMatrix(this, 3, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  new FXLabel(grid, Str(kStrReStation).c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  station_ = EditableCombo(grid, this, kReDlgStation, 16);
  new FXLabel(grid, Str(kStrReStationNote).c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  AddEdit(grid, kReDlgVdsn, Str(kStrReVdsn), EditSpec{26, EditKind::kText, false}, 26);
  new FXFrame(grid, FRAME_NONE);
  AddEdit(grid, kReDlgDsnLocal, Str(kStrReDsnLocal), EditSpec{254, EditKind::kText, false}, 40);
  AddButton(grid, kReDlgSearchDsn, Str(kStrReSearch));
  AddEdit(grid, kReDlgProgram, Str(kStrReProgram), EditSpec{254, EditKind::kText, false}, 40);
  AddButton(grid, kReDlgSearchProgram, Str(kStrReSearchProgram));
  AddEdit(grid, kReDlgComment, Str(kStrReComment), EditSpec{50, EditKind::kText, false}, 40);
  new FXFrame(grid, FRAME_NONE);
  AddCheckBox(this, kReDlgTimestamp, Str(kStrReTimestamp));

  auto* groups = new FXHorizontalFrame(this, LAYOUT_FILL_X);
  auto* disp = new FXGroupBox(groups, Str(kStrReDispGroup).c_str(), GROUPBOX_TITLE_LEFT | FRAME_GROOVE);
  // The position of a button in its array is the index that SetEntry, OnCommand and ApplyTo work
  // with, so a reordering here has to be matched there and in the letter strings.
  disposition_buttons_ = {new FXRadioButton(disp, Str(kStrReKeep).c_str(), this, SelectorOf(kReDlgKeep)),
                          new FXRadioButton(disp, Str(kStrReDelete).c_str(), this, SelectorOf(kReDlgDelete))};
  auto* repl = new FXGroupBox(groups, Str(kStrReReplaceGroup).c_str(), GROUPBOX_TITLE_LEFT | FRAME_GROOVE);
  replace_buttons_ = {new FXRadioButton(repl, Str(kStrReReplace).c_str(), this, SelectorOf(kReDlgReplace)),
                      new FXRadioButton(repl, Str(kStrReNew).c_str(), this, SelectorOf(kReDlgNew)),
                      new FXRadioButton(repl, Str(kStrReIgnore).c_str(), this, SelectorOf(kReDlgIgnore))};
  auto* conv = new FXGroupBox(groups, Str(kStrReConvGroup).c_str(), GROUPBOX_TITLE_LEFT | FRAME_GROOVE);
  conversion_buttons_ = {new FXRadioButton(conv, Str(kStrReConvNone).c_str(), this, SelectorOf(kReDlgConvNone)),
                         new FXRadioButton(conv, Str(kStrReConvAtoE).c_str(), this, SelectorOf(kReDlgConvAtoE)),
                         new FXRadioButton(conv, Str(kStrReConvEtoA).c_str(), this, SelectorOf(kReDlgConvEtoA)),
                         new FXRadioButton(conv, Str(kStrReConvTable).c_str(), this, SelectorOf(kReDlgConvTable))};
  auto* table_row = new FXHorizontalFrame(conv, LAYOUT_FILL_X);
  table_label_ = new FXLabel(table_row, Str(kStrReTable).c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  // The label gets a selector of its own, although it has no target to send messages to.
  table_label_->setSelector(SelectorOf(kReDlgTableLabel));
  auto* table_grid = new FXMatrix(table_row, 3, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(table_grid, kReDlgTable, "", EditSpec{254, EditKind::kText, false}, 20);
  AddButton(table_grid, kReDlgSearchTable, Str(kStrReSearch));

  auto* record_row = new FXHorizontalFrame(this, LAYOUT_FILL_X);
  new FXLabel(record_row, Str(kStrReRecord).c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  record_ = EditableCombo(record_row, this, kReDlgRecord, 12);

  auto* buttons = new FXHorizontalFrame(this, LAYOUT_FILL_X | LAYOUT_SIDE_BOTTOM | PACK_UNIFORM_WIDTH);
  AddButton(buttons, kIdOk, Str(kStrOk));
  AddButton(buttons, kIdCancel, Str(kStrReCancel));
  AddButton(buttons, kReDlgHelp, Str(kStrReHelp));
  // The cast holds because the validation is registered on this very dialog.
  AddValidation([](CDialog& d) { return static_cast<CResEntryDlg&>(d).CheckEntry(); });
  // Starts from an empty new entry, so the index members and fields are set even if the dialog is
  // shown before a caller loads an entry.
  SetEntry(CResEntry(), true);
}

void CResEntryDlg::SetEntry(const CResEntry& entry, bool is_new) {
  SetValue(kReDlgComment, entry.GetCommentRE());
  SetValue(kReDlgProgram, entry.GetBatchJob());
  SetValue(kReDlgVdsn, entry.GetVDSN());
  SetValue(kReDlgDsnLocal, entry.GetDSNLocal());
  SetValue(kReDlgTimestamp, entry.GetFlagTStamp() != 0 ? "1" : "0");
  SetValue(kReDlgTable, entry.GetCodeTable());
  station_text_ = entry.GetSIDSender();
  // An unknown letter leaves -1 here and in replace_: no button is checked, and ApplyTo then
  // writes K and N.
  disposition_ = IndexOfLetter(entry.GetDisp(), "KD");
  replace_ = IndexOfLetter(entry.GetReplace(), "RNI");
  // The leading "-" holds place 0 for no conversion, so A, E and T give 1, 2 and 3, matching the
  // buttons. An empty code gives -1, which the next line turns into 0.
  conversion_ = IndexOfLetter(entry.GetCodeTrans(), "-AET");
  if (conversion_ < 0) conversion_ = 0;
  vftyp_ = entry.GetVFTyp();
  new_entry_ = is_new;
  // Makes the next show fill the lists again for this entry.
  initialised_ = false;
}

// Leaves the sending station and the virtual data set name of entry untouched; GetEntry sets those
// two itself before calling this.
void CResEntryDlg::ApplyTo(CResEntry* entry) const {
  // A value the record refuses cannot pass OK (CheckEntry).
  (void)entry->SetCommentRE(GetValue(kReDlgComment));
  (void)entry->SetBatchJob(GetValue(kReDlgProgram));
  (void)entry->SetDSNLocal(GetValue(kReDlgDsnLocal));
  (void)entry->SetFlagTStamp(GetValue(kReDlgTimestamp) == "1" ? 1 : 0);
  (void)entry->SetDisp(disposition_ == 1 ? "D" : "K");
  static constexpr const char* kReplace[] = {"R", "N", "I"};
  (void)entry->SetReplace(replace_ >= 0 && replace_ <= 2 ? kReplace[replace_] : "N");
  // Index 0 is written as an empty code, not as the "-" that SetEntry also accepts.
  static constexpr const char* kTrans[] = {"", "A", "E", "T"};
  (void)entry->SetCodeTrans(conversion_ >= 1 && conversion_ <= 3 ? kTrans[conversion_] : "");
  (void)entry->SetCodeTable(conversion_ == 3 ? GetValue(kReDlgTable) : "");
  // The text is compared in the current language, as it was put into the list. Since the box can
  // be edited, other text is possible and gives V, like the standard choice.
  const std::string vf = record_text_ == Str(kStrVfSinix) ? "S" : record_text_ == Str(kStrVfText) ? "T" : "V";
  (void)entry->SetVFTyp(vf);
}

// The station comes from station_text_, which holds the loaded sender until CheckEntry accepts the
// one in the box, so a new entry is to be read after OK.
CResEntry CResEntryDlg::GetEntry() const {
  CResEntry entry;
  (void)entry.SetSIDSender(station_text_);
  (void)entry.SetVDSN(GetValue(kReDlgVdsn));
  ApplyTo(&entry);
  return entry;
}

// Runs on every show, also when the dialog reopens after a refusal; initialised_ then keeps the
// lists from being filled again.
void CResEntryDlg::show(FXuint placement) {
  OnInitDialog();
  CDialog::show(placement);
}

void CResEntryDlg::OnInitDialog() {
  if (!initialised_) {
    if (new_entry_) {
      std::vector<std::string> ids = StationIds();
      // Offers "*" next to the known stations; Fill sorts it in with them.
      ids.insert(ids.begin(), "*");
      Fill(station_, ids);
    } else {
      // The station of an existing entry is fixed, so the list holds just that one and the box is
      // disabled below.
      Fill(station_, {station_text_});
    }
    // Set after the fill, which replaces the items; the text need not be one of them.
    station_->setText(station_text_.c_str());
    Fill(record_, {Str(kStrVfStandard), Str(kStrVfSinix), Str(kStrVfText)});
    // "S" gives 0 and "T" gives 1; anything else, V included, gives -1 and shows the standard
    // text.
    const int vf = IndexOfLetter(vftyp_, "ST");
    record_text_ = Str(vf == 0 ? kStrVfSinix : vf == 1 ? kStrVfText : kStrVfStandard);
    record_->setText(record_text_.c_str());
    initialised_ = true;
  }
  // Outside the initialised_ block, so the state is set on each show. Both fields are locked for
  // an existing entry, and ApplyTo does not write them either.
  if (new_entry_) {
    station_->enable();
    Control(kReDlgVdsn)->enable();
  } else {
    station_->disable();
    Control(kReDlgVdsn)->disable();
  }
  ShowRadios();
}

void CResEntryDlg::ShowRadios() {
  CheckOne(disposition_buttons_, disposition_);
  CheckOne(replace_buttons_, replace_);
  CheckOne(conversion_buttons_, conversion_);
  const bool table = conversion_ == 3;
  // Label, field and search button are usable just while conversion by table is chosen. The cast
  // gives the braced list a single element type, which the loop needs.
  for (FXWindow* w : {Control(kReDlgTable), Control(kReDlgSearchTable), static_cast<FXWindow*>(table_label_)}) {
    if (table) w->enable();
    else w->disable();
  }
}

void CResEntryDlg::OnCommand(int id) {
  const auto set_field = [this](int field, const std::string& path) {
    // An empty path means that no file was picked, and the text already in the field stays.
    if (!path.empty()) static_cast<FXTextField*>(Control(field))->setText(path.c_str());
  };
  switch (id) {
    case kReDlgKeep:
    // Taking the index from the id needs the ids of a group to be consecutive and in button order.
    // The same holds for the two groups below: kReDlgIgnore has to be kReDlgReplace + 2 to give 2,
    // the place of "I" in ApplyTo.
    case kReDlgDelete: disposition_ = id - kReDlgKeep; break;
    case kReDlgReplace:
    case kReDlgNew:
    case kReDlgIgnore: replace_ = id - kReDlgReplace; break;
    case kReDlgConvNone:
    case kReDlgConvAtoE:
    case kReDlgConvEtoA:
    case kReDlgConvTable: conversion_ = id - kReDlgConvNone; break;
    case kReDlgSearchProgram:
      // The pickers change a text field and no index, so these cases return without redrawing the
      // radios.
      set_field(kReDlgProgram, PickReadableFile(this, FileDialogSpec{Str(kStrJobSelection), "*.sh", "sh",
                                                                     "Scripts (*.sh)\nAll Files (*)", "", false}));
      return;
    case kReDlgSearchTable:
      set_field(kReDlgTable, PickReadableFile(this, FileDialogSpec{Str(kStrSelectCodeTable), "*", "", "*", "", false}));
      return;
    case kReDlgSearchDsn:
      set_field(kReDlgDsnLocal, PickReadableFile(this, FileDialogSpec{Str(kStrSelectFile), "*", "", "*", "", false}));
      return;
    case kReDlgHelp:
      // Without a handler in help_ the button does nothing.
      if (help_) help_(kHelpContextBase + kResEntryDlgId);
      return;
    default: return;
  }
  ShowRadios();
}

bool CResEntryDlg::CheckEntry() {
  const std::string dsn = GetValue(kReDlgDsnLocal);
  // Checked ahead of the other fields and with a message of its own; the focus goes back to the
  // field to be corrected.
  if (IsInvalidDataSetName(dsn)) {
    (void)MessageBox(StrF(kStrInvalidDsnLocal, dsn.c_str()), BoxIcon::kError, BoxButtons::kOk, "", this);
    Control(kReDlgDsnLocal)->setFocus();
    return false;
  }
  const std::string station = station_->getText().text();
  // The table counts only with conversion 3. Otherwise an empty one is tried, so text left in the
  // disabled field cannot hold up OK; ApplyTo clears the table in the same case.
  const std::string table = conversion_ == 3 ? GetValue(kReDlgTable) : std::string();
  // A scratch record whose setters judge the values. They all run while the list is built, and
  // each row hands its setter's result to AllFieldsTaken with the label and control it belongs to.
  CResEntry probe;
  if (!AllFieldsTaken(
          {{Str(kStrReStation), station_, station, probe.SetSIDSender(station)},
           {Str(kStrReVdsn), Control(kReDlgVdsn), GetValue(kReDlgVdsn), probe.SetVDSN(GetValue(kReDlgVdsn))},
           {Str(kStrReDsnLocal), Control(kReDlgDsnLocal), dsn, probe.SetDSNLocal(dsn)},
           {Str(kStrReProgram), Control(kReDlgProgram), GetValue(kReDlgProgram),
            probe.SetBatchJob(GetValue(kReDlgProgram))},
           {Str(kStrReComment), Control(kReDlgComment), GetValue(kReDlgComment),
            probe.SetCommentRE(GetValue(kReDlgComment))},
           {Str(kStrReTable), Control(kReDlgTable), table, probe.SetCodeTable(table)}},
          this))
    return false;
  if (!CheckProgram(GetValue(kReDlgProgram), this)) {
    Control(kReDlgProgram)->setFocus();
    return false;
  }
  // Taken over only after every check has passed, so a refused OK leaves both members as they were
  // while the boxes keep what was typed.
  station_text_ = station;
  record_text_ = record_->getText().text();
  return true;
}

}  // namespace zyn::gui::manager
