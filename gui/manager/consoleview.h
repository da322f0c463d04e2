// The monitor log view (template 129) and what it shares with the
// statistics view: a scrolling text area in a fixed-pitch font with one row
// per line below an empty first row, a marked line (framed in blue, or
// inverted after a double click or a search hit), the search with the
// dialog 142 and F3, the context menu, and a watcher thread that polls the
// file every 500 ms and posts an update to the window.  The watcher touches
// nothing of the view or the document; the rest runs in the window's
// thread.
#ifndef ZYN_GUI_MANAGER_CONSOLEVIEW_H
#define ZYN_GUI_MANAGER_CONSOLEVIEW_H
#include <fx.h>
#include <fxkeys.h>
#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "gui/common/mdi.h"
#include "gui/common/post.h"
#include "gui/manager/document.h"
namespace zyn::gui::manager {
// Context-menu commands (menu resource 141).
inline constexpr int kCmdLogMenuSearch = 32847;
inline constexpr int kCmdLogMenuOperatorCommand = 32848;
inline constexpr int kCmdStatMenuSearch = 32849;
inline constexpr int kCmdStatMenuOperatorCommand = 32851;
inline constexpr int kConsoleRefreshMs = 600000;
// Polls a file's status every period on a thread of its own and calls
// notify (on that thread) when the size changed, with watch_mtime also when
// the modification time changed (the first one to compare is the time the
// watcher started), and with force_after > 0 also when more than that many
// polls passed without a call.  A status that cannot be read counts as the
// one read last.  The destructor stops and joins the thread.
class CFileWatcher {
 public:
  struct Options {
    std::chrono::milliseconds period{500};
    int force_after = 0;
    bool watch_mtime = false;
  };
  CFileWatcher(std::string path, Options options, std::function<void()> notify);
  ~CFileWatcher();
  CFileWatcher(const CFileWatcher&) = delete;
  CFileWatcher& operator=(const CFileWatcher&) = delete;

 private:
  void Run();
  std::string path_;
  Options options_;
  std::function<void()> notify_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};
// The colour of each line: "E:" and "S:" red, "W:" magenta, "A:", "I:",
// "R:", "B:", "O:", "L:", "+:" the text colour; any other line the colour
// carried over from the last line with one of these prefixes (the text
// colour before the first).
std::vector<FXColor> LogLineColours(const std::vector<std::string>& lines, FXColor text);
// The help keyword of a line: the text between its first "<" and its first
// ">"; false when one is missing, ">" is the first character or "<" does
// not come before ">".
bool HelpKeywordOf(const std::string& line, std::string* keyword);
// The text with tabs expanded to stops every eight characters.
std::string ExpandTabs(const std::string& text);
class CTextLogView;
// A rectangle of the scrolled text in pixels (wider than FXRectangle's
// 16-bit fields: a long log is far taller).
struct TextRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};
// The scrolling area of the text views: it paints the view's lines and
// hands keys, clicks and its timer to the view.
class CLogArea : public FXScrollArea {
  FXDECLARE(CLogArea)
 protected:
  CLogArea() = default;

 public:
  enum { ID_TIMER = FXScrollArea::ID_LAST, ID_CONTEXT_FIRST, ID_CONTEXT_LAST = ID_CONTEXT_FIRST + 8, ID_LAST };
  CLogArea(FXComposite* parent, CTextLogView* view);
  ~CLogArea() override;
  void create() override;
  void Detach() { view_ = nullptr; }
  void layout() override;
  void moveContents(FXint x, FXint y) override;
  FXint getContentWidth() override;
  FXint getContentHeight() override;
  int RowHeight() const { return row_h_; }
  int CharWidth() const { return char_w_; }
  FXFont* Font() const { return font_; }
  // The user's scroll ends following the end.
  void Unpin() { pinned_ = false; }
  // The scroll position as non-negative offsets.
  int ScrollX() const { return -pos_x; }
  int ScrollY() const { return -pos_y; }
  void ScrollTo(int x, int y);
  // Whether the end of the content is in view: the last scroll went to the
  // end (and the view stays there through new lines and new sizes until
  // it scrolls elsewhere), or the view reaches it.
  bool AtEnd();
  void ScrollToEnd();
  // The lines changed: new scroll sizes, repaint.
  void Refresh();
  // The line under client y, or -1 (the empty first row, below the last
  // line, an empty line).
  int HitLine(int y) const;
  TextRect LineRect(int line) const;
  const TextRect& Selection() const { return selection_; }
  bool Inverted() const { return inverted_; }
  void SetSelection(const TextRect& r, bool inverted);
  void ClearSelection() { SetSelection(TextRect{}, false); }
  // A popup of (command, text) entries at root x, y; a chosen entry goes to
  // the view's OnContextCommand.
  void Popup(const std::vector<std::pair<int, std::string>>& entries, int x, int y);
  void ArmTimer(FXuint ms);
  long onPaint(FXObject*, FXSelector, void*);
  long onKeyPress(FXObject*, FXSelector, void*);
  long onLeftDown(FXObject*, FXSelector, void*);
  long onRightDown(FXObject*, FXSelector, void*);
  long onTimer(FXObject*, FXSelector, void*);
  long onContext(FXObject*, FXSelector, void*);

