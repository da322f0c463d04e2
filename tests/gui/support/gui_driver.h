// The graphical programs' test driver: an Xvfb of its own per test (a free
// display, no TCP), a FOX application on it, and in-process steps on widgets
// by resource id (type, press, pick a command, double-click a list line),
// answers to message boxes, modal runs with a script, and PNG screenshots in
// the build's test-artifacts/.  One test at a time per process.
#ifndef ZYN_TESTS_GUI_SUPPORT_GUI_DRIVER_H
#define ZYN_TESTS_GUI_SUPPORT_GUI_DRIVER_H

#include <gtest/gtest.h>
#include <fx.h>
#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/common/msgbox.h"
#include "tests/support/temp_dir.h"

namespace zyn::test::gui {

// An Xvfb server on a display number it chose itself (-displayfd).
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // ":N", empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A box the driver saw, and what it answered.
struct SeenBox {
  std::string title;
  std::string text;
  zyn::gui::BoxIcon icon;
  int answer;
};

// The fixture: HOME in a temporary directory (FXRegistry writes there), an
// Xvfb, an FXApp of vendor "morvel" on it; the English strings.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  FXApp* app() { return app_.get(); }
  // Processes what is pending (paints, layouts) until the queue is quiet.
  void Settle();

  // Runs what is due (events, timers, inputs) until done() holds, at most
  // timeout_ms; whether it held.
  bool RunUntil(const std::function<bool()>& done, int timeout_ms = 10000);

  // Steps on widgets by id below root.  Each fails the test when the id is
  // not found.
  FXWindow* Find(FXWindow* root, int id);
  // Types text (UTF-8) into the control as key presses through the control's
  // top-level window, after giving it the focus.
  void Type(FXWindow* root, int id, const std::string& text);
  // Presses a button, or gives a menu or toolbar command: the command its
  // target receives from a click.
  void Press(FXWindow* root, int id);
  // Real X key events through xdotool (XTEST) after focusing window:
  // keys as xdotool names them ("ctrl+e", "Return"); false when xdotool
  // failed.  For what must come from the server, not from FOX's own calls.
  bool XdotoolKeys(FXWindow* window, const std::string& keys);
  // Double-clicks line index of the list id.
  void DoubleClick(FXWindow* root, int id, int index);

  // The next boxes are answered in order with these answers (BoxAnswer); a
  // box without an answer left is answered with Cancel (or OK when it has
  // only OK) and fails the test.  Each box gets a screenshot.
  void AnswerBoxes(std::vector<int> answers);
  const std::vector<SeenBox>& Boxes() const { return seen_; }

  // Runs run() (which enters a modal loop, e.g. a dialog's Execute) with
  // script executed inside that loop once the window is up; run's result.
  int RunModal(const std::function<int()>& run, const std::function<void()>& script);

  // The window as the screen shows it, kept as test-artifacts/<suite>.<test>-<name>.png.
  std::unique_ptr<FXImage> Screenshot(FXWindow* window, const std::string& name);
  // The colour of a pixel of a screenshot.
  static FXColor PixelAt(const FXImage& image, FXint x, FXint y);

  TempDir temp_;

 private:
  void OnBox(const zyn::gui::BoxInfo& info);
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<FXApp> app_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  std::deque<int> answers_;
  std::vector<SeenBox> seen_;
  int shots_ = 0;
};

}  // namespace zyn::test::gui

#endif
