// The record views' common part.
//
// The rows are the view's own copies of the document's records, in the
// list's order; a list item's index is its row's index.  The current row
// is the view's (the list moves its own focus the same way and is set to
// it after every move).
#include "gui/manager/recordview.h"

#include <fxkeys.h>

#include <cstdio>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/waitcursor.h"
#include "gui/manager/app.h"
#include "gui/manager/compare.h"
#include "gui/manager/mainframe.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {

int CompareCellTexts(const std::string& a, const std::string& b) { return CollateIgnoringCase(a, b); }

// clang-format off
FXDEFMAP(CRecordList) kRecordListMap[] = {
  FXMAPFUNC(SEL_KEYPRESS, 0, CRecordList::onKeyPress),
  FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, CRecordList::onLeftPress),
  FXMAPFUNC(SEL_RIGHTBUTTONPRESS, 0, CRecordList::onRightPress),
  FXMAPFUNC(SEL_DOUBLECLICKED, CRecordList::ID_SELF, CRecordList::onDoubleClicked),
  FXMAPFUNC(SEL_COMMAND, FXIconList::ID_HEADER_CHANGE, CRecordList::onHeaderCommand),
  FXMAPFUNCS(SEL_COMMAND, kFirstId, kLastId, CRecordList::onMenuCommand),
};
// clang-format on
FXIMPLEMENT(CRecordList, CListViewEx, kRecordListMap, ARRAYNUMBER(kRecordListMap))

CRecordList::CRecordList(FXComposite* parent, CRecordViewBase* view)
    : CListViewEx(parent, nullptr, 0,
                  CListViewEx::PreCreateWindow(ICONLIST_SINGLESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y)),
      view_(view) {
  // The list's own notifications (the double click) come back here.
  setTarget(this);
  setSelector(ID_SELF);
}

// The view sees the key first and moves its own current row or runs a command. Keys it does not
// know, and all keys while there is no view or the list is disabled, get the list's normal
// handling.
long CRecordList::onKeyPress(FXObject* sender, FXSelector sel, void* ptr) {
  const auto* ev = static_cast<const FXEvent*>(ptr);
  if (view_ == nullptr || !isEnabled()) return CListViewEx::onKeyPress(sender, sel, ptr);
  const int rows = getNumItems();
  if (!view_->KeyDown(ev->code)) return CListViewEx::onKeyPress(sender, sel, ptr);
  // A moving key goes on to the list, which moves its focus the same way;
  // the keys that ran a command (Return would also "double-click") do not.
  if (view_->Moves(ev->code)) {
    (void)CListViewEx::onKeyPress(sender, sel, ptr);
    // The row is -1 after a move in an empty list; the list is then left alone.
    const int row = view_->CurrentRow();
    if (row >= 0 && row < rows) {
      setCurrentItem(row);
      selectItem(row);
      makeItemVisible(row);
    }
  }
  return 1;
}

long CRecordList::onLeftPress(FXObject* sender, FXSelector sel, void* ptr) {
  const auto* ev = static_cast<const FXEvent*>(ptr);
  // The view learns the row first, -1 for a press beside the rows; then the list does its own
  // selecting.
  if (view_ != nullptr) view_->LeftPress(getItemAt(ev->win_x, ev->win_y));
  return CListViewEx::onLeftBtnPress(sender, sel, ptr);
}

long CRecordList::onRightPress(FXObject* sender, FXSelector sel, void* ptr) {
  const auto* ev = static_cast<const FXEvent*>(ptr);
  (void)CListViewEx::onRightBtnPress(sender, sel, ptr);
  if (view_ == nullptr) return 1;
  const int row = getItemAt(ev->win_x, ev->win_y);
  // The row under the pointer is selected before the menu opens, so the menu's commands act on the
  // row the user sees marked. RightPress must also come before Enabled, which depends on the
  // current row.
  if (row >= 0) {
    setCurrentItem(row);
    selectItem(row);
  }
  (void)view_->RightPress(row);
  FXMenuPane pane(this);
  for (const int id : view_->ContextMenu(row)) {
    // An id of 0 stands for a separator.
    if (id == 0) {
      new FXMenuSeparator(&pane);
      continue;
    }
    // The item sends its command back to this list, where onMenuCommand turns the selector into
    // the id again and hands it to the view's Command.
    auto* item = new FXMenuCommand(&pane, Str(MenuTextId(id)).c_str(), nullptr, this, SelectorOf(id));
    if (!view_->Enabled(id)) item->disable();
  }
  pane.create();
  pane.popup(nullptr, ev->root_x, ev->root_y);
  // The pane lives on the stack, so this loop must hold the function until the menu has closed.
  getApp()->runModalWhileShown(&pane);
  return 1;
}

