// The property-sheet host: a dialog whose controls sit on tab pages; the
// pages' values are kept together by the dialog base, so a sheet run again
// shows every page as it was left by OK.  User-interface thread only.
#ifndef ZYN_GUI_COMMON_PROPSHEET_H
#define ZYN_GUI_COMMON_PROPSHEET_H

#include <vector>

#include "gui/common/dialog.h"

namespace zyn::gui {

class CPropertySheet : public CDialog {
  FXDECLARE(CPropertySheet)
 protected:
  CPropertySheet() = default;

 public:
  CPropertySheet(FXWindow* owner, const std::string& caption);
  // A new page with a tab titled title: the frame to add its controls to.
  FXComposite* AddPage(const std::string& title);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // Shows page index.
  void SetActivePage(int index);
  int GetActivePage() const;
  FXTabBook* Book() const { return book_; }

 private:
  FXTabBook* book_ = nullptr;
  std::vector<FXComposite*> pages_;
};

}  // namespace zyn::gui

#endif
