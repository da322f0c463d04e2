// The monitor log view on the test's display: colours by prefix with the
// carry-over, following the growing log from the watcher, marking a line,
// the help of a line's keyword, and the search with its dialog and F3.
#include "gui/manager/consoleview.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gui/common/ids.h"
#include "gui/manager/searchdlg.h"
#include "tests/gui/manager/consoleview_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace zyn::gui::manager {
namespace {

// The tests climb from pure functions on log lines, through the file watcher with its thread, to
// the whole view driven by mouse, keys and dialogs. View tests append to the document's log file,
// let the event loop run until the document has read the lines, and then inspect the text area.
// Positions are counted in rows and characters: line i starts at (i + 1) row heights, because the
// first row stays blank. Selections use content coordinates, while clicks and screenshots use
// client coordinates, from which the scroll offset is subtracted.
constexpr FXColor kText = FXRGB(0, 0, 0);
constexpr FXColor kRed = FXRGB(255, 0, 0);
constexpr FXColor kMagenta = FXRGB(255, 0, 255);

// The given text colour applies until a first prefix appears. "E:" and "S:" give red and "W:"
// magenta, which the indented and the empty line after it inherit, until "I:" returns to the text
// colour. "E:x" shows that no blank is needed after the colon.
TEST(LogLineColoursTest, PrefixesSetTheColourAndLinesWithoutOneCarryItOver) {
  const std::vector<std::string> lines{"plain first", "E: error",  "continued", "S: critical", "W: warning",
                                       "  more",      "",          "I: info",   "after info",  "+: plus",
                                       "E:x",         "A: action", "e: lower",  "R: report",   "O: other"};
  const std::vector<FXColor> want{kText, kRed,     kRed,  kRed,  kMagenta, kMagenta, kMagenta, kText,
                                  kText, kText,    kRed,  kText, kText,    kText,    kText};
  EXPECT_EQ(LogLineColours(lines, kText), want);
}

struct KeywordCase {
  const char* name;
  const char* line;
  bool found;
  const char* keyword;
};
class HelpKeywordTest : public ::testing::TestWithParam<KeywordCase> {};
TEST_P(HelpKeywordTest, TheTextBetweenTheFirstAngleBrackets) {
  // The preset value reveals whether a failed lookup writes to its output: it must stay as it was.
  // "<>" counts as found and does overwrite it, with an empty keyword.
  std::string keyword = "unchanged";
  EXPECT_EQ(HelpKeywordOf(GetParam().line, &keyword), GetParam().found);
  EXPECT_EQ(keyword, GetParam().keyword);
}
// The first closing bracket has to follow the first opening one. ">x<y>" therefore fails although
// a proper pair comes later in the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, HelpKeywordTest,
    ::testing::Values(KeywordCase{"Bracketed", "I: <CMD_QUEUED> queued", true, "CMD_QUEUED"},
                      KeywordCase{"SecondPairIgnored", "x <A> and <B>", true, "A"},
                      KeywordCase{"CloseBeforeOpen", "a > b <c", false, "unchanged"},
                      KeywordCase{"CloseFirst", ">x<y>", false, "unchanged"},
                      KeywordCase{"NoBrackets", "E: plain", false, "unchanged"},
                      KeywordCase{"OnlyOpen", "E: <open", false, "unchanged"},
                      KeywordCase{"Empty", "<>", true, ""}),
    zyn::test::NamedCase());

// The watcher on its own thread, with polls of 100 ms.
class FileWatcherTest : public ::testing::Test {
 protected:
  // Waits up to 100 times 50 ms, about five seconds, and asks once more at the end so that a late
  // success still counts.
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  }
  // A few polls without a change.
  static void Quiet() { std::this_thread::sleep_for(std::chrono::milliseconds(350)); }
  // Sets access and modification time to the same whole second, so a test controls the time the
  // watcher sees instead of depending on how fast it writes.
  static void SetMtime(const std::string& path, time_t sec) {
    const timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  zyn::test::TempDir temp_;
  // Atomic because the watcher's thread increments it while the test thread reads it. Each watcher
  // is a local of its test and so is destroyed before this member.
  std::atomic<int> calls_{0};
};

