// Key echo for the terminal tests: takes over the terminal, then writes the
// code of every key lpbkey gives, one a line, to the file named by the
// argument, until the key 'q'.  "ready" is the first line.
#include <cstdio>

#include "console/lpbkey.h"
#include "console/lpbtty.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zynkeyecho OUTPUT\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  if (lpbtty_open() != 0) return 99;
  std::fputs("ready\n", out);
  std::fflush(out);
  for (int16_t key = lpbkey(); key != 'q'; key = lpbkey()) {
    std::fprintf(out, "%d\n", key);
    std::fflush(out);
  }
  lpbtty_close();
  std::fclose(out);
  return 0;
}
