// Private to the catalogue (catalog*.cpp): the check convention, the
// existence check of data files and the installed SQL services.
#ifndef ZYN_CORE_DB_CATALOG_INT_H
#define ZYN_CORE_DB_CATALOG_INT_H

#include "core/db/catalog.h"

namespace zyn::catalog {

// A failed internal check: with rc 99 or 256082 writes the "isaerr" trace
// line (cond: the failed check as the source states it, err: the name of the
// result, label: the cleanup step that follows) and the severe-error report.
// Returns rc.
int isaerr(int line, const char *cond, const char *err, const char *label, int rc);

// Existence check of a file through the data-set-name service: 1 exists,
// 0 missing (or the check failed).
int file_exists(const char *name);

// A table name pair from two texts (cut to 10 characters).
TABSPEC spec(const char *creator, const char *table);

// Equality of two names without regard to the case of ASCII letters.
bool name_eq(const char *a, const char *b);

// The services in force (the installed ones, else the built-in forms).
const CAT_SQL_SERVICES &services();

}  // namespace zyn::catalog

#endif
