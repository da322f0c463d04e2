// The statistics view on the test's display: the watcher brings appended
// lines, a rewrite of the same size with a new modification time and a file
// created later; follow mode pauses for 30 s after a key or a click (a fake
// clock); the search both ways; a double click shows the line.
#include "gui/manager/statisticsview.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/gui/manager/consoleview_fixture.h"

namespace zyn::gui::manager {
namespace {

// Drives a view that mirrors a growing file from two sides: text is appended or rewritten on disk,
// while keys, clicks and searches go to the view's area. A file change reaches the document only
// some time after the write, so the tests wait for the expected lines before they check scroll
// position or selection. Pauses are measured on the fixture's clock, which the tests move by hand.
// Rows count from 0 below one heading row, so row 0 lies at a y of one row height.
class StatisticsViewTest : public TextViewTest {
 protected:
  // The cast gives null when the window opened is of another type, so callers assert the result
  // before using it.
  CStatisticsView* OpenStatistics() { return dynamic_cast<CStatisticsView*>(Open(133)); }
  void AppendStat(const std::string& text) { Append(doc_->StatisticsFile(), text); }
  // Numbers the lines from the given start: Lines(80, 1) is the single line for SID80. In a file
  // begun with Lines(0, n), the number equals the row.
  static std::string Lines(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i)
      text += "SID" + std::to_string(i) + " 2026-12-28 file" + std::to_string(i) + "\n";
    return text;
  }
  // Waits for exactly n lines, for up to 5000 ms; a count that jumps past n fails as a timeout.
  bool Shows(std::size_t n) {
    return RunUntil([&] { return doc_->StatisticsLines().size() == n; }, 5000);
  }
};

TEST_F(StatisticsViewTest, AnAppendedLineShowsAndTheViewFollowsTheEnd) {
  AppendStat(Lines(0, 60) + "\n\n");  // empty lines are not shown
  CStatisticsView* view = OpenStatistics();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(doc_->StatisticsLines().size(), 60u);
  EXPECT_TRUE(view->Area()->AtEnd());
  AppendStat("NEWSID 2026-12-28 the newest\n");
  ASSERT_TRUE(Shows(61));
  // The wait above looks at the document's lines only, so the area gets time to catch up before
  // its scroll position is checked.
  Settle();
  EXPECT_EQ(doc_->StatisticsLines().back(), "NEWSID 2026-12-28 the newest");
  EXPECT_TRUE(view->Area()->AtEnd());
  (void)Screenshot(frame_, "statistics");
}

TEST_F(StatisticsViewTest, TheSameSizeWithANewModificationTimeUpdates) {
  AppendStat("AAAA first\n");
  CStatisticsView* view = OpenStatistics();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(doc_->StatisticsLines(), (std::vector<std::string>{"AAAA first"}));
  // Both texts are 11 bytes long, so the size cannot reveal the change. The temporary stream
  // closes at the end of this statement, so the text is on disk before the time is set.
  std::ofstream(doc_->StatisticsFile(), std::ios::trunc) << "BBBB other\n";
  struct stat st{};
  ASSERT_EQ(::stat(doc_->StatisticsFile().c_str(), &st), 0);
  // Moves the modification time 5 s on, so that it differs even if both writes fell within one
  // timestamp tick. The access time is kept.
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, doc_->StatisticsFile().c_str(), times, 0), 0);
  ASSERT_TRUE(RunUntil([&] { return doc_->StatisticsLines() == std::vector<std::string>{"BBBB other"}; }, 5000));
}

TEST_F(StatisticsViewTest, AMissingFileShowsAnEmptyViewAndAppearsOnceCreated) {
  CStatisticsView* view = OpenStatistics();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(doc_->StatisticsLines().empty());
  // With no lines, the content is still one row high: the heading.
  EXPECT_EQ(view->Area()->getContentHeight(), view->Area()->RowHeight());
  AppendStat(Lines(0, 3));
  ASSERT_TRUE(Shows(3));
}

