// Printing of the monitor log: each line word-wrapped to the characters of
// a printed row, pages of a fixed number of rows with the page number
// "-%d-" centred at the bottom, drawn on a PostScript device (FOX's
// print dialog and FXDCPrint; a printer gets the file through lpr) or on
// the screen by the preview window, which shows the same pages.
// User-interface thread only.
#ifndef ZYN_GUI_MANAGER_LOGPRINT_H
#define ZYN_GUI_MANAGER_LOGPRINT_H
#include <fx.h>
#include <cstddef>
#include <string>
#include <vector>
namespace zyn::gui::manager {
// The printed rows of one display line with width characters per row: a
// line of at most width characters is one row; a longer one is cut after
// its last blank among its first width characters (the blank starts the
// next row), or after width characters when that blank is missing or the
// first one.
std::vector<std::string> WrapForPrint(const std::string& line, int width);
// The measures of a page, in device units: the printable area, the row
// height and character width of the print font, and what follows from them.
struct PrintLayout {
  int printable_width = 0;
  int printable_height = 0;
  int row_height = 1;
  int char_width = 1;
  int rows_per_page = 1;    // printable height / row height - 6, at least 1
  int chars_per_line = 1;   // (printable width - 5 characters) / character width, at least 1
};
PrintLayout MakePrintLayout(int printable_width, int printable_height, int row_height, int char_width);
// A page: display lines [first, end).
struct PrintPage {
  std::size_t first = 0;
  std::size_t end = 0;
};
// The pages of lines: each page begins with the line after the last one of
// the page before and takes lines while fewer than rows_per_page rows are
// used when a line begins (a line that needs more rows than are left is
// printed whole).  At least one page, empty for no lines.
std::vector<PrintPage> PaginateLog(const std::vector<std::string>& lines, const PrintLayout& layout);
// "-%d-".
std::string PageNumberText(int page);
// Text as a PostScript string's contents: "\", "(" and ")" escaped, other
// bytes outside the printable ASCII range as octal escapes.
std::string PostScriptEscaped(const std::string& text);
// Draws page (counted from 1) of pages: the rows from three rows from the
// top and five characters from the left, the page number centred in the
// last row.  The device's font is set by the caller; postscript escapes
// the texts for FXDCPrint, which writes them as they are.
void DrawLogPage(FXDC& dc, const std::vector<std::string>& lines, const PrintLayout& layout,
                 const std::vector<PrintPage>& pages, int page, bool postscript);
// The print font's size in points and its measures on the PostScript page
// (Courier: six tenths of the size wide; the row one point higher).
inline constexpr int kPrintFontPoints = 10;
inline constexpr int kPrintCharWidth = 6;
inline constexpr int kPrintRowHeight = 11;
// The layout of job's printable area (media less margins, in points).
PrintLayout LayoutOfJob(const FXPrinter& job);
// One print job of log lines, in the order a print runs: the print dialog,
// the job's begin (layout, pages, the last page), each page, the end.
class CLogPrintJob {
 public:
  explicit CLogPrintJob(const std::vector<std::string>& lines) : lines_(lines) {}
  // The print dialog over owner with *job preset to every page: false when
  // it was cancelled, else *job as chosen.
  bool OnPreparePrinting(FXWindow* owner, FXPrinter* job);
  // The layout of job's page and the pages; job.firstpage 1, lastpage the
  // page count.
  void OnBeginPrinting(FXPrinter& job);
  // Draws page (from 1) on dc (postscript: texts escaped for FXDCPrint).
  void OnPrint(FXDC& dc, int page, bool postscript) const;
  void OnEndPrinting() { pages_.clear(); }
  const std::vector<PrintPage>& Pages() const { return pages_; }
  const PrintLayout& Layout() const { return layout_; }

 private:
  const std::vector<std::string>& lines_;
  PrintLayout layout_;
  std::vector<PrintPage> pages_;
};
// Prints lines as job says (pages frompage to topage when the range flag is
// set, else all); a printer receives the PostScript file through lpr.  0, or
// an errno value (ENOENT: lpr missing; EIO: lpr failed or the file could not
// be written).  The job's lastpage is set to the page count.
int PrintLog(FXApp* app, const std::vector<std::string>& lines, FXPrinter& job);
// The preview: a window of ours drawing the same pages as the print job of
// the default printer, one at a time, with Next and Previous.
class CPrintPreview : public FXDialogBox {
  FXDECLARE(CPrintPreview)
 protected:
  CPrintPreview() = default;

 public:
  enum { ID_CANVAS = FXDialogBox::ID_LAST, ID_NEXT, ID_PREV, ID_LAST };
  CPrintPreview(FXWindow* owner, const std::vector<std::string>& lines, const FXPrinter& job);
  ~CPrintPreview() override;
  void create() override;
  int Page() const { return page_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  const std::vector<PrintPage>& Pages() const { return pages_; }
  const PrintLayout& Layout() const { return layout_; }
  void ShowPage(int page);
  FXCanvas* Canvas() const { return canvas_; }
  long onPaint(FXObject*, FXSelector, void*);
  long onNext(FXObject*, FXSelector, void*);
  long onPrev(FXObject*, FXSelector, void*);
  long onUpdNext(FXObject*, FXSelector, void*);
  long onUpdPrev(FXObject*, FXSelector, void*);

 private:
  std::vector<std::string> lines_;
  PrintLayout layout_;
  std::vector<PrintPage> pages_;
  int page_ = 1;
  FXCanvas* canvas_ = nullptr;
  FXLabel* label_ = nullptr;
  FXFont* font_ = nullptr;
};
// The default job: A4 portrait, half-inch margins, all pages, to the
// printer "lp" (FOX's print dialog starts from it).
FXPrinter DefaultPrintJob();
}  // namespace zyn::gui::manager
#endif
