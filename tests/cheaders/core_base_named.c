/* The unique-process, wake-up and stop-request headers compile as C. */
#include "core/base/rpxunq.h"
#include "core/base/stopreq.h"

/* Folds the comparisons into one exit status, 0 when all hold and 1 otherwise. The two function
   pointers stay null and are only compared, so no process name is taken. */
int main(void) {
  StopRequest who = STOPREQ_TRANSMITTER;
  int (*take)(int, const char *) = 0;
  int (*check)(int, int) = 0;
  return (take == 0 && check == 0 && who == 8 && STOPREQ_COMPROC == 0x10 &&
          RPXUNQ_TEST == 3 && RPX_WAKE_RELEASE == 2 && RPX_MONWAKE_NAME_SIZE == 255 &&
          STOPREQ_RC_STOP_NOW == 97 && STOPREQ_ERR_RCVACT_RESET == 19100000)
             ? 0
             : 1;
}
