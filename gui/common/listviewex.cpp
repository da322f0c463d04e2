// The report list view base.
//
// Each row is a CListViewExItem; FOX calls its drawDetails for the row's
// rectangle in the detailed layout, which hands it to the view's DrawItem.
// DrawItem fills the rectangle widened to
// the list's viewport width (the client width) with the highlight or the
// back colour, then draws every column's text abbreviated for its width:
// the first 2 pixels inside its room with margin 4, the others 6 pixels
// inside with margin 12; a text that fits keeps its column's alignment, an
// abbreviated one is left aligned.  A focused row in a focused list gets a
// focus rectangle.  Size and focus changes repaint the whole client area,
// so highlights follow the width and the focus.
#include "gui/common/listviewex.h"

#include <vector>

namespace zyn::gui {
namespace {

size_t utf8_head_end(const std::string& s, size_t end) {
  // The start of the last character before end.
  size_t i = end;
  do {
    --i;
  } while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80);
  return i;
}

std::string cut_text(const std::string& s) {
  if (s.size() <= kItemTextMax) return s;
  size_t end = kItemTextMax;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;  // whole characters
  return s.substr(0, end);
}

class CListViewExItem : public FXIconItem {
  FXDECLARE(CListViewExItem)
 protected:
  CListViewExItem() = default;

 public:
  CListViewExItem(const FXString& text, FXIcon* big, FXIcon* mini, void* ptr) : FXIconItem(text, big, mini, ptr) {}

 protected:
  void drawDetails(const FXIconList* list, FXDC& dc, FXint x, FXint y, FXint w, FXint h) const override;
};

FXIMPLEMENT(CListViewExItem, FXIconItem, nullptr, 0)

void CListViewExItem::drawDetails(const FXIconList* list, FXDC& dc, FXint x, FXint y, FXint w, FXint h) const {
  // FOX's list queries are not const.
  static_cast<CListViewEx*>(const_cast<FXIconList*>(list))->DrawItem(dc, this, x, y, w, h);
}

}  // namespace

std::string AbbreviateText(const std::string& text, int room, int margin,
                           const std::function<int(const std::string&)>& width) {
  if (text.empty() || width(text) + margin <= room) return text;
  const int dots = width("...");
  std::string head = text;
  for (;;) {
    const size_t last = utf8_head_end(head, head.size());
    if (last == 0) break;  // one character left
    if (width(head) + dots + margin <= room) break;
    head.resize(last);
  }
  return head + "...";
}

FXDEFMAP(CListViewEx) kListViewExMap[] = {
    FXMAPFUNC(SEL_FOCUSIN, 0, CListViewEx::onFocusChange),
    FXMAPFUNC(SEL_FOCUSOUT, 0, CListViewEx::onFocusChange),
};
FXIMPLEMENT(CListViewEx, FXIconList, kListViewExMap, ARRAYNUMBER(kListViewExMap))

CListViewEx::CListViewEx(FXComposite* parent, FXObject* target, FXSelector sel, FXuint opts)
    : FXIconList(parent, target, sel, PreCreateWindow(opts)) {}

FXuint CListViewEx::PreCreateWindow(FXuint opts) {
  // The report layout only; the rows paint themselves across the whole
  // width (DrawItem).
  return (opts & ~(ICONLIST_MINI_ICONS | ICONLIST_BIG_ICONS)) | ICONLIST_DETAILED;
}

void CListViewEx::DrawItem(FXDC& dc, const FXIconItem* item, FXint x, FXint y, FXint w, FXint h) {
  CListViewEx* view = this;
  const FXIconList* list = this;
  FXHeader* header = list->getHeader();
  if (header->getNumItems() == 0) return;
  FXFont* font = list->getFont();
  const bool selected = item->isSelected() && (view->hasFocus() || view->ShowSelectionAlways());
  // The row from the first column's left edge to the client width.
  FXint right = x + w;
  if (right < view->getViewportWidth()) right = view->getViewportWidth();
  dc.setForeground(selected ? list->getSelBackColor() : list->getBackColor());
  dc.fillRectangle(x, y, right - x, h);
  dc.setFont(font);
  dc.setForeground(selected ? list->getSelTextColor() : list->getTextColor());
  const auto measure = [font](const std::string& t) { return font->getTextWidth(t.c_str(), static_cast<FXuint>(t.size())); };
  const FXint baseline = y + (h - font->getFontHeight()) / 2 + font->getFontAscent();
  std::vector<std::string> cells;
  {
    const std::string all = item->getText().text();
    size_t start = 0;
    for (;;) {
      const size_t tab = all.find('\t', start);
      cells.push_back(all.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
  }
  FXint cx = x;
  for (FXint col = 0; col < header->getNumItems(); ++col) {
    const FXint cw = header->getItemSize(col);
    if (static_cast<size_t>(col) < cells.size() && !cells[static_cast<size_t>(col)].empty()) {
      const int margin = col == 0 ? kFirstColumnMargin : kColumnMargin;
      const int inset = margin / 2;
      const std::string& text = cells[static_cast<size_t>(col)];
      const std::string shown = AbbreviateText(text, cw, margin, measure);
      const FXint tw = measure(shown);
      FXint tx = cx + inset;
      if (shown == text) {
        const FXuint justify = header->getItemJustify(col);
        if ((justify & FXHeaderItem::RIGHT) != 0 && (justify & FXHeaderItem::LEFT) == 0)
          tx = cx + cw - inset - tw;
        else if ((justify & FXHeaderItem::RIGHT) != 0 && (justify & FXHeaderItem::LEFT) != 0)
          tx = cx + (cw - tw) / 2;
      }
      dc.drawText(tx, baseline, shown.c_str(), static_cast<FXuint>(shown.size()));
    }
    cx += cw;
  }
  if (item->hasFocus() && view->hasFocus()) dc.drawFocusRectangle(x + 1, y + 1, right - x - 2, h - 2);
}



FXIconItem* CListViewEx::createItem(const FXString& text, FXIcon* big, FXIcon* mini, void* ptr) {
  return new CListViewExItem(text, big, mini, ptr);
}

FXint CListViewEx::AddRow(const std::vector<std::string>& cells, void* data) {
  std::string joined;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) joined += '\t';
    joined += cut_text(cells[i]);
  }
  return appendItem(joined.c_str(), nullptr, nullptr, data);
}

bool CListViewEx::ShowsSelected(FXint index) const {
  return isItemSelected(index) && (hasFocus() || show_always_);
}

void CListViewEx::layout() {
  FXIconList::layout();
  const FXint width = getViewportWidth();
  if (width != client_width_) {
    client_width_ = width;
    update();  // the highlights reach the new right edge
  }
}

long CListViewEx::onFocusChange(FXObject* sender, FXSelector sel, void* ptr) {
  const long handled = FXSELTYPE(sel) == SEL_FOCUSIN ? FXIconList::onFocusIn(sender, sel, ptr)
                                                     : FXIconList::onFocusOut(sender, sel, ptr);
  update();  // the selection's colours follow the focus
  return handled;
}

}  // namespace zyn::gui
