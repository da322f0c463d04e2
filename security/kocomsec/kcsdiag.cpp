// Diagnostics of libkoComSec.  A message passes when its level is neither
// above the library's own level nor above the highest level of libzyncs; it
// is formatted into a bounded buffer and leaves through libzyncs' printDiag
// (so through the one callback the program installed) with an empty unit
// name.  Level 0 is for errors: always sent, and its text kept as the last
// error message.  errno is saved before and restored after every call, so
// that a caller reporting a failed system call still sees its errno.
#include "security/kocomsec/kcsdiag.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "security/kocomsec/kcs_int.h"

namespace {

struct DiagState {
  unsigned level = 0;                   // the library's own level, 8 bits
  char last[KOCS_DIAG_TEXT + 1] = {};   // the last level-0 message
};

DiagState& state() {
  static DiagState s;
  return s;
}

// Restores errno when it goes out of scope.
class KeepErrno {
 public:
  KeepErrno() : saved_(errno) {}
  ~KeepErrno() { errno = saved_; }
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;

 private:
  int saved_;
};

}  // namespace

namespace zyn::kcs {

unsigned diag_level() { return state().level; }

}  // namespace zyn::kcs

extern "C" {

CsError koCSSetDiagCallBack(CsDiagCallback callback) {
  KeepErrno keep;
  return setDiagCallback(callback);
}

CsError koCSRemoveDiagCallBack(void) {
  KeepErrno keep;
  return removeDiagCallback();
}

int koCSSetDiagLevel(unsigned level) {
  KeepErrno keep;
  state().level = level & 0xFFu;
  return setDebugLevel(static_cast<int>(level));
}

void koCSDiagOutput(int level, const char *format, ...) {
  KeepErrno keep;
  DiagState& s = state();
  if (format == nullptr || level < 0 || static_cast<unsigned>(level) > s.level || level > getDebugLevel()) return;
  char text[KOCS_DIAG_TEXT + 1];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (level == 0) std::snprintf(s.last, sizeof s.last, "%s", text);
  (void)printDiag("", text);  // the callback's answer carries nothing for us
}

const char *koCSGetLastErrorDiagMessage(void) { return state().last; }

}  // extern "C"
