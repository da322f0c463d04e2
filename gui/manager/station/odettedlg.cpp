// The Odette parameters and connection properties dialogs.
#include "gui/manager/station/odettedlg.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "gui/manager/station/stationpage.h"
#include "gui/manager/station/stationstrings.h"

namespace zyn::gui::manager {
namespace {

const std::vector<std::string> kCodes = {"ASCII", "EBCDIC"};
// The order counts here: FromOP and ToOP use index 0 for NO and index 1 for YES.
const std::vector<std::string> kOnlineDecryption = {"NO", "YES"};

// The group box of a control set: found by id like a control.
FXGroupBox* Group(FXComposite* parent, int id, const char* title, FXObject* target) {
  auto* group = new FXGroupBox(parent, title, GROUPBOX_NORMAL | FRAME_GROOVE | LAYOUT_FILL_X);
  if (id != 0) {  // a group without an id sends nothing
    group->setTarget(target);
    group->setSelector(SelectorOf(id));
  }
  // The matrix has to be the first child of the group, because GridOf finds it by that position.
  new FXMatrix(group, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  return group;
}

// The cast is unchecked, so this works for groups built by Group, whose first child is the matrix.
FXComposite* GridOf(FXGroupBox* group) { return static_cast<FXComposite*>(group->getFirst()); }

// Replaces an empty text alone; a value of one space is passed on as it is.
std::string OrDefault(const std::string& value, const char* otherwise) { return value.empty() ? otherwise : value; }

// An empty text gives an empty text, since substr accepts position 0 at the end of the string.
std::string FirstChar(const std::string& text) { return text.substr(0, 1); }

// The four first letters differ, which the one-letter column needs: ToOP stores "B" for BOTH, and
// ItemFor finds BOTH again from "B".
const std::vector<std::string> kRoutings = {"IN", "OUT", "NONE", "BOTH"};
const std::vector<std::string> kYesNo = {"YES", "NO"};

// A column that keeps one letter shows as the item it begins.
std::string ItemFor(const std::vector<std::string>& items, const std::string& value) {
  // With kRoutings, "I" becomes "IN". Longer texts, the empty text and a letter that begins no
  // item come back unchanged. The items must not be empty, as their first character is read.
  if (value.size() == 1)
    for (const std::string& item : items)
      if (item[0] == value[0]) return item;
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// COdetteParametersDlg

FXIMPLEMENT(COdetteParametersDlg, CDialog, nullptr, 0)

COdetteParametersDlg::COdetteParametersDlg(FXWindow* owner)
    : CDialog(owner, (AddStationStrings(), Str(kStrOdetteCaption))) {
  // The comma expression in the base initializer registers the station strings before Str looks up
  // the caption.
  auto* columns = new FXHorizontalFrame(this, LAYOUT_FILL_X);
  auto* left = new FXVerticalFrame(columns, LAYOUT_FILL_X);
  auto* right = new FXVerticalFrame(columns, LAYOUT_FILL_X);
  FXGroupBox* exchange = Group(left, kOdGroupExchange, "Exchange Buffer", this);
  AddEdit(GridOf(exchange), kOdExchangeBuffer, "Size:", EditSpec{9, EditKind::kDigits, true}, 8);
  AddEdit(GridOf(exchange), kOdCredit, "Credit:", EditSpec{9, EditKind::kDigits, true}, 8);
  FXGroupBox* code = Group(left, kOdGroupCode, "Code Translation", this);
  AddCombo(GridOf(code), kOdCodeIn, "Input:", kCodes, 8);
  AddCombo(GridOf(code), kOdCodeOut, "Output:", kCodes, 8);
  // With id 0 this group gets no target or selector, and show leaves it and its two lists enabled
  // in restricted mode.
  FXGroupBox* eerp = Group(left, 0, "EERP", this);
  AddCombo(GridOf(eerp), kOdEerpIn, "In:", {"NORMAL", "NEVER"}, 10);
  AddCombo(GridOf(eerp), kOdEerpOut, "Out:", {"NORMAL", "IMMEDIATE", "NEVER", "HOLD", "HOLDIMMED", "SYNC"}, 10);
  FXGroupBox* limitation = Group(right, kOdGroupLimitation, "Limitation", this);
  FXComposite* grid = GridOf(limitation);
  AddCombo(grid, kOdVdsnChars, "VDSN Chars:", {"ODETTE", "OFTPUNIX", "UNIX", "ALL", "CHECK_RE"}, 10);
  AddCombo(grid, kOdRouting, "Routing:", kRoutings, 10);
  AddCombo(grid, kOdSecurity, "Security:", {"OPT", "NO", "FORCED"}, 10);
  AddCombo(grid, kOdPki, "PKI:", kYesNo, 10);
  AddCombo(grid, kOdOftpVersion, "OFTP Version:", {"1.2", "1.3"}, 10);
  AddCombo(grid, kOdUserSeparation, "User Separation:", kYesNo, 10);
  AddCombo(grid, kOdCryptVersion, "Crypt. Version:", {"1", "2"}, 10);
  AddCombo(grid, kOdOnlineDecryption, "Online Decryption:", kOnlineDecryption, 10);
  AddOkCancel(this);
  // Start values for a dialog that is opened without FromOP, which overwrites all three.
  SetValue(kOdExchangeBuffer, "0");
  SetValue(kOdCredit, "0");
  SetValue(kOdOnlineDecryption, kOnlineDecryption[0]);
}

// Turns each column into the text of a list item. A default put in for an empty column is written
// back by ToOP as a real value: a row with an empty SECURITY shows "OPT" and holds "OPT" after OK.
void COdetteParametersDlg::FromOP(const CTableOP& op) {
  SetValue(kOdExchangeBuffer, std::to_string(op.GetOEXBUF()));
  SetValue(kOdCredit, std::to_string(op.GetOCREVAL()));
  // Any value other than exactly "E", the empty one included, shows as ASCII, and ToOP then stores
  // "A".
  SetValue(kOdCodeIn, op.GetCODEIN() == "E" ? "EBCDIC" : "ASCII");
  SetValue(kOdCodeOut, op.GetCODEOUT() == "E" ? "EBCDIC" : "ASCII");
  SetValue(kOdEerpIn, OrDefault(op.GetEERP_IN(), "NORMAL"));
  SetValue(kOdEerpOut, OrDefault(op.GetEERP_OUT(), "IMMEDIATE"));
  SetValue(kOdVdsnChars, OrDefault(op.GetVDSNCHAR(), "ODETTE"));
  SetValue(kOdSecurity, OrDefault(op.GetSECURITY(), "OPT"));
  // The default comes first, then the letter is expanded: an empty column becomes "BOTH" and stays
  // so, while "O" becomes "OUT".
  SetValue(kOdRouting, ItemFor(kRoutings, OrDefault(op.GetROUTING(), "BOTH")));
  SetValue(kOdPki, ItemFor(kYesNo, OrDefault(op.GetUSEPKI(), "NO")));
  // "1" stands for 1.2 and every other value shows as 1.3, which ToOP writes back as "2".
  SetValue(kOdOftpVersion, op.GetOFTPLEV() == "1" ? "1.2" : "1.3");
  SetValue(kOdUserSeparation, ItemFor(kYesNo, OrDefault(op.GetUSERSEP(), "NO")));
  SetValue(kOdCryptVersion, OrDefault(op.GetCRYPFLAGS(), "1"));
  const int16_t online = op.GetFLAGCRYP();
  // A flag other than 1 shows as NO, so a stored 2 would come back from ToOP as 0.
  SetValue(kOdOnlineDecryption, kOnlineDecryption[online == 1 ? 1 : 0]);
  // Kept here so that ToOP can write them back; without a FromOP before it, ToOP would store the
  // members' 0.
  recv_blocks_ = op.GetRECVBLOCKS();
  send_blocks_ = op.GetSENDBLOCKS();
}

// Changes just the columns the dialog knows, so the caller passes the row it gave to FromOP and
// the remaining columns keep their values. The dialog itself is not changed.
void COdetteParametersDlg::ToOP(CTableOP& op) const {
  op.SetOEXBUF(static_cast<int32_t>(NumberOf(GetValue(kOdExchangeBuffer))));
  op.SetOCREVAL(static_cast<int32_t>(NumberOf(GetValue(kOdCredit))));
  (void)op.SetCODEIN(GetValue(kOdCodeIn) == "EBCDIC" ? "E" : "A");
  (void)op.SetCODEOUT(GetValue(kOdCodeOut) == "EBCDIC" ? "E" : "A");
  (void)op.SetEERP_IN(GetValue(kOdEerpIn).c_str());
  (void)op.SetEERP_OUT(GetValue(kOdEerpOut).c_str());
  (void)op.SetVDSNCHAR(GetValue(kOdVdsnChars).c_str());
  (void)op.SetSECURITY(GetValue(kOdSecurity).c_str());
  (void)op.SetROUTING(FirstChar(GetValue(kOdRouting)).c_str());
  (void)op.SetUSEPKI(FirstChar(GetValue(kOdPki)).c_str());
  (void)op.SetOFTPLEV(GetValue(kOdOftpVersion) == "1.2" ? "1" : "2");
  (void)op.SetUSERSEP(FirstChar(GetValue(kOdUserSeparation)).c_str());
  (void)op.SetCRYPFLAGS(GetValue(kOdCryptVersion).c_str());
  // Compares with the same list entry that FromOP chose for 1, so the two directions stay in step
  // if the text changes.
  op.SetFLAGCRYP(GetValue(kOdOnlineDecryption) == kOnlineDecryption[1] ? 1 : 0);
  op.SetRECVBLOCKS(recv_blocks_);
  op.SetSENDBLOCKS(send_blocks_);
}

void COdetteParametersDlg::show(FXuint placement) {
  // Routing edits only what a routed partner may choose.
  const bool on = restricted_ == 0;
  // The two EERP lists and online decryption are left out on purpose of restricted_. A new control
  // that a routed partner must not edit has to be added here.
  for (const int id : {kOdGroupCode, kOdCodeIn, kOdCodeOut, kOdGroupExchange, kOdExchangeBuffer, kOdCredit,
                       kOdGroupLimitation, kOdVdsnChars, kOdRouting, kOdSecurity, kOdPki, kOdOftpVersion,
                       kOdUserSeparation, kOdCryptVersion}) {
    EnableById(this, id, on);
    // A control's label is the sibling just before it in the grid. The cast skips whatever has no
    // label there, such as the group boxes, whose previous sibling is another group or null.
    if (FXWindow* w = Control(id); w != nullptr && dynamic_cast<FXLabel*>(w->getPrev()) != nullptr) {
      if (on)
        w->getPrev()->enable();
      else
        w->getPrev()->disable();
    }
  }
  // Grows the window to its default size where needed, but keeps a larger size it already has.
  resize(std::max(getWidth(), getDefaultWidth()), std::max(getHeight(), getDefaultHeight()));
  CDialog::show(placement);
}

// ---------------------------------------------------------------------------
// CConnectionPropertiesDlg

FXDEFMAP(CConnectionPropertiesDlg) kConnPropMap[] = {
    FXMAPFUNC(SEL_CHANGED, kCpPriority, CConnectionPropertiesDlg::onHScroll),
    FXMAPFUNC(SEL_COMMAND, kCpPriority, CConnectionPropertiesDlg::onHScroll),
};
// The slider reports SEL_CHANGED while it is dragged and SEL_COMMAND when it is released; the map
// sends both to onHScroll, so number and check box follow at once.
FXIMPLEMENT(CConnectionPropertiesDlg, CDialog, kConnPropMap, ARRAYNUMBER(kConnPropMap))

CConnectionPropertiesDlg::CConnectionPropertiesDlg(FXWindow* owner)
    : CDialog(owner, (AddStationStrings(), Str(kStrConnPropCaption))) {
  auto* grid = new FXMatrix(this, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(grid, kCpDelay, "Delay:", EditSpec{9, EditKind::kDigits, true}, 8);
  AddEdit(grid, kCpSessions, "Parallel Sessions:", EditSpec{9, EditKind::kDigits, false}, 8);
  // Fills the label cell of this row; without it the check box would land in the first column and
  // shift all later rows.
  new FXFrame(grid, FRAME_NONE);
  AddCheckBox(grid, kCpNoLimit, Str(kStrNoLimit));
  new FXLabel(grid, Str(kStrActiveSetup).c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  AddCheckBox(grid, kCpActive, "");
  new FXLabel(grid, "Priority:", nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  auto* row = new FXHorizontalFrame(grid, LAYOUT_FILL_X);
  new FXLabel(row, "1");
  slider_ = new FXSlider(row, this, SelectorOf(kCpPriority),
                         SLIDER_HORIZONTAL | SLIDER_TICKS_BOTTOM | LAYOUT_FIX_WIDTH, 0, 0, 200, 24);
  new FXLabel(row, "100");
  value_ = new FXLabel(row, "000");
  value_->setTarget(this);
  value_->setSelector(SelectorOf(kCpPriorityText));
  slider_->setRange(1, 100);
  slider_->setTickDelta(10);
  slider_->setIncrement(1);
  AddOkCancel(this);
  // Copies the entries into the public members for the caller. It returns true in every case, so
  // it refuses nothing. A ticked no-limit box wins over the sessions text and stores -1.
  AddValidation([](CDialog& d) {
    auto& self = static_cast<CConnectionPropertiesDlg&>(d);
    self.delay_ = static_cast<int>(NumberOf(self.GetValue(kCpDelay)));
    self.sessions_ = self.GetValue(kCpNoLimit) == "1" ? -1 : static_cast<int>(NumberOf(self.GetValue(kCpSessions)));
    self.active_ = self.GetValue(kCpActive) == "1" ? 1 : 0;
    self.priority_ = self.slider_->getValue();
    return true;
  });
}

// Carries the members into the controls. SetValue and ToControls serve the edits and check boxes;
// the slider is outside that exchange and is set directly.
void CConnectionPropertiesDlg::show(FXuint placement) {
  SetValue(kCpDelay, std::to_string(delay_));
  SetValue(kCpSessions, sessions_ == -1 ? "" : std::to_string(sessions_));
  SetValue(kCpNoLimit, sessions_ == -1 ? "1" : "0");
  SetValue(kCpActive, active_ != 0 ? "1" : "0");
  ToControls();
  EnableById(this, kCpSessions, sessions_ != -1);
  // A priority outside the slider's range is drawn in: the member's default 0 shows as 1, and 150
  // as 100. OK then stores the shown value.
  slider_->setValue(std::clamp(priority_, 1, 100));
  ShowPriority();
  CDialog::show(placement);
}

// Must follow each setValue on the slider, because a value set by the program sends no message.
void CConnectionPropertiesDlg::ShowPriority() { value_->setText(std::to_string(slider_->getValue()).c_str()); }

void CConnectionPropertiesDlg::OnCommand(int id) {
  if (id == kCpNoLimit)
    OnNoLimit();
  else if (id == kCpActive)
    OnActiveConnection();
}

// Ticking empties and locks the sessions field; unticking unlocks it but does not bring the old
// number back.
void CConnectionPropertiesDlg::OnNoLimit() {
  const bool no_limit = static_cast<FXCheckButton*>(Control(kCpNoLimit))->getCheck() == TRUE;
  EnableById(this, kCpSessions, !no_limit);
  if (no_limit) static_cast<FXTextField*>(Control(kCpSessions))->setText("");
}

// Replaces the priority by 10 for an active connection and by 100 otherwise. Both agree with
// onHScroll, which takes any value below 100 as active.
void CConnectionPropertiesDlg::OnActiveConnection() {
  const bool active = static_cast<FXCheckButton*>(Control(kCpActive))->getCheck() == TRUE;
  slider_->setValue(active ? 10 : 100);
  ShowPriority();
}

// The counterpart of OnActiveConnection: 99 ticks the box, 100 unticks it. setCheck sends no
// message here, so the two handlers do not call each other in turn. Returning 1 tells FOX that the
// message was handled.
long CConnectionPropertiesDlg::onHScroll(FXObject*, FXSelector, void*) {
  static_cast<FXCheckButton*>(Control(kCpActive))->setCheck(slider_->getValue() < 100);
  ShowPriority();
  return 1;
}

}  // namespace zyn::gui::manager
