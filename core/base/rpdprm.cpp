// Parameter service: the entry point rpdprm, the per-process cache of
// parameter rows, the typed process-wide values, and the names the process
// answers itself.
//
// Every name is cut to 19 characters and upper-cased, then the special names
// are checked before the parameter table:
//   ZYNENV    the environment file's full path.  Its first use (a get or a
//             list) asks the environment service for DSN_ZYNENV and makes it
//             a full path with the data-set-name service; a set or opset is
//             accepted only before that and fixes the name too.
//   ZYNMODE   the run mode letter n (normal), t (test), s (stop), w.
//   TESTMODE  the test switch; it moves the mode between n and t.
//   FORCEDEND a row of the parameter table read afresh every time (never
//             cached); a value other than "0" switches the mode to s.
// Other names are rows of the parameter table.  They are answered from a
// cache (an LPHT of 503 buckets: name -> type, maximum length, value text)
// that a row read fills; set and opset write the row and replace its cache
// entry.  A missing DTCONN... parameter is cached as "VALUE_NOT_SPECIFIED",
// so that its later gets give 20 without reading the table.  The first cache
// access of the process runs rpdprm_load once, which fills the cache anew
// and the typed values from every row; when that access comes before the
// database is open (the table then refuses the list), the load is made up
// for as soon as that access's row read has opened it.
//
// The table is reached through three row functions of the table layer that
// zyn_core_start installs (rpdprm_set_rows): this file never includes that
// layer; until they are installed every row access answers ZYN_NOT_STARTED.
//
// Invariants:
//   1. Once fixed, the ZYNENV path never changes in the life of the process.
//   2. base mode is n or t; mode is n, t, s or w; TESTMODE is 1 exactly when
//      it was last switched on (by itself or by ZYNMODE t).
//   3. A cache entry is the row as last read or written by this process;
//      other processes' changes are seen after rpdprm_load or a cache miss.
//   4. A text answer never writes more than the parameter's length (at most
//      40 bytes) into the caller's buffer.
//
// Uses: the environment service (DSN_ZYNENV), the data-set-name service
// (full path), the monitor wake-up after opset, the hash tables, the trace
// points (the database-open flag), the parameter table's row functions
// through the hook rpdprm_set_rows.
#include "core/base/dbcodes.h"
#include "core/base/rpdprm.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/hooks.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/lpht.h"
#include "core/base/rpxunq.h"

RPDPRM_VALUES rpdprm_values;

