/* The line layer's, the online transformation's, the TCP/IP driver's, the
   socket utilities', the line checks', the protocol log's and the session
   statistics' headers compile as C, with the record sizes and numbers their
   callers use. */
#include <stddef.h>

#include "comm/line/rpl.h"
#include "comm/line/rplchk.h"
#include "comm/line/rplcrypt.h"
#include "comm/line/rplplog.h"
#include "comm/line/rpltcp.h"
#include "comm/line/rpltsock.h"
#include "comm/session/rpstat.h"

int main(void) {
  TcpLineParms t;
  RplLineDriver d;
  if (sizeof t.SID != 17 || sizeof t.INADDR != 64 || sizeof t.LOCAL_INADDR != 64) return 1;
  if (offsetof(RplLineDriver, connect) == offsetof(RplLineDriver, send)) return 1;
  (void)d;
  if (RPL_RC_BAD_PROTOCOL != 2000301 || RPL_WORK_BUFFER != 110000 || RPL_EXIT_NO_TC != 28) return 1;
  if (RPLT_HEADER_SIZE != 4 || RPLT_HEADER_VERSION != 0x10 || RPLT_RC_TOO_LONG != 2000216) return 1;
  if (RPLT_RC_RECEIVE != 2000207 || RPLT_RC_STOP != 97 || RPLT_RC_TIMEOUT != 96) return 1;
  if (RPL_X25_TEXT_SIZE < 51) return 1;
  if (RPL_SE_COMPRESS != 180000000 || RPL_SE_UNCOMPRESS != 100000099 || RPLCRYPT_WORK_BUFFER != RPL_WORK_BUFFER) return 1;
  if (RPLPLOG_SEND != 4 || RPLPLOG_RECEIVE != 8 || RPLPLOG_CONNECT != 16 || RPLPLOG_DISCONNECT != 20) return 1;
  if (RPS_PANEL_RECORD_SIZE + 9 != 255 || RPS_SID_MAX != 16 || RPS_VDSN_MAX != 26) return 1;
  if (RPS_TEXT_TOO_LONG != 99 || RPSSAM_ERR_PARM != 6600000) return 1;
  return 0;
}
