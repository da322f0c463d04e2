// Integer system parameters as the base services read them: through the
// parameter service's "get", with a replacement reader for tests (the
// parameter table is not reachable from every test).  One thread at a time.
#ifndef ZYN_CORE_BASE_PRMGET_H
#define ZYN_CORE_BASE_PRMGET_H

#include <cstdint>
#include <functional>

namespace zyn::base {

// Reads the 32-bit integer parameter name: 0 with *out set, else the
// parameter service's code (12 when the parameter is not found); *out is
// untouched on failure.
int param_int32(const char* name, std::int32_t* out);

// Reads a parameter in place of the parameter service while installed (an
// empty function restores the service).  Same results as param_int32.
using ParamReader = std::function<int(const char* name, std::int32_t* out)>;
void set_param_reader(ParamReader reader);

}  // namespace zyn::base

#endif
