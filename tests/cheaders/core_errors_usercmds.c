/* The headers of the error tables and records, the user commands USER,
   RESENTR, SENDJOB, SETPARM, ACTIVATE, DELST and MODST, the cleanup and the
   post-processing results compile as C, and the records keep their sizes. */
#include <stddef.h>

#include "core/cmd/resentr.h"
#include "core/cmd/stationcmd.h"
#include "core/cmd/usercmd.h"
#include "core/monsvc/dbclean.h"
#include "core/monsvc/spout.h"
#include "core/tables/errrec.h"
#include "core/tables/fkfs.h"

int main(void) {
  FKelem fk;
  FSelem fs;
  ERRINFO info;
  RPMDCM_ITEM item;
  fk.next = NULL;
  fs.next = NULL;
  if (sizeof fk.ERRMSG != 1025 || sizeof fk.DTCREATED != 20 || sizeof fs.SID != 17) return 1;
  if (sizeof info.ERRMSG != 256 || sizeof info.DTCREATED != 20) return 2;
  if (sizeof item != 28 || sizeof item.DTDONE != 20) return 3;
  return RPMDB_SPOUT_MAX == 1024 ? 0 : 4;
}
