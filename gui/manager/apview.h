// The Active Panel view of the manager: one row per line slot of the panel
// back end's table of running transfers, rebuilt whenever the back end asks
// for it (command 1524), filtered by station pattern and line type (the
// filter dialog 187, kept per user in the profile), with a progress-bar
// mode that shows a bar of 20 stars in place of speed, rate and start.
// The view owns the back end's binding (CActivePanel) from its initial
// update until it is destroyed.  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_APVIEW_H
#define ZYN_GUI_MANAGER_APVIEW_H
#include <fx.h>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "gui/common/listviewex.h"
#include "gui/common/mdi.h"
#include "gui/shared/activepanel.h"
namespace zyn::gui::manager {
class CMainFrame;
class CActivePanelView;

inline constexpr int kApTemplate = 182;
// Context-menu commands.
inline constexpr int kCmdApFilter = 32852;
inline constexpr int kCmdApProgress = 32853;
inline constexpr int kCmdApOperatorCommand = 32854;
// The back end's code for a gateway that closed the connection: no box.
inline constexpr int kApGatewayClosed = 6250000;
// Strings of the view.
enum ApString : int {
  kStrApColSid = 32865,
  kStrApColLineType = 32866,
  kStrApColState = 32867,
  kStrApColDsn = 32868,
  kStrApColPid = 32874,
  kStrApColSpeed = 32875,
  kStrApColRate = 32876,
  kStrApColStart = 32877,
  kStrApColProgress = 32878,
  kStrApTitle = 32888,  // station filter, line-type filter
  kStrApError = 61820,  // code
  kStrApFilterSid = 61821,
  kStrApFilterType = 61822,
};
// Adds the view's strings (once per process).
void AddActivePanelStrings();

// One column of the table.
struct ApColumn {
  int header;  // string id
  int width;   // pixels
};
inline constexpr std::array<ApColumn, 9> kApColumns{{{kStrApColSid, 50},
                                                    {kStrApColState, 50},
                                                    {kStrApColLineType, 80},
                                                    {kStrApColPid, 80},
                                                    {kStrApColDsn, 150},
                                                    {kStrApColSpeed, 50},
                                                    {kStrApColRate, 50},
                                                    {kStrApColStart, 100},
                                                    {kStrApColProgress, 250}}};
inline constexpr int kApRowsPerPage = 20;
inline constexpr int kApBarLength = 20;

// The texts of one line: station, state, line type, process id, file name,
// then speed, rate and start, or in progress mode the bar.
std::vector<std::string> FormatActiveLine(const ActiveLine& line, bool progress);

// The list widget of the view: keys, the context menu and the back end's
// messages go to its view.
class CActivePanelList : public CListViewEx {
  FXDECLARE(CActivePanelList)
 protected:
  CActivePanelList() = default;
 public:
  enum { ID_AP_ERROR = 64100, ID_AP_FILTER, ID_LAST };
  CActivePanelList(FXComposite* parent, CActivePanelView* view);
  ~CActivePanelList() override;
  long onRefresh(FXObject*, FXSelector, void*);
  long onRegistered(FXObject*, FXSelector, void*);
  long onKeyPress(FXObject*, FXSelector, void*);
  long onRightPress(FXObject*, FXSelector, void*);
  long onContextCommand(FXObject*, FXSelector, void*);
  long onErrorChore(FXObject*, FXSelector, void*);
  long onFilterChore(FXObject*, FXSelector, void*);
  // The view is gone (its destruction runs before the widget's).
  void Detach() { view_ = nullptr; }
  // The context menu while it is up (for the tests), else null.
  FXMenuPane* ContextMenu() const { return menu_; }
  // The back end's error: entered into the error list now, the box (unless
  // 6250000) and the close of the frame from the loop.
  void QueueError(int code);

 private:
  CActivePanelView* view_ = nullptr;
  FXMenuPane* menu_ = nullptr;
  int error_code_ = 0;
};

class CActivePanelView : public CView {
 public:
  // uid: the user who runs the manager (profile section "USER.<uid>").
  explicit CActivePanelView(std::string uid);
  ~CActivePanelView() override;
  FXWindow* CreateWidget(FXComposite* parent) override;
  void OnInitialUpdate() override;
  // Sets the frame's title from the filters.
  void OnUpdate(CView* sender, int hint) override;
  // The refresh under the lock (one try); skipped when it is busy.
  virtual void RefreshPanel();

  // Commands.
  void OnFilter();
  void OnProgress();
  void OnOperatorCommand();
  // Up and Page Up: 1; Down and Page Down: 0.
  void SetDirection(int direction) { direction_ = direction; }
  void OnAPError(int code);
  // Hands the filters to the back end (once it runs).
  void ApplySavedFilter();

  CActivePanelList* List() const { return list_; }
  CActivePanel* Panel() const { return panel_.get(); }
  bool ProgressMode() const { return progress_; }
  int Direction() const { return direction_; }
  // How many refreshes rebuilt the list.
  int Refreshes() const { return refreshes_; }
  const std::string& StationFilter() const { return station_filter_; }
  const std::string& LineFilter() const { return line_filter_; }
  std::string Section() const { return "USER." + uid_; }

 private:
  void Rebuild();
  void ReadRows();
  std::string uid_;
  int top_row_ = 0;
  int rows_per_page_ = kApRowsPerPage;
  bool progress_ = false;
  int direction_ = 0;
  std::vector<std::string> row_texts_;
  std::unique_ptr<CActivePanel> panel_;
  std::mutex lock_;
  std::string station_filter_ = "*";
  std::string line_filter_ = "*";
  // The saved filter reaches the back end before the first rows are shown.
  bool filter_pending_ = false;
  int refreshes_ = 0;
  CActivePanelList* list_ = nullptr;
};

// The view of the frame's active child when it is the Active Panel, else null.
CActivePanelView* ActivePanelViewOf(CMainFrame* frame);
// Registers template 182 with the frame and the frame's Filter and
// Progress bar commands for it; uid as for the view.  Filter runs
// filter_otherwise (enabled as filter_enabled_otherwise says) while another
// window is active.
void InstallActivePanel(CMainFrame* frame, const std::string& uid, std::function<void()> filter_otherwise = {},
                        std::function<bool()> filter_enabled_otherwise = {});
}  // namespace zyn::gui::manager
#endif
