// What the manager's record views share: a report list of one row per
// record with a current row (-1 for none) that the mouse and the cursor
// keys move, a context menu by whether the click hit a row, a sort by a
// clicked column, a refill from the document that finds the current record
// again by its key, and the commands of the Edit menu and the keys that
// reach the view (Insert adds, Delete removes, F5 reloads, Return asks for
// an operator command).  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_RECORDVIEW_H
#define ZYN_GUI_MANAGER_RECORDVIEW_H
#include <fx.h>
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>
#include "gui/common/listviewex.h"
#include "gui/common/mdi.h"
#include "gui/manager/document.h"
#include "gui/manager/filterdlg.h"
namespace zyn::gui::manager {
class CRecordViewBase;
// Texts by the locale's collation, ignoring case (the views' column order).
int CompareCellTexts(const std::string& a, const std::string& b);
// The list of a record view: hands its mouse, key, header and context-menu
// events to the view.
class CRecordList : public CListViewEx {
  FXDECLARE(CRecordList)
 protected:
  CRecordList() = default;
 public:
  enum { ID_SELF = CListViewEx::ID_LAST, ID_LAST };
  CRecordList(FXComposite* parent, CRecordViewBase* view);
  void Detach() { view_ = nullptr; }
  long onKeyPress(FXObject*, FXSelector, void*);
  long onLeftPress(FXObject*, FXSelector, void*);
  long onRightPress(FXObject*, FXSelector, void*);
  long onDoubleClicked(FXObject*, FXSelector, void*);
  long onHeaderCommand(FXObject*, FXSelector, void*);
  long onMenuCommand(FXObject*, FXSelector, void*);

 private:
  CRecordViewBase* view_ = nullptr;
};
// The ids of a view kind.
struct RecordViewSpec {
  int template_id;
  std::vector<int> headings;  // string ids, one column each
  std::array<int, 2> row_menu;    // context menu on a row: edit, remove
  std::array<int, 2> blank_menu;  // elsewhere: add, operator command
  int none_selected;              // the message of Edit or Remove without a current row
};
class CRecordViewBase : public CView {
 public:
  explicit CRecordViewBase(RecordViewSpec spec) : spec_(std::move(spec)) {}
  ~CRecordViewBase() override;
  FXWindow* CreateWidget(FXComposite* parent) override;
  // The filters from the profile, the columns, the rows.
  void OnInitialUpdate() override;
  void OnUpdate(CView*, int) override { Refill(); }

  // The commands the frame hands to the active view: Add, Edit, Remove,
  // Filter, Update and the context-menu ids.  True when the view took it.
  virtual bool Command(int id);
  // Whether the view takes id, and whether it is enabled now (Edit and
  // Remove only with a current row).
  virtual bool Takes(int id) const;
  virtual bool Enabled(int id) const;
  // The context menu's entries after a press on row (-1 for none), 0 for a
  // separator; an entry that is not Enabled shows grayed.
  virtual std::vector<int> ContextMenu(int row) const;

  // The events of the list.
  // A key: moves the current row (Up, Down, Page Up, Page Down, Home, End)
  // or runs Insert, Delete, F5, Return; false for the other keys.
  bool KeyDown(FXuint code);
  // Whether code is one of the keys that move the current row.
  static bool Moves(FXuint code);
  void LeftPress(int row) { current_ = row; }
  // The row becomes current when the press hit one; the ids of the menu
  // that opens.
  std::array<int, 2> RightPress(int row);
  void DoubleClick(int row);
  void HeaderClick(int column);

  int CurrentRow() const { return current_; }
  void SetCurrentRow(int row) { current_ = row; }
  int RowCount() const;
  std::string CellText(int row, int column) const;
  CRecordList* List() const { return list_; }
  const RecordViewSpec& Spec() const { return spec_; }
  // The title of the view's child frame, "" when it has none.
  std::string FrameTitle() const;
  // Return: the operator-command dialog (default: the main frame's command).
  void SetCommandRunner(std::function<void(int)> run) { run_command_ = std::move(run); }
  // The user whose profile section holds the filters (default: the login).
  void SetUser(std::string uid) { uid_ = std::move(uid); }
  const std::string& User() const { return uid_; }
  COperatorConsoleDoc* Doc() const { return dynamic_cast<COperatorConsoleDoc*>(GetDocument()); }
  // The window dialogs and boxes open over.
  FXWindow* Owner() const;

