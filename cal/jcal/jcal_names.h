/* Text names of the call interface's return codes for the Java bridge.
   Pure functions, safe in any thread. */
#ifndef ZYN_CAL_JCAL_JCAL_NAMES_H
#define ZYN_CAL_JCAL_JCAL_NAMES_H

#include <cstddef>

namespace zyn::jcal {

// Size of GetCalErrorName's destination: "CalError_" and the longest name.
inline constexpr size_t kCalErrorNameSize = 41;

// The ZYNCAL_* name of code, or null when it has none.
const char* cal_code_name(int code);
// "CalError_" + the code's name; a code without a name: "m" and the
// absolute value for a negative code, the decimal value for another.
// dest holds kCalErrorNameSize bytes.
void GetCalErrorName(int code, char* dest);

}  // namespace zyn::jcal

#endif
