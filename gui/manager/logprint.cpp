/*
 * Prints text lines as numbered pages and previews them on screen. Lines are wrapped to the page's
 * width in characters and gathered into pages, and one drawing routine serves both printer and
 * preview, so drawing must use the layout the pages were computed with. Output is PostScript,
 * written to the chosen file or to a temporary file handed to lpr. A print job has to be begun,
 * which computes layout and pages, before a page is drawn.
 */
#include "gui/manager/logprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "gui/common/spawn.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {

// Breaks at the last blank within the width, else in mid-word. With width 8, "ab cdefghij" gives
// "ab", " cdefghi" and "j". An empty line still gives one empty row, so it takes up space on the
// page.
std::vector<std::string> WrapForPrint(const std::string& line, int width) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 1));
  std::vector<std::string> rows;
  std::string rest = line;
  while (rest.size() > w) {
    const std::size_t blank = rest.find_last_of(' ', w - 1);
    // A blank at position 0 would erase nothing and repeat the loop for ever, so such a row is cut
    // at full width.
    if (blank == std::string::npos || blank == 0) {
      rows.push_back(rest.substr(0, w));
      rest.erase(0, w);
    } else {
      rows.push_back(rest.substr(0, blank));
      rest.erase(0, blank);  // the blank starts the next row
    }
  }
  rows.push_back(rest);
  return rows;
}

// Reserves 6 rows, among them the 3 above the text and the page number's, and 5 characters at the
// left. A 523 by 770 area with rows of 12 and characters of 6 gives 770 / 12 - 6 = 58 rows and
// (523 - 30) / 6 = 82 characters. The lower bounds of 1 prevent division by zero and let each page
// take at least one line.
PrintLayout MakePrintLayout(int printable_width, int printable_height, int row_height, int char_width) {
  PrintLayout l;
  l.printable_width = printable_width;
  l.printable_height = printable_height;
  l.row_height = std::max(row_height, 1);
  l.char_width = std::max(char_width, 1);
  l.rows_per_page = std::max(printable_height / l.row_height - 6, 1);
  l.chars_per_line = std::max((printable_width - 5 * l.char_width) / l.char_width, 1);
  return l;
}

// Each page is a half-open range of line indices. A line is never split between pages: with 57 of
// 58 rows used, one of 3 rows still goes on this page. The do loop gives an empty log one empty
// page, so page 1 always exists.
std::vector<PrintPage> PaginateLog(const std::vector<std::string>& lines, const PrintLayout& layout) {
  std::vector<PrintPage> pages;
  std::size_t i = 0;
  do {
    PrintPage page{i, i};
    int used = 0;
    while (used < layout.rows_per_page && i < lines.size()) {
      used += static_cast<int>(WrapForPrint(lines[i], layout.chars_per_line).size());
      ++i;
    }
    page.end = i;
    pages.push_back(page);
  } while (i < lines.size());
  return pages;
}

std::string PageNumberText(int page) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "-%d-", page);
  return buf;
}

// Backslash and parentheses have meaning inside a PostScript string and get a backslash; bytes
// outside printable ASCII become three octal digits, so 0xFC becomes \374.
std::string PostScriptEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte above 0x7f would be negative and format as far more than three
    // octal digits.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '(' || c == ')') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c > 0x7e) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

