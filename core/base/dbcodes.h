/* Result codes of the database that the base layer sees too (the parameter
   service reads its table through row functions of a higher layer).  Named
   once here, the lowest layer that needs them; core/db/rpdsql.h and
   core/tables/pt.h pass them on.  Constants only, safe everywhere. */
#ifndef ZYN_CORE_BASE_DBCODES_H
#define ZYN_CORE_BASE_DBCODES_H

/* A read found no row, or no more rows (SQL entry, table layer). */
#define RPDSQL_NO_ROW 24200000
/* getPTelemList (and the parameter rows) before this process has opened its
   database. */
#define PT_DB_NOT_OPEN 999102

#endif
