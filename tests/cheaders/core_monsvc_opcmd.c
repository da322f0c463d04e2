/* The operator-command headers compile as C. */
#include "core/monsvc/opconfig.h"
#include "core/monsvc/opexec.h"
#include "core/monsvc/ophold.h"
#include "core/monsvc/oplist.h"
#include "core/monsvc/opproc.h"
#include "core/monsvc/opsched.h"
#include "core/monsvc/stationrpt.h"

/* Null pointers of the two callback types show that the typedefs can be used from C without
   calling anything. One constant that differs turns the exit status from 0 to 1. */
int main(void) {
  rpm_line_fn line = 0;
  liststation_line_fn report = 0;
  return (line == 0 && report == 0 && MCID_OK_MAX == 11 && LISTST_LINE_SIZE == 2048 &&
          RPM_FLUSH_PARMS == 0x0004 && RPM_FLUSH_STATIONS == 0x0040 && RPM_SYSCMD_LIMIT == 300)
             ? 0
             : 1;
}
