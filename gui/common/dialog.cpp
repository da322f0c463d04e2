// The dialog base.
//
// Every control sends its messages to the dialog under its resource id.
// Typing goes through FOX's text fields, which ask their target (SEL_VERIFY)
// before they take a change: a digit edit refuses anything but digits and
// every edit refuses to grow past its limit.  OK takes the values, runs the
// built-in checks (required, length, digits: a pasted or preset value can
// still break them) and the dialog's own, and keeps the dialog open on the
// first failure with a message.  The kept values change only when OK
// closes the dialog, so a cancelled run leaves them as they were.
#include "gui/common/dialog.h"

#include <algorithm>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"

namespace zyn::gui {
namespace {

// A dialog is built by the Add functions, which create a widget and enter it in controls_ under
// its id; those that carry a value also go into order_. Execute fills the widgets from values_ and
// runs the modal loop, during which FOX's messages reach the handlers through the map. Accept then
// moves the contents into values_, checks them and closes. The sequence in order_ is therefore
// also the sequence of the checks, and of the first message the user sees.
std::string without_hotkey(const std::string& label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    // Drops a single '&' but keeps one of a pair: "&User:" gives "User" and "A && B" gives "A &
    // B". A '&' at the very end stays.
    if (label[i] == '&' && i + 1 < label.size() && label[i + 1] != '&') continue;
    out += label[i];
  }
  while (!out.empty() && (out.back() == ':' || out.back() == ' ')) out.pop_back();
  return out;
}

// True for the empty text, so an optional digit field may stay empty; a missing value is the
// required check's concern. Signs and blanks fail.
bool all_digits(const std::string& text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Changes ASCII letters only. Bytes of multi-byte characters pass unchanged and the text keeps its
// length, on which the cursor handling in onChanged relies.
int upper_ascii(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

// ---------------------------------------------------------------------------
// CPrefixCombo

FXDEFMAP(CPrefixCombo) kPrefixComboMap[] = {
    FXMAPFUNC(SEL_KEYPRESS, 0, CPrefixCombo::onTextKey),
    FXMAPFUNC(SEL_KEYPRESS, FXComboBox::ID_TEXT, CPrefixCombo::onTextKey),
};
FXIMPLEMENT(CPrefixCombo, FXComboBox, kPrefixComboMap, ARRAYNUMBER(kPrefixComboMap))

CPrefixCombo::CPrefixCombo(FXComposite* parent, FXint columns, FXObject* target, FXSelector sel, FXuint opts)
    : FXComboBox(parent, columns, target, sel, opts) {}

long CPrefixCombo::onTextKey(FXObject* sender, FXSelector sel, void* ptr) {
  const auto* event = static_cast<const FXEvent*>(ptr);
  // Keys the combo does not take go on as they would: from its field back
  // to the field, sent to the combo itself to its children.
  const auto pass = [&]() -> long {
    return FXSELID(sel) == FXComboBox::ID_TEXT ? 0 : FXComboBox::onKeyPress(sender, sel, ptr);
  };
  // Only a single byte of text counts as typing; a character of several bytes, or a key with Ctrl
  // or Alt, is passed on.
  if (!isEnabled() || event->text.length() != 1 || (event->state & (CONTROLMASK | ALTMASK)) != 0)
    return pass();
  const char c = event->text[0];
  // Control characters such as Tab, Enter and Escape must pass, or the keyboard could no longer
  // leave the field or close the dialog.
  if (static_cast<unsigned char>(c) < 32) return pass();
  (void)TypeChar(c, event->time);  // no match leaves the choice
  return 1;
}

bool CPrefixCombo::TypeChar(char c, FXuint time_ms) {
  // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to 0x100
  // it gives 512, so the prefix is kept.
  if (time_ms - last_ms_ > 1000) prefix_.clear();
  last_ms_ = time_ms;
  prefix_ += static_cast<char>(upper_ascii(static_cast<unsigned char>(c)));
  // With the items Berlin, Bonn and Hamburg, "b" picks Berlin and a quick "o" makes "BO" and picks
  // Bonn. A quick "h" makes "BOH", which matches nothing, so the second pass searches for "H" and
  // picks Hamburg. The search starts at the first item each time, so repeating a letter does not
  // step through its items.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (FXint i = 0; i < getNumItems(); ++i) {
      const FXString item = getItem(i);
      // Keeps the comparison below from reading past the end of a shorter item.
      if (static_cast<size_t>(item.length()) < prefix_.size()) continue;
      bool same = true;
      for (size_t k = 0; k < prefix_.size() && same; ++k)
        same = upper_ascii(static_cast<unsigned char>(item[static_cast<FXint>(k)])) == prefix_[k];
      if (same) {
        // TRUE makes FOX notify the target, so the dialog learns of a choice made by typing as of
        // one made with the mouse.
        setCurrentItem(i, TRUE);
        return true;
      }
    }
    // No item goes on with this prefix: the character starts a new one.
    prefix_ = std::string(1, static_cast<char>(upper_ascii(static_cast<unsigned char>(c))));
  }
  return false;
}

// ---------------------------------------------------------------------------
// CDialog

FXDEFMAP(CDialog) kDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, CDialog::onAccept),
    FXMAPFUNCS(SEL_VERIFY, kFirstId, kLastId, CDialog::onVerify),
    FXMAPFUNCS(SEL_CHANGED, kFirstId, kLastId, CDialog::onChanged),
    FXMAPFUNCS(SEL_COMMAND, kFirstId, kLastId, CDialog::onControlCommand),
    FXMAPFUNCS(SEL_DOUBLECLICKED, kFirstId, kLastId, CDialog::onControlDoubleClick),
};
FXIMPLEMENT(CDialog, FXDialogBox, kDialogMap, ARRAYNUMBER(kDialogMap))

