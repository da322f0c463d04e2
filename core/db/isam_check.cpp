// Checker of one open ISAM table: walks the data file and the index file and
// verifies that they agree.
//
// The data file must be a chain of slots from the first record offset to
// exactly the end of the file, with no two holes next to each other; every
// hole must have its size entry and its offset entry, and no entry may name
// anything else; every named index must hold exactly one key per live record,
// equal to the key built from the record's values; and the index file's
// B-tree must pass the B-tree's own structure check under the file's order
// (index_file_cmp).  The walk uses handles of its own on the index file, so
// no cursor of the table moves.
//
// Uses: isam_data (slots, keys), the B-tree library.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/db/isam.h"
#include "core/db/isam_data.h"
#include "core/db/dfcache.h"
#include "core/db/isam_int.h"
#include "util/kox_fileio.h"

namespace {

struct Fail {
  char *msg;
  int size;
  int operator()(const char *fmt, ...) const __attribute__((format(printf, 2, 3))) {
    if (msg != nullptr && size > 0) {
      va_list ap;
      va_start(ap, fmt);
      std::vsnprintf(msg, static_cast<size_t>(size), fmt, ap);
      va_end(ap);
    }
    return I_ERROR;
  }
};

int32_t be32(const unsigned char *p) {
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) |
                              (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}

// Reads the whole key under the cursor of h.
bool current_key(CBTREE *h, std::vector<unsigned char> *key) {
  int len = 0;
  if (cbkeylen(h, &len) != 1 || len < 0) return false;
  key->assign(static_cast<size_t>(len) + 1, 0);
  if (cbkey(h, key->data(), len + 1) != 1) return false;
  key->resize(static_cast<size_t>(len));
  return true;
}

// Closes a handle the checker opened.
struct HandleGuard {
  CBTREE *h;
  ~HandleGuard() {
    if (h != nullptr) (void)cbclose(h);
  }
};

}  // namespace

