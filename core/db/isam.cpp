// ISAM layer: process state, error texts, tables and their index files.
//
// A table is a data file (isam_data.cpp) and an index file, one B-tree file
// that holds three kinds of entries, told apart by their first key byte:
// index definitions (0x00, name, NUL, key field names each with NUL; value the
// index number), index keys (the index number's low byte, then each key
// field's value with NUL; value the record's offset) and the free-space
// entries of the data file (0xFE and 0xFF, isam_data.h).  The definitions and
// keys are compared without regard to case; the free-space entries byte by
// byte through a second handle.  Every index has its own B-tree handle, so
// that each keeps its own cursor; the "Physical Index" (number 0, in every
// index file) stands for the records in file order and has no keys.
//
// Invariants:
//   1. A table handle is open from iopen_db/icreate_db to iclose_db/isamexit;
//      while open it holds the locks on its data file and its index file.
//   2. isam_errno is cleared at the start of every public operation and set
//      by the first failure.
//   3. The normalised data-file name identifies an open table (exactly).
//   4. Every change of an open table's files is covered by its rollback
//      journal (rbjournal) until iclose_db or isam_commit commits it or
//      isam_rollback undoes it; a journal left behind is rolled back by
//      iopen_db before the files are read.
//
// Uses: isam_data (data files, names), the B-tree library, the rollback
// journal, util/kox_fileio, core/base/lpdiag.
#include "core/db/isam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpsecret.h"
#include "core/db/bufpool.h"
#include "core/db/dfcache.h"
#include "core/db/fdkeep.h"
#include "core/db/isam_data.h"
#include "core/db/isam_int.h"
#include "util/kox_fileio.h"

int isam_errno = 0;

