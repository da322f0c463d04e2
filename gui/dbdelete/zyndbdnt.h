// ZYNDBDNT, the database deletion program: saves what the user checks
// (stations, parameters into the chosen dump file; users, job-start and
// resident receive entries as command scripts into "<name>_job.<ext>"),
// then deletes the database in the worker of CzynDB and lists its messages.
// Any failed save keeps the database.  User-interface thread only.
#ifndef ZYN_GUI_DBDELETE_ZYNDBDNT_H
#define ZYN_GUI_DBDELETE_ZYNDBDNT_H

#include <fx.h>

#include <memory>
#include <string>

#include "gui/common/dialog.h"
#include "gui/common/help.h"

namespace zyn::gui::dbdelete {

enum : int {
  kIdDeleteDialog = 131,
  kIdStations = 1002,
  kIdUser = 1003,
  kIdJobstart = 1004,
  kIdParameter = 1005,
  kIdMessages = 1006,
  kIdHelp = 57670,  // the framework's help command
};

// The command-script file beside the chosen one: "/d/save.dbd" gives
// "/d/save_job.dbd", a name without "." gets "_job" appended.
std::string JobFileName(const std::string& chosen);

class CZyndbdntDlg : public CDialog {
 public:
  CZyndbdntDlg(FXWindow* owner, const std::string& env_file);
  // "&Delete": saves, then deletes; the dialog stays open.
  void OnDelete();
  FXList* Messages() const { return list_; }
  void OnCommand(int id) override;
  CHelpWindow* Help() const { return help_.get(); }

 private:
  void Add(const std::string& text);
  // Creates or empties a dump file, mode 0600: 0, or errno.
  static int MakeEmpty(const std::string& path);
  bool Delete();

  std::string env_file_;
  FXList* list_ = nullptr;
  std::unique_ptr<CHelpWindow> help_;
};

// The program after its command line.
int RunZyndbdnt(FXApp& app);

void AddZyndbdntStrings();

}  // namespace zyn::gui::dbdelete

#endif
