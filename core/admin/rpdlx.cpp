// Per-station extension parameters: rpdlx, rpdlxa, rpdlxl over table LX.
//
// An LX row holds a parameter of one station as text: SID and NAME in upper
// case, TYPE always 0, LEN the length of the value text, VAL the value (at
// most 29 characters).  The type a caller names only decides how a value
// becomes text when stored ("%ld", "%hd") and how it is read back.  A store
// reads the row and then updates or inserts it inside one transaction
// bracket, so two processes storing the same name leave one row.
//
// Texts are cut to their columns where the interface says so, never inside
// a UTF-8 sequence; a station id longer than its column is refused, since a
// cut id would name another station.
//
// Uses: the table layer's LX functions, the transaction bracket of the SQL
// utilities, traces.
#include "core/admin/rpdlx.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/admin/admutil.h"
#include "core/base/lpdiag.h"
#include "core/base/lpstr.h"
#include "core/db/txguard.h"
#include "core/tables/station.h"
#include "core/tables/tabfw.h"

namespace {

constexpr size_t kSidMax = 16;      // characters of a station id
constexpr size_t kSetTextMax = 43;  // characters of a NAME=VALUE text that count

bool sid_fits(const char *sid) { return sid != nullptr && std::strlen(sid) <= kSidMax; }

// Decimal text -> number; what does not read as a number gives 0.
long to_number(const char *text) {
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return end == text || errno != 0 ? 0 : v;
}

int get_parameter(char *sid, const char *name, int16_t type, int32_t size, void *value) {
  if (!sid_fits(sid) || name == nullptr) return RPDLX_NOT_FOUND;
  if (value == nullptr || (type == RPDLX_TEXT && size < 1)) return RPDLX_BAD_TYPE;
  zyn::adm::upper_in_place(sid);
  const std::string key = zyn::adm::upper(zyn::adm::cut(name, RPDLX_NAME_MAX));
  LXelem rec{};
  const int rc = getLXelemBySidName(sid, key.c_str(), &rec);
  if (rc != 0) {
    if (rc != RPDSQL_NO_ROW && rc != DBI_W_END_FETCH)
      LPDIAG("ZYNEXE", "o", 1, "rpdlx get failed with %d for %s %s", rc, sid, key.c_str());
    return RPDLX_NOT_FOUND;
  }
  switch (type) {
    case RPDLX_TEXT: {
      const size_t len = std::strlen(rec.VAL);
      const std::string v = zyn::adm::cut(rec.VAL, static_cast<size_t>(size) - 1);
      std::memcpy(value, v.c_str(), v.size() + 1);
      return len >= static_cast<size_t>(size) ? RPDLX_CUT : RPDLX_OK;
    }
    case RPDLX_INT32:
      *static_cast<int32_t *>(value) = static_cast<int32_t>(to_number(rec.VAL));
      return RPDLX_OK;
    case RPDLX_INT16:
      *static_cast<int16_t *>(value) = static_cast<int16_t>(to_number(rec.VAL));
      return RPDLX_OK;
    default:
      return RPDLX_BAD_TYPE;
  }
}

// Command 4: "NAME=VALUE" (leading '=' passed over) stored as text.
int set_from_text(char *sid, const char *text) {
  if (text == nullptr) return RPDLX_BAD_VALUE;
  std::string t = zyn::adm::cut(text, kSetTextMax);
  size_t start = t.find_first_not_of('=');
  if (start == std::string::npos) return RPDLX_BAD_VALUE;
  const size_t eq = t.find('=', start);
  if (eq == std::string::npos || eq + 1 >= t.size()) return RPDLX_BAD_VALUE;
  std::string name = zyn::adm::cut(t.substr(start, eq - start), RPDLX_NAME_MAX);
  std::string value = zyn::adm::cut(t.substr(eq + 1), RPDLX_VAL_MAX);
  if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.pop_back();
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.erase(0, 1);
  return rpdlxa(sid, name.data(), RPDLX_TEXT, value.data());
}

int print_parameter(const char *sid, const char *name, const char *value) {
  (void)lp_fprintf(stdout, "LX Parameter %s.%s = %s\n", sid, name, value);  // a listing line
  return 0;
}

}  // namespace

extern "C" {

int rpdlxa(char *sid, char *name, int16_t type, void *value) {
  if (!sid_fits(sid) || name == nullptr || value == nullptr) return RPDLX_BAD_VALUE;
  zyn::adm::upper_in_place(sid);
  zyn::adm::upper_in_place(name);
  std::string text;
  switch (type) {
    case RPDLX_TEXT:
      text = zyn::adm::cut(static_cast<const char *>(value), RPDLX_VAL_MAX);
      break;
    case RPDLX_INT32: {
      char b[24];
      std::snprintf(b, sizeof b, "%ld", static_cast<long>(*static_cast<const int32_t *>(value)));
      text = b;
      break;
    }
    case RPDLX_INT16: {
      char b[8];
      std::snprintf(b, sizeof b, "%hd", *static_cast<const int16_t *>(value));
      text = b;
      break;
    }
    default:
      return RPDLX_BAD_VALUE;
  }
  LXelem rec{};
  zyn::adm::copy_cut(rec.SID, sid);
  zyn::adm::copy_cut(rec.NAME, name);  // counted to 11 characters
  zyn::sql::TxGuard tx;
  int rc = tx.begin();
  if (rc == 0) {
    LXelem old{};
    const bool found = getLXelemBySidName(rec.SID, rec.NAME, &old) == 0;
    rec.TYPE = 0;
    rec.LEN = static_cast<int32_t>(text.size());
    zyn::adm::copy_cut(rec.VAL, text);
    rc = found ? updLXelem(&rec) : insLXelem(&rec);
  }
  if (rc == 0) rc = tx.commit();
  if (rc != 0) {
    LPDIAG("ZYNEXE", "o", 1, "rpdlxa INSERT/UPDATE failed with %d", rc);
    return RPDLX_FAILED;
  }
  return RPDLX_OK;
}

int rpdlxl(char *sid, rpdlx_list_fn fn) {
  if (!sid_fits(sid)) return RPDLX_NOT_FOUND;
  zyn::adm::upper_in_place(sid);
  LXelem head{};
  if (getLXelemListBySid(sid, &head) != 0) return RPDLX_NOT_FOUND;
  if (fn == nullptr) fn = print_parameter;
  for (LXelem *r = &head; r != nullptr; r = r->next) (void)fn(r->SID, r->NAME, r->VAL);  // every row is listed
  zyn::tabfw::free_list(&head);
  return RPDLX_OK;
}

int rpdlx(int command, char *sid, const char *name, int16_t type, int32_t size, void *value) {
  switch (command & 0xFF) {
    case RPDLX_GET:
      return get_parameter(sid, name, type, size, value);
    case RPDLX_SET: {
      if (name == nullptr) return RPDLX_BAD_VALUE;
      std::string copy = zyn::adm::upper(zyn::adm::cut(name, RPDLX_NAME_MAX));
      return rpdlxa(sid, copy.data(), type, value);
    }
    case RPDLX_LIST:
      return rpdlxl(sid, nullptr);
    case RPDLX_SET_TEXT:
      return set_from_text(sid, static_cast<const char *>(value));
    default:
      LPDIAG("ZYNEXE", "o", 1, "rpdlx: invalid command %d", command);
      return RPDLX_BAD_COMMAND;
  }
}

}  // extern "C"
