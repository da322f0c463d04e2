// The send-entry dialog's form: the job list of the document (list 1000),
// the details of the selected entry, the buttons, the mode commands and the
// changes the state letters allow.  User-interface thread only.
#ifndef ZYN_GUI_DIANT_SEDIALOGVIEW_H
#define ZYN_GUI_DIANT_SEDIALOGVIEW_H

#include <fx.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/common/commands.h"
#include "gui/diant/diadoc.h"
#include "gui/diant/mainframe.h"
#include "gui/diant/selectdlg.h"
#include "gui/diant/sendentrydlg.h"

namespace zyn::gui::diant {

// Controls of the form.
enum SeControl : int {
  kIdJobList = 1000,
  kIdDate1 = 1001,
  kIdDate2 = 1004,
  kIdDate3 = 1006,
  kIdDate4 = 1007,
  kIdLocalName = 1008,
  kIdFileName = 1009,
  kIdNumber1 = 1010,
  kIdNumber2 = 1012,
  kIdFormat = 1013,
  kIdRecordLength = 1014,
  kIdSendAttempts = 1015,
  kIdTransferred = 1016,
  kIdState = 1017,
  kIdPartner = 1018,
  kIdButtonNew = 1021,
  kIdButtonDelete = 1023,
  kIdButtonRefresh = 1025,
  kIdButtonHold = 1027,
  kIdButtonRelease = 1028,
  kIdButtonSelect = 1029,
  kIdNumber3 = 1030,
  kIdCompression = 1031,
  kIdDisposition = 1032,
  kIdEncryption = 1033,
};

// The state code of a letter: h 1, d 3, p 4, q 5, f 6, s 7, w 9 (where
// with_w), '-' or none 8, any other 2.
int StateCode(char letter, bool with_w);

// What the state codes of the selected entry allow.
struct Allowed {
  bool hold = false;
  bool release = false;
  bool del = false;  // also Change
  bool eerp = false;
};
// The buttons' rules (first code, second code, mode).
Allowed ButtonRules(int mode, int c1, int c2);
// The menu's and tool bar's rules.
Allowed MenuRules(int mode, int c1, int c2);
// The context menu's entries after a right click: (command, enabled) in
// order, 0 for a separator.  A hit in modes 1 and 2 gives the full menu,
// anything else Refresh View, Selection Criterias and New Send Entry.
struct MenuEntry {
  int id;
  bool enabled;
};
std::vector<MenuEntry> ContextMenuEntries(bool hit, int mode, const Allowed& buttons, bool eerp);
// The context menu text of an entry's command in the current language.
std::string ContextMenuText(int id);

// The job list: a right click selects the line under it first.
class CJobListBox : public FXList {
  FXDECLARE(CJobListBox)
 protected:
  CJobListBox() = default;

 public:
  CJobListBox(FXComposite* parent, FXObject* target, FXSelector sel, FXuint opts);
  // Called with the hit and the screen position after a right click.
  std::function<void(bool, int, int)> on_right_click;
  long onRightRelease(FXObject*, FXSelector, void*);
};

// The state criterion of the selection dialog's state code: a code of one
// or two characters gets a "*" in front.
std::string StateCriterion(const std::string& code);

class CSeDialogView {
 public:
  CSeDialogView(CMainFrame* frame, CDiaDoc* document);
  ~CSeDialogView();
  CSeDialogView(const CSeDialogView&) = delete;
  CSeDialogView& operator=(const CSeDialogView&) = delete;

  // The first update: mode 1, the empty list, and the first refresh
  // first_fill_ms later (2000 in the program).
  void OnInitialUpdate(int first_fill_ms = 2000);
  void RefreshList(bool select_first);
  void SetMode(int mode);
  void ShowDetails();
  void ShowStatusText();
  std::optional<int32_t> GetSelectedNumber() const;

  void OnHold();
  void OnRelease();
  void OnDelete();
  void OnEerp(bool release);
  void OnModeCommand(int mode);
  // New and Change through dialog 135.
  void OnNew();
  void OnChange();
  // Dialog 136: the criteria, saved as defaults when asked.
  void OnSelect();
  // The context menu at the screen position (hit: a line was under it).
  void ShowContextMenu(bool hit, int x, int y);
  // The station list: "%16s  (%s)" of every station, in the order they
  // come.  Not run by New and Change: after the adapter's station walk its
  // send list comes back empty until the program starts again.
  void FillStationList();
  const std::vector<std::string>& Stations() const { return stations_; }
  void SetSelectRunner(std::function<int(CSelectDlg&)> runner) { run_select_ = std::move(runner); }

  // How dialog 135 and the file choice run (tests script them): the
  // dialog's result (1 OK), the chosen path (empty: Cancel).
  using DialogRunner = std::function<int(CSendEntryDlg&)>;
  using FileChooser = std::function<std::string()>;
  void SetDialogRunner(DialogRunner runner) { run_dialog_ = std::move(runner); }
  void SetFileChooser(FileChooser chooser) { choose_file_ = std::move(chooser); }
  // Shows a help page by context; the dialogs get it for their Help.
  void SetHelpHandler(std::function<void(int)> help) { help_ = std::move(help); }

  FXList* List() const { return list_; }
  const Allowed& ButtonsAllowed() const { return buttons_; }
  bool EerpAllowed() const { return eerp_; }
  std::string Field(int id) const;
  CCommandTarget& Controls() { return controls_; }

 private:
  FXLabel* AddField(FXComposite* parent, const char* caption, int id);
  void ClearDetails();
  // Runs dialog 135 until OK with values the database took, or Cancel;
  // create makes the entry (1 done).
  bool RunSendEntry(CSendEntryDlg& dialog, const std::function<int(const SendEntryValues&)>& create);
  void SaveDefaults(const SendEntryValues& v);
  std::string ProfileSection() const;

  CMainFrame* frame_;
  CDiaDoc* document_;
  CCommandTarget controls_;
  std::unique_ptr<FXFont> font_;
  CJobListBox* list_ = nullptr;
  std::map<int, FXLabel*> fields_;
  std::map<int, FXButton*> buttons_by_id_;
  std::optional<int32_t> selected_;
  Allowed buttons_;
  bool eerp_ = false;
  std::unique_ptr<FXObject> first_fill_;
  DialogRunner run_dialog_;
  std::function<int(CSelectDlg&)> run_select_;
  std::vector<std::string> stations_;
  FileChooser choose_file_;
  std::function<void(int)> help_;
};

}  // namespace zyn::gui::diant

#endif
