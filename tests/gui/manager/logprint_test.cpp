// Printing of the monitor log: the word wrap of a line, the pages, the
// PostScript file of a print job to a file (pages and their first rows as
// the pagination says), and the preview showing the same pages.
#include "gui/manager/logprint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/manager/consoleview.h"
#include "tests/gui/manager/consoleview_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

// One line, the width in characters and the rows expected from it. In these cases the rows joined
// together give the line again: wrapping drops no blank.
struct WrapCase {
  const char* name;
  std::string line;
  int width;
  std::vector<std::string> rows;
};
class WrapTest : public ::testing::TestWithParam<WrapCase> {};
TEST_P(WrapTest, RowsOfOneLine) { EXPECT_EQ(WrapForPrint(GetParam().line, GetParam().width), GetParam().rows); }
// With width 10, "one two three four" offers "one two th" first; its last blank is at index 7, so
// the row is "one two" and the blank leads the next one. A blank at index 0 is no place to cut, as
// the row would be empty and the rest no shorter, so such a line is cut at the full width: 25
// characters become 10, 10 and 5.
INSTANTIATE_TEST_SUITE_P(
    Lines, WrapTest,
    ::testing::Values(WrapCase{"Empty", "", 10, {""}},
                      WrapCase{"ExactlyWidth", "abcdefghij", 10, {"abcdefghij"}},
                      WrapCase{"OneMoreWithoutBlanks", "abcdefghijk", 10, {"abcdefghij", "k"}},
                      WrapCase{"OnlyBlankFirstIsCutEveryWidth", " bcdefghijklmnopqrstuvwxy", 10,
                               {" bcdefghij", "klmnopqrst", "uvwxy"}},
                      WrapCase{"CutBeforeTheLastBlankWhichStartsTheNextRow", "one two three four", 10,
                               {"one two", " three", " four"}},
                      WrapCase{"BlankJustAfterTheWidthIsNotAmongThem", "abcdefghij klm", 10, {"abcdefghij", " klm"}}),
    zyn::test::NamedCase());

std::vector<std::string> LongLog() {
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) {
    std::string l = "I: line " + std::to_string(i);
    if (i % 37 == 5) l += " " + std::string(200, 'x');  // three rows at 82 characters
    if (i % 91 == 3) l += std::string(900, ' ') + "tail";  // many rows
    lines.push_back(l);
  }
  return lines;
}

TEST(PaginateTest, EveryLineIsOnExactlyOnePageAndAPageEndsOnceItsRowsAreUsed) {
  // Worked out, 770 / 11 is 70 rows less 6, which leaves 64, and (523 - 30) / 6 is 82 characters,
  // both in whole numbers.
  const PrintLayout layout = MakePrintLayout(523, 770, kPrintRowHeight, kPrintCharWidth);
  EXPECT_EQ(layout.rows_per_page, 770 / 11 - 6);
  EXPECT_EQ(layout.chars_per_line, (523 - 30) / 6);
  const auto lines = LongLog();
  const auto pages = PaginateLog(lines, layout);
  // At most 64 lines can begin on a page, so 400 lines need at least 7 pages even if none were
  // wrapped.
  ASSERT_GT(pages.size(), 5u);
  // The line that the next page has to start with. Pages are half-open ranges from first to end,
  // so comparing it at each page and once more after the loop rules out gaps and overlaps.
  std::size_t next = 0;
  for (const PrintPage& p : pages) {
    EXPECT_EQ(p.first, next);
    int rows = 0;
    for (std::size_t i = p.first; i < p.end; ++i) {
      // Checked before the line's own rows are added: a line may begin as long as one row is free.
      // It is not split between pages, so its rows can carry the count past 64.
      EXPECT_LT(rows, layout.rows_per_page) << "line " << i << " began on a full page";
      rows += static_cast<int>(WrapForPrint(lines[i], layout.chars_per_line).size());
    }
    // The last page is left out because the log may end before it is full.
    if (p.end < lines.size()) {
      EXPECT_GE(rows, layout.rows_per_page);
    }
    next = p.end;
  }
  EXPECT_EQ(next, lines.size());
  // An empty log still gives one page, with an empty range, so that there is something to print
  // and to show.
  const auto none = PaginateLog({}, layout);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].first, none[0].end);
}

TEST(PostScriptTest, SpecialCharactersAreEscaped) {
  EXPECT_EQ(PostScriptEscaped("a(b)c\\d"), "a\\(b\\)c\\\\d");
  // Escapes are octal and made per byte: the tab is 011, and the two UTF-8 bytes of the umlaut
  // become 303 and 274.
  EXPECT_EQ(PostScriptEscaped("t\tü"), "t\\011\\303\\274");
}

