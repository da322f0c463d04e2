/* The headers of the SEND, RECV and EERP commands and of the transfer
   statistics compile as C, and their functions link from C. */
#include <stddef.h>

#include "core/cmd/recveerp.h"
#include "core/cmd/sendcmd.h"
#include "core/corestart.h"
#include "core/monsvc/rpmstat.h"

int main(void) {
  if (zyn_core_start() != 0) return 99;  /* as every program starts the core */
  CMDHANDLER handlers[3] = {rpusnd, RECV, EERP};
  if (rpusnd_set_sender_user("cuser") != 0) return 1;
  if (rpusnd_sender_user() == NULL || rpusnd_sender_user()[0] != 'c') return 2;
  if (rpusnd_set_sender_user(NULL) != 0 || rpusnd_sender_user() != NULL) return 3;
  return handlers[0] != NULL && handlers[1] != NULL && handlers[2] != NULL && RPMSTAT_SEND == 1 &&
                 RPMSTAT_RING == 1000
             ? 0
             : 4;
}
