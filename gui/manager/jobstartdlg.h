// The job-start dialog (resource 147): one job start after a send attempt
// for creation or change.  A new entry sets every field, with the stations
// of the database offered; an existing one changes only its program and
// comment.  OK refuses a value the record cannot hold, a program that is
// not an absolute path of a regular file or is an ".exe" or ".com", and 0
// or more than 100 send attempts with "Error" chosen, each with a message.
// User-interface thread only.
#ifndef ZYN_GUI_MANAGER_JOBSTARTDLG_H
#define ZYN_GUI_MANAGER_JOBSTARTDLG_H
#include <fx.h>
#include <functional>
#include <string>
#include "gui/common/dialog.h"
#include "gui/shared/jobstart.h"
namespace zyn::gui::manager {
enum JobStartDlgId : int {
  kJobStartDlgId = 147,
  kJsDlgError = 1160,
  kJsDlgSuccess = 1161,
  kJsDlgAttempts = 1162,
  kJsDlgSpin = 1163,
  kJsDlgVdsn = 1164,
  kJsDlgTarget = 1165,
  kJsDlgProgram = 1166,
  kJsDlgBrowse = 1167,
  kJsDlgComment = 1168,
  kJsDlgSender = 1169,
  kJsDlgHelp = 57670,
};
class CJobStartDlg : public CDialog {
  FXDECLARE(CJobStartDlg)
 protected:
  CJobStartDlg() = default;
 public:
  explicit CJobStartDlg(FXWindow* owner);
  // The entry's values; is_new lets every field be set (the station lists
  // then offer "*" and every station), else only program and comment.
  // "Success" is chosen for fewer than 1 send attempt, else "Error".
  void SetEntry(const CJobStart& entry, bool is_new);
  // A new entry of the dialog's values: 0 send attempts for "Success";
  // UIDCREATOR the login of the user running the manager.
  CJobStart GetEntry() const;
  // 1 after OK, 0 after Cancel; a further run shows the values of the last.
  int Run();
  // 0 Error, 1 Success, -1 none chosen.
  int StartAfter() const { return start_after_; }
  void SetHelpHandler(std::function<void(int)> help) { help_ = std::move(help); }
  void show(FXuint placement) override;
  void OnCommand(int id) override;

 private:
  void OnInitDialog();
  void ShowStartAfter();
  bool CheckEntry();
  FXComboBox* sender_ = nullptr;
  FXComboBox* target_ = nullptr;
  FXRadioButton* error_ = nullptr;
  FXRadioButton* success_ = nullptr;
  FXSpinner* spin_ = nullptr;
  std::string sender_text_;
  std::string target_text_;
  int start_after_ = -1;
  bool new_entry_ = false;
  bool initialised_ = false;
  std::function<void(int)> help_;
};
}  // namespace zyn::gui::manager
#endif
