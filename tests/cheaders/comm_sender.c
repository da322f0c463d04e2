/* The sender's run and handler headers compile as C, with the termination
   codes, error numbers and sizes the program frame and the monitor use. */
#include "comm/session/rps.h"
#include "comm/session/rpsdata.h"
#include "comm/session/rpsfile.h"
#include "comm/session/rpsjob.h"

int main(void) {
  if (RPS_TC_OK != 0 || RPS_TC_NO_CONNECTION != 1 || RPS_TC_FORCED_END != 2 || RPS_TC_SIGINT != 3 ||
      RPS_TC_REFUSED != 4 || RPS_TC_SEND_ERROR != 5 || RPS_TC_INVALID_COMMAND != 6 || RPS_TC_CLOSEFILE_ERROR != 7 ||
      RPS_TC_INTERNAL != 99 || RPS_RC_BAD_CN != 53)
    return 1;
  if (RPS_ERR_CONNECT != 1 || RPS_ERR_NO_Z_REC != 12 || RPS_ERR_SEND != 13 || RPS_ERR_OPEN != 14 ||
      RPS_ERR_READ != 15 || RPS_ERR_CLOSE != 16 || RPS_ERR_SFNA_RETRY != 200 || RPS_ERR_SFNA != 300 ||
      RPS_ERR_EFNA != 400 || RPS_ERR_OTHER != 99)
    return 1;
  if (RPS_DSN_SIZE != 256 || RPS_BLOCK_SIZE != 50000) return 1;
  RPS_SENDJOB job;
  return sizeof job.Edsn_send == RPS_DSN_SIZE && sizeof job.Es_recf == 2 ? 0 : 1;
}
