/*
 * Shows the document's statistics lines and keeps the newest in sight while the user is idle.
 * Update has the document read the file again, then Show refreshes the area and scrolls to the end
 * if Following allows it. Keys and clicks push quiet_until_ ahead, which holds the position while
 * new lines still arrive.
 */
#include "gui/manager/statisticsview.h"

#include <fxkeys.h>

#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {

void CStatisticsView::OnInitialUpdate() {
  Show();
  COperatorConsoleDoc* doc = Doc();
  if (doc != nullptr) Watch(doc->StatisticsFile(), CFileWatcher::Options{std::chrono::milliseconds(500), 0, true});
}

const std::vector<std::string>& CStatisticsView::Lines() const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::vector<std::string> kNone;
  COperatorConsoleDoc* doc = Doc();
  return doc != nullptr ? doc->StatisticsLines() : kNone;
}

bool CStatisticsView::Following() const { return Now() >= quiet_until_; }

void CStatisticsView::Show() {
  area_->Refresh();
  if (Following()) area_->ScrollToEnd();
}

void CStatisticsView::OnUpdate(CView*, int) { Show(); }

void CStatisticsView::Update() {
  COperatorConsoleDoc* doc = Doc();
  if (doc == nullptr) return;
  doc->ReloadStatistics();
  Show();
}

bool CStatisticsView::OnKey(FXuint key) {
  if (key == KEY_F5) {
    // Back to the clock's epoch, so Following holds again before Update calls Show.
    quiet_until_ = {};
    Update();
    return true;
  }
  Quiet();
  return CTextLogView::OnKey(key);
}

void CStatisticsView::OnLeftDown(int x, int y) {
  Quiet();
  CTextLogView::OnLeftDown(x, y);
}

void CStatisticsView::OnDoubleClick(int, int y) {
  Quiet();
  const int line = area_->HitLine(y);
  // Negative means no line was hit; it must not reach the index into Lines below.
  if (line < 0) return;
  area_->SetSelection(area_->LineRect(line), true);
  MessageBox(Str(kStrMoreInformation) + Lines()[static_cast<std::size_t>(line)], BoxIcon::kInformation,
             BoxButtons::kOk);
}

bool CStatisticsView::FindInDoc(const std::string& text, bool up, bool match_case, TextPos* pos) {
  COperatorConsoleDoc* doc = Doc();
  return doc != nullptr && doc->FindInStatistics(text, up, match_case, pos);
}

}  // namespace zyn::gui::manager
