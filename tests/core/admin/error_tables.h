// The creation operations of the error tables FK and FS for the tests that
// create a whole database, as weak definitions: they run the schema's own
// statements, and a table module that defines them (linked into the test)
// takes their place.  Remove once that module is part of the core.
#ifndef ZYN_TESTS_CORE_ADMIN_ERROR_TABLES_H
#define ZYN_TESTS_CORE_ADMIN_ERROR_TABLES_H

#include <cstring>

#include "core/admin/schema.h"
#include "core/db/rpdsql.h"

namespace admtest {

inline int create_from_schema(const char *name) {
  for (const auto &t : zynadm::schema_tables())
    if (std::strcmp(t.name, name) == 0) return rpdsql(t.create, nullptr) | rpdsql(t.key, nullptr);
  return 99;
}

}  // namespace admtest

extern "C" __attribute__((weak)) int createFKtable(void) { return admtest::create_from_schema("FK"); }
extern "C" __attribute__((weak)) int createFStable(void) { return admtest::create_from_schema("FS"); }

#endif
