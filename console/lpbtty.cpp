// The terminal layer over ncursesw.
#include "console/lpbtty.h"

#include <curses.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Every function that draws, moves the cursor or refreshes does nothing while this is false;
// lpbtty_getkey and lpbtty_message use standard input and output instead. It becomes true only
// once the terminal has passed the size check.
bool g_open = false;
bool g_hooks = false;

void restore_at_exit() { lpbtty_close(); }

// The default action is put back and the signal raised again, so the parent process sees an end by
// that signal and not an exit code.
void restore_on_signal(int sig) {
  if (g_open) (void)endwin();
  g_open = false;
  (void)::signal(sig, SIG_DFL);
  (void)::raise(sig);
}

// Runs after the first successful open; g_hooks keeps a later reopen from registering the exit
// function twice.
void install_hooks() {
  if (g_hooks) return;
  g_hooks = true;
  (void)std::atexit(restore_at_exit);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV}) {
    struct sigaction old {};
    // sigaction with a null new action only reads the present one. A signal that is ignored or
    // already handled keeps its setting.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) (void)::signal(sig, restore_on_signal);
  }
}

chtype attr_of(int attr) { return attr == LPBTTY_ATTR_REVERSE ? A_REVERSE : A_NORMAL; }

}  // namespace

extern "C" int lpbtty_open(void) {
  if (g_open) return 0;
  (void)std::setlocale(LC_ALL, "");
  // newterm returns null on failure, where initscr would end the process, so the caller gets its
  // 99.
  if (::isatty(STDIN_FILENO) == 0 || newterm(nullptr, stdout, stdin) == nullptr) {
    std::fputs("The console needs a terminal.\n", stderr);
    return 99;
  }
  // LINES and COLS are valid only after newterm. endwin comes before the message so that it
  // appears on the normal screen.
  if (LINES < LPBTTY_ROWS || COLS < LPBTTY_COLS) {
    (void)endwin();
    std::fprintf(stderr, "The terminal has %d x %d cells; the console needs %d x %d.\n", COLS, LINES, LPBTTY_COLS,
                 LPBTTY_ROWS);
    return 99;
  }
  g_open = true;
  install_hooks();
  (void)cbreak();
  (void)noecho();
  (void)nonl();
  (void)keypad(stdscr, TRUE);
  (void)set_escdelay(25);
  lpbtty_clear();
  lpbtty_refresh();
  return 0;
}

extern "C" void lpbtty_close(void) {
  if (!g_open) return;
  g_open = false;
  (void)endwin();
}

extern "C" int lpbtty_is_open(void) { return g_open ? 1 : 0; }

extern "C" void lpbtty_clear(void) {
  if (!g_open) return;
  (void)attrset(A_NORMAL);
  for (int row = 0; row < LPBTTY_ROWS; ++row) (void)mvhline(row, 0, ' ', LPBTTY_COLS);
  (void)move(0, 0);
}

extern "C" void lpbtty_text(int col, int row, const char *text, int len, int attr) {
  if (!g_open || text == nullptr || row < 0 || row >= LPBTTY_ROWS || col < 0 || col >= LPBTTY_COLS) return;
  int n = 0;
  while (n < len && text[n] != '\0') ++n;
  // Clips at column 80, as curses would otherwise wrap or write beyond the area: col 75 with 10
  // characters writes 5. A negative len has given n = 0, not the -1 that curses takes as the whole
  // string.
  if (n > LPBTTY_COLS - col) n = LPBTTY_COLS - col;
  (void)attrset(attr_of(attr));
  (void)mvaddnstr(row, col, text, n);
  (void)attrset(A_NORMAL);
}

extern "C" void lpbtty_cursor(int col, int row) {
  if (g_open) (void)move(row, col);
}

extern "C" void lpbtty_refresh(void) {
  if (g_open) (void)refresh();
}

extern "C" int lpbtty_getkey(void) {
  if (!g_open) {
    int c = std::getchar();
    // ERR is also what getch returns when it has no key, so callers test one value in both modes.
    return c == EOF ? ERR : c;
  }
  return getch();
}

extern "C" void lpbtty_message(const char *text) {
  if (g_open) {
    (void)addstr(text);
    (void)refresh();
    return;
  }
  std::fputs(text, stdout);
  std::fflush(stdout);
}
