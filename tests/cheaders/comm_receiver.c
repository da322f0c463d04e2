/* The receiver's headers (frame, start of file, data and end of file)
   compile as C, with the indication codes, states, results and refusal
   causes their callers use. */
#include "comm/session/rpr.h"
#include "comm/session/rprdat.h"
#include "comm/session/rprsta.h"

int main(void) {
  if (RPR_CONNECT != 10 || RPR_TEXT != 11 || RPR_STARTFILE != 12 || RPR_DATA != 13 || RPR_ENDFILE != 14) return 1;
  if (RPR_CD != 15 || RPR_EERP != 16 || RPR_RELEASE != 17 || RPR_ABORT != 18) return 1;
  if (RPR_ST_IDLE != 0 || RPR_ST_CONNECTED != 11 || RPR_ST_RECEIVING != 13 || RPR_ST_ENDED != 99 ||
      RPR_ST_FAILED != -1)
    return 1;
  if (RPR_RC_BASE != 1000 || RPR_RC_WRITE != 1008 || RPR_RC_INV_INDICATOR != 1050 || RPR_RC_INCONS_DB != 1052 ||
      RPR_RC_NAME != 1099 || RPR_RC_LINELOG != 99)
    return 1;
  if (RPR_CAUSE_FORMAT != 4 || RPR_CAUSE_LRECL != 5 || RPR_CAUSE_SPACE != 6 || RPR_CAUSE_RECORDS != 10 ||
      RPR_CAUSE_BYTES != 11 || RPR_CAUSE_WRITE != 12 || RPR_CAUSE_DUPLICATE != 13 || RPR_CAUSE_OTHER != 99)
    return 1;
  RprHeaderReader reader = 0;
  return reader == 0 && sizeof(SessionStartFileParms) > 0 ? 0 : 1;
}
