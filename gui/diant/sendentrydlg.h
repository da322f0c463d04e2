// Dialog 135 of the send-entry dialog: the station, the local file, the
// virtual file name and the transmission options of a new send entry, for
// New and for Change.  The options stay locked until "Change Options".
// User-interface thread only.
#ifndef ZYN_GUI_DIANT_SENDENTRYDLG_H
#define ZYN_GUI_DIANT_SENDENTRYDLG_H

#include <fx.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/common/dialog.h"
#include "gui/diant/selectdlg.h"

namespace zyn::gui::diant {

enum SendEntryControl : int {
  kIdDisp = 1033,
  kIdFormatFixed = 1034,
  kIdFormatVariable = 1035,
  kIdFormatU = 1036,
  kIdStartTime = 1037,
  kIdTstamp = 1038,
  kIdLabel = 1039,
  kIdFormatText = 1040,
  kIdCodeIn = 1041,
  kIdCodeOut = 1042,
  kIdSave = 1043,
  kIdDsn = 1044,
  kIdVdsn = 1045,
  kIdSid = 1046,
  kIdStationButton = 1047,
  kIdCodeTable = 1048,
  kIdCompress = 1049,
  kIdEncrypt = 1050,
  kIdChangeOptions = 1069,
  kIdFileSearch = 1084,
  kIdCodeTableSearch = 1085,
  kIdRecordSize = 1086,
  kIdSerial = 1093,
  kIdFtypeV = 1095,
  kIdFtypeX = 1096,
  kIdFtypeU = 1097,
  kIdFtypeT = 1098,
  kIdSendEntryHelp = 57670,
};

inline constexpr int kSendEntryDialogId = 135;

// The values of the dialog, as the document's creation takes them.
struct SendEntryValues {
  std::string sid, disp = "K", dsn, vdsn, format = "U", ftype = "V", codein, codeout, inittime, label, tstamp = "N",
                   codetable;
  int32_t maxrecl = 0;
  bool serial = false, compression = false, encryption = false;
};

// The proposed virtual file name of a local file: its name without the
// folder, cut to 26 characters.
std::string ProposedVdsn(const std::string& dsn);

class CSendEntryDlg : public CDialog {
  FXDECLARE(CSendEntryDlg)
 protected:
  CSendEntryDlg() = default;

 public:
  CSendEntryDlg(FXWindow* owner, const SendEntryValues& values, bool change);
  // Runs the dialog (the options locked again at every run): 1 OK, 0 Cancel.
  int Run();
  SendEntryValues Values() const;
  bool SaveRequested() const { return save_; }
  bool OptionsUnlocked() const { return unlocked_; }
  void OnCommand(int id) override;
  // The station list the station choice offers (the form's; may be null).
  void SetStations(const std::vector<std::string>* stations) { stations_ = stations; }
  // Shows a help page by context (Help button, F1 and Shift+F1).
  void SetHelpHandler(std::function<void(int)> help) { help_ = std::move(help); }
  // Runs dialog 137 for the station choice (tests script it).
  std::function<int(CStationDlg&)> run_station_dialog;

 private:
  void Lock(bool locked);
  void ApplyLabelRule();
  void ApplyFormat();
  void Pick(const int* group, int count, int id);

  const std::vector<std::string>* stations_ = nullptr;
  std::function<void(int)> help_;
  bool save_ = false;
  bool unlocked_ = false;
  std::string remembered_size_;
};

}  // namespace zyn::gui::diant

#endif
