/*
 * Runs a program and shows what it prints in a read-only text. Start launches the program and
 * registers the read end of its output pipe with the FOX loop, which calls onOutput whenever data
 * is ready. End of file or a read error stops the reading and passes control to onReap, which
 * polls by timer until the exit status can be collected. fd_ and pid_ record what is still open,
 * each -1 when there is nothing.
 */
#include "gui/common/outputwin.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "gui/common/spawn.h"

namespace zyn::gui {
namespace {
constexpr FXuint kReapRetryMs = 100;
}  // namespace

// clang-format off
FXDEFMAP(COutputWindow) kOutputMap[] = {
  FXMAPFUNC(SEL_IO_READ, COutputWindow::ID_OUTPUT, COutputWindow::onOutput),
  FXMAPFUNC(SEL_TIMEOUT, COutputWindow::ID_REAP, COutputWindow::onReap),
  FXMAPFUNC(SEL_CLOSE, 0, COutputWindow::onClose),
};
// clang-format on
FXIMPLEMENT(COutputWindow, FXDialogBox, kOutputMap, ARRAYNUMBER(kOutputMap))

COutputWindow::COutputWindow(FXWindow* owner, const std::string& title)
    : FXDialogBox(owner, title.c_str(), DECOR_ALL, 0, 0, 640, 400) {
  auto* frame = new FXVerticalFrame(this, FRAME_SUNKEN | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  text_ = new FXText(frame, nullptr, 0, TEXT_READONLY | TEXT_WORDWRAP | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  font_ = std::make_unique<FXFont>(getApp(), "courier", 10);
  text_->setFont(font_.get());
}

COutputWindow::~COutputWindow() {
  // A timer still pending would otherwise fire into a destroyed object.
  getApp()->removeTimeout(this, ID_REAP);
  StopReading();
  // The program is not ours to end: one still running goes on; one that
  // has ended is reaped.
  if (pid_ > 0) (void)::waitpid(pid_, nullptr, WNOHANG);
}

void COutputWindow::create() {
  FXDialogBox::create();
  font_->create();
}

int COutputWindow::Start(const std::string& path, const std::vector<std::string>& args) {
  int error = 0;
  int fd = -1;
  const pid_t pid = StartProgramWithOutput(path, args, &fd, &error);
  if (pid < 0) return error;
  pid_ = pid;
  fd_ = fd;
  code_ = -1;
  getApp()->addInput(fd_, INPUT_READ, this, ID_OUTPUT);
  // id() is zero until the window exists on the display, so only the first start creates it.
  if (!id()) create();
  show(PLACEMENT_OWNER);
  return 0;
}

void COutputWindow::StopReading() {
  if (fd_ < 0) return;
  // Unregister before closing, or the loop would go on watching a dead descriptor number. The -1
  // below makes a second call harmless.
  getApp()->removeInput(fd_, INPUT_READ);
  ::close(fd_);
  fd_ = -1;
}

long COutputWindow::onOutput(FXObject*, FXSelector, void*) {
  char buf[4096];
  // One read per event: the pipe is blocking, so another read could freeze the interface. Bytes
  // left over trigger the handler again.
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    text_->appendText(buf, static_cast<FXint>(n));
    text_->makePositionVisible(text_->getLength());
    return 1;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 1;
  StopReading();
  return onReap(nullptr, 0, nullptr);
}

long COutputWindow::onReap(FXObject*, FXSelector, void*) {
  if (pid_ <= 0) return 1;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) {
    // The output ended before the program: ask again shortly.
    getApp()->addTimeout(this, ID_REAP, kReapRetryMs);
    return 1;
  }
  // A program that exits with 3 gives 3; one killed by signal 9 gives 128 + 9 = 137.
  code_ = r < 0 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  pid_ = -1;
  return 1;
}

// Closing only hides the window; the input and timer stay registered, so output is still
// collected.
long COutputWindow::onClose(FXObject*, FXSelector, void*) {
  hide();
  return 1;
}

}  // namespace zyn::gui
