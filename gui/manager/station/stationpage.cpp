// The page base and the TCP/IP, LU 6.2 and route pages.
//
// A page's controls send their messages to the page, so the page's edits
// keep their limits, digit and upper-case rules like any dialog's; the page
// itself is never shown.  Its values are read from the controls whenever
// they are needed, since the controls live as long as the page.
#include "gui/manager/station/stationpage.h"

#include <algorithm>
#include <cstdio>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/station/stationstrings.h"

namespace zyn::gui::manager {
namespace {

// LU 6.2 and route pages get null: their titles carry no number, and SetN takes null as the sign
// to leave the tab text alone.
const char* KindPrefix(int kind) {
  switch (kind) {
    case kPageTcp: return "TCP/IP";
    case kPageIsdn: return "ISDN";
    case kPageX25: return "X.25";
    case kPageXot: return "XOT";
    default: return nullptr;
  }
}

// Strips blanks and tabs at both ends; a text of nothing else becomes empty. That is how a column
// holding its single-blank default shows up as an empty edit.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Changes a to z only, whatever the locale; other bytes pass through unchanged.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Goes down through all descendants, because each FOX window keeps its own enabled flag and a
// disabled frame would leave its controls active. The window passed in is not changed itself.
void EnableTree(FXWindow* w, bool on) {
  for (FXWindow* child = w->getFirst(); child != nullptr; child = child->getNext()) {
    if (on)
      child->enable();
    else
      child->disable();
    EnableTree(child, on);
  }
}

}  // namespace

// Reads the leading digits after any spaces and never fails: "12a" gives 12, while an empty text
// or "-5" gives 0. Callers that must refuse such input use CheckRange.
long NumberOf(const std::string& text) {
  long value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // The bound is tested before each step, so at most nine significant digits are taken: 99999999
  // may still grow to 999999999, which fits a 32-bit long.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

std::vector<std::string> NumberItems(const std::vector<int>& numbers) {
  std::vector<std::string> items;
  for (const int n : numbers) items.push_back(std::to_string(n));
  return items;
}

void SelectItem(FXComboBox* combo, const std::string& text) {
  const FXint at = combo->findItem(text.c_str());
  // No item is current without a match, so that picking any item later
  // shows it.
  combo->setCurrentItem(at >= 0 ? at : -1);
  // The box is left blank rather than showing a text that is not in the list. The route page
  // builds on this: with no current item its GetEntry keeps the stored neighbour.
  if (at < 0) combo->setText("");
}

// Relies on the label having been created directly before its control, as the previous sibling.
// The label gets a selector so that it can be found by id and hidden with its control; null means
// that the sibling is no label.
FXLabel* NameLabelOf(FXWindow* control, int label_id, FXObject* target) {
  auto* label = dynamic_cast<FXLabel*>(control->getPrev());
  if (label != nullptr) {
    label->setTarget(target);
    label->setSelector(SelectorOf(label_id));
  }
  return label;
}

// An id that is not under root is ignored. The recalc marks the layout as stale, so that hidden
// controls give up their space and shown ones get it back.
void ShowById(FXWindow* root, int id, bool on) {
  FXWindow* w = FindById(root, id);
  if (w == nullptr) return;
  if (on)
    w->show();
  else
    w->hide();
  root->recalc();
}

void EnableById(FXWindow* root, int id, bool on) {
  FXWindow* w = FindById(root, id);
  if (w == nullptr) return;
  if (on)
    w->enable();
  else
    w->disable();
}

// ---------------------------------------------------------------------------
// CStationPage

FXIMPLEMENT(CStationPage, CDialog, nullptr, 0)

CStationPage::CStationPage(FXWindow* owner, FXTabBook* parking, int kind, const std::string& title)
    : CDialog(owner, title), kind_(kind) {
  // A tab book pairs its children by position, tab item then pane, so the tab has to be created
  // before the frame.
  tab_ = new FXTabItem(parking, title.c_str());
  frame_ = new FXVerticalFrame(parking, FRAME_THICK | FRAME_RAISED | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  grid_ = new FXMatrix(frame_, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
}

CStationPage::~CStationPage() {
  // The controls go first: they name this page as their target.
  delete frame_;
  delete tab_;
}

std::string CStationPage::Title() const { return tab_->getText().text(); }

// Keeps the entry's number and, for the numbered kinds, shows it on the tab: SetN(2) on a TCP/IP
// page gives "TCP/IP [2]".
void CStationPage::SetN(int n) {
  n_ = n;
  if (const char* prefix = KindPrefix(kind_)) {
    char title[40];
    std::snprintf(title, sizeof title, "%s [%i]", prefix, n);
    tab_->setText(title);
  }
}

// A page that never called SetStartId has id 0 and reports 0; SetStartFlag ignores such a page in
// the same way.
int CStationPage::GetStartFlag() { return start_id_ != 0 && Take(start_id_) == "1" ? 1 : 0; }

void CStationPage::SetStartFlag(int on) {
  if (start_id_ != 0) Put(start_id_, on != 0 ? "1" : "0");
}

void CStationPage::MoveTo(FXTabBook* book) {
  if (book->id() != 0) {  // a created book takes created windows only
    tab_->create();
    frame_->create();
  }
  // The tab moves before the frame for the same reason as in the constructor: the book must
  // receive them as a neighbouring pair.
  tab_->reparent(book);
  frame_->reparent(book);
  if (id() == 0 && book->id() != 0) create();  // the page's messages need a window to sit on
}

void CStationPage::EnablePage(bool on) {
  if (on)
    tab_->enable();
  else
    tab_->disable();
  EnableTree(frame_, on);
  // Runs after the whole tree has been enabled, so that whatever a page sets here is not
  // overwritten by EnableTree.
  if (on) OnEnabled();
}

// The controls are read first so that the checks see what is typed now. CheckPage runs only if
// CheckControls succeeds.
bool CStationPage::Validate() {
  FromControls();
  return CheckControls() && CheckPage();
}

void CStationPage::OnCommand(int id) {
  // The page itself travels as the timeout's data, which tells the receiver which page to remove.
  // Without a remove target the button does nothing.
  if (id == kPageRemove && remove_target_ != nullptr)
    getApp()->addTimeout(remove_target_, remove_sel_, 0, this);  // the page may go: not from its own button's call
}

void CStationPage::Put(int id, const std::string& value) {
  SetValue(id, value);
  ToControl(id);
}

// Reads all controls before returning one value, so the caller gets the current input and not the
// value of the last Put.
std::string CStationPage::Take(int id) {
  FromControls();
  return GetValue(id);
}

// Blank or non-numeric text gives 0, so ranges have to be checked by Validate beforehand.
// NumberOf's nine-digit limit keeps the cast to int lossless.
int CStationPage::TakeInt(int id) { return static_cast<int>(NumberOf(Take(id))); }

FXLabel* CStationPage::NameLabel(FXWindow* control, int label_id) { return NameLabelOf(control, label_id, this); }

void CStationPage::ShowControl(int id, bool on) { ShowById(frame_, id, on); }

bool CStationPage::CheckRange(int id, const std::string& label, long low, long high) {
  const std::string text = Take(id);
  const long value = NumberOf(text);
  // Stricter than NumberOf: empty text, spaces and signs fail here. The limit of nine characters
  // matches what NumberOf reads, so value stands for the whole text.
  bool digits = !text.empty() && text.size() <= 9;
  for (const char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits && value >= low && value <= high) return true;
  std::string name = label;
  // Turns the label into a name for the message by dropping the accelerator mark and the trailing
  // colon: "Port:" becomes "Port".
  std::erase(name, '&');
  while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
  (void)MessageBox(StrF(kStrNumberRange, name.c_str(), static_cast<int>(low), static_cast<int>(high)),
                   BoxIcon::kExclamation, BoxButtons::kOk, "", this);
  if (FXWindow* w = Control(id)) w->setFocus();
  return false;
}

// ---------------------------------------------------------------------------
// TCP/IP page

FXIMPLEMENT(CXPStationparmTcpProp, CStationPage, nullptr, 0)

CXPStationparmTcpProp::CXPStationparmTcpProp(FXWindow* owner, FXTabBook* parking)
    : CStationPage(owner, parking, kPageTcp, "TCP/IP [0]") {
  AddEdit(grid_, kTcpAddress, "IP Address:", EditSpec{63, EditKind::kText, false}, 32);
  // The sessions and receiver labels get ids of their own because InitPage shows or hides them
  // together with their controls.
  NameLabel(AddEdit(grid_, kTcpSessions, "Max. Sessions:", EditSpec{5, EditKind::kDigits, false}, 8),
            kTcpSessionsLabel);
  AddEdit(grid_, kTcpPort, "Port:", EditSpec{5, EditKind::kDigits, true}, 8);
  NameLabel(AddCombo(grid_, kTcpReceiver, "Receiver Number:", {"1"}, 8), kTcpReceiverLabel);
  auto* row = new FXHorizontalFrame(Frame(), LAYOUT_FILL_X);
  AddCheckBox(row, kTcpStart, "Start");
  AddButton(row, kPageRemove, "Remove");
  SetStartId(kTcpStart);
  // Starting values for a new entry; SetEntry replaces the port and sessions when there is a
  // stored one.
  Put(kTcpPort, "3305");
  Put(kTcpSessions, "0");
  Put(kTcpStart, "0");
}

// Must run before InitPage, which depends on local_ and receiver_index_.
void CXPStationparmTcpProp::SetEntry(const CTableTC& entry, int local) {
  local_ = local;
  Put(kTcpAddress, entry.GetINADDR());
  // The port sits in a signed 16-bit column, so the upper half of the range is stored negative:
  // -25536 is shown as 40000.
  Put(kTcpPort, std::to_string(static_cast<uint16_t>(entry.GetPORT())));
  Put(kTcpSessions, std::to_string(entry.GetMAX_IN()));
  SetN(entry.GetN());
  // RCV_N counts from 1 and the list from 0, so receiver 3 is index 2. A stored 0 becomes -1,
  // which InitPage does not apply.
  receiver_index_ = entry.GetRCV_N() - 1;
}

// The local station's entry is a receiver itself and shows sessions and Start; a partner's entry
// instead chooses one of the local receivers by number.
void CXPStationparmTcpProp::InitPage(int local_tc_entries) {
  ShowControl(kTcpReceiver, local_ == 0);
  ShowControl(kTcpReceiverLabel, local_ == 0);
  ShowControl(kTcpSessions, local_ != 0);
  ShowControl(kTcpSessionsLabel, local_ != 0);
  ShowControl(kTcpStart, local_ != 0);
  if (local_ != 0) return;
  auto* list = static_cast<FXComboBox*>(Control(kTcpReceiver));
  list->clearItems();
  // Three local entries give the items 1, 2 and 3. Number 1 is offered even when there are no
  // local entries.
  for (int i = 1; i <= std::max(1, local_tc_entries); ++i) list->appendItem(std::to_string(i).c_str());
  list->setNumVisible(std::min(list->getNumItems(), 10));
  if (receiver_index_ >= 0 && receiver_index_ < list->getNumItems()) list->setCurrentItem(receiver_index_);
}

CTableTC CXPStationparmTcpProp::GetEntry() {
  CTableTC entry;
  (void)entry.SetINADDR(Trimmed(Take(kTcpAddress)).c_str());  // limited to the column by the edit
  // Reverses the conversion in SetEntry: 40000 is stored as -25536. Numbers above 65535 would wrap
  // here, which is why CheckPage limits the port.
  entry.SetPORT(static_cast<int16_t>(static_cast<uint16_t>(TakeInt(kTcpPort))));
  entry.SetMAX_IN(static_cast<int16_t>(TakeInt(kTcpSessions)));
  entry.SetN(GetN());
  if (local_ == 0) {
    const FXint at = static_cast<FXComboBox*>(Control(kTcpReceiver))->getCurrentItem();
    // Without a current item the earlier index stays. A local entry skips this block, so it
    // returns the RCV_N it was loaded with.
    if (at >= 0) receiver_index_ = at;
  }
  entry.SetRCV_N(receiver_index_ + 1);
  return entry;
}

// Sessions are checked only where the field is shown. The limit of 32767 is the largest value the
// 16-bit cast in GetEntry can carry.
bool CXPStationparmTcpProp::CheckPage() {
  return CheckRange(kTcpPort, "Port:", 1, 65535) && (local_ == 0 || CheckRange(kTcpSessions, "Max. Sessions:", 0, 32767));
}

// ---------------------------------------------------------------------------
// LU 6.2 page and its advanced dialog

FXIMPLEMENT(CXPStationparmLuProp, CStationPage, nullptr, 0)

CXPStationparmLuProp::CXPStationparmLuProp(FXWindow* owner, FXTabBook* parking)
    : CStationPage(owner, parking, kPageLu, "LU 6.2") {
  AddEdit(grid_, kLuName, "LU Name:", EditSpec{8, EditKind::kUpper, false}, 12);
  AddEdit(grid_, kLuTpName, "TP Name:", EditSpec{64, EditKind::kUpper, false}, 32);
  AddEdit(grid_, kLuNetId, "Network ID:", EditSpec{8, EditKind::kUpper, false}, 12);
  AddEdit(grid_, kLuMode, "Mode:", EditSpec{8, EditKind::kUpper, false}, 12);
  auto* row = new FXHorizontalFrame(Frame(), LAYOUT_FILL_X);
  AddCheckBox(row, kLuStart, "Start");
  AddButton(row, kLuAdvanced, "Advanced");
  AddButton(row, kPageRemove, "Remove");
  SetStartId(kLuStart);
}

void CXPStationparmLuProp::SetEntry(const CTableLU& entry, int local) {
  local_ = local;
  // The page has no controls for user, password, security and the two flags. They are held here,
  // changed only by OnAdvanced, and merged back in GetEntry.
  held_ = entry;
  Put(kLuName, Trimmed(entry.GetLUNAME()));
  Put(kLuTpName, Trimmed(entry.GetTPNAME()));
  Put(kLuNetId, Trimmed(entry.GetNETID()));
  Put(kLuMode, Trimmed(entry.GetMODE()));
}

void CXPStationparmLuProp::InitPage() {
  ShowControl(kLuStart, local_ != 0);
  ShowControl(kPageRemove, local_ != 0);
}

std::string CXPStationparmLuProp::LuName() { return Take(kLuName); }

// Names and mode come from the controls, the remaining columns from held_. Any column left out
// here would be lost when the entry is stored.
CTableLU CXPStationparmLuProp::GetEntry() {
  CTableLU entry;
  // An empty text is the column's blank default; the edits hold the columns' sizes.
  const auto text = [&](int id) {
    const std::string v = Take(id);
    return v.empty() ? std::string(" ") : v;
  };
  (void)entry.SetLUNAME(text(kLuName).c_str());
  (void)entry.SetTPNAME(text(kLuTpName).c_str());
  (void)entry.SetNETID(text(kLuNetId).c_str());
  (void)entry.SetMODE(text(kLuMode).c_str());
  (void)entry.SetUSERID(held_.GetUSERID().c_str());
  (void)entry.SetPASSWORD(held_.GetPASSWORD().c_str());
  entry.SetSECURITY(held_.GetSECURITY());
  entry.SetFLGSYNC(held_.GetFLGSYNC());
  entry.SetFLGCONV(held_.GetFLGCONV());
  return entry;
}

// Other ids must go on to the base class, or the Remove button would stop working.
void CXPStationparmLuProp::OnCommand(int id) {
  if (id == kLuAdvanced)
    OnAdvanced();
  else
    CStationPage::OnCommand(id);
}

void CXPStationparmLuProp::OnAdvanced() {
  CXPStationparmLuAdvanced dialog(getOwner());
  // Filled from the page's controls and not from held_, so that edits typed but not yet stored
  // appear in the dialog.
  for (const int id : {kLuMode, kLuName, kLuNetId, kLuTpName}) dialog.SetValue(id, Take(id));
  dialog.SetValue(kLuPassword, Trimmed(held_.GetPASSWORD()));
  dialog.SetValue(kLuUser, Trimmed(held_.GetUSERID()));
  dialog.SetValue(kLuSecurity, held_.GetSECURITY() != 0 ? "1" : "0");
  dialog.SetValue(kLuSync, held_.GetFLGSYNC() != 0 ? "1" : "0");
  const int16_t conv = held_.GetFLGCONV();
  // Any stored value other than 0 or 1 becomes -1, which leaves both radio buttons clear.
  dialog.conversion_ = conv == 0 || conv == 1 ? conv : -1;
  // Nothing has been written to the page or to held_ so far, so cancelling leaves both as they
  // were.
  if (dialog.Execute() == 0) return;
  for (const int id : {kLuMode, kLuName, kLuNetId, kLuTpName}) Put(id, dialog.GetValue(id));
  const std::string user = Upper(dialog.GetValue(kLuUser));
  // The password edit is of kind kPassword, not kUpper, so the text is put into upper case here.
  const std::string password = Upper(dialog.GetValue(kLuPassword));
  (void)held_.SetUSERID(user.empty() ? " " : user.c_str());
  (void)held_.SetPASSWORD(password.empty() ? " " : password.c_str());
  held_.SetSECURITY(dialog.GetValue(kLuSecurity) == "1" ? 1 : 0);
  held_.SetFLGSYNC(dialog.GetValue(kLuSync) == "1" ? 1 : 0);
  held_.SetFLGCONV(static_cast<int16_t>(dialog.conversion_));
}

// The constructor's comma expression calls AddStationStrings before Str, because the caption is
// needed already when the base class is initialised.
FXIMPLEMENT(CXPStationparmLuAdvanced, CDialog, nullptr, 0)

CXPStationparmLuAdvanced::CXPStationparmLuAdvanced(FXWindow* owner)
    : CDialog(owner, (AddStationStrings(), Str(kStrLuAdvCaption))) {
  auto* grid = new FXMatrix(this, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(grid, kLuMode, "Mode:", EditSpec{8, EditKind::kUpper, false}, 12);
  AddEdit(grid, kLuName, "LU Name:", EditSpec{8, EditKind::kUpper, false}, 12);
  AddEdit(grid, kLuNetId, "Network ID:", EditSpec{8, EditKind::kUpper, false}, 12);
  AddEdit(grid, kLuPassword, "Password:", EditSpec{10, EditKind::kPassword, false}, 12);
  AddEdit(grid, kLuTpName, "TP Name:", EditSpec{64, EditKind::kUpper, false}, 32);
  AddEdit(grid, kLuUser, "User:", EditSpec{10, EditKind::kUpper, false}, 12);
  auto* security = new FXGroupBox(this, "Security", GROUPBOX_NORMAL | FRAME_GROOVE | LAYOUT_FILL_X);
  AddCheckBox(security, kLuSecurity, "Security:");
  AddCheckBox(security, kLuSync, "Synchronisation:");
  auto* conversion = new FXGroupBox(this, "Conversion Type", GROUPBOX_NORMAL | FRAME_GROOVE | LAYOUT_FILL_X);
  new FXRadioButton(conversion, "Basic:", this, SelectorOf(kLuBasic));
  new FXRadioButton(conversion, "Mapped:", this, SelectorOf(kLuMapped));
  AddOkCancel(this);
  // This step never refuses. It copies the radio buttons into conversion_ (Mapped 1, Basic 0,
  // neither -1), where OnAdvanced picks the value up after Execute.
  AddValidation([](CDialog& d) {
    auto& self = static_cast<CXPStationparmLuAdvanced&>(d);
    const auto* basic = static_cast<FXRadioButton*>(FindById(&self, kLuBasic));
    const auto* mapped = static_cast<FXRadioButton*>(FindById(&self, kLuMapped));
    self.conversion_ = mapped->getCheck() == TRUE ? 1 : basic->getCheck() == TRUE ? 0 : -1;
    return true;
  });
}

// The buttons are set here and not in the constructor, since OnAdvanced assigns conversion_ only
// after the dialog has been built.
void CXPStationparmLuAdvanced::show(FXuint placement) {
  static_cast<FXRadioButton*>(FindById(this, kLuBasic))->setCheck(conversion_ == 0);
  static_cast<FXRadioButton*>(FindById(this, kLuMapped))->setCheck(conversion_ == 1);
  CDialog::show(placement);
}

// Sets both buttons explicitly, so that exactly one is checked after a click.
void CXPStationparmLuAdvanced::OnCommand(int id) {
  if (id != kLuBasic && id != kLuMapped) return;
  static_cast<FXRadioButton*>(FindById(this, kLuBasic))->setCheck(id == kLuBasic);
  static_cast<FXRadioButton*>(FindById(this, kLuMapped))->setCheck(id == kLuMapped);
}

// ---------------------------------------------------------------------------
// Route page

FXDEFMAP(CXPStationparmRouteProp) kRouteMap[] = {
    FXMAPFUNC(SEL_CHANGED, kRoutePriority, CXPStationparmRouteProp::onSlider),
    FXMAPFUNC(SEL_COMMAND, kRoutePriority, CXPStationparmRouteProp::onSlider),
};
// The map takes SEL_CHANGED as well as SEL_COMMAND, so the number follows the slider during a drag
// and not only at its end.
FXIMPLEMENT(CXPStationparmRouteProp, CStationPage, kRouteMap, ARRAYNUMBER(kRouteMap))

CXPStationparmRouteProp::CXPStationparmRouteProp(FXWindow* owner, FXTabBook* parking)
    : CStationPage(owner, parking, kPageRoute, (AddStationStrings(), "Route")) {
  new FXLabel(grid_, "Neighbour Node:", nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  new FXComboBox(grid_, 20, this, SelectorOf(kRouteNeighbour), COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X);
  new FXLabel(grid_, "Priority:", nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  auto* row = new FXHorizontalFrame(grid_, LAYOUT_FILL_X);
  new FXLabel(row, "1");
  slider_ = new FXSlider(row, this, SelectorOf(kRoutePriority),
                         SLIDER_HORIZONTAL | SLIDER_TICKS_BOTTOM | LAYOUT_FIX_WIDTH, 0, 0, 200, 24);
  new FXLabel(row, "100");
  value_ = new FXLabel(row, "000");
  value_->setTarget(this);
  value_->setSelector(SelectorOf(kRoutePriorityText));
  slider_->setRange(1, 100);
  slider_->setTickDelta(10);
  slider_->setIncrement(1);
  // Setting the value from code sends no message, so onSlider does not run and the number label
  // has to be set separately, here and in SetEntry.
  slider_->setValue(1);
  value_->setText("1");
}

void CXPStationparmRouteProp::SetEntry(const CTableRT& entry) {
  neighbour_ = entry.GetSIDNEIGHB();
  // Brings the stored value into the slider's range: 0 becomes 1 and 250 becomes 100. GetEntry
  // then returns the adjusted value.
  const int priority = std::clamp<int>(entry.GetPRIORITY(), 1, 100);
  slider_->setValue(priority);
  value_->setText(std::to_string(priority).c_str());
}

// Call it after SetEntry, whose neighbour it selects. The local station and the page's own station
// are left out, as neither can be its own route's neighbour; own_sid_ must therefore be set
// before.
void CXPStationparmRouteProp::InitPage(const std::vector<std::string>& station_ids, const std::string& local_sid) {
  std::vector<std::string> ids;
  for (const std::string& sid : station_ids)
    if (sid != local_sid && sid != own_sid_) ids.push_back(sid);
  std::sort(ids.begin(), ids.end());
  auto* list = static_cast<FXComboBox*>(FindById(Frame(), kRouteNeighbour));
  list->clearItems();
  for (const std::string& sid : ids) list->appendItem(sid.c_str());
  list->setNumVisible(std::clamp(list->getNumItems(), 1, 10));
  SelectItem(list, neighbour_);
}

CTableRT CXPStationparmRouteProp::GetEntry() {
  const auto* list = static_cast<FXComboBox*>(FindById(Frame(), kRouteNeighbour));
  // The stored neighbour is replaced only by an actual choice. One that is no longer in the list
  // shows as blank but is returned unchanged.
  if (list->getCurrentItem() >= 0 && !list->getText().empty()) neighbour_ = list->getText().text();
  CTableRT entry;
  (void)entry.SetSIDNEIGHB(neighbour_.c_str());
  entry.SetPRIORITY(static_cast<int16_t>(slider_->getValue()));
  return entry;
}

long CXPStationparmRouteProp::onSlider(FXObject*, FXSelector, void*) {
  value_->setText(std::to_string(slider_->getValue()).c_str());
  return 1;
}

}  // namespace zyn::gui::manager
