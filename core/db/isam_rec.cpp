// ISAM layer: named indexes, record operations and index cursors.
//
// A record is added to the data file first and then gets one key in every
// named index (duplicates allowed: uniqueness is the SQL layer's business);
// a delete frees the slot and removes the keys.  Each index handle has its
// own B-tree cursor; its position status (OK, BOI, EOI) is derived from the
// entry under that cursor: an entry whose first key byte is the index's
// number belongs to the index, anything else lies beyond it.  The "Physical
// Index" keeps the offset of its current record and walks the data file.
// A reader that shares an index handle with other statements saves the
// entry it stands on (key and record offset, isam_getpos) and finds its
// place again with isam_setpos before it reads on.
//
// Invariants:
//   1. Every key of index k begins with the low byte of k; the key fields
//      follow in key order, each with its NUL (a null value ends the key).
//   2. After a delete through a named index that index stands on the record
//      that followed the deleted one (the B-tree moves the cursor).
//   3. A record is stored only when every key it needs fits, so a key that
//      is too long never leaves a record without its keys.
//   4. A key field with an order (ISAM_ORDER_PREFIX in its definition) holds
//      the fixed-width, order-keeping form of its number (key_text) in every
//      key built for the index: by mkkey, ifindkey and the checker alike.
//
// Uses: isam.cpp (handles, state), isam_data (records, free space), the
// B-tree library, core/base/lpdiag.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/dfcache.h"
#include "core/db/isam.h"
#include "core/db/isam_data.h"
#include "core/db/isam_int.h"

