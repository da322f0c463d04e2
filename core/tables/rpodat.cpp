// Partner parameters of a station as the base services need them: the
// ODETTE id and the two OFTP passwords from the station's OP row, read once
// per station and kept for the process.  An empty column is taken from the
// text system parameter of the same name.  The interface is declared in
// core/base/rpodat.h, so that the agent notifications never include the
// table layer.
//
// The passwords are secrets: nothing here traces or logs them.
//
// Uses: the OP module (getOPelemBySid) and the parameter service.
#include "core/base/rpodat.h"

#include <cstring>
#include <map>
#include <string>

#include "core/base/rpdprm.h"
#include "core/tables/station.h"

namespace {

std::map<std::string, RPODATREC> g_cache;

// The column, or the text parameter of the same name when it is empty.
template <size_t N, size_t M>
void fill(char (&out)[N], const char (&column)[M], const char *param) {
  const char *value = column;
  char buf[64] = "";
  if (column[0] == '\0') {
    if (rpdprm("get", param, buf) == 0) {
      buf[sizeof buf - 1] = '\0';
      value = buf;
    } else {
      value = "";
    }
  }
  const size_t n = ::strnlen(value, N - 1);
  std::memcpy(out, value, n);
  out[n] = '\0';
  std::memset(buf, 0, sizeof buf);  // may have held a password
}

}  // namespace

extern "C" int rpodat(int code, const char *sid, RPODATREC *out, int arg4, int arg5) {
  (void)arg4;
  (void)arg5;
  if (code == RPODAT_FLUSH) {
    g_cache.clear();
    return 0;
  }
  if (out == nullptr) return RPODAT_ERR_ARGS;
  std::memset(out, 0, sizeof *out);
  if (code != RPODAT_GET || sid == nullptr || std::strlen(sid) > 16) return RPODAT_ERR_ARGS;

  const auto hit = g_cache.find(sid);
  if (hit != g_cache.end()) {
    *out = hit->second;
    return 0;
  }
  OPelem op;
  const int rc = getOPelemBySid(sid, &op);
  if (rc == 0) {
    fill(out->ODETTEID, op.ODETTEID, "ODETTEID");
    fill(out->PSWFROM, op.PSWFROM, "PSWFROM");
    fill(out->PSWTO, op.PSWTO, "PSWTO");
    g_cache[sid] = *out;
  }
  std::memset(&op, 0, sizeof op);
  return rc;
}