TEST_F(FileWatcherTest, AFileThatExistsIsToldAtOnceThenOnlyItsChanges) {
  const std::string path = temp_.file("log");
  std::ofstream(path) << "first\n";
  // The three settings are the poll interval, the number of unchanged polls before a forced call
  // (0 for none) and whether the modification time counts as well as the size.
  CFileWatcher watcher(path, {std::chrono::milliseconds(100), 0, false}, [this] { ++calls_; });
  ASSERT_TRUE(WaitFor([&] { return calls_ == 1; }));
  Quiet();
  EXPECT_EQ(calls_, 1);
  // The temporary stream closes at the end of the statement, so the added text is on disk before
  // the wait begins.
  std::ofstream(path, std::ios::app) << "second\n";
  EXPECT_TRUE(WaitFor([&] { return calls_ == 2; }));
}

TEST_F(FileWatcherTest, AMissingFileIsToldOnceItExists) {
  const std::string path = temp_.path() + "/later.log";
  CFileWatcher watcher(path, {std::chrono::milliseconds(100), 0, true}, [this] { ++calls_; });
  // Several polls pass while the file is missing, which shows that absence alone is not reported.
  Quiet();
  EXPECT_EQ(calls_, 0);
  std::ofstream(path) << "now\n";
  EXPECT_TRUE(WaitFor([&] { return calls_ == 1; }));
}

TEST_F(FileWatcherTest, AForcedCallComesAfterSoManyPollsWithoutAChange) {
  const std::string path = temp_.file("log");
  CFileWatcher watcher(path, {std::chrono::milliseconds(100), 2, false}, [this] { ++calls_; });
  // The file stays untouched, so the first call is for its existence and the second can only be a
  // forced one. Forced calls may go on, hence at least 2 rather than exactly 2.
  EXPECT_TRUE(WaitFor([&] { return calls_ >= 2; }));
}

TEST_F(FileWatcherTest, ANewModificationTimeOfTheSameSizeCountsOnlyWhenWatched) {
  for (const bool watch : {true, false}) {
    // The watcher of the previous round went out of scope with the loop body, so the counter can
    // restart at zero.
    calls_ = 0;
    const std::string path = temp_.file(watch ? "watched" : "unwatched");
    std::ofstream(path) << "AAAA\n";
    // The old time is fixed before the watcher starts. The rewrite below keeps the size at five
    // bytes and moves the time on by 100 seconds, so the time is the one lasting difference.
    SetMtime(path, 1000000000);
    CFileWatcher watcher(path, {std::chrono::milliseconds(100), 0, watch}, [this] { ++calls_; });
    ASSERT_TRUE(WaitFor([&] { return calls_ == 1; })) << watch;
    std::ofstream(path, std::ios::trunc) << "BBBB\n";
    SetMtime(path, 1000000100);
    if (watch) {
      EXPECT_TRUE(WaitFor([&] { return calls_ == 2; }));
    } else {
      Quiet();
      EXPECT_EQ(calls_, 1);
    }
  }
}

class ConsoleViewTest : public TextViewTest {
 protected:
  // 129 is the id under which the fixture registers the log view. A view that failed to open
  // passes through the cast as null, so one assertion in the caller covers both failures.
  CConsoleView* OpenLog() { return dynamic_cast<CConsoleView*>(Open(129)); }
  void AppendLog(const std::string& text) { Append(doc_->LogFile(), text); }
  // Whether the row band of line i shows colour c somewhere (the glyphs'
  // edges are smoothed: near enough in each channel).
  static bool Near(FXColor a, FXColor b) {
    // The limit is strict: 200 against 255 differs by 55 and is near, 195 differs by 60 and is
    // not. Red and magenta differ by 255 in blue, so they cannot be taken for each other.
    const auto close = [](int x, int y) { return x - y < 60 && y - x < 60; };
    return close(FXREDVAL(a), FXREDVAL(b)) && close(FXGREENVAL(a), FXGREENVAL(b)) && close(FXBLUEVAL(a), FXBLUEVAL(b));
  }
  // Scans the row's band in a screenshot, limited to the picture's height and its first 200
  // columns, and stops at the first matching pixel. A row scrolled out of view gives false, so a
  // check that a colour is absent means something only while the row is visible.
  bool RowShows(CLogArea* area, int i, FXColor c) {
    auto shot = Screenshot(area, "row");
    const int top = (i + 1) * area->RowHeight() - area->ScrollY();
    for (int y = std::max(top, 0); y < top + area->RowHeight() && y < shot->getHeight(); ++y)
      for (int x = 0; x < std::min(shot->getWidth(), 200); ++x)
        if (Near(PixelAt(*shot, x, y), c)) return true;
    return false;
  }
};