TEST_F(StatisticsViewTest, FollowModeIsOffFor30SecondsAfterAKeyOrAClickAndF5EndsItAtOnce) {
  AppendStat(Lines(0, 80));
  CStatisticsView* view = OpenStatistics();
  ASSERT_NE(view, nullptr);
  CLogArea* area = view->Area();
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  // Each action leaves the area at the top, so a scroll position of 0 afterwards shows that a new
  // line did not pull the view down.
  const std::vector<Step> steps{{"key", [&] { Key(area, KEY_Home); }},
                                {"click", [&] {
                                   // The round before ended at the bottom; row 2 has to be back in
                                   // sight to be clicked.
                                   area->ScrollTo(0, 0);
                                   Click(area, 5, RowY(area, 2));
                                 }},
                                {"double click", [&] {
                                   area->ScrollTo(0, 0);
                                   // The answer is queued first because the double click itself
                                   // brings up the box.
                                   AnswerBoxes({kAnswerOk});
                                   Click(area, 5, RowY(area, 2), 2);
                                 }}};
  std::size_t n = 80;
  // One round adds three lines: from n = 80, one right after the action, one at 29 s and one at 31
  // s, ending with 83. Only the third may scroll the view.
  for (const Step& step : steps) {
    step.act();
    EXPECT_FALSE(view->Following()) << step.what;
    AppendStat(Lines(static_cast<int>(n), 1));
    ASSERT_TRUE(Shows(++n)) << step.what;
    EXPECT_EQ(area->ScrollY(), 0) << step.what;
    now_ += std::chrono::seconds(29);
    AppendStat(Lines(static_cast<int>(n), 1));
    ASSERT_TRUE(Shows(++n)) << step.what;
    EXPECT_EQ(area->ScrollY(), 0) << step.what;
    now_ += std::chrono::seconds(2);
    // Following is on again through the clock alone, before another line arrives.
    EXPECT_TRUE(view->Following()) << step.what;
    AppendStat(Lines(static_cast<int>(n), 1));
    ASSERT_TRUE(Shows(++n)) << step.what;
    EXPECT_TRUE(area->AtEnd()) << step.what;
  }
  // The clock stands still from here on, so only F5 can end this pause.
  Key(area, KEY_Home);
  EXPECT_FALSE(view->Following());
  Key(area, KEY_F5);
  EXPECT_TRUE(view->Following());
  EXPECT_TRUE(area->AtEnd());
}

TEST_F(StatisticsViewTest, SearchGoesUpAndDownAndAMissShowsNotFound) {
  std::string text = Lines(0, 100);
  AppendStat(text);
  CStatisticsView* view = OpenStatistics();
  ASSERT_NE(view, nullptr);
  CLogArea* area = view->Area();
  area->ScrollTo(0, 0);
  ASSERT_TRUE(view->Search("file1", false, true));  // "file1", then "file10" ...
  // The heading is taken off: row 1 lies at two row heights, and 2 - 1 = 1.
  EXPECT_EQ(area->Selection().y / area->RowHeight() - 1, 1);
  EXPECT_TRUE(area->Inverted());
  ASSERT_TRUE(view->Search("file1", false, true));
  EXPECT_EQ(area->Selection().y / area->RowHeight() - 1, 10);
  // The second argument turns the search upward: from row 10 the nearest earlier match is row 1,
  // as rows 2 to 9 hold no "file1".
  ASSERT_TRUE(view->Search("file1", true, true));
  EXPECT_EQ(area->Selection().y / area->RowHeight() - 1, 1);
  // With the third argument false, case is ignored and "FILE5" finds "file5".
  ASSERT_TRUE(view->Search("FILE5", false, false));
  EXPECT_EQ(area->Selection().y / area->RowHeight() - 1, 5);
  AnswerBoxes({kAnswerOk});
  EXPECT_FALSE(view->Search("no such text", false, true));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "String  no such text  not found\n");
  // F3 repeats the last search: that was downward.
  area->ScrollTo(0, 0);
  view->Area()->ClearSelection();
  // Stops at row 9; the next line containing "file9" is row 90, which is where F3 must land.
  ASSERT_TRUE(view->Search("file9", false, true));
  // F3 as the X server sends it, to the view with the focus.
  area->setFocus();
  ASSERT_TRUE(XdotoolKeys(frame_, "F3"));
  EXPECT_TRUE(RunUntil([&] { return area->Selection().y / area->RowHeight() - 1 == 90; }, 5000));
}

TEST_F(StatisticsViewTest, ADoubleClickShowsTheLineAndAClickBelowTheLastLineMarksNothing) {
  AppendStat("ONE first line\nTWO second line\n");
  CStatisticsView* view = OpenStatistics();
  ASSERT_NE(view, nullptr);
  CLogArea* area = view->Area();
  area->ScrollTo(0, 0);
  AnswerBoxes({kAnswerOk});
  Click(area, 5, RowY(area, 1), 2);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "More Information for\nTWO second line");
  EXPECT_EQ(Boxes()[0].icon, BoxIcon::kInformation);
  EXPECT_TRUE(area->Inverted());
  Click(area, 5, RowY(area, 0));
  EXPECT_FALSE(area->Inverted());
  EXPECT_EQ(area->Selection().y, area->RowHeight());
  // The file has rows 0 and 1 only, so row 4 is empty space and the selection's width drops to 0.
  Click(area, 5, RowY(area, 4));
  EXPECT_EQ(area->Selection().w, 0);
  // Return and the context menu's entry must both end in the same command, hence two equal
  // entries.
  Key(area, KEY_Return);
  view->OnContextCommand(kCmdStatMenuOperatorCommand);
  EXPECT_EQ(commands_run_, (std::vector<int>{kCmdOperatorCommand, kCmdOperatorCommand}));
}

}  // namespace
}  // namespace zyn::gui::manager
