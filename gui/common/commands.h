// Commands of the graphical programs' frames: every command is its resource
// id as a selector; one table row gives its menu text, accelerator and
// status-line prompt (string ids); the target dispatches commands to
// handlers and asks update rules whether a command is enabled or checked,
// on FOX's idle update.  User-interface thread only.
#ifndef ZYN_GUI_COMMON_COMMANDS_H
#define ZYN_GUI_COMMON_COMMANDS_H

#include <fx.h>

#include <functional>
#include <map>
#include <span>
#include <string>

namespace zyn::gui {

struct CommandRow {
  int id;
  int text;           // string id of the menu text ("&Error list")
  const char* accel;  // "Ctrl+E", null for none
  int prompt;         // string id of the status-line prompt, 0 for none
};

class CCommandTarget : public FXObject {
  FXDECLARE(CCommandTarget)

 public:
  CCommandTarget() = default;
  explicit CCommandTarget(std::span<const CommandRow> rows) : rows_(rows) {}

  void SetRows(std::span<const CommandRow> rows) { rows_ = rows; }
  const CommandRow* Row(int id) const;

  // What a command does, and when it is enabled or checked (no rule:
  // enabled when it has a handler, never checked).
  void OnCommand(int id, std::function<void()> handler) { handlers_[id] = std::move(handler); }
  void OnUpdate(int id, std::function<bool()> enabled, std::function<bool()> checked = {});

  // A menu entry of the command's row ("text\taccel\tprompt", the accel
  // the text's own column when it has one); a check entry when the command
  // has a checked rule.
  FXMenuCommand* AddMenuItem(FXComposite* pane, int id);
  // A toolbar button with icon and the prompt as its tip.
  FXButton* AddToolButton(FXComposite* bar, int id, FXIcon* icon);
  // Every row's accelerator in window's table.
  void InstallAccelerators(FXTopWindow* window);
  // Runs a command as its menu entry would; false when it has no handler
  // or is disabled.
  bool Run(int id);
  bool Enabled(int id) const;

  long onCommand(FXObject*, FXSelector, void*);
  long onUpdate(FXObject*, FXSelector, void*);

 private:
  struct Rule {
    std::function<bool()> enabled;
    std::function<bool()> checked;
  };
  std::span<const CommandRow> rows_;
  std::map<int, std::function<void()>> handlers_;
  std::map<int, Rule> rules_;
};

}  // namespace zyn::gui

#endif
