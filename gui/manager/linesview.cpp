/*
 * Shows the document's log or statistics lines in a list, appending only those it lacks. Fill does
 * nothing until CreateWidget has made the list.
 */
#include "gui/manager/linesview.h"

#include "gui/manager/document.h"

namespace zyn::gui::manager {

FXWindow* CLinesView::CreateWidget(FXComposite* parent) {
  list_ = new FXList(parent, nullptr, 0, LIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  return list_;
}

// Fewer lines than items means a reset: 10 items against 3 lines are cleared and 3 added.
void CLinesView::Fill() {
  auto* doc = dynamic_cast<COperatorConsoleDoc*>(GetDocument());
  if (doc == nullptr || list_ == nullptr) return;
  const auto& lines = source_ == Source::kLog ? doc->LogLines() : doc->StatisticsLines();
  // Lines are only ever appended between resets: add the new ones.
  if (static_cast<std::size_t>(list_->getNumItems()) > lines.size()) list_->clearItems();
  for (std::size_t i = static_cast<std::size_t>(list_->getNumItems()); i < lines.size(); ++i)
    list_->appendItem(lines[i].c_str());
}

}  // namespace zyn::gui::manager
