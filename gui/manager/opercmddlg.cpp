/*
 * Lets the user pick or type one operator command, and keeps the text for the caller once the
 * dialog has closed.
 */
#include "gui/manager/opercmddlg.h"

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {

FXIMPLEMENT(COperCmdDlg, CDialog, nullptr, 0)

COperCmdDlg::COperCmdDlg(FXWindow* owner, const std::vector<std::string>& history)
    : CDialog(owner, Str(kStrOperCmdCaption)) {
  auto* box = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* row = new FXHorizontalFrame(box, LAYOUT_FILL_X);
  new FXLabel(row, Str(kStrOperCmdLabel).c_str());
  combo_ = new FXComboBox(row, 50, this, SelectorOf(kOperCmdDlgCombo), COMBOBOX_NORMAL | FRAME_SUNKEN | FRAME_THICK |
                                                                           LAYOUT_FILL_X);
  combo_->setNumVisible(10);
  // The history is oldest first, so walking it backwards puts the newest command at index 0, which
  // is preselected below.
  for (auto it = history.rbegin(); it != history.rend(); ++it) combo_->appendItem(it->c_str());
  if (!history.empty()) {
    combo_->setCurrentItem(0);
    combo_->setText(history.back().c_str());
  }
  AddOkCancel(box);
}

int COperCmdDlg::Run() {
  create();
  const int result = static_cast<int>(execute(PLACEMENT_OWNER));
  // Cancel empties the command, so a text from an earlier Run does not remain.
  command_ = result != 0 ? combo_->getText().text() : "";
  return result;
}

}  // namespace zyn::gui::manager
