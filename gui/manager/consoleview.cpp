/*
 * Shows a log as scrolling, coloured text and keeps it current while its file grows. A watcher
 * thread polls the file and posts Update through a queue of the application; Update rereads the
 * document, recolours the lines and goes to the end again if the end was showing. The area widget
 * holds font, scroll position and selection and passes paint, keys and clicks to its view, which
 * draws, searches and runs commands. Both work in content pixels with one blank row on top, so
 * line i starts at (i + 1) * row height. The view is destroyed before the widget and detaches
 * itself from it.
 */
#include "gui/manager/consoleview.h"

#include <sys/stat.h>

#include <algorithm>

#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/waitcursor.h"
#include "gui/manager/logprint.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/searchdlg.h"

namespace zyn::gui::manager {

// ---------------------------------------------------------------------------
// The watcher.

CFileWatcher::CFileWatcher(std::string path, Options options, std::function<void()> notify)
    : path_(std::move(path)), options_(options), notify_(std::move(notify)) {
  // Started in the body, when all members are initialised, because Run uses them at once.
  thread_ = std::thread([this] { Run(); });
}

CFileWatcher::~CFileWatcher() {
  {
    // The flag is set under the mutex so that the watcher cannot miss it between testing it and
    // going to sleep. The join then waits for a notify_ that is still running.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CFileWatcher::Run() {
  // Size 0 as the starting value makes the first poll report a file that already has content.
  off_t size = 0;
  timespec mtime{};
  clock_gettime(CLOCK_REALTIME, &mtime);
  int polls = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    struct stat st{};
    off_t now_size = size;
    timespec now_mtime = mtime;
    // If stat fails, the old size and time stand, so a missing file counts as unchanged; the poll
    // still counts towards force_after.
    if (::stat(path_.c_str(), &st) == 0) {
      now_size = st.st_size;
      now_mtime = st.st_mtim;
    }
    const bool mtime_changed =
        options_.watch_mtime && (now_mtime.tv_sec != mtime.tv_sec || now_mtime.tv_nsec != mtime.tv_nsec);
    ++polls;
    // A shrunken file counts as changed too. With force_after 60 the 61st poll in a row without a
    // change notifies anyway; 0 turns this off.
    if (now_size != size || mtime_changed || (options_.force_after > 0 && polls > options_.force_after)) {
      size = now_size;
      mtime = now_mtime;
      polls = 0;
      // The callback runs without the mutex, so the destructor can set stop_ meanwhile; the loop
      // tests it again before the next poll.
      lock.unlock();
      notify_();
      lock.lock();
    }
    wake_.wait_for(lock, options_.period, [this] { return stop_; });
  }
}

// ---------------------------------------------------------------------------
// Line helpers.

std::vector<FXColor> LogLineColours(const std::vector<std::string>& lines, FXColor text) {
  static const char* const kRed[] = {"E:", "S:"};
  static const char* const kPlain[] = {"A:", "I:", "R:", "B:", "O:", "L:", "+:"};
  const FXColor red = FXRGB(255, 0, 0);
  const FXColor magenta = FXRGB(255, 0, 255);
  std::vector<FXColor> colours;
  colours.reserve(lines.size());
  // A line without a known prefix takes the colour of the line before it, so the continuation
  // lines of a message match its first line. "E: x", "  more", "I: y" give red, red and the text
  // colour.
  FXColor carry = text;
  for (const std::string& line : lines) {
    const std::string prefix = line.substr(0, 2);
    FXColor colour = carry;
    if (std::find(std::begin(kRed), std::end(kRed), prefix) != std::end(kRed)) {
      colour = carry = red;
    } else if (prefix == "W:") {
      colour = carry = magenta;
    } else if (std::find(std::begin(kPlain), std::end(kPlain), prefix) != std::end(kPlain)) {
      colour = carry = text;
    }
    colours.push_back(colour);
  }
  return colours;
}

bool HelpKeywordOf(const std::string& line, std::string* keyword) {
  const std::size_t open = line.find('<');
  const std::size_t close = line.find('>');
  // Only the first '<' and the first '>' count: "a > b <X>" gives false because the '>' comes
  // first. "<>" gives true with an empty keyword, and on false *keyword is left alone.
  if (open == std::string::npos || close == std::string::npos || close == 0 || open > close) return false;
  *keyword = line.substr(open + 1, close - open - 1);
  return true;
}

std::string ExpandTabs(const std::string& text) {
  if (text.find('\t') == std::string::npos) return text;
  std::string out;
  for (const char c : text) {
    if (c == '\t') {
      // Fills up to the next multiple of 8, counted in bytes of the output: after "ab" a tab adds
      // 6 spaces, after 8 characters it adds 8.
      out.append(8 - out.size() % 8, ' ');
    } else {
      out += c;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The area.

FXDEFMAP(CLogArea) CLogAreaMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, CLogArea::onPaint),
    FXMAPFUNC(SEL_KEYPRESS, 0, CLogArea::onKeyPress),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, CLogArea::onLeftDown),
    FXMAPFUNC(SEL_RIGHTBUTTONPRESS, 0, CLogArea::onRightDown),
    FXMAPFUNC(SEL_TIMEOUT, CLogArea::ID_TIMER, CLogArea::onTimer),
    FXMAPFUNCS(SEL_COMMAND, CLogArea::ID_CONTEXT_FIRST, CLogArea::ID_CONTEXT_LAST, CLogArea::onContext),
};
FXIMPLEMENT(CLogArea, FXScrollArea, CLogAreaMap, ARRAYNUMBER(CLogAreaMap))

CLogArea::CLogArea(FXComposite* parent, CTextLogView* view)
    : FXScrollArea(parent, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0), view_(view) {
  flags |= FLAG_ENABLED;
  setBackColor(getApp()->getBackColor());
  font_ = new FXFont(getApp(), "courier", 10);
}

CLogArea::~CLogArea() {
  // A timeout still pending would otherwise be delivered to the deleted widget.
  getApp()->removeTimeout(this, ID_TIMER);
  delete popup_;
  delete font_;
}

void CLogArea::create() {
  FXScrollArea::create();
  font_->create();
  // The font can be measured only once it is created. At least 1 for both sizes, since HitLine,
  // OnDraw and Search divide by the row height.
  row_h_ = std::max(font_->getFontHeight(), 1);
  char_w_ = std::max(font_->getTextWidth("x", 1), 1);
}

FXint CLogArea::getContentWidth() { return max_chars_ * char_w_; }

FXint CLogArea::getContentHeight() {
  const std::size_t n = view_ != nullptr ? view_->Lines().size() : 0;
  // One row more than there are lines, for the blank row on top.
  return static_cast<FXint>(n + 1) * row_h_;
}

void CLogArea::ScrollTo(int x, int y) {
  // FOX holds the scroll position as a negative offset of the content, hence the signs. It also
  // limits the position to the content, so callers may pass values beyond the end.
  setPosition(-std::max(x, 0), -std::max(y, 0));
}

bool CLogArea::AtEnd() { return pinned_ || ScrollY() + getViewportHeight() >= getContentHeight(); }

void CLogArea::ScrollToEnd() {
  // While moving_ is set, moveContents reports the scroll as the program's own and the view does
  // not unpin. pinned_ then keeps AtEnd true even when more lines arrive before the next layout.
  moving_ = true;
  ScrollTo(0, getContentHeight());
  moving_ = false;
  pinned_ = true;
}

void CLogArea::layout() {
  // A new window size or content height can shift the text. That is no scroll by the user, so
  // moving_ covers it, and a pinned area goes to the new end afterwards.
  const bool pinned = pinned_;
  moving_ = true;
  FXScrollArea::layout();
  moving_ = false;
  if (pinned) ScrollToEnd();
}

void CLogArea::moveContents(FXint x, FXint y) {
  FXScrollArea::moveContents(x, y);
  if (view_ != nullptr) view_->OnScroll(!moving_);
}

void CLogArea::Refresh() {
  max_chars_ = 0;
  if (view_ != nullptr)
    for (const std::string& l : view_->Lines()) max_chars_ = std::max(max_chars_, static_cast<int>(l.size()));
  // The scroll sizes now, so that a scroll right after takes the new range.
  layout();
  update();
}

int CLogArea::HitLine(int y) const {
  if (view_ == nullptr) return -1;
  // Turns a window position into a line, less the blank row: with rows of 16 pixels and no scroll,
  // y = 40 gives 40 / 16 - 1 = 1, and y = 5 gives -1. Empty lines count as no hit.
  const int line = (y + ScrollY()) / row_h_ - 1;
  const auto& lines = view_->Lines();
  if (line < 0 || line >= static_cast<int>(lines.size()) || lines[static_cast<std::size_t>(line)].empty()) return -1;
  return line;
}

TextRect CLogArea::LineRect(int line) const {
  const auto& l = view_->Lines()[static_cast<std::size_t>(line)];
  return TextRect{0, (line + 1) * row_h_, static_cast<int>(l.size()) * char_w_, row_h_};
}

void CLogArea::SetSelection(const TextRect& r, bool inverted) {
  // Kept in content pixels, so the mark moves with the text; onPaint adds the scroll offset.
  selection_ = r;
  inverted_ = inverted;
  update();
}

void CLogArea::Popup(const std::vector<std::pair<int, std::string>>& entries, int x, int y) {
  // The previous pane goes only here and not in onContext, which runs while a command of that pane
  // is still being handled.
  delete popup_;
  popup_ = new FXMenuPane(this);
  context_ids_.clear();
  for (const auto& [id, text] : entries) {
    const int index = static_cast<int>(context_ids_.size());
    context_ids_.push_back(id);
    // The command carries the entry's index, which onContext turns back into the caller's id
    // through context_ids_. There may be no more entries than the range ID_CONTEXT_FIRST to
    // ID_CONTEXT_LAST holds.
    new FXMenuCommand(popup_, text.c_str(), nullptr, this, static_cast<FXSelector>(ID_CONTEXT_FIRST + index));
  }
  popup_->create();
  popup_->popup(nullptr, x, y);
}

// FOX keeps one timeout per target and message, so arming again restarts the wait instead of
// adding a second timer.
void CLogArea::ArmTimer(FXuint ms) { getApp()->addTimeout(this, ID_TIMER, ms); }

long CLogArea::onPaint(FXObject*, FXSelector, void* ptr) {
  auto* ev = static_cast<FXEvent*>(ptr);
  FXDCWindow dc(this, ev);
  const FXColor text = getApp()->getForeColor();
  dc.setForeground(getApp()->getBackColor());
  dc.fillRectangle(ev->rect.x, ev->rect.y, ev->rect.w, ev->rect.h);
  if (view_ == nullptr) return 1;
  view_->OnDraw(dc);
  dc.setForeground(text);
  const int sel_y = pos_y + selection_.y;
  if (selection_.w > 0 && selection_.h > 0 && sel_y + selection_.h > 0 && sel_y < getViewportHeight()) {
    const int x = std::max(pos_x + selection_.x, -1);
    const int y = sel_y;
    if (inverted_) {
      // Inverts the pixels already there, so the text must be drawn before. The function goes back
      // to BLT_SRC for later drawing.
      dc.setFunction(BLT_NOT_DST);
      dc.fillRectangle(x, y, selection_.w, selection_.h);
      dc.setFunction(BLT_SRC);
    } else {
      dc.setForeground(FXRGB(0, 0, 255));
      dc.drawRectangle(x, y, selection_.w - 1, selection_.h - 1);
    }
  }
  view_->OnPainted();
  return 1;
}

long CLogArea::onKeyPress(FXObject* sender, FXSelector sel, void* ptr) {
  auto* ev = static_cast<FXEvent*>(ptr);
  // The view has first choice; only keys it declines scroll the area.
  if (view_ != nullptr && view_->OnKey(ev->code)) return 1;
  // A page keeps one row of the old text in sight: a viewport of 320 pixels with rows of 16 moves
  // by 304. It is at least one row in a very low window.
  const int page = std::max(getViewportHeight() - row_h_, row_h_);
  switch (ev->code) {
    case KEY_Up: ScrollTo(ScrollX(), ScrollY() - row_h_); return 1;
    case KEY_Down: ScrollTo(ScrollX(), ScrollY() + row_h_); return 1;
    case KEY_Page_Up: ScrollTo(ScrollX(), ScrollY() - page); return 1;
    case KEY_Page_Down: ScrollTo(ScrollX(), ScrollY() + page); return 1;
    case KEY_Home: ScrollTo(0, 0); return 1;
    case KEY_End: ScrollToEnd(); return 1;
    case KEY_Left: ScrollTo(ScrollX() - char_w_, ScrollY()); return 1;
    case KEY_Right: ScrollTo(ScrollX() + char_w_, ScrollY()); return 1;
    default: return FXScrollArea::onKeyPress(sender, sel, ptr);
  }
}

long CLogArea::onLeftDown(FXObject*, FXSelector, void* ptr) {
  auto* ev = static_cast<FXEvent*>(ptr);
  setFocus();
  if (view_ == nullptr) return 1;
  // The first press of a double click has already arrived as a single click, so the line is framed
  // before OnDoubleClick runs.
  if (ev->click_count >= 2) {
    view_->OnDoubleClick(ev->win_x, ev->win_y);
  } else {
    view_->OnLeftDown(ev->win_x, ev->win_y);
  }
  return 1;
}

long CLogArea::onRightDown(FXObject*, FXSelector, void* ptr) {
  auto* ev = static_cast<FXEvent*>(ptr);
  setFocus();
  if (view_ != nullptr) view_->OnRightDown(ev->root_x, ev->root_y);
  return 1;
}

long CLogArea::onTimer(FXObject*, FXSelector, void*) {
  if (view_ != nullptr) view_->OnTimer();
  return 1;
}

long CLogArea::onContext(FXObject*, FXSelector sel, void*) {
  const auto index = static_cast<std::size_t>(FXSELID(sel) - ID_CONTEXT_FIRST);
  // The menu closes before the command runs, since the command may open a dialog.
  if (popup_ != nullptr) popup_->popdown();
  if (view_ != nullptr && index < context_ids_.size()) view_->OnContextCommand(context_ids_[index]);
  return 1;
}

// ---------------------------------------------------------------------------
// What the text views share.

CTextLogView::~CTextLogView() {
  watcher_.reset();  // joined before the queue it posts to goes
  post_.reset();
  // The widget lives on after the view, and its handlers test view_ before they use it.
  if (area_ != nullptr) area_->Detach();
}

void CTextLogView::OnDraw(FXDC& dc) {
  if (area_ == nullptr) return;
  const FXRectangle clip = dc.getClipRectangle();
  const int row_h = area_->RowHeight();
  FXFont* font = area_->Font();
  dc.setFont(font);
  const auto& lines = Lines();
  const int top = area_->ScrollY() + clip.y;
  const int bottom = top + clip.h;
  // The first line that can touch the clip, less the blank row: with rows of 16 and top = 40 this
  // is 40 / 16 - 1 = 1, whose row covers 32 to 48. Lines outside the clip are not drawn, which
  // keeps the painting of long logs cheap.
  const int first = std::max(top / row_h - 1, 0);
  for (int i = first; i < static_cast<int>(lines.size()); ++i) {
    const int y = (i + 1) * row_h;
    if (y >= bottom) break;
    if (y + row_h <= top) continue;
    const std::string shown = ExpandTabs(lines[static_cast<std::size_t>(i)]);
    if (shown.empty()) continue;
    dc.setForeground(LineColour(static_cast<std::size_t>(i)));
    dc.drawText(-area_->ScrollX(), -area_->ScrollY() + y + font->getFontAscent(), shown.c_str(),
                static_cast<FXuint>(shown.size()));
  }
}

void CTextLogView::OnScroll(bool by_user) {
  // Scrolled away by the user: new lines no longer pull the view along
  // until it is back at the end.
  if (by_user && area_ != nullptr) area_->Unpin();
}

FXWindow* CTextLogView::CreateWidget(FXComposite* parent) {
  area_ = new CLogArea(parent, this);
  return area_;
}

FXColor CTextLogView::LineColour(std::size_t) const { return area_->getApp()->getForeColor(); }

void CTextLogView::Watch(const std::string& path, CFileWatcher::Options options) {
  post_ = std::make_unique<CPostQueue>(area_->getApp());
  CPostQueue* post = post_.get();
  // notify runs in the watcher's thread, where the widgets must not be touched, so it only posts
  // the call. It holds a plain pointer to the queue, which therefore has to outlive the watcher.
  watcher_ = std::make_unique<CFileWatcher>(path, options, [this, post] { post->PostCall([this] { Update(); }); });
}

void CTextLogView::OpenSearch() {
  COperatorConsoleDoc* doc = Doc();
  if (doc == nullptr) return;
  CSearchDlg dialog(area_);
  if (!doc->SearchText().empty()) dialog.SetText(doc->SearchText());
  // 0 means the dialog was cancelled; the document's search settings then stay as they were.
  if (dialog.Run() == 0) return;
  (void)Search(dialog.Text(), dialog.Direction() == 1, dialog.MatchCase());
}

void CTextLogView::FindNext() {
  COperatorConsoleDoc* doc = Doc();
  if (doc == nullptr || doc->SearchText().empty()) return;
  (void)Search(doc->SearchText(), doc->SearchUp(), doc->SearchMatchCase());
}

bool CTextLogView::Search(const std::string& text, bool up, bool match_case) {
  const int row_h = area_->RowHeight();
  const int char_w = area_->CharWidth();
  TextPos pos;
  pos.line = area_->ScrollY() / row_h;
  // Right after a hit (still shown inverted) the search goes on beside it,
  // so that a repeated search in either direction moves on.
  const bool after_hit = last_hit_ >= 0 && area_->Inverted();
  if (after_hit) pos.line = up ? last_hit_ - 1 : last_hit_ + 1;
  // Past the first or the last line nothing is found; the document still
  // takes the settings as the last search.
  const bool beyond = up ? pos.line < 0 : pos.line >= static_cast<int>(Lines().size());
  // FindInDoc stands first so that it runs even when the start lies beyond the text.
  const bool found = FindInDoc(text, up, match_case, &pos) && !beyond;
  if (!found) {
    // "%s %s %s\n" of "String ", the text and " not found".
    MessageBox(Str(kStrSearchString) + " " + text + " " + Str(kStrSearchNotFound) + "\n", BoxIcon::kInformation,
               BoxButtons::kOk);
    return false;
  }
  last_hit_ = pos.line;
  const TextRect hit{pos.column * char_w, (pos.line + 1) * row_h, static_cast<int>(text.size()) * char_w, row_h};
  area_->SetSelection(hit, true);
  area_->ScrollTo(hit.x, hit.y);
  return true;
}

bool CTextLogView::OnKey(FXuint key) {
  switch (key) {
    case KEY_F3: FindNext(); return true;
    case KEY_F5: Update(); return true;
    case KEY_Return:
    case KEY_KP_Enter: RunCommand(kCmdOperatorCommand); return true;
    default: return false;
  }
}

bool CTextLogView::MarkLine(int y) {
  // Forgets the last hit, so the next search starts from the scroll position again.
  last_hit_ = -1;
  const int line = area_->HitLine(y);
  if (line < 0) {
    area_->ClearSelection();
    return false;
  }
  area_->SetSelection(area_->LineRect(line), false);
  return true;
}

void CTextLogView::OnLeftDown(int, int y) { (void)MarkLine(y); }

void CTextLogView::OnRightDown(int root_x, int root_y) {
  area_->Popup({{menu_search_, Str(kStrMenuSearchEntry)}, {menu_operator_command_, Str(kStrMenuOperCmdEntry)}},
               root_x, root_y);
}

void CTextLogView::OnContextCommand(int id) {
  if (id == menu_search_) OpenSearch();
  if (id == menu_operator_command_) RunCommand(kCmdOperatorCommand);
}

// ---------------------------------------------------------------------------
// The monitor log view.

void CConsoleView::OnInitialUpdate() {
  // Makes Show go to the end the first time, whatever it is told.
  followed_ = false;
  Show(true);
  COperatorConsoleDoc* doc = Doc();
  // Polls every 500 ms and looks at the size only. The 61st unchanged poll, after about 30
  // seconds, forces an Update all the same.
  if (doc != nullptr) Watch(doc->LogFile(), CFileWatcher::Options{std::chrono::milliseconds(500), 60, false});
}

const std::vector<std::string>& CConsoleView::Lines() const {
  // The result is a reference, so the empty list must outlive the call.
  static const std::vector<std::string> kNone;
  COperatorConsoleDoc* doc = Doc();
  return doc != nullptr ? doc->LogLines() : kNone;
}

FXColor CConsoleView::LineColour(std::size_t line) const {
  // The colours date from the last Show; a line added to the document since then has none yet and
  // gets the text colour.
  return line < colours_.size() ? colours_[line] : area_->getApp()->getForeColor();
}

void CConsoleView::Show(bool was_at_end) {
  colours_ = LogLineColours(Lines(), area_->getApp()->getForeColor());
  area_->Refresh();
  if (was_at_end || !followed_) {
    area_->ScrollToEnd();
    followed_ = true;
  }
}

void CConsoleView::OnUpdate(CView*, int) {
  // The scroll sizes are still those of the lines shown before.
  Show(area_->AtEnd());
}

void CConsoleView::Update() {
  COperatorConsoleDoc* doc = Doc();
  if (doc == nullptr) return;
  CWaitCursor wait;
  // Must be read before RefreshLog, because the content height follows the document's lines. With
  // 100 lines of 16 pixels the height is 1616, and scroll 1296 plus viewport 320 is the end; 5
  // more lines make it 1696, and the same position no longer is.
  const bool at_end = area_->AtEnd();
  doc->RefreshLog();
  Show(at_end);
}

void CConsoleView::OnDoubleClick(int, int y) {
  const int line = area_->HitLine(y);
  if (line < 0) return;
  area_->SetSelection(area_->LineRect(line), true);
  std::string keyword;
  if (!HelpKeywordOf(Lines()[static_cast<std::size_t>(line)], &keyword)) {
    MessageBox(Str(kStrNoHelp), BoxIcon::kInformation, BoxButtons::kOk);
    return;
  }
  if (help_) help_(keyword);
}

// The first paint starts the timer and OnTimer arms it again, so the log is reread at intervals
// even if the watcher reports nothing.
void CConsoleView::OnPainted() { area_->ArmTimer(refresh_ms_); }

void CConsoleView::OnTimer() {
  Update();
  area_->ArmTimer(refresh_ms_);
}

bool CConsoleView::FindInDoc(const std::string& text, bool up, bool match_case, TextPos* pos) {
  COperatorConsoleDoc* doc = Doc();
  return doc != nullptr && doc->FindInLog(text, up, match_case, pos);
}

bool CConsoleView::CanPreview() const {
  COperatorConsoleDoc* doc = Doc();
  return doc != nullptr && !doc->IsLogEmpty();
}

int CConsoleView::PrintTo(FXPrinter& job) { return PrintLog(area_->getApp(), Lines(), job); }

void CConsoleView::Print() {
  FXPrinter job = DefaultPrintJob();
  // False ends the command before anything is printed.
  if (!CLogPrintJob(Lines()).OnPreparePrinting(area_, &job)) return;
  // 0 is success; any other value is shown to the user as the error code.
  const int rc = PrintTo(job);
  if (rc != 0) MessageBox(StrF(kStrPrintFailed, rc), BoxIcon::kExclamation, BoxButtons::kOk);
}

void CConsoleView::Preview() {
  if (!CanPreview()) return;
  CPrintPreview preview(area_, Lines(), DefaultPrintJob());
  preview.create();
  (void)preview.execute(PLACEMENT_OWNER);
}

}  // namespace zyn::gui::manager