TEST_F(ConsoleViewTest, AppendedLinesAppearWithinASecondInTheirColoursAndTheViewFollowsTheEnd) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "I: line " + std::to_string(i) + "\n";
  AppendLog(text);
  CConsoleView* view = OpenLog();
  ASSERT_NE(view, nullptr);
  CLogArea* area = view->Area();
  EXPECT_TRUE(view->Followed());
  // Following depends on being at the end when new lines arrive, so this is checked before the
  // append.
  EXPECT_TRUE(area->AtEnd());
  EXPECT_GT(area->ScrollY(), 0);
  AppendLog("E: an error\nS: critical\nW: a warning\nwithout prefix\nI: back to plain\n");
  // The 80 old lines and 5 new ones make 85, which puts the new ones at indices 80 to 84. Settling
  // afterwards lets them be painted before the screenshots are taken.
  ASSERT_TRUE(RunUntil([&] { return doc_->LogLines().size() == 85u; }, 5000));
  Settle();
  EXPECT_TRUE(area->AtEnd());
  EXPECT_TRUE(RowShows(area, 80, kRed));
  EXPECT_TRUE(RowShows(area, 81, kRed));
  EXPECT_TRUE(RowShows(area, 82, kMagenta));
  // The line without a prefix inherits magenta from the warning above it, and the next line's "I:"
  // ends that.
  EXPECT_TRUE(RowShows(area, 83, kMagenta));
  EXPECT_FALSE(RowShows(area, 84, kMagenta));
  EXPECT_FALSE(RowShows(area, 84, kRed));
  (void)Screenshot(frame_, "main-window-with-log");
}

TEST_F(ConsoleViewTest, AnEmptyLogShowsOneBlankRowAndAViewScrolledUpKeepsItsPlaceUntilEnd) {
  CConsoleView* view = OpenLog();
  ASSERT_NE(view, nullptr);
  CLogArea* area = view->Area();
  // Even without lines the content is one row high, the blank row at the top.
  EXPECT_EQ(area->getContentHeight(), area->RowHeight());
  EXPECT_TRUE(view->Followed());
  EXPECT_FALSE(view->CanPreview());
  std::string text;
  for (int i = 0; i < 80; ++i) text += "I: line " + std::to_string(i) + "\n";
  AppendLog(text);
  ASSERT_TRUE(RunUntil([&] { return doc_->LogLines().size() == 80u; }, 5000));
  Settle();
  EXPECT_TRUE(area->AtEnd());
  EXPECT_TRUE(view->CanPreview());
  // Leaving the end switches following off: the line appended next must not move the view from the
  // top.
  Key(area, KEY_Home);
  EXPECT_EQ(area->ScrollY(), 0);
  AppendLog("I: one more\n");
  ASSERT_TRUE(RunUntil([&] { return doc_->LogLines().size() == 81u; }, 5000));
  EXPECT_EQ(area->ScrollY(), 0);
  Key(area, KEY_Down);
  EXPECT_EQ(area->ScrollY(), area->RowHeight());
  // Returning to the end resumes the following, as the next append shows.
  Key(area, KEY_End);
  EXPECT_TRUE(area->AtEnd());
  AppendLog("I: and another\n");
  ASSERT_TRUE(RunUntil([&] { return doc_->LogLines().size() == 82u; }, 5000));
  EXPECT_TRUE(area->AtEnd());
}

