// The user dialog.
//
// The combo boxes keep their items in the resource's order (privileges
// "User", "Operator", "Administrator"; languages "German", "English"); the
// dialog's values are the shown texts, turned into indices by their
// position.  The id and name edits are limited to their fields; a value that
// still does not fit the record (pasted, or a control character) is named in
// a message and keeps the dialog open, so it never reaches the record as a
// silent default.
#include "gui/shared/userdlg.h"

#include <array>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"

namespace zyn::gui {

namespace {

// The ids count up from 14400, so kStrNotPrintable is 14410. An entry put in the middle renumbers
// those after it, which is harmless here because the table below refers to them by name.
enum : int {
  kStrCaption = 14400,
  kStrUid,
  kStrName,
  kStrPrivilege,
  kStrLanguage,
  kStrPrivUser,
  kStrPrivOperator,
  kStrPrivAdministrator,
  kStrLangGerman,
  kStrLangEnglish,
  kStrNotPrintable,
};

constexpr StringRow kUserDlgStrings[] = {
    {kStrCaption, "User", "Benutzer"},
    {kStrUid, "User &ID:", "Benutzer-&ID:"},
    {kStrName, "&Full Name:", "&Name:"},
    {kStrPrivilege, "&Privileges:", "&Rechte:"},
    {kStrLanguage, "&Language:", "&Sprache:"},
    {kStrPrivUser, "User", "Benutzer"},
    {kStrPrivOperator, "Operator", "Operator"},
    {kStrPrivAdministrator, "Administrator", "Administrator"},
    {kStrLangGerman, "German", "Deutsch"},
    {kStrLangEnglish, "English", "Englisch"},
    {kStrNotPrintable, "%s may hold printable characters only.", "%s darf nur druckbare Zeichen enthalten."},
};

// The position in these arrays is the index that SetUser, GetUser and the Index methods exchange,
// and kPrivilegeLetters runs parallel to kPrivilegeItems. Reordering one without the other would
// store the wrong privilege: index 2 must be Administrator in both.
constexpr std::array<int, 3> kPrivilegeItems = {kStrPrivUser, kStrPrivOperator, kStrPrivAdministrator};
constexpr std::array<int, 2> kLanguageItems = {kStrLangGerman, kStrLangEnglish};
constexpr const char* kPrivilegeLetters[] = {"U", "O", "A"};

template <size_t N>
std::vector<std::string> Items(const std::array<int, N>& ids) {
  std::vector<std::string> out;
  for (const int id : ids) out.push_back(Str(id));
  return out;
}

// Compares with the texts as Str returns them now, so the match works in whichever language the
// box was filled. An empty text matches nothing, and -1 tells the caller to fall back on its
// stored index.
template <size_t N>
int IndexOf(const std::array<int, N>& ids, const std::string& text) {
  for (size_t i = 0; i < N; ++i)
    if (!text.empty() && Str(ids[i]) == text) return static_cast<int>(i);
  return -1;
}

// Turns an edit's label into a name for a message: "User &ID:" becomes "User ID".
std::string WithoutHotkey(std::string label) {
  std::erase(label, '&');
  if (!label.empty() && label.back() == ':') label.pop_back();
  return label;
}

}  // namespace

FXDEFMAP(CUserDlg) kUserDlgMap[] = {
    FXMAPFUNC(SEL_CHANGED, kUserDlgEditUid, CUserDlg::onUidChanged),
};
FXIMPLEMENT(CUserDlg, CDialog, kUserDlgMap, ARRAYNUMBER(kUserDlgMap))

void CUserDlg::AddDialogStrings() { AddStrings(kUserDlgStrings); }

// The comma expression registers the strings before Str looks up the caption. The base class is
// constructed first, so a call in the constructor body would come too late.
CUserDlg::CUserDlg(FXWindow* owner) : CDialog(owner, (AddDialogStrings(), Str(kStrCaption))) {
  auto* grid = new FXMatrix(this, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(grid, kUserDlgEditUid, Str(kStrUid), EditSpec{20, EditKind::kText, true}, 24);
  AddEdit(grid, kUserDlgEditName, Str(kStrName), EditSpec{30, EditKind::kText, false}, 32);
  AddCombo(grid, kUserDlgComboPrivilege, Str(kStrPrivilege), Items(kPrivilegeItems));
  AddCombo(grid, kUserDlgComboLanguage, Str(kStrLanguage), Items(kLanguageItems));
  AddOkCancel(this);
  // CheckRecord has to run at OK because GetUser discards the setters' results.
  AddValidation([](CDialog& d) { return static_cast<CUserDlg&>(d).CheckRecord(); });
}

void CUserDlg::SetUser(const CUser& user, int new_user) {
  SetValue(kUserDlgEditUid, user.GetUID());
  SetValue(kUserDlgEditName, user.GetNameUsr());
  password_ = user.GetPassword();
  user_sid_ = user.GetUserSID();
  // The language always gets an index here, whereas an unknown privilege letter leaves
  // privilege_index_ alone: -1 in a fresh dialog, or the previous user's index if the dialog is
  // filled again.
  language_index_ = user.GetLanguage().starts_with("D") ? 0 : 1;
  const std::string priv = user.GetPrivUsr();
  if (priv == "U" || priv == "u") privilege_index_ = 0;
  if (priv == "O" || priv == "o") privilege_index_ = 1;
  if (priv == "A" || priv == "a") privilege_index_ = 2;
  SetValue(kUserDlgComboLanguage, Str(kLanguageItems[static_cast<size_t>(language_index_)]));
  SetValue(kUserDlgComboPrivilege,
           privilege_index_ >= 0 ? Str(kPrivilegeItems[static_cast<size_t>(privilege_index_)]) : "");
  new_user_ = new_user;
}

// The shown text decides; the index from SetUser counts only while the box shows none of the
// items. The result can therefore be -1 if the privilege was unknown and nothing has been picked.
int CUserDlg::PrivilegeIndex() const {
  const int i = IndexOf(kPrivilegeItems, GetValue(kUserDlgComboPrivilege));
  return i >= 0 ? i : privilege_index_;
}

int CUserDlg::LanguageIndex() const {
  const int i = IndexOf(kLanguageItems, GetValue(kUserDlgComboLanguage));
  return i >= 0 ? i : language_index_;
}

CUser CUserDlg::GetUser() const {
  CUser user;
  (void)user.SetUID(GetValue(kUserDlgEditUid));  // checked at OK; a refused value keeps the default
  (void)user.SetNameUsr(GetValue(kUserDlgEditName));
  (void)user.SetLanguage(LanguageIndex() == 0 ? "D" : "E");
  // Only 1 and 2 index the letter array; 0 and -1 both end as "U", so the array is never read with
  // a negative index.
  const int priv = PrivilegeIndex();
  (void)user.SetPrivUsr(priv == 1 || priv == 2 ? kPrivilegeLetters[priv] : "U");
  (void)user.SetPassword(password_);
  (void)user.SetUserSID(user_sid_);
  return user;
}

// Tries the values on a throwaway record, so the same setters that GetUser uses decide what fits.
// The id is tested first and only the first failure is reported, with the focus put on that edit.
bool CUserDlg::CheckRecord() {
  CUser probe;
  int failed = 0;
  if (probe.SetUID(GetValue(kUserDlgEditUid)) != 0)
    failed = kUserDlgEditUid;
  else if (probe.SetNameUsr(GetValue(kUserDlgEditName)) != 0)
    failed = kUserDlgEditName;
  if (failed == 0) return true;
  const std::string label = WithoutHotkey(Str(failed == kUserDlgEditUid ? kStrUid : kStrName));
  (void)MessageBox(StrF(kStrNotPrintable, label.c_str()), BoxIcon::kExclamation, BoxButtons::kOk, "", this);
  if (FXWindow* control = Control(failed)) control->setFocus();
  return false;
}

// The initialisation runs on every show, so SetUser must come before it for the id edit to be
// enabled or disabled correctly.
void CUserDlg::show(FXuint placement) {
  OnInitDialog();
  CDialog::show(placement);
}

void CUserDlg::OnInitDialog() {
  // No item for an index of -1: the box shows nothing until one is picked.
  if (PrivilegeIndex() < 0) static_cast<FXComboBox*>(Control(kUserDlgComboPrivilege))->setText("");
  if (LanguageIndex() < 0) static_cast<FXComboBox*>(Control(kUserDlgComboLanguage))->setText("");
  if (new_user_ == 0)
    Control(kUserDlgEditUid)->disable();
  else
    Control(kUserDlgEditUid)->enable();
}

// IsUserAuthorized looks users up by a lower-cased account name, so an id with capitals would not
// be the one it asks for. Only the bytes A to Z change, which leaves multi-byte UTF-8 characters
// intact and the length the same.
long CUserDlg::onUidChanged(FXObject* sender, FXSelector sel, void* ptr) {
  auto* field = static_cast<FXTextField*>(Control(kUserDlgEditUid));
  std::string text = field->getText().text();
  bool changed = false;
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      changed = true;
    }
  }
  if (changed) {
    // Taken before the text is replaced and put back afterwards, so typing in the middle of the id
    // goes on at the same place.
    const FXint pos = field->getCursorPos();
    field->setText(text.c_str());
    field->setCursorPos(pos);
  }
  // The base handler still has to see the change, whether or not a letter was altered.
  return CDialog::onChanged(sender, sel, ptr);
}

}  // namespace zyn::gui
