/* The line checks, the protocol log and the session statistics compile as C. */
#include "comm/line/rplchk.h"
#include "comm/line/rplplog.h"
#include "comm/session/rpstat.h"

int main(void) {
  if (RPL_X25_TEXT_SIZE < 51) return 1;
  if (RPLPLOG_SEND != 4 || RPLPLOG_RECEIVE != 8 || RPLPLOG_CONNECT != 16 || RPLPLOG_DISCONNECT != 20) return 1;
  if (RPS_PANEL_RECORD_SIZE + 9 != 255 || RPS_SID_MAX != 16 || RPS_VDSN_MAX != 26) return 1;
  if (RPS_TEXT_TOO_LONG != 99 || RPSSAM_ERR_PARM != 6600000) return 1;
  return 0;
}