// Draws one page, counted from 1; a number out of range draws nothing. Wrapping repeats what
// PaginateLog did, so both need the same chars_per_line.
void DrawLogPage(FXDC& dc, const std::vector<std::string>& lines, const PrintLayout& layout,
                 const std::vector<PrintPage>& pages, int page, bool postscript) {
  if (page < 1 || page > static_cast<int>(pages.size())) return;
  const auto show = [&](int x, int y, const std::string& text) {
    // Escaping comes after wrapping and placing, so the added characters do not shift the layout
    // between print and preview.
    const std::string s = postscript ? PostScriptEscaped(text) : text;
    if (!s.empty()) dc.drawText(x, y, s.c_str(), static_cast<FXuint>(s.size()));
  };
  // Texts are placed by their base line: the row's top plus the ascent
  // (taken as the row height less a quarter).
  const int ascent = layout.row_height - layout.row_height / 4;
  const PrintPage& p = pages[static_cast<std::size_t>(page - 1)];
  int y = 3 * layout.row_height;
  const int x = 5 * layout.char_width;
  for (std::size_t i = p.first; i < p.end; ++i) {
    for (const std::string& row : WrapForPrint(lines[i], layout.chars_per_line)) {
      show(x, y + ascent, row);
      y += layout.row_height;
    }
  }
  const std::string number = PageNumberText(page);
  // Centred by character count in the last row: "-12-" at 6 per character on a width of 523 starts
  // at (523 - 24) / 2 = 249.
  show((layout.printable_width - static_cast<int>(number.size()) * layout.char_width) / 2,
       layout.printable_height - layout.row_height + ascent, number);
}

// The area between the margins, in points: A4 with margins of 36 gives 595 - 72 = 523 by 842 - 72
// = 770.
PrintLayout LayoutOfJob(const FXPrinter& job) {
  const int w = static_cast<int>(job.mediawidth - job.leftmargin - job.rightmargin);
  const int h = static_cast<int>(job.mediaheight - job.topmargin - job.bottommargin);
  return MakePrintLayout(w, h, kPrintRowHeight, kPrintCharWidth);
}

FXPrinter DefaultPrintJob() {
  FXPrinter job;
  job.name = "lp";
  job.firstpage = 1;
  job.lastpage = 1;
  job.currentpage = 1;
  job.frompage = 1;
  job.topage = 1;
  job.mediasize = MEDIA_A4;
  job.mediawidth = 595.0;
  job.mediaheight = 842.0;
  job.leftmargin = job.rightmargin = job.topmargin = job.bottommargin = 36.0;
  job.numcopies = 1;
  job.flags = PRINT_DEST_PAPER | PRINT_PAGES_ALL | PRINT_PORTRAIT;
  return job;
}

namespace {

// The job's pages to FXDCPrint, which writes job.name as a file.
bool WritePostScript(FXApp* app, const std::vector<std::string>& lines, FXPrinter& job) {
  CLogPrintJob print(lines);
  print.OnBeginPrinting(job);
  int from = 1;
  int to = static_cast<int>(print.Pages().size());
  if ((job.flags & PRINT_PAGES_RANGE) != 0) {
    // The range is cut to the pages that exist: 5 to 99 of 7 pages prints 5 to 7, and a range
    // wholly beyond them prints none.
    from = std::max(from, static_cast<int>(job.frompage));
    to = std::min(to, static_cast<int>(job.topage));
  }
  FXFont font(app, "courier", kPrintFontPoints);
  font.create();
  FXDCPrint dc(app);
  if (!dc.beginPrint(job)) return false;
  // The layout's coordinates start at the corner of the printable area, so the content range is
  // exactly that area.
  dc.setContentRange(0, 0, print.Layout().printable_width, print.Layout().printable_height);
  for (int p = from; p <= to; ++p) {
    // Even and odd go by the page's own number, not its place in the range: even pages of 3 to 6
    // are 4 and 6.
    if ((job.flags & PRINT_PAGES_EVEN) != 0 && p % 2 != 0) continue;
    if ((job.flags & PRINT_PAGES_ODD) != 0 && p % 2 == 0) continue;
    dc.beginPage(static_cast<FXuint>(p));
    dc.setFont(&font);
    dc.setForeground(app->getForeColor());
    print.OnPrint(dc, p, true);
    dc.endPage();
  }
  print.OnEndPrinting();
  return dc.endPrint() != 0;
}

// Returns the first executable match in PATH order, or an empty string. Empty entries, which a
// shell takes as the current directory, are skipped.
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    const std::size_t colon = dirs.find(':', at);
    const std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return {};
}

}  // namespace

