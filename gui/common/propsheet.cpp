// The property-sheet host: an FXTabBook above the OK and Cancel row; each
// page is a tab item followed by its frame, as FOX's tab books want them.
#include "gui/common/propsheet.h"

namespace zyn::gui {

FXIMPLEMENT(CPropertySheet, CDialog, nullptr, 0)

CPropertySheet::CPropertySheet(FXWindow* owner, const std::string& caption) : CDialog(owner, caption) {
  AddOkCancel(this);
  book_ = new FXTabBook(this, nullptr, 0, LAYOUT_FILL_X | LAYOUT_FILL_Y);
}

FXComposite* CPropertySheet::AddPage(const std::string& title) {
  new FXTabItem(book_, title.c_str());
  auto* page = new FXMatrix(book_, 2, MATRIX_BY_COLUMNS | FRAME_THICK | FRAME_RAISED | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  pages_.push_back(page);
  return page;
}

void CPropertySheet::SetActivePage(int index) { book_->setCurrent(index, TRUE); }
int CPropertySheet::GetActivePage() const { return book_->getCurrent(); }

}  // namespace zyn::gui