namespace {

const char *const kErrText[] = {
    "No Isam error",
    "Invalid database handle",
    "Invalid index handle",
    "Database in use; cannot perform operation",
    "No current record",
    "Out of memory",
    "Operation not allowed for this index",
    "Error reading or writing file",
    "Unknown index name",
    "Error from cbt level",
    "File not found",
    "Key too long for current buffer size",
    "Isam index file possibly corrupted",
    "Too many indexes for one database",
    "No marked record",
    "Cannot rename data base",
    "Cannot construct name of file",
    "New index name duplicates existing index name",
    "Field name is not name of existing field",
    "Cannot copy database to itself",
    "Block size too big for buffer pool",
    "Cannot overwrite existing index file",
    "isaminit already called",
    "Table currently locked",
    "Isam data file possibly corrupted",
};

// "Physical Index" definition: 0x00, the name, NUL.
constexpr char kPhysDef[] = "\0Physical Index";  // 16 bytes with the final NUL
constexpr int kPhysDefLen = 16;

// Descriptors of closed table files kept for their next open (two a table).
constexpr size_t kKeptFiles = 32;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void atexit_isamexit() { (void)isamexit(); }

// Initialises the layer on first use with the default pool.
bool ensure_init() {
  if (zyn::isam::state().initialised) return true;
  return isaminit(ISAM_DEFAULT_BUFFERS, ISAM_DEFAULT_BLKSIZE) == OK;
}

bool ensure_keybuf() {
  auto &st = zyn::isam::state();
  if (!st.keybuf.empty()) return true;
  int size = cbblksize();
  if (size <= 0) size = ISAM_DEFAULT_BLKSIZE;
  try {
    st.keybuf.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc &) {
    isam_errno = 5;
    return false;
  }
  return true;
}

// The "Physical Index"'s fields: every field of the table in file order.
void all_fields(const ISAMDB *db, ISAMINDEX *idx) {
  idx->fields.resize(static_cast<size_t>(db->nfields > 0 ? db->nfields : 0));
  std::iota(idx->fields.begin(), idx->fields.end(), 0);
}

// Builds an index handle from a definition key (0x00, name, NUL, fields...)
// of klen bytes with the index number.  0 with *out, else the error number.
int make_index(ISAMDB *db, const unsigned char *key, int klen, int number,
               std::unique_ptr<ISAMINDEX> *out) {
  if (klen < 2 || key[0] != 0x00) return 12;
  const char *p = reinterpret_cast<const char *>(key) + 1;
  const char *end = reinterpret_cast<const char *>(key) + klen;
  const void *nul = std::memchr(p, '\0', static_cast<size_t>(end - p));
  if (nul == nullptr) return 12;
  auto idx = std::make_unique<ISAMINDEX>();
  idx->number = number;
  idx->name.assign(p, static_cast<const char *>(nul));
  idx->db = db;
  p = static_cast<const char *>(nul) + 1;
  if (number == 0) {
    all_fields(db, idx.get());
  } else {
    while (p < end) {
      const void *z = std::memchr(p, '\0', static_cast<size_t>(end - p));
      if (z == nullptr) return 12;
      int found = -1;
      char order = 0;
      if (!zyn::isam::field_spec(db, p, &found, &order)) return 12;  // (p ends at z)
      idx->fields.push_back(found);
      idx->orders.push_back(order);
      p = static_cast<const char *>(z) + 1;
    }
    idx->bt = cbopen(db->ifname.c_str(), zyn::isam::index_file_cmp);
    if (idx->bt == nullptr) return 9;
  }
  *out = std::move(idx);
  return 0;
}

// Gives db the "Physical Index" alone (a table opened without index file).
void physical_only(ISAMDB *db) {
  auto idx = std::make_unique<ISAMINDEX>();
  idx->number = 0;
  idx->name = ISAM_PHYSICAL_INDEX;
  idx->db = db;
  all_fields(db, idx.get());
  db->indexes.clear();
  db->indexes.push_back(std::move(idx));
  db->nindex = 1;
}

// True when a table of this process has the data file dfname open: by its
// normalised name, or by the file itself under another spelling (a second
// open of it would wait for this process's own lock for ever).
bool open_here(const char *dfname) {
  if (zyn::isam::state().tables.empty()) return false;
  KOX_STAT st{};
  const bool known = kox_stat(dfname, &st) == 0;
  for (const auto &t : zyn::isam::state().tables) {
    if (t->dfname == dfname) return true;
    if (known && t->dev == st.st_dev && t->ino == st.st_ino) return true;
  }
  return false;
}

// The data and index file names of table name (buffers of ISAM_MAX_PATH + 1)
// for an open, a creation or a removal, which each need the table closed in
// this process: false when the names cannot be made, or with isam_errno 3
// when the table is open here.
bool names_of_closed(const char *name, char *dfname, char *ifname) {
  if (I_mknames(name, dfname, ifname) != OK) return false;
  if (open_here(dfname)) {
    isam_errno = 3;
    return false;
  }
  return true;
}

// Removes db from the list of open tables (destroying the handle).
void forget(ISAMDB *db) {
  zyn::isam::forget_member(db);
  auto &tables = zyn::isam::state().tables;
  for (auto it = tables.begin(); it != tables.end(); ++it) {
    if (it->get() == db) {
      tables.erase(it);
      return;
    }
  }
}

// Descriptor of the table's index file, -1 when it has none open.
int index_fd(ISAMDB *db) { return db->has_index_file && db->defs != nullptr ? cbfd(db->defs) : -1; }

// Closes the table's index handles but keeps their records, for a rollback
// that opens the index file again.
std::vector<std::unique_ptr<ISAMINDEX>> close_index_keep(ISAMDB *db, int *rc) {
  std::vector<std::unique_ptr<ISAMINDEX>> kept = std::move(db->indexes);
  db->indexes.clear();
  for (auto &i : kept) {
    if (i->bt != nullptr && cbclose(i->bt) != 1) *rc = I_ERROR;
    i->bt = nullptr;
  }
  if (I_idxclose(db) != OK) *rc = I_ERROR;
  return kept;
}

// After a rollback opened the index file again: each new index handle whose
// index was there before takes the place of the old record (same number,
// name and fields), so that pointers callers hold stay valid; old records
// whose index is gone are retired.
void adopt_indexes(ISAMDB *db, std::vector<std::unique_ptr<ISAMINDEX>> old) {
  for (auto &n : db->indexes) {
    for (auto &o : old) {
      if (o && o->number == n->number && o->name == n->name && o->fields == n->fields &&
          o->orders == n->orders) {
        o->bt = n->bt;
        n->bt = nullptr;
        o->position_status = BOI;
        o->offset = 0;
        n = std::move(o);
        break;
      }
    }
  }
  for (auto &o : old) {
    if (!o) continue;
    o->position_status = BOI;
    o->offset = 0;
    db->retired.push_back(std::move(o));
  }
}

}  // namespace

