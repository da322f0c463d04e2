// The search dialog (resource 142) of the monitor log and statistics views:
// the text, match case and the direction (0 down, 1 up).  Modal,
// user-interface thread.
#ifndef ZYN_GUI_MANAGER_SEARCHDLG_H
#define ZYN_GUI_MANAGER_SEARCHDLG_H
#include <fx.h>
#include <string>
#include "gui/common/dialog.h"
namespace zyn::gui::manager {
inline constexpr int kSearchText = 1000;
inline constexpr int kSearchDown = 1001;
inline constexpr int kSearchUp = 1002;
inline constexpr int kSearchMatchCase = 1003;
class CSearchDlg : public CDialog {
  FXDECLARE(CSearchDlg)
 protected:
  CSearchDlg() = default;

 public:
  explicit CSearchDlg(FXWindow* owner);
  // 1 after OK (text, match case and direction taken), 0 after Cancel.
  int Run();
  void SetText(const std::string& text) { text_ = text; }
  const std::string& Text() const { return text_; }
  bool MatchCase() const { return match_case_; }
  void SetMatchCase(bool on) { match_case_ = on; }
  int Direction() const { return direction_; }
  void SetDirection(int direction) { direction_ = direction == 1 ? 1 : 0; }
  void OnCommand(int id) override;

 private:
  void ShowDirection();
  std::string text_;
  bool match_case_ = true;
  int direction_ = 0;
  FXRadioButton* down_ = nullptr;
  FXRadioButton* up_ = nullptr;
};
}  // namespace zyn::gui::manager
#endif
