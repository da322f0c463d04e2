// The stop signals SIGINT and SIGTERM: one installation for the programs
// that end cleanly on them (see stopsig.h).
//
// Uses: sigaction, sigemptyset, sigaddset.
#include "platform/proc/stopsig.h"

#include <cerrno>
#include <initializer_list>

namespace zyn::proc {

int catch_stop_signals(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait returns with EINTR
  int first = 0;
  for (const int sig : {SIGINT, SIGTERM})
    if (::sigaction(sig, &sa, nullptr) != 0 && first == 0) first = errno;
  return first;
}

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace zyn::proc
