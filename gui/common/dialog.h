// The dialog base of the graphical programs: a modal FOX dialog that can be
// run again and keeps its values between runs, with controls by resource id
// (edits with length limits and digit, upper-case or password kinds,
// combo boxes that pick by typed prefix, check boxes, buttons) and checks
// that keep it open with a message.  User-interface thread only.
#ifndef ZYN_GUI_COMMON_DIALOG_H
#define ZYN_GUI_COMMON_DIALOG_H

#include <fx.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zyn::gui {

enum class EditKind { kText, kDigits, kUpper, kPassword };

struct EditSpec {
  int limit = 0;  // bytes, 0 for none
  EditKind kind = EditKind::kText;
  bool required = false;
};

// A static combo box that picks the first item beginning with what was
// typed (case ignored; a pause of a second starts a new prefix).
class CPrefixCombo : public FXComboBox {
  FXDECLARE(CPrefixCombo)
 protected:
  CPrefixCombo() = default;

 public:
  CPrefixCombo(FXComposite* parent, FXint columns, FXObject* target, FXSelector sel, FXuint opts);
  long onTextKey(FXObject*, FXSelector, void*);
  // Picks by prefix as a typed character would; true when an item matched.
  bool TypeChar(char c, FXuint time_ms);

 private:
  std::string prefix_;
  FXuint last_ms_ = 0;
};

class CDialog : public FXDialogBox {
  FXDECLARE(CDialog)
 protected:
  CDialog() = default;

 public:
  CDialog(FXWindow* owner, const std::string& caption, FXuint opts = DECOR_TITLE | DECOR_BORDER | DECOR_CLOSE);

  // Runs the dialog modally with the values kept from earlier runs: 1 after
  // OK (the values are kept), 0 after Cancel (they stay as they were).
  int Execute();
  // The same run under the name the record dialogs use; it may run again
  // after a refused result, each run starting from the kept values.
  int DoModal() { return Execute(); }

  // Controls.  label is shown before the control ('&' marks the hot key)
  // and names it in messages.
  FXTextField* AddEdit(FXComposite* parent, int id, const std::string& label, EditSpec spec, FXint columns = 20);
  CPrefixCombo* AddCombo(FXComposite* parent, int id, const std::string& label,
                         const std::vector<std::string>& items, FXint columns = 20);
  FXCheckButton* AddCheckBox(FXComposite* parent, int id, const std::string& label);
  FXButton* AddButton(FXComposite* parent, int id, const std::string& label);
  // The OK and Cancel buttons (ids 1 and 2) in a row at the bottom.
  void AddOkCancel(FXComposite* parent);
  FXWindow* Control(int id) const;

  // Kept values by id: an edit's text, a combo's text, "1" or "0" of a check.
  std::string GetValue(int id) const;
  void SetValue(int id, const std::string& value);

  // A check run at OK after the built-in ones: false keeps the dialog open
  // (the check has shown its own message).
  using Check = std::function<bool(CDialog&)>;
  void AddValidation(Check check) { checks_.push_back(std::move(check)); }

  // What OK does: takes the controls' values, runs the checks, and closes
  // the dialog (true) or shows the first failure and keeps it open (false).
  bool Accept();

  // Commands and notifications of the controls, by id, for derived dialogs.
  virtual void OnCommand(int id);
  virtual void OnDoubleClick(int id, int index);

  long onAccept(FXObject*, FXSelector, void*);
  long onVerify(FXObject*, FXSelector, void*);
  long onChanged(FXObject*, FXSelector, void*);
  long onControlCommand(FXObject*, FXSelector, void*);
  long onControlDoubleClick(FXObject*, FXSelector, void*);

 protected:
  // Copies the kept values into the controls (save false) or the
  // controls' values into the kept ones (save true); derived dialogs that
  // keep members of their own move them here too, after the base.
  virtual void DoDataExchange(bool save);
  void ToControls() { DoDataExchange(false); }
  void ToControl(int id);
  void FromControls() { DoDataExchange(true); }
  // The first built-in check that fails: shows its message, focuses its
  // control and returns false.
  bool CheckControls();

 private:
  struct ControlInfo {
    FXWindow* window = nullptr;
    std::string label;  // without '&'
    EditSpec spec;
    enum Kind { kEdit, kCombo, kCheck, kButton } kind = kEdit;
  };
  std::map<int, ControlInfo> controls_;
  std::vector<int> order_;
  std::map<int, std::string> values_;
  std::vector<Check> checks_;
};

}  // namespace zyn::gui

#endif
