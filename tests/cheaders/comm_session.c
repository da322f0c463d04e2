/* The sender's session headers (command stack, row cache, command
   selection, session entry) compile as C, with the operation codes, field
   numbers and sizes their callers use. */
#include "comm/session/rpscache.h"
#include "comm/session/rpscmd.h"
#include "comm/session/rpso.h"
#include "comm/session/rpssel.h"

int main(void) {
  if (RPSCMD_PUSH != 91 || RPSCMD_POP != 92 || RPSCMD_CLEAR != 96 || RPSCMD_EMPTY != 8) return 1;
  if (RPSCMD_NAME_SIZE != 12 || RPSCMD_PARAMS_SIZE != 100 || RPSCMD_EXIT_FATAL != 99) return 1;
  if (RPSCCH_NEW != 122 || RPSCCH_GET != 123 || RPSCCH_SET != 124 || RPSCCH_UPDATE != 125 || RPSCCH_END != 126)
    return 1;
  if (RPS_KT_CMDTYPE != 5 || RPS_XX_SIDDEST != 8 || RPS_KT_ERRORCODE != 27 || RPS_SK_CNTBYTE != 30) return 1;
  if (RPS_XX_ORIGINATOR != 42 || RPS_SK_CNSE != 45 || RPSCCH_NO_ROW != 20 || RPSCCH_READ_FAILED != -1) return 1;
  if (RPSSEL_FOUND != 1 || RPSSEL_FAILED != 99 || RPSSEL_ERR_NO_FILE != 13) return 1;
  if (RPSO_CONNECT != 1 || RPSO_ABORT != 9 || RPSO_LISTEN != 10 || RPSO_CHECK != 19 || RPSO_DUMP_SIZE != 1024)
    return 1;
  return 0;
}