namespace zyn::isam {

State &state() {
  static State *s = new State();  // never destroyed: isamexit may run at exit
  return *s;
}

namespace {
const ISAMDB *g_last_member = nullptr;  // the table found last (a walk asks for one table many times)
}  // namespace

void forget_member(const ISAMDB *db) {
  if (db == g_last_member) g_last_member = nullptr;
}

bool is_member(const ISAMDB *db) {
  if (db == nullptr) return false;
  if (db == g_last_member) return true;
  for (const auto &t : state().tables) {
    if (t.get() == db) {
      g_last_member = db;
      return true;
    }
  }
  return false;
}

bool is_index_of(const ISAMDB *db, const ISAMINDEX *idx) {
  if (idx == nullptr) return false;
  for (const auto &i : db->indexes) {
    if (i.get() == idx) return true;
  }
  return false;
}

bool check_handles(const ISAMDB *db, const ISAMINDEX *idx) {
  if (!is_member(db)) {
    isam_errno = 1;
    return false;
  }
  if (!is_index_of(db, idx)) {
    isam_errno = 2;
    return false;
  }
  return true;
}

size_t keybuf_size() { return state().keybuf.size(); }

bool writable(const ISAMDB *db, const char *fn) {
  if (!db->shared) return true;
  LPDIAG("ZYNEXE", "b", 1, "%s : table '%s' is locked shared, no change allowed", fn, db->dfname.c_str());
  isam_errno = 23;
  return false;
}

bool name_eq(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

}  // namespace zyn::isam

namespace {

// One index definition as the file holds it: its key and value.
struct DefEntry {
  std::vector<unsigned char> key;
  int32_t value = 0;
};

// The definitions of one index file as read at an open here, with the
// status the file showed, locked, at that open (zyn::isam::DefsStats).
struct KeptDefs {
  std::string ifname;
  zyn::db::FileState state;
  std::vector<DefEntry> defs;
};

struct DefsKeep {
  std::vector<KeptDefs> files;  // oldest first, at most kKeptFiles
  zyn::isam::DefsStats stats;
};

DefsKeep &defs_keep() {
  static DefsKeep *k = new DefsKeep;  // never destroyed: the layer's exit runs at exit
  return *k;
}

void defs_forget(const char *ifname) {
  auto &files = defs_keep().files;
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->ifname == ifname) {
      files.erase(it);
      return;
    }
  }
}

// The definitions kept for the index file just opened under ifname with
// descriptor fd, when they still stand for it (see DefsStats); else null.
const KeptDefs *defs_kept_for(const char *ifname, int fd) {
  zyn::db::FileState now;
  if (fd < 0 || bp_opened_unchanged(fd) != 1 || !bp_opened_state(fd, &now)) return nullptr;
  for (const KeptDefs &k : defs_keep().files) {
    if (k.ifname == ifname) return zyn::db::same_state(k.state, now) ? &k : nullptr;
  }
  return nullptr;
}

// Keeps defs, just read from the index file open under ifname with
// descriptor fd, when the file's status at this open vouches for them.
void defs_put(const char *ifname, int fd, std::vector<DefEntry> &&defs) {
  defs_forget(ifname);
  zyn::db::FileState st;
  if (!bp_opened_state(fd, &st)) return;
  auto &files = defs_keep().files;
  try {
    if (files.size() >= kKeptFiles) files.erase(files.begin());
    files.push_back(KeptDefs{ifname, st, std::move(defs)});
  } catch (const std::bad_alloc &) {
    // (nothing kept: the next open reads the file)
  }
}

// Makes db's index handles from definitions (as the tree holds them, in key
// order; the table lists its indexes newest first).
int indexes_from(ISAMDB *db, const std::vector<DefEntry> &defs) {
  for (const DefEntry &d : defs) {
    std::unique_ptr<ISAMINDEX> idx;
    const int err = make_index(db, d.key.data(), static_cast<int>(d.key.size()), d.value, &idx);
    if (err != 0) return err;
    db->indexes.insert(db->indexes.begin(), std::move(idx));
    ++db->nindex;
  }
  return 0;
}