class PrintFileTest : public TextViewTest {
 protected:
  std::string Print(const std::vector<std::string>& lines) {
    FXPrinter job = DefaultPrintJob();
    const std::string path = temp_.file("log.ps");
    job.name = path.c_str();
    // With this flag the job's name is taken as the path of a file instead of the name of a
    // printer.
    job.flags |= PRINT_DEST_FILE;
    EXPECT_EQ(PrintLog(app(), lines, job), 0);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The texts drawn on each page, in order.
  static std::vector<std::vector<std::string>> PageTexts(const std::string& ps) {
    std::vector<std::vector<std::string>> pages;
    std::istringstream in(ps);
    std::string line;
    while (std::getline(in, line)) {
      // The colon matters: without it the "%%Pages:" comment with the total would count as a page
      // too.
      if (line.rfind("%%Page:", 0) == 0) pages.emplace_back();
      // The last ") " is the one that closes the string; a bracket within the text may also be
      // followed by a blank.
      const auto end = line.rfind(") ");
      if (!pages.empty() && line.size() > 1 && line[0] == '(' && end != std::string::npos &&
          line.find("drawText") != std::string::npos)
        pages.back().push_back(line.substr(1, end - 1));
    }
    return pages;
  }
};

TEST_F(PrintFileTest, AnEmptyLogPrintsOnePageWithOnlyItsNumber) {
  const auto pages = PageTexts(Print({}));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], (std::vector<std::string>{"-1-"}));
}

TEST_F(PrintFileTest, ThePagesOfALongLogAreThoseOfThePagination) {
  const auto lines = LongLog();
  const std::string ps = Print(lines);
  const auto pages = PageTexts(ps);
  // Print() starts from the same default job, so the layout computed here is the one the file was
  // printed with.
  const PrintLayout layout = LayoutOfJob(DefaultPrintJob());
  const auto want = PaginateLog(lines, layout);
  ASSERT_EQ(pages.size(), want.size());
  EXPECT_NE(ps.find("%%Pages: " + std::to_string(want.size())), std::string::npos);
  for (std::size_t p = 0; p < want.size(); ++p) {
    // Empty rows are left out because they draw no text. The rows can be compared unescaped, as
    // the long log has no brackets, backslashes or tabs.
    std::vector<std::string> rows;
    for (std::size_t i = want[p].first; i < want[p].end; ++i)
      for (const std::string& r : WrapForPrint(lines[i], layout.chars_per_line))
        if (!r.empty()) rows.push_back(r);
    // The page number is drawn after the rows and counts from 1, while the index counts from 0.
    rows.push_back(PageNumberText(static_cast<int>(p + 1)));
    EXPECT_EQ(pages[p], rows) << "page " << p + 1;
  }
}

TEST_F(PrintFileTest, ThePreviewShowsTheSamePages) {
  const auto lines = LongLog();
  CPrintPreview preview(frame_, lines, DefaultPrintJob());
  preview.create();
  preview.show(PLACEMENT_SCREEN);
  // Lets the pending events run, so that the window is laid out and painted before it is examined.
  Settle();
  EXPECT_EQ(preview.Page(), 1);
  const auto want = PaginateLog(lines, LayoutOfJob(DefaultPrintJob()));
  ASSERT_EQ(preview.PageCount(), static_cast<int>(want.size()));
  for (std::size_t p = 0; p < want.size(); ++p) {
    EXPECT_EQ(preview.Pages()[p].first, want[p].first);
    EXPECT_EQ(preview.Pages()[p].end, want[p].end);
  }
  auto shot = Screenshot(preview.Canvas(), "preview-page-1");
  // Ink in the first printed row (three rows from the top, five characters in).
  const PrintLayout& l = preview.Layout();
  bool ink = false;
  for (int y = 3 * l.row_height; y < 4 * l.row_height && !ink; ++y)
    for (int x = 5 * l.char_width; x < 30 * l.char_width && !ink; ++x)
      ink = PixelAt(*shot, x, y) != FXRGB(255, 255, 255);
  EXPECT_TRUE(ink);
  // Sends the command straight to the window's handler, as its button would.
  preview.handle(&preview, FXSEL(SEL_COMMAND, CPrintPreview::ID_NEXT), nullptr);
  EXPECT_EQ(preview.Page(), 2);
  preview.handle(&preview, FXSEL(SEL_COMMAND, CPrintPreview::ID_PREV), nullptr);
  // The second step back comes when page 1 is already shown and must leave it there.
  preview.handle(&preview, FXSEL(SEL_COMMAND, CPrintPreview::ID_PREV), nullptr);
  EXPECT_EQ(preview.Page(), 1);
}

