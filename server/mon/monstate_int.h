// What the monitor's modules share beyond monstate.h: the wake-up semaphore
// that the stop event posts.  C++ only; the monitor's thread.
#ifndef ZYN_SERVER_MON_MONSTATE_INT_H
#define ZYN_SERVER_MON_MONSTATE_INT_H

#include "platform/named/named.h"

namespace zyn::mon {

// Publishes the open semaphore (null withdraws it) for mon_stop_event_set.
void publish_wake_semaphore(zyn::named::WakeSemaphore* sem);

}  // namespace zyn::mon

#endif
