/* The names of the call interface's return codes that the Java bridge hands
   to Java programs as "CalError_<name>" texts.  One table, the codes of
   core/base/calrec.h; a code outside it is named by its number. */
#include "cal/jcal/jcal_names.h"

#include <cstdio>
#include <cstdlib>

#include "core/base/calrec.h"

namespace zyn::jcal {
namespace {

// Turns a return code into text in two steps: cal_code_name scans the constant table for the
// code's own spelling, and GetCalErrorName puts the prefix before that spelling or, for a code
// outside the table, before a rendering of the number.
struct CodeName {
  int code;
  const char* name;
};

// The # operator takes the argument as it is spelled, even when it is a macro, so value and text
// come from one word and cannot drift apart.
#define JCAL_NAME(c) {c, #c}
constexpr CodeName kNames[] = {
    JCAL_NAME(ZYNCAL_OK),
    JCAL_NAME(ZYNCAL_END_FETCH),
    JCAL_NAME(ZYNCAL_CLOSE_FAILED),
    JCAL_NAME(ZYNCAL_OPEN_FAILED),
    JCAL_NAME(ZYNCAL_ERROR_CREATESEND),
    JCAL_NAME(ZYNCAL_PARAMETER_CHECK),
    JCAL_NAME(ZYNCAL_DBERROR),
    JCAL_NAME(ZYNCAL_INVALID_NAME),
    JCAL_NAME(ZYNCAL_INVALID_SID),
    JCAL_NAME(ZYNCAL_RE_NOT_FOUND),
    JCAL_NAME(ZYNCAL_NEITHER_X_NOR_ISDN),
    JCAL_NAME(ZYNCAL_INVALID_DSN),
    JCAL_NAME(ZYNCAL_INVALID_JOB),
    JCAL_NAME(ZYNCAL_NOT_PRIVILEGED),
    JCAL_NAME(ZYNCAL_DUPLICATE_RE),
    JCAL_NAME(ZYNCAL_INVALID_UID),
    JCAL_NAME(ZYNCAL_INVALID_OWN_PRIV),
    JCAL_NAME(ZYNCAL_INVALID_USER),
    JCAL_NAME(ZYNCAL_DUPLICATE_USER),
    JCAL_NAME(ZYNCAL_NEIGHBOR_STATION),
    JCAL_NAME(ZYNCAL_RC_WAKE_FAILED),
    JCAL_NAME(ZYNCAL_WRITE_INTO_PIPE),
    JCAL_NAME(ZYNCAL_DSN_NOT_EXIST),
    JCAL_NAME(ZYNCAL_ENVIRONMENT_NOT_EXIST),
    JCAL_NAME(ZYNCAL_DUPLICATE_JS),
    JCAL_NAME(ZYNCAL_JS_NOT_FOUND),
    JCAL_NAME(ZYNCAL_ERROR_GETVERSION),
    JCAL_NAME(ZYNCAL_ERROR_MALLOC_INFOELEMENT),
    JCAL_NAME(ZYNCAL_ERROR_MALLOC_SIDELEMENT),
    JCAL_NAME(ZYNCAL_ERROR_ZYN_IS_RUNNING),
    JCAL_NAME(ZYNCAL_DUPLICATE_ODID),
    JCAL_NAME(ZYNCAL_INTERNAL_ERROR),
};
#undef JCAL_NAME

}  // namespace

const char* cal_code_name(int code) {
  // The first match ends the scan: of two entries with equal values the upper one would give the
  // name.
  for (const CodeName& n : kNames)
    if (n.code == code) return n.name;
  return nullptr;
}

// The prefix's 9 characters, the longest name's 31 and the terminator make 41 bytes; a longer new
// name would be cut by snprintf unless kCalErrorNameSize grows. A nameless -7 becomes CalError_m7,
// and widening before llabs keeps the lowest int correct too.
void GetCalErrorName(int code, char* dest) {
  if (const char* name = cal_code_name(code)) {
    (void)std::snprintf(dest, kCalErrorNameSize, "CalError_%s", name);
  } else if (code < 0) {
    (void)std::snprintf(dest, kCalErrorNameSize, "CalError_m%lld", std::llabs(static_cast<long long>(code)));
  } else {
    (void)std::snprintf(dest, kCalErrorNameSize, "CalError_%d", code);
  }
}

}  // namespace zyn::jcal
