// Command field cache: rpdcch by field name over every command type, and the
// older KT-row cache rpdch by field number.
//
// The field table, built on the first call, names for every command
// type (KT for the fields every command has) the table a field is read from
// and its type and size, or "->" for a derived field that comes from a
// related row.  The cache holds, per command number, the bytes of each field
// read so far.  A read of a field that is not cached reads the whole row it
// belongs to once and caches all the row's fields; a related row (file
// description VD, recipient ET) is read once and its fields of interest are
// cached in the asking command's entry.  Derived fields follow the relations
// (delivery -> incoming file -> send job -> send entry -> file description)
// through the cache itself, so every row on the way is read at most once.
//
// Values are held in the size of their row field: texts with their NUL
// (CHAR(n): n + 1 bytes, dates 20), INTEGER 4 bytes, SMALLINT 2, CNTBYTE 8.
// Values written (DBCSET, DBCUPDT) are brought to that size first, so a read
// never hands out more bytes than the field has.
//
// Invariants:
//   1. A row read never replaces a value already cached (a DBCSET stays).
//   2. DBCUPDT changes the cached value only after the database write
//      succeeded.
//
// Uses: the value conversions (rpxscn), the date conversions of the utility
// library, the SQL entry point and the table modules KT, SE, SK, IE, IZ, QS,
// QE, OK, VD and ET.
#include "core/tables/fieldcache.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/db/rpdsql.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"
#include "core/tables/qsqe.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/tabcols.h"
#include "core/tables/vd.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "RPDCCH";

// Inner reasons of a failed read (traced; the caller sees DBC_E_VALUE).
constexpr int kNotNumber = 90;
constexpr int kInvalidField = 12;
constexpr int kInternal = 99;

enum class Kind : uint8_t { Text, Int, Short, Cnt };

// One field of a row record.
struct Col {
  const char *name;  // field name in the cache
  size_t off;        // offset in the row record
  Kind kind;
  size_t size;       // bytes in the record and in the cache
  bool date;
  bool gmt;          // a date the table keeps in UTC
};

// The fields of a row are columns of its table's declaration.
Col field(const tabcols::Column &c, const char *name = nullptr) {
  Col f{name != nullptr ? name : c.name, c.off, Kind::Text, c.size, c.date(), c.kind == tabcols::Kind::DateUtc};
  switch (c.kind) {
    case tabcols::Kind::I32:
    case tabcols::Kind::Time:
      f.kind = Kind::Int;
      break;
    case tabcols::Kind::I16:
      f.kind = Kind::Short;
      break;
    case tabcols::Kind::Count:
      f.kind = Kind::Cnt;
      break;
    default:
      break;
  }
  return f;
}

// Every column of t but the named ones.
std::vector<Col> all_but(const tabcols::Table &t, std::initializer_list<const char *> skip) {
  std::vector<Col> out;
  for (const tabcols::Column &c : t.cols) {
    bool left_out = false;
    for (const char *n : skip) left_out = left_out || std::strcmp(n, c.name) == 0;
    if (!left_out) out.push_back(field(c));
  }
  return out;
}

// The named columns of t.
std::vector<Col> only(const tabcols::Table &t, std::initializer_list<const char *> names) {
  std::vector<Col> out;
  for (const char *n : names) out.push_back(field(t.at(n)));
  return out;
}

