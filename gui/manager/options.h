// The manager's options sheet (caption 32858): the MonitorLog page (dialog
// 165, the seven message classes of the monitor log) and the Station Table
// page (dialog 167, the sort order).  Apply, and OK after it, hand the
// pages' values to the document; settings applied stay when the sheet is
// then cancelled.  Modal, user-interface thread.
#ifndef ZYN_GUI_MANAGER_OPTIONS_H
#define ZYN_GUI_MANAGER_OPTIONS_H
#include <array>
#include <functional>
#include "gui/common/propsheet.h"
#include "gui/manager/document.h"
namespace zyn::gui::manager {
enum OptionsId : int {
  kOptActions = 1084,  // .. 1090: actions, security, errors, informations, reports, critical, warnings
  kOptWarnings = 1090,
  kOptSortFirst = 1126,  // .. 1130: station id, name, ODETTE id, phone, date
  kOptSortLast = 1130,
  kOptApply = 12321,
  kOptHelp = 57670,
  kPageMonitorLog = 165,
  kPageStationTable = 167,
};
class CQuillonOptionsSheet : public CPropertySheet {
  FXDECLARE(CQuillonOptionsSheet)
 protected:
  CQuillonOptionsSheet() = default;
 public:
  // The pages start with the document's switches and sort order.
  CQuillonOptionsSheet(FXWindow* owner, COperatorConsoleDoc* document);
  // Runs the sheet; OK applies the pages.  1 after OK, 0 after Cancel.
  int Run();
  // Hands the pages' values to the document; Apply is disabled again.
  void Apply();
  bool Modified() const { return modified_; }
  int SortOrder() const { return sort_order_; }
  // What the Help button calls, with the active page's help context
  // (0x20000 + its dialog id).
  void SetHelpHandler(std::function<void(int)> help) { help_ = std::move(help); }
  void OnCommand(int id) override;

 private:
  void SetModified(bool on);
  COperatorConsoleDoc* document_ = nullptr;
  std::array<FXCheckButton*, 7> checks_{};
  std::array<FXRadioButton*, 5> radios_{};
  FXButton* apply_ = nullptr;
  int sort_order_ = -1;
  bool modified_ = false;
  std::function<void(int)> help_;
};
}  // namespace zyn::gui::manager
#endif
