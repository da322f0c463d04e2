/* The statement-execution, severe-error and hex-dump headers compile as C. */
#include "core/base/hexdump.h"
#include "core/db/exec.h"
#include "core/db/severe.h"

/* Sets one field in each record type and turns the results into the exit status. Fields set to
   zero are summed, and 1 is added when a constant differs, so 0 means that everything holds. */
int main(void) {
  VALUE v;
  EXPRNODE n;
  STMT st;
  SQLDA da;
  CURSOR cur;
  COLREF ref;
  ORDERITEM item;
  TRANSENTRY te;
  v.i_null = 0;
  n.i_kind = EXPR_EQ;
  st.i_kind = STMT_SELECT;
  da.i_cap = SQLDA_MAX;
  cur.i_open = 0;
  ref.p_cd = 0;
  item.i_asc = 1;
  te.l_rc = 0;
  return (v.i_null + cur.i_open + (int)te.l_rc + (ref.p_cd == 0 ? 0 : 1)) +
         (n.i_kind == 0x8000 && st.i_kind == 16 && da.i_cap == 30 && item.i_asc == 1 && LPDUMP_COLUMNS == 1 &&
                  ISA_LOG_NOT_CONNECTED == 4000000
              ? 0
              : 1);
}
