// zyncom: the communication program.  It carries one OFTP session as a
// sender (/A, /S), a receiver (/P with the transmitter's listener
// arguments) or a connection check (/C); see comm/session/rpcom.h.
#include <cstdio>

#include "comm/session/rpcom.h"
#include "core/corestart.h"

int main(int argc, char **argv) {
  (void)zyn_core_start();  // always 0
  const int code = zyncom_main(argc, argv);
  if (code >= 0 && code <= 254) return code;
  // Only 8 bits of an exit status survive: larger codes are told first.
  std::fprintf(stderr, "exit code %d\n", code);
  return 255;
}
