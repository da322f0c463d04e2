/*
 * Lists the stored parameters and lets one at a time be changed. The constructor reads them all
 * into entries_ and the list; a double click runs Select, which loads the value and its rule. Each
 * edit is checked against that rule and switches the Apply button, and Apply writes the value to
 * the database, then to entries_ and the list. A successful write sets changed_, which Run looks
 * at after the dialog closes. The value field stays disabled until Select has set a rule.
 */
#include "gui/manager/parmdlg.h"

#include <cstdio>

#include "gui/common/errorlist.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/monitorctl.h"
#include "gui/shared/opercmd.h"

namespace zyn::gui::manager {
namespace {

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

FXDEFMAP(CParameterDlg) kParmDlgMap[] = {
    FXMAPFUNC(SEL_CHANGED, SelectorOf(kParmDlgValue), CParameterDlg::onValueChanged),
};
FXIMPLEMENT(CParameterDlg, CDialog, kParmDlgMap, ARRAYNUMBER(kParmDlgMap))

std::string ParmLine(const std::string& name, const std::string& value) {
  char line[128];
  // Pads the name to 16 characters so that the "=" signs line up in a fixed-width font. A line
  // over 127 characters is cut, in the list only; entries_ keeps the full value.
  std::snprintf(line, sizeof line, "%-16s = %-s", name.c_str(), value.c_str());
  return line;
}

CParameterDlg::CParameterDlg(FXWindow* owner) : CDialog(owner, Str(kStrParmCaption)) {
  auto* box = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  new FXLabel(box, Str(kStrParmListLabel).c_str());
  auto* frame = new FXVerticalFrame(box, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0,
                                    0, 0, 0);
  list_ = new FXList(frame, this, SelectorOf(kParmDlgList),
                     LIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0,
                     420, 240);
  auto* group = new FXGroupBox(box, "", GROUPBOX_NORMAL | FRAME_GROOVE | LAYOUT_FILL_X);
  auto* row = new FXHorizontalFrame(group, LAYOUT_FILL_X);
  name_ = new FXLabel(row, Str(kStrParmListLabel).c_str(), nullptr, LABEL_NORMAL | LAYOUT_FIX_WIDTH, 0, 0, 130);
  name_->setSelector(SelectorOf(kParmDlgName));
  value_ = new FXTextField(row, 30, this, SelectorOf(kParmDlgValue), TEXTFIELD_NORMAL | LAYOUT_FILL_X);
  apply_ = new FXButton(row, Str(kStrParmApply).c_str(), nullptr, this, SelectorOf(kParmDlgApply), BUTTON_NORMAL);
  auto* buttons = new FXHorizontalFrame(box, LAYOUT_FILL_X);
  new FXButton(buttons, Str(kStrClose).c_str(), nullptr, this, SelectorOf(kIdOk),
               BUTTON_NORMAL | BUTTON_DEFAULT | BUTTON_INITIAL | LAYOUT_CENTER_X);
  new FXButton(buttons, Str(kStrParmHelp).c_str(), nullptr, this, SelectorOf(kParmDlgHelp), BUTTON_NORMAL);
  value_->disable();
  apply_->disable();

  CParms parm;
  // Any answer other than 1 ends the reading, whether it means the end or an error.
  for (int more = parm.GetFirstParmFromDB(); more == 1; more = parm.GetNextParmFromDB()) {
    // The list item carries the entry's index as its data, so Select and Apply find the entry
    // without relying on the row position.
    entries_.push_back({Trim(parm.GetName()), Trim(parm.GetValue())});
    list_->appendItem(ParmLine(entries_.back().name, entries_.back().value).c_str(), nullptr,
                      reinterpret_cast<void*>(static_cast<FXival>(entries_.size() - 1)));
  }
}

int CParameterDlg::Run() {
  const int result = Execute();
  // The restart notice appears once, after closing, however many values were written. It is left
  // out while the monitor is stopped (0) or changing (-1).
  if (changed_ && MonitorState().load() == zyn::service::kMonitorRunning) {
    (void)MessageBox(Str(kStrParmRestart), BoxIcon::kInformation, BoxButtons::kOk, "", this);
  }
  return result;
}

void CParameterDlg::OnDoubleClick(int id, int index) {
  if (id == kParmDlgList) Select(index);
}

void CParameterDlg::Select(int index) {
  if (index < 0 || index >= list_->getNumItems()) return;
  const auto at = static_cast<std::size_t>(reinterpret_cast<FXival>(list_->getItemData(index)));
  if (at >= entries_.size()) return;
  selected_ = static_cast<int>(at);
  const Entry& e = entries_[at];
  name_->setText(e.name.c_str());
  CParms parm;
  int type = 0;
  // If the parameter cannot be read, type stays 0 and RuleOf falls back to the text limits, unless
  // its table knows the name.
  if (parm.SetName(e.name.c_str()) == 0 && parm.GetParmFromDB() == 0) type = parm.GetType();
  rule_ = RuleOf(e.name, type);
  value_->setText(e.value.c_str());
  value_->enable();
  // setText sends no change message by default, so Apply stays disabled until the user edits the
  // value.
  apply_->disable();
}

long CParameterDlg::onValueChanged(FXObject* sender, FXSelector sel, void* ptr) {
  // Changes from other controls go on to the base class.
  if (IdOf(FXSELID(sel)) != kParmDlgValue) return CDialog::onChanged(sender, sel, ptr);
  if (ValueAccepted(rule_, value_->getText().text())) {
    apply_->enable();
  } else {
    apply_->disable();
  }
  return 1;
}

void CParameterDlg::OnCommand(int id) {
  if (id == kParmDlgApply) Apply();
  if (id == kParmDlgHelp && help_) help_();
}

void CParameterDlg::Apply() {
  // An enabled button means that the text last edited passed rule_, so the value is not checked
  // again here.
  if (selected_ < 0 || !apply_->isEnabled()) return;
  Entry& e = entries_[static_cast<std::size_t>(selected_)];
  const std::string value = ValueToStore(rule_, Trim(value_->getText().text()));
  // Stays disabled after success and failure alike; the entry has to be double-clicked again for
  // another change.
  value_->disable();
  CParms parm;
  // The first step that fails skips the rest, and its code is the one reported.
  int rc = parm.SetName(e.name.c_str());
  if (rc == 0) rc = parm.SetValue(value.c_str());
  if (rc == 0) rc = parm.WriteParmIntoDB();
  if (rc != 0) {
    char text[160];
    // The resource text is the format string, so it must take an integer and then a string, in
    // that order.
    std::snprintf(text, sizeof text, Str(kStrParmStoreFailed).c_str(), rc, e.name.c_str());
    (void)MessageBox(text, BoxIcon::kExclamation, BoxButtons::kOk, "", this);
  } else {
    changed_ = true;
    e.value = value;
    for (int i = 0; i < list_->getNumItems(); ++i) {
      // Finds the row by its data, and replaces only the text so that the index stays attached.
      if (reinterpret_cast<FXival>(list_->getItemData(i)) == selected_) {
        list_->setItemText(i, ParmLine(e.name, e.value).c_str());
      }
    }
  }
  apply_->disable();
}

}  // namespace zyn::gui::manager
