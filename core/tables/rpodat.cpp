// Partner parameters of a station as the base services need them: the
// ODETTE id and the two OFTP passwords from the station's OP row, read once
// per station and kept for the process.  An empty column is taken from the
// text system parameter of the same name.  The agent notifications of the
// base layer read the ODETTE id through rpodat_odette_id, which
// zyn_core_start installs as their source (rpxagent_set_oid_source).
//
// The passwords are secrets: nothing here traces or logs them.
//
// rpodat_text answers single partner parameters (the station of an ODETTE
// id, EERP_OUT, SECURITY, USEULS) from the OP row read at every call, so a
// changed station counts at once.
//
// Uses: the OP module (getOPelemBySid, getOPelemByOid) and the parameter
// service.
#include "core/tables/rpodat.h"

#include <cstring>
#include <map>
#include <string>

#include "core/base/rpdprm.h"
#include "core/tables/station.h"
#include "core/tables/tabfw.h"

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

extern "C" int rpodat_odette_id(const char *sid, char *oid, size_t size) {
  if (oid == nullptr || size == 0) return RPODAT_ERR_ARGS;
  oid[0] = '\0';
  RPODATREC rec;
  const int rc = rpodat(RPODAT_GET, sid, &rec, 0, 0);
  if (rc == 0) {
    const size_t n = ::strnlen(rec.ODETTEID, sizeof rec.ODETTEID - 1);
    if (n >= size) {
      std::memset(&rec, 0, sizeof rec);  // the passwords
      return RPODAT_ERR_ARGS;
    }
    std::memcpy(oid, rec.ODETTEID, n);
    oid[n] = '\0';
  }
  std::memset(&rec, 0, sizeof rec);  // the passwords
  return rc;
}

namespace {

// The column, or the text parameter of the same name when it is empty, into
// out; false when it does not fit.
template <size_t M>
bool text_value(const char (&column)[M], const char *param, char *out, int size) {
  std::string value(column, ::strnlen(column, M));
  if (value.empty()) {
    char buf[256] = "";
    if (rpdprm("get", param, buf) == 0) value.assign(buf, ::strnlen(buf, sizeof buf - 1));
  }
  if (value.size() >= static_cast<size_t>(size)) {
    out[0] = '\0';
    return false;
  }
  value.copy(out, value.size());
  out[value.size()] = '\0';
  return true;
}

}  // namespace

extern "C" int rpodat_text(int code, const char *id, char *out, int size) {
  if (code == RPODAT_FLUSH) {
    g_cache.clear();
    return 0;
  }
  if (out == nullptr || size < 1 || id == nullptr) return RPODAT_ERR_ARGS;
  out[0] = '\0';
  if (code == RPODAT_SID_OF_OID) {
    if (std::strlen(id) > 25) return RPODAT_ERR_ARGS;
    OPelem head{};
    const int rc = getOPelemByOid(id, &head);
    const size_t n = ::strnlen(head.SID, sizeof head.SID - 1);
    const bool fit = n < static_cast<size_t>(size);
    if (rc == 0 && fit) {
      std::memcpy(out, head.SID, n);
      out[n] = '\0';
    }
    zyn::tabfw::free_list(&head);
    std::memset(&head, 0, sizeof head);  // the rows hold passwords
    if (rc != 0) return rc;
    return fit ? 0 : RPODAT_ERR_ARGS;
  }
  const char *param = code == RPODAT_EERP_OUT   ? "EERP_OUT"
                      : code == RPODAT_SECURITY ? "SECURITY"
                      : code == RPODAT_USEULS   ? "USEULS"
                                                : nullptr;
  if (param == nullptr || std::strlen(id) > 16) return RPODAT_ERR_ARGS;
  OPelem op{};
  const int rc = getOPelemBySid(id, &op);
  bool fit = true;
  if (rc == 0) {
    fit = code == RPODAT_EERP_OUT ? text_value(op.EERP_OUT, param, out, size)
          : code == RPODAT_SECURITY ? text_value(op.SECURITY, param, out, size)
                                    : text_value(op.USEULS, param, out, size);
  }
  std::memset(&op, 0, sizeof op);
  if (rc != 0) return rc;
  return fit ? 0 : RPODAT_ERR_ARGS;
}
