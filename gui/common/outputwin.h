// A window of ours in place of a console: it starts a program with its
// standard output and standard error going into the window's text and
// follows them until the program closes them.  The caller does not wait.
// User-interface thread only.
#ifndef ZYN_GUI_COMMON_OUTPUTWIN_H
#define ZYN_GUI_COMMON_OUTPUTWIN_H

#include <fx.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace zyn::gui {

class COutputWindow : public FXDialogBox {
  FXDECLARE(COutputWindow)
 protected:
  COutputWindow() = default;

 public:
  COutputWindow(FXWindow* owner, const std::string& title);
  ~COutputWindow() override;
  void create() override;
  // Starts path with args (args[0] the program's name) and shows the
  // window: 0, or the start's error (700000 plus the Windows number).
  int Start(const std::string& path, const std::vector<std::string>& args);
  std::string Text() const { return text_->getText().text(); }
  // True until the program's output ended and the program was reaped.
  bool Running() const { return pid_ > 0; }
  // The program's exit code once it ended, -1 before.
  int ExitCode() const { return code_; }
  long onOutput(FXObject*, FXSelector, void*);
  long onReap(FXObject*, FXSelector, void*);
  long onClose(FXObject*, FXSelector, void*);
  enum { ID_OUTPUT = FXDialogBox::ID_LAST, ID_REAP, ID_LAST };

 private:
  void StopReading();
  FXText* text_ = nullptr;
  std::unique_ptr<FXFont> font_;
  int fd_ = -1;
  pid_t pid_ = -1;
  int code_ = -1;
};

}  // namespace zyn::gui

#endif
