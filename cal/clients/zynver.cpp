// zynver: the product's version line on standard output; its exit code is
// the number of characters written.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs("Usage: zynver\n  prints the product's version line; exit code: the characters written\n", stdout);
      return 0;
    }
  }
  const int written = std::printf("%s\n", "Zyntra5.07.16 OFTP file transfer server for Linux");
  return written < 0 ? 1 : written;
}
