// The resident receive entry dialog (resource 145): one receive entry for
// creation or change.  A new entry names its sending station (the stations
// of the database offered, "*" first) and virtual file name; a change keeps
// them fixed.  OK refuses a local data-set name that ends with "/" or ".",
// or holds "//", "..", "*", "?" or a control character (32494), a program
// that is not an absolute path of a regular file or is an ".exe" or ".com"
// (32857), and a value the record cannot hold, each with a message.
// User-interface thread only.
#ifndef ZYN_GUI_MANAGER_RESENTRYDLG_H
#define ZYN_GUI_MANAGER_RESENTRYDLG_H
#include <fx.h>
#include <array>
#include <functional>
#include <string>
#include "gui/common/dialog.h"
#include "gui/shared/resentry.h"
namespace zyn::gui::manager {
enum ResEntryDlgId : int {
  kResEntryDlgId = 145,
  kReDlgStation = 1071,
  kReDlgVdsn = 1072,
  kReDlgDsnLocal = 1073,
  kReDlgTimestamp = 1074,
  kReDlgKeep = 1075,
  kReDlgDelete = 1076,
  kReDlgReplace = 1077,
  kReDlgNew = 1078,
  kReDlgIgnore = 1079,
  kReDlgProgram = 1080,
  kReDlgComment = 1081,
  kReDlgSearchProgram = 1107,
  kReDlgConvNone = 1348,
  kReDlgConvAtoE = 1349,
  kReDlgConvEtoA = 1350,
  kReDlgConvTable = 1351,
  kReDlgSearchTable = 1352,
  kReDlgTableLabel = 1353,
  kReDlgTable = 1354,
  kReDlgSearchDsn = 1355,
  kReDlgRecord = 1356,
  kReDlgHelp = 57670,
};
class CResEntryDlg : public CDialog {
  FXDECLARE(CResEntryDlg)
 protected:
  CResEntryDlg() = default;
 public:
  explicit CResEntryDlg(FXWindow* owner);
  // The entry's values; is_new lets station and virtual file name be set.
  void SetEntry(const CResEntry& entry, bool is_new);
  // A new entry of the dialog's values (defaults elsewhere).
  CResEntry GetEntry() const;
  // The dialog's fields set on entry; station, virtual file name and
  // what the dialog does not show (compression, encryption) stay.
  void ApplyTo(CResEntry* entry) const;
  int Run() { return Execute(); }
  // The radio groups' indices: disposition 0 Keep, 1 Delete; replace 0 R,
  // 1 N, 2 I; code conversion 0 none, 1 A, 2 E, 3 table (-1 none chosen).
  int Disposition() const { return disposition_; }
  int ReplaceRule() const { return replace_; }
  int CodeConversion() const { return conversion_; }
  void SetHelpHandler(std::function<void(int)> help) { help_ = std::move(help); }
  void show(FXuint placement) override;
  void OnCommand(int id) override;

 private:
  void OnInitDialog();
  void ShowRadios();
  bool CheckEntry();
  FXComboBox* station_ = nullptr;
  FXComboBox* record_ = nullptr;
  FXLabel* table_label_ = nullptr;
  std::array<FXRadioButton*, 2> disposition_buttons_{};
  std::array<FXRadioButton*, 3> replace_buttons_{};
  std::array<FXRadioButton*, 4> conversion_buttons_{};
  std::string station_text_;
  std::string vftyp_;
  std::string record_text_;
  int disposition_ = -1;
  int replace_ = -1;
  int conversion_ = -1;
  bool new_entry_ = false;
  bool initialised_ = false;
  std::function<void(int)> help_;
};
}  // namespace zyn::gui::manager
#endif
