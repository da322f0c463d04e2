// The Active Panel view in the manager's frame on the test's display, with
// the build's back end and a stand-in gateway: lines as rows, the progress
// mode's columns, the focus after a line ended, the filter dialog and the
// filter kept per user and handed over at the next start, the back end's
// errors, and a back end that cannot be loaded.
#include "gui/manager/apview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/common/errorlist.h"
#include "gui/common/help.h"
#include "gui/common/ids.h"
#include "gui/common/profile.h"
#include "gui/common/strings.h"
#include "gui/manager/apfilterdlg.h"
#include "gui/manager/document.h"
#include "gui/manager/mainframe.h"
#include "gui/manager/mgrstrings.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/panel/panel_server.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

using zyn::test::panel_frame;
using zyn::test::panel_line;

// The user name ends up in the profile section the filter is stored under, "USER.tester".
constexpr const char* kUid = "tester";
constexpr int32_t kStart = 1700000000;

// The size is fixed at 100 KB so that byte counts turn into easy rates: 51200 is 50 percent and
// 102400 the whole file. The session id also goes into the file name, FILE11 for 11.
ActiveLine Line(char type, int32_t sid, const std::string& station, char line_type = 'T', uint32_t bytes = 0) {
  ActiveLine l = panel_line(type, sid, kStart, station, "FILE" + std::to_string(sid));
  l.lineType = line_type;
  l.fileSizeKb = 100;
  l.bytesDone = static_cast<int32_t>(bytes);
  l.recordTime = kStart;
  return l;
}

class ApViewTest : public zyn::test::gui::GuiTest {
 protected:
  // Server, port and library path have to stand before a view is opened, since the panel takes
  // them up then; tests that need others replace them before their own ShowView.
  void SetUp() override {
    GuiTest::SetUp();
    AddManagerStrings();
    ::unsetenv("ZYNENV");
    ::setenv("SERVER", "127.0.0.1", 1);
    ::setenv("AP_DISPLAY_INTERVAL", "100", 1);
    UseServer();
    CActivePanel::SetLibraryPath(std::string(ZYN_LIB_DIR) + "/libzynapcore.so");
    doc_ = std::make_unique<COperatorConsoleDoc>(temp_.dir("db"));
    frame_ = new CMainFrame(app(), doc_.get());
    InstallActivePanel(frame_, kUid);
    frame_->create();
    frame_->show();
    // Taken last, so that tests compare with what the list held after the setup and not with zero.
    errors_before_ = ErrorList().GetCount();
  }
  void TearDown() override {
    // The frame was built on the document's raw pointer, so it goes first and the document after
    // it.
    delete frame_;
    doc_.reset();
    ::unsetenv("SERVER");
    ::unsetenv("PORT");
    ::unsetenv("AP_DISPLAY_INTERVAL");
    GuiTest::TearDown();
  }
  // A new stand-in gateway for the next panel.
  void UseServer() {
    // The new server is built before the assignment destroys the old one. PORT must then name the
    // new one, or the next panel would look for the old port.
    server_ = std::make_unique<zyn::test::PanelServer>();
    ::setenv("PORT", server_->port_text().c_str(), 1);
  }
  // Looks the window up anew at each call and gives null once it is closed, so tests can wait for
  // a window to close itself without touching a stale pointer.
  CActivePanelView* View() const {
    CChildFrame* child = frame_->FindView(kApTemplate, doc_.get());
    return child != nullptr ? dynamic_cast<CActivePanelView*>(child->View()) : nullptr;
  }
  // Opens the view and waits until the back end is connected and the list
  // was rebuilt once.
  CActivePanelView* Open() {
    (void)frame_->ShowView(kApTemplate);
    CActivePanelView* view = View();
    if (view == nullptr) return nullptr;
    // Null at any step tells the caller that the start failed; the tests assert on it before they
    // use the view.
    if (!server_->accept_client()) return nullptr;
    // The view is looked up inside the condition, because events run while waiting and an error
    // may close the window meanwhile.
    if (!RunUntil([&] { return View() != nullptr && View()->Refreshes() >= 1; })) return nullptr;
    return view;
  }
  // True means the record was sent, not that it is shown; the rows follow at a later refresh, so
  // tests wait with RunUntil before they compare.
  bool Send(const ActiveLine& l) { return server_->send(panel_frame(l)); }
  // The list's rows as their first cells (the station, blanks cut).
  std::vector<std::string> Stations() const {
    std::vector<std::string> out;
    FXIconList* list = View()->List();
    for (FXint r = 0; r < list->getNumItems(); ++r) {
      std::string cell = Cell(r, 0);
      // For a cell of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole cell is
      // erased; an emptied row therefore reads as "".
      cell.erase(cell.find_last_not_of(' ') + 1);
      out.push_back(cell);
    }
    return out;
  }
  // The row's text holds its cells parted by tabs, so column n starts after the nth tab, and a row
  // with too few tabs gives "". The row must exist in the list.
  std::string Cell(FXint row, int column) const {
    const std::string text = View()->List()->getItemText(row).text();
    std::size_t from = 0;
    for (int c = 0; c < column; ++c) {
      from = text.find('\t', from);
      if (from == std::string::npos) return "";
      ++from;
    }
    // In the last column no tab follows; the length is then huge and substr cuts it at the end of
    // the text. Of "A\tB" column 1 gives "B".
    return text.substr(from, text.find('\t', from) - from);
  }
  // Gives the first match or -1, so a negative result tells that a station has left the list.
  FXint RowOf(const std::string& station) const {
    const std::vector<std::string> s = Stations();
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] == station) return static_cast<FXint>(i);
    return -1;
  }
  std::vector<std::string> Headers() const {
    std::vector<std::string> out;
    FXHeader* header = View()->List()->getHeader();
    for (FXint i = 0; i < header->getNumItems(); ++i) out.push_back(header->getItemText(i).text());
    return out;
  }
  std::vector<int> Widths() const {
    std::vector<int> out;
    FXIconList* list = View()->List();
    for (FXint i = 0; i < list->getNumHeaders(); ++i) out.push_back(list->getHeaderSize(i));
    return out;
  }
  std::string Title() const {
    CChildFrame* child = frame_->FindView(kApTemplate, doc_.get());
    return child != nullptr ? child->getTitle().text() : "";
  }

  std::unique_ptr<zyn::test::PanelServer> server_;
  std::unique_ptr<COperatorConsoleDoc> doc_;
  // Owned by the fixture though a plain pointer; TearDown deletes it.
  CMainFrame* frame_ = nullptr;
  int errors_before_ = 0;
};

