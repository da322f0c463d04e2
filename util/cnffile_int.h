// Library-internal access to the values of a configuration-file handle, for
// the job files: the value is handed out as a view, so that callers with
// fixed-size fields can check its length before they copy it.
#ifndef KOX_CNFFILE_INT_H
#define KOX_CNFFILE_INT_H

#include <string_view>

#include "util/kox_cnffile.h"

namespace zyn::util {

// Looks the value up: 0 with *value set (valid until the handle changes), or
// the lookup's error (24400000, 24405000, 24408000, 24409000, 24410000).
int cnf_find_value(const CnfFile* handle, const char* section, const char* param,
                   std::string_view* value);

}  // namespace zyn::util

#endif
