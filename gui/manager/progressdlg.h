// The manager's database transfer dialogs: the progress dialog 151 that
// lists the progress texts of a dump, a restore or the station export
// with a bar and its percentage, and dialog 192 that asks what to do with
// a dump file that exists already.  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_PROGRESSDLG_H
#define ZYN_GUI_MANAGER_PROGRESSDLG_H

#include <fx.h>

#include <functional>
#include <memory>
#include <string>

#include "gui/common/dialog.h"

namespace zyn::gui::manager {

// Controls of dialog 151.
enum ProgressControl : int {
  kIdProgressDlg = 151,
  kIdProgressBar = 1101,
  kIdProgressPercent = 1102,
  kIdProgressList = 1122,
  kIdProgressSubject = 1159,
  kIdProgressClose = 8,
};

// Dialog 192 and its answers.
enum DumpModeControl : int {
  kIdDumpModeDlg = 192,
  kIdDumpModeFile = 1294,
  kIdDumpModeAppend = 1295,
  kIdDumpModeOverwrite = 1297,
};

// The progress dialog, modeless while the work runs.
class CProgressDlg : public FXDialogBox {
  FXDECLARE(CProgressDlg)
 protected:
  CProgressDlg() = default;

 public:
  enum Kind : int { kDump = 0, kRestore = 1, kInitialize = 2, kDelete = 3 };
  // kind's title ("Dump", "Restore", ...); subject: the file (kinds 0 and
  // 1) or the local station id (kind 2).
  CProgressDlg(FXWindow* owner, int kind, const std::string& subject);
  ~CProgressDlg() override;
  void create() override;
  void SetTitle(const std::string& text);
  void SetRange(int lower, int upper);
  // Adds text: position -1 adds it whole and fills the bar; any other
  // position adds its pieces (lines, cut at 80 characters) and sets the bar
  // and the percentage to position.
  void AddLine(const std::string& text, int position);
  // Enables Close, fills the bar, shows "100 %" and keeps the dialog until
  // Close is pressed.
  void Finish();

  int Kind() const { return kind_; }
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  int Position() const;
  std::string Percentage() const;
  std::string SubjectText() const;
  FXList* List() const { return list_; }
  FXButton* CloseButton() const { return close_; }
  long onClose(FXObject*, FXSelector, void*);
  long onObserve(FXObject*, FXSelector, void*);
  enum { ID_OBSERVE = FXDialogBox::ID_LAST, ID_LAST };

 private:
  void ShowPosition(int position);
  int kind_ = kDump;
  std::string subject_;
  int lower_ = 0;
  int upper_ = 100;
  FXProgressBar* bar_ = nullptr;
  FXLabel* percent_ = nullptr;
  FXLabel* subject_label_ = nullptr;
  FXList* list_ = nullptr;
  FXButton* close_ = nullptr;
  std::unique_ptr<FXFont> font_;
  bool finishing_ = false;
};

// Called inside Finish's loop, once the dialog waits for Close (tests look
// and press Close).  Null removes it.
void SetProgressFinishObserver(std::function<void(CProgressDlg&)> observer);

// Dialog 192: the file name, Append, Overwrite and Cancel.
class CDumpModeDlg : public CDialog {
 public:
  CDumpModeDlg(FXWindow* owner, const std::string& file);
  // kIdDumpModeAppend, kIdDumpModeOverwrite, or 2 for Cancel.
  int Run();
  void OnCommand(int id) override;

 private:
  int choice_ = 2;
};

}  // namespace zyn::gui::manager

#endif