namespace {

// Longest key: the key buffer, and no more than the B-tree stores.
size_t key_limit() {
  size_t limit = zyn::isam::keybuf_size();
  const int blk = cbblksize();
  if (blk > 36 && static_cast<size_t>(blk - 36) < limit) limit = static_cast<size_t>(blk - 36);
  return limit;
}

unsigned char low_byte(const ISAMINDEX *idx) {
  return static_cast<unsigned char>(idx->number & 0xFF);
}

// A failed call of the B-tree library: I_ERROR with isam_errno 9.
int btree_failed() {
  isam_errno = 9;
  return I_ERROR;
}

// A B-tree call at idx's cursor that gave no entry (rc other than 1): at
// either end of the B-tree that end becomes idx's position, a failure sets
// isam_errno 9.  Returns rc.
int off_entry(ISAMINDEX *idx, int rc) {
  if (rc == BOI || rc == EOI) idx->position_status = rc;
  if (rc == I_ERROR) isam_errno = 9;
  return rc;
}

// Status from the first key byte of the entry under idx's cursor: OK when it
// belongs to the index, else the given other status.  I_ERROR with 9, or 4
// when the B-tree has no current entry.
int status_by_first_byte(ISAMINDEX *idx, int other) {
  unsigned char b = 0;
  const int rc = cbkey(idx->bt, reinterpret_cast<char *>(&b), 1);
  if (rc == BOI || rc == EOI) {
    isam_errno = 4;
    return I_ERROR;
  }
  if (rc != 1) return btree_failed();
  return b == low_byte(idx) ? OK : other;
}

// Sets the position of a named index after a B-tree call gave rc: on an
// entry (on_entry) the entry's first byte decides (OK, or other when the entry
// belongs to another index), at either end of the B-tree the status at_end (or
// that end itself when at_end is 0).  The status, or I_ERROR with 9 when the
// B-tree failed.
int settle(ISAMINDEX *idx, int rc, bool on_entry, int other, int at_end) {
  if (on_entry) {
    const int st = status_by_first_byte(idx, other);
    if (st == I_ERROR) return I_ERROR;
    idx->position_status = st;
    return st;
  }
  if (rc == EOI || rc == BOI) {
    idx->position_status = at_end != 0 ? at_end : rc;
    return idx->position_status;
  }
  return btree_failed();
}

// After cbfind: OK on an entry of the index, else EOI.
int status_after_find(ISAMINDEX *idx, int rc) { return settle(idx, rc, rc == 2 || rc == 3, EOI, EOI); }

// After the step rc (cbnext or cbprev): on an entry of another index, and at
// either end of the B-tree, the end the step went to.
int after_step(ISAMINDEX *idx, int rc, int end) { return settle(idx, rc, rc == 1, end, 0); }

// The result of a key search after cbfind or cbfindval gave rc: FOUND on the
// key, NOTFOUND on the entry after it (positioned as after a find) or at an
// end of the B-tree (positioned at that end when keep_end, else EOI).
int find_result(ISAMINDEX *idx, int rc, bool keep_end) {
  if (rc == 2) {
    idx->position_status = OK;
    return FOUND;
  }
  const int st = settle(idx, rc, rc == 3, EOI, keep_end ? 0 : EOI);
  return st == I_ERROR ? I_ERROR : NOTFOUND;
}

// The status of a named index from the entry under its cursor after a
// change of the B-tree moved it: 0, or the error number.
int restatus(ISAMINDEX *i) {
  int32_t v = 0;
  const int rc = cbcurr(i->bt, &v);
  if (rc == 1) {
    const int st = status_by_first_byte(i, EOI);
    if (st == I_ERROR) return isam_errno;
    i->position_status = st;
    return 0;
  }
  if (rc == BOI || rc == EOI) {
    i->position_status = rc;
    return 0;
  }
  return 9;
}

// The offset of the record an index stands on (OK), or its failure.
int current_offset(ISAMINDEX *idx, int32_t *off) {
  if (idx->number == 0) {
    *off = idx->offset;
    if (*off != 0) return OK;
    isam_errno = 4;
    return I_ERROR;
  }
  const int rc = cbcurr(idx->bt, off);
  if (rc == 1) return OK;
  return off_entry(idx, rc);
}

// The checks of an operation on the current record of idx: an open table,
// one of its indexes, a current record, an index file.  False with
// isam_errno 1, 2, 4 or 12.
bool on_current_record(ISAMDB *db, ISAMINDEX *idx, const char *fn) {
  if (!zyn::isam::is_member(db)) {
    LPDIAG("ZYNEXE", "b", 1, "%s : not member(db)", fn);
    isam_errno = 1;
    return false;
  }
  if (!zyn::isam::is_index_of(db, idx)) {
    LPDIAG("ZYNEXE", "b", 1, "%s : not member(idx)", fn);
    isam_errno = 2;
    return false;
  }
  if (idx->position_status != OK) {
    LPDIAG("ZYNEXE", "b", 1, "%s : inv status", fn);
    isam_errno = 4;
    return false;
  }
  if (!db->has_index_file) {
    LPDIAG("ZYNEXE", "b", 1, "ihandle : no index !");
    isam_errno = 12;
    return false;
  }
  return true;
}

using zyn::isam::check_handles;

// The checks of an operation that needs a keyed index: the handles, then
// isam_errno 6 for the physical order (index number 0), which has no keys.
bool check_keyed(const ISAMDB *db, const ISAMINDEX *idx) {
  if (!check_handles(db, idx)) return false;
  if (idx->number == 0) {
    isam_errno = 6;
    return false;
  }
  return true;
}

// The key of ifindkey: k's low byte and the first m given values.
int findkey_key(const ISAMINDEX *idx, const char *const *keyvalues) {
  auto &kb = zyn::isam::state().keybuf;
  const size_t limit = key_limit();
  size_t len = 0;
  if (limit < 1) {
    isam_errno = 11;
    return -1;
  }
  kb[len++] = low_byte(idx);
  for (size_t i = 0; i < idx->fields.size() && keyvalues != nullptr; ++i) {
    if (keyvalues[i] == nullptr) break;
    char num[zyn::isam::kKeyTextSize];
    const char *v = zyn::isam::key_text(i < idx->orders.size() ? idx->orders[i] : 0, keyvalues[i], num);
    const size_t l = std::strlen(v) + 1;
    if (len + l > limit) {
      LPDIAG("ZYNEXE", "b", 1, "findkey : key too long");
      isam_errno = 11;
      return -1;
    }
    std::memcpy(kb.data() + len, v, l);
    len += l;
  }
  return static_cast<int>(len);
}

// Lowest index number from 0 up that no index of db uses; -1 when none below
// 32767 is free.
int free_number(const ISAMDB *db) {
  for (int n = 0; n < 32767; ++n) {
    bool used = false;
    for (const auto &i : db->indexes) used = used || i->number == n;
    if (!used) return n;
  }
  return -1;
}

// The checks of a record read and the offset of the record under idx's
// cursor: OK, the cursor's end (BOI, EOI), or I_ERROR.
int record_at_cursor(ISAMDB *db, ISAMINDEX *idx, char **values, const char *buf, int size, int32_t *off) {
  isam_errno = 0;
  if (!zyn::isam::check_handles(db, idx)) return I_ERROR;
  const int status = idx->position_status;
  if (status != OK) {
    if (status != BOI && status != EOI) LPDIAG("ZYNEXE", "b", 1, "igetrec : inv status %d", status);
    return status;
  }
  if (values == nullptr || buf == nullptr || size < 1) {
    isam_errno = 5;
    return I_ERROR;
  }
  if (idx->number != 0) {
    const int rc = cbcurr(idx->bt, off);
    if (rc != 1) {
      LPDIAG("ZYNEXE", "b", 1, "igetrec : cbcurr returns status %d", rc);
      return off_entry(idx, rc);
    }
    return OK;
  }
  *off = idx->offset;
  if (*off == 0) {
    LPDIAG("ZYNEXE", "b", 1, "igetrec : not_current");
    isam_errno = 4;
    return I_ERROR;
  }
  return OK;
}

// Reads the record at off into buf (a longer one cut to size - 1 bytes) and
// points the first nfields values into it.
int copy_record(ISAMDB *db, int32_t off, char **values, int nfields, char *buf, int size) {
  int32_t n = 0;
  if (I_reclen(db->dfd, off, &n) != OK) {
    LPDIAG("ZYNEXE", "b", 1, "igetrec : I_reclen returns status %d", I_ERROR);
    return I_ERROR;
  }
  if (n < 0) {
    LPDIAG("ZYNEXE", "b", 1, "igetrec : rec_length= %d", n);
    isam_errno = 24;
    return I_ERROR;
  }
  if (n >= size) {
    LPDIAG("ZYNEXE", "b", 1, "igetrec : rec_length= %d > buffer_size = %d ", n, size);
    n = size - 1;
  }
  const int got = I_read_rec(db->dfd, off, n, buf);
  if (got != n) {
    LPDIAG("ZYNEXE", "b", 1, "igetrec : I_read_rec returns nbr %d", got);
    return I_ERROR;
  }
  buf[n] = '\0';
  I_split(buf, n, nfields, values);
  return OK;
}

// igetrec_view's read of the record at off.
int view_record(ISAMDB *db, int32_t off, char **values, int nvalues, char *buf, int size);

ISAMINDEX *physical_of(ISAMDB *db) {
  for (const auto &i : db->indexes) {
    if (i->number == 0) return i.get();
  }
  return nullptr;
}

}  // namespace

