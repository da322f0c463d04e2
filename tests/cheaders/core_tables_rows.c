/* The row-record headers of the send, receive, rule, station, routing, user
   and identity tables compile as C, with the field sizes of their tables
   (types only; the functions live in the static core). */
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/js.h"
#include "core/tables/qsqe.h"
#include "core/tables/re.h"
#include "core/tables/routing.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/sl.h"
#include "core/tables/ss.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"

int main(void) {
  SEelem se;
  SKelem sk;
  IEelem ie;
  OPelem op;
  LUelem lu;
  TTelem tt;
  LDelem ld;
  if (sizeof se.CIDSENDER != 12 || sizeof se.ACCTSENDER != 21 || sizeof se.DTSCHEDUSR != 20) return 1;
  if (sizeof sk.CNTBYTE != 8 || sizeof sk.DTAVAIL != 20 || sizeof sk.DSNTEMP != 255) return 2;
  if (sizeof ie.CNTBYTE != 8 || sizeof ie.FLAGZREC != 2 || sizeof ie.INFOTYPE != 2) return 3;
  if (sizeof op.ODETTEID != 26 || sizeof op.CODEIN != 5 || sizeof op.RETRY != 20) return 4;
  if (sizeof lu.PASSWORD != 11 || sizeof lu.FLGCONV != 2) return 5;
  if (sizeof tt.KEY != 129 || sizeof tt.TEXT != 1025 || sizeof ld != 4) return 6;
  if (RE_FLUSH_BIT != 0x4000 || JS_FLUSH_BIT != 0x0400) return 7;
  return 0;
}