long CRecordList::onDoubleClicked(FXObject*, FXSelector, void* ptr) {
  // The list passes the item index in the pointer argument; DoubleClick drops an index outside the
  // rows.
  if (view_ != nullptr) view_->DoubleClick(static_cast<int>(reinterpret_cast<FXival>(ptr)));
  return 1;
}

long CRecordList::onHeaderCommand(FXObject*, FXSelector, void* ptr) {
  if (view_ != nullptr) view_->HeaderClick(static_cast<int>(reinterpret_cast<FXival>(ptr)));
  return 1;
}

long CRecordList::onMenuCommand(FXObject*, FXSelector sel, void*) {
  if (view_ != nullptr) (void)view_->Command(IdOf(FXSELID(sel)));
  return 1;
}

CRecordViewBase::~CRecordViewBase() {
  // The list belongs to its parent widget and can outlive the view, which it calls through a plain
  // pointer.
  if (list_ != nullptr) list_->Detach();
}

FXWindow* CRecordViewBase::CreateWidget(FXComposite* parent) {
  list_ = new CRecordList(parent, this);
  return list_;
}

// The order matters: the user id selects the filter to load, and the filter must be in place
// before Refill fills the rows and the title. Headers are added only to a list that has none, so a
// second call does not double the columns.
void CRecordViewBase::OnInitialUpdate() {
  if (uid_.empty()) uid_ = CurrentLogin();
  LoadFilter();
  if (list_ != nullptr && list_->getNumHeaders() == 0) {
    for (const int heading : spec_.headings) list_->appendHeader(Str(heading).c_str(), nullptr, 100);
  }
  Refill();
}

FXWindow* CRecordViewBase::Owner() const {
  return list_ != nullptr ? static_cast<FXWindow*>(list_->getShell()) : nullptr;
}

std::string CRecordViewBase::FrameTitle() const {
  for (FXWindow* w = list_; w != nullptr; w = w->getParent())
    if (auto* child = dynamic_cast<FXMDIChild*>(w)) return child->getTitle().text();
  return {};
}

int CRecordViewBase::RowCount() const { return static_cast<int>(Count()); }

std::string CRecordViewBase::CellText(int row, int column) const {
  if (row < 0 || row >= RowCount()) return {};
  const auto cells = Cells(static_cast<std::size_t>(row));
  return column >= 0 && static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)]
                                                                          : std::string();
}

void CRecordViewBase::Refill() {
  // The key is read before FillRows replaces the rows, as the old index may name another record
  // afterwards.
  const std::string keep = HasCurrent() ? Key(static_cast<std::size_t>(current_)) : std::string();
  FillRows();
  // The frame's title: its part before the first ':' and the filters.
  const std::string filter = TitleFilter();
  if (!filter.empty()) {
    for (FXWindow* w = list_; w != nullptr; w = w->getParent()) {
      auto* child = dynamic_cast<FXMDIChild*>(w);
      if (child == nullptr) continue;
      std::string title = child->getTitle().text();
      // Cutting at the first ':' removes the filter text of an earlier refill, so "Jobs: SID=A
      // DSN=B" becomes "Jobs" before the new text is added. A title without ':' is kept whole.
      title = title.substr(0, title.find(':'));
      char text[256];
      std::snprintf(text, sizeof text, "%s: %s", title.c_str(), filter.c_str());
      child->setTitle(text);
      break;
    }
  }
  // A refill goes back to the default order, dropping a column chosen by HeaderClick.
  sort_column_ = default_sort_;
  SortRows(sort_column_);
  ShowRows(keep);
}

// Rebuilds the list from the rows in their present order, which keeps item index and row index
// equal. The first row with keep_key becomes current; when the key is empty or gone, current_
// becomes -1.
void CRecordViewBase::ShowRows(const std::string& keep_key) {
  if (list_ == nullptr) return;
  list_->clearItems();
  int found = -1;
  for (std::size_t i = 0; i < Count(); ++i) {
    (void)list_->AddRow(Cells(i));
    if (found < 0 && !keep_key.empty() && Key(i) == keep_key) found = static_cast<int>(i);
  }
  current_ = found;
  if (current_ >= 0) {
    list_->setCurrentItem(current_);
    list_->selectItem(current_);
  }
  list_->update();
}

void CRecordViewBase::RedrawRow(int row) {
  if (list_ == nullptr || row < 0 || row >= list_->getNumItems()) return;
  std::string text;
  const auto cells = Cells(static_cast<std::size_t>(row));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The list splits an item's text into columns at the tabs.
    if (i > 0) text += '\t';
    text += cells[i].substr(0, kItemTextMax);
  }
  list_->setItemText(row, text.c_str());
}