CDialog::CDialog(FXWindow* owner, const std::string& caption, FXuint opts)
    : FXDialogBox(owner, caption.c_str(), opts) {}

int CDialog::Execute() {
  create();
  // Filled on each run, so a dialog run again starts from the kept values and not from what was
  // typed before a cancel.
  ToControls();
  return static_cast<int>(execute(PLACEMENT_OWNER));
}

FXTextField* CDialog::AddEdit(FXComposite* parent, int id, const std::string& label, EditSpec spec,
                              FXint columns) {
  new FXLabel(parent, label.c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  FXuint opts = TEXTFIELD_NORMAL | LAYOUT_FILL_X;
  if (spec.kind == EditKind::kPassword) opts |= TEXTFIELD_PASSWD;
  if (spec.kind == EditKind::kDigits) opts |= TEXTFIELD_INTEGER;
  auto* field = new FXTextField(parent, columns, this, SelectorOf(id), opts);
  // Ids must be unique within a dialog: a second control with the same id would replace this
  // entry, while order_ would hold the id twice.
  controls_[id] = ControlInfo{field, without_hotkey(label), spec, ControlInfo::kEdit};
  order_.push_back(id);
  return field;
}

CPrefixCombo* CDialog::AddCombo(FXComposite* parent, int id, const std::string& label,
                                const std::vector<std::string>& items, FXint columns) {
  new FXLabel(parent, label.c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  // COMBOBOX_STATIC bars free typing, so the text comes from the list and CheckControls can leave
  // combos out.
  auto* combo = new CPrefixCombo(parent, columns, this, SelectorOf(id), COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X);
  for (const std::string& item : items) combo->appendItem(item.c_str());
  combo->setNumVisible(static_cast<FXint>(std::min<size_t>(items.size(), 12)));
  controls_[id] = ControlInfo{combo, without_hotkey(label), EditSpec{}, ControlInfo::kCombo};
  order_.push_back(id);
  return combo;
}

FXCheckButton* CDialog::AddCheckBox(FXComposite* parent, int id, const std::string& label) {
  auto* check = new FXCheckButton(parent, label.c_str(), this, SelectorOf(id));
  controls_[id] = ControlInfo{check, without_hotkey(label), EditSpec{}, ControlInfo::kCheck};
  order_.push_back(id);
  return check;
}

FXButton* CDialog::AddButton(FXComposite* parent, int id, const std::string& label) {
  FXuint opts = BUTTON_NORMAL | LAYOUT_CENTER_X;
  if (id == kIdOk) opts |= BUTTON_DEFAULT | BUTTON_INITIAL;
  auto* button = new FXButton(parent, label.c_str(), nullptr, this, SelectorOf(id), opts);
  // Not entered in order_: a button has no value to exchange or check, but Control still finds it.
  controls_[id] = ControlInfo{button, without_hotkey(label), EditSpec{}, ControlInfo::kButton};
  return button;
}

void CDialog::AddOkCancel(FXComposite* parent) {
  auto* row = new FXHorizontalFrame(parent, LAYOUT_FILL_X | LAYOUT_SIDE_BOTTOM | PACK_UNIFORM_WIDTH);
  AddButton(row, kIdOk, Str(kStrOk));
  AddButton(row, kIdCancel, Str(kStrCancel));
}

FXWindow* CDialog::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.window;
}

std::string CDialog::GetValue(int id) const {
  const auto it = values_.find(id);
  return it == values_.end() ? std::string() : it->second;
}

void CDialog::SetValue(int id, const std::string& value) {
  values_[id] = value;
  // Before the dialog is shown only the stored value changes; Execute brings it to the control.
  if (shown()) ToControl(id);  // the other controls keep what was typed
}

void CDialog::ToControl(int id) {
  const auto it = controls_.find(id);
  if (it == controls_.end()) return;
  const ControlInfo& info = it->second;
  const std::string value = GetValue(id);
  switch (info.kind) {
    case ControlInfo::kEdit: static_cast<FXTextField*>(info.window)->setText(value.c_str()); break;
    case ControlInfo::kCombo: {
      auto* combo = static_cast<FXComboBox*>(info.window);
      const FXint at = combo->findItem(value.c_str());
      // A value that is not in the list leaves the combo's present choice as it is.
      if (at >= 0) combo->setCurrentItem(at);
      break;
    }
    case ControlInfo::kCheck: static_cast<FXCheckButton*>(info.window)->setCheck(value == "1"); break;
    case ControlInfo::kButton: break;
  }
}

// save true reads the controls into values_, false writes values_ to the controls.
void CDialog::DoDataExchange(bool save) {
  if (!save) {
    for (const int id : order_) ToControl(id);
    return;
  }
  for (const int id : order_) {
    const ControlInfo& info = controls_[id];
    switch (info.kind) {
      case ControlInfo::kEdit: values_[id] = static_cast<FXTextField*>(info.window)->getText().text(); break;
      case ControlInfo::kCombo: values_[id] = static_cast<FXComboBox*>(info.window)->getText().text(); break;
      case ControlInfo::kCheck:
        // Only TRUE is stored as "1"; the undecided state of a check button becomes "0".
        values_[id] = static_cast<FXCheckButton*>(info.window)->getCheck() == TRUE ? "1" : "0";
        break;
      case ControlInfo::kButton: break;
    }
  }
}

// Works on values_, not on the widgets, so the contents must have been taken over first. Each edit
// gets at most one message, tested in the order required, length, digits: with a limit of 5,
// "12345x" is reported as too long, "12x" as not numeric. The limit counts bytes, and 0 means no
// limit.
bool CDialog::CheckControls() {
  for (const int id : order_) {
    const ControlInfo& info = controls_[id];
    if (info.kind != ControlInfo::kEdit) continue;
    const std::string value = GetValue(id);
    std::string message;
    if (info.spec.required && value.empty())
      message = StrF(kStrValueRequired, info.label.c_str());
    else if (info.spec.limit > 0 && value.size() > static_cast<size_t>(info.spec.limit))
      message = StrF(kStrValueTooLong, info.label.c_str(), info.spec.limit);
    else if (info.spec.kind == EditKind::kDigits && !all_digits(value))
      message = StrF(kStrValueNotNumeric, info.label.c_str());
    if (message.empty()) continue;
    (void)MessageBox(message, BoxIcon::kExclamation, BoxButtons::kOk, "", this);  // OK only
    info.window->setFocus();
    return false;
  }
  return true;
}

bool CDialog::Accept() {
  // The checks read through GetValue, so values_ has to be overwritten before it is known whether
  // the input holds. The copy undoes this on a refusal, including anything a check itself stored.
  const std::map<int, std::string> before = values_;
  FromControls();
  bool ok = CheckControls();
  // The dialog's own checks run only after the built-in ones passed, and stop at the first that
  // fails.
  for (size_t i = 0; ok && i < checks_.size(); ++i) ok = checks_[i](*this);
  if (!ok) {
    values_ = before;
    return false;
  }
  // Calls the base handler directly; sending ID_ACCEPT to the dialog would arrive in onAccept and
  // start Accept again.
  FXDialogBox::onCmdAccept(this, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), nullptr);
  return true;
}

