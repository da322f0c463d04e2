// The selection dialogs of the send-entry dialog: dialog 136 with the
// station, file-name and state criteria, and dialog 137, the choice of a
// station from the station list.  User-interface thread only.
#ifndef ZYN_GUI_DIANT_SELECTDLG_H
#define ZYN_GUI_DIANT_SELECTDLG_H

#include <fx.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/common/dialog.h"

namespace zyn::gui::diant {

enum SelectControl : int {
  kIdSelSave = 1043,
  kIdSelSid = 1049,
  kIdSelVdsn = 1050,
  kIdSelStationButton = 1051,
  kIdSelState = 1065,
  kIdStationList = 1026,
  kIdSelHelp = 57669,
};

// The help context of a window: the base of the pages plus its resource id
// (128 the main window, 135 to 137 the dialogs).
inline constexpr int kHelpDialogBase = 0x20000;
inline constexpr int kMainWindowId = 128;
inline constexpr int kSelectDialogId = 136;
inline constexpr int kStationDialogId = 137;

// F1 and Shift+F1 in dialog send the command help_id to it.
void AddHelpKeys(CDialog& dialog, int help_id);

// The id of a station-list line ("%16s  (%s)", or "*    (...)"): the text
// before the first blank after the leading ones.
std::string StationOfLine(const std::string& line);

class CStationDlg : public CDialog {
  FXDECLARE(CStationDlg)
 protected:
  CStationDlg() = default;

 public:
  // lines: the station list; with all_stations the line for all first.
  CStationDlg(FXWindow* owner, const std::vector<std::string>& lines, bool all_stations);
  const std::string& Chosen() const { return chosen_; }
  FXList* List() const { return list_; }
  void SetHelpHandler(std::function<void(int)> help) { help_ = std::move(help); }
  void OnCommand(int id) override;
  long onPick(FXObject*, FXSelector, void*);
  enum { ID_PICK = CDialog::ID_LAST + 10 };

 private:
  FXList* list_ = nullptr;
  std::unique_ptr<FXFont> font_;
  std::function<void(int)> help_;
  std::string chosen_;
};

class CSelectDlg : public CDialog {
  FXDECLARE(CSelectDlg)
 protected:
  CSelectDlg() = default;

 public:
  // state_editable false in the modes of the completed entries.
  CSelectDlg(FXWindow* owner, const std::string& sid, const std::string& vdsn, const std::string& state,
             bool state_editable, const std::vector<std::string>* stations);
  int Run();
  bool SaveRequested() const { return save_; }
  void OnCommand(int id) override;
  // Runs dialog 137 (tests script it).
  std::function<int(CStationDlg&)> run_station_dialog;
  void SetHelpHandler(std::function<void(int)> help) { help_ = std::move(help); }

 private:
  std::function<void(int)> help_;
  const std::vector<std::string>* stations_ = nullptr;
  bool state_editable_ = true;
  bool save_ = false;
};

}  // namespace zyn::gui::diant

#endif