// Removes record and list item together to keep their indexes equal. current_ keeps its number
// where it can: with five rows, deleting current row 2 leaves 2, now the following record, while
// deleting current row 4 gives 3. Deleting the only row gives -1.
void CRecordViewBase::DeleteRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  EraseRow(static_cast<std::size_t>(row));
  if (list_ != nullptr && row < list_->getNumItems()) list_->removeItem(row);
  if (current_ >= RowCount()) current_ = RowCount() - 1;
  if (list_ != nullptr) {
    if (current_ >= 0) {
      list_->setCurrentItem(current_);
      list_->selectItem(current_);
    }
    list_->update();
  }
}

void CRecordViewBase::Reload() {
  CWaitCursor wait;
  ReloadDocument();
  Refill();
}

// Tells the user when no row is current. Command uses it for the general Edit and Remove ids; the
// row menu's own ids test HasCurrent and stay silent.
bool CRecordViewBase::RequireCurrent() const {
  if (HasCurrent()) return true;
  (void)MessageBox(Str(spec_.none_selected), BoxIcon::kInformation, BoxButtons::kOk);
  return false;
}

std::string CRecordViewBase::TitleFilter() const {
  // With a filter the text is never empty, even if both fields are, so Refill then always rewrites
  // the title.
  return filter_ != nullptr ? "SID=" + filter_->station + "  DSN=" + filter_->dsn : std::string();
}

void CRecordViewBase::LoadFilter() {
  if (filter_ != nullptr && list_ != nullptr) filter_->Load(list_->getApp(), uid_);
}

bool CRecordViewBase::Filter() {
  if (filter_ == nullptr) return false;
  CJobStartFilterDlg dialog(Owner());
  // A result of 0 saves nothing and returns false, so Command skips the refill.
  if (dialog.Run(filter_) == 0) return false;
  if (list_ != nullptr) filter_->Save(list_->getApp(), uid_);
  return true;
}

bool CRecordViewBase::Takes(int id) const {
  // Decided before the list below, so a view without a filter refuses this id.
  if (id == kCmdFilter) return HasFilter();
  return id == kCmdAdd || id == kCmdEdit || id == kCmdRemove || id == kCmdUpdate || id == spec_.row_menu[0] ||
         id == spec_.row_menu[1] || id == spec_.blank_menu[0] || id == spec_.blank_menu[1];
}

bool CRecordViewBase::Enabled(int id) const {
  if (id == kCmdEdit || id == kCmdRemove) return HasCurrent();
  return Takes(id);
}

// The result says whether the id belongs to this view, not whether anything changed: it is true
// even when no row was current. The general ids are tested before the row menu's, so they win if
// spec_ names the same id.
bool CRecordViewBase::Command(int id) {
  if (!Takes(id)) return false;
  if (id == kCmdAdd || id == spec_.blank_menu[0]) {
    Add();
  } else if (id == kCmdEdit) {
    if (RequireCurrent()) Edit();
  } else if (id == spec_.row_menu[0]) {
    if (HasCurrent()) Edit();
  } else if (id == kCmdRemove) {
    const bool current = RequireCurrent();
    if (current) Remove();
    // Outside the test on purpose of the flag alone: the reload also runs when no row was current.
    // The row menu's own remove id does not reload here.
    if (reload_after_menu_remove_) Reload();
  } else if (id == spec_.row_menu[1]) {
    if (HasCurrent()) Remove();
  } else if (id == spec_.blank_menu[1]) {
    RunOperatorCommand();
  } else if (id == kCmdFilter) {
    if (Filter()) Refill();
  } else if (id == kCmdUpdate) {
    Reload();
  }
  return true;
}

void CRecordViewBase::RunOperatorCommand() {
  // A handler set in run_command_ takes precedence; otherwise the main frame runs the command, and
  // under any other shell nothing happens.
  if (run_command_) {
    run_command_(kCmdOperatorCommand);
    return;
  }
  FXWindow* shell = Owner();
  if (auto* frame = dynamic_cast<CMainFrame*>(shell)) (void)frame->Commands().Run(kCmdOperatorCommand);
}

// Must name the same keys as the moving cases of KeyDown: the list follows the view only for keys
// listed here.
bool CRecordViewBase::Moves(FXuint code) {
  switch (code) {
    case KEY_Up:
    case KEY_KP_Up:
    case KEY_Down:
    case KEY_KP_Down:
    case KEY_Page_Up:
    case KEY_KP_Page_Up:
    case KEY_Page_Down:
    case KEY_KP_Page_Down:
    case KEY_Home:
    case KEY_KP_Home:
    case KEY_End:
    case KEY_KP_End: return true;
    default: return false;
  }
}

