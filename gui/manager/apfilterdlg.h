// The Active Panel's filter dialog (resource 187, "AP Filter"): the station
// pattern in an edit and the line type in an editable, sorted drop-down.
// The texts are taken as typed or chosen; nothing is checked.  Modal,
// user-interface thread.
#ifndef ZYN_GUI_MANAGER_APFILTERDLG_H
#define ZYN_GUI_MANAGER_APFILTERDLG_H
#include <string>
#include "gui/common/dialog.h"
namespace zyn::gui::manager {
inline constexpr int kApFilterDlg = 187;
inline constexpr int kApFilterStation = 1290;
inline constexpr int kApFilterLine = 1291;
class CAPFilterDlg : public CDialog {
  FXDECLARE(CAPFilterDlg)
 protected:
  CAPFilterDlg() = default;
 public:
  CAPFilterDlg(FXWindow* owner, const std::string& station, const std::string& line);
  // 1 after OK with the texts in Station() and Line(), 0 after Cancel (they
  // stay as given).
  int Run();
  const std::string& Station() const { return station_; }
  const std::string& Line() const { return line_; }

 private:
  FXTextField* station_edit_ = nullptr;
  FXComboBox* line_combo_ = nullptr;
  std::string station_;
  std::string line_;
};
}  // namespace zyn::gui::manager
#endif
