/* The OFTP engine's numbers and command formats compile as C. */
#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rpofmt.h"

int main(void) {
  enum RpoEvent ev = ABORT_IND;
  enum RpoState st = RPO_ST_CHECK_RELEASED;
  if (ev != 18 || st != 29 || RPO_RC_SFNA_99 != 199 || RPO_ACT_DISCONNECT_IND != 209) return 1;
  if (RPOFMT_SSID_LEN != 61 || RPOFMT_XSFID_LEN != 255 || RPOFMT_ESID_LEN != 4) return 1;
  if (RPOFMT_SSID_PSWD_OFF + RPOFMT_SSID_PSWD_LEN != 35) return 1;
  return 0;
}
