/* The administration headers compile as C: their codes and callback types. */
#include <stddef.h>

#include "core/admin/defparms.h"
#include "core/admin/deldb.h"
#include "core/admin/dumpdrv.h"
#include "core/admin/dumpfmt.h"
#include "core/admin/dumpru.h"
#include "core/admin/initdb.h"
#include "core/admin/rpdlx.h"
#include "core/admin/schema.h"
#include "core/admin/stationfile.h"
#include "core/admin/transitfile.h"

/* A callback typedef whose signature changes is caught when main assigns these stubs to it, and
   main then calls them through the typedef pointers. The stubs return 0 for non-null arguments, so
   a sum of good calls stays false. Each later check has its own exit status, which tells which
   group of values differs. */
static int report(const char *line) { return line == NULL; }
static int listed(const char *sid, const char *name, const char *value) {
  return sid == NULL || name == NULL || value == NULL;
}

int main(void) {
  rpdist_report_fn r1 = report;
  rpditr_report_fn r2 = report;
  rpdlx_list_fn l = listed;
  rpdipr_opcmd_fn op = report;
  if (r1("x") || r2("x") || l("S", "N", "V") || op("sp X=1")) return 1;
  if (RPD_SCHEMA_TABLES != 39 || RPDIPR_COUNT != 125) return 3;
  /* The OR gives 15 only when the four flags together cover exactly the low four bits. A flag
     moved to 16, for example, would make the result differ and end the run with 7. */
  if (ZYNWDB_OPCMDS != 1 || (ZYNDUMPRU_RE | ZYNDUMPRU_BT | ZYNDUMPRU_JS | ZYNDUMPRU_STATIONS) != 15) return 7;
  if ((ZYNDEL_DB | ZYNDEL_LOG | ZYNDEL_TEMP | ZYNDEL_DB_KEEPENV) != 15) return 4;
  if (RPDIST_E_SID != 15700000 || RPDIST_E_NETID != 15800000 || RPDIST_E_PSW != 16000000) return 5;
  return RPDLX_NAME_MAX == 11 && RPDLX_VAL_MAX == 29 ? 0 : 6;
}