namespace zyn::isam {

bool field_spec(const ISAMDB *db, const char *spec, int *field, char *order) {
  *order = 0;
  if (spec[0] == ISAM_ORDER_PREFIX) {
    const char o = (spec[1] >= 'a' && spec[1] <= 'z') ? static_cast<char>(spec[1] - 'a' + 'A') : spec[1];
    if (o != ISAM_ORDER_SIGNED && o != ISAM_ORDER_UNSIGNED && o != ISAM_ORDER_FLOAT) return false;
    *order = o;
    spec += 2;
  }
  for (int i = 0; i < db->nfields; ++i) {
    if (name_eq(db->fldnames[static_cast<size_t>(i)], spec)) {
      *field = i;
      return true;
    }
  }
  return false;
}

const char *key_text(char order, const char *v, char *buf) {
  if (order == 0 || *v == '\0') return v;
  struct KeepErrno {  // building a key leaves errno as it was
    int saved = errno;
    ~KeepErrno() { errno = saved; }
  } keep;
  char *end = nullptr;
  errno = 0;
  if (order == ISAM_ORDER_FLOAT) {
    const double d = std::strtod(v, &end);
    if (end == v || *end != '\0') return v;
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    // Negative numbers: all bits turned, so that larger magnitudes sort
    // first; others: the sign bit set, so that they follow the negatives.
    bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
    std::snprintf(buf, kKeyTextSize, "%016" PRIX64, bits);
    return buf;
  }
  const long long x = std::strtoll(v, &end, 10);
  if (end == v || *end != '\0' || errno == ERANGE || x < INT32_MIN) return v;
  uint32_t u = 0;
  if (order == ISAM_ORDER_SIGNED) {
    if (x > INT32_MAX) return v;
    u = static_cast<uint32_t>(static_cast<int32_t>(x)) ^ 0x80000000u;  // INT32_MIN first
  } else {
    // An unsigned value is stored as the 32-bit integer of its bits (a
    // negative text), or as itself.
    if (x > UINT32_MAX) return v;
    u = x < 0 ? static_cast<uint32_t>(static_cast<int32_t>(x)) : static_cast<uint32_t>(x);
  }
  std::snprintf(buf, kKeyTextSize, "%08" PRIX32, u);
  return buf;
}

int mkkey(const ISAMINDEX *idx, const char *const *values) {
  auto &kb = state().keybuf;
  const size_t limit = key_limit();
  if (limit < 1) {
    isam_errno = 11;
    return -1;
  }
  size_t len = 0;
  kb[len++] = low_byte(idx);
  for (size_t k = 0; k < idx->fields.size(); ++k) {
    if (values[idx->fields[k]] == nullptr) break;
    char num[kKeyTextSize];
    const char *v = key_text(k < idx->orders.size() ? idx->orders[k] : 0, values[idx->fields[k]], num);
    const size_t l = std::strlen(v) + 1;
    if (len + l > limit) {
      LPDIAG("ZYNEXE", "b", 1, "mkkey : key too long keyl=%d fieldl=%d bufsize=%d",
             static_cast<int>(len), static_cast<int>(l), static_cast<int>(limit));
      isam_errno = 11;
      return -1;
    }
    std::memcpy(kb.data() + len, v, l);
    len += l;
  }
  return static_cast<int>(len);
}

}  // namespace zyn::isam