// The fields the cache serves of each row kind.
struct Rows {
  std::vector<Col> kt = all_but(tabcols::kKT, {"ZYNID", "DTLASTUSED"});
  std::vector<Col> se = all_but(tabcols::kSE, {"CN"});
  std::vector<Col> sk = all_but(tabcols::kSK, {"CN"});
  std::vector<Col> ie = all_but(tabcols::kIE, {"CN"});
  // DSNLOCAL of a delivery is served from its incoming file's file description.
  std::vector<Col> iz = all_but(tabcols::kIZ, {"CN", "DSNLOCAL"});
  std::vector<Col> qs = all_but(tabcols::kQS, {"CN"});
  std::vector<Col> qe = all_but(tabcols::kQE, {"CN"});
  std::vector<Col> ok = all_but(tabcols::kOK, {"CN"});
  // The file-description fields (CODE is cached as CODE_VD).
  std::vector<Col> vd = [] {
    std::vector<Col> v = only(tabcols::kVD, {"DSNLOCAL", "RECFM", "MAXRECL", "APPROXSIZE", "FILETYPE", "DISP",
                                             "FLAGCOMPR", "FLAGENCR"});
    v.push_back(field(tabcols::kVD.at("CODE"), "CODE_VD"));
    v.push_back(field(tabcols::kVD.at("VFTYP")));
    return v;
  }();
  // Recipient fields of a send job and of a delivery.
  std::vector<Col> et_sk = only(tabcols::kET, {"FLAGCOMP", "FLAGCRYP"});
  std::vector<Col> et_iz = only(tabcols::kET, {"VDSN", "FLAGTSTAMP", "CODE", "FLAGCOMP", "FLAGCRYP"});
};

const Rows &rows() {
  static const Rows r;
  return r;
}

struct Spec {
  bool derived = false;
  const Col *col = nullptr;  // the column the value has the type and size of
  const char *table = "";    // the table the field is written to
  int type() const { return col->kind == Kind::Text ? 1 : col->kind == Kind::Short ? 8 : 4; }
  size_t length() const { return col->size; }
};

using Fields = std::unordered_map<std::string, std::string>;

struct State {
  std::unordered_map<std::string, Spec> spec;
  bool spec_built = false;
  std::unordered_map<std::string, Fields> cache;  // by command number text
};

State &state() {
  static State s;
  return s;
}

