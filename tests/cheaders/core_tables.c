/* The table-layer headers compile as C: row records, codes and bits. */
#include <stddef.h>

#include "core/base/rpdprm.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/okecbb.h"
#include "core/tables/pt.h"
#include "core/tables/ri.h"
#include "core/tables/tabfw.h"

/* Compares field sizes, flag bits and result codes with the numbers expected of them, one exit
   status per group. The row records are mostly left unset, because sizeof does not read them and
   only the fields written here are compared or linked. */
int main(void) {
  KTelem kt;
  RIelem ri;
  PTelem pt;
  LCelem lc;
  OKelem ok;
  ECelem ec;
  BBelem bb;
  RPDPRM_ROW row;
  kt.next = NULL;
  ri.next = NULL;
  pt.next = NULL;
  ok.next = NULL;
  ec.next = NULL;
  bb.next = NULL;
  lc.CN = 1;
  row.type = 1;
  if (sizeof kt.STATUS != 3 || sizeof kt.DTCREATED != TAB_DATE_SIZE || sizeof ri.MNAME != 128) return 1;
  if (sizeof pt.NAME != 20 || sizeof pt.VAL != 40 || sizeof ok.TEXTOK != 255 || sizeof bb.SID != 17) return 2;
  /* The parameter row's value is compared with pt.VAL instead of a number. The check above fixes
     pt.VAL at 40, so both must be 40 bytes. */
  if (sizeof ec.STATUSCN != 2 || sizeof row.val != sizeof pt.VAL) return 3;
  if (RI_FLUSH_PARAMS != 0x0004 || RI_FLUSH_STATIONS != 0x0040 || RI_FLUSH_JS != 0x0400 || RI_FLUSH_RE != 0x4000)
    return 4;
  if (RPDSQL_NO_ROW != 24200000 || DBI_E_NO_DUP != 256274 || PT_DB_NOT_OPEN != 999102 || LC_FORCED_EXIT != 99)
    return 5;
  return (lc.CN == 1 && row.type == 1 && ZYNID_NODENAME_MAX == 127) ? 0 : 6;
}
