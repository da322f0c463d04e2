// The filter dialog: the two texts are set into the controls before each
// run and read back only after OK, so Cancel leaves them as they were.
#include "gui/manager/apfilterdlg.h"

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "gui/manager/apview.h"

namespace zyn::gui::manager {

FXIMPLEMENT(CAPFilterDlg, CDialog, nullptr, 0)

namespace {
// The drop-down's items, shown sorted.
const char* const kLineTypes[] = {"*", "ISDN", "X.25", "LU62", "TCPIP"};
}  // namespace

CAPFilterDlg::CAPFilterDlg(FXWindow* owner, const std::string& station, const std::string& line)
    : CDialog(owner, Str(kApFilterDlg)), station_(station), line_(line) {
  auto* box = new FXMatrix(this, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  new FXLabel(box, Str(kStrApFilterSid).c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  station_edit_ = new FXTextField(box, 20, this, SelectorOf(kApFilterStation),
                                  TEXTFIELD_NORMAL | LAYOUT_FILL_X | LAYOUT_FILL_COLUMN);
  new FXLabel(box, Str(kStrApFilterType).c_str(), nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  line_combo_ = new FXComboBox(box, 18, this, SelectorOf(kApFilterLine),
                               COMBOBOX_NORMAL | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_COLUMN);
  for (const char* item : kLineTypes) line_combo_->appendItem(item);
  line_combo_->setSortFunc(FXList::ascending);
  line_combo_->sortItems();
  line_combo_->setNumVisible(5);
  AddOkCancel(this);
}

int CAPFilterDlg::Run() {
  station_edit_->setText(station_.c_str());
  const FXint at = line_combo_->findItem(line_.c_str());
  if (at >= 0) line_combo_->setCurrentItem(at);
  line_combo_->setText(line_.c_str());
  create();
  const int result = static_cast<int>(execute(PLACEMENT_OWNER));
  if (result != 0) {
    station_ = station_edit_->getText().text();
    line_ = line_combo_->getText().text();
  }
  return result;
}

}  // namespace zyn::gui::manager