const Col *find_col(std::span<const Col> cols, const char *name) {
  for (const Col &c : cols)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

void own(State &g, const char *type, const char *table, std::span<const Col> cols) {
  for (const Col &c : cols) g.spec[std::string(type) + " " + c.name] = Spec{false, &c, table};
}

void derived(State &g, const char *type, std::span<const Col> cols, std::initializer_list<const char *> names) {
  for (const char *n : names) {
    const Col *c = find_col(cols, n);
    if (c != nullptr) g.spec[std::string(type) + " " + n] = Spec{true, c, ""};
  }
}

int build_spec(State &g) {
  if (g.spec_built) return 0;
  try {
    own(g, "KT", "KT", rows().kt);
    own(g, "SE", "SE", rows().se);
    own(g, "SK", "SK", rows().sk);
    own(g, "IE", "IE", rows().ie);
    own(g, "IZ", "IZ", rows().iz);
    own(g, "QS", "QS", rows().qs);
    own(g, "QE", "QE", rows().qe);
    own(g, "OK", "OK", rows().ok);
    const auto vd = {"APPROXSIZE", "DISP", "DSNLOCAL", "FLAGCOMPR", "FLAGENCR", "MAXRECL",
                     "RECFM",      "VFTYP", "FILETYPE", "CODE_VD"};
    derived(g, "SE", rows().vd, vd);
    derived(g, "SE", rows().sk, {"VDSN"});
    derived(g, "SE", rows().ie, {"DTAVAIL", "CNSK"});
    derived(g, "SK", rows().se, {"ACCTSENDER", "INFOTYPE", "UIDSENDER", "CIDSENDER", "SIDSENDER"});
    derived(g, "SK", rows().vd, {"APPROXSIZE", "CODE_VD", "DSNLOCAL", "MAXRECL", "RECFM", "VFTYP", "FILETYPE"});
    derived(g, "SK", rows().et_sk, {"FLAGCOMP", "FLAGCRYP"});
    derived(g, "IE", rows().vd, vd);
    derived(g, "IZ", rows().ie,
            {"SIDNEIGHB", "DTAVAIL", "DTRECEIVED", "UIDSENDER", "CIDSENDER", "SIDSENDER", "INFOTYPE", "FLAGZREC",
             "CNTRECORD", "CNTBYTE"});
    derived(g, "IZ", rows().vd, {"FLAGCOMPR", "FLAGENCR", "MAXRECL", "RECFM", "FILETYPE", "CODE_VD", "DSNLOCAL"});
    derived(g, "IZ", rows().et_iz, {"VDSN", "CODE", "FLAGTSTAMP", "FLAGCOMP", "FLAGCRYP"});
  } catch (const std::bad_alloc &) {
    g.spec.clear();
    return DBC_E_TABLE;
  }
  g.spec_built = true;
  return 0;
}

const Spec *lookup(const State &g, const std::string &type, const std::string &field) {
  auto it = g.spec.find(type + " " + field);
  return it != g.spec.end() ? &it->second : nullptr;
}

// The cache key of a command number text: its number when it is one.
std::string key_of(const char *cn) {
  int32_t n = 0;
  if (cn != nullptr && rpxscn(&n, cn) == 0) return std::to_string(n);
  return cn != nullptr ? cn : "";
}

// The bytes of one record field.
std::string field_bytes(const void *rec, const Col &c) {
  const char *p = static_cast<const char *>(rec) + c.off;
  if (c.kind == Kind::Text) {
    std::string v(p, strnlen(p, c.size - 1));
    v.resize(c.size, '\0');
    return v;
  }
  return std::string(p, c.size);
}

// Caches every field of cols of the record, keeping values already cached.
void cache_row(Fields &f, const void *rec, std::span<const Col> cols) {
  for (const Col &c : cols) f.emplace(c.name, field_bytes(rec, c));
}

bool cached(State &g, const std::string &n, const std::string &field, std::string &out) {
  auto it = g.cache.find(n);
  if (it == g.cache.end()) return false;
  auto f = it->second.find(field);
  if (f == it->second.end()) return false;
  out = f->second;
  return true;
}

int64_t as_number(const std::string &v) {
  if (v.size() >= 8) {
    int64_t x;
    std::memcpy(&x, v.data(), 8);
    return x;
  }
  if (v.size() >= 4) {
    int32_t x;
    std::memcpy(&x, v.data(), 4);
    return x;
  }
  if (v.size() >= 2) {
    int16_t x;
    std::memcpy(&x, v.data(), 2);
    return x;
  }
  return 0;
}

std::string as_text(const std::string &v) { return std::string(v.c_str()); }

int fetch(State &g, const std::string &n, const std::string &field, std::string &out);

// Reads the KT row of n into the cache.  0 or the read's code.
int load_kt(State &g, const std::string &n, int32_t cn) {
  KTelem kt{};
  const int rc = getKTelemByCn(cn, &kt);
  if (rc != 0) return rc;
  cache_row(g.cache[n], &kt, rows().kt);
  return 0;
}

// The command type of n (two letters).  0, kNotNumber for a missing row,
// else kInternal.
int command_type(State &g, const std::string &n, int32_t cn, std::string &type) {
  std::string v;
  if (!cached(g, n, "CMDTYPE", v)) {
    const int rc = load_kt(g, n, cn);
    if (rc != 0) {
      LPDIAG(kWord, "c", 3, "rpdcch: KT row of %s cannot be read (%d)", n.c_str(), rc);
      return rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH ? kNotNumber : kInternal;
    }
    (void)cached(g, n, "CMDTYPE", v);
  }
  type = as_text(v);
  return 0;
}

// Reads the own row of type t for command n into the cache.  0, or
// DBC_E_VALUE when the row is missing or cannot be read.
int load_row(State &g, const std::string &n, int32_t cn, const std::string &t) {
  int rc = 0;
  Fields &f = g.cache[n];
  if (t == "SE") {
    SEelem r{};
    if ((rc = getSEelemByCn(cn, &r)) == 0) cache_row(f, &r, rows().se);
  } else if (t == "SK") {
    SKelem r{};
    if ((rc = getSKelemByCn(cn, &r)) == 0) cache_row(f, &r, rows().sk);
  } else if (t == "IE") {
    IEelem r{};
    if ((rc = getIEelemByCn(cn, &r)) == 0) cache_row(f, &r, rows().ie);
  } else if (t == "IZ") {
    IZelem r{};
    if ((rc = getIZelemByCn(cn, &r)) == 0) cache_row(f, &r, rows().iz);
  } else if (t == "QS") {
    QSelem r{};
    if ((rc = getQSelemByCn(cn, &r)) == 0) cache_row(f, &r, rows().qs);
  } else if (t == "QE") {
    QEelem r{};
    if ((rc = getQEelemByCn(cn, &r)) == 0) cache_row(f, &r, rows().qe);
  } else if (t == "OK") {
    OKelem r{};
    if ((rc = getOKelemByCn(cn, &r)) == 0) cache_row(f, &r, rows().ok);
  } else {
    rc = kInvalidField;
  }
  if (rc != 0) {
    LPDIAG(kWord, "c", 3, "rpdcch: %s row of %s cannot be read (%d)", t.c_str(), n.c_str(), rc);
    return DBC_E_VALUE;
  }
  return 0;
}

// Caches the file-description fields of VD row vd_cn in n's entry.
int load_vd(State &g, const std::string &n, int32_t vd_cn) {
  VDelem vd{};
  const int rc = getVDelemByCn(vd_cn, &vd);
  if (rc != 0) {
    LPDIAG(kWord, "c", 3, "rpdcch: VD row %d of %s cannot be read (%d)", vd_cn, n.c_str(), rc);
    return DBC_E_VALUE;
  }
  cache_row(g.cache[n], &vd, rows().vd);
  return 0;
}

// Caches the recipient fields of the ET row that refers to send job or
// delivery cn.
int load_et(State &g, const std::string &n, int32_t cn, bool send_job) {
  ETelem et{};
  const int rc = send_job ? getETelemByCnsk(cn, &et) : getETelemByCniz(cn, &et);
  if (rc != 0) {
    LPDIAG(kWord, "c", 3, "rpdcch: ET row of %s cannot be read (%d)", n.c_str(), rc);
    return DBC_E_VALUE;
  }
  if (send_job)
    cache_row(g.cache[n], &et, rows().et_sk);
  else
    cache_row(g.cache[n], &et, rows().et_iz);
  return 0;
}

int fetch_number(State &g, const std::string &n, const char *field, int64_t &out) {
  std::string v;
  const int rc = fetch(g, n, field, v);
  if (rc == 0) out = as_number(v);
  return rc;
}

bool one_of(const std::string &f, std::initializer_list<const char *> names) {
  for (const char *x : names)
    if (f == x) return true;
  return false;
}

// A derived field of command n (type t).
int derive(State &g, const std::string &n, int32_t cn, const std::string &t, const std::string &f,
           std::string &out) {
  int rc = 0;
  if (t == "IE") {  // file-description fields
    int64_t cnsk = 0;
    if ((rc = fetch_number(g, n, "CNSK", cnsk)) != 0) return rc;
    int64_t vd_cn = cn;
    if (cnsk != 0 && (rc = fetch_number(g, std::to_string(cnsk), "CNSE", vd_cn)) != 0) return rc;
    if ((rc = load_vd(g, n, static_cast<int32_t>(vd_cn))) != 0) return rc;
  } else if (t == "SE") {
    if (f == "VDSN" || f == "CNSK") return DBC_E_VALUE;  // not served for a send entry
    int64_t cnie = 0;
    if ((rc = fetch_number(g, n, "CNIE", cnie)) != 0) return rc;
    if (f == "DTAVAIL") return cnie != 0 ? fetch(g, std::to_string(cnie), "DTAVAIL", out) : fetch(g, n, "DTCREATED", out);
    if ((rc = load_vd(g, n, cnie != 0 ? static_cast<int32_t>(cnie) : cn)) != 0) return rc;
  } else if (t == "SK") {
    if (f == "FLAGCOMP" || f == "FLAGCRYP") {
      if ((rc = load_et(g, n, cn, true)) != 0) return rc;
    } else {
      int64_t cnse = 0;
      if ((rc = fetch_number(g, n, "CNSE", cnse)) != 0) return rc;
      return fetch(g, std::to_string(cnse), f, out);
    }
  } else if (t == "IZ") {
    if (one_of(f, {"VDSN", "FLAGTSTAMP", "CODE", "FLAGCOMP", "FLAGCRYP"})) {
      if ((rc = load_et(g, n, cn, false)) != 0) return rc;
    } else {
      int64_t cnie = 0;
      if ((rc = fetch_number(g, n, "CNIE", cnie)) != 0) return rc;
      return fetch(g, std::to_string(cnie), f, out);
    }
  } else {
    return kInvalidField;
  }
  return cached(g, n, f, out) ? 0 : DBC_E_VALUE;
}

// The Originator pseudo-field of command n (type t), cut to 26 characters.
int originator(State &g, const std::string &n, const std::string &t, std::string &out) {
  std::string text;
  if (one_of(t, {"BB", "EC", "IE", "IZ", "LM", "QS", "QE"})) {
    text = "ZYN";
  } else if (t == "SE") {
    int64_t cnie = 0;
    std::string uid, cid;
    if (fetch_number(g, n, "CNIE", cnie) != 0) return kNotNumber;
    if (cnie != 0) {
      text = "ZYN";
    } else {
      if (fetch(g, n, "UIDSENDER", uid) != 0 || fetch(g, n, "CIDSENDER", cid) != 0) return kNotNumber;
      uid = as_text(uid);
      cid = as_text(cid);
      if (!uid.empty())
        text = "user: " + uid;
      else if (!cid.empty())
        text = "oper: " + cid;
      else
        text = "unknown";
    }
  } else if (t == "SK") {
    int64_t cnse = 0;
    if (fetch_number(g, n, "CNSE", cnse) != 0) return kNotNumber;
    std::string v;
    if (fetch(g, std::to_string(cnse), DBC_ORIGINATOR, v) != 0) return kNotNumber;
    text = as_text(v);
  } else if (t == "OK") {
    std::string cid;
    int64_t cpid = 0;
    if (fetch(g, n, "CID", cid) != 0 || fetch_number(g, n, "CPID", cpid) != 0) return kNotNumber;
    text = "oper: " + as_text(cid) + "(" + std::to_string(cpid) + ")";
  } else {
    text = "unknown";
  }
  if (text.size() > DBC_ORIGINATOR_SIZE - 1) text.resize(DBC_ORIGINATOR_SIZE - 1);
  text.resize(DBC_ORIGINATOR_SIZE, '\0');
  out = text;
  return 0;
}

// Reads field f of command n from the database (and the related rows).
int read_field(State &g, const std::string &n, const std::string &f, std::string &out) {
  int32_t cn = 0;
  if (rpxscn(&cn, n.c_str()) != 0) return kNotNumber;
  if (lookup(g, "KT", f) != nullptr) {
    if (f != "CMDTYPE") {
      const int rc = load_kt(g, n, cn);
      if (rc != 0) {
        LPDIAG(kWord, "c", 3, "rpdcch: KT row of %s cannot be read (%d)", n.c_str(), rc);
        return DBC_E_VALUE;
      }
    } else {
      std::string t;
      const int rc = command_type(g, n, cn, t);
      if (rc != 0) return rc;
    }
    return cached(g, n, f, out) ? 0 : DBC_E_VALUE;
  }
  std::string t;
  int rc = command_type(g, n, cn, t);
  if (rc != 0) return rc;
  if (f == DBC_ORIGINATOR) return originator(g, n, t, out);
  const Spec *sp = lookup(g, t, f);
  if (sp == nullptr) return kInvalidField;
  if (sp->derived) return derive(g, n, cn, t, f, out);
  if (!cached(g, n, f, out)) {
    if ((rc = load_row(g, n, cn, t)) != 0) return rc;
    if (!cached(g, n, f, out)) return DBC_E_VALUE;
  }
  return 0;
}

// DBCGET without the copy: the value of f for n, from the cache or read and
// cached.
int fetch(State &g, const std::string &n, const std::string &f, std::string &out) {
  if (cached(g, n, f, out)) return 0;
  const int rc = read_field(g, n, f, out);
  if (rc != 0) {
    LPDIAG(kWord, "c", 2, "rpdcch: field %s of command %s cannot be read (%d)", f.c_str(), n.c_str(), rc);
    return DBC_E_VALUE;
  }
  g.cache[n][f] = out;
  return 0;
}

// A value the caller hands in, brought to the field's size.  0, or
// DBC_E_VALUE when it does not fit.
int normalize(const Col &c, const void *data, int length, std::string &out) {
  if (data == nullptr || length < 0) return DBC_E_VALUE;
  const char *p = static_cast<const char *>(data);
  if (c.kind == Kind::Text) {
    const size_t limit = length > 0 ? static_cast<size_t>(length) : c.size;
    const size_t len = strnlen(p, limit);
    if (len > c.size - 1) return DBC_E_VALUE;
    out.assign(p, len);
    out.resize(c.size, '\0');
    return 0;
  }
  int64_t v = 0;
  const size_t n = length > 0 ? static_cast<size_t>(length) : c.size;
  if (n == 8) {
    std::memcpy(&v, p, 8);
  } else if (n == 4) {
    int32_t x;
    std::memcpy(&x, p, 4);
    v = x;
  } else if (n == 2) {
    int16_t x;
    std::memcpy(&x, p, 2);
    v = x;
  } else {
    return DBC_E_VALUE;
  }
  if (c.kind == Kind::Short) {
    if (v < INT16_MIN || v > INT16_MAX) return DBC_E_VALUE;
    const int16_t x = static_cast<int16_t>(v);
    out.assign(reinterpret_cast<const char *>(&x), 2);
  } else if (c.kind == Kind::Int) {
    if (v < INT32_MIN || v > INT32_MAX) return DBC_E_VALUE;
    const int32_t x = static_cast<int32_t>(v);
    out.assign(reinterpret_cast<const char *>(&x), 4);
  } else {
    out.assign(reinterpret_cast<const char *>(&v), 8);
  }
  return 0;
}

// The description of field f of command n as far as the cache knows the
// command's type without reading it.
const Spec *spec_of_cached(State &g, const std::string &n, const std::string &f) {
  if (const Spec *sp = lookup(g, "KT", f)) return sp;
  std::string t;
  if (!cached(g, n, "CMDTYPE", t)) return nullptr;
  return lookup(g, as_text(t), f);
}

// UPDATE table SET field = ? WHERE CN = ? with the value bound by its type.
int write_column(const Spec &sp, const std::string &field, const std::string &value, int32_t cn) {
  const std::string text = std::string("UPDATE ") + sp.table + " SET " + field + " = ? WHERE CN = ?";
  const Col &c = *sp.col;
  if (c.date) {
    int32_t t = 0;
    const int rc = c.gmt ? dattim2gmtlong(value.c_str(), &t) : dattim2long(value.c_str(), &t);
    if (rc != 0) return rc;
    return zyn::sql::exec(text.c_str(), zyn::sql::in(t, cn));
  }
  switch (c.kind) {
    case Kind::Text:
      return zyn::sql::exec(text.c_str(), zyn::sql::in(value.c_str(), cn));
    case Kind::Short: {
      const int16_t v = static_cast<int16_t>(as_number(value));
      return zyn::sql::exec(text.c_str(), zyn::sql::in(v, cn));
    }
    case Kind::Int: {
      const int32_t v = static_cast<int32_t>(as_number(value));
      return zyn::sql::exec(text.c_str(), zyn::sql::in(v, cn));
    }
    case Kind::Cnt: {  // the table keeps the counter as decimal text
      char digits[32];
      std::snprintf(digits, sizeof digits, "%" PRId64, as_number(value));
      return zyn::sql::exec(text.c_str(), zyn::sql::in(static_cast<const char *>(digits), cn));
    }
  }
  return kInternal;
}

int update_field(State &g, const std::string &n, const std::string &f, const void *data, int length) {
  int32_t cn = 0;
  if (rpxscn(&cn, n.c_str()) != 0) return kInternal;
  std::string value;
  int rc = 0;
  if (const Spec *kts = lookup(g, "KT", f)) {
    if (f == "CN") return kInvalidField;  // the key is not changed through the cache
    if ((rc = normalize(*kts->col, data, length, value)) != 0) return rc;
    KTelem kt{};
    kt.CN = cn;
    if (f == "STATUS") {
      std::memcpy(kt.STATUS, value.data(), sizeof kt.STATUS);
      rc = updKTStatus(&kt);
    } else if (f == "ERRORCODE") {
      kt.ERRORCODE = static_cast<int16_t>(as_number(value));
      rc = updKTErrorcode(&kt);
    } else if (f == "DTSCHEDULE") {
      std::memcpy(kt.DTSCHEDULE, value.data(), sizeof kt.DTSCHEDULE);
      rc = updKTDtschedule(&kt);
      if (rc == DBI_W_END_FETCH || rc == DBI_E_TABLOCKED) rc = 0;
    } else {
      rc = write_column(*kts, f, value, cn);
    }
  } else {
    std::string t;
    if ((rc = command_type(g, n, cn, t)) != 0) return rc;
    const Spec *sp = lookup(g, t, f);
    if (sp == nullptr) return kInvalidField;
    if (sp->derived) {
      std::printf("cch_special_put: kt = \"%s\", field = \"%s\"\n", t.c_str(), f.c_str());
      (void)std::fflush(stdout);
      return kInternal;
    }
    if ((rc = normalize(*sp->col, data, length, value)) != 0) return rc;
    const int64_t number = as_number(value);
    if (t == "SK" && f == "CNTBYTE") {
      SKelem r{};
      r.CN = cn;
      r.CNTBYTE = number;
      rc = updSKCntbyte(&r);
    } else if (t == "SK" && f == "DSNTEMP") {
      SKelem r{};
      r.CN = cn;
      std::memcpy(r.DSNTEMP, value.data(), sizeof r.DSNTEMP);
      rc = updSKDsntemp(&r);
    } else if (t == "SE" && (f == "CNTACKN" || f == "CNTSK")) {
      SEelem r{};
      r.CN = cn;
      r.CNTACKN = r.CNTSK = static_cast<int32_t>(number);
      rc = f == "CNTACKN" ? updSECntackn(&r) : updSECntsk(&r);
    } else if (t == "IE" && (f == "CNTACKN" || f == "CNTIZANDSE")) {
      IEelem r{};
      r.CN = cn;
      r.CNTACKN = r.CNTIZANDSE = static_cast<int32_t>(number);
      rc = f == "CNTACKN" ? updIECntackn(&r) : updIECntizandse(&r);
    } else {
      rc = write_column(*sp, f, value, cn);
    }
  }
  if (rc != 0) return rc;
  g.cache[n][f] = value;
  return 0;
}

// rpdch: the KT rows by command number, newest first.
struct ChEntry {
  int32_t cn;
  std::unique_ptr<KTelem> row;
  std::unique_ptr<KTelem> second;  // a second row buffer that nothing fills
};

struct ChState {
  std::list<ChEntry> entries;
  ChEntry *last = nullptr;
};

ChState &ch_state() {
  static ChState s;
  return s;
}

// The entry of cn with its row read.  Null when the row cannot be read.
ChEntry *ch_entry(ChState &s, int32_t cn) {
  ChEntry *e = nullptr;
  for (ChEntry &x : s.entries)
    if (x.cn == cn) {
      e = &x;
      break;
    }
  if (e == nullptr) {
    s.entries.push_front(ChEntry{cn, nullptr, nullptr});
    e = &s.entries.front();
  }
  s.last = e;
  if (e->row == nullptr) {
    auto row = std::make_unique<KTelem>();
    const int rc = getKTelemByCn(cn, row.get());
    if (rc != 0) {
      LPDIAG(kWord, "c", 3, "rpdch: KT row of %d cannot be read (%d)", cn, rc);
      return nullptr;
    }
    e->row = std::move(row);
    e->second = std::make_unique<KTelem>();
  }
  return e;
}

}  // namespace