bool CLogPrintJob::OnPreparePrinting(FXWindow* owner, FXPrinter* job) {
  FXPrintDialog dialog(owner, Str(kStrPrintCaption).c_str());
  // Paginates now only to offer the real last page in the dialog. The user may change the paper
  // there, so printing paginates again.
  OnBeginPrinting(*job);
  job->topage = job->lastpage;
  OnEndPrinting();
  dialog.setPrinter(*job);
  if (dialog.execute(PLACEMENT_OWNER) == 0) return false;
  dialog.getPrinter(*job);
  return true;
}

// Must run before OnPrint, and again after a change of paper or margins, as OnPrint draws from the
// layout and pages kept here.
void CLogPrintJob::OnBeginPrinting(FXPrinter& job) {
  layout_ = LayoutOfJob(job);
  pages_ = PaginateLog(lines_, layout_);
  job.firstpage = 1;
  job.lastpage = static_cast<FXuint>(pages_.size());
}

void CLogPrintJob::OnPrint(FXDC& dc, int page, bool postscript) const {
  DrawLogPage(dc, lines_, layout_, pages_, page, postscript);
}

// Returns 0 or an errno value: ENOENT if lpr is not found or not started, EIO if writing or lpr
// fails, or mkstemp's own error.
int PrintLog(FXApp* app, const std::vector<std::string>& lines, FXPrinter& job) {
  if ((job.flags & PRINT_DEST_FILE) != 0) return WritePostScript(app, lines, job) ? 0 : EIO;
  // A printer: the PostScript into a private temporary file, handed to lpr
  // by its argument vector (the printer's name is never a shell's text).
  const std::string lpr = FindInPath("lpr");
  if (lpr.empty()) return ENOENT;
  char path[] = "/tmp/zynmgr-print-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return errno;
  ::close(fd);
  // Only the copy is redirected to the file; job.name must remain the printer's name for the -P
  // argument.
  FXPrinter to_file = job;
  to_file.name = path;
  to_file.flags |= PRINT_DEST_FILE;
  int result = EIO;
  if (WritePostScript(app, lines, to_file)) {
    job.lastpage = to_file.lastpage;
    std::vector<std::string> args{"lpr"};
    const std::string printer = job.name.text();
    if (!printer.empty()) args.push_back("-P" + printer);
    args.push_back(path);
    int error = 0;
    const pid_t pid = StartProgram(lpr, args, &error);
    // The wait has to finish before the file is unlinked, since lpr reads it by its path.
    result = pid > 0 ? (WaitProgram(app, pid) == 0 ? 0 : EIO) : ENOENT;
  }
  ::unlink(path);
  return result;
}

FXDEFMAP(CPrintPreview) CPrintPreviewMap[] = {
    FXMAPFUNC(SEL_PAINT, CPrintPreview::ID_CANVAS, CPrintPreview::onPaint),
    FXMAPFUNC(SEL_COMMAND, CPrintPreview::ID_NEXT, CPrintPreview::onNext),
    FXMAPFUNC(SEL_COMMAND, CPrintPreview::ID_PREV, CPrintPreview::onPrev),
    FXMAPFUNC(SEL_UPDATE, CPrintPreview::ID_NEXT, CPrintPreview::onUpdNext),
    FXMAPFUNC(SEL_UPDATE, CPrintPreview::ID_PREV, CPrintPreview::onUpdPrev),
};
FXIMPLEMENT(CPrintPreview, FXDialogBox, CPrintPreviewMap, ARRAYNUMBER(CPrintPreviewMap))