// Reads the definitions from the front of the index file through db->defs
// and makes db's index handles from them, one by one; copies them to *out
// while *keepable.  0, or the error number.
int read_defs(ISAMDB *db, std::vector<DefEntry> *out, bool *keepable) {
  auto &kb = zyn::isam::state().keybuf;
  int32_t value = 0;
  while (true) {
    const int rc = cbnext(db->defs, &value);
    if (rc == EOI) break;
    if (rc != 1) return 9;
    int klen = 0;
    unsigned char first = 0;
    if (cbkeylen(db->defs, &klen) != 1 ||
        (klen >= 1 && cbkey(db->defs, reinterpret_cast<char *>(&first), 1) != 1))
      return 9;
    // Definitions come first in the tree; the first other entry ends them.
    if (klen >= 1 && first != 0x00) break;
    if (klen < 1 || static_cast<size_t>(klen) > kb.size()) return 12;
    if (cbkey(db->defs, reinterpret_cast<char *>(kb.data()), static_cast<int>(kb.size())) != 1) return 9;
    if (value < 0 || value > 32766) return 12;
    std::unique_ptr<ISAMINDEX> idx;
    const int err = make_index(db, kb.data(), klen, value, &idx);
    if (err != 0) return err;
    db->indexes.insert(db->indexes.begin(), std::move(idx));
    ++db->nindex;
    if (!*keepable) continue;
    try {
      out->push_back(DefEntry{std::vector<unsigned char>(kb.data(), kb.data() + klen), value});
    } catch (const std::bad_alloc &) {
      *keepable = false;  // (nothing kept: the next open reads the file again)
    }
  }
  return 0;
}

}  // namespace

namespace zyn::isam {

DefsStats defs_stats() { return defs_keep().stats; }

}  // namespace zyn::isam

