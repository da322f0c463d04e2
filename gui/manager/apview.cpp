// The Active Panel view.  The list widget receives the back end's refresh
// command and error message (both delivered on the user-interface thread
// by the binding) and hands them to its view; the view rebuilds the rows
// under its lock, which it only tries (the 1 ms wait, in the one thread
// that takes it), so that a refresh that meets a mode switch or the
// teardown is skipped rather than waited for.
// Rows are the back end's line slots: the list holds exactly highest + 1
// rows, empty slots as empty rows; only the visible rows are read with
// consume, so an ended line leaves the table once it was seen.  Work that
// must not run inside the binding's delivery (the filter handed over at
// start, the error box and the window's close) goes to chores of the list,
// which the widget removes when it is destroyed; the view's destruction
// ends the back end before the widget goes.
#include "gui/manager/apview.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fxkeys.h>

#include "gui/common/errorlist.h"
#include "gui/common/ids.h"
#include "gui/common/menuxp.h"
#include "gui/common/msgbox.h"
#include "gui/common/profile.h"
#include "gui/common/strings.h"
#include "gui/common/waitcursor.h"
#include "gui/manager/apfilterdlg.h"
#include "gui/manager/mainframe.h"
#include "gui/manager/mgrstrings.h"
#include "panel/apfilter.h"