extern "C" {

int imkindex(ISAMDB *db, const char *name, const char *const *fieldnames) {
  isam_errno = 0;
  if (!zyn::isam::is_member(db)) {
    isam_errno = 1;
    return I_ERROR;
  }
  if (!zyn::isam::writable(db, "imkindex")) return I_ERROR;
  if (!db->has_index_file) {
    LPDIAG("ZYNEXE", "b", 1, "ihandle : no index !");
    isam_errno = 12;
    return I_ERROR;
  }
  if (name == nullptr || *name == '\0') {
    isam_errno = 8;
    return I_ERROR;
  }
  for (const auto &i : db->indexes) {
    if (zyn::isam::name_eq(i->name.c_str(), name)) {
      isam_errno = 17;
      return I_ERROR;
    }
  }
  std::vector<int> fields;
  std::vector<char> orders;
  std::vector<std::string> specs;  // as the definition keeps them: order letters in capitals
  for (const char *const *f = fieldnames; f != nullptr && *f != nullptr; ++f) {
    int field = -1;
    char order = 0;
    if (!zyn::isam::field_spec(db, *f, &field, &order)) {
      isam_errno = 18;
      return I_ERROR;
    }
    fields.push_back(field);
    orders.push_back(order);
    specs.emplace_back(*f);
    if (order != 0) specs.back()[1] = order;
  }
  // The definition key: 0x00, the name, NUL, each field (with its order) and NUL.
  auto &kb = zyn::isam::state().keybuf;
  const size_t limit = key_limit();
  size_t len = 0;
  const size_t nl = std::strlen(name) + 1;
  if (1 + nl > limit) {
    LPDIAG("ZYNEXE", "b", 1, "mkindex : I_col_str(1) returns ERROR");
    isam_errno = 11;
    return I_ERROR;
  }
  kb[len++] = 0x00;
  std::memcpy(kb.data() + len, name, nl);
  len += nl;
  for (const std::string &spec : specs) {
    const size_t l = spec.size() + 1;
    if (len + l > limit) {
      LPDIAG("ZYNEXE", "b", 1, "mkindex : I_col_str(2) returns ERROR");
      isam_errno = 11;
      return I_ERROR;
    }
    std::memcpy(kb.data() + len, spec.c_str(), l);
    len += l;
  }
  const int number = free_number(db);
  if (number < 0) {
    isam_errno = 13;
    return I_ERROR;
  }
  const int rc = cbinsert(db->defs, reinterpret_cast<const char *>(kb.data()),
                          static_cast<int>(len), number, 0);
  if (rc != 1) {
    if (rc == I_ERROR) LPDIAG("ZYNEXE", "b", 1, "mkindex : cbinsert returns ERROR");
    isam_errno = 9;
    return rc;
  }
  // The handle is made from the definition as at open.
  std::unique_ptr<ISAMINDEX> made;
  {
    auto idx = std::make_unique<ISAMINDEX>();
    idx->number = number;
    idx->name = name;
    idx->db = db;
    idx->fields = std::move(fields);
    idx->orders = std::move(orders);
    idx->bt = cbopen(db->ifname.c_str(), zyn::isam::index_file_cmp);
    if (idx->bt == nullptr) return btree_failed();
    made = std::move(idx);
  }
  ISAMINDEX *idx = made.get();
  db->indexes.insert(db->indexes.begin(), std::move(made));
  ++db->nindex;

  // Keys for every record, in file order.
  int result = OK;
  ISAMINDEX *phys = physical_of(db);
  int32_t off = 0;
  int st = I_phys_first(db, &off);
  while (st == OK) {
    if (phys != nullptr) {
      phys->position_status = OK;
      phys->offset = off;
    }
    char **vals = I_fetchrec(db->dfd, off, db->nfields);
    if (vals == nullptr) {
      result = I_ERROR;
      break;
    }
    const int klen = zyn::isam::mkkey(idx, vals);
    if (klen < 0) {
      result = I_ERROR;
      break;
    }
    if (cbinsert(idx->bt, reinterpret_cast<const char *>(kb.data()), klen, off, 1) != 1) {
      isam_errno = 9;
      result = I_ERROR;
      break;
    }
    st = I_phys_next(db, off, &off);
  }
  I_fetchrel();
  if (st == I_ERROR) result = I_ERROR;
  if (st == EOI && phys != nullptr) {
    phys->position_status = EOI;
    phys->offset = 0;
  }
  if (result != OK) return result;
  if (ifindfirst(db, idx) == I_ERROR) return I_ERROR;
  return OK;
}

int irmindex(ISAMDB *db, const char *name) {
  isam_errno = 0;
  if (!zyn::isam::is_member(db)) {
    isam_errno = 1;
    return I_ERROR;
  }
  if (!zyn::isam::writable(db, "irmindex")) return I_ERROR;
  auto it = db->indexes.begin();
  while (it != db->indexes.end() && (name == nullptr || !zyn::isam::name_eq((*it)->name.c_str(), name))) ++it;
  if (it == db->indexes.end()) {
    isam_errno = 8;
    return I_ERROR;
  }
  ISAMINDEX *idx = it->get();
  if (idx->number == 0) {
    isam_errno = 6;
    return I_ERROR;
  }
  // The keys: every entry whose first byte is the index's, from its first.
  const unsigned char k = low_byte(idx);
  std::vector<unsigned char> key;
  int32_t v = 0;
  int rc = cbfind(idx->bt, &k, 1, &v);
  while (rc == 1 || rc == 2 || rc == 3) {
    int len = 0;
    if (cbkeylen(idx->bt, &len) != 1 || len < 1 || cbcurr(idx->bt, &v) != 1) break;
    key.resize(static_cast<size_t>(len));
    if (cbkey(idx->bt, reinterpret_cast<char *>(key.data()), len) != 1 || key[0] != k) break;
    if (cbdelete(idx->bt, key.data(), len, v) != 1) return btree_failed();
    rc = cbcurr(idx->bt, &v);  // the cursor stands on the entry that followed
  }
  if (rc == I_ERROR) return btree_failed();
  // The definition: 0x00, the name, NUL, the field specs, each with its NUL.
  std::string def(1, '\0');
  def += idx->name;
  def += '\0';
  const char *const *specs = igetidxfldspecs(db, idx);
  for (; specs != nullptr && *specs != nullptr; ++specs) {
    def += *specs;
    def += '\0';
  }
  if (cbdelete(db->defs, def.data(), static_cast<int>(def.size()), idx->number) != 1) return btree_failed();
  (void)cbclose(idx->bt);
  idx->bt = nullptr;
  idx->position_status = BOI;
  db->retired.push_back(std::move(*it));
  db->indexes.erase(it);
  --db->nindex;
  return OK;
}

int iaddrec(ISAMDB *db, ISAMINDEX *idx, const char *const *values) {
  isam_errno = 0;
  if (!zyn::isam::is_member(db)) {
    LPDIAG("ZYNEXE", "b", 1, "iaddrec : not member");
    isam_errno = 1;
    return I_ERROR;
  }
  if (!zyn::isam::writable(db, "iaddrec")) return I_ERROR;
  if (idx != nullptr && !zyn::isam::is_index_of(db, idx)) {
    isam_errno = 2;
    return I_ERROR;
  }
  if (!db->has_index_file) {
    // Without its index file a record could get neither keys nor free space.
    LPDIAG("ZYNEXE", "b", 1, "ihandle : no index !");
    isam_errno = 12;
    return I_ERROR;
  }
  if (values == nullptr) {
    isam_errno = 4;
    return I_ERROR;
  }
  for (const auto &i : db->indexes) {
    if (i->number != 0 && zyn::isam::mkkey(i.get(), values) < 0) return I_ERROR;
  }
  int32_t off = 0;
  int rc = I_adddata(db, values, &off);
  if (rc != OK) {
    LPDIAG("ZYNEXE", "b", 1, "iaddrec : I_adddata returns %d isam_error=%d", rc, isam_errno);
    return rc;
  }
  // I_upindexes: one key per named index; a failure does not stop the others.
  int failed = 0;
  auto &kb = zyn::isam::state().keybuf;
  for (const auto &i : db->indexes) {
    if (i->number == 0) continue;
    const int klen = zyn::isam::mkkey(i.get(), values);
    if (klen < 0 || cbinsert(i->bt, reinterpret_cast<const char *>(kb.data()), klen, off, 1) != 1) {
      failed = klen < 0 ? 11 : 9;
    }
  }
  if (failed != 0) {
    isam_errno = failed;
    LPDIAG("ZYNEXE", "b", 1, "iaddrec : I_upindexes returns %d isam_error=%d", I_ERROR, isam_errno);
    return I_ERROR;
  }
  if (idx == nullptr) return OK;
  if (idx->number == 0) {
    idx->offset = off;
    idx->position_status = OK;
    return OK;
  }
  const int klen = zyn::isam::mkkey(idx, values);
  if (klen < 0) return I_ERROR;
  int32_t v = off;
  rc = cbfindval(idx->bt, reinterpret_cast<const char *>(kb.data()), klen, &v);
  if (rc != 2 || v != off) {
    if (rc == I_ERROR) isam_errno = 9;
    return I_ERROR;
  }
  idx->position_status = OK;
  return OK;
}

int idelrec(ISAMDB *db, ISAMINDEX *idx) {
  isam_errno = 0;
  if (!on_current_record(db, idx, "idelrec")) return I_ERROR;
  if (!zyn::isam::writable(db, "idelrec")) return I_ERROR;
  int32_t off = 0;
  if (idx->number != 0) {
    const int rc = cbcurr(idx->bt, &off);
    if (rc != 1) {
      LPDIAG("ZYNEXE", "b", 1, "idelrec : cburr returns %d", rc);
      return off_entry(idx, rc);
    }
  } else {
    off = idx->offset;
  }
  // The keys need the values up to the last key field only: the rest of
  // the record is not split.
  int needed = 0;
  for (const auto &ip : db->indexes) {
    if (ip->number == 0) continue;  // the physical order has no key
    for (int f : ip->fields) needed = std::max(needed, f + 1);
  }
  int32_t size = 0;
  char **vals = nullptr;
  if (I_reclen(db->dfd, off, &size) == OK) vals = I_fetchrec(db->dfd, off, std::min(needed, db->nfields));
  if (vals == nullptr) {
    LPDIAG("ZYNEXE", "b", 1, "idelrec : I_fetchrec failed");
    I_fetchrel();
    return I_ERROR;
  }
  if (I_free_rec(db, off, size) != OK) {
    // The record keeps its keys: it stays reachable and nothing is lost.
    LPDIAG("ZYNEXE", "b", 1, "idelrec returns %d", I_ERROR);
    I_fetchrel();
    return I_ERROR;
  }
  int first = 0;
  auto &kb = zyn::isam::state().keybuf;
  for (const auto &ip : db->indexes) {
    ISAMINDEX *i = ip.get();
    if (i->number == 0) {
      if (i->position_status == OK && i->offset != 0) {
        int32_t next = 0;
        const int st = I_phys_next(db, i->offset, &next);
        if (st == OK) {
          i->offset = next;
        } else if (st == EOI) {
          i->position_status = EOI;
          i->offset = 0;
        } else if (first == 0) {
          first = isam_errno;
        }
      }
      continue;
    }
    const int klen = zyn::isam::mkkey(i, vals);
    if (klen < 0) {
      if (first == 0) first = 11;
    } else if (cbdelete(i->bt, reinterpret_cast<const char *>(kb.data()), klen, off) != 1) {
      if (first == 0) first = 9;
    }
    const int e = restatus(i);
    if (first == 0) first = e;
  }
  I_fetchrel();
  if (first != 0) {
    isam_errno = first;
    LPDIAG("ZYNEXE", "b", 1, "idelrec returns %d", I_ERROR);
    return I_ERROR;
  }
  return OK;
}

// Whether the body of a record (n bytes, buf[n] NUL) holds exactly the texts
// expected, read as I_split reads it: 1 yes, 0 no, -1 when it holds fewer
// than nfields values or an expected text is null (the caller then reads it
// the long way, since the keys of such texts are not those of the record).
static int body_holds(const char *buf, int32_t n, int nfields, const char *const *expected) {
  size_t at = 0;  // start of the value
  const auto len = static_cast<size_t>(n);
  for (int f = 0; f < nfields; ++f) {
    // The previous value's NUL starts this one only with a byte behind it.
    if (f > 0 && at >= len) return -1;
    const char *want = expected[f];
    if (want == nullptr) return -1;
    size_t k = 0;
    while (want[k] != '\0' && buf[at + k] == want[k]) ++k;
    if (want[k] != '\0' || buf[at + k] != '\0') return 0;
    at += k + 1;
  }
  return 1;
}

// The common part of irewrec and irewrec_at: replaces the record at off;
// with expected, only when the record holds exactly those values (NOTFOUND
// otherwise, nothing changed).  idx (may be null) stands on the record
// afterwards.
static int rewrite_record(ISAMDB *db, ISAMINDEX *idx, int32_t off, const char *const *expected,
                          const char *const *values) {
  auto &kb = zyn::isam::state().keybuf;
  // Every new key must fit before anything changes; the old keys are kept
  // to be compared and, where they differ, replaced.  Their strings are kept
  // for the next rewrite (nothing here calls back into a rewrite).
  static auto *kept = new std::vector<std::string>[2];  // never freed: used until the process ends
  std::vector<std::string> &newkeys = kept[0], &oldkeys = kept[1];
  newkeys.resize(db->indexes.size());
  oldkeys.resize(db->indexes.size());
  for (size_t k = 0; k < db->indexes.size(); ++k) {
    const ISAMINDEX *i = db->indexes[k].get();
    newkeys[k].clear();
    oldkeys[k].clear();
    if (i->number == 0) continue;
    const int klen = zyn::isam::mkkey(i, values);
    if (klen < 0) return I_ERROR;
    newkeys[k].assign(reinterpret_cast<const char *>(kb.data()), static_cast<size_t>(klen));
  }
  int32_t slot = 0;
  const bool have_len = I_reclen(db->dfd, off, &slot) == OK;
  const char *const *vals = nullptr;
  if (have_len && expected != nullptr && slot > 0 && static_cast<int64_t>(off) + 4 + slot <= dfc_length(db->dfd)) {
    // The record compared where it lies, without splitting it: the old keys
    // are then those of the expected texts.
    static auto *body = new std::vector<char>();  // never freed: used until the process ends
    body->resize(static_cast<size_t>(slot) + 1);
    if (I_read_rec(db->dfd, off, slot, body->data()) != slot) {
      LPDIAG("ZYNEXE", "b", 1, "irewrec : I_fetchrec failed");
      return I_ERROR;
    }
    (*body)[static_cast<size_t>(slot)] = '\0';
    const int h = body_holds(body->data(), slot, db->nfields, expected);
    if (h == 0) return NOTFOUND;
    if (h == 1) vals = expected;
  }
  if (vals == nullptr && have_len) vals = I_fetchrec(db->dfd, off, db->nfields);
  if (vals == nullptr) {
    LPDIAG("ZYNEXE", "b", 1, "irewrec : I_fetchrec failed");
    I_fetchrel();
    return I_ERROR;
  }
  if (expected != nullptr && vals != expected) {
    for (int f = 0; f < db->nfields; ++f) {
      const char *have = vals[f] != nullptr ? vals[f] : "";
      const char *want = expected[f] != nullptr ? expected[f] : "";
      if (std::strcmp(have, want) != 0) {
        I_fetchrel();
        return NOTFOUND;
      }
    }
  }
  for (size_t k = 0; k < db->indexes.size(); ++k) {
    const ISAMINDEX *i = db->indexes[k].get();
    if (i->number == 0) continue;
    const int klen = zyn::isam::mkkey(i, vals);
    if (klen < 0) {
      I_fetchrel();
      return I_ERROR;
    }
    oldkeys[k].assign(reinterpret_cast<const char *>(kb.data()), static_cast<size_t>(klen));
  }
  I_fetchrel();
  int32_t newoff = 0;
  if (I_rewrite(db, off, slot, values, &newoff) != OK) {
    LPDIAG("ZYNEXE", "b", 1, "irewrec : I_rewrite failed, isam_error=%d", isam_errno);
    return I_ERROR;
  }
  // Keys that are the same for the same record stay as they are.
  int first = 0;
  size_t idx_k = 0;
  for (size_t k = 0; k < db->indexes.size(); ++k) {
    ISAMINDEX *i = db->indexes[k].get();
    if (i->number == 0) {
      if (newoff != off && i->position_status == OK && i->offset == off) {
        int32_t next = 0;
        const int st = I_phys_next(db, off, &next);
        if (st == OK || st == EOI) {
          i->position_status = st;
          i->offset = st == OK ? next : 0;
        } else if (first == 0) {
          first = isam_errno;
        }
      }
      continue;
    }
    if (i == idx) idx_k = k;
    if (newoff == off && newkeys[k] == oldkeys[k]) continue;
    if (cbdelete(i->bt, oldkeys[k].data(), static_cast<int>(oldkeys[k].size()), off) != 1 ||
        cbinsert(i->bt, newkeys[k].data(), static_cast<int>(newkeys[k].size()), newoff, 1) != 1) {
      if (first == 0) first = 9;
    }
    if (i == idx) continue;
    const int e = restatus(i);
    if (first == 0) first = e;
  }
  if (first == 0 && idx != nullptr && idx->number == 0) {
    idx->offset = newoff;
  } else if (first == 0 && idx != nullptr) {
    // idx stands on the record's entry again (it moved only when that entry
    // was replaced).
    const size_t k = idx_k;
    if (newoff != off || newkeys[k] != oldkeys[k]) {
      int32_t v = newoff;
      const int rc = cbfindval(idx->bt, newkeys[k].data(), static_cast<int>(newkeys[k].size()), &v);
      if (rc != 2 || v != newoff) first = 9;
    }
  }
  if (first != 0) {
    isam_errno = first;
    LPDIAG("ZYNEXE", "b", 1, "irewrec returns %d", I_ERROR);
    return I_ERROR;
  }
  return OK;
}


int irewrec(ISAMDB *db, ISAMINDEX *idx, const char *const *values) {
  isam_errno = 0;
  if (!on_current_record(db, idx, "irewrec")) return I_ERROR;
  if (!zyn::isam::writable(db, "irewrec")) return I_ERROR;
  if (values == nullptr) {
    isam_errno = 4;
    return I_ERROR;
  }
  int32_t off = 0;
  const int at = current_offset(idx, &off);
  if (at != OK) return at;
  return rewrite_record(db, idx, off, nullptr, values);
}

int irewrec_at(ISAMDB *db, int32_t offset, const char *const *expected, const char *const *values) {
  isam_errno = 0;
  if (!zyn::isam::is_member(db)) {
    LPDIAG("ZYNEXE", "b", 1, "irewrec : not member(db)");
    isam_errno = 1;
    return I_ERROR;
  }
  if (!zyn::isam::writable(db, "irewrec_at")) return I_ERROR;
  if (!db->has_index_file) {
    LPDIAG("ZYNEXE", "b", 1, "ihandle : no index !");
    isam_errno = 12;
    return I_ERROR;
  }
  if (values == nullptr || expected == nullptr || offset < db->first_off) {
    isam_errno = 4;
    return I_ERROR;
  }
  return rewrite_record(db, nullptr, offset, expected, values);
}

int igetrec(ISAMDB *db, ISAMINDEX *idx, char **values, char *buf, int size) {
  int32_t off = 0;
  const int rc = record_at_cursor(db, idx, values, buf, size, &off);
  if (rc != OK) return rc;
  return copy_record(db, off, values, db->nfields, buf, size);
}

int igetrec_view(ISAMDB *db, ISAMINDEX *idx, char **values, int nvalues, char *buf, int size) {
  int32_t off = 0;
  const int rc = record_at_cursor(db, idx, values, buf, size, &off);
  if (rc != OK) return rc;
  return view_record(db, off, values, nvalues, buf, size);
}

int inextrec_view(ISAMDB *db, ISAMINDEX *idx, char **values, int nvalues, char *buf, int size, int *read) {
  *read = I_ERROR;
  isam_errno = 0;
  if (!check_handles(db, idx)) return I_ERROR;
  if (idx->number == 0 || idx->position_status != OK) {
    const int st = ifindnext(db, idx);
    if (st == OK) *read = igetrec_view(db, idx, values, nvalues, buf, size);
    return st;
  }
  // The step gives the offset of the record it reaches: the record is read
  // without asking the cursor again.
  int32_t off = 0;
  unsigned char first = 0;
  const int rc = cbnext_first(idx->bt, &off, &first);
  int st = 0;
  if (rc == 1) {  // as after_step decides it from the key's first byte
    st = first == low_byte(idx) ? OK : EOI;
    idx->position_status = st;
  } else {
    st = after_step(idx, rc, EOI);
  }
  if (st != OK) return st;
  *read = values == nullptr || buf == nullptr || size < 1 ? (isam_errno = 5, I_ERROR)
                                                          : view_record(db, off, values, nvalues, buf, size);
  return st;
}

}  // extern "C"