extern "C" {

const char *isam_errtext(int number) {
  if (number < 0 || number > 24) return "Unknown isam error number";
  return kErrText[number];
}

void iperror(void) {
  const char *t = isam_errtext(isam_errno);
  (void)kox_fwrite(t, 1, std::strlen(t), kox_stdout());
  (void)kox_fwrite("\n", 1, 1, kox_stdout());
}

int isaminit(int nbufs, int blksize) {
  isam_errno = 0;
  auto &st = zyn::isam::state();
  if (st.initialised || cbblksize() != 0) {
    isam_errno = 22;
    return I_ERROR;
  }
  if (!st.exit_registered) {
    if (std::atexit(atexit_isamexit) == 0) st.exit_registered = true;
  }
  if (cbinit(nbufs, blksize) != 1) {
    isam_errno = 9;
    return I_ERROR;
  }
  const uint32_t probe = 0x01020304u;
  unsigned char bytes[4];
  std::memcpy(bytes, &probe, 4);
  st.byte_order = bytes[0] == 0x01 ? 1 : (bytes[0] == 0x04 ? 0 : -1);
  st.initialised = true;
  zyn::db::keep_limit(kKeptFiles);
  return OK;
}

int isamexit(void) {
  isam_errno = 0;
  auto &st = zyn::isam::state();
  int first = 0;
  defs_keep().files.clear();  // (the next key buffer may be of another size)
  st.idxnames.clear();
  st.idxfldnames.clear();
  st.idxfldspecs.clear();
  st.idxfldspecp.clear();
  // The tables still open commit together, as one transaction would.
  if (!st.tables.empty()) {
    std::vector<ISAMDB *> open;
    for (const auto &t : st.tables) open.push_back(t.get());
    if (isam_commit(open.data(), static_cast<int>(open.size())) != OK) first = isam_errno != 0 ? isam_errno : 9;
    isam_errno = 0;
  }
  while (!st.tables.empty()) {
    ISAMDB *db = st.tables.front().get();
    if (iclose_db(db) != OK && first == 0) first = isam_errno != 0 ? isam_errno : 9;
    isam_errno = 0;
    if (!st.tables.empty() && st.tables.front().get() == db) {
      zyn::isam::forget_member(db);
      st.tables.erase(st.tables.begin());
    }
  }
  if (st.initialised) {
    if (cbexit() != 1 && first == 0) first = 9;
    st.initialised = false;
  }
  zyn::db::keep_limit(0);
  st.keybuf.clear();
  st.keybuf.shrink_to_fit();
  I_fetchrel();
  isam_errno = first;
  return first == 0 ? OK : I_ERROR;
}

int I_idxname(const char *name, char *buf, int size) {
  char ifname[ISAM_MAX_PATH + 1];
  if (I_mknames(name, nullptr, ifname) != OK) return I_ERROR;
  if (buf == nullptr || size <= static_cast<int>(std::strlen(ifname))) {
    isam_errno = 16;
    return I_ERROR;
  }
  std::snprintf(buf, static_cast<size_t>(size), "%s", ifname);
  return OK;
}

ISAMDB *isam_find_open(const char *name) {
  // A name that is already the normalised data-file name of an open table
  // (what the catalogue passes on every statement) normalises to itself:
  // found without building the names again.
  if (name != nullptr) {
    for (const auto &t : zyn::isam::state().tables) {
      if (t->dfname == name) return t.get();
    }
  }
  char dfname[ISAM_MAX_PATH + 1];
  const int saved = isam_errno;
  if (I_mknames(name, dfname, nullptr) != OK) {
    isam_errno = saved;
    return nullptr;
  }
  for (const auto &t : zyn::isam::state().tables) {
    if (t->dfname == dfname) return t.get();
  }
  return nullptr;
}

int isam_nfields(ISAMDB *db) { return zyn::isam::is_member(db) ? db->nfields : -1; }

const char *isam_dfname(ISAMDB *db) { return zyn::isam::is_member(db) ? db->dfname.c_str() : nullptr; }

int I_idxcreate(const char *ifname, int blksize) {
  defs_forget(ifname);
  CBTREE *h = cbcreate(ifname, zyn::isam::index_file_cmp, blksize);
  if (h == nullptr) {
    isam_errno = cb_err == 13 ? 20 : 9;
    return I_ERROR;
  }
  if (cbinsert(h, kPhysDef, kPhysDefLen, 0, 0) != 1) {
    isam_errno = 9;
    (void)cbclose(h);
    (void)kox_unlink(ifname);
    return I_ERROR;
  }
  if (cbclose(h) != 1) {
    isam_errno = 9;
    return I_ERROR;
  }
  return OK;
}

int I_idxopen(ISAMDB *db, const char *ifname) {
  db->ifname = ifname;
  db->no_holes = false;  // what the file holds is read afresh
  // Every opener of the index file holds the table's lock (as this one
  // does), so the index file's own lock is found free and taken in one
  // call (the second handle shares the first one's open).
  bp_set_nested_lock(1);
  db->defs = cbopen(ifname, zyn::isam::index_file_cmp);
  bp_set_nested_lock(0);
  if (db->defs == nullptr) {
    isam_errno = 12;
    return I_ERROR;
  }
  // A table locked shared neither places nor frees a record (every change
  // is refused): it needs no free-space handle.
  db->holes = db->shared ? nullptr : cbopen(ifname, zyn::isam::index_file_cmp);
  if (db->holes == nullptr && !db->shared) {
    isam_errno = 12;
    return I_ERROR;
  }
  db->has_index_file = true;
  // The definitions kept from the last open here while the file shows the
  // status it had then; else read from the file (and kept for the next).
  const int fd = cbfd(db->defs);
  auto &keep = defs_keep();
  int err = 0;
  if (const KeptDefs *kept = defs_kept_for(ifname, fd); kept != nullptr) {
    ++keep.stats.reused;
    err = indexes_from(db, kept->defs);
  } else {
    ++keep.stats.read;
    std::vector<DefEntry> defs;
    bool keepable = true;
    err = read_defs(db, &defs, &keepable);
    if (err == 0 && keepable) {
      defs_put(ifname, fd, std::move(defs));
    } else {
      defs_forget(ifname);
    }
  }
  if (err != 0) {
    isam_errno = err;
    return I_ERROR;
  }
  bool physical = false;
  for (const auto &i : db->indexes) physical = physical || i->number == 0;
  if (!physical) {
    isam_errno = 12;
    return I_ERROR;
  }
  return OK;
}

int I_idxclose(ISAMDB *db) {
  int rc = OK;
  for (auto &i : db->indexes) {
    if (i->bt != nullptr && cbclose(i->bt) != 1) rc = I_ERROR;
    i->bt = nullptr;
  }
  db->indexes.clear();
  db->nindex = 0;
  if (db->holes != nullptr && cbclose(db->holes) != 1) rc = I_ERROR;
  db->holes = nullptr;
  if (db->defs != nullptr && cbclose(db->defs) != 1) rc = I_ERROR;
  db->defs = nullptr;
  db->has_index_file = false;
  if (rc != OK) isam_errno = 9;
  return rc;
}

int iflush_db(ISAMDB *db) {
  if (!zyn::isam::is_member(db)) {
    isam_errno = 1;
    return I_ERROR;
  }
  int rc = OK;
  // The slots freed since the last flush become free space; then the journal
  // records, then the changes they protect.
  if (I_enter_freed(db) != OK) rc = I_ERROR;
  if (rbj_flush_pending(db->rbj) != 0 || dfc_flush(db->dfd) != 0) {
    isam_errno = 7;
    rc = I_ERROR;
  }
  for (auto &i : db->indexes) {
    if (i->bt != nullptr && cbflush(i->bt) != 1) {
      isam_errno = 9;
      rc = I_ERROR;
    }
  }
  // The free-space entries too: a table without a named index has no index
  // handle whose flush would write them.
  if (db->holes != nullptr && cbflush(db->holes) != 1) {
    isam_errno = 9;
    rc = I_ERROR;
  }
  return rc;
}

int isam_defer_writes(ISAMDB *db, int on) {
  isam_errno = 0;
  if (!zyn::isam::is_member(db)) {
    isam_errno = 1;
    return I_ERROR;
  }
  if ((on == 0 && rbj_flush_pending(db->rbj) != 0) || dfc_defer(db->dfd, on) != 0) {
    isam_errno = 7;
    return I_ERROR;
  }
  rbj_defer_data(db->rbj, on);
  return OK;
}

int isam_commit(ISAMDB *const *dbs, int n) {
  isam_errno = 0;
  std::vector<RBJ *> js;
  int rc = OK;
  for (int k = 0; k < n; ++k) {
    ISAMDB *db = dbs[k];
    if (!zyn::isam::is_member(db)) continue;
    if (iflush_db(db) != OK) rc = I_ERROR;
    js.push_back(db->rbj);
  }
  if (rc == OK && rbj_commit(js.data(), static_cast<int>(js.size())) != 0) {
    isam_errno = 7;
    rc = I_ERROR;
  }
  if (rc != OK) {
    // Not everything reached the files: none of the tables keeps its changes.
    const int e = isam_errno != 0 ? isam_errno : 9;
    for (int k = 0; k < n; ++k) {
      if (zyn::isam::is_member(dbs[k])) (void)isam_rollback(dbs[k]);
    }
    isam_errno = e;
  }
  return rc;
}

int isam_rollback(ISAMDB *db) {
  isam_errno = 0;
  if (!zyn::isam::is_member(db)) {
    isam_errno = 1;
    return I_ERROR;
  }
  // Every change still buffered reaches the file first (and so its journal);
  // without any change there is nothing to undo.
  int rc = iflush_db(db);
  if (!rbj_active(db->rbj)) return rc;
  rc = OK;
  const bool had_index = db->has_index_file;
  auto old = had_index ? close_index_keep(db, &rc) : std::vector<std::unique_ptr<ISAMINDEX>>{};
  rbj_set_index_fd(db->rbj, -1);
  if (rbj_rollback(db->rbj) != 0) rc = I_ERROR;
  dfc_reset(db->dfd);  // the file holds its bytes from before the changes again
  db->freed.clear();   // so do its free-space entries
  if (had_index) {
    if (I_idxopen(db, db->ifname.c_str()) != OK) {
      const std::string ifname = db->ifname;
      (void)I_idxclose(db);
      db->ifname = ifname;
      physical_only(db);
      rc = I_ERROR;
    }
    adopt_indexes(db, std::move(old));
    rbj_set_index_fd(db->rbj, index_fd(db));
  }
  for (auto &i : db->indexes) {
    if (i->number == 0) {
      i->position_status = BOI;
      i->offset = 0;
    }
  }
  if (rc != OK) isam_errno = 7;
  return rc;
}

namespace {

bool g_shared_open = false;  // isam_set_shared_open

}  // namespace

int isam_set_shared_open(int on) {
  const bool before = g_shared_open;
  g_shared_open = on != 0;
  return before ? 1 : 0;
}

int isam_is_shared(ISAMDB *db) {
  if (!zyn::isam::is_member(db)) return -1;
  return db->shared ? 1 : 0;
}

void isam_set_note(ISAMDB *db, const void *note) {
  if (zyn::isam::is_member(db)) db->note = note;
}

const void *isam_note(ISAMDB *db) { return zyn::isam::is_member(db) ? db->note : nullptr; }

ISAMDB *iopen_db(const char *name) {
  isam_errno = 0;
  if (!ensure_init()) return nullptr;
  char dfname[ISAM_MAX_PATH + 1], ifname[ISAM_MAX_PATH + 1];
  if (!names_of_closed(name, dfname, ifname)) return nullptr;
  if (!ensure_keybuf()) return nullptr;
  auto &tables = zyn::isam::state().tables;
  // The first try trusts the files' status: when both show, locked, the
  // status they had at their last open here, nobody wrote them since, so a
  // journal left behind meanwhile (its writer died before its first change
  // reached a file) changes nothing and the check for one is skipped.  When
  // only the data file shows it, the table is closed again and opened with
  // the check.
  ISAMDB *db = nullptr;
  bool trusted = false;
  for (bool trust = true;; trust = false) {
    tables.insert(tables.begin(), std::make_unique<ISAMDB>());
    db = tables.front().get();
    // Shared, unless a journal left behind must be rolled back (I_dfopen
    // then takes the lock exclusively).
    db->shared = g_shared_open;
    db->trust_status = trust;
    if (I_dfopen(db, dfname) != OK) {
      const int e = isam_errno;
      (void)closedb(db);
      forget(db);
      isam_errno = e;
      return nullptr;
    }
    trusted = trust && db->unchanged;
    // Holding the table lock: a journal left over belongs to a writer that
    // died, and its changes are undone before anything reads the files.
    // (A table locked shared had none: I_dfopen looked.)
    const int recovered = db->shared || trusted ? 0 : rbj_recover(dfname, ifname, db->dfd);
    if (recovered < 0) {
      db->vouched = false;  // a journal applied in part wrote the files
      LPDIAG("ZYNEXE", "b", 1, "iopen_db : rollback journal of '%s' cannot be applied", dfname);
      (void)closedb(db);
      forget(db);
      isam_errno = 7;
      return nullptr;
    }
    // The lock is held from here to the close; the cache attached with it
    // holds unless the journal was applied, which wrote both files.
    if (recovered != 0) {
      dfc_reset(db->dfd);
      db->vouched = false;
      zyn::db::keep_doubt(ifname);
    }
    // The index file is locked as the data file is.
    bp_set_shared_lock(db->shared ? 1 : 0);
    const int idx = I_idxopen(db, ifname);
    bp_set_shared_lock(0);
    if (trusted && (idx != OK || bp_opened_unchanged(index_fd(db)) != 1)) {
      (void)I_idxclose(db);
      (void)closedb(db);
      forget(db);
      continue;
    }
    if (idx != OK) {
      const int e = isam_errno;
      (void)I_idxclose(db);
      db->ifname = ifname;
      physical_only(db);
      isam_errno = e;
    }
    break;
  }
  db->rbj = trusted ? rbj_attach_trusted(dfname, ifname, db->dfd, index_fd(db))
                    : rbj_attach(dfname, ifname, db->dfd, index_fd(db));
  rbj_set_read_only(db->rbj, db->shared ? 1 : 0);
  if (db->rbj == nullptr) {
    // Without a journal a change could not be undone: the table is not opened.
    (void)I_idxclose(db);
    (void)closedb(db);
    forget(db);
    isam_errno = 5;
    return nullptr;
  }
  return db;
}

namespace {

// True when a field's name holds a password (PSW, PASSWORD): the tables BT,
// OP, LU and AC.
bool holds_passwords(const char *const *fieldnames) {
  for (const char *const *f = fieldnames; f != nullptr && *f != nullptr; ++f)
    if (lpsecret_name_z(*f) != 0) return true;
  return false;
}

}  // namespace

ISAMDB *icreate_db(const char *name, int blksize, const char *const *fieldnames) {
  isam_errno = 0;
  if (!ensure_init()) return nullptr;
  char dfname[ISAM_MAX_PATH + 1], ifname[ISAM_MAX_PATH + 1];
  if (!names_of_closed(name, dfname, ifname)) return nullptr;
  rbj_discard(dfname);  // the files are made afresh: an old journal does not apply to them
  if (createdb(dfname, fieldnames) != OK) return nullptr;
  if (I_idxcreate(ifname, blksize) != OK) {
    const int e = isam_errno;
    (void)kox_unlink(dfname);
    isam_errno = e;
    return nullptr;
  }
  // The files of a table that holds passwords are for their owner alone,
  // before a row is in them (the rollback journal takes the data file's mode).
  if (holds_passwords(fieldnames) && (lpdsn_chmod(dfname, "0600") != 0 || lpdsn_chmod(ifname, "0600") != 0)) {
    LPDIAG("ZYNEXE", "b", 1, "icreate_db : the files of %s cannot be made 0600", dfname);
    (void)kox_unlink(ifname);
    (void)kox_unlink(dfname);
    isam_errno = 7;
    return nullptr;
  }
  // A table just made is opened for writing.
  const int shared = isam_set_shared_open(0);
  ISAMDB *db = iopen_db(dfname);
  (void)isam_set_shared_open(shared);
  return db;
}

int iclose_db(ISAMDB *db) {
  isam_errno = 0;
  if (!zyn::isam::is_member(db)) {
    isam_errno = 1;
    return I_ERROR;
  }
  int first = 0;
  if (iflush_db(db) != OK) first = isam_errno;
  if (I_idxclose(db) != OK && first == 0) first = isam_errno;
  rbj_set_index_fd(db->rbj, -1);
  // The close commits what the table's files now hold; when not everything
  // could be written, the table goes back to its state before the changes.
  if (first == 0) {
    if (rbj_commit(&db->rbj, 1) != 0) {
      first = 7;
      (void)rbj_rollback(db->rbj);
    }
  } else {
    (void)rbj_rollback(db->rbj);
  }
  rbj_detach(db->rbj);
  db->rbj = nullptr;
  if (closedb(db) != OK && first == 0) first = 7;
  forget(db);
  isam_errno = first;
  return first == 0 ? OK : I_ERROR;
}

int idestroy_db(const char *name) {
  isam_errno = 0;
  char dfname[ISAM_MAX_PATH + 1], ifname[ISAM_MAX_PATH + 1];
  if (!names_of_closed(name, dfname, ifname)) return I_ERROR;
  int rc = OK;
  rbj_discard(dfname);
  if (kox_unlink(dfname) != 0) {
    isam_errno = 10;
    rc = I_ERROR;
  }
  if (kox_unlink(ifname) != 0) {
    isam_errno = 10;
    rc = I_ERROR;
  }
  return rc;
}

const char *const *igetfldnames(ISAMDB *db) {
  isam_errno = 0;
  if (!zyn::isam::is_member(db)) {
    isam_errno = 1;
    return nullptr;
  }
  return db->fldnames.data();
}

const char *const *igetidxnames(ISAMDB *db) {
  isam_errno = 0;
  auto &buf = zyn::isam::state().idxnames;
  if (db == nullptr) {
    buf.clear();
    buf.shrink_to_fit();
    return nullptr;
  }
  if (!zyn::isam::is_member(db)) {
    isam_errno = 1;
    return nullptr;
  }
  buf.clear();
  for (const auto &i : db->indexes) buf.push_back(i->name.c_str());
  buf.push_back(nullptr);
  return buf.data();
}

const char *const *igetidxfldnames(ISAMDB *db, ISAMINDEX *idx) {
  isam_errno = 0;
  auto &buf = zyn::isam::state().idxfldnames;
  if (db == nullptr) {
    buf.clear();
    buf.shrink_to_fit();
    return nullptr;
  }
  if (!zyn::isam::check_handles(db, idx)) return nullptr;
  buf.clear();
  for (int f : idx->fields) buf.push_back(db->fldnames[static_cast<size_t>(f)]);
  buf.push_back(nullptr);
  return buf.data();
}

const char *const *igetidxfldspecs(ISAMDB *db, ISAMINDEX *idx) {
  isam_errno = 0;
  auto &st = zyn::isam::state();
  if (!zyn::isam::check_handles(db, idx)) return nullptr;
  st.idxfldspecs.clear();
  for (size_t k = 0; k < idx->fields.size(); ++k) {
    std::string spec;
    const char order = k < idx->orders.size() ? idx->orders[k] : 0;
    if (order != 0) {
      spec += ISAM_ORDER_PREFIX;
      spec += order;
    }
    spec += db->fldnames[static_cast<size_t>(idx->fields[k])];
    st.idxfldspecs.push_back(std::move(spec));
  }
  st.idxfldspecp.clear();
  for (const auto &spec : st.idxfldspecs) st.idxfldspecp.push_back(spec.c_str());
  st.idxfldspecp.push_back(nullptr);
  return st.idxfldspecp.data();
}

ISAMINDEX *ihandle(ISAMDB *db, const char *name) {
  isam_errno = 0;
  if (!zyn::isam::is_member(db)) {
    LPDIAG("ZYNEXE", "b", 1, "ihandle : is_member (db) failed");
    isam_errno = 1;
    return nullptr;
  }
  for (const auto &i : db->indexes) {
    if (name != nullptr && zyn::isam::name_eq(i->name.c_str(), name)) {
      const int s = i->position_status;
      if (s != OK && s != BOI && s != EOI) {
        LPDIAG("ZYNEXE", "b", 1, "ihandle : index->position_status=%d", s);
      }
      return i.get();
    }
  }
  if (db->has_index_file) {
    isam_errno = 8;
  } else {
    LPDIAG("ZYNEXE", "b", 1, "ihandle : no index !");
    isam_errno = 12;
  }
  return nullptr;
}

}  // extern "C"