 private:
  CTextLogView* view_ = nullptr;
  FXFont* font_ = nullptr;
  int row_h_ = 15;
  int char_w_ = 8;
  int max_chars_ = 0;
  bool pinned_ = false;  // at the end since the last scroll
  bool moving_ = false;  // a move of our own, not the user's
  TextRect selection_;
  bool inverted_ = false;
  std::vector<int> context_ids_;
  FXMenuPane* popup_ = nullptr;
};
// What both text views share.
class CTextLogView : public CView {
 public:
  // The context menu's commands: search and operator command.
  CTextLogView(int menu_search, int menu_operator_command)
      : menu_search_(menu_search), menu_operator_command_(menu_operator_command) {}
  ~CTextLogView() override;
  FXWindow* CreateWidget(FXComposite* parent) override;
  CLogArea* Area() const { return area_; }
  COperatorConsoleDoc* Doc() const { return dynamic_cast<COperatorConsoleDoc*>(GetDocument()); }
  // The command runner of the frame (the operator-command dialog).
  void SetCommandRunner(std::function<void(int)> run) { run_command_ = std::move(run); }
  virtual const std::vector<std::string>& Lines() const = 0;
  virtual FXColor LineColour(std::size_t line) const;
  // Reads the file again and shows it.
  virtual void Update() = 0;
  // The search dialog preset with the last search text; OK searches.
  void OpenSearch();
  // F3: the last search again, nothing before the first.
  void FindNext();
  // Searches from the first visible line (an upward or downward search
  // right after a hit starts above or below it); a hit is inverted and
  // scrolled to the top left, a miss shows "String  text  not found".
  bool Search(const std::string& text, bool up, bool match_case);
  // Keys, clicks, the timer and the context menu of the area.
  virtual bool OnKey(FXuint key);
  virtual void OnLeftDown(int x, int y);
  virtual void OnDoubleClick(int x, int y) = 0;
  void OnRightDown(int root_x, int root_y);
  // The visible lines in their colours, the first row empty.
  void OnDraw(FXDC& dc) override;
  // The area scrolled (by_user: not by the view itself).
  virtual void OnScroll(bool by_user);
  // After each paint, and at each tick of the area's timer.
  virtual void OnPainted() {}
  virtual void OnTimer() {}
  void OnContextCommand(int id);

 protected:
  virtual bool FindInDoc(const std::string& text, bool up, bool match_case, TextPos* pos) = 0;
  // Marks the line under y framed (false: the point hits no line).
  bool MarkLine(int y);
  void RunCommand(int id) {
    if (run_command_) run_command_(id);
  }
  // Starts the watcher on path; its notifications run Update here.
  void Watch(const std::string& path, CFileWatcher::Options options);
  CLogArea* area_ = nullptr;

 private:
  int menu_search_;
  int menu_operator_command_;
  std::function<void(int)> run_command_;
  std::unique_ptr<CPostQueue> post_;
  std::unique_ptr<CFileWatcher> watcher_;
  int last_hit_ = -1;
};
class CConsoleView : public CTextLogView {
 public:
  CConsoleView() : CTextLogView(kCmdLogMenuSearch, kCmdLogMenuOperatorCommand) {}
  // Help for a keyword ("" for the index).
  void SetHelpHandler(std::function<void(const std::string&)> help) { help_ = std::move(help); }
  void SetRefreshInterval(FXuint ms) { refresh_ms_ = ms; }
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, int hint) override;
  const std::vector<std::string>& Lines() const override;
  FXColor LineColour(std::size_t line) const override;
  void Update() override;
  bool Followed() const { return followed_; }
  // Printing: FOX's print dialog, then PrintTo; the preview window; the
  // preview only while a line is not empty.
  void Print();
  int PrintTo(FXPrinter& job);
  bool CanPreview() const;
  void Preview();
  void OnDoubleClick(int x, int y) override;
  // A paint re-arms the refresh timer; its tick updates and re-arms it.
  void OnPainted() override;
  void OnTimer() override;

 protected:
  bool FindInDoc(const std::string& text, bool up, bool match_case, TextPos* pos) override;

 private:
  // Shows the document's lines; follows the end when it was in view.
  void Show(bool was_at_end);
  std::function<void(const std::string&)> help_;
  std::vector<FXColor> colours_;
  bool followed_ = false;
  FXuint refresh_ms_ = kConsoleRefreshMs;
};
}  // namespace zyn::gui::manager
#endif
