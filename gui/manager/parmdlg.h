// The parameter dialog (resource 178): every parameter of table PT with
// its value, one picked by a double click, its new value checked while it
// is typed (parmcheck) and written through CParms by Apply.  Each line
// keeps the parameter's name and value as its item data, so a name longer
// than the line's name column is still the name written.  Modal, user-
// interface thread.
#ifndef ZYN_GUI_MANAGER_PARMDLG_H
#define ZYN_GUI_MANAGER_PARMDLG_H
#include <functional>
#include <string>
#include <vector>
#include "gui/common/dialog.h"
#include "gui/manager/parmcheck.h"
namespace zyn::gui::manager {
// Control ids.
enum ParmDlgId : int {
  kParmDlgList = 1223,
  kParmDlgName = 1224,
  kParmDlgValue = 1225,
  kParmDlgApply = 1226,
  kParmDlgHelp = 57670,
};
// The list line of a parameter: "%-16s = %-s".
std::string ParmLine(const std::string& name, const std::string& value);
class CParameterDlg : public CDialog {
  FXDECLARE(CParameterDlg)
 protected:
  CParameterDlg() = default;
 public:
  // Reads the parameters (in name order) into the list.
  explicit CParameterDlg(FXWindow* owner);
  // Runs the dialog; on the way out, when a value was written and the
  // monitor runs, says that the change takes effect at its next start.
  int Run();
  bool Changed() const { return changed_; }
  // What the Help button calls (the program's help, by context).
  void SetHelpHandler(std::function<void()> help) { help_ = std::move(help); }
  const ParmRule& Rule() const { return rule_; }
  // The list's parameters in their order, as shown.
  struct Entry {
    std::string name;
    std::string value;
  };
  const std::vector<Entry>& Entries() const { return entries_; }
  void OnCommand(int id) override;
  void OnDoubleClick(int id, int index) override;
  long onValueChanged(FXObject*, FXSelector, void*);

 private:
  void Select(int index);
  void Apply();
  FXList* list_ = nullptr;
  FXLabel* name_ = nullptr;
  FXTextField* value_ = nullptr;
  FXButton* apply_ = nullptr;
  std::vector<Entry> entries_;  // item data of the list's lines: the index here
  int selected_ = -1;
  ParmRule rule_{"", 0, 32, "$all"};
  bool changed_ = false;
  std::function<void()> help_;
};
}  // namespace zyn::gui::manager
#endif
