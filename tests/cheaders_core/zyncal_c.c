/* The call interface as a C program sees it: the public header compiles as
   C, and a fresh installation is opened, a command text runs through the
   exported command function, a parameter is read and written, and the
   database is closed again. */
#define _XOPEN_SOURCE 700
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "c_check.h"
#include "core/base/lpstr.h"
#include "core/cmd/zyncal.h"
#include "core/corestart.h"
#include "core/tables/btav.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/okecbb.h"
#include "core/tables/pt.h"
#include "core/tables/ri.h"

_Static_assert(sizeof(ZynCalSendEntry) == 884, "send entry record");
_Static_assert(sizeof(ZynCalResidentEntry) == 982, "receive entry record");
_Static_assert(sizeof(KeyEntry) == 328, "key record");
_Static_assert(sizeof(ZYNCMD) == 4 && sizeof(ZYNCMD2) == 24, "command state records");

int main(void) {
  if (zyn_core_start() != 0) return 99;  /* as every program starts the core */
  char text[2048];
  const int installed = zyntest_c_install("c-pw-1", NULL, NULL);
  if (installed != 0) return installed;

  check(zyncalInit() == 0, "zyncalInit");
  check((createPTtable() | createBTtable() | createKTtable() | createOKtable() | createLCtable() |
         createRItable()) == 0,
        "tables");
  int32_t first = 100;
  check(insLCelem(&first) == 0, "LC");
  add_parm("LID", 1, 17, "CSTATION");
  add_parm("OKPRIO", 8, 4, "10");
  add_parm("ACCEPTUNKNOWNUSER", 4, 4, "0");
  set_priv("A");

  /* A command text through the exported command function. */
  const char *cmd = "OPCMD CMD='listcmd'";
  int32_t len = (int32_t)strlen(cmd), cap = (int32_t)sizeof text, cn = 0;
  char cls = 0;
  check(zyncal(cmd, &len, &cls, text, &cap, &cn) == 0, "zyncal");
  check(cls == 'I', "reply class");
  check(strcmp(text, "Command executed: OPCMD") == 0, "reply text");
  check(cn == 101, "command number");
  ZYNCMD state;
  check(zynlistcmd(cn, &state) == 0 && state.status == 'q', "command state");

  /* A parameter read and written. */
  PTelem p;
  memset(&p, 0, sizeof p);
  check(zynGetParm("lid", &p) == 0 && strcmp(p.VAL, "CSTATION") == 0, "zynGetParm");
  strcpy(p.VAL, "CHANGED");
  check(zynWriteParm("LID", &p) == 0, "zynWriteParm");
  memset(&p, 0, sizeof p);
  check(zynGetParm("LID", &p) == 0 && strcmp(p.VAL, "CHANGED") == 0, "value written");
  check(zynGetParm("ABCDEFGHIJKLMNOPQRSTU", &p) == ZYNCAL_PARAMETER_CHECK, "long name");

  check(zyncalUninit() == 0, "zyncalUninit");

  zyntest_c_uninstall();
  return failures == 0 ? 0 : 1;
}
