// The error-list dialog (resource 148): the entries of the program's error
// list with a code other than 0, one line each; a double click on a line
// explains it.  User-interface thread only.
#ifndef ZYN_GUI_COMMON_ERRORLISTDLG_H
#define ZYN_GUI_COMMON_ERRORLISTDLG_H

#include <vector>

#include "gui/common/dialog.h"
#include "gui/common/errorlist.h"

namespace zyn::gui {

class CErrorListDlg : public CDialog {
  FXDECLARE(CErrorListDlg)
 protected:
  CErrorListDlg() = default;

 public:
  static constexpr int kIdd = 148;
  static constexpr int kIdList = 1216;
  // The application command that opens it (accelerator Ctrl+E).
  static constexpr int kCommand = 32823;

  CErrorListDlg(FXWindow* owner, const CErrorList& list = ErrorList());
  FXList* List() const { return list_; }
  // The history entry of each line.
  const std::vector<int>& Entries() const { return entries_; }
  void OnDoubleClick(int id, int index) override;
  // The explanation box's text for line index ("" for no such line).
  std::string Explanation(int line) const;

 private:
  const CErrorList* errors_ = nullptr;
  FXList* list_ = nullptr;
  std::vector<int> entries_;
};

}  // namespace zyn::gui

#endif
