// The report list view base: a FOX icon list in the detailed layout whose
// rows are painted by its own items, so that a selected row is highlighted
// to the right edge of the client area, and whose column texts are cut with
// "..." to fit (margin 4 in the first column, 12 in the others).  Derived
// views add columns and rows; this class owns no data of theirs.
// User-interface thread only.
#ifndef ZYN_GUI_COMMON_LISTVIEWEX_H
#define ZYN_GUI_COMMON_LISTVIEWEX_H

#include <fx.h>

#include <functional>
#include <string>

namespace zyn::gui {

// Longest text of a row cell in bytes; longer texts are cut.
inline constexpr size_t kItemTextMax = 259;
inline constexpr int kFirstColumnMargin = 4;
inline constexpr int kColumnMargin = 12;

// text unchanged when it is empty or its width plus margin fits room;
// otherwise its longest head (at least one character) whose width plus the
// width of "..." plus margin fits, followed by "...".  width measures a
// text in pixels; characters are whole UTF-8 sequences.
std::string AbbreviateText(const std::string& text, int room, int margin,
                           const std::function<int(const std::string&)>& width);

class CListViewEx : public FXIconList {
  FXDECLARE(CListViewEx)
 protected:
  CListViewEx() = default;

 public:
  CListViewEx(FXComposite* parent, FXObject* target = nullptr, FXSelector sel = 0,
              FXuint opts = ICONLIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  FXIconItem* createItem(const FXString& text, FXIcon* big, FXIcon* mini, void* ptr) override;
  // The list style a view is made with: opts without the icon layouts, in
  // the report layout.  Derived views add their own bits before it.
  static FXuint PreCreateWindow(FXuint opts);
  // Paints one row in its rectangle: the highlight or back colour from the
  // first column to the client width, every column's text abbreviated for
  // its width (margins 4 and 12), a focus rectangle on the focused row.
  // Derived views may paint their rows otherwise.
  virtual void DrawItem(FXDC& dc, const FXIconItem* item, FXint x, FXint y, FXint w, FXint h);
  // Rows: the cells joined by tabs, each cut to kItemTextMax bytes.
  FXint AddRow(const std::vector<std::string>& cells, void* data = nullptr);
  // Whether a row is painted selected (selected and the list has the focus,
  // or the list shows its selection always).
  bool ShowsSelected(FXint index) const;
  void SetShowSelectionAlways(bool always) { show_always_ = always; }
  bool ShowSelectionAlways() const { return show_always_; }
  // The client width last seen by a size change.
  FXint ClientWidth() const { return client_width_; }

  void layout() override;
  long onFocusChange(FXObject*, FXSelector, void*);

 private:
  bool show_always_ = false;
  FXint client_width_ = 0;
};

}  // namespace zyn::gui

#endif