extern "C" {

int rpdcch(int operation, const char *cn, const char *field, void *data, int length) {
  State &g = state();
  if (operation == DBCDEL) {
    if (cn != nullptr && std::strcmp(cn, "ALL") == 0)
      g.cache.clear();
    else
      g.cache.erase(key_of(cn));
    return 0;
  }
  if (operation != DBCGET && operation != DBCSET && operation != DBCUPDT) return DBC_E_OP;
  if (build_spec(g) != 0) return DBC_E_TABLE;
  if (cn == nullptr || field == nullptr) return DBC_E_VALUE;
  const std::string n = key_of(cn);
  const std::string f = field;
  try {
    (void)g.cache[n];  // the command's table
    switch (operation) {
      case DBCGET: {
        std::string v;
        if (fetch(g, n, f, v) != 0) return DBC_E_VALUE;
        if (v.size() > DBC_VALUE_MAX) return DBC_E_LONG;
        if (data == nullptr) return DBC_E_VALUE;
        size_t k = v.size();
        if (length > 0 && static_cast<size_t>(length) < k) k = static_cast<size_t>(length);
        std::memcpy(data, v.data(), k);
        if (k < v.size() && k > 0 && k == static_cast<size_t>(length)) {
          const Spec *sp = spec_of_cached(g, n, f);
          if (sp != nullptr && sp->col->kind == Kind::Text) static_cast<char *>(data)[k - 1] = '\0';
        }
        return 0;
      }
      case DBCSET: {
        if (data == nullptr || length < 0) return DBC_E_VALUE;
        std::string v;
        const Spec *sp = spec_of_cached(g, n, f);
        if (sp != nullptr) {
          if (normalize(*sp->col, data, length, v) != 0) return DBC_E_VALUE;
        } else {
          v.assign(static_cast<const char *>(data), static_cast<size_t>(length));
        }
        g.cache[n][f] = v;
        return 0;
      }
      default: {
        const int rc = update_field(g, n, f, data, length);
        if (rc != 0) {
          LPDIAG(kWord, "c", 2, "rpdcch: field %s of command %s cannot be written (%d)", f.c_str(), n.c_str(), rc);
          return DBC_E_VALUE;
        }
        return 0;
      }
    }
  } catch (const std::bad_alloc &) {
    return DBC_E_TABLE;
  }
}

int rpdch(int operation, int32_t cn, int field, void *data) {
  ChState &s = ch_state();
  if (operation == DBCDELALL) {
    s.entries.clear();
    s.last = nullptr;
    return 0;
  }
  if (cn == 0) return DBC_E_OP;
  switch (operation) {
    case DBCGET: {
      if (field != RPDCH_STATUS && field != KT_CMDTYPE) return 12;
      if (data == nullptr) return DBC_E_OP;
      ChEntry *e = ch_entry(s, cn);
      if (e == nullptr) return -1;
      const char *v = field == RPDCH_STATUS ? e->row->STATUS : e->row->CMDTYPE;
      std::memcpy(data, v, 3);
      static_cast<char *>(data)[2] = '\0';
      return 0;
    }
    case DBCUPDT: {
      if (field != RPDCH_STATUS && field != RPDCH_ERRORCODE) return 12;
      if (data == nullptr) return DBC_E_OP;
      if (field == RPDCH_STATUS && strnlen(static_cast<const char *>(data), 3) > 2) return DBC_E_OP;
      ChEntry *e = ch_entry(s, cn);
      if (e == nullptr) return -1;
      KTelem kt = *e->row;
      kt.CN = cn;
      int rc = 0;
      if (field == RPDCH_STATUS) {
        std::memset(kt.STATUS, 0, sizeof kt.STATUS);
        std::strncpy(kt.STATUS, static_cast<const char *>(data), 2);
        rc = updKTStatus(&kt);
      } else {
        std::memcpy(&kt.ERRORCODE, data, sizeof kt.ERRORCODE);
        rc = updKTErrorcode(&kt);
      }
      if (rc != 0) {
        LPDIAG(kWord, "c", 2, "rpdch: field %d of command %d cannot be written (%d)", field, cn, rc);
        return rc;
      }
      if (field == RPDCH_STATUS)
        std::memcpy(e->row->STATUS, kt.STATUS, sizeof kt.STATUS);
      else
        e->row->ERRORCODE = kt.ERRORCODE;
      return 0;
    }
    case DBCDEL:
      if (s.last != nullptr) {
        s.last->row.reset();
        s.last->second.reset();
      }
      return 0;
    default:
      return DBC_E_OP;
  }
}

}  // extern "C"
