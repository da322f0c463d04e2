// Traces and error logs shared by the X.25 board and card drivers.
#include "comm/drivers/x25board/rplxx25trc.h"

#include <chrono>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "comm/line/rplchk.h"
#include "core/base/eventlog.h"
#include "core/base/prmget.h"
#include "core/tables/identity.h"
#include "platform/x25board/x25text.h"
#include "util/kox_fileio.h"

namespace {

// Gives the X.25 drivers their trace and error output, with helpers for time, pauses and
// hexadecimal text. x25trc_init stores the process name and the trace level that later calls read;
// until it has run the level is 0, so X25Trace and X25TraceDetail print nothing. Traces pass
// through vtrace to emit, while errors go through x25trc_message whatever the level. Sink, clock
// and sleep are replaceable hooks, and a null one selects the system's own means.
int16_t g_level = 0;
char g_name[32] = "";
x25trc_sink g_sink = nullptr;
x25trc_clock g_clock = nullptr;
x25trc_sleep g_sleep = nullptr;

void emit(const char *text) {
  if (g_sink != nullptr) {
    g_sink("", "", text);  // a test's trace
    return;
  }
  kox_fprintf(kox_stdout(), "X25: %s", text);
  rplLineLog(text);
}

void vtrace(int level, const char *fmt, va_list ap) {
  // Tested before formatting, so a suppressed trace costs no vsnprintf.
  if (g_level < level) return;
  char text[1025];
  std::vsnprintf(text, sizeof text, fmt, ap);
  emit(text);
}

}  // namespace

extern "C" {

int x25trc_init(const char *prefix) {
  // Set before the parameter is read, so messages carry the name even when the read fails with 99
  // and the level stays as it was.
  std::snprintf(g_name, sizeof g_name, "%s%s", prefix, zynid_pid_text());
  int32_t level = 0;
  if (zyn::base::param_int32("LITRACELVL", &level) != 0) return 99;
  // Clamped because a bare cast would wrap: 70000 becomes 32767 here instead of 4464.
  g_level = static_cast<int16_t>(level < INT16_MIN ? INT16_MIN : level > INT16_MAX ? INT16_MAX : level);
  return 0;
}

int16_t x25trc_level(void) { return g_level; }
const char *x25trc_process_name(void) { return g_name; }

void X25Trace(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vtrace(4, fmt, ap);
  va_end(ap);
}

void X25TraceDetail(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vtrace(7, fmt, ap);
  va_end(ap);
}

int x25trc_open_stop(int *stop, const char *who) {
  if (*stop == 0) *stop = rplOpenStopEvent();
  if (*stop != 0) return 0;
  char text[200];
  std::snprintf(text, sizeof text, "%s: rplOpenStopEvent failed rc = %d", who, 0);
  x25trc_message("X25_WARN", text);
  return -1;
}

void x25trc_message(const char *name, const char *text) {
  char cut[200];
  std::snprintf(cut, sizeof cut, "%s", text);
  if (g_sink != nullptr) {
    g_sink(name, g_name, cut);
    return;
  }
  (void)rpxlog("LINE", name, 2, g_name, cut, 0);
}

void NETX25_logError(const char *text) {
  // Only the extra copies depend on the level; the catalogue message below is issued in either
  // case.
  if (g_level > 1) {
    kox_fprintf(kox_stdout(), "%s\n", text);
    rplLineLog(text);
  }
  x25trc_message("X25_ERROR", text);
}

void NETX25_logCause(int cause, int diagnostic) {
  char text[200];
  std::snprintf(text, sizeof text, "NETX25:Cause = %d: %s, Diagnostic = %d", cause, x25b_cause_text(cause),
                diagnostic);
  if (g_level > 3) {
    kox_fprintf(kox_stdout(), "%s\n", text);
    rplLineLog(text);
  }
  x25trc_message("X25_ERROR", text);
}

int X25HexToBytes(const char *text, unsigned char *out, int room) {
  if (room > 0) std::memset(out, 0, static_cast<size_t>(room));
  const size_t n = text == nullptr ? 0 : std::strlen(text);
  if (n % 2 != 0) return 0;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The whole text is checked before the first byte is stored, so a bad last digit leaves out
  // zeroed rather than half filled.
  for (size_t i = 0; i < n; ++i)
    if (nibble(text[i]) < 0) return 0;
  int count = 0;
  for (size_t i = 0; i < n && count < room; i += 2)
    out[count++] = static_cast<unsigned char>(nibble(text[i]) << 4 | nibble(text[i + 1]));
  return count;
}

void x25trc_set_sink(x25trc_sink sink) { g_sink = sink; }
void x25trc_set_clock(x25trc_clock clock) { g_clock = clock; }
void x25trc_set_sleep(x25trc_sleep sleep) { g_sleep = sleep; }

void x25trc_pause_ms(int ms) {
  if (g_sleep != nullptr) {
    g_sleep(ms);
    return;
  }
  ::usleep(static_cast<useconds_t>(ms) * 1000);
}

int64_t x25trc_now_ms(void) {
  if (g_clock != nullptr) return g_clock();
  // The steady clock has no fixed epoch, so only differences between two readings mean anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int x25trc_timeout_ms(int32_t seconds) {
  if (seconds <= 0) return 60000;
  // The cap keeps the product inside an int: 2000000 seconds give 2000000000, while 2147484 times
  // 1000 would overflow.
  return seconds > 2000000 ? 2000000000 : seconds * 1000;
}

}  // extern "C"
