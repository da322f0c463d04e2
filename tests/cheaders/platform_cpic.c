/* The CPI-C kit's header compiles as C, with the sizes and codes of its
   callers; the program calls the kit it links. */
#include <stddef.h>

#include "platform/cpic/wcpic32.h"

int main(void) {
  WCPICDATA data;
  if (CPIC_SIDE_INFO_SIZE != 124 || CPIC_CONV_ID_SIZE != 8 || CPIC_LU_NAME_SIZE != 17) return 1;
  if (CM_DEALLOCATED_ABEND != 17 || CM_TPN_NOT_RECOGNIZED != 9 || ZYNCPIC_LINE_LOST != 95) return 1;
  if (CM_OPERATION_INCOMPLETE != 35 || CM_INCOMPLETE_DATA_RECEIVED != 3 || CM_CONFIRM_SEND_RECEIVED != 3) return 1;
  if (WinCPICStartup(1, &data) != 0 || data.wVersion != 1) return 1;
  return WinCPICCleanup() == 1 ? 0 : 1;
}
