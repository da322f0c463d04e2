// Parameters of a test process without a parameter table: the core's
// parameter reads answer from a fixed map.  Per process (install it in the
// child that runs the check).
#ifndef ZYN_TESTS_SUPPORT_PARAMS_H
#define ZYN_TESTS_SUPPORT_PARAMS_H

#include <cstdint>
#include <map>
#include <string>

namespace zyn::test {

// From now on the parameters of this process are values; a name not in it
// reads as missing (12).
void set_params(std::map<std::string, int32_t> values);

}  // namespace zyn::test

#endif
