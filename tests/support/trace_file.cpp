// The trace of a test process into a file: the trace front end's settings
// come from this source instead of the environment file.
#include "tests/support/trace_file.h"

#include <cstdio>
#include <cstring>

#include "core/base/lpdiag.h"

namespace zyn::test {

void trace_into(const std::string& file) {
  static std::string target;
  target = file;
  lpdiag_set_env_source([](const char* key, char* out, size_t size) {
    if (std::strcmp(key, "DSN_DIAG") != 0) return -1;
    std::snprintf(out, size, "%s", target.c_str());
    return 0;
  });
  lpdiag_set_db_open(1);
}

}  // namespace zyn::test