namespace {

int view_record(ISAMDB *db, int32_t off, char **values, int nvalues, char *buf, int size) {
  const int nf = std::clamp(nvalues, 0, db->nfields);
  // Where the cache holds the record whole in one block and its last byte
  // ends its last value, the values are split where they lie: the same texts
  // the copy would give.  Any other record is read as igetrec reads it.
  unsigned int avail = 0;
  const char *at = dfc_peek(db->dfd, off, 4, &avail);
  if (at != nullptr) {
    const auto *lw = reinterpret_cast<const unsigned char *>(at);
    const auto n = static_cast<int32_t>(static_cast<uint32_t>(lw[0]) | (static_cast<uint32_t>(lw[1]) << 8) |
                                        (static_cast<uint32_t>(lw[2]) << 16) | (static_cast<uint32_t>(lw[3]) << 24));
    if (n > 0 && n < size && static_cast<int64_t>(n) + 4 <= avail && at[4 + n - 1] == '\0') {
      I_split(const_cast<char *>(at + 4), n, nf, values);
      return OK;
    }
  }
  return copy_record(db, off, values, nf, buf, size);
}

}  // namespace

extern "C" {

int ifindkey(ISAMDB *db, ISAMINDEX *idx, const char *const *keyvalues) {
  isam_errno = 0;
  if (!check_keyed(db, idx)) return I_ERROR;
  const int klen = findkey_key(idx, keyvalues);
  if (klen < 0) return I_ERROR;
  int32_t v = 0;
  const int rc = cbfind(idx->bt, reinterpret_cast<const char *>(zyn::isam::state().keybuf.data()), klen, &v);
  return find_result(idx, rc, true);
}

int ifindfirst(ISAMDB *db, ISAMINDEX *idx) {
  isam_errno = 0;
  if (!check_handles(db, idx)) return I_ERROR;
  if (idx->number == 0) {
    int32_t off = 0;
    const int st = I_phys_first(db, &off);
    idx->position_status = st;
    idx->offset = st == OK ? off : 0;
    return st;
  }
  const unsigned char k = low_byte(idx);
  int32_t v = 0;
  return status_after_find(idx, cbfind(idx->bt, reinterpret_cast<const char *>(&k), 1, &v));
}

int ifindlast(ISAMDB *db, ISAMINDEX *idx) {
  isam_errno = 0;
  if (!check_keyed(db, idx)) return I_ERROR;
  const auto k1 = static_cast<unsigned char>(low_byte(idx) + 1);
  int32_t v = 0;
  if (cbfind(idx->bt, reinterpret_cast<const char *>(&k1), 1, &v) == I_ERROR) return btree_failed();
  return after_step(idx, cbprev(idx->bt, &v), BOI);
}

int ifindnext(ISAMDB *db, ISAMINDEX *idx) {
  isam_errno = 0;
  if (!check_handles(db, idx)) return I_ERROR;
  if (idx->position_status == BOI) return ifindfirst(db, idx);
  if (idx->position_status == EOI) return EOI;
  if (idx->number == 0) {
    if (idx->offset == 0) {
      idx->position_status = EOI;
      return EOI;
    }
    int32_t off = 0;
    const int st = I_phys_next(db, idx->offset, &off);
    if (st == I_ERROR) return I_ERROR;
    idx->position_status = st;
    idx->offset = st == OK ? off : 0;
    return st;
  }
  int32_t v = 0;
  return after_step(idx, cbnext(idx->bt, &v), EOI);
}

int ifindprev(ISAMDB *db, ISAMINDEX *idx) {
  isam_errno = 0;
  if (!check_keyed(db, idx)) return I_ERROR;
  if (idx->position_status == BOI) return BOI;
  int32_t v = 0;
  if (idx->position_status == EOI) {
    const auto k1 = static_cast<unsigned char>(low_byte(idx) + 1);
    const int rc = cbfind(idx->bt, reinterpret_cast<const char *>(&k1), 1, &v);
    if (rc == BOI) {
      idx->position_status = BOI;
      return BOI;
    }
    if (rc == I_ERROR) return btree_failed();
  }
  return after_step(idx, cbprev(idx->bt, &v), BOI);
}

int imarkrec(ISAMDB *db, ISAMINDEX *idx) {
  isam_errno = 0;
  if (!check_keyed(db, idx)) return I_ERROR;
  if (cbmark(idx->bt) == I_ERROR) return btree_failed();
  return OK;
}

int ifindmark(ISAMDB *db, ISAMINDEX *idx) {
  isam_errno = 0;
  if (!check_keyed(db, idx)) return I_ERROR;
  int32_t v = 0;
  const int rc = cbreset(idx->bt, &v);
  if (rc == 1) {
    unsigned char b = 0;
    const int kr = cbkey(idx->bt, reinterpret_cast<char *>(&b), 1);
    if (kr != 1) {
      isam_errno = (kr == BOI || kr == EOI) ? 4 : 9;
      return I_ERROR;
    }
    const unsigned char k = low_byte(idx);
    const int st = b < k ? BOI : (b > k ? EOI : OK);
    idx->position_status = st;
    return st;
  }
  if (rc == BOI || rc == EOI) {
    idx->position_status = rc;
    return rc;
  }
  return btree_failed();
}

int isam_getpos(ISAMDB *db, ISAMINDEX *idx, char *key, int keysize, int *keylen, int32_t *offset) {
  isam_errno = 0;
  if (!check_keyed(db, idx)) return I_ERROR;
  if (idx->position_status != OK) return idx->position_status;
  int len = 0;
  int32_t off = 0;
  int rc = cbkeylen(idx->bt, &len);
  if (rc == 1) rc = cbcurr(idx->bt, &off);
  if (rc == BOI || rc == EOI) {
    idx->position_status = rc;
    return rc;
  }
  if (rc != 1) return btree_failed();
  if (keylen != nullptr) *keylen = len;
  if (offset != nullptr) *offset = off;
  if (key == nullptr) return OK;
  if (len > keysize) {
    isam_errno = 11;
    return I_ERROR;
  }
  if (cbkey(idx->bt, key, keysize) != 1) return btree_failed();
  return OK;
}

int isam_setpos(ISAMDB *db, ISAMINDEX *idx, const char *key, int keylen, int32_t offset) {
  isam_errno = 0;
  if (!check_keyed(db, idx)) return I_ERROR;
  if (key == nullptr || keylen < 1 || static_cast<unsigned char>(key[0]) != low_byte(idx)) {
    isam_errno = 4;
    return I_ERROR;
  }
  int32_t v = offset;
  const int rc = cbfindval(idx->bt, key, keylen, &v);
  return find_result(idx, rc, false);
}

uint64_t isam_stamp(ISAMDB *db, ISAMINDEX *idx) {
  if (!zyn::isam::is_member(db) || !zyn::isam::is_index_of(db, idx) || idx->number == 0) return 0;
  return cbstamp(idx->bt);
}

int isam_seek(ISAMDB *db, ISAMINDEX *idx, const char *key, int keylen, int after) {
  isam_errno = 0;
  if (!check_keyed(db, idx)) return I_ERROR;
  if (keylen < 0 || (key == nullptr && keylen > 0)) {
    isam_errno = 9;
    return I_ERROR;
  }
  std::string probe(1, static_cast<char>(low_byte(idx)));
  probe.append(key != nullptr ? key : "", static_cast<size_t>(keylen));
  // Past every key that begins with key: no stored key is longer than the
  // key limit, so a probe of 0xFF bytes beyond it sorts after all of them.
  if (after != 0) probe.append(key_limit() + 1 - (probe.size() < key_limit() ? probe.size() : key_limit()), '\xFF');
  int32_t v = 0;
  return status_after_find(idx, cbfind(idx->bt, probe.data(), static_cast<int>(probe.size()), &v));
}

const char *isam_key_text(char order, const char *text, char *buf) {
  static_assert(ISAM_KEY_TEXT_SIZE >= zyn::isam::kKeyTextSize, "room for a key text");
  return zyn::isam::key_text(order, text != nullptr ? text : "", buf);
}

}  // extern "C"