namespace {

char g_mode = 'n';       // ZYNMODE
char g_base_mode = 'n';  // n or t
int16_t g_testmode = 0;  // TESTMODE
bool g_zynenv_fixed = false;
int g_zynenv_resolving = 0;  // depth of resolutions in progress
std::string g_zynenv;    // full path, at most 254 characters

constexpr size_t kOpsetMax = 59;
constexpr size_t kValueMax = 39;
constexpr long kCacheBuckets = 503;
constexpr char kNotSpecified[] = "VALUE_NOT_SPECIFIED";

// The row functions until zyn_core_start installs the table layer's.
int no_row_get(const char*, RPDPRM_ROW*) { return ZYN_NOT_STARTED; }
int no_row_update(const RPDPRM_ROW*) { return ZYN_NOT_STARTED; }
int no_row_walk(rpdprm_row_fn, void*) { return ZYN_NOT_STARTED; }
constexpr RPDPRM_ROWS kNoRows = {no_row_get, no_row_update, no_row_walk};
RPDPRM_ROWS g_rows = kNoRows;

int row_get(const char* name, RPDPRM_ROW* row) { return g_rows.get(name, row); }
int row_update(const RPDPRM_ROW* row) { return g_rows.update(row); }
int row_walk(rpdprm_row_fn fn, void* ctx) { return g_rows.walk(fn, ctx); }

// Value types of a parameter.
constexpr int16_t kText = 1;
constexpr int16_t kLong = 4;
constexpr int16_t kShort = 8;

// A cached parameter: type, maximum length (text: with the NUL), value.
struct CachedParam {
  int16_t type;
  int32_t len;
  char val[40];
};

LPHT* g_cache = nullptr;
bool g_first_access_done = false;
bool g_load_pending = false;  // the first load came before the database was open

std::string norm_name(const char* name) {
  std::string n(name, strnlen(name, RPDPRM_NAME_MAX));
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return n;
}

int default_printer(const char* name, const char* value) {
  std::printf("ZYN Parameter %s = %s\n", name, value);
  return 0;
}

// Makes name a full path and fixes it as the environment file.
int store_zynenv(const char* name) {
  char* full = nullptr;
  if (name == nullptr || lpdsn(DSN_FULL, name, &full) != 0 || full == nullptr) return RPDPRM_FAIL;
  if (std::strlen(full) > RPDPRM_ZYNENV_MAX) return RPDPRM_FAIL;
  g_zynenv = full;
  g_zynenv_fixed = true;
  return 0;
}

// First use of ZYNENV: the name the environment service determines.
// When this is the process's first use of the environment service, its load
// asks for ZYNENV again from inside; that inner request is answered from the
// name the service determines, and a third level never happens.
int resolve_zynenv() {
  if (g_zynenv_fixed) return 0;
  if (g_zynenv_resolving >= 2) return RPDPRM_FAIL;
  ++g_zynenv_resolving;
  char name[LPENV_VALUE_SIZE] = "";
  int rc = lpenv(LPENV_GETENV, "DSN_ZYNENV", name);
  // The inner request may have fixed the name although the load that it
  // served failed afterwards (a bad file): the name stands all the same.
  if (g_zynenv_fixed)
    rc = 0;
  else if (rc == 0)
    rc = store_zynenv(name);
  --g_zynenv_resolving;
  if (rc != 0) {
    LPDIAG("lpxlib", "p", 1, "rpdprm: environment file name not determined, rc=%d", rc);
    return RPDPRM_FAIL;
  }
  return 0;
}

int set_zynenv(const char* name) {
  if (g_zynenv_fixed || g_zynenv_resolving > 0) return RPDPRM_FIXED;
  return store_zynenv(name);
}

int set_zynmode(char letter) {
  switch (letter) {
    case 'n':
      g_mode = g_base_mode = 'n';
      g_testmode = 0;
      return 0;
    case 't':
      g_mode = g_base_mode = 't';
      g_testmode = 1;
      return 0;
    case 's':
    case 'w':
      g_mode = letter;
      return 0;
    default:
      return RPDPRM_BAD_VALUE;
  }
}

void set_testmode(bool on) {
  g_testmode = on ? 1 : 0;
  g_base_mode = on ? 't' : 'n';
  if (on && g_mode == 'n') g_mode = 't';
  if (!on && g_mode == 't') g_mode = 'n';
}

enum class Special { kNone, kZynenv, kZynmode, kTestmode, kForcedend };

Special special_of(const std::string& name) {
  if (name == "ZYNENV") return Special::kZynenv;
  if (name == "ZYNMODE") return Special::kZynmode;
  if (name == "TESTMODE") return Special::kTestmode;
  if (name == "FORCEDEND") return Special::kForcedend;
  return Special::kNone;
}

// --- numbers of value texts -------------------------------------------------

// Decimal conversion of a value text; "NOLIMIT", "NONE" and texts without a
// number read as 0.
long number_of(const char* text) {
  if (std::strcmp(text, "NOLIMIT") == 0 || std::strcmp(text, "NONE") == 0) return 0;
  return std::strtol(text, nullptr, 10);
}

int32_t long_of(const char* text) {
  const long v = number_of(text);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int16_t short_of(const char* text) {
  const long v = number_of(text);
  if (v > INT16_MAX) return INT16_MAX;
  if (v < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(v);
}

// Longest text a parameter of maximum length len takes (its NUL not counted).
size_t text_cap(int32_t len) {
  if (len <= 1) return 0;
  return static_cast<size_t>(len - 1) < kValueMax ? static_cast<size_t>(len - 1) : kValueMax;
}

// --- the cache -------------------------------------------------------------

void drop_cache() {
  if (g_cache != nullptr) (void)lphtdt(g_cache);
  g_cache = nullptr;
}

void cache_put(const std::string& name, const CachedParam& p) {
  if (g_cache == nullptr && lphtct(kCacheBuckets, &g_cache) != 0) return;  // then nothing is cached
  (void)lphtde(g_cache, name.c_str());
  (void)lphtce(g_cache, name.c_str(), &p, sizeof p);
}

const CachedParam* cache_get(const std::string& name) {
  if (g_cache == nullptr) return nullptr;
  void* data = nullptr;
  if (lphtge(g_cache, name.c_str(), &data, nullptr) != 0) return nullptr;
  return static_cast<const CachedParam*>(data);
}

void first_access() {
  if (g_first_access_done) return;
  g_first_access_done = true;
  // A failed load leaves the typed values as they were.  Before the database
  // is open the table refuses the list; the load is then made up for by the
  // access whose row read opens the database (see lookup).
  g_load_pending = rpdprm_load() == PT_DB_NOT_OPEN;
}

bool is_dtconn(const std::string& name) { return name.rfind("DTCONN", 0) == 0; }

// The parameter's record: from the cache, else from the table (and cached).
// 0, 12 missing (or unreadable), 20 a DTCONN parameter without value.
int lookup(const std::string& name, CachedParam& out) {
  first_access();
  if (const CachedParam* c = cache_get(name)) {
    out = *c;
    if (is_dtconn(name) && std::strcmp(out.val, kNotSpecified) == 0) return RPDPRM_NO_VALUE;
    return 0;
  }
  RPDPRM_ROW row{};
  const int rc = row_get(name.c_str(), &row);
  if (g_load_pending && lpdiag_db_is_open() != 0) {
    g_load_pending = false;
    (void)rpdprm_load();  // the cache holds nothing yet that the drop could lose
  }
  if (rc != 0) {
    if (rc == RPDSQL_NO_ROW && is_dtconn(name)) {
      CachedParam none{kText, static_cast<int32_t>(sizeof kNotSpecified), ""};
      std::snprintf(none.val, sizeof none.val, "%s", kNotSpecified);
      cache_put(name, none);
    }
    return RPDPRM_NOT_FOUND;
  }
  out.type = row.type;
  out.len = row.len;
  std::snprintf(out.val, sizeof out.val, "%s", row.val);
  cache_put(name, out);
  return 0;
}

// Hands the value out by the parameter's type.
int answer(const CachedParam& p, void* value) {
  switch (p.type) {
    case kText: {
      const size_t n = strnlen(p.val, text_cap(p.len));
      char* out = static_cast<char*>(value);
      std::memcpy(out, p.val, n);
      out[n] = '\0';
      return 0;
    }
    case kLong: {
      const int32_t v = long_of(p.val);
      std::memcpy(value, &v, sizeof v);
      return 0;
    }
    case kShort: {
      const int16_t v = short_of(p.val);
      std::memcpy(value, &v, sizeof v);
      return 0;
    }
    default:
      return RPDPRM_FAIL;
  }
}

// Writes the new value text of a table parameter and caches the new record.
int write_param(const std::string& name, CachedParam p, const std::string& text) {
  const size_t cap = p.type == kText ? text_cap(p.len) : kValueMax;
  std::snprintf(p.val, sizeof p.val, "%.*s", static_cast<int>(cap), text.c_str());
  RPDPRM_ROW row{};
  std::snprintf(row.name, sizeof row.name, "%s", name.c_str());
  row.type = p.type;
  row.len = p.len;
  std::snprintf(row.val, sizeof row.val, "%s", p.val);
  if (row_update(&row) != 0) return RPDPRM_FAIL;
  if (g_cache != nullptr) (void)lphtde(g_cache, name.c_str());
  cache_put(name, p);
  return 0;
}

// The value text of a set by the parameter's type.
int text_of_set(const CachedParam& p, const void* value, std::string& text) {
  char buf[48];
  switch (p.type) {
    case kText:
      text = static_cast<const char*>(value);
      return 0;
    case kLong: {
      int32_t v = 0;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
      text = buf;
      return 0;
    }
    case kShort: {
      int16_t v = 0;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(buf, sizeof buf, "%hd", v);
      text = buf;
      return 0;
    }
    default:
      return RPDPRM_FAIL;
  }
}

int table_get(const std::string& name, void* value) {
  CachedParam p{};
  const int rc = lookup(name, p);
  if (rc != 0) return rc;
  return answer(p, value);
}

int table_set(const std::string& name, const void* value) {
  CachedParam p{};
  const int rc = lookup(name, p);
  if (rc != 0) return rc;
  std::string text;
  if (text_of_set(p, value, text) != 0) return RPDPRM_FAIL;
  return write_param(name, p, text);
}

int table_opset(const std::string& name, const std::string& text) {
  CachedParam p{};
  const int rc = lookup(name, p);
  if (rc != 0) return rc;
  return write_param(name, p, text);
}

int table_list(const std::string& name, rpdprm_print_fn fn) {
  if (lpdiag_db_is_open() == 0) return RPDPRM_NOT_FOUND;
  RPDPRM_ROW row{};
  if (row_get(name.c_str(), &row) != 0) return RPDPRM_NOT_FOUND;
  (void)fn(row.name, row.val);
  return 0;
}

// --- FORCEDEND ----------------------------------------------------------------

int forcedend_read(RPDPRM_ROW& row) { return row_get("FORCEDEND", &row) == 0 ? 0 : RPDPRM_FAIL; }

int forcedend_write(RPDPRM_ROW& row, const std::string& text) {
  std::snprintf(row.val, sizeof row.val, "%.*s", static_cast<int>(kValueMax), text.c_str());
  if (text != "0") g_mode = 's';
  return row_update(&row) == 0 ? 0 : RPDPRM_FAIL;
}

// --- the special names -------------------------------------------------------

int list_special(Special s, rpdprm_print_fn fn) {
  switch (s) {
    case Special::kZynenv: {
      if (resolve_zynenv() != 0) return RPDPRM_FAIL;
      (void)fn("ZYNENV", g_zynenv.c_str());
      return 0;
    }
    case Special::kZynmode: {
      char text[2] = {g_mode, '\0'};
      (void)fn("ZYNMODE", text);
      return 0;
    }
    case Special::kTestmode:
      (void)fn("TESTMODE", g_testmode != 0 ? "1" : "0");
      return 0;
    case Special::kForcedend: {
      RPDPRM_ROW row{};
      if (forcedend_read(row) != 0) return RPDPRM_FAIL;
      (void)fn("FORCEDEND", row.val);
      return 0;
    }
    case Special::kNone:
      break;
  }
  return RPDPRM_NOT_FOUND;
}

int get_special(Special s, void* value) {
  switch (s) {
    case Special::kZynenv: {
      if (resolve_zynenv() != 0) return RPDPRM_FAIL;
      std::memcpy(value, g_zynenv.c_str(), g_zynenv.size() + 1);
      return 0;
    }
    case Special::kZynmode: {
      char* out = static_cast<char*>(value);
      out[0] = g_mode;
      out[1] = '\0';
      return 0;
    }
    case Special::kTestmode:
      *static_cast<int16_t*>(value) = g_testmode;
      return 0;
    case Special::kForcedend: {
      RPDPRM_ROW row{};
      if (forcedend_read(row) != 0) return RPDPRM_FAIL;
      const int16_t v = short_of(row.val);
      std::memcpy(value, &v, sizeof v);
      return 0;
    }
    case Special::kNone:
      break;
  }
  return RPDPRM_NOT_FOUND;
}

// set: value has the parameter's type (text, or int16_t for TESTMODE and
// FORCEDEND).
int set_special(Special s, const void* value) {
  switch (s) {
    case Special::kZynenv:
      return set_zynenv(static_cast<const char*>(value));
    case Special::kZynmode:
      return set_zynmode(static_cast<const char*>(value)[0]);
    case Special::kTestmode:
      set_testmode(*static_cast<const int16_t*>(value) != 0);
      return 0;
    case Special::kForcedend: {
      RPDPRM_ROW row{};
      if (forcedend_read(row) != 0) return RPDPRM_FAIL;
      int16_t v = 0;
      std::memcpy(&v, value, sizeof v);
      return forcedend_write(row, v != 0 ? "1" : "0");
    }
    case Special::kNone:
      break;
  }
  return RPDPRM_NOT_FOUND;
}

// opset: the value part of NAME=VALUE as text.
int opset_special(Special s, const std::string& text) {
  switch (s) {
    case Special::kZynenv:
      return set_zynenv(text.c_str());
    case Special::kZynmode:
      return set_zynmode(text[0]);
    case Special::kTestmode:
      set_testmode(text != "0");
      return 0;
    case Special::kForcedend: {
      RPDPRM_ROW row{};
      if (forcedend_read(row) != 0) return RPDPRM_FAIL;
      return forcedend_write(row, text);
    }
    case Special::kNone:
      break;
  }
  return RPDPRM_NOT_FOUND;
}

int opset(const char* assignment) {
  if (assignment == nullptr) return RPDPRM_BAD_VALUE;
  std::string text(assignment, strnlen(assignment, kOpsetMax));
  size_t eq = text.find('=');
  if (eq == std::string::npos) return RPDPRM_BAD_VALUE;
  std::string name = norm_name(text.substr(0, eq).c_str());
  std::string value = text.substr(eq + 1, kValueMax);
  if (value.empty()) return RPDPRM_BAD_VALUE;
  Special s = special_of(name);
  if (s != Special::kNone) return opset_special(s, value);
  if (name.empty()) return RPDPRM_NOT_FOUND;
  return table_opset(name, value);
}

struct ListAll {
  rpdprm_print_fn fn;
};

int list_row(const RPDPRM_ROW* row, void* ctx) {
  (void)static_cast<ListAll*>(ctx)->fn(row->name, row->val);
  return 0;
}

int list(const char* name, rpdprm_print_fn fn) {
  if (fn == nullptr) fn = default_printer;
  if (name == nullptr) return RPDPRM_NOT_FOUND;
  std::string n = norm_name(name);
  if (n == "ALL") {
    (void)list_special(Special::kZynmode, fn);
    (void)list_special(Special::kTestmode, fn);
    const int rc = list_special(Special::kZynenv, fn);
    // The rows follow only while the database is open (a list never opens it).
    if (lpdiag_db_is_open() == 0) return rc;
    ListAll ctx{fn};
    const int wr = row_walk(list_row, &ctx);
    if (wr != 0 && wr != RPDSQL_NO_ROW) return RPDPRM_NOT_FOUND;
    return rc;
  }
  const Special s = special_of(n);
  if (s != Special::kNone) return list_special(s, fn);
  return table_list(n, fn);
}

// --- typed values ------------------------------------------------------------

struct LongSlot {
  const char* name;
  int32_t RPDPRM_VALUES::*field;
};
struct ShortSlot {
  const char* name;
  int16_t RPDPRM_VALUES::*field;
};

#define ZYN_L(n) {#n, &RPDPRM_VALUES::n}
// The field NUMRLSTAT holds the row NUMRLSTATS.
constexpr LongSlot kLongs[] = {
    ZYN_L(MONTIMEOUT),     ZYN_L(OTIMEOUT),        ZYN_L(COMTIMEOUT),    ZYN_L(XMTTIMEOUT),
    ZYN_L(MWTIMEOUT),      ZYN_L(CNTGC),           ZYN_L(CNTIE),         ZYN_L(CNTMA),
    ZYN_L(SDSNMAX),        ZYN_L(KEEPDAYS),        ZYN_L(MAXRECL),       ZYN_L(SENDBLOCKS),
    ZYN_L(RECVBLOCKS),     ZYN_L(AGENT_LOGLEVEL),  ZYN_L(AGENT_HEARTBEAT), ZYN_L(RLCOMAXSIZE),
    ZYN_L(RLOGMAXSIZE),    ZYN_L(RLSTATMAXSIZE),   {"NUMRLSTATS", &RPDPRM_VALUES::NUMRLSTAT}, ZYN_L(NUMRLOGS),
    ZYN_L(DISKSPACEWARN),  ZYN_L(DISKSPACEERR),    ZYN_L(DISKSPACEDELAY), ZYN_L(DISKSPACEREJECT),
    ZYN_L(MWSTART),        ZYN_L(MWSTOP),          ZYN_L(CRYPERRDELAY),  ZYN_L(MAXSENDERS),
};
constexpr ShortSlot kShorts[] = {
    ZYN_L(BBCREATE), ZYN_L(XMCREATE), ZYN_L(BBPRIO),   ZYN_L(SCPRIO),     ZYN_L(LMPRIO),     ZYN_L(SEPRIO),
    ZYN_L(LDSNPRIO), ZYN_L(SDSNPRIO), ZYN_L(IZPRIO),   ZYN_L(IEPRIO),     ZYN_L(OKPRIO),     ZYN_L(QSPRIO),
    ZYN_L(QEPRIO),   ZYN_L(MSGPRIO),  ZYN_L(ODTRACELVL), ZYN_L(LITRACELVL), ZYN_L(CMDDELETE), ZYN_L(STATISTICS),
};
#undef ZYN_L

int load_row(const RPDPRM_ROW* row, void*) {
  const std::string name = norm_name(row->name);
  const char* v = row->val;
  // Every row read is cached, so that the process's later gets of the
  // parameters the table has cost no read of the table (and no wait for
  // its lock).
  if (special_of(name) == Special::kNone) {
    CachedParam p{row->type, row->len, ""};
    std::snprintf(p.val, sizeof p.val, "%s", v);
    cache_put(name, p);
  }
  for (const auto& s : kLongs)
    if (name == s.name) {
      rpdprm_values.*s.field = long_of(v);
      return 0;
    }
  for (const auto& s : kShorts)
    if (name == s.name) {
      rpdprm_values.*s.field = short_of(v);
      return 0;
    }
  if (name == "CHECKMAXPSESSIONS") {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
    rpdprm_values.CHECKMAXPSESSIONS = (c == '1' || c == 'Y' || c == 'J') ? 1 : 0;
  } else if (name == "VFTYP") {
    rpdprm_values.VFTYP = v[0];
  } else if (name == "AUTODECRYP") {
    rpdprm_values.AUTODECRYP = v[0];
  } else if (name == "LID") {
    std::snprintf(rpdprm_values.LID, sizeof rpdprm_values.LID, "%.16s", v);
  } else if (name == "RECERREX") {
    std::snprintf(rpdprm_values.RECERREX, sizeof rpdprm_values.RECERREX, "%s", v);
  }
  return 0;
}

}  // namespace

extern "C" {

void rpdprm_set_rows(const RPDPRM_ROWS* rows) {
  zyn::install_hooks(g_rows, kNoRows, rows, &RPDPRM_ROWS::get, &RPDPRM_ROWS::update, &RPDPRM_ROWS::walk);
}

int rpdprm(const char* action, const char* name, void* value) {
  if (action == nullptr) return RPDPRM_BAD_ACTION;
  const std::string act(action);
  if (act == "list") return list(name, nullptr);
  if (act == "opset") {
    int rc = opset(static_cast<const char*>(value));
    // The monitor reads parameters afresh when woken; it is woken whatever the
    // result, and a process without a monitor simply gets no answer.
    (void)rpx_wake_monitor(RPX_WAKE_RELEASE);
    return rc;
  }
  if (act != "get" && act != "set") return RPDPRM_BAD_ACTION;
  if (name == nullptr) return RPDPRM_NOT_FOUND;
  if (value == nullptr) return RPDPRM_BAD_VALUE;
  const std::string n = norm_name(name);
  const Special s = special_of(n);
  if (s != Special::kNone) return act == "get" ? get_special(s, value) : set_special(s, value);
  if (n.empty()) return RPDPRM_NOT_FOUND;
  return act == "get" ? table_get(n, value) : table_set(n, value);
}

int rpdprm_list(const char* name, rpdprm_print_fn fn) { return list(name, fn); }

int rpdprm_load(void) {
  g_first_access_done = true;
  g_load_pending = false;
  drop_cache();
  return row_walk(load_row, nullptr);
}

int32_t* rpdprm_get_rlcomaxsize(int32_t* out) {
  *out = rpdprm_values.RLCOMAXSIZE;
  return out;
}

int32_t* rpdprm_get_diskspacewarn(int32_t* out) {
  *out = rpdprm_values.DISKSPACEWARN;
  return out;
}

int32_t* rpdprm_get_diskspaceerr(int32_t* out) {
  *out = rpdprm_values.DISKSPACEERR;
  return out;
}

int rpxlog_prepare_rotation(const char* log_path, int num_logs) {
  (void)log_path;
  (void)num_logs;
  return 0;
}

}  // extern "C"
