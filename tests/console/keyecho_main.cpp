// Key echo for the terminal tests: takes over the terminal, then writes the
// code of every key lpbkey gives, one a line, to the file named by the
// argument, until the key 'q'.  "ready" is the first line.  -I SCRIPT
// replays a keystroke script first.  -T draws a normal text top left, a
// reverse one cut at the right edge of the last row and puts the cursor at
// column 3, row 7; the key 'c' then clears the screen.
#include <cstdio>
#include <string>

#include "console/lpbkey.h"
#include "console/lpbtty.h"

int main(int argc, char** argv) {
  bool draw = false;
  if (argc == 3 && std::string(argv[1]) == "-T") {
    draw = true;
    ++argv;
    --argc;
  }
  if (argc == 4 && std::string(argv[1]) == "-I") {
    lpbkey_set_replay(std::fopen(argv[2], "r"));
    if (lpbkey_replay() == nullptr) return 1;
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    std::fputs("usage: zynkeyecho [-I SCRIPT] OUTPUT\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  if (lpbtty_open() != 0) return 99;
  if (draw) {
    lpbtty_text(0, 0, "normal", 6, LPBTTY_ATTR_NORMAL);
    lpbtty_text(70, 24, "reverse text", 12, LPBTTY_ATTR_REVERSE);
    lpbtty_cursor(3, 7);
    lpbtty_refresh();
  }
  std::fputs("ready\n", out);
  std::fflush(out);
  for (int16_t key = lpbkey(); key != 'q'; key = lpbkey()) {
    std::fprintf(out, "%d\n", key);
    std::fflush(out);
    if (draw && key == 'c') {
      lpbtty_clear();
      lpbtty_refresh();
    }
  }
  lpbtty_close();
  std::fclose(out);
  return 0;
}
