/* The LU 6.2 driver's header compiles as C, with the record and the codes
   the line layer uses. */
#include <stddef.h>

#include "comm/drivers/lu62/rpll.h"

int main(void) {
  LuLineParms lu;
  if (sizeof lu.luname != 9 || sizeof lu.tpname != 65 || sizeof lu.password != 11) return 1;
  if (RPLL_RC_FAILED != 1 || RPLL_RC_NO_ENV != 99 || RPLL_SIDE_INFO_SIZE != 124) return 1;
  return sizeof RPLL_LOCAL_TP == 7 ? 0 : 1;
}
