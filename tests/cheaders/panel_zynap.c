/* The panel client's header compiles as C: the record and its sizes as a C
   caller sees them. */
#include "panel/zynap.h"

int main(void) {
  ActiveLine l = {0};
  l.recordType = 'H';
  l.stationId[0] = PANEL_SID_FIELD;
  l.credit = -1;
  return (PANEL_FRAME_SIZE == PANEL_RECORD_SIZE + 2 && sizeof l.stationId == PANEL_SID_FIELD &&
          sizeof l.virtualFileName == PANEL_VDSN_FIELD && sizeof l.spareText == PANEL_SPARE_SIZE &&
          RPA_INCOMPLETE == 6220000 && l.credit < 0)
             ? 0
             : 1;
}