// Returns true for a key the view has used, even if the row could not move, and false to leave it
// to the list.
bool CRecordViewBase::KeyDown(FXuint code) {
  const int last = RowCount() - 1;
  int page = 1;
  if (list_ != nullptr && list_->getItemHeight() > 0) {
    // Rows that fit below the header: a viewport of 220 with a header of 20 and items of 18 gives
    // 200 / 18 = 11. At least 1 is used.
    const int rows = (list_->getViewportHeight() - list_->getHeader()->getDefaultHeight()) / list_->getItemHeight();
    page = std::max(1, rows);
  }
  switch (code) {
    case KEY_Up:
    case KEY_KP_Up:
      // With no current row, Up goes to the first one; on row 0 it stays.
      if (current_ > 0) --current_;
      else if (current_ < 0 && last >= 0) current_ = 0;
      return true;
    case KEY_Down:
    case KEY_KP_Down:
      // Also covers no current row, -1 becoming 0, and an empty list, where last is -1 and nothing
      // moves.
      if (current_ < last) ++current_;
      return true;
    case KEY_Page_Up:
    case KEY_KP_Page_Up:
      // Moves by one row less than a page: with a page of 10, row 25 goes to 16 and row 4 stops at
      // 0.
      if (last >= 0) current_ = std::max(0, current_ + 1 - page);
      return true;
    case KEY_Page_Down:
    case KEY_KP_Page_Down:
      // The mirror of Page Up: with a page of 10, row 5 goes to 14, and no current row goes to 9,
      // both limited to the last row.
      if (last >= 0) current_ = std::min(last, (current_ >= 0 ? current_ - 1 : -1) + page);
      return true;
    case KEY_Home:
    case KEY_KP_Home:
      if (last >= 0) current_ = 0;
      return true;
    case KEY_End:
    case KEY_KP_End:
      current_ = last;
      return true;
    case KEY_Insert:
    case KEY_KP_Insert: Add(); return true;
    case KEY_Delete:
    // Goes through Command to get its message for a missing row and its optional reload.
    case KEY_KP_Delete: (void)Command(kCmdRemove); return true;
    case KEY_F5: Reload(); return true;
    case KEY_Return:
    case KEY_KP_Enter: RunOperatorCommand(); return true;
    default: return false;
  }
}

// Makes the pressed row current; a press on the blank area leaves the current row as it was.
std::array<int, 2> CRecordViewBase::RightPress(int row) {
  if (row >= 0 && row < RowCount()) {
    current_ = row;
    return spec_.row_menu;
  }
  return spec_.blank_menu;
}

std::vector<int> CRecordViewBase::ContextMenu(int row) const {
  const std::array<int, 2>& ids = row >= 0 && row < RowCount() ? spec_.row_menu : spec_.blank_menu;
  return {ids.begin(), ids.end()};
}

void CRecordViewBase::DoubleClick(int row) {
  if (row < 0 || row >= RowCount()) return;
  // Set first, so that Edit finds the clicked row as the current one.
  current_ = row;
  Edit();
}

void CRecordViewBase::HeaderClick(int column) {
  if (column < 0 || column >= static_cast<int>(spec_.headings.size())) return;
  // Sorting moves the records, so the current one is remembered by key and found again by
  // ShowRows.
  const std::string keep = HasCurrent() ? Key(static_cast<std::size_t>(current_)) : std::string();
  sort_column_ = column;
  SortRows(column);
  ShowRows(keep);
}

// Null when no child is active or its view is of another kind; frame itself must not be null.
CRecordViewBase* ActiveRecordView(const CMainFrame* frame) {
  CChildFrame* child = frame->ActiveChild();
  return child != nullptr ? dynamic_cast<CRecordViewBase*>(child->View()) : nullptr;
}

// The handlers look up the active view each time they run, so one registration also serves views
// opened later. Without a record view the commands do nothing and their update handlers report
// them disabled.
void InstallRecordViewCommands(CMainFrame* frame, std::function<void()> otherwise) {
  CCommandTarget& cmds = frame->Commands();
  for (const int id : {static_cast<int>(kCmdAdd), static_cast<int>(kCmdEdit), static_cast<int>(kCmdRemove),
                       static_cast<int>(kCmdFilter), static_cast<int>(kCmdCopy), static_cast<int>(kCmdRename),
                       static_cast<int>(kCmdActivate),
                       static_cast<int>(kCmdDisable), static_cast<int>(kCmdEnable)}) {
    cmds.OnCommand(id, [frame, id] {
      if (CRecordViewBase* view = ActiveRecordView(frame)) (void)view->Command(id);
    });
    cmds.OnUpdate(id, [frame, id] {
      const CRecordViewBase* view = ActiveRecordView(frame);
      return view != nullptr && view->Enabled(id);
    });
  }
  // Update differs from the commands above: without an active record view it goes to the caller's
  // fallback, which may be empty.
  cmds.OnCommand(kCmdUpdate, [frame, otherwise = std::move(otherwise)] {
    if (CRecordViewBase* view = ActiveRecordView(frame)) {
      (void)view->Command(kCmdUpdate);
      return;
    }
    if (otherwise) otherwise();
  });
}

}  // namespace zyn::gui::manager