CPrintPreview::CPrintPreview(FXWindow* owner, const std::vector<std::string>& lines, const FXPrinter& job)
    : FXDialogBox(owner, Str(kStrPreviewCaption).c_str(), DECOR_ALL, 0, 0, 0, 0),
      lines_(lines),
      layout_(LayoutOfJob(job)),
      pages_(PaginateLog(lines_, layout_)) {
  auto* box = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* buttons = new FXHorizontalFrame(box, LAYOUT_FILL_X);
  new FXButton(buttons, Str(kStrPreviewPrev).c_str(), nullptr, this, ID_PREV, BUTTON_NORMAL);
  new FXButton(buttons, Str(kStrPreviewNext).c_str(), nullptr, this, ID_NEXT, BUTTON_NORMAL);
  new FXButton(buttons, Str(kStrPreviewClose).c_str(), nullptr, this, ID_CANCEL, BUTTON_NORMAL);
  label_ = new FXLabel(buttons, "", nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  auto* scroll = new FXScrollWindow(box, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  // The page at one pixel per point.
  canvas_ = new FXCanvas(scroll, this, ID_CANVAS, LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0,
                         layout_.printable_width, layout_.printable_height);
  // An A4 page of 523 by 770 gives a window of 563 by 700; the rest is reached by scrolling.
  resize(std::min(layout_.printable_width + 40, 700), std::min(layout_.printable_height + 80, 700));
  // Comes last because it uses the label and the canvas.
  ShowPage(1);
}

// The font belongs to this window; the child widgets are deleted by their FOX parents.
CPrintPreview::~CPrintPreview() { delete font_; }

void CPrintPreview::create() {
  FXDialogBox::create();
  // The largest "courier" whose characters fit the page's character width,
  // so that the rows look as they print.
  for (int size = kPrintFontPoints; font_ == nullptr; --size) {
    // A font must be created before it can be measured. Size 4 is kept whatever its width, which
    // ends the loop; a second create() finds font_ set and skips it.
    font_ = new FXFont(getApp(), "courier", size);
    font_->create();
    if (size > 4 && font_->getTextWidth("x", 1) > layout_.char_width) {
      delete font_;
      font_ = nullptr;
    }
  }
}

void CPrintPreview::ShowPage(int page) {
  // PaginateLog returns at least one page, so the bounds are in order, and stepping past either
  // end stays on that page.
  page_ = std::clamp(page, 1, PageCount());
  label_->setText(StrF(kStrPreviewPage, page_, PageCount()).c_str());
  canvas_->update();
}

long CPrintPreview::onPaint(FXObject*, FXSelector, void* ptr) {
  FXDCWindow dc(canvas_, static_cast<FXEvent*>(ptr));
  // The white fill removes the page shown before; the text is drawn over it.
  dc.setForeground(FXRGB(255, 255, 255));
  dc.fillRectangle(0, 0, canvas_->getWidth(), canvas_->getHeight());
  dc.setForeground(FXRGB(0, 0, 0));
  if (font_ != nullptr) dc.setFont(font_);
  DrawLogPage(dc, lines_, layout_, pages_, page_, false);
  return 1;
}

long CPrintPreview::onNext(FXObject*, FXSelector, void*) {
  ShowPage(page_ + 1);
  return 1;
}

long CPrintPreview::onPrev(FXObject*, FXSelector, void*) {
  ShowPage(page_ - 1);
  return 1;
}

// FOX sends this update message repeatedly, so the button follows page_ without ShowPage having to
// touch it.
long CPrintPreview::onUpdNext(FXObject* sender, FXSelector, void*) {
  sender->handle(this, FXSEL(SEL_COMMAND, page_ < PageCount() ? ID_ENABLE : ID_DISABLE), nullptr);
  return 1;
}

long CPrintPreview::onUpdPrev(FXObject* sender, FXSelector, void*) {
  sender->handle(this, FXSEL(SEL_COMMAND, page_ > 1 ? ID_ENABLE : ID_DISABLE), nullptr);
  return 1;
}

}  // namespace zyn::gui::manager
