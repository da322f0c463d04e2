// The station dialog's two advanced dialogs: the Odette parameters (229),
// with the translation between the OP row and its lists, and the connection
// properties (230: delay, parallel sessions, active connection set-up and
// priority of a line kind of the NK row).  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_STATION_ODETTEDLG_H
#define ZYN_GUI_MANAGER_STATION_ODETTEDLG_H

#include "gui/common/dialog.h"
#include "gui/shared/tables.h"

namespace zyn::gui::manager {

enum : int {
  kOdExchangeBuffer = 1139,
  kOdCredit = 1141,
  kOdEerpIn = 1146,
  kOdEerpOut = 1147,
  kOdCodeIn = 1148,
  kOdCodeOut = 1149,
  kOdVdsnChars = 1150,
  kOdSecurity = 1152,
  kOdRouting = 1153,
  kOdPki = 1154,
  kOdOnlineDecryption = 1155,
  kOdCryptVersion = 1157,
  kOdOftpVersion = 1158,
  kOdUserSeparation = 1159,
  kOdGroupExchange = 1514,
  kOdGroupCode = 1517,
  kOdGroupLimitation = 1526,
};

class COdetteParametersDlg : public CDialog {
  FXDECLARE(COdetteParametersDlg)
 protected:
  COdetteParametersDlg() = default;

 public:
  explicit COdetteParametersDlg(FXWindow* owner);
  // Set before Execute: only EERP in, EERP out and online decryption stay
  // editable.
  int restricted_ = 0;
  // The two block counts, carried without controls.
  int32_t recv_blocks_ = 0;
  int32_t send_blocks_ = 0;
  // The row into the dialog, and the dialog back into the row (a text the
  // row refuses keeps the column).
  void FromOP(const CTableOP& op);
  void ToOP(CTableOP& op) const;
  void show(FXuint placement) override;
};

enum : int {
  kCpPriority = 1014,
  kCpActive = 1016,
  kCpSessions = 1303,
  kCpDelay = 1306,
  kCpNoLimit = 1364,
  kCpPriorityText = 1524,
};

class CConnectionPropertiesDlg : public CDialog {
  FXDECLARE(CConnectionPropertiesDlg)
 protected:
  CConnectionPropertiesDlg() = default;

 public:
  explicit CConnectionPropertiesDlg(FXWindow* owner);
  // Members: set before Execute, read after OK.  Sessions -1 is no limit.
  int delay_ = 0;
  int sessions_ = 0;
  int priority_ = 0;
  int active_ = 0;
  void OnCommand(int id) override;
  void OnNoLimit();
  void OnActiveConnection();
  long onHScroll(FXObject*, FXSelector, void*);
  void show(FXuint placement) override;
  FXSlider* Slider() const { return slider_; }

 private:
  void ShowPriority();
  FXSlider* slider_ = nullptr;
  FXLabel* value_ = nullptr;
};

}  // namespace zyn::gui::manager

#endif
