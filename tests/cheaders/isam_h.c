/* The ISAM and catalogue headers compile as C (types and constants only;
   the functions live in the static core). */
#include <stddef.h>

#include "core/db/catalog.h"
#include "core/db/isam.h"
#include "core/db/isam_data.h"

int main(void) {
  TABSPEC ts;
  COLDESC cd;
  if (sizeof ts.s_creator != 11 || sizeof ts.s_tabname != 11) return 1;
  if (sizeof cd.s_colname != 11) return 2;
  if (OK != 1 || I_ERROR != -1 || FOUND != 2 || BOI != -2 || EOI != -3) return 3;
  if (ISA_CHECK_TAB != 0x111 || ISAM_HOLE_SIZE_KEY != 0xFF || ISAM_HOLE_OFFSET_KEY != 0xFE) return 4;
  return 0;
}
