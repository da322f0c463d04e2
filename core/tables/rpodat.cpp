// Partner OFTP parameters (rpodat): the station's OP row by a numeric code.
//
// Design: a process-wide cache of entries, newest first, each one OP row
// completed at load: the numeric columns SENDBLOCKS, RECVBLOCKS, OEXBUF and
// OCREVAL when 0, and the text columns CODEIN ... CRYPFLAGS when empty or
// beginning with a blank, are taken from the system parameter of the same
// name (every one of them when the station has no OP row).  ODETTEID, the
// passwords, FLAGCOMP, FLAGCRYP, OFTPLEV, USERSEP and DIRECTION are never
// defaulted.  Entries are searched by SID (code 2: by ODETTEID) and live
// until code 15 or rpodatFreeCache drops them all; nothing is refreshed
// while cached.
//
// Invariants:
// 1. A station looked up once stays cached, also without an OP row (then
//    with defaulted values): later lookups of it answer 0.
// 2. Every text handed out is NUL-terminated within the column's size.
// 3. The passwords never reach a trace: code 1 traces one '*' per character.
//
// The agent notifications of the base layer read the local ODETTE id
// through rpodat_odette_id, which zyn_core_start installs as their source.
#include "core/tables/rpodat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/tables/station.h"
#include "core/tables/tabfw.h"

