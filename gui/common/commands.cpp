// Command dispatch.  FOX sends SEL_COMMAND when a menu entry, toolbar
// button or accelerator fires, and SEL_UPDATE to every widget's target on
// idle; both arrive here under the command's id.  A disabled command is
// never run, also when its accelerator is pressed.
#include "gui/common/commands.h"

#include "gui/common/ids.h"
#include "gui/common/strings.h"

namespace zyn::gui {

// The table is the middle of a loop: the Add functions and InstallAccelerators create widgets and
// hot keys that target this object with SelectorOf(id), and FOX sends their messages back through
// it. Each message is turned into the id again with IdOf and looked up in handlers_ or rules_.
// Rows must be set before entries are built, and a checked rule before its menu entry, since both
// are read only at that time.
FXDEFMAP(CCommandTarget) kCommandTargetMap[] = {
    FXMAPFUNCS(SEL_COMMAND, kFirstId, kLastId, CCommandTarget::onCommand),
    FXMAPFUNCS(SEL_UPDATE, kFirstId, kLastId, CCommandTarget::onUpdate),
};
FXIMPLEMENT(CCommandTarget, FXObject, kCommandTargetMap, ARRAYNUMBER(kCommandTargetMap))

const CommandRow* CCommandTarget::Row(int id) const {
  // The span does not own its rows, so the caller's table must outlive this object. With a
  // duplicate id the first row wins.
  for (const CommandRow& row : rows_)
    if (row.id == id) return &row;
  return nullptr;
}

void CCommandTarget::OnUpdate(int id, std::function<bool()> enabled, std::function<bool()> checked) {
  // Replaces both halves of the rule: a later call without checked drops an earlier checked
  // function.
  rules_[id] = Rule{std::move(enabled), std::move(checked)};
}

FXMenuCommand* CCommandTarget::AddMenuItem(FXComposite* pane, int id) {
  const CommandRow* row = Row(id);
  std::string text = row != nullptr ? Str(row->text) : std::to_string(id);
  // A menu text may carry the accelerator column it shows ("&Delete\tEntf");
  // else the row's accelerator is shown.
  if (text.find('\t') == std::string::npos) {
    // FOX splits the label at tabs into text, accelerator and help. The tab is added even without
    // an accelerator, so that the prompt stays in the third column.
    text += "\t";
    if (row != nullptr && row->accel != nullptr) text += row->accel;
  }
  text += "\t";
  if (row != nullptr && row->prompt != 0) text += Str(row->prompt);
  const auto rule = rules_.find(id);
  if (rule != rules_.end() && rule->second.checked)
    return new FXMenuCheck(pane, text.c_str(), this, SelectorOf(id));
  return new FXMenuCommand(pane, text.c_str(), nullptr, this, SelectorOf(id));
}

FXButton* CCommandTarget::AddToolButton(FXComposite* bar, int id, FXIcon* icon) {
  const CommandRow* row = Row(id);
  std::string text = "\t";
  if (row != nullptr && row->prompt != 0) text += Str(row->prompt) + "\t" + Str(row->prompt);
  return new FXButton(bar, text.c_str(), icon, this, SelectorOf(id),
                      BUTTON_TOOLBAR | FRAME_RAISED | LAYOUT_TOP | LAYOUT_LEFT);
}

void CCommandTarget::InstallAccelerators(FXTopWindow* window) {
  FXAccelTable* table = window->getAccelTable();
  if (table == nullptr) {
    table = new FXAccelTable;
    window->setAccelTable(table);
  }
  for (const CommandRow& row : rows_) {
    if (row.accel == nullptr) continue;
    const FXHotKey key = parseAccel(row.accel);
    if (key != 0) table->addAccel(key, this, FXSEL(SEL_COMMAND, SelectorOf(row.id)));
  }
}

bool CCommandTarget::Enabled(int id) const {
  const auto rule = rules_.find(id);
  // An enabled rule replaces the handler test, so it can show a command as enabled that has no
  // handler; Run still refuses that one.
  if (rule != rules_.end() && rule->second.enabled) return rule->second.enabled();
  return handlers_.count(id) != 0;
}

bool CCommandTarget::Run(int id) {
  const auto handler = handlers_.find(id);
  // Asks the rule again at this moment, because the state shown dates from the last idle update.
  if (handler == handlers_.end() || !Enabled(id)) return false;
  handler->second();
  return true;
}

long CCommandTarget::onCommand(FXObject*, FXSelector sel, void*) { return Run(IdOf(FXSELID(sel))) ? 1 : 0; }

long CCommandTarget::onUpdate(FXObject* sender, FXSelector sel, void*) {
  const int id = IdOf(FXSELID(sel));
  sender->handle(this, FXSEL(SEL_COMMAND, Enabled(id) ? FXWindow::ID_ENABLE : FXWindow::ID_DISABLE), nullptr);
  const auto rule = rules_.find(id);
  if (rule != rules_.end() && rule->second.checked)
    sender->handle(this, FXSEL(SEL_COMMAND, rule->second.checked() ? FXWindow::ID_CHECK : FXWindow::ID_UNCHECK),
                   nullptr);
  return 1;
}

}  // namespace zyn::gui
