// The job-start dialog.
//
// The edits are CDialog's (values kept between runs, limits and digits
// checked at OK); the station lists, the radio buttons and the spin are
// the dialog's own widgets.  The station lists are filled when the dialog
// first shows an entry, so a run after a refusal keeps what was typed.
#include "gui/manager/jobstartdlg.h"

#include <algorithm>
#include <cstdlib>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/dlgchecks.h"
#include "gui/manager/mgrstrings.h"
#include "gui/shared/user.h"

namespace zyn::gui::manager {
namespace {

// Each id takes the next number, 14700 to 14713, so one inserted in the middle shifts those after
// it; each also needs its row in kJsDlgStrings.
enum : int {
  kStrJsCaption = 14700,
  kStrJsSender,
  kStrJsTarget,
  kStrJsVdsn,
  kStrJsGroup,
  kStrJsError,
  kStrJsSuccess,
  kStrJsAttempts,
  kStrJsProgram,
  kStrJsBrowse,
  kStrJsComment,
  kStrJsCancel,
  kStrJsHelp,
  kStrJsAttemptsRange,
};

constexpr StringRow kJsDlgStrings[] = {
    {kStrJsCaption, "Jobstart after Send Attempt", "Programmstart nach Sendeversuch"},
    {kStrJsSender, "&Sending station:", "&Sendestation:"},
    {kStrJsTarget, "&Target station:", "&Zielstation:"},
    {kStrJsVdsn, "Virtual &data set name:", "virtueller &Dateiname:"},
    {kStrJsGroup, "Jobstart after:", "ProgrammStart nach:"},
    {kStrJsError, "&Error", "&Fehler"},
    {kStrJsSuccess, "&Success", "&Erfolg"},
    {kStrJsAttempts, "Send &attempts:", "&Sendeversuche:"},
    {kStrJsProgram, "&Program:", "&Programm:"},
    {kStrJsBrowse, "Searc&h ...", "Suc&hen ..."},
    {kStrJsComment, "C&omment:", "&Kommentar:"},
    {kStrJsCancel, "&Cancel", "&Abbruch"},
    {kStrJsHelp, "Help", "Hilfe"},
    {kStrJsAttemptsRange, "With 'Error' the send attempts have to be a number from 1 to 100.",
     "Bei 'Fehler' müssen die Sendeversuche eine Zahl von 1 bis 100 sein."},
};

void AddJsDlgStrings() {
  // The static's initialiser runs once, however many dialogs are built. The constructor calls this
  // inside the base-class argument because Str needs the caption registered before CDialog is
  // constructed.
  static const bool added = (AddStrings(kJsDlgStrings), AddDialogCheckStrings(), true);
  (void)added;
}

constexpr int kHelpContextBase = 0x20000;

FXComboBox* StationCombo(FXComposite* parent, FXObject* target, int id) {
  auto* combo = new FXComboBox(parent, 16, target, SelectorOf(id),
                               COMBOBOX_NORMAL | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X);
  combo->setNumVisible(8);
  return combo;
}

// Replaces the items and sorts them. The drop-down shows between 1 and 8 rows: 3 stations give 3,
// 20 give 8, and an empty list still gives 1.
void FillStations(FXComboBox* combo, const std::vector<std::string>& ids) {
  combo->clearItems();
  for (const std::string& id : ids) combo->appendItem(id.c_str());
  combo->setSortFunc(FXList::ascending);
  combo->sortItems();
  combo->setNumVisible(std::clamp(combo->getNumItems(), 1, 8));
}

}  // namespace

FXIMPLEMENT(CJobStartDlg, CDialog, nullptr, 0)

CJobStartDlg::CJobStartDlg(FXWindow* owner) : CDialog(owner, (AddJsDlgStrings(), Str(kStrJsCaption))) {
  auto* grid = new FXMatrix(this, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  new FXLabel(grid, Str(kStrJsSender).c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  sender_ = StationCombo(grid, this, kJsDlgSender);
  new FXLabel(grid, Str(kStrJsTarget).c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  target_ = StationCombo(grid, this, kJsDlgTarget);
  AddEdit(grid, kJsDlgVdsn, Str(kStrJsVdsn), EditSpec{26, EditKind::kText, false}, 26);

  auto* group = new FXGroupBox(this, Str(kStrJsGroup).c_str(), GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X);
  auto* row = new FXHorizontalFrame(group, LAYOUT_FILL_X);
  error_ = new FXRadioButton(row, Str(kStrJsError).c_str(), this, SelectorOf(kJsDlgError));
  success_ = new FXRadioButton(row, Str(kStrJsSuccess).c_str(), this, SelectorOf(kJsDlgSuccess));
  AddEdit(row, kJsDlgAttempts, Str(kStrJsAttempts), EditSpec{3, EditKind::kDigits, false}, 4);
  spin_ = new FXSpinner(row, 0, this, SelectorOf(kJsDlgSpin), SPIN_NOTEXT | FRAME_NONE);
  // The same range that CheckEntry accepts and OnInitDialog clamps to; the three must change
  // together.
  spin_->setRange(1, 100);

  auto* lower = new FXMatrix(this, 3, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(lower, kJsDlgProgram, Str(kStrJsProgram), EditSpec{254, EditKind::kText, false}, 40);
  AddButton(lower, kJsDlgBrowse, Str(kStrJsBrowse));
  AddEdit(lower, kJsDlgComment, Str(kStrJsComment), EditSpec{50, EditKind::kText, false}, 40);

  auto* buttons = new FXHorizontalFrame(this, LAYOUT_FILL_X | LAYOUT_SIDE_BOTTOM | PACK_UNIFORM_WIDTH);
  AddButton(buttons, kIdOk, Str(kStrOk));
  AddButton(buttons, kIdCancel, Str(kStrJsCancel));
  AddButton(buttons, kJsDlgHelp, Str(kStrJsHelp));
  // The dialog handed to the check is the one it was added to, so the downcast holds.
  AddValidation([](CDialog& d) { return static_cast<CJobStartDlg&>(d).CheckEntry(); });
  // Gives the choice, the station texts and the edits defined values even if Run comes before the
  // caller's own SetEntry.
  SetEntry(CJobStart(), true);
}

// Sets the edits at once but only remembers the station texts: clearing initialised_ makes the
// next showing rebuild both lists and put the texts in.
void CJobStartDlg::SetEntry(const CJobStart& entry, bool is_new) {
  SetValue(kJsDlgProgram, entry.GetBatchJob());
  SetValue(kJsDlgComment, entry.GetCommentJS());
  SetValue(kJsDlgVdsn, entry.GetVDSN());
  SetValue(kJsDlgAttempts, std::to_string(entry.GetCntSendAtt()));
  sender_text_ = entry.GetSIDSender();
  target_text_ = entry.GetSIDReceiver();
  // The choice is derived from the count: 0 attempts select "Success" (1), 5 attempts select
  // "Error" (0).
  start_after_ = entry.GetCntSendAtt() < 1 ? 1 : 0;
  new_entry_ = is_new;
  initialised_ = false;
}

// Takes the stations from the texts kept by SetEntry or the last accepted CheckEntry, not from the
// combos. With "Success" the count is 0 whatever the attempts edit holds.
CJobStart CJobStartDlg::GetEntry() const {
  CJobStart entry;
  // A value the record refuses cannot pass OK (CheckEntry).
  (void)entry.SetCommentJS(GetValue(kJsDlgComment));
  (void)entry.SetCntSendAtt(start_after_ == 1 ? 0 : std::atoi(GetValue(kJsDlgAttempts).c_str()));
  (void)entry.SetBatchJob(GetValue(kJsDlgProgram));
  (void)entry.SetVDSN(GetValue(kJsDlgVdsn));
  (void)entry.SetSIDSender(sender_text_);
  (void)entry.SetSIDReceiver(target_text_);
  // A login of 21 or more characters is not offered to the record, so the creator stays as a new
  // record has it.
  const std::string login = EffectiveUserName();
  if (login.size() <= 20) (void)entry.SetUIDCreator(login);
  return entry;
}

int CJobStartDlg::Run() { return Execute(); }

void CJobStartDlg::show(FXuint placement) {
  OnInitDialog();
  CDialog::show(placement);
}

// Runs before each showing. Only the part under initialised_ is limited to the first showing after
// SetEntry; the spin, the enabling and the radio buttons are derived again each time.
void CJobStartDlg::OnInitDialog() {
  if (!initialised_) {
    if (new_entry_) {
      std::vector<std::string> ids = StationIds();
      ids.insert(ids.begin(), "*");
      FillStations(sender_, ids);
      FillStations(target_, ids);
    } else {
      // The combos are disabled below for an existing entry, so its own station is the only item
      // needed.
      FillStations(sender_, {sender_text_});
      FillStations(target_, {target_text_});
    }
    // The texts go in after the filling, because changing a combo's items can change its text too.
    sender_->setText(sender_text_.c_str());
    target_->setText(target_text_.c_str());
    initialised_ = true;
  }
  // The spin continues from the number in the edit. The 0 of a "Success" entry, or an empty text,
  // becomes 1, and 150 becomes 100.
  const int attempts = std::atoi(GetValue(kJsDlgAttempts).c_str());
  spin_->setValue(std::clamp(attempts, 1, 100));
  // These fields name the entry and are open only while it is new. Program and comment are not in
  // the list and so stay editable.
  for (FXWindow* w : {static_cast<FXWindow*>(sender_), static_cast<FXWindow*>(target_), Control(kJsDlgVdsn),
                      static_cast<FXWindow*>(error_), static_cast<FXWindow*>(success_)}) {
    if (new_entry_) w->enable();
    else w->disable();
  }
  ShowStartAfter();
}

// Derives both buttons from start_after_, so at most one is checked. The attempts and the spin are
// enabled only for a new entry without "Success".
void CJobStartDlg::ShowStartAfter() {
  error_->setCheck(start_after_ == 0);
  success_->setCheck(start_after_ == 1);
  const bool attempts = new_entry_ && start_after_ != 1;
  for (FXWindow* w : {Control(kJsDlgAttempts), static_cast<FXWindow*>(spin_)}) {
    if (attempts) w->enable();
    else w->disable();
  }
}

void CJobStartDlg::OnCommand(int id) {
  switch (id) {
    case kJsDlgError:
    case kJsDlgSuccess:
      start_after_ = id == kJsDlgError ? 0 : 1;
      ShowStartAfter();
      break;
    case kJsDlgSpin:
      // The spin shows no text of its own; CheckEntry and GetEntry read the edit, so its value has
      // to be copied there.
      static_cast<FXTextField*>(Control(kJsDlgAttempts))->setText(std::to_string(spin_->getValue()).c_str());
      break;
    case kJsDlgBrowse: {
      const std::string path = PickReadableFile(
          this, FileDialogSpec{Str(kStrJobSelection), "*.sh", "sh", "Scripts (*.sh)\nAll Files (*)", "", false});
      if (!path.empty()) static_cast<FXTextField*>(Control(kJsDlgProgram))->setText(path.c_str());
      break;
    }
    case kJsDlgHelp:
      // The context is the base plus the dialog's id, 0x20000 + 147 = 131219. Without a handler
      // the button does nothing.
      if (help_) help_(kHelpContextBase + kJobStartDlgId);
      break;
    default: break;
  }
}

// Tries each text on a throwaway record, so the record's own setters decide what fits. The setters
// all run while the list is built, before AllFieldsTaken looks at the results.
bool CJobStartDlg::CheckEntry() {
  const std::string sender = sender_->getText().text();
  const std::string target = target_->getText().text();
  CJobStart probe;
  if (!AllFieldsTaken({{Str(kStrJsSender), sender_, sender, probe.SetSIDSender(sender)},
                       {Str(kStrJsTarget), target_, target, probe.SetSIDReceiver(target)},
                       {Str(kStrJsVdsn), Control(kJsDlgVdsn), GetValue(kJsDlgVdsn), probe.SetVDSN(GetValue(kJsDlgVdsn))},
                       {Str(kStrJsProgram), Control(kJsDlgProgram), GetValue(kJsDlgProgram),
                        probe.SetBatchJob(GetValue(kJsDlgProgram))},
                       {Str(kStrJsComment), Control(kJsDlgComment), GetValue(kJsDlgComment),
                        probe.SetCommentJS(GetValue(kJsDlgComment))}},
                      this))
    return false;
  // A count of 0 would read back as "Success", so "Error" needs at least 1: an empty text counts
  // as 0 and is refused, 100 passes, 101 does not. An existing entry's count is locked and not
  // checked.
  if (new_entry_ && start_after_ == 0) {
    const std::string text = GetValue(kJsDlgAttempts);
    const int attempts = text.empty() ? 0 : std::atoi(text.c_str());
    if (attempts < 1 || attempts > 100) {
      (void)MessageBox(Str(kStrJsAttemptsRange), BoxIcon::kExclamation, BoxButtons::kOk, "", this);
      Control(kJsDlgAttempts)->setFocus();
      return false;
    }
  }
  // Applies to existing entries too, since their program can be changed.
  if (!CheckProgram(GetValue(kJsDlgProgram), this)) {
    Control(kJsDlgProgram)->setFocus();
    return false;
  }
  // Kept only once every check has passed, so a refused OK leaves the texts that GetEntry reads as
  // they were.
  sender_text_ = sender;
  target_text_ = target;
  return true;
}

}  // namespace zyn::gui::manager
