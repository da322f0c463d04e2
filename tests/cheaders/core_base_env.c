/* The environment, data-set-name, parameter, user-exit, key-file and trace
   headers compile as C. */
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/paramfile.h"
#include "core/base/rpdprm.h"
#include "core/base/userexit.h"

int main(void) {
  lpenv_walk_fn walk = 0;
  rpdprm_print_fn print = 0;
  lpdiag_env_fn env = 0;
  return (walk == 0 && print == 0 && env == 0 && LPENV_GETENV == 1 && LPENV_LIST == 2 &&
          DSN_FULL == 7 && DSN_NEW_NAME == 15 && RPDPRM_FIXED == 4 &&
          PARAMFILE_ERR_REPLACE == 21700000 && LPENV_VALUE_SIZE == 256)
             ? 0
             : 1;
}