TEST_F(ConsoleViewTest, TheRefreshTimerUpdatesWhatTheWatcherCannotSee) {
  AppendLog("I: aaaa\n");
  CConsoleView* view = OpenLog();
  ASSERT_NE(view, nullptr);
  // The interval is set before the repaint below, since it is painting that starts the timer.
  view->SetRefreshInterval(300);
  view->Area()->update();
  Settle();  // the paint arms the timer
  // A replaced file of the same size: the watcher compares sizes only.
  const std::string next = temp_.file("next.log");
  std::ofstream(next) << "I: bbbb\n";
  // The rename swaps the whole file in one step. Both contents are 8 bytes long, so no change of
  // size gives it away, and the document must replace its old line rather than append to it.
  ASSERT_EQ(std::rename(next.c_str(), doc_->LogFile().c_str()), 0);
  ASSERT_TRUE(RunUntil([&] { return doc_->LogLines() == std::vector<std::string>{"I: bbbb"}; }, 5000));
}

TEST_F(ConsoleViewTest, AClickFramesALineAndMissesTheFirstRowEmptyLinesAndBelowTheEnd) {
  AppendLog("I: first\n\nI: third\n");
  CConsoleView* view = OpenLog();
  ASSERT_NE(view, nullptr);
  CLogArea* area = view->Area();
  area->ScrollTo(0, 0);
  Click(area, 5, RowY(area, 0));
  EXPECT_EQ(area->Selection().y, area->RowHeight());
  EXPECT_EQ(area->Selection().w, 8 * area->CharWidth());
  EXPECT_FALSE(area->Inverted());
  // The three heights hit the blank top row, the empty second line and the space below the third
  // line.
  for (const int y : {area->RowHeight() / 2, RowY(area, 1), RowY(area, 5)}) {
    // Selecting a real line first gives each miss something to clear; without it a width of 0
    // would prove nothing.
    Click(area, 5, RowY(area, 0));
    Click(area, 5, y);
    EXPECT_EQ(area->Selection().w, 0) << y;
  }
}

struct HelpCase {
  const char* name;
  const char* line;
  const char* page_text;  // in the help window; null: the box instead
};
class ConsoleHelpTest : public ConsoleViewTest, public ::testing::WithParamInterface<HelpCase> {};
TEST_P(ConsoleHelpTest, ADoubleClickOpensTheHelpOfTheKeyword) {
  AppendLog(std::string(GetParam().line) + "\n");
  CConsoleView* view = OpenLog();
  ASSERT_NE(view, nullptr);
  CLogArea* area = view->Area();
  area->ScrollTo(0, 0);
  // The message box waits for an answer inside the click, so the answer has to be queued
  // beforehand.
  if (GetParam().page_text == nullptr) AnswerBoxes({kAnswerOk});
  Click(area, 5, RowY(area, 0), 2);
  // A double click inverts the line whether or not it holds a keyword.
  EXPECT_TRUE(area->Inverted());
  if (GetParam().page_text == nullptr) {
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Sorry, no help available");
    EXPECT_EQ(Boxes()[0].icon, BoxIcon::kInformation);
    // Without a keyword the help handler is not called, so the window it creates on demand does
    // not exist.
    EXPECT_EQ(help_, nullptr);
  } else {
    ASSERT_NE(help_, nullptr);
    EXPECT_TRUE(help_->shown());
    EXPECT_NE(help_->Text().find(GetParam().page_text), std::string::npos) << help_->Text();
    (void)Screenshot(help_, "help");
  }
}
// Any bracketed text reaches the help window, and one that matches no keyword, such as a relative
// path, ends at the index page. Lines without a usable pair of brackets get the box instead.
INSTANTIATE_TEST_SUITE_P(
    Keywords, ConsoleHelpTest,
    ::testing::Values(HelpCase{"KnownKeyword", "I: <CMD_QUEUED> from the console", "queued for the monitor"},
                      HelpCase{"UnknownKeywordShowsTheIndex", "I: <NO_SUCH_TOPIC>", "Zyntra Administrator"},
                      HelpCase{"NotAName", "I: <../../etc/passwd>", "Zyntra Administrator"},
                      HelpCase{"WrongOrder", "E: a > b < c", nullptr},
                      HelpCase{"NoBrackets", "E: plain", nullptr}),
    zyn::test::NamedCase());