namespace {

constexpr const char *kWord = "zynLib";
constexpr size_t kSidMax = 16;
constexpr size_t kOidMax = 25;

// A cached station: its OP row (completed) and the code of its first read
// (not 0: the table had no row, the values are the system parameters).
struct Entry {
  OPelem row;
  int read_rc;
};
std::list<Entry> g_cache;  // newest first

// Copies the text value (at most its first n characters) into the column.
template <size_t N>
void set_text(char (&column)[N], const char *value, size_t n = N - 1) {
  const size_t len = ::strnlen(value, n < N - 1 ? n : N - 1);
  std::memcpy(column, value, len);
  column[len] = '\0';
}

// Reads the system parameter into the column; a failing read is traced and
// leaves the column as it was.
template <size_t N>
void default_text(char (&column)[N], const char *name) {
  char buf[64] = "";
  const int rc = rpdprm("get", name, buf);
  if (rc != 0) {
    LPDIAG(kWord, "o", 1, "rpodat %s returns %d", name, rc);
    return;
  }
  buf[sizeof buf - 1] = '\0';
  set_text(column, buf);
}

void default_int(int32_t &column, const char *name) {
  int32_t v = 0;  // a 16-bit parameter fills the low half only
  const int rc = rpdprm("get", name, &v);
  if (rc != 0) {
    LPDIAG(kWord, "o", 1, "rpodat %s returns %d", name, rc);
    return;
  }
  column = v;
}

bool unset(const char *text) { return text[0] == '\0' || text[0] == ' '; }

// Completes an entry from the system parameters (all: every column, else
// only the empty ones).
void rpodatDefaults(bool all, OPelem &e) {
  const struct {
    int32_t *column;
    const char *name;
  } ints[] = {{&e.SENDBLOCKS, "SENDBLOCKS"}, {&e.RECVBLOCKS, "RECVBLOCKS"}, {&e.OEXBUF, "OEXBUF"},
              {&e.OCREVAL, "OCREVAL"}};
  for (const auto &i : ints)
    if (all || *i.column == 0) default_int(*i.column, i.name);
#define ZYN_RPODAT_TEXT(col) \
  if (all || unset(e.col)) default_text(e.col, #col)
  ZYN_RPODAT_TEXT(CODEIN);
  ZYN_RPODAT_TEXT(CODEOUT);
  ZYN_RPODAT_TEXT(USERFIELD);
  ZYN_RPODAT_TEXT(RETRY);
  ZYN_RPODAT_TEXT(EERP_IN);
  ZYN_RPODAT_TEXT(EERP_OUT);
  ZYN_RPODAT_TEXT(VDSNCHAR);
  ZYN_RPODAT_TEXT(ROUTING);
  ZYN_RPODAT_TEXT(SECURITY);
  ZYN_RPODAT_TEXT(USEPKI);
  ZYN_RPODAT_TEXT(USEULS);
  ZYN_RPODAT_TEXT(COMPFLAGS);
  ZYN_RPODAT_TEXT(CRYPFLAGS);
#undef ZYN_RPODAT_TEXT
}

// The cached entry of sid, read and completed on first use; the read's code
// (0 once cached).
int rpodatEntry(const char *sid, Entry **entry) {
  for (auto &e : g_cache) {
    if (std::strcmp(e.row.SID, sid) == 0) {
      *entry = &e;
      return 0;
    }
  }
  OPelem row{};
  const int rc = getOPelemBySid(sid, &row);
  LPDIAG(kWord, "o", 3, "getOPelemBySid %s returns %d", sid, rc);
  if (rc != 0) {
    std::memset(&row, 0, sizeof row);
    set_text(row.SID, sid);
  }
  row.next = nullptr;
  rpodatDefaults(rc != 0, row);
  g_cache.push_front({row, rc});
  std::memset(&row, 0, sizeof row);  // the passwords
  *entry = &g_cache.front();
  return rc;
}

// A text of the environment variable prefix + key, or null.
const char *env_of(const char *prefix, const char *key) {
  const std::string name = std::string(prefix) + key;
  return std::getenv(name.c_str());
}

// Trace of a secret: one '*' per character.
std::string stars(const char *secret) { return std::string(::strnlen(secret, 64), '*'); }

// Code 1.
int rpodatIdPsw(const char *sid, char *oid, char *from, char *to) {
  Entry *entry = nullptr;
  const int rc = rpodatEntry(sid, &entry);
  const OPelem *e = &entry->row;
  if (rc != 0) {
    if (from != nullptr) from[0] = '\0';
    if (to != nullptr) to[0] = '\0';
    if (oid == nullptr) return rc;
    const char *local = env_of("LOCAL_ODID_", sid);
    if (local == nullptr) {
      oid[0] = '\0';
      return RPODAT_ERR_ARGS;
    }
    const size_t n = ::strnlen(local, kOidMax);
    std::memcpy(oid, local, n);
    oid[n] = '\0';
    return 0;
  }
  if (oid != nullptr) {
    std::memcpy(oid, e->ODETTEID, sizeof e->ODETTEID);
    if (oid[0] != '\0')
      LPDIAG(kWord, "o", 7, "ODETTEID='%s'", oid);
    else
      LPDIAG(kWord, "o", 7, "ODETTEID not SET !");
  }
  const struct {
    char *out;
    const char *column;
    const char *label;
  } secrets[] = {{from, e->PSWFROM, "PSW_FROM"}, {to, e->PSWTO, "PSW_TO"}};
  for (const auto &s : secrets) {
    if (s.out == nullptr) continue;
    std::memcpy(s.out, s.column, sizeof e->PSWFROM);
    if (s.out[0] != '\0')
      LPDIAG(kWord, "o", 7, "%s='%s'", s.label, stars(s.out).c_str());
    else
      LPDIAG(kWord, "o", 7, "%s not SET !", s.label);
  }
  return 0;
}

// Code 2.
int rpodatSidByOid(const char *given, char *sid) {
  std::string oid(given, ::strnlen(given, kOidMax));
  while (!oid.empty() && oid.back() == ' ') oid.pop_back();
  if (oid.empty()) return RPODAT_ERR_ARGS;  // would match every entry without an id
  for (const auto &e : g_cache) {
    if (oid == e.row.ODETTEID) {
      std::memcpy(sid, e.row.SID, sizeof e.row.SID);
      return 0;
    }
  }
  OPelem head{};
  const int rc = getOPelemByOid(oid.c_str(), &head);
  LPDIAG(kWord, "o", 3, "getOPelemByOid %s returns %d", oid.c_str(), rc);
  if (rc == 0) {
    OPelem row = head;
    row.next = nullptr;
    rpodatDefaults(false, row);
    g_cache.push_front({row, 0});
    std::memcpy(sid, row.SID, sizeof row.SID);
    std::memset(&row, 0, sizeof row);
  }
  (void)zyn::tabfw::free_list(&head);  // always 0
  std::memset(&head, 0, sizeof head);    // the passwords
  if (rc == 0) return 0;
  const char *local = env_of("LOCAL_SID_", oid.c_str());
  if (local == nullptr) return rc;
  const size_t n = ::strnlen(local, kSidMax);
  std::memcpy(sid, local, n);
  sid[n] = '\0';
  return 0;
}

// Code 7: the exchange buffer size within its limits, logged when changed.
int32_t limited_oexbuf(OPelem &e) {
  int32_t limit = 0;
  if (e.OEXBUF < RPODAT_OEXBUF_MIN) limit = RPODAT_OEXBUF_MIN;
  if (e.OEXBUF > RPODAT_OEXBUF_MAX) limit = RPODAT_OEXBUF_MAX;
  if (limit != 0) {
    e.OEXBUF = limit;
    (void)rpxlog("SENDER", "INVALID_OEXBUF", 1, limit, 0);  // an event only
  }
  return e.OEXBUF;
}

// The text column of a code, or null.
const char *text_column(int code, const OPelem &e, size_t *size) {
#define ZYN_RPODAT_CASE(c, col) \
  case c:                       \
    *size = sizeof e.col;       \
    return e.col
  switch (code) {
    ZYN_RPODAT_CASE(RPODAT_CODEIN, CODEIN);
    ZYN_RPODAT_CASE(RPODAT_CODEOUT, CODEOUT);
    ZYN_RPODAT_CASE(RPODAT_USERFIELD, USERFIELD);
    ZYN_RPODAT_CASE(RPODAT_RETRY, RETRY);
    ZYN_RPODAT_CASE(RPODAT_EERP_IN, EERP_IN);
    ZYN_RPODAT_CASE(RPODAT_EERP_OUT, EERP_OUT);
    ZYN_RPODAT_CASE(RPODAT_VDSNCHAR, VDSNCHAR);
    ZYN_RPODAT_CASE(RPODAT_ROUTING, ROUTING);
    ZYN_RPODAT_CASE(RPODAT_SECURITY, SECURITY);
    ZYN_RPODAT_CASE(RPODAT_USEPKI, USEPKI);
    ZYN_RPODAT_CASE(RPODAT_USEULS, USEULS);
    ZYN_RPODAT_CASE(RPODAT_OFTPLEV, OFTPLEV);
    ZYN_RPODAT_CASE(RPODAT_USERSEP, USERSEP);
    ZYN_RPODAT_CASE(RPODAT_DIRECTION, DIRECTION);
    ZYN_RPODAT_CASE(RPODAT_COMPFLAGS, COMPFLAGS);
    ZYN_RPODAT_CASE(RPODAT_CRYPFLAGS, CRYPFLAGS);
    default:
      return nullptr;
  }
#undef ZYN_RPODAT_CASE
}

// Codes 4-14, 17, 18, 20-28: a column of the station's entry.
int column_value(int code, const char *sid, void *out) {
  Entry *entry = nullptr;
  (void)rpodatEntry(sid, &entry);  // a station without a row has its defaulted values
  OPelem *e = &entry->row;
  size_t size = 0;
  if (const char *text = text_column(code, *e, &size)) {
    std::memcpy(out, text, size);
    static_cast<char *>(out)[size - 1] = '\0';
    return 0;
  }
  int32_t i32 = 0;
  int16_t i16 = 0;
  bool wide = true;
  switch (code) {
    case RPODAT_SENDBLOCKS: i32 = e->SENDBLOCKS; break;
    case RPODAT_RECVBLOCKS: i32 = e->RECVBLOCKS; break;
    case RPODAT_OCREVAL: i32 = e->OCREVAL; break;
    case RPODAT_OEXBUF: i32 = limited_oexbuf(*e); break;
    case RPODAT_FLAGCOMP: i16 = e->FLAGCOMP, wide = false; break;
    case RPODAT_FLAGCRYP: i16 = e->FLAGCRYP, wide = false; break;
    default: return RPODAT_ERR_ARGS;
  }
  if (wide)
    std::memcpy(out, &i32, sizeof i32);
  else
    std::memcpy(out, &i16, sizeof i16);
  return 0;
}

// Code 16.
int local_odid(const char *sid, char *out) {
  out[0] = '\0';
  const char *local = env_of("LOCAL_ODID_", sid);
  if (local == nullptr) return RPODAT_ERR_ARGS;
  const size_t n = ::strnlen(local, kOidMax);
  std::memcpy(out, local, n);
  out[n] = '\0';
  return 0;
}

// Code 19.
int extension_parameter(const char *sid, const char *name, char *out) {
  out[0] = '\0';
  if (name == nullptr) return RPODAT_ERR_ARGS;
  LXelem lx{};
  const int rc = getLXelemBySidName(sid, name, &lx);
  if (rc == 0) {
    const size_t n = ::strnlen(lx.VAL, sizeof lx.VAL - 1);
    std::memcpy(out, lx.VAL, n);
    out[n] = '\0';
  }
  return rc;
}

// The biggest text output of a code, for rpodat_text.
constexpr size_t kTextMax = 64;

}  // namespace

extern "C" int rpodat(int code, const char *arg, void *out, void *out2, void *out3) {
  if (code == RPODAT_FLUSH) return rpodatFreeCache();
  if (code == RPODAT_GET) {
    if (arg == nullptr || std::strlen(arg) > kSidMax) {
      if (out != nullptr) static_cast<char *>(out)[0] = '\0';
      if (out2 != nullptr) static_cast<char *>(out2)[0] = '\0';
      if (out3 != nullptr) static_cast<char *>(out3)[0] = '\0';
      return RPODAT_ERR_ARGS;
    }
    return rpodatIdPsw(arg, static_cast<char *>(out), static_cast<char *>(out2), static_cast<char *>(out3));
  }
  if (code == RPODAT_EXTPARM) {
    if (out2 == nullptr) return RPODAT_ERR_ARGS;
    if (arg == nullptr || std::strlen(arg) > kSidMax) {
      static_cast<char *>(out2)[0] = '\0';
      return RPODAT_ERR_ARGS;
    }
    return extension_parameter(arg, static_cast<const char *>(out), static_cast<char *>(out2));
  }
  if (out == nullptr) return RPODAT_ERR_ARGS;
  const bool text_out = code == RPODAT_SID_OF_OID || code == RPODAT_LOCAL_ODID || (code >= 8 && code <= 14) ||
                        (code >= 20 && code <= 28);
  const bool known = text_out || code == RPODAT_PARAM || (code >= 4 && code <= 7) || code == 17 || code == 18;
  if (text_out) static_cast<char *>(out)[0] = '\0';
  if (!known || arg == nullptr) return RPODAT_ERR_ARGS;
  if (code == RPODAT_PARAM) return rpdprm("get", arg, out);
  if (code == RPODAT_SID_OF_OID) return rpodatSidByOid(arg, static_cast<char *>(out));
  if (std::strlen(arg) > kSidMax) return RPODAT_ERR_ARGS;
  if (code == RPODAT_LOCAL_ODID) return local_odid(arg, static_cast<char *>(out));
  return column_value(code, arg, out);
}

extern "C" int rpodatFreeCache(void) {
  for (auto &e : g_cache) std::memset(&e, 0, sizeof e);  // the passwords
  g_cache.clear();
  return 0;
}

extern "C" int rpodat_text(int code, const char *id, char *out, int size) {
  if (out == nullptr || size < 1) return RPODAT_ERR_ARGS;
  out[0] = '\0';
  const bool text_code = code == RPODAT_GET || code == RPODAT_SID_OF_OID || code == RPODAT_LOCAL_ODID ||
                         (code >= 8 && code <= 14) || (code >= 20 && code <= 28);
  if (!text_code) return code == RPODAT_FLUSH ? rpodatFreeCache() : RPODAT_ERR_ARGS;
  char value[kTextMax] = "";
  const int rc = rpodat(code, id, value, nullptr, nullptr);
  if (rc != 0) return rc;
  if (code != RPODAT_GET && code != RPODAT_SID_OF_OID && code != RPODAT_LOCAL_ODID) {
    // A column of a station that has no OP row cannot be read here.
    Entry *entry = nullptr;
    (void)rpodatEntry(id, &entry);  // cached by the call above
    if (entry->read_rc != 0) {
      out[0] = '\0';
      return entry->read_rc;
    }
  }
  const size_t n = ::strnlen(value, sizeof value);
  if (n >= static_cast<size_t>(size)) return RPODAT_ERR_ARGS;
  std::memcpy(out, value, n);
  out[n] = '\0';
  return 0;
}

extern "C" int rpodat_odette_id(const char *sid, char *oid, size_t size) {
  if (oid == nullptr || size == 0) return RPODAT_ERR_ARGS;
  oid[0] = '\0';
  char value[sizeof(RPODATREC{}.ODETTEID)] = "";
  const int rc = rpodat(RPODAT_GET, sid, value, nullptr, nullptr);
  if (rc != 0) return rc;
  const size_t n = ::strnlen(value, sizeof value - 1);
  if (n >= size) return RPODAT_ERR_ARGS;
  std::memcpy(oid, value, n);
  oid[n] = '\0';
  return 0;
}
