// A program in a terminal of its own for the tests of the console
// programs: a detached tmux session (own server socket in a temporary
// directory) of a given size runs one shell command; the test types keys
// into it and reads the screen back.  The session is ended with the object.
// Skip a test when tmux is missing (Tmux::available()).
#ifndef ZYN_TESTS_SUPPORT_TMUX_H
#define ZYN_TESTS_SUPPORT_TMUX_H

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zyn::test {

class Tmux {
 public:
  Tmux() = default;
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  static bool available();
  // text in single quotes for the shell.
  static std::string quote(const std::string& text);

  // Starts command (a shell command line) in a session of cols x rows.
  // When it ends its exit code is kept (exit_code) and the terminal stays
  // as the command left it.  False when tmux cannot start.
  bool start(const std::string& command, int cols = 80, int rows = 25);

  // The screen as text: rows lines of at most cols characters (trailing
  // blanks dropped), each ended by a line end; with attributes the escape
  // sequences of the colours and reverse video are kept.
  std::string screen(bool attributes = false) const;
  // One row of the screen (0-based), trailing blanks dropped.
  std::string row(int n) const;
  // Waits at most timeout_ms until the screen holds text (or pred holds);
  // whether it came.
  bool wait_for(const std::string& text, int timeout_ms = 10000) const;
  bool wait_until(const std::function<bool(const std::string& screen)>& pred, int timeout_ms = 10000) const;
  // Sends tmux key names ("Enter", "F3", "C-j", "NPage" ...), separated by
  // blanks, or a literal text.
  void keys(const std::string& names) const;
  void type(const std::string& text) const;
  // The cursor's 0-based column and row.
  std::pair<int, int> cursor() const;
  // The process id of the shell that runs the command (0 when unknown).
  int pid() const;
  // Waits at most timeout_ms for the command's end: its exit code, -1 when
  // it did not end.
  int exit_code(int timeout_ms = 10000) const;

 private:
  std::string tmux() const;
  std::string run(const std::string& args) const;

  TempDir tmp_;
  std::string socket_;
  std::string status_;
};

}  // namespace zyn::test

#endif