TEST_F(ConsoleViewTest, ReturnAndTheContextMenuRunTheOperatorCommand) {
  AppendLog("I: a line\n");
  CConsoleView* view = OpenLog();
  ASSERT_NE(view, nullptr);
  Key(view->Area(), KEY_Return);
  // The right button's menu: "Search" and "Operatorcommand".
  FXEvent ev{};
  // The menu opens at screen coordinates, so the root position is filled in rather than the
  // position in the window.
  ev.root_x = 300;
  ev.root_y = 200;
  view->Area()->handle(view->Area(), FXSEL(SEL_RIGHTBUTTONPRESS, 0), &ev);
  Settle();
  FXMenuPane* pane = nullptr;
  // The popup is a child of the root window and not of the view, and it is told from other menu
  // panes by being shown.
  for (FXWindow* w = app()->getRootWindow()->getFirst(); w != nullptr; w = w->getNext())
    if (auto* p = dynamic_cast<FXMenuPane*>(w); p != nullptr && p->shown()) pane = p;
  ASSERT_NE(pane, nullptr);
  std::vector<std::string> texts;
  FXMenuCommand* opercmd = nullptr;
  for (FXWindow* w = pane->getFirst(); w != nullptr; w = w->getNext()) {
    auto* entry = dynamic_cast<FXMenuCommand*>(w);
    if (entry == nullptr) continue;
    texts.emplace_back(entry->getText().text());
    if (texts.back() == "Operatorcommand") opercmd = entry;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Search", "Operatorcommand"}));
  (void)Screenshot(frame_, "context-menu");
  ASSERT_NE(opercmd, nullptr);
  // Sends the entry's command to its target directly, as choosing it would, without depending on
  // where the menu was placed.
  opercmd->getTarget()->handle(opercmd, FXSEL(SEL_COMMAND, opercmd->getSelector()), nullptr);
  Settle();
  EXPECT_FALSE(pane->shown());
  // One entry comes from the Return key and one from the menu, so both ways lead to the same
  // command.
  EXPECT_EQ(commands_run_, (std::vector<int>{kCmdOperatorCommand, kCmdOperatorCommand}));
}

// The search: a log of 200 lines, the last one holding "needle".
class ConsoleSearchTest : public ConsoleViewTest {
 protected:
  void SetUp() override {
    ConsoleViewTest::SetUp();
    std::string text;
    for (int i = 0; i < 199; ++i) text += (i % 50 == 7 ? "E: ERROR in line " : "I: line ") + std::to_string(i) + "\n";
    text += "I: the last one with a needle\n";
    AppendLog(text);
    view_ = OpenLog();
    ASSERT_NE(view_, nullptr);
    area_ = view_->Area();
    // The view opens at the end of the log, so it is moved to the top to give downward searches
    // the whole text.
    area_->ScrollTo(0, 0);
  }
  CConsoleView* view_ = nullptr;
  CLogArea* area_ = nullptr;
};

TEST_F(ConsoleSearchTest, DownFromTheTopFindsTheLastLineInvertedAtTheTopLeftAsFarAsTheRangeAllows) {
  // Through the dialog, as the Edit menu opens it.
  const int result = RunModal(
      [&] {
        view_->OpenSearch();
        return 0;
      },
      [&] {
        CSearchDlg* dialog = nullptr;
        for (FXWindow* w = app()->getRootWindow()->getFirst(); w != nullptr && dialog == nullptr; w = w->getNext())
          dialog = dynamic_cast<CSearchDlg*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dynamic_cast<FXCheckButton*>(Find(dialog, kSearchMatchCase))->getCheck());
        EXPECT_TRUE(dynamic_cast<FXRadioButton*>(Find(dialog, kSearchDown))->getCheck());
        Type(dialog, kSearchText, "needle");
        (void)Screenshot(dialog, "search-dialog");
        Press(dialog, kIdOk);
      });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(area_->Inverted());
  EXPECT_EQ(area_->Selection().y, 200 * area_->RowHeight());
  EXPECT_EQ(area_->Selection().x, 23 * area_->CharWidth());
  EXPECT_EQ(area_->Selection().w, 6 * area_->CharWidth());
  // As far as the range allows: the end, the hit's row in view.
  EXPECT_EQ(area_->ScrollY() + area_->getViewportHeight(), area_->getContentHeight());
  EXPECT_EQ(doc_->SearchText(), "needle");
  (void)Screenshot(frame_, "search-hit");
}

