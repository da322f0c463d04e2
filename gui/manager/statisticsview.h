// The statistics view (template 133): the non-empty lines of the statistics
// file "rlstat.log" that the monitor appends to, followed while it grows; a
// watcher polls the file's size and modification time every 500 ms.  It
// follows the end unless a key or a click came within the last 30 seconds
// (F5 follows again at once); the clock is replaceable for tests.
// User-interface thread, but for the watcher.
#ifndef ZYN_GUI_MANAGER_STATISTICSVIEW_H
#define ZYN_GUI_MANAGER_STATISTICSVIEW_H
#include <chrono>
#include <functional>
#include "gui/manager/consoleview.h"
namespace zyn::gui::manager {
inline constexpr std::chrono::milliseconds kStatisticsQuietPeriod{30000};
class CStatisticsView : public CTextLogView {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  CStatisticsView() : CTextLogView(kCmdStatMenuSearch, kCmdStatMenuOperatorCommand) {}
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, int hint) override;
  const std::vector<std::string>& Lines() const override;
  void Update() override;
  bool Following() const;
  bool OnKey(FXuint key) override;
  void OnLeftDown(int x, int y) override;
  void OnDoubleClick(int x, int y) override;

 protected:
  bool FindInDoc(const std::string& text, bool up, bool match_case, TextPos* pos) override;

 private:
  std::chrono::steady_clock::time_point Now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
  }
  // Follow off for the quiet period.
  void Quiet() { quiet_until_ = Now() + kStatisticsQuietPeriod; }
  void Show();
  Clock clock_;
  std::chrono::steady_clock::time_point quiet_until_{};
};
}  // namespace zyn::gui::manager
#endif
