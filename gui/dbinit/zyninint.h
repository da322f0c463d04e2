// ZYNININT, the database initialisation program: asks for the local station
// id, puts it into the station definition file in place of the previous id,
// creates the database in the worker of CzynDB while its progress window
// lists the messages, and keeps the id in the machine keys of the registry
// once that worked.  User-interface thread only.
#ifndef ZYN_GUI_DBINIT_ZYNININT_H
#define ZYN_GUI_DBINIT_ZYNININT_H

#include <fx.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/common/dialog.h"
#include "gui/common/help.h"

namespace zyn::gui::dbinit {

// Resource ids.
enum : int {
  kIdInitDialog = 102,
  kIdProgressDialog = 129,
  kIdStationEdit = 1000,
  kIdProgressList = 1002,
  kIdProgressClose = 8,
  kIdHelp = 57670,  // the framework's help command
};

// The registry key below the machine hive, and its values.
inline constexpr const char* kRegKey = "SOFTWARE\\morvel\\zyn\\5.07.16";

class CZyninintApp {
 public:
  // Language, environment file, registry values as read at start.
  std::string language = "Deutsch";
  std::string env_file;
  std::string local_sid = "LOC";
  std::string path = "/opt/zyn";
  long first_request = 1;

  // 1 when LocSID, path and rdstatfirstinitreq were read, else 0 (a box names
  // the key that failed to open).
  int ReadRegKeyValues();
  // Write LocSID or rdstatfirstinitreq; 1 success (also when the value is
  // the same and nothing is written), 0 failure.
  int SetLSID(const std::string& id);
  int SetFirstRequest(long flag);
};

// Replaces old_id by new_id in "<init_dir>/rdstat.dat" through
// "rdstat08.tmp": "SID=<old> " on any line, or "SIDDEST=<old> " and then
// "SIDNEIGHB=<old> " on the same line.  1 when a line changed and the file
// was replaced, 0 otherwise (the file then stays as it was).
int ReplaceLocalSID(const std::string& init_dir, const std::string& old_id, const std::string& new_id);

// The list lines of one progress text: cut at line feeds (white space after
// one is dropped), and into pieces of at most 80 characters.
std::vector<std::string> ProgressLines(const std::string& text);

// The progress window (dialog 129): list 1002, button 8 "Close".
class CProgressDlg : public FXDialogBox {
  FXDECLARE(CProgressDlg)
 protected:
  CProgressDlg() = default;

 public:
  CProgressDlg(FXWindow* owner, const std::string& caption);
  void SetText(const std::string& text) { text_ = text; }
  // Adds the current text's lines: 1, or 0 when the list refused one.
  int Output();
  // Enables "Close" and runs the window's own loop until it is pressed.
  void WaitForClose();
  bool ErrorSeen() const { return error_; }
  FXList* List() const { return list_; }
  long onClose(FXObject*, FXSelector, void*);
  long onObserve(FXObject*, FXSelector, void*);
  enum { ID_OBSERVE = FXDialogBox::ID_LAST };

  std::string station_id;

 private:
  FXList* list_ = nullptr;
  FXButton* close_ = nullptr;
  FXFont* font_ = nullptr;
  std::string text_;
  bool error_ = false;
};

// Called when a progress window starts to wait for "Close" (tests press it).
void SetProgressObserver(std::function<void(CProgressDlg&)> observer);

// Dialog 102.
class CZyninintDlg : public CDialog {
 public:
  CZyninintDlg(FXWindow* owner, CZyninintApp& app);
  // The OK handler: true ends the dialog.
  bool OnOK();
  void OnCommand(int id) override;
  // The help window, once "&Help" opened it.
  CHelpWindow* Help() const { return help_.get(); }

 private:
  CZyninintApp& app_;
  std::unique_ptr<CHelpWindow> help_;
  std::string previous_;
};

// The program after its command line: 0, or 1 when it ended before its dialog.
int RunZyninint(FXApp& app);

// String ids and the table (English, German).
void AddZyninintStrings();

}  // namespace zyn::gui::dbinit

#endif