TEST_F(ConsoleSearchTest, TheDialogsUpAndMatchCaseReachTheSearchAndItOpensWithTheLastText) {
  Key(area_, KEY_End);
  const auto find_dialog = [&] {
    CSearchDlg* dialog = nullptr;
    for (FXWindow* w = app()->getRootWindow()->getFirst(); w != nullptr && dialog == nullptr; w = w->getNext())
      dialog = dynamic_cast<CSearchDlg*>(w);
    return dialog;
  };
  RunModal(
      [&] {
        view_->OpenSearch();
        return 0;
      },
      [&] {
        CSearchDlg* dialog = find_dialog();
        ASSERT_NE(dialog, nullptr);
        Type(dialog, kSearchText, "error");
        dynamic_cast<FXCheckButton*>(Find(dialog, kSearchMatchCase))->setCheck(FALSE);
        Press(dialog, kSearchUp);
        EXPECT_FALSE(dynamic_cast<FXRadioButton*>(Find(dialog, kSearchDown))->getCheck());
        Press(dialog, kIdOk);
      });
  EXPECT_EQ(area_->Selection().y / area_->RowHeight() - 1, 157);
  EXPECT_TRUE(doc_->SearchUp());
  EXPECT_FALSE(doc_->SearchMatchCase());
  RunModal(
      [&] {
        view_->OpenSearch();
        return 0;
      },
      [&] {
        CSearchDlg* dialog = find_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(std::string(dynamic_cast<FXTextField*>(Find(dialog, kSearchText))->getText().text()), "error");
        Press(dialog, kIdCancel);
      });
  // Cancelling the second dialog leaves the earlier hit selected.
  EXPECT_EQ(area_->Selection().y / area_->RowHeight() - 1, 157);
}

TEST_F(ConsoleSearchTest, AMissingTextShowsNotFoundAndLeavesTheViewUnchanged) {
  AnswerBoxes({kAnswerOk});
  // The flags after the text are upward first, then match case.
  EXPECT_FALSE(view_->Search("nowhere", false, true));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "String  nowhere  not found\n");
  EXPECT_EQ(Boxes()[0].icon, BoxIcon::kInformation);
  EXPECT_EQ(area_->ScrollY(), 0);
  EXPECT_EQ(area_->Selection().w, 0);
}

TEST_F(ConsoleSearchTest, F3BeforeAnySearchDoesNothingAndAfterOneSearchesAgain) {
  // With no earlier search there is no text to repeat, so the key neither moves the selection nor
  // reports a failure.
  Key(area_, KEY_F3);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(area_->Selection().w, 0);
  ASSERT_TRUE(view_->Search("ERROR", false, true));
  EXPECT_EQ(area_->Selection().y, 8 * area_->RowHeight());
  EXPECT_EQ(area_->ScrollY(), 8 * area_->RowHeight());
  Key(area_, KEY_F3);
  EXPECT_EQ(area_->Selection().y, 58 * area_->RowHeight());
}

TEST_F(ConsoleSearchTest, MatchCaseIsHonoured) {
  ASSERT_TRUE(view_->Search("error", false, false));
  EXPECT_EQ(area_->Selection().y, 8 * area_->RowHeight());
  // "ERROR" starts after the three characters "E: ".
  EXPECT_EQ(area_->Selection().x, 3 * area_->CharWidth());
  area_->ScrollTo(0, 0);
  AnswerBoxes({kAnswerOk});
  // With both the scroll position and the selection reset, the second search covers the same text
  // as the first, so its failure comes from the case alone.
  view_->Area()->ClearSelection();
  EXPECT_FALSE(view_->Search("error", false, true));
}

TEST_F(ConsoleSearchTest, ARepeatedUpwardSearchMovesUp) {
  Key(area_, KEY_End);
  std::vector<int> hits;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(view_->Search("ERROR", true, true)) << i;
    // The index is recorded after each hit, so the list shows that every search starts above the
    // previous one.
    hits.push_back(area_->Selection().y / area_->RowHeight() - 1);
  }
  EXPECT_EQ(hits, (std::vector<int>{157, 107, 57, 7}));
  AnswerBoxes({kAnswerOk});
  EXPECT_FALSE(view_->Search("ERROR", true, true));
}

}  // namespace
}  // namespace zyn::gui::manager
