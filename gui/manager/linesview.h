// The plain view of the document's monitor-log or statistics lines: one
// list line per text line, refreshed when the document changes.
#ifndef ZYN_GUI_MANAGER_LINESVIEW_H
#define ZYN_GUI_MANAGER_LINESVIEW_H
#include <fx.h>
#include "gui/common/mdi.h"
namespace zyn::gui::manager {
class CLinesView : public CView {
 public:
  enum class Source { kLog, kStatistics };
  explicit CLinesView(Source source) : source_(source) {}
  FXWindow* CreateWidget(FXComposite* parent) override;
  void OnInitialUpdate() override { Fill(); }
  void OnUpdate(CView*, int) override { Fill(); }
  FXList* List() const { return list_; }
 private:
  void Fill();
  Source source_;
  FXList* list_ = nullptr;
};
}  // namespace zyn::gui::manager
#endif
