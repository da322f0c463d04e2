// Setting the transmitter's stop-listening event (an eventfd counter).
#include "comm/line/rplstopl.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

extern "C" {

int rplSetStopListenEvent(long handle) {
  if (handle <= 0 || handle > INT_MAX) return EBADF;
  const uint64_t one = 1;
  for (;;) {
    if (::write(static_cast<int>(handle), &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return 0;
    if (errno != EINTR) return errno != 0 ? errno : EIO;
  }
}

}  // extern "C"