 protected:
  // Per view kind: the records of the document that pass the filters into
  // the rows, in the document's order.
  virtual void FillRows() = 0;
  virtual std::size_t Count() const = 0;
  virtual std::vector<std::string> Cells(std::size_t row) const = 0;
  // What finds a record again after a refill.
  virtual std::string Key(std::size_t row) const = 0;
  virtual void SortRows(int column) = 0;
  virtual void EraseRow(std::size_t row) = 0;
  virtual void Add() = 0;
  virtual void Edit() = 0;
  virtual void Remove() = 0;
  // Reads the document's records from the database again.
  virtual void ReloadDocument() = 0;
  // The filter part of the title ("" for none) and the filter dialog.
  // The view's filters, when it has any (the derived view owns them):
  // read from the user's profile at the start, set by the filter dialog,
  // shown in the title as "SID=<station>  DSN=<dsn>".
  void SetFilter(ViewFilter* filter) { filter_ = filter; }
  bool HasFilter() const { return filter_ != nullptr; }
  std::string TitleFilter() const;
  void LoadFilter();
  // The filter dialog: true when it changed the filters.
  bool Filter();

  // Refill: the rows from the document, the title, the default order
  // (column 0 unless told), the current row found again by its key.
  void Refill();
  // Reload and refill, with the wait cursor.
  void Reload();
  // The list items anew from the rows (their order), current row kept by key.
  void ShowRows(const std::string& keep_key);
  // Row i's texts shown anew.
  void RedrawRow(int row);
  // Deletes row i; the current row keeps its index, or moves to the new
  // last row (-1 when none is left).
  void DeleteRow(int row);
  bool HasCurrent() const { return current_ >= 0 && current_ < RowCount(); }
  // The message of spec_.none_selected when there is no current row.
  bool RequireCurrent() const;
  // The operator-command dialog, as the Return key asks for it.
  void RunOperatorCommand();
  int default_sort_ = 0;
  // The menu's Remove reloads afterwards, also without a current row.
  bool reload_after_menu_remove_ = false;

 private:
  RecordViewSpec spec_;
  CRecordList* list_ = nullptr;
  int current_ = -1;
  int sort_column_ = 0;
  std::string uid_;
  std::function<void(int)> run_command_;
  ViewFilter* filter_ = nullptr;
};
class CMainFrame;
// The Edit menu's Add, Edit, Remove, Filter, Copy, Activate, Disable and
// Enable and the Update command go to
// the active child's view when it is a record view (enabled as it says);
// Update with another child active runs otherwise.
void InstallRecordViewCommands(CMainFrame* frame, std::function<void()> otherwise);
// The active child's record view, or null.
CRecordViewBase* ActiveRecordView(const CMainFrame* frame);
// The rows of a view kind: copies of the document's records.
template <class Record>
class CRecordView : public CRecordViewBase {
 public:
  using CRecordViewBase::CRecordViewBase;
  const std::vector<Record>& Rows() const { return rows_; }

 protected:
  virtual std::vector<std::string> CellsOf(const Record& r) const = 0;
  // The order of column: the column's texts by the locale's collation,
  // ignoring case.
  virtual int Compare(const Record& a, const Record& b, int column) const {
    const auto ca = CellsOf(a), cb = CellsOf(b);
    const auto c = static_cast<std::size_t>(column);
    return c < ca.size() ? CompareCellTexts(ca[c], cb[c]) : 0;
  }
  std::size_t Count() const override { return rows_.size(); }
  std::vector<std::string> Cells(std::size_t row) const override { return CellsOf(rows_[row]); }
  void SortRows(int column) override {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [&](const Record& a, const Record& b) { return Compare(a, b, column) < 0; });
  }
  void EraseRow(std::size_t row) override { rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row)); }
  std::vector<Record> rows_;
};
}  // namespace zyn::gui::manager
#endif
