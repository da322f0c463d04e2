/* The headers of the command ends and due commands compile as C, and their
   records keep their fields. */
#include "core/monsvc/cmdend.h"
#include "core/monsvc/cmdendreq.h"
#include "core/monsvc/duecmds.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/endstats.h"
#include "core/monsvc/endwork.h"
#include "core/monsvc/notify.h"
#include "core/monsvc/serialend.h"

int main(void) {
  DNCSENTRY e;
  SENDJOBPARAMS p;
  ACCREC a;
  e.cn = 1;
  e.priority = 2;
  e.word = 0;
  p.bytes = -1;
  a.ACCT = 0;
  a.CNTBYTE = 5;
  return (e.cn == 1 && e.priority == 2 && sizeof e.s_cn == 12 && p.bytes == -1 && sizeof p.vdsn == 27 &&
          a.CNTBYTE == 5 && RPXEC_PENDING == 12 && RPMDNCS_CACHE_CLEAN == 1000)
             ? 0
             : 1;
}
