/* The SQL entry point, front-end and utility headers compile as C. */
#include "core/db/rpdsql.h"
#include "core/db/sqlfront.h"
#include "core/db/sqlutil.h"

/* The call interface's signatures: a redeclaration that differs does not
   compile. */
int rpdsql(const char *piece, ...);
int rpdsql_v(const void *const *items, size_t n);
int rpddcn(int32_t *number);
HOSTVAR *lpdbi_int(int32_t *address);
int sqlSetAutocommOff(void);
int lpdbi(int backend, const char *text, va_list *descriptors);

int main(void) {
  HOSTVAR hv;
  hv.i_inuse = 0;
  hv.i_type = HV_INT;
  hv.p_var = 0;
  return (hv.i_type == 4 && HV_CHAR == 1 && HV_FLOAT == 2 && HV_SHORT == 8 && RPDSQL_NO_ROW == 24200000 &&
          LPDBI_E_SYNTAX == 24201001 && LPDBI_E_DB_OPEN == 24201021 && DBI_ISAM == 5 && DBI_NBACKENDS == 7)
             ? 0
             : 1;
}