// The doubled percent signs are compared as they stand, since no formatting is applied to these
// strings.
const std::vector<std::string> kNormalHeaders = {"SID",        "State",   "Line Type", "process ID",
                                                 "DSN",        "v [B/s]", "rate [%%]", "start"};
const std::vector<int> kNormalWidths = {50, 50, 80, 80, 150, 50, 50, 100};

// The frame's Edit entry of the progress mode, as its menu shows it after
// the idle update.
FXMenuCheck* ProgressEntry(CMainFrame* frame) {
  // Goes through the menus behind the bar's titles and finds the entry by its command's selector,
  // so its wording doesn't matter; null when no menu has it.
  for (FXWindow* w = frame->MenuBar()->getFirst(); w != nullptr; w = w->getNext()) {
    auto* title = dynamic_cast<FXMenuTitle*>(w);
    if (title == nullptr || title->getMenu() == nullptr) continue;
    for (FXWindow* e = title->getMenu()->getFirst(); e != nullptr; e = e->getNext())
      if (auto* check = dynamic_cast<FXMenuCheck*>(e); check != nullptr && check->getSelector() == SelectorOf(kCmdProgress))
        return check;
  }
  return nullptr;
}

// Sends the update message with the entry as sender, as the toolkit's idle pass would, so the
// handler sets the mark at once. The entry must exist; the test using this asserts that first.
bool ShownChecked(CMainFrame* frame) {
  FXMenuCheck* entry = ProgressEntry(frame);
  (void)frame->Commands().handle(entry, FXSEL(SEL_UPDATE, SelectorOf(kCmdProgress)), nullptr);
  return entry->getCheck() == TRUE;
}

