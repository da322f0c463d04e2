// The environment dialog.
//
// The list shows the file's settings in file order; the dialog keeps the
// real values beside the rows, so a secret is shown as "***" in the list
// and edited in a masked field.  New opens the key edit; Set checks the key
// and the value before anything changes (a key of letters, digits and "_"
// not starting with '*', a value of printable characters that fits the
// server programs' values; a refused one is named in a message and the
// dialog stays as it was) and updates the row of that key, case ignored, as
// the file's reader matches keys, or appends one.  Remove is offered only
// for keys that are not the installation's own, and refused for them should
// it be asked anyway.  OK writes the file and tells the outcome; without a
// successful write the file is read again when the dialog ends.
#include "gui/shared/envfiledlg.h"

#include <array>
#include <string_view>
#include <vector>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/zyndll.h"

namespace zyn::gui {

namespace {

enum : int {
  kStrCaption = 15400,
  kStrName,
  kStrValue,
  kStrNew,
  kStrSet,
  kStrRemove,
  kStrEdit,
  kStrBadKey,
  kStrBadValue,
  kStrProtected,
};

constexpr StringRow kEnvDlgStrings[] = {
    {kStrCaption, "zyn - Environment", "zyn - Umgebung"},
    {kStrName, "Name:", "Name:"},
    {kStrValue, "Value:", "Wert:"},
    {kStrNew, "New", "Neu"},
    {kStrSet, "Set", "Setzen"},
    {kStrRemove, "Remove", "Entfernen"},
    {kStrEdit, "Edit", "Bearbeiten"},
    {kStrBadKey, "The name '%s' is not valid: letters, digits and '_' only.",
     "Der Name '%s' ist ung\xC3\xBCltig: nur Buchstaben, Ziffern und '_'."},
    {kStrBadValue, "The value of %s must be printable and at most 254 characters long.",
     "Der Wert von %s muss druckbar und h\xC3\xB6" "chstens 254 Zeichen lang sein."},
    {kStrProtected, "%s is a setting of the installation and cannot be removed.",
     "%s ist eine Einstellung der Installation und kann nicht entfernt werden."},
    {kEnvMsgSaved, "Changes on zyn environment does not take affect until you restart the monitor.\n",
     "\xC3\x84nderungen der zyn-Umgebung werden erst nach einem Neustart des Monitors wirksam.\n"},
    {kEnvMsgSaveFailed, "Error occured while saving EnvironmentFile.\n",
     "Fehler beim Speichern der Umgebungsdatei.\n"},
};

constexpr std::array<std::string_view, 21> kProtectedKeys = {
    "PATH",   "DB",       "INIT",       "SYSTEM", "ARCDIR", "TEMP", "USRDAT",
    "SAMPLES", "KEYDIR",  "SPINDIR",    "SPOUTDIR", "SPFILESDIR", "SERVER", "PORT",
    "AP_DISPLAY_INTERVAL", "LANGUAGE", "DBLOG", "MODE", "DBNAME", "DBUSER", "DBPSW"};

constexpr int kKeyMax = 40;
constexpr int kListWidth = 560;
constexpr int kListHeight = 220;
constexpr int kValueMax = 254;  // the server programs' values hold 255 bytes

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

bool ValidKey(const std::string& key) {
  if (key.empty() || key.size() > static_cast<size_t>(kKeyMax)) return false;
  for (const char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool ValidValue(const std::string& value) {
  char probe[kValueMax + 1];
  return CopyPrintableString(probe, value.c_str(), kValueMax + 1) == 0;
}

std::string HeadOf(int label) {
  std::string text = Str(label);
  if (!text.empty()) text.pop_back();  // "Name:" heads its column as "Name"
  return text;
}

}  // namespace

bool EnvKeyRemovable(const std::string& key) {
  if (key.empty()) return false;
  for (const std::string_view k : kProtectedKeys)
    if (key == k) return false;
  return true;
}

bool EnvKeyIsSecret(const std::string& key) {
  return key.size() >= 3 && SameIgnoringCase(key.substr(key.size() - 3), "PSW");
}

FXDEFMAP(CEnvironmentDlg) kEnvDlgMap[] = {
    FXMAPFUNC(SEL_SELECTED, kEnvDlgList, CEnvironmentDlg::onListSelected),
    FXMAPFUNC(SEL_CHANGED, kEnvDlgEditValue, CEnvironmentDlg::onValueChanged),
    FXMAPFUNC(SEL_CHANGED, kEnvDlgEditKey, CEnvironmentDlg::onKeyChanged),
};
FXIMPLEMENT(CEnvironmentDlg, CDialog, kEnvDlgMap, ARRAYNUMBER(kEnvDlgMap))

void CEnvironmentDlg::AddDialogStrings() { AddStrings(kEnvDlgStrings); }

CEnvironmentDlg::CEnvironmentDlg(FXWindow* owner, CEnvFile* env)
    : CDialog(owner, (AddDialogStrings(), Str(kStrCaption)), DECOR_TITLE | DECOR_BORDER | DECOR_CLOSE | DECOR_RESIZE),
      env_(env) {
  auto* frame = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* list_frame = new FXHorizontalFrame(
      frame, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0,
      kListWidth, kListHeight, 0, 0, 0, 0);
  list_ = new CListViewEx(list_frame, this, SelectorOf(kEnvDlgList),
                          ICONLIST_DETAILED | ICONLIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  list_->SetShowSelectionAlways(true);
  list_->appendHeader(HeadOf(kStrName).c_str(), nullptr, 130);
  list_->appendHeader(HeadOf(kStrValue).c_str(), nullptr, kListWidth - 147);
  auto* group = new FXGroupBox(frame, Str(kStrEdit).c_str(), GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X);
  auto* grid = new FXMatrix(group, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  key_ = AddEdit(grid, kEnvDlgEditKey, Str(kStrName), EditSpec{kKeyMax, EditKind::kUpper, false}, 40);
  value_ = AddEdit(grid, kEnvDlgEditValue, Str(kStrValue), EditSpec{kValueMax, EditKind::kText, false}, 40);
  set_ = AddButton(group, kEnvDlgSet, Str(kStrSet));
  auto* buttons = new FXHorizontalFrame(frame, LAYOUT_FILL_X | PACK_UNIFORM_WIDTH);
  AddButton(buttons, kEnvDlgNew, Str(kStrNew));
  remove_ = AddButton(buttons, kEnvDlgRemove, Str(kStrRemove));
  AddOkCancel(frame);
  key_->setEditable(FALSE);
  set_->disable();
  remove_->disable();
  AddValidation([](CDialog& d) { return static_cast<CEnvironmentDlg&>(d).Save(); });
  Fill();
}

void CEnvironmentDlg::Fill() {
  list_->clearItems();
  std::string key, value;
  for (int rc = env_->GetFirstEntry(&key, &value); rc == 0; rc = env_->GetNextEntry(&key, &value))
    list_->AddRow({key, EnvKeyIsSecret(key) ? "***" : value});
}

int CEnvironmentDlg::Execute() {
  // Every run starts from the file's settings as the object now holds them.
  saved_ = false;
  Fill();
  ShowValue("", "");
  SetValue(kEnvDlgEditKey, "");  // no values kept from an earlier run
  SetValue(kEnvDlgEditValue, "");
  key_->setEditable(FALSE);
  set_->disable();
  remove_->disable();
  const int result = CDialog::Execute();
  if (!saved_) (void)env_->Read();  // drops the unsaved edits; a missing file keeps what was read before
  return result;
}

std::string CEnvironmentDlg::KeyOf(FXint row) const {
  if (row < 0 || row >= list_->getNumItems()) return "";
  const FXString text = list_->getItemText(row);
  return text.section('\t', 0).text();
}

FXint CEnvironmentDlg::FindRow(const std::string& key) const {
  for (FXint i = 0; i < list_->getNumItems(); ++i)
    if (SameIgnoringCase(KeyOf(i), key)) return i;
  return -1;
}

void CEnvironmentDlg::ShowValue(const std::string& key, const std::string& value) {
  Mask(key);  // a secret is edited masked
  key_->setText(key.c_str());
  value_->setText(value.c_str());
}

void CEnvironmentDlg::OnSelect(int row) {
  key_->setEditable(FALSE);
  if (row < 0 || row >= list_->getNumItems()) return;
  const std::string key = KeyOf(row);
  ShowValue(key, env_->GetValue(key));
  set_->disable();
  if (EnvKeyRemovable(key))
    remove_->enable();
  else
    remove_->disable();
}

void CEnvironmentDlg::SelectAndShow(FXint row) {
  list_->killSelection();
  list_->setCurrentItem(row);
  list_->selectItem(row);
  list_->makeItemVisible(row);
  OnSelect(row);
}

long CEnvironmentDlg::onListSelected(FXObject*, FXSelector, void* ptr) {
  OnSelect(static_cast<int>(reinterpret_cast<FXival>(ptr)));
  return 1;
}

long CEnvironmentDlg::onKeyChanged(FXObject* sender, FXSelector sel, void* ptr) {
  const long handled = CDialog::onChanged(sender, sel, ptr);  // upper case while typed
  Mask(key_->getText().text());
  return handled;
}

void CEnvironmentDlg::Mask(const std::string& key) {
  value_->setTextStyle(EnvKeyIsSecret(key) ? (value_->getTextStyle() | TEXTFIELD_PASSWD)
                                           : (value_->getTextStyle() & ~TEXTFIELD_PASSWD));
}

long CEnvironmentDlg::onValueChanged(FXObject*, FXSelector, void*) {
  set_->enable();
  return 1;
}

void CEnvironmentDlg::OnCommand(int id) {
  switch (id) {
    case kEnvDlgNew: New(); break;
    case kEnvDlgSet: Set(); break;
    case kEnvDlgRemove: Remove(); break;
    default: break;
  }
}

void CEnvironmentDlg::New() {
  ShowValue("", "");
  key_->setEditable(TRUE);
  key_->setFocus();
  set_->disable();
}

bool CEnvironmentDlg::Refuse(int message, const std::string& what) {
  (void)MessageBox(StrF(message, what.c_str()), BoxIcon::kExclamation, BoxButtons::kOk, "", this);
  return false;
}

void CEnvironmentDlg::Set() {
  const std::string key = key_->getText().text();
  const std::string value = value_->getText().text();
  if (key.empty()) {
    key_->setEditable(FALSE);
    return;
  }
  if (!ValidKey(key)) {
    (void)Refuse(kStrBadKey, key);
    return;
  }
  if (!ValidValue(value)) {
    (void)Refuse(kStrBadValue, key);
    return;
  }
  FXint row = FindRow(key);
  const std::string shown = EnvKeyIsSecret(key) ? "***" : value;
  if (row >= 0) {
    const std::string existing = KeyOf(row);
    list_->setItemText(row, (existing + "\t" + shown).c_str());
    (void)env_->SetValue(existing, value);  // the row exists, so does its entry
  } else {
    row = list_->AddRow({key, shown});
    (void)env_->AddEntry(key, value);  // always 0
  }
  SelectAndShow(row);
}

void CEnvironmentDlg::Remove() {
  const FXint row = list_->getCurrentItem();
  if (row < 0 || row >= list_->getNumItems()) return;
  const std::string key = KeyOf(row);
  if (!EnvKeyRemovable(key)) {
    (void)Refuse(kStrProtected, key);
    return;
  }
  list_->removeItem(row);
  (void)env_->RemoveEntry(key);  // the row's entry exists
  if (list_->getNumItems() == 0) {
    ShowValue("", "");
    remove_->disable();
    return;
  }
  SelectAndShow(std::min(row, list_->getNumItems() - 1));
}

bool CEnvironmentDlg::Save() {
  saved_ = env_->Write() == 1;
  if (saved_)
    (void)MessageBox(Str(kEnvMsgSaved), BoxIcon::kInformation, BoxButtons::kOk, "", this);
  else
    (void)MessageBox(Str(kEnvMsgSaveFailed), BoxIcon::kExclamation, BoxButtons::kOk, "", this);
  return true;  // the dialog closes either way
}

}  // namespace zyn::gui
