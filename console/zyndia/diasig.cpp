// The dialog's Ctrl-C handler: it only stores two flags (async-signal
// safe); the automaton reads the fatal flag at its next row selection and
// the field logic ends a mask input on it.
#include "console/zyndia/diasig.h"

#include <signal.h>

#include "console/zyndia/libaut.h"

namespace {

volatile sig_atomic_t g_ctrl_c = 0;

void dia_sigint(int) {
  aut_fatal = 1;
  g_ctrl_c = 1;
}

}  // namespace

extern "C" int dia_catch_sigint(void) {
  struct sigaction sa {};
  sa.sa_handler = dia_sigint;
  (void)sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESETHAND: the next Ctrl-C finds it again; a read it interrupts ends
  if (sigaction(SIGINT, &sa, nullptr) != 0) return -1;
  return sigaction(SIGTERM, &sa, nullptr) != 0 ? -1 : 0;
}

extern "C" int dia_ctrl_c(void) { return g_ctrl_c != 0 ? 1 : 0; }
