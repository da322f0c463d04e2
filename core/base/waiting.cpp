// Waiting functions: lpwait and lpwait_ms pause the process, and
// lpwait_gethostbyname retries the resolver while it fails for the time
// being.
//
// The pauses take 16-bit arguments, as their callers pass them; a negative
// value (a caller's number above 32767 arrives so) does not wait at all,
// instead of waiting for an unbounded time.  Interrupted sleeps go on for
// the rest of their time.  The look-up retries only the resolver's
// temporary failure (TRY_AGAIN), with pauses of 11 ms, 12 ms ... 111 ms,
// so an unknown host is reported at once.
//
// Uses: util/kox_dattim (kox_sleep), core/base/lpdiag (trace points).
#include "core/base/waiting.h"

#include <cerrno>
#include <ctime>

#include "core/base/lpdiag.h"
#include "util/kox_dattim.h"

namespace {

constexpr int kMaxRetries = 101;
constexpr short kFirstPauseMs = 11;

}  // namespace

extern "C" {

int lpwait(short seconds) {
  if (seconds > 0) (void)kox_sleep(seconds);  // always 0
  return 0;
}

int lpwait_ms(short milliseconds) {
  if (milliseconds <= 0) return 0;
  struct timespec ts {milliseconds / 1000, (milliseconds % 1000) * 1000000L}, rem{};
  while (nanosleep(&ts, &rem) != 0 && errno == EINTR) ts = rem;
  return 0;
}

struct hostent* lpwait_gethostbyname(const char* host) {
  if (host == nullptr) return nullptr;
  for (int retry = 0;; ++retry) {
    errno = 0;
    struct hostent* entry = gethostbyname(host);
    if (entry != nullptr) return entry;
    if (h_errno != TRY_AGAIN || retry == kMaxRetries) break;
    (void)lpwait_ms(static_cast<short>(kFirstPauseMs + retry));
  }
  LPDIAG("lpxlib", "t", 2, "gethostbyname ( %s ) failed with errno %d ", host, h_errno);
  return nullptr;
}

}  // extern "C"