void CDialog::OnCommand(int) {}
void CDialog::OnDoubleClick(int, int) {}

long CDialog::onAccept(FXObject*, FXSelector, void*) {
  (void)Accept();  // a refusal has shown its message and keeps the dialog open
  return 1;
}

long CDialog::onVerify(FXObject*, FXSelector sel, void* ptr) {
  const auto it = controls_.find(IdOf(FXSELID(sel)));
  if (it == controls_.end() || it->second.kind != ControlInfo::kEdit) return 0;
  // FOX passes the whole text as it would be after the change, and a nonzero answer refuses it.
  // With a limit of 5, "12345" is taken and "123456" refused. An empty text passes, so a required
  // field can be cleared while editing.
  const std::string tentative = ptr != nullptr ? static_cast<const char*>(ptr) : "";
  const EditSpec& spec = it->second.spec;
  if (spec.limit > 0 && tentative.size() > static_cast<size_t>(spec.limit)) return 1;
  if (spec.kind == EditKind::kDigits && !all_digits(tentative)) return 1;
  return 0;
}

long CDialog::onChanged(FXObject*, FXSelector sel, void*) {
  const auto it = controls_.find(IdOf(FXSELID(sel)));
  if (it == controls_.end() || it->second.kind != ControlInfo::kEdit || it->second.spec.kind != EditKind::kUpper)
    return 0;
  auto* field = static_cast<FXTextField*>(it->second.window);
  std::string text = field->getText().text();
  bool changed = false;
  for (char& c : text) {
    const int u = upper_ascii(static_cast<unsigned char>(c));
    if (u != static_cast<unsigned char>(c)) {
      c = static_cast<char>(u);
      changed = true;
    }
  }
  // The text is set again only when a letter really changed, and the cursor is put back: typing
  // "a" before "BC" gives "ABC" with the cursor still after the "A".
  if (changed) {
    const FXint pos = field->getCursorPos();
    field->setText(text.c_str());
    field->setCursorPos(pos);
  }
  return 1;
}

long CDialog::onControlCommand(FXObject*, FXSelector sel, void*) {
  OnCommand(IdOf(FXSELID(sel)));
  return 1;
}

long CDialog::onControlDoubleClick(FXObject*, FXSelector sel, void* ptr) {
  // For FOX's lists the pointer is no address but carries the item index itself.
  OnDoubleClick(IdOf(FXSELID(sel)), static_cast<int>(reinterpret_cast<FXival>(ptr)));
  return 1;
}

}  // namespace zyn::gui