TEST_F(ApViewTest, LinesBecomeRowsChangeAndGoAwayAndProgressModeSwitchesColumns) {
  // Filter and Progress bar of the frame wait for the window.
  EXPECT_FALSE(frame_->Commands().Enabled(kCmdFilter));
  EXPECT_FALSE(frame_->Commands().Enabled(kCmdProgress));
  ASSERT_NE(ProgressEntry(frame_), nullptr);
  CActivePanelView* view = Open();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Title(), "Active Panel: SID=*, Line type=*");
  EXPECT_EQ(Headers(), kNormalHeaders);
  EXPECT_EQ(Widths(), kNormalWidths);
  EXPECT_EQ(view->List()->getNumItems(), 0);
  ASSERT_TRUE(Send(Line('H', 11, "ALPHA")));
  ASSERT_TRUE(Send(Line('H', 12, "BRAVO", 'I')));
  ASSERT_TRUE(Send(Line('H', 13, "CHARLIE", 'X')));
  ASSERT_TRUE(RunUntil([&] { return Stations() == std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE"}; }));
  EXPECT_EQ(Cell(1, 2), "ISDN");
  EXPECT_EQ(Cell(2, 3), "      13");
  // The next record changes the row.
  ASSERT_TRUE(Send(Line('D', 11, "ALPHA", 'T', 51200)));
  // The record carries session id 11 again and so changes ALPHA's row instead of adding one: 51200
  // of 102400 bytes is 50.
  ASSERT_TRUE(RunUntil([&] { return Cell(RowOf("ALPHA"), 6) == "50"; }));
  // 680 pixels hold both sets of columns, 610 wide in normal mode and 660 in progress mode.
  frame_->FindView(kApTemplate, doc_.get())->position(0, 0, 680, 260);
  (void)Screenshot(frame_, "three-lines");

  view->OnProgress();
  EXPECT_TRUE(view->ProgressMode());
  std::vector<std::string> progress_headers(kNormalHeaders.begin(), kNormalHeaders.begin() + 5);
  progress_headers.push_back("progress in 5 %% steps");
  EXPECT_EQ(Headers(), progress_headers);
  EXPECT_EQ(Widths(), (std::vector<int>{50, 50, 80, 80, 150, 250}));
  // Headers and widths change at once, but the cells only with a later refresh, hence the wait.
  ASSERT_TRUE(RunUntil([&] { return Cell(RowOf("ALPHA"), 5) == "**********          "; }));
  EXPECT_EQ(Cell(RowOf("BRAVO"), 5), std::string(20, ' '));
  (void)Screenshot(frame_, "progress-bar");
  // The frame's check mark follows the mode; switching twice restores the columns.
  EXPECT_TRUE(frame_->Commands().Enabled(kCmdProgress));
  EXPECT_TRUE(ShownChecked(frame_));
  // This time the mode is switched through the frame's command instead of the view, which shows
  // that both reach the same state.
  ASSERT_TRUE(frame_->Commands().Run(kCmdProgress));
  EXPECT_FALSE(view->ProgressMode());
  EXPECT_FALSE(ShownChecked(frame_));
  EXPECT_EQ(Headers(), kNormalHeaders);
  EXPECT_EQ(Widths(), kNormalWidths);

  // An ended file is shown once with rate C, then its row is empty (the
  // table is compacted only when it outgrows a page).
  ASSERT_TRUE(Send(Line('T', 11, "ALPHA", 'T', 102400)));
  // ALPHA's row stays in place with blank text, so BRAVO and CHARLIE keep their row numbers.
  ASSERT_TRUE(RunUntil([&] { return Stations() == std::vector<std::string>{"", "BRAVO", "CHARLIE"}; }));
  // Disconnects empty the table, and the list is cut to none.
  ASSERT_TRUE(Send(Line('F', 12, "BRAVO")));
  ASSERT_TRUE(Send(Line('F', 13, "CHARLIE")));
  ASSERT_TRUE(RunUntil([&] { return view->List()->getNumItems() == 0; }));
  EXPECT_EQ(ErrorList().GetCount(), errors_before_);
}

// The focused row's line ends: the focus moves up after Up and Page Up,
// down after Down and Page Down.
struct FocusCase {
  std::string name;
  std::string key;
  // 1 stands for up and 0 for down, as Direction() reports it.
  int direction;
  std::string focused;  // station of the row focused afterwards
};

// ApViewTest is a plain fixture, so the parameter comes in through WithParamInterface instead of
// TestWithParam.
class ApFocusTest : public ApViewTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(ApFocusTest, TheFocusMovesTheWayTheLastKeyWent) {
  const FocusCase& c = GetParam();
  CActivePanelView* view = Open();
  ASSERT_NE(view, nullptr);
  for (const auto& [sid, station] : std::vector<std::pair<int, std::string>>{{21, "ONE"}, {22, "TWO"}, {23, "THREE"}})
    ASSERT_TRUE(Send(Line('H', sid, station)));
  ASSERT_TRUE(RunUntil([&] { return view->List()->getNumItems() == 3; }));
  // Starts with the opposite direction, so that the wait below can end only when the key press has
  // really reached the list.
  view->SetDirection(1 - c.direction);
  view->List()->setFocus();
  ASSERT_TRUE(XdotoolKeys(frame_, c.key));
  ASSERT_TRUE(RunUntil([&] { return view->Direction() == c.direction; }));
  // The middle row holds the focus when its line ends.
  ASSERT_TRUE(RunUntil([&] {
    // Set again at each try, since the key just pressed or a refresh may still move the current
    // row.
    view->List()->setCurrentItem(RowOf("TWO"));
    return view->List()->getCurrentItem() == RowOf("TWO");
  }));
  ASSERT_TRUE(Send(Line('T', 22, "TWO")));
  ASSERT_TRUE(RunUntil([&] {
    const FXint current = view->List()->getCurrentItem();
    // TWO must be gone and a current row exist before its cell is read. rfind at position 0 tests
    // for a beginning, because the cell is padded with blanks.
    return RowOf("TWO") < 0 && current >= 0 && Cell(current, 0).rfind(c.focused, 0) == 0;
  }));
  EXPECT_TRUE(view->List()->isItemSelected(view->List()->getCurrentItem()));
}

// Prior and Next are the X key names of Page Up and Page Down.
INSTANTIATE_TEST_SUITE_P(Keys, ApFocusTest,
                         ::testing::Values(FocusCase{"up", "Up", 1, "ONE"}, FocusCase{"page up", "Prior", 1, "ONE"},
                                           FocusCase{"down", "Down", 0, "THREE"},
                                           FocusCase{"page down", "Next", 0, "THREE"}),
                         zyn::test::NamedCase());

TEST_F(ApViewTest, FilterOfAnotherWindowGoesToItsOwnHandler) {
  int others = 0;
  // Installs again with a handler for other windows and a condition that allows it. No Active
  // Panel is open here, so Filter is enabled through that condition while Progress bar stays off.
  InstallActivePanel(frame_, kUid, [&] { ++others; }, [] { return true; });
  EXPECT_TRUE(frame_->Commands().Enabled(kCmdFilter));
  EXPECT_FALSE(frame_->Commands().Enabled(kCmdProgress));
  ASSERT_TRUE(frame_->Commands().Run(kCmdFilter));
  EXPECT_EQ(others, 1);
}

TEST_F(ApViewTest, ReturnAndTheContextEntryRunTheOperatorCommand) {
  int runs = 0;
  frame_->Commands().OnCommand(kCmdOperatorCommand, [&] { ++runs; });
  CActivePanelView* view = Open();
  ASSERT_NE(view, nullptr);
  view->List()->setFocus();
  ASSERT_TRUE(XdotoolKeys(frame_, "Return"));
  ASSERT_TRUE(RunUntil([&] { return runs == 1; }));
  // The entry's message goes straight to the list and is handled before the call returns, so the
  // count can be checked without waiting.
  view->List()->handle(view->List(), FXSEL(SEL_COMMAND, SelectorOf(kCmdApOperatorCommand)), nullptr);
  EXPECT_EQ(runs, 2);
  // The context entries Filter and Progress bar do what the frame's do.
  view->List()->handle(view->List(), FXSEL(SEL_COMMAND, SelectorOf(kCmdApProgress)), nullptr);
  EXPECT_TRUE(view->ProgressMode());
  EXPECT_TRUE(frame_->Commands().Enabled(kCmdFilter));
}

TEST_F(ApViewTest, TheFilterIsKeptPerUserAndHandedToTheBackEndAtTheNextStart) {
  CActivePanelView* view = Open();
  ASSERT_NE(view, nullptr);
  // Cancel changes nothing.
  int result = RunModal([&] { view->OnFilter(); return 0; }, [&] {
    // This part runs inside the dialog's own modal loop, which is why the dialog can be asked for
    // as the modal window; pressing a button ends that loop.
    FXWindow* dialog = app()->getModalWindow();
    ASSERT_NE(dialog, nullptr);
    Press(dialog, kIdCancel);
  });
  (void)result;
  EXPECT_EQ(Title(), "Active Panel: SID=*, Line type=*");
  CProfile profile(app());
  // The default "unset" comes back only if nothing was written under the key, which tells a
  // missing entry from a stored "*".
  EXPECT_EQ(profile.GetProfileString("USER.tester", "APStation", "unset"), "unset");
  // OK keeps the texts, writes them and hands them to the back end.
  (void)RunModal([&] { view->OnFilter(); return 0; }, [&] {
    FXWindow* dialog = app()->getModalWindow();
    ASSERT_NE(dialog, nullptr);
    auto* station = dynamic_cast<FXTextField*>(Find(dialog, kApFilterStation));
    auto* line = dynamic_cast<FXComboBox*>(Find(dialog, kApFilterLine));
    ASSERT_NE(station, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(station->getText().text()), "*");
    ASSERT_EQ(line->getNumItems(), 5);
    EXPECT_EQ(std::string(line->getItem(0).text()), "*");
    EXPECT_EQ(std::string(line->getItem(4).text()), "X.25");
    station->setText("A*");
    line->setCurrentItem(line->findItem("TCPIP"));
    (void)Screenshot(dialog, "filter-dialog");
    Press(dialog, kIdOk);
  });
  EXPECT_EQ(Title(), "Active Panel: SID=A*, Line type=TCPIP");
  EXPECT_EQ(profile.GetProfileString("USER.tester", "APStation", ""), "A*");
  EXPECT_EQ(profile.GetProfileString("USER.tester", "APLine", ""), "TCPIP");
  // Each record tests one half of the filter: BRAVO fails A*, session 32 fits the station but runs
  // over X.25, and 33 passes both.
  ASSERT_TRUE(Send(Line('H', 31, "BRAVO")));
  ASSERT_TRUE(Send(Line('H', 32, "ALPHA", 'X')));
  ASSERT_TRUE(Send(Line('H', 33, "ALPHA")));
  ASSERT_TRUE(RunUntil([&] { return Stations() == std::vector<std::string>{"ALPHA"}; }));
  // Both ALPHA lines look alike by station; the process id proves that the TCP one is shown.
  EXPECT_EQ(Cell(0, 3), "      33");

  // The next start: the title says the filter, and the back end has it
  // before the first rows are shown.
  frame_->FindView(kApTemplate, doc_.get())->close(TRUE);
  ASSERT_EQ(View(), nullptr);
  // The first server belongs to the closed panel; the new one has to be in PORT before Open starts
  // the next.
  UseServer();
  view = Open();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Title(), "Active Panel: SID=A*, Line type=TCPIP");
  EXPECT_EQ(view->StationFilter(), "A*");
  ASSERT_TRUE(Send(Line('H', 41, "BRAVO")));
  ASSERT_TRUE(Send(Line('H', 42, "AB01", 'X')));
  ASSERT_TRUE(Send(Line('H', 43, "AB02")));
  ASSERT_TRUE(RunUntil([&] { return Stations() == std::vector<std::string>{"AB02"}; }));
  (void)RunUntil([] { return false; }, 400);
  // The two lines that don't fit were sent before AB02; after another 400 ms of events they still
  // must not have appeared.
  EXPECT_EQ(Stations(), std::vector<std::string>{"AB02"});
}

TEST_F(ApViewTest, TheGatewayClosingClosesTheWindowWithoutABox) {
  ASSERT_NE(Open(), nullptr);
  server_->close_client();
  ASSERT_TRUE(RunUntil([&] { return View() == nullptr; }));
  EXPECT_TRUE(Boxes().empty());
  // One new entry exactly: the closing is recorded once, though no box tells the user.
  ASSERT_EQ(ErrorList().GetCount(), errors_before_ + 1);
  const int last = ErrorList().GetCount() - 1;
  EXPECT_EQ(ErrorList().GetFunction(last), "CActivePanelView::OnAPError");
  EXPECT_EQ(ErrorList().GetExplanation(last), ":");
  EXPECT_EQ(ErrorList().GetCode(last), kApGatewayClosed);
}

TEST_F(ApViewTest, AnotherErrorIsShownOnceThenTheWindowCloses) {
  ::setenv("PORT", std::to_string(zyn::test::panel_unused_port()).c_str(), 1);
  // The answer is queued before the window opens, because the box comes up while events run and
  // would otherwise wait for a click.
  AnswerBoxes({kAnswerOk});
  (void)frame_->ShowView(kApTemplate);
  ASSERT_NE(View(), nullptr);
  ASSERT_TRUE(RunUntil([&] { return View() == nullptr; }, 20000));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Error " + std::to_string(RPA_ERR_CONNECT_TIME) + " in AP");
  EXPECT_EQ(Boxes()[0].icon, BoxIcon::kExclamation);
  ASSERT_EQ(ErrorList().GetCount(), errors_before_ + 1);
  EXPECT_EQ(ErrorList().GetLastCode(), RPA_ERR_CONNECT_TIME);
}

TEST_F(ApViewTest, WithoutTheBackEndTheWindowClosesAndTheListNamesTheLoad) {
  // No file of this name was put into the temporary directory, so loading fails; the view is still
  // created, unbound, and closes itself once events run.
  CActivePanel::SetLibraryPath(temp_.file("libzynapcore.so"));
  (void)frame_->ShowView(kApTemplate);
  ASSERT_NE(View(), nullptr);
  EXPECT_FALSE(View()->Panel()->Bound());
  ASSERT_TRUE(RunUntil([&] { return View() == nullptr; }));
  ASSERT_EQ(ErrorList().GetCount(), errors_before_ + 1);
  const int last = ErrorList().GetCount() - 1;
  EXPECT_EQ(ErrorList().GetFunction(last), "CActivePanel::CActivePanel");
  EXPECT_EQ(ErrorList().GetExplanation(last), "LoadLibrary(AP_DLL)");
  EXPECT_EQ(ErrorList().GetCode(last), kGuiSystemBase + kSysModuleNotFound);
  EXPECT_TRUE(Boxes().empty());
  // With no back end loaded nothing connects, so the gateway sees no client within 200 ms.
  EXPECT_FALSE(server_->accept_client(200));
}

TEST_F(ApViewTest, TheContextMenuHoldsItsThreeCommandsWithTheCheckMark) {
  CActivePanelView* view = Open();
  ASSERT_NE(view, nullptr);
  // Switched on beforehand, so that the mark read in the menu must be set and picking the entry
  // must switch the mode off again.
  view->OnProgress();
  std::vector<std::string> texts;
  bool checked = false;
  // Inside the menu's own loop: read its entries, then pick Progress bar.
  (void)RunModal(
      [&] {
        FXEvent event{};
        event.root_x = 100;
        event.root_y = 100;
        view->List()->handle(view->List(), FXSEL(SEL_RIGHTBUTTONPRESS, 0), &event);
        return 0;
      },
      [&] {
        FXMenuPane* menu = view->List()->ContextMenu();
        ASSERT_NE(menu, nullptr);
        for (FXWindow* w = menu->getFirst(); w != nullptr; w = w->getNext()) {
          // FXMenuCheck is itself an FXMenuCommand, so it is tried first; the other way round the
          // check mark would not be read.
          if (auto* check = dynamic_cast<FXMenuCheck*>(w)) {
            texts.push_back(check->getText().text());
            checked = check->getCheck() == TRUE;
          } else if (auto* cmd = dynamic_cast<FXMenuCommand*>(w)) {
            texts.push_back(cmd->getText().text());
          }
        }
        Press(menu, kCmdApProgress);
      });
  EXPECT_EQ(texts, (std::vector<std::string>{"Filter", "Progress bar", "Operatorcommand"}));
  EXPECT_TRUE(checked);
  EXPECT_FALSE(view->ProgressMode());
  EXPECT_EQ(Headers(), kNormalHeaders);
}

// The window's context help (the frame asks for its template's page) in
// both languages.
TEST_F(ApViewTest, TheWindowHasItsHelpPageInBothLanguages) {
  CHelpWindow help(frame_, DefaultHelpRoot(), "zynmgr");
  help.create();
  ASSERT_TRUE(help.ShowContext(kApTemplate));
  // Position 0 means the page begins with its title, not merely that it contains it.
  EXPECT_EQ(help.Text().rfind("Active Panel\n", 0), 0u);
  EXPECT_NE(help.Text().find("Progress bar"), std::string::npos);
  // The page is asked for again after the switch, so that it comes up in the new language.
  SetLanguage(Language::kGerman);
  ASSERT_TRUE(help.ShowContext(kApTemplate));
  EXPECT_EQ(help.Text().rfind("Aktive Leitungen\n", 0), 0u);
  // The language is set through a free function and outlasts the fixture's windows; other tests
  // compare English texts, so it is put back.
  SetLanguage(Language::kEnglish);
}

}  // namespace
}  // namespace zyn::gui::manager
