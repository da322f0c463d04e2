/*
 * Asks for a search text, whether case matters and a direction, and keeps the answers in the
 * object, so that the next Run starts from them. Run copies the members into the controls and
 * takes text and case back only after OK. The direction differs: OnCommand stores it at each radio
 * click, so Run has to put the old one back on Cancel.
 */
#include "gui/manager/searchdlg.h"

#include <algorithm>

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {

FXIMPLEMENT(CSearchDlg, CDialog, nullptr, 0)

CSearchDlg::CSearchDlg(FXWindow* owner) : CDialog(owner, Str(kStrSearchCaption)) {
  auto* box = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* row = new FXHorizontalFrame(box, LAYOUT_FILL_X);
  AddEdit(row, kSearchText, Str(kStrSearchFor), EditSpec{}, 30);
  auto* options = new FXHorizontalFrame(box, LAYOUT_FILL_X);
  AddCheckBox(options, kSearchMatchCase, Str(kStrSearchMatchCase));
  auto* group = new FXGroupBox(options, Str(kStrSearchDirection).c_str(),
                               GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_RIGHT);
  down_ = new FXRadioButton(group, Str(kStrSearchDown).c_str(), this, SelectorOf(kSearchDown));
  up_ = new FXRadioButton(group, Str(kStrSearchUp).c_str(), this, SelectorOf(kSearchUp));
  AddOkCancel(box);
}

// Sets both buttons from direction_, so choosing one also clears the other.
void CSearchDlg::ShowDirection() {
  down_->setCheck(direction_ == 0 ? TRUE : FALSE);
  up_->setCheck(direction_ == 1 ? TRUE : FALSE);
}

void CSearchDlg::OnCommand(int id) {
  if (id == kSearchDown || id == kSearchUp) {
    direction_ = id == kSearchUp ? 1 : 0;
    ShowDirection();
    return;
  }
  CDialog::OnCommand(id);
}

int CSearchDlg::Run() {
  SetValue(kSearchText, text_);
  SetValue(kSearchMatchCase, match_case_ ? "1" : "0");
  // Clicks change direction_ while the dialog is open; if it was 0 and Up is clicked before
  // Cancel, this copy brings back the 0.
  const int saved = direction_;
  create();
  // 228 x 98 dialog units of the 8-point system font, or what the controls need.
  resize(std::max(342, getDefaultWidth()), std::max(160, getDefaultHeight()));
  ShowDirection();
  const int result = Execute();
  if (result == 0) {
    direction_ = saved;
    return 0;
  }
  text_ = GetValue(kSearchText);
  match_case_ = GetValue(kSearchMatchCase) == "1";
  return 1;
}

}  // namespace zyn::gui::manager
