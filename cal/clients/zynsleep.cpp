// zynsleep: waits the given number of milliseconds (for scripts).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  long long ms = 0;
  if (argc == 2) {
    char* end = nullptr;
    errno = 0;
    ms = std::strtoll(argv[1], &end, 10);
    // Missing digits, trailing text and out-of-range numbers all become 0, so "5s" brings up the
    // usage text just as a missing argument does, with exit code 0.
    if (end == argv[1] || *end != '\0' || errno != 0) ms = 0;
  }
  if (ms <= 0) {
    std::fputs("Usage:\nsleep given milliseconds\n\tcall: zynsleep x\n\t(x=sleeptime in millisecs)\n", stderr);
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}