extern "C" int isam_check(ISAMDB *db, char *msg, int msgsize) {
  const Fail fail{msg, msgsize};
  if (msg != nullptr && msgsize > 0) msg[0] = '\0';
  if (!zyn::isam::is_member(db)) return fail("not an open table");
  // Slots freed since the last flush get their free-space entries first.
  if (I_enter_freed(db) != OK) return fail("freed slots cannot be entered as free space (%d)", isam_errno);

  // 1. The slot chain of the data file.
  const int64_t size = dfc_length(db->dfd);
  if (size < db->first_off) return fail("data file shorter than its header (%lld)", static_cast<long long>(size));
  std::map<int32_t, std::vector<std::string>> records;  // offset -> values
  std::map<int32_t, int32_t> holes;                      // offset -> size
  int64_t o = db->first_off;
  bool last_was_hole = false;
  while (o < size) {
    int32_t n = 0;
    if (size - o < 4) return fail("partial length word at %lld", static_cast<long long>(o));
    if (I_reclen(db->dfd, static_cast<int32_t>(o), &n) != OK) return fail("unreadable length word at %lld", static_cast<long long>(o));
    if (n == 0) return fail("zero length word at %lld", static_cast<long long>(o));
    const int64_t body = n < 0 ? -static_cast<int64_t>(n) : n;
    if (o + 4 + body > size) return fail("slot at %lld runs past the end of the file", static_cast<long long>(o));
    if (n < 0) {
      if (last_was_hole) return fail("holes touch at %lld", static_cast<long long>(o));
      holes[static_cast<int32_t>(o)] = static_cast<int32_t>(body);
      last_was_hole = true;
    } else {
      std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
      if (I_read_rec(db->dfd, static_cast<int32_t>(o), n, buf.data()) != n) return fail("unreadable record at %lld", static_cast<long long>(o));
      std::vector<char *> vals(static_cast<size_t>(db->nfields) + 1, nullptr);
      I_split(buf.data(), n, db->nfields, vals.data());
      std::vector<std::string> rec;
      for (int i = 0; i < db->nfields; ++i) {
        if (vals[static_cast<size_t>(i)] == nullptr) return fail("record at %lld has fewer than %d values", static_cast<long long>(o), db->nfields);
        rec.emplace_back(vals[static_cast<size_t>(i)]);
      }
      records[static_cast<int32_t>(o)] = rec;
      last_was_hole = false;
    }
    o += 4 + body;
  }

  // The physical walk sees exactly the live records.
  {
    std::vector<int32_t> walk;
    int32_t off = 0;
    int st = I_phys_first(db, &off);
    while (st == OK) {
      walk.push_back(off);
      st = I_phys_next(db, off, &off);
    }
    if (st != EOI) return fail("physical walk failed");
    std::vector<int32_t> live;
    for (const auto &r : records) live.push_back(r.first);
    if (walk != live) return fail("physical walk differs from the slot chain");
  }
  if (!db->has_index_file) return OK;

  // 2. Free-space entries.
  CBTREE *fh = cbopen(db->ifname.c_str(), zyn::isam::index_file_cmp);
  if (fh == nullptr) return fail("cannot open the index file (cb_err %d)", cb_err);
  const HandleGuard fg{fh};
  {
    char why[200] = "";
    if (cb_check_tree(fh, why, sizeof why, nullptr) != 1) return fail("index file: %s", why);
  }
  std::map<int32_t, int32_t> off_entries;
  std::set<std::pair<int32_t, int32_t>> size_entries;  // (size, offset)
  {
    unsigned char k = ISAM_HOLE_OFFSET_KEY;
    int32_t v = 0;
    int rc = cbfind(fh, &k, 1, &v);
    if (rc == I_ERROR) return fail("free-space positioning failed");
    std::vector<unsigned char> key;
    while (rc == 2 || rc == 3 || rc == 1) {
      if (!current_key(fh, &key) || cbcurr(fh, &v) != 1) return fail("free-space entry unreadable");
      if (key.size() != ISAM_HOLE_KEYLEN || (key[0] != ISAM_HOLE_OFFSET_KEY && key[0] != ISAM_HOLE_SIZE_KEY))
        return fail("foreign entry among the free-space entries");
      const int32_t num = be32(key.data() + 1);
      if (key[0] == ISAM_HOLE_OFFSET_KEY) {
        if (!off_entries.emplace(num, v).second) return fail("two offset entries for %d", num);
      } else if (!size_entries.emplace(num, v).second) {
        return fail("two size entries (%d, %d)", num, v);
      }
      rc = cbnext(fh, &v);
    }
    if (rc != EOI) return fail("free-space walk failed");
  }
  if (off_entries != holes) return fail("offset entries (%zu) differ from the holes of the data file (%zu)", off_entries.size(), holes.size());
  std::set<std::pair<int32_t, int32_t>> expect;
  for (const auto &h : holes) expect.emplace(h.second, h.first);
  if (size_entries != expect) return fail("size entries differ from the holes of the data file");

  // 3. Named indexes.
  CBTREE *ih = cbopen(db->ifname.c_str(), zyn::isam::index_file_cmp);
  if (ih == nullptr) return fail("cannot open the index file (cb_err %d)", cb_err);
  const HandleGuard ig{ih};
  for (const auto &ip : db->indexes) {
    const ISAMINDEX *idx = ip.get();
    if (idx->number == 0) continue;
    const auto kbyte = static_cast<unsigned char>(idx->number & 0xFF);
    std::multiset<int32_t> seen;
    int32_t v = 0;
    int rc = cbfind(ih, &kbyte, 1, &v);
    std::vector<unsigned char> key;
    while (rc == 2 || rc == 3 || rc == 1) {
      if (!current_key(ih, &key) || cbcurr(ih, &v) != 1) return fail("index %s: entry unreadable", idx->name.c_str());
      if (key.empty() || key[0] != kbyte) break;
      const auto rec = records.find(v);
      if (rec == records.end()) return fail("index %s: key names offset %d, which is no record", idx->name.c_str(), v);
      std::string want(1, static_cast<char>(kbyte));
      for (size_t k = 0; k < idx->fields.size(); ++k) {
        char num[zyn::isam::kKeyTextSize];
        want += zyn::isam::key_text(k < idx->orders.size() ? idx->orders[k] : 0,
                               rec->second[static_cast<size_t>(idx->fields[k])].c_str(), num);
        want += '\0';
      }
      if (want.size() != key.size() || std::memcmp(want.data(), key.data(), key.size()) != 0)
        return fail("index %s: key of the record at %d differs from its values", idx->name.c_str(), v);
      seen.insert(v);
      rc = cbnext(ih, &v);
    }
    if (rc == I_ERROR) return fail("index %s: walk failed", idx->name.c_str());
    if (seen.size() != records.size()) return fail("index %s: %zu keys for %zu records", idx->name.c_str(), seen.size(), records.size());
    for (const auto &r : records) {
      if (seen.count(r.first) != 1) return fail("index %s: record at %d has %zu keys", idx->name.c_str(), r.first, seen.count(r.first));
    }
  }
  return OK;
}