TEST_F(PrintFileTest, TheMonitorLogViewPrintsItsLinesAndPreviewsOnlyANonEmptyLog) {
  Append(doc_->LogFile(), "I: first (with brackets)\nE: second\n");
  auto* view = dynamic_cast<CConsoleView*>(Open(129));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->CanPreview());
  FXPrinter job = DefaultPrintJob();
  const std::string path = temp_.file("view.ps");
  job.name = path.c_str();
  job.flags |= PRINT_DEST_FILE;
  ASSERT_EQ(view->PrintTo(job), 0);
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  // The brackets keep their backslashes because PageTexts returns the text as it stands in the
  // file.
  EXPECT_EQ(PageTexts(s.str()), (std::vector<std::vector<std::string>>{
                                    {"I: first \\(with brackets\\)", "E: second", "-1-"}}));
}

TEST_F(PrintFileTest, APrinterGetsThePostScriptThroughLprByItsArgumentsAndTheFileGoes) {
  // An lpr of ours: keeps its arguments and a copy of the file it was given.
  const std::string bin = temp_.dir("bin");
  const std::string args = temp_.file("lpr.args");
  const std::string copy = temp_.file("lpr.ps");
  // The script writes one argument per line, so the lines can be counted below, and then copies
  // the file named by the last one. The copy is needed because the original is expected to be gone
  // when the test looks.
  std::ofstream(bin + "/lpr") << "#!/bin/sh\nfor a; do echo \"$a\"; done > '" << args << "'\n"
                              << "for a; do last=$a; done; cp \"$last\" '" << copy << "'\n";
  ::chmod((bin + "/lpr").c_str(), 0755);
  // PATH belongs to the whole process. It is put back before the first assertion, so that a
  // failure cannot leave later tests with the changed one.
  const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  FXPrinter job = DefaultPrintJob();
  // Blanks and a semicolon, which a shell would split into two commands; the name has to arrive
  // whole, within the single -P argument.
  job.name = "office; rm -rf x";
  const int rc = PrintLog(app(), {"I: to paper"}, job);
  ::setenv("PATH", temp_.dir("empty").c_str(), 1);
  // By now PATH names only an empty folder, so no lpr can be found and PrintLog has to return
  // ENOENT.
  FXPrinter missing = DefaultPrintJob();
  const int rc_missing = PrintLog(app(), {"I: to paper"}, missing);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(rc_missing, ENOENT);
  std::ifstream in_args(args);
  std::string p_arg, file_arg, rest;
  std::getline(in_args, p_arg);
  std::getline(in_args, file_arg);
  EXPECT_EQ(p_arg, "-Poffice; rm -rf x");
  // There is no third line: lpr was given just the printer and the file.
  EXPECT_FALSE(std::getline(in_args, rest));
  // The printed file is removed, but not before lpr has finished with it, as the copy checked
  // below is complete.
  EXPECT_FALSE(std::filesystem::exists(file_arg)) << file_arg;
  std::ifstream in(copy);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(PageTexts(s.str()), (std::vector<std::vector<std::string>>{{"I: to paper", "-1-"}}));
}

TEST_F(PrintFileTest, PrintGoesThroughFoxsPrintDialogToTheFileItNames) {
  Append(doc_->LogFile(), "I: through the dialog\n");
  auto* view = dynamic_cast<CConsoleView*>(Open(129));
  ASSERT_NE(view, nullptr);
  const std::string path = temp_.file("dialog.ps");
  RunModal(
      [&] {
        view->Print();
        return 0;
      },
      [&] {
        FXPrintDialog* dialog = nullptr;
        // Print() makes the dialog itself and hands out no pointer, so it is looked up among the
        // top-level windows, which are the root window's children.
        for (FXWindow* w = app()->getRootWindow()->getFirst(); w != nullptr; w = w->getNext())
          if (auto* d = dynamic_cast<FXPrintDialog*>(w); d != nullptr && d->shown()) dialog = d;
        ASSERT_NE(dialog, nullptr);
        FXPrinter job;
        dialog->getPrinter(job);
        // The pages are counted before the dialog opens: one line makes one page.
        EXPECT_EQ(job.lastpage, 1u);
        job.name = path.c_str();
        job.flags |= PRINT_DEST_FILE;
        // The job was read from the dialog, changed and is now put back, so the other settings
        // stay as the dialog had them.
        dialog->setPrinter(job);
        (void)Screenshot(dialog, "print-dialog");
        // ID_ACCEPT ends the dialog as its accept button does; only then does Print() go on and
        // write the file.
        dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), nullptr);
      });
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(PageTexts(s.str()), (std::vector<std::vector<std::string>>{{"I: through the dialog", "-1-"}}));
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace zyn::gui::manager
