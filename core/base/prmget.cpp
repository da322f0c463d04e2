// Integer system parameters of the base services.
//
// The redo log, the protocol trace and the user exits read a few 32-bit
// parameters (REDOMAXSIZE, TRACEMAXITEM, ACCEPTUNKNOWNUSER ...) and fall back
// to their defaults when the parameter service cannot answer.  This is the
// one place they go through, so that a test can hand in the values a
// parameter table would hold.
//
// Uses: the parameter service (rpdprm "get").
#include "core/base/prmget.h"

#include <utility>

#include "core/base/rpdprm.h"

namespace zyn::base {
namespace {

ParamReader& reader() {
  static ParamReader r;
  return r;
}

}  // namespace

int param_int32(const char* name, std::int32_t* out) {
  if (name == nullptr || out == nullptr) return RPDPRM_BAD_VALUE;
  if (reader()) return reader()(name, out);
  std::int32_t v = 0;  // a parameter stored as 16-bit fills only the low half
  const int rc = rpdprm("get", name, &v);
  if (rc == 0) *out = v;
  return rc;
}

void set_param_reader(ParamReader r) { reader() = std::move(r); }

}  // namespace zyn::base
