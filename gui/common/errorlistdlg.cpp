// The error-list dialog.  The lines are filled once, at construction, from
// the history entries with a code other than 0 (none when the newest entry
// has code 0); each line remembers its entry, so a double click explains
// exactly the entry it shows.
#include "gui/common/errorlistdlg.h"

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"

namespace zyn::gui {

FXIMPLEMENT(CErrorListDlg, CDialog, nullptr, 0)

CErrorListDlg::CErrorListDlg(FXWindow* owner, const CErrorList& list)
    : CDialog(owner, Str(kStrErrorListCaption), DECOR_TITLE | DECOR_BORDER | DECOR_CLOSE | DECOR_RESIZE),
      errors_(&list) {
  auto* box = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* frame = new FXVerticalFrame(box, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0,
                                    0, 0, 0, 0);
  list_ = new FXList(frame, this, SelectorOf(kIdList),
                     LIST_BROWSESELECT | HSCROLLING_OFF | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_FIX_WIDTH |
                         LAYOUT_FIX_HEIGHT,
                     0, 0, 520, 260);
  auto* row = new FXHorizontalFrame(box, LAYOUT_FILL_X);
  new FXButton(row, Str(kStrClose).c_str(), nullptr, this, SelectorOf(kIdOk),
               BUTTON_NORMAL | BUTTON_DEFAULT | BUTTON_INITIAL | LAYOUT_CENTER_X);
  if (list.GetLastCode() != 0) {
    for (int i = 0; i < CErrorList::kHistory; ++i) {
      if (list.GetCode(i) == 0) continue;
      list_->appendItem(list.FormatLine(i).c_str());
      entries_.push_back(i);
    }
  }
}

std::string CErrorListDlg::Explanation(int line) const {
  if (line < 0 || static_cast<size_t>(line) >= entries_.size()) return "";
  const int entry = entries_[static_cast<size_t>(line)];
  return errors_->FormatLine(entry) + "\n\n" + Str(kStrExplanation) + errors_->GetExplanation(entry);
}

void CErrorListDlg::OnDoubleClick(int id, int index) {
  if (id != kIdList) return;
  const std::string text = Explanation(index);
  if (text.empty()) return;  // no line there
  (void)MessageBox(text, BoxIcon::kInformation, BoxButtons::kOk, "", this);  // OK only
}

}  // namespace zyn::gui