namespace zyn::gui::manager {

namespace {

// clang-format off
const StringRow kApTexts[] = {
  {kStrApColSid, "SID", "SID"},
  {kStrApColState, "State", "Status"},
  {kStrApColLineType, "Line Type", "Leitungstyp"},
  {kStrApColPid, "process ID", "Prozeß ID"},
  {kStrApColDsn, "DSN", "DSN"},
  {kStrApColSpeed, "v [B/s]", "v [B/s]"},
  {kStrApColRate, "rate [%%]", "Rate [%%]"},
  {kStrApColStart, "start", "Start"},
  {kStrApColProgress, "progress in 5 %% steps", "Fortschritt in 5 %% Schritten"},
  {kStrApTitle, "Active Panel: SID=%s, Line type=%s", "Aktive Leitungen: SID=%s, Leitungstyp=%s"},
  {kStrApError, "Error %d in AP", "Fehler %d im AP"},
  {kApFilterDlg, "AP Filter", "AP Filter"},
  {kStrApFilterSid, "Select by SID:", "Auswahl nach SID:"},
  {kStrApFilterType, "Select by TYPE:", "Auswahl nach Leitungstyp:"},
  {MenuTextId(kCmdApFilter), "Filter", "Filter"},
  {MenuTextId(kCmdApProgress), "Progress bar", "Fortschrittsanzeige"},
  {MenuTextId(kCmdApOperatorCommand), "Operatorcommand", "Operatorkommando"},
};
// clang-format on

constexpr const char* kKeyStation = "APStation";
constexpr const char* kKeyLine = "APLine";
constexpr int kProgressColumn = 8;
constexpr int kFirstSwitched = 5;  // columns 5 to 7 give way to the bar
constexpr FXuint kErrorRetryMs = 100;

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

const char* line_type_text(char letter) {
  switch (letter) {
    case 'I': return "ISDN";
    case 'L': return "LU62";
    case 'S': return "LU62";
    case 'T': return "TCP ";
    case 'X': return "X.25";
    default: return "";  // a letter the panel does not know
  }
}

// bytes / (kb * 1024) * scale, cut toward zero; 0 for a size of 0.
int64_t share_of(uint32_t bytes, uint32_t kb, int scale) {
  if (kb == 0) return 0;
  return static_cast<int64_t>(static_cast<double>(bytes) / (static_cast<double>(kb) * 1024.0) * scale);
}

}  // namespace

void AddActivePanelStrings() {
  static const bool added = [] {
    AddStrings(kApTexts);
    return true;
  }();
  (void)added;
}

std::vector<std::string> FormatActiveLine(const ActiveLine& line, bool progress) {
  std::vector<std::string> texts;
  texts.push_back(padded(zyn::panel::line_station(line), 16));
  std::string state = (line.roleFlags & 1) != 0 ? "R" : "S";
  state += (line.roleFlags & 2) != 0 ? "(R)" : "(S)";
  texts.push_back(state);
  texts.push_back(line_type_text(line.lineType));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%8u", static_cast<uint32_t>(line.sessionId));
  texts.push_back(buf);
  texts.push_back(padded(zyn::panel::field_chars(line.virtualFileName, sizeof line.virtualFileName), 26));
  const auto bytes = static_cast<uint32_t>(line.bytesDone);
  const auto kb = static_cast<uint32_t>(line.fileSizeKb);
  if (progress) {
    const int64_t stars = std::clamp<int64_t>(share_of(bytes, kb, kApBarLength), 0, kApBarLength);
    texts.push_back(padded(std::string(static_cast<std::size_t>(stars), '*'), kApBarLength));
    return texts;
  }
  int64_t speed = bytes;
  if (line.recordTime != line.fileStartTime) {
    const int64_t seconds = static_cast<int64_t>(line.recordTime) - line.fileStartTime;
    speed = static_cast<int64_t>(static_cast<double>(bytes) / static_cast<double>(seconds));
  }
  if (speed <= 99999)
    std::snprintf(buf, sizeof buf, "%5lld", static_cast<long long>(speed));
  else
    std::snprintf(buf, sizeof buf, "%4lldK", static_cast<long long>(speed / 1000));
  texts.push_back(buf);
  if (line.recordType == 'T' || line.recordType == 'F') {
    std::snprintf(buf, sizeof buf, "%2c", 'C');
  } else {
    std::snprintf(buf, sizeof buf, "%2lld", static_cast<long long>(std::min<int64_t>(share_of(bytes, kb, 100), 99)));
  }
  texts.push_back(buf);
  const std::time_t start = line.fileStartTime;
  std::tm local{};
  if (localtime_r(&start, &local) != nullptr && std::strftime(buf, sizeof buf, "%H:%M.%S", &local) > 0)
    texts.push_back(buf);
  else
    texts.push_back("");
  return texts;
}

// ---------------------------------------------------------------------------
// The list widget.

// clang-format off
FXDEFMAP(CActivePanelList) kApListMap[] = {
  FXMAPFUNC(SEL_KEYPRESS, 0, CActivePanelList::onKeyPress),
  FXMAPFUNC(SEL_COMMAND, ZYNAP_REFRESH_COMMAND, CActivePanelList::onRefresh),
  FXMAPFUNCS(SEL_COMMAND, kRegisteredFirst, kRegisteredLast, CActivePanelList::onRegistered),
  FXMAPFUNC(SEL_RIGHTBUTTONPRESS, 0, CActivePanelList::onRightPress),
  FXMAPFUNCS(SEL_COMMAND, kCmdApFilter, kCmdApOperatorCommand, CActivePanelList::onContextCommand),
  FXMAPFUNC(SEL_CHORE, CActivePanelList::ID_AP_ERROR, CActivePanelList::onErrorChore),
  FXMAPFUNC(SEL_TIMEOUT, CActivePanelList::ID_AP_ERROR, CActivePanelList::onErrorChore),
  FXMAPFUNC(SEL_CHORE, CActivePanelList::ID_AP_FILTER, CActivePanelList::onFilterChore),
};
// clang-format on
FXIMPLEMENT(CActivePanelList, CListViewEx, kApListMap, ARRAYNUMBER(kApListMap))

CActivePanelList::CActivePanelList(FXComposite* parent, CActivePanelView* view)
    : CListViewEx(parent, nullptr, 0,
                  CListViewEx::PreCreateWindow(ICONLIST_BROWSESELECT | ICONLIST_SINGLESELECT | LAYOUT_FILL_X |
                                               LAYOUT_FILL_Y)),
      view_(view) {}

CActivePanelList::~CActivePanelList() {
  getApp()->removeChore(this, ID_AP_ERROR);
  getApp()->removeTimeout(this, ID_AP_ERROR);
  getApp()->removeChore(this, ID_AP_FILTER);
}

long CActivePanelList::onFilterChore(FXObject*, FXSelector, void*) {
  if (view_ != nullptr) view_->ApplySavedFilter();
  return 1;
}

long CActivePanelList::onRefresh(FXObject*, FXSelector, void*) {
  if (view_ != nullptr) view_->RefreshPanel();
  return 1;
}

long CActivePanelList::onRegistered(FXObject*, FXSelector sel, void* ptr) {
  if (view_ != nullptr && static_cast<int>(FXSELID(sel)) == ApErrorMessage())
    view_->OnAPError(static_cast<int>(reinterpret_cast<intptr_t>(ptr)));
  return 1;
}

long CActivePanelList::onKeyPress(FXObject* sender, FXSelector sel, void* ptr) {
  const auto* event = static_cast<const FXEvent*>(ptr);
  if (view_ != nullptr) {
    switch (event->code) {
      case KEY_Up:
      case KEY_KP_Up:
      case KEY_Page_Up:
      case KEY_KP_Page_Up: view_->SetDirection(1); break;
      case KEY_Down:
      case KEY_KP_Down:
      case KEY_Page_Down:
      case KEY_KP_Page_Down: view_->SetDirection(0); break;
      case KEY_Return:
      case KEY_KP_Enter: view_->OnOperatorCommand(); break;
      default: break;
    }
  }
  return CListViewEx::onKeyPress(sender, sel, ptr);
}

long CActivePanelList::onRightPress(FXObject* sender, FXSelector sel, void* ptr) {
  const auto* event = static_cast<const FXEvent*>(ptr);
  if (view_ != nullptr && menu_ == nullptr) {
    // The popup "ActivePanel": Filter, Progress bar (checked while on), Operatorcommand.
    FXMenuPane pane(this);
    menu_ = &pane;
    new FXMenuCommand(&pane, Str(MenuTextId(kCmdApFilter)).c_str(), nullptr, this, SelectorOf(kCmdApFilter));
    auto* bar = new FXMenuCheck(&pane, Str(MenuTextId(kCmdApProgress)).c_str(), this, SelectorOf(kCmdApProgress));
    bar->setCheck(view_->ProgressMode() ? TRUE : FALSE);
    new FXMenuCommand(&pane, Str(MenuTextId(kCmdApOperatorCommand)).c_str(), nullptr, this,
                      SelectorOf(kCmdApOperatorCommand));
    pane.create();
    pane.popup(nullptr, event->root_x, event->root_y);
    getApp()->runModalWhileShown(&pane);
    menu_ = nullptr;
  }
  (void)CListViewEx::handle(sender, sel, ptr);
  return 1;
}

long CActivePanelList::onContextCommand(FXObject*, FXSelector sel, void*) {
  if (menu_ != nullptr) menu_->popdown();
  if (view_ == nullptr) return 1;
  switch (IdOf(FXSELID(sel))) {
    case kCmdApFilter: view_->OnFilter(); break;
    case kCmdApProgress: view_->OnProgress(); break;
    case kCmdApOperatorCommand: view_->OnOperatorCommand(); break;
    default: break;
  }
  return 1;
}

void CActivePanelList::QueueError(int code) {
  error_code_ = code;
  getApp()->addChore(this, ID_AP_ERROR);
}

long CActivePanelList::onErrorChore(FXObject*, FXSelector, void*) {
  // A dialog of the view (the filter) is up: the window closes after it.
  if (getApp()->getModalWindow() != nullptr) {
    getApp()->addTimeout(this, ID_AP_ERROR, kErrorRetryMs);
    return 1;
  }
  if (error_code_ != kApGatewayClosed)
    (void)MessageBox(StrF(kStrApError, error_code_), BoxIcon::kExclamation, BoxButtons::kOk);
  // The frame's close destroys this widget: nothing after it.
  if (auto* frame = dynamic_cast<FXMDIChild*>(getParent())) (void)frame->close(TRUE);
  return 1;
}

// ---------------------------------------------------------------------------
// The view.

CActivePanelView::CActivePanelView(std::string uid) : uid_(std::move(uid)), row_texts_(kApColumns.size()) {
  AddActivePanelStrings();
}

CActivePanelView::~CActivePanelView() {
  // The back end ends and its thread is joined before the library goes.
  {
    CWaitCursor wait;
    std::lock_guard<std::mutex> lk(lock_);
    panel_.reset();
  }
  if (list_ != nullptr) list_->Detach();
}

FXWindow* CActivePanelView::CreateWidget(FXComposite* parent) {
  list_ = new CActivePanelList(parent, this);
  return list_;
}

void CActivePanelView::OnInitialUpdate() {
  CProfile profile(list_->getApp());
  station_filter_ = profile.GetProfileString(Section(), kKeyStation, "*");
  line_filter_ = profile.GetProfileString(Section(), kKeyLine, "*");
  OnUpdate(nullptr, 0);
  top_row_ = 0;
  rows_per_page_ = kApRowsPerPage;
  progress_ = false;
  for (int c = 0; c < kProgressColumn; ++c)
    list_->appendHeader(Str(kApColumns[static_cast<std::size_t>(c)].header).c_str(), nullptr,
                        kApColumns[static_cast<std::size_t>(c)].width);
  list_->clearItems();
  // The back end starts with every line; another filter goes to it first.
  filter_pending_ = station_filter_ != "*" || line_filter_ != "*";
  panel_ = std::make_unique<CActivePanel>(list_);
}

void CActivePanelView::OnUpdate(CView*, int) {
  if (list_ == nullptr) return;
  if (auto* frame = dynamic_cast<FXMDIChild*>(list_->getParent()))
    frame->setTitle(StrF(kStrApTitle, station_filter_.c_str(), line_filter_.c_str()).c_str());
  list_->update();
}

void CActivePanelView::ApplySavedFilter() {
  filter_pending_ = false;
  if (panel_ != nullptr && panel_->setfilter != nullptr)
    panel_->setfilter(station_filter_.c_str(), line_filter_.c_str());
}

void CActivePanelView::RefreshPanel() {
  // The lock is taken in the window's thread only, so waiting for it could
  // not end before its holder returns: one try stands for the short wait.
  std::unique_lock<std::mutex> lk(lock_, std::try_to_lock);
  if (!lk.owns_lock() || panel_ == nullptr || !panel_->Bound()) return;
  if (filter_pending_) {
    // The back end runs now: the saved filter goes to it right after this
    // refresh (not from inside one), before any line is shown.
    list_->getApp()->addChore(list_, CActivePanelList::ID_AP_FILTER);
    return;
  }
  Rebuild();
  ++refreshes_;
  list_->update();
  list_->repaint();
}

void CActivePanelView::ReadRows() {
  const FXint h = list_->getItemHeight();
  if (h <= 0) return;
  top_row_ = std::max(0, -list_->getYPosition() / h);
  rows_per_page_ = std::max(1, list_->getViewportHeight() / h);
}

void CActivePanelView::Rebuild() {
  ReadRows();
  const int visible_end = top_row_ + rows_per_page_;
  const int current = list_->getCurrentItem();
  const int focus = current >= top_row_ && current < visible_end && current < list_->getNumItems() ? current : 0;
  int highest = -1;
  const int next = panel_->preparelines(focus, rows_per_page_, direction_, &highest);
  const int rows = highest + 1;
  while (list_->getNumItems() < rows) (void)list_->appendItem("");
  while (list_->getNumItems() > rows) list_->removeItem(list_->getNumItems() - 1);
  for (int r = 0; r < rows; ++r) {
    const int consume = r >= top_row_ && r < visible_end ? 1 : 0;
    ActiveLine line{};
    if (panel_->lineget(r, consume, &line) == 1) {
      row_texts_ = FormatActiveLine(line, progress_);
    } else {
      for (std::string& t : row_texts_) t.clear();
    }
    std::string joined;
    for (std::size_t c = 0; c < row_texts_.size(); ++c) {
      if (c > 0) joined += '\t';
      joined += row_texts_[c];
    }
    list_->setItemText(r, joined.c_str());
    (void)list_->deselectItem(r);
  }
  if (rows > 0 && next >= 0 && next < rows) {
    (void)list_->selectItem(next);
    list_->setCurrentItem(next);
  }
}

void CActivePanelView::OnProgress() {
  std::lock_guard<std::mutex> lk(lock_);
  progress_ = !progress_;
  if (progress_) {
    for (int c = kProgressColumn - 1; c >= kFirstSwitched; --c) list_->removeHeader(c);
    const ApColumn& bar = kApColumns[kProgressColumn];
    list_->appendHeader(Str(bar.header).c_str(), nullptr, bar.width);
  } else {
    list_->removeHeader(kFirstSwitched);
    for (int c = kFirstSwitched; c < kProgressColumn; ++c)
      list_->appendHeader(Str(kApColumns[static_cast<std::size_t>(c)].header).c_str(), nullptr,
                          kApColumns[static_cast<std::size_t>(c)].width);
  }
  if (panel_ != nullptr && panel_->Bound()) Rebuild();
  list_->update();
  list_->repaint();
}

void CActivePanelView::OnFilter() {
  CAPFilterDlg dialog(list_->getShell(), station_filter_, line_filter_);
  if (dialog.Run() == 0) return;
  station_filter_ = dialog.Station();
  line_filter_ = dialog.Line();
  CProfile profile(list_->getApp());
  (void)profile.WriteProfileString(Section(), kKeyStation, station_filter_);
  (void)profile.WriteProfileString(Section(), kKeyLine, line_filter_);
  (void)profile.Flush();
  filter_pending_ = false;
  if (panel_ != nullptr && panel_->setfilter != nullptr)
    panel_->setfilter(station_filter_.c_str(), line_filter_.c_str());
  OnUpdate(nullptr, 0);
}

void CActivePanelView::OnOperatorCommand() {
  if (auto* frame = dynamic_cast<CMainFrame*>(list_->getShell())) (void)frame->Commands().Run(kCmdOperatorCommand);
}

void CActivePanelView::OnAPError(int code) {
  ErrorList().AddError("CActivePanelView::OnAPError", ":", code);
  list_->QueueError(code);
}

CActivePanelView* ActivePanelViewOf(CMainFrame* frame) {
  if (frame == nullptr) return nullptr;
  CChildFrame* child = frame->ActiveChild();
  if (child == nullptr || child->TemplateId() != kApTemplate) return nullptr;
  return dynamic_cast<CActivePanelView*>(child->View());
}

void InstallActivePanel(CMainFrame* frame, const std::string& uid, std::function<void()> filter_otherwise,
                        std::function<bool()> filter_enabled_otherwise) {
  AddActivePanelStrings();
  frame->AddViewTemplate(kApTemplate, [uid] { return std::make_unique<CActivePanelView>(uid); });
  CCommandTarget& cmds = frame->Commands();
  cmds.OnCommand(kCmdFilter, [frame, otherwise = std::move(filter_otherwise)] {
    if (CActivePanelView* view = ActivePanelViewOf(frame)) {
      view->OnFilter();
    } else if (otherwise) {
      otherwise();
    }
  });
  cmds.OnUpdate(kCmdFilter, [frame, otherwise = std::move(filter_enabled_otherwise)] {
    return ActivePanelViewOf(frame) != nullptr || (otherwise && otherwise());
  });
  cmds.OnCommand(kCmdProgress, [frame] {
    if (CActivePanelView* view = ActivePanelViewOf(frame)) view->OnProgress();
  });
  cmds.OnUpdate(
      kCmdProgress, [frame] { return ActivePanelViewOf(frame) != nullptr; },
      [frame] {
        const CActivePanelView* view = ActivePanelViewOf(frame);
        return view != nullptr && view->ProgressMode();
      });
}

}  // namespace zyn::gui::manager
