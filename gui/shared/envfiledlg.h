// The environment dialog (resource 154): the settings of the program's
// environment file in a list, edited one at a time with New, Set and Remove,
// written by OK.  The directory and database settings can be changed but not
// removed; values of keys ending in PSW are shown as "***" and edited
// masked.  User-interface thread only.
#ifndef ZYN_GUI_SHARED_ENVFILEDLG_H
#define ZYN_GUI_SHARED_ENVFILEDLG_H

#include <string>

#include "gui/common/dialog.h"
#include "gui/common/listviewex.h"
#include "gui/shared/envfile.h"

namespace zyn::gui {

enum EnvDlgId : int {
  kEnvDlgId = 154,
  kEnvDlgRemove = 1485,
  kEnvDlgNew = 1486,
  kEnvDlgSet = 1487,
  kEnvDlgList = 1518,
  kEnvDlgEditKey = 1520,
  kEnvDlgEditValue = 1521,
  kEnvMsgSaved = 32889,
  kEnvMsgSaveFailed = 32890,
};

// Whether the dialog offers Remove for a key: not for the empty key and the
// installation's own settings (exact comparison).
bool EnvKeyRemovable(const std::string& key);
// Whether a key's value is a secret (the key ends in PSW, case ignored).
bool EnvKeyIsSecret(const std::string& key);

class CEnvironmentDlg : public CDialog {
  FXDECLARE(CEnvironmentDlg)
 protected:
  CEnvironmentDlg() = default;

 public:
  static void AddDialogStrings();

  // Works on env, which outlives the dialog.
  CEnvironmentDlg(FXWindow* owner, CEnvFile* env);

  // Runs the dialog: 1 after OK, 0 after Cancel.  Unless OK wrote the file,
  // env is read again from disk afterwards, dropping the edits.
  int Execute();

  void OnCommand(int id) override;
  // A row became the selected one (-1: none).
  void OnSelect(int row);

  long onListSelected(FXObject*, FXSelector, void*);
  long onValueChanged(FXObject*, FXSelector, void*);
  long onKeyChanged(FXObject*, FXSelector, void*);

 private:
  void Fill();
  void New();
  void Set();
  void Remove();
  bool Save();
  FXint FindRow(const std::string& key) const;
  void SelectAndShow(FXint row);
  void ShowValue(const std::string& key, const std::string& value);
  void Mask(const std::string& key);
  std::string KeyOf(FXint row) const;
  bool Refuse(int message, const std::string& what);

  CEnvFile* env_ = nullptr;
  CListViewEx* list_ = nullptr;
  FXTextField* key_ = nullptr;
  FXTextField* value_ = nullptr;
  FXButton* set_ = nullptr;
  FXButton* remove_ = nullptr;
  bool saved_ = false;
};

}  // namespace zyn::gui

#endif
