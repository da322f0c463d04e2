// ISAM data files and free space.
//
// A table's data file holds a header with the field names and then record
// slots back to back; each slot is a 32-bit little-endian length word and a
// body (isam_data.h gives the byte layout).  Deleted slots become holes,
// recorded twice in the table's index file under keys of their own: by size
// (so the largest hole is the tree's last entry) and by offset (so the holes
// next to a freed slot are found in one positioning).  A freed slot reads as
// a hole at once; its entries are made at the next flush or placement of a
// record, for all slots freed until then together: a run of freed slots and
// holes that touch becomes one hole, so a transaction that deletes many rows
// changes the free-space entries once per run, not per row.  A new record
// takes the largest hole when it fits, whole when at most 4 bytes would be
// left over, else its front; otherwise it goes to the end of the file.
//
// An index file is one B-tree with one order, whichever handle walks or
// restructures it: free-space entries (first byte 0xFE or 0xFF) compare with
// each other byte by byte, every other pair of keys with the B-tree's default
// comparison (letters without regard to case).  The first byte already puts
// every other entry before the free-space entries under both comparisons, so
// the two agree wherever entries of different kinds meet; but a split, merge
// or separator placed through one handle compares entries of the same kind,
// and so every handle on an index file uses this one comparison
// (index_file_cmp), never a comparison of its own kind of entry alone.
//
// Invariants:
//   1. Every write of the data file goes through I_dwrite, where the
//      rollback journal (rbjournal) saves the original bytes first.
//   2. Outside the slots freed since the last I_enter_freed, every hole has
//      exactly one size entry and one offset entry, and no two holes touch
//      (entering merges with both neighbours); a flush leaves none freed.
//   3. Numbers read from the file are range-checked before they size a
//      buffer or an offset; a bad one is an error, never a crash.
//   4. The data file is locked (bytes 0 to 3) from I_dfopen to closedb.
//
// Uses: util/kox_fileio (I/O and the lock), the B-tree library for the
// free-space entries, the rollback journal, core/base/lpdiag (traces).
#include "core/db/isam_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <thread>

#include "core/base/lpdiag.h"
#include "core/db/dfcache.h"
#include "core/db/fdkeep.h"
#include "core/db/isam_int.h"
#include "core/db/rbjournal.h"
#include "util/kox_fileio.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int64_t kMaxOffset = INT32_MAX;  // offsets are 32-bit signed

// Table-lock wait: the limit of one waiting call (that of kox_lock), the
// pause between two calls and the trace interval.
int g_wait_ms = 10000;
int g_pause_ms = 100;
int g_trace_ms = 60000;

// The layer's single record of I_fetchrec.
struct FetchRecord {
  std::vector<char> buf;
  std::vector<char *> values;
};
FetchRecord g_fetch;

void put_le32(unsigned char *p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<unsigned char>(u);
  p[1] = static_cast<unsigned char>(u >> 8);
  p[2] = static_cast<unsigned char>(u >> 16);
  p[3] = static_cast<unsigned char>(u >> 24);
}

int32_t get_le32(const unsigned char *p) {
  const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(u);
}

int32_t get_be32(const unsigned char *p) {
  const uint32_t u = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                     (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
  return static_cast<int32_t>(u);
}

// Reads len bytes at offset: bytes read (fewer only at the end of the file),
// -2 when the seek fails, -1 when the read fails.
int dread(int fd, int64_t offset, void *buf, unsigned int len) { return dfc_read(fd, offset, buf, len); }

// Length word at offset: 1 read, 0 clean end of file, -1 error or partial.
int read_lenword(int fd, int64_t offset, int32_t *len) {
  unsigned char b[4];
  const int n = dread(fd, offset, b, 4);
  if (n == 4) {
    *len = get_le32(b);
    return 1;
  }
  return n == 0 ? 0 : -1;
}

// Writes the length word of a slot; isam_errno 7 on failure.
bool write_lenword(int fd, int64_t offset, int32_t value) {
  unsigned char b[4];
  put_le32(b, value);
  return I_dwrite(fd, offset, b, 4) == 4;
}

// Reads the free-space entry under the cursor of holes: 1 an entry of the
// given kind (number from the key, value), 0 none or another kind, -1 error.
int entry_of_kind(CBTREE *holes, unsigned char kind, int32_t *number, int32_t *value) {
  int32_t v = 0;
  const int rc = cbcurr(holes, &v);
  if (rc == BOI || rc == EOI) return 0;
  if (rc != 1) return -1;
  int len = 0;
  unsigned char key[ISAM_HOLE_KEYLEN + 1];
  if (cbkeylen(holes, &len) != 1) return -1;
  if (cbkey(holes, reinterpret_cast<char *>(key), sizeof key) != 1) return -1;
  if (len != ISAM_HOLE_KEYLEN || key[0] != kind) return 0;
  *number = get_be32(key + 1);
  *value = v;
  return 1;
}

int cb_ins(CBTREE *h, unsigned char kind, int32_t number, int32_t value, int dup) {
  unsigned char key[ISAM_HOLE_KEYLEN];
  I_holekey(kind, number, key);
  return cbinsert(h, reinterpret_cast<const char *>(key), ISAM_HOLE_KEYLEN, value, dup);
}

int cb_del(CBTREE *h, unsigned char kind, int32_t number, int32_t value) {
  unsigned char key[ISAM_HOLE_KEYLEN];
  I_holekey(kind, number, key);
  return cbdelete(h, reinterpret_cast<const char *>(key), ISAM_HOLE_KEYLEN, value);
}

int cb_mod(CBTREE *h, unsigned char kind, int32_t oldnum, int32_t oldval, int32_t newnum,
           int32_t newval) {
  unsigned char ok[ISAM_HOLE_KEYLEN], nk[ISAM_HOLE_KEYLEN];
  I_holekey(kind, oldnum, ok);
  I_holekey(kind, newnum, nk);
  // Duplicates allowed: an offset entry that keeps its key and changes its
  // value would otherwise collide with itself.
  return cbmodify(h, reinterpret_cast<const char *>(ok), ISAM_HOLE_KEYLEN, oldval,
                  reinterpret_cast<const char *>(nk), ISAM_HOLE_KEYLEN, newval, 1);
}

// Ascii upper case of one byte.
char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Resolves a relative directory against the current directory: each leading
// "./" is dropped, each leading "../" removes the last directory.
bool resolve_relative(std::string &path) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  std::string base = cwd;
  while (true) {
    if (path.compare(0, 2, "./") == 0) {
      path.erase(0, 2);
    } else if (path.compare(0, 3, "../") == 0) {
      path.erase(0, 3);
      const auto slash = base.find_last_of('/');
      if (slash == std::string::npos) return false;
      base.erase(slash == 0 ? 1 : slash);
    } else {
      break;
    }
  }
  if (base.empty() || base.back() != '/') base += '/';
  path = base + path;
  return true;
}

}  // namespace

namespace zyn::isam {

int hole_cmp(const void *k1, int l1, const void *k2, int l2) {
  const auto *p1 = static_cast<const unsigned char *>(k1);
  const auto *p2 = static_cast<const unsigned char *>(k2);
  const int n = l1 < l2 ? l1 : l2;
  for (int i = 0; i < n; ++i) {
    const unsigned char a = p1[i];
    const unsigned char b = p2[i];
    if (a != b) return a < b ? -1 : 1;
  }
  if (l1 == l2) return 0;
  return l1 < l2 ? -1 : 1;
}

int index_file_cmp(const void *k1, int l1, const void *k2, int l2) {
  auto hole = [](const void *k, int l) {
    const auto b = l > 0 ? *static_cast<const unsigned char *>(k) : 0;
    return b == 0xFE || b == 0xFF;
  };
  if (hole(k1, l1) && hole(k2, l2)) return hole_cmp(k1, l1, k2, l2);
  return cb_defcmp(k1, l1, k2, l2);
}

}  // namespace zyn::isam

namespace {

// The names of a table's files (I_mknames), made afresh.
int make_names(const char *name, char *dfname, char *ifname) {
  if (name == nullptr || *name == '\0') {
    isam_errno = 16;
    return I_ERROR;
  }
  std::string path = name;
  for (char &c : path) {
    if (c == '\\') c = '/';
  }
  if (path.find('/') == std::string::npos) {
    isam_errno = 16;
    return I_ERROR;
  }
  if (path[0] != '/' && !resolve_relative(path)) {
    isam_errno = 16;
    return I_ERROR;
  }
  const auto slash = path.find_last_of('/');
  const std::string dir = path.substr(0, slash + 1);
  const std::string last = path.substr(slash + 1);
  const auto dot = last.find_last_of('.');
  if (dir.size() > 259 || last == "." || last == ".." || dot == std::string::npos) {
    isam_errno = 16;
    return I_ERROR;
  }
  std::string base = last.substr(0, dot);
  const std::string ext = last.substr(dot);
  if (base.empty() || base.size() > 64 || ext.size() < 2 || ext.size() > 61 ||
      dir.size() + base.size() + ext.size() > ISAM_MAX_PATH) {
    isam_errno = 16;
    return I_ERROR;
  }
  for (char &c : base) c = up(c);
  if (dfname != nullptr) std::snprintf(dfname, ISAM_MAX_PATH + 1, "%s%s.DB", dir.c_str(), base.c_str());
  if (ifname != nullptr) {
    const std::string idx = dir + base + ".IDX";
    if (idx.size() > ISAM_MAX_PATH) {
      isam_errno = 16;
      return I_ERROR;
    }
    std::snprintf(ifname, ISAM_MAX_PATH + 1, "%s", idx.c_str());
  }
  return OK;
}

}  // namespace

namespace {

// The names made from absolute table names (they depend on nothing else),
// for the next statements on the same tables; the oldest gives way.
struct MadeNames {
  std::string name, dfname, ifname;
};
constexpr size_t kMadeNames = 16;

struct NameMemo {
  std::vector<MadeNames> made;
  size_t next = 0;  // the entry replaced next once full
};

NameMemo &name_memo() {
  static NameMemo *m = new NameMemo;  // never destroyed: tables are closed at exit
  return *m;
}

void remember_names(const char *name, const char *dfname, const char *ifname) {
  NameMemo &m = name_memo();
  try {
    MadeNames e{name, dfname, ifname};
    if (m.made.size() < kMadeNames) {
      m.made.push_back(std::move(e));
    } else {
      m.made[m.next] = std::move(e);
      m.next = (m.next + 1) % kMadeNames;
    }
  } catch (const std::bad_alloc &) {
    // (not remembered: made again next time)
  }
}

}  // namespace

extern "C" {

void I_holekey(unsigned char kind, int32_t number, unsigned char *key) {
  const auto u = static_cast<uint32_t>(number);
  key[0] = kind;
  key[1] = static_cast<unsigned char>(u >> 24);
  key[2] = static_cast<unsigned char>(u >> 16);
  key[3] = static_cast<unsigned char>(u >> 8);
  key[4] = static_cast<unsigned char>(u);
}

void isam_set_lock_timing(int wait_ms, int pause_ms, int trace_ms) {
  g_wait_ms = wait_ms > 0 ? wait_ms : 10000;
  g_pause_ms = pause_ms > 0 ? pause_ms : 100;
  g_trace_ms = trace_ms > 0 ? trace_ms : 60000;
}

// File names.  On this platform a table name is a POSIX path; backslashes
// count as separators.  A name without any directory separator fails; a
// relative directory is resolved against the current directory.  The base
// name is upper-cased, so the files of table KT are KT.DB and KT.IDX.
int I_mknames(const char *name, char *dfname, char *ifname) {
  const bool absolute = name != nullptr && (name[0] == '/' || name[0] == '\\');
  if (absolute) {
    for (const MadeNames &e : name_memo().made) {
      if (e.name != name) continue;
      if (dfname != nullptr) std::memcpy(dfname, e.dfname.c_str(), e.dfname.size() + 1);
      if (ifname != nullptr) std::memcpy(ifname, e.ifname.c_str(), e.ifname.size() + 1);
      return OK;
    }
  }
  if (!absolute) return make_names(name, dfname, ifname);
  char df[ISAM_MAX_PATH + 1], ix[ISAM_MAX_PATH + 1];
  if (make_names(name, df, ix) != OK) {
    // As made for the caller (the data-file name may come before a failure).
    return make_names(name, dfname, ifname);
  }
  remember_names(name, df, ix);
  if (dfname != nullptr) std::memcpy(dfname, df, std::strlen(df) + 1);
  if (ifname != nullptr) std::memcpy(ifname, ix, std::strlen(ix) + 1);
  return OK;
}


int I_dwrite(int fd, int64_t offset, const void *buf, unsigned int len) {
  if (offset < 0) return -2;
  if (len == 0) return 0;
  // The rollback journal saves the original bytes first.
  const int j = rbj_prewrite(fd, offset, buf, len);
  if (j < 0) return -1;
  if (j > 0) return static_cast<int>(len);
  return dfc_write(fd, offset, buf, len);
}

int createdb(const char *name, const char *const *fieldnames) {
  int fd = kox_creat(name, 0660);
  if (fd < 0) {
    LPDIAG("ZYNEXE", "b", 1, "createdb : kox_creat (IO_ERROR 1)");
    isam_errno = 7;
    return I_ERROR;
  }
  (void)kox_close(fd);  // reopened read-write below
  fd = kox_open(name, O_RDWR, 0660);
  if (fd < 0) {
    LPDIAG("ZYNEXE", "b", 1, "createdb : kox_open (IO_ERROR 2)");
    (void)kox_unlink(name);  // an empty data file would read as a foreign one
    isam_errno = 7;
    return I_ERROR;
  }
  std::vector<unsigned char> area;
  int32_t count = 0;
  bool ok = true;
  for (const char *const *f = fieldnames; f != nullptr && *f != nullptr; ++f) {
    const size_t l = std::strlen(*f) + 1;
    if (area.size() + l > static_cast<size_t>(kMaxOffset - 8)) {
      ok = false;
      break;
    }
    area.insert(area.end(), *f, *f + l);
    ++count;
  }
  const char *fail = nullptr;
  if (!ok) {
    fail = "createdb : write (IO_ERROR 4)";
  } else {
    const int w = I_dwrite(fd, 8, area.data(), static_cast<unsigned>(area.size()));
    if (w == -2) {
      fail = "createdb : lseek (IO_ERROR 3)";
    } else if (w < 0) {
      fail = "createdb : write (IO_ERROR 4)";
    } else {
      unsigned char b[4];
      put_le32(b, static_cast<int32_t>(area.size()));
      const int wl = I_dwrite(fd, 0, b, 4);
      if (wl == -2) {
        fail = "createdb : lseek (IO_ERROR 5)";
      } else if (wl < 0) {
        fail = "createdb : write (IO_ERROR 6)";
      } else {
        put_le32(b, count);
        if (I_dwrite(fd, 4, b, 4) != 4) fail = "createdb : write (IO_ERROR 7)";
      }
    }
  }
  if (fail != nullptr) {
    LPDIAG("ZYNEXE", "b", 1, "%s", fail);
    (void)kox_close(fd);
    (void)kox_unlink(name);
    isam_errno = 7;
    return I_ERROR;
  }
  if (kox_close(fd) != 0) {
    isam_errno = 7;
    return I_ERROR;
  }
  return OK;
}

namespace {

// The table lock: bytes 0 to 3, exclusive or (db->shared) shared, in
// waiting calls of up to g_wait_ms each with g_pause_ms between them,
// without limit (kox_lock's mode 1 with a trace): the lock is had the moment
// it is released, in turn with the other waiters; a trace after every
// g_trace_ms of waiting.  OK, or I_ERROR with the descriptor closed
// (isam_errno 23).
int lock_table(ISAMDB *db, const char *name) {
  const auto start = std::chrono::steady_clock::now();
  long next_trace = g_trace_ms;
  while (true) {
    const int rc = kox_lock_rw(db->dfd, db->shared ? KOX_LK_RLCK : KOX_LK_LOCK, 4, g_wait_ms);
    if (rc == 0) return OK;
    const int e = errno;
    if (e == EINTR) continue;
    if (e == EDEADLK) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
      if (waited >= next_trace) {
        LPDIAG("ZYNEXE", "b", 1, "I_dfopen (): waiting %ld s for the lock of table '%s', pid %d",
               static_cast<long>(waited / 1000), name, static_cast<int>(getpid()));
        while (next_trace <= waited) next_trace += g_trace_ms;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(g_pause_ms));
      continue;
    }
    LPDIAG("ZYNEXE", "b", 1, "I_dfopen (): lock ('%s') failed, error 0x%x, errno %d, pid %d", name,
           static_cast<unsigned>(rc), e, static_cast<int>(getpid()));
    (void)kox_close(db->dfd);
    db->dfd = -1;
    isam_errno = 23;
    return I_ERROR;
  }
}

}  // namespace

int I_dfopen(ISAMDB *db, const char *name) {
  db->dfname = name;
  db->owner = dfc_pid();
  // Seeds rand() with the time as every open did, once per second of it.
  static std::time_t seeded = -1;
  if (const std::time_t now = std::time(nullptr); now != seeded) {
    std::srand(static_cast<unsigned>(now));
    seeded = now;
  }
  // The descriptor this process kept from the table's last close, when the
  // file is still the one under the name once locked; else a new one.
  zyn::db::KeptFile kept;
  KOX_STAT st{};
  bool linked = false;
  bool unchanged = false;
  for (bool from_keep = true;;) {
    db->dfd = from_keep ? zyn::db::keep_take(name, &kept) : -1;
    from_keep = db->dfd >= 0;
    if (!from_keep) {
      kept = zyn::db::KeptFile{};
      db->dfd = kox_open(name, O_RDWR, 0660);
    }
    if (db->dfd < 0) {
      isam_errno = 10;
      return I_ERROR;
    }
    if (lock_table(db, name) != OK) return I_ERROR;
    linked = zyn::db::keep_linked(db->dfd, &st);
    unchanged = linked && kept.fd >= 0 && zyn::db::keep_unchanged(kept, st);
    // A journal left behind is rolled back by the opener, which needs the
    // lock exclusively for it: a reader gives its shared lock back and
    // waits for that (nothing was read yet).  A file nobody wrote since the
    // last open here is left to the caller's check (db->trust_status).
    if (linked && db->shared && !(unchanged && db->trust_status) && rbj_left_over(name) != 0) {
      (void)kox_lock_rw(db->dfd, KOX_LK_UNLCK, 4, 0);
      (void)kox_close(db->dfd);
      db->shared = false;
      from_keep = false;
      continue;
    }
    if (linked) {
      db->dev = st.st_dev;
      db->ino = st.st_ino;
      db->locked_length = st.st_size;
    } else if (from_keep) {
      (void)kox_lock_rw(db->dfd, KOX_LK_UNLCK, 4, 0);
      (void)kox_close(db->dfd);
      continue;
    }
    break;
  }
  // The blocks parked at the last close serve again when the file shows the
  // status it had then, the header among them; otherwise the header is read
  // from the file and the cache starts empty.
  db->local = kept.fd >= 0 ? kept.local : zyn::db::keep_local(db->dfd);
  db->vouched = linked && zyn::db::keep_vouches(st, db->local);
  db->state = zyn::db::keep_state_of(st);
  db->unchanged = unchanged;
  if (unchanged) {
    dfc_resume(db->dfd, st.st_size);
    return opendb(db);
  }
  const int rc = opendb(db);
  if (linked) {
    dfc_attach_length(db->dfd, st.st_size);
  } else {
    dfc_attach(db->dfd);
  }
  return rc;
}

int opendb(ISAMDB *db) {
  // The header and, mostly, the whole name area come in one read; a longer
  // name area takes a second.
  unsigned char head[4096];
  const int got = dread(db->dfd, 0, head, sizeof head);
  if (got < 8) {
    LPDIAG("ZYNEXE", "b", 1, "opendb : read (IO_ERROR 1)");
    isam_errno = 7;
    return I_ERROR;
  }
  const int32_t l = get_le32(head);
  const int32_t n = get_le32(head + 4);
  if (l < 0 || n < 0 || n > l || (l > 0 && n == 0)) {
    LPDIAG("ZYNEXE", "b", 1, "opendb : bad header L=%d N=%d", l, n);
    isam_errno = 24;
    return I_ERROR;
  }
  const bool whole = static_cast<int64_t>(l) + 8 <= got;
  // The file must hold the name area before a buffer is sized by it.
  if (!whole && (got < static_cast<int>(sizeof head) || static_cast<int64_t>(l) > kox_filelength(db->dfd) - 8)) {
    LPDIAG("ZYNEXE", "b", 1, "opendb : read (IO_ERROR 2)");
    isam_errno = 7;
    return I_ERROR;
  }
  try {
    db->namearea.assign(static_cast<size_t>(l), '\0');
    db->fldnames.assign(static_cast<size_t>(n) + 1, nullptr);
  } catch (const std::bad_alloc &) {
    isam_errno = 5;
    return I_ERROR;
  }
  if (whole) {
    if (l > 0) std::memcpy(db->namearea.data(), head + 8, static_cast<size_t>(l));
  } else if (dread(db->dfd, 8, db->namearea.data(), static_cast<unsigned>(l)) != l) {
    LPDIAG("ZYNEXE", "b", 1, "opendb : read (IO_ERROR 2)");
    isam_errno = 7;
    return I_ERROR;
  }
  // The name area must hold exactly N names, each ended by its NUL.
  int32_t names = 0;
  for (int32_t i = 0; i < l; ++i) {
    if (db->namearea[static_cast<size_t>(i)] == '\0') ++names;
  }
  if (names != n || (l > 0 && db->namearea[static_cast<size_t>(l) - 1] != '\0')) {
    LPDIAG("ZYNEXE", "b", 1, "opendb : bad header L=%d N=%d", l, n);
    isam_errno = 24;
    return I_ERROR;
  }
  size_t pos = 0;
  for (int32_t i = 0; i < n; ++i) {
    db->fldnames[static_cast<size_t>(i)] = db->namearea.data() + pos;
    pos += std::strlen(db->namearea.data() + pos) + 1;
  }
  db->nfields = n;
  db->first_off = l + 8;
  return OK;
}

int closedb(ISAMDB *db) {
  int rc = OK;
  if (db->dfd >= 0) {
    // A forked child shares the parent's open file and so its lock: only
    // the process that opened the table gives the lock back.
    const bool parked = db->owner == dfc_pid() && db->vouched && dfc_park(db->dfd) == 1;
    dfc_detach(db->dfd);
    bool kept = false;
    if (db->owner == dfc_pid()) {
      // Unlocked, the descriptor is kept for the table's next open here,
      // with the status that vouches for the parked blocks.
      if (kox_lock_rw(db->dfd, KOX_LK_UNLCK, 4, 0) != 0) {
        if (kox_close(db->dfd) != 0) rc = I_ERROR;  // the close drops the lock
      } else if (zyn::db::keep_put(db->dfname.c_str(), db->dfd, static_cast<dev_t>(db->dev),
                                   static_cast<ino_t>(db->ino), parked ? &db->state : nullptr, db->local,
                                   &kept) != 0) {
        rc = I_ERROR;
      }
    } else if (kox_close(db->dfd) != 0) {
      rc = I_ERROR;
    }
    if (parked && !kept) dfc_discard(db->dfd);
    db->dfd = -1;
  }
  db->fldnames.clear();
  db->namearea.clear();
  return rc;
}

int I_reclen(int fd, int32_t offset, int32_t *len) {
  const int rc = read_lenword(fd, offset, len);
  if (rc == 1) return OK;
  if (rc < 0) LPDIAG("ZYNEXE", "b", 1, "getrlen : read (IO_ERROR 1) offset %d", offset);
  isam_errno = 7;
  return I_ERROR;
}

int I_read_rec(int fd, int32_t offset, int32_t len, char *buf) {
  if (len < 0) return -1;
  const int n = dread(fd, static_cast<int64_t>(offset) + 4, buf, static_cast<unsigned>(len));
  if (n == -2) {
    LPDIAG("ZYNEXE", "b", 1, "getrec : lseek (IO_ERROR 1)");
    isam_errno = 7;
    return -1;
  }
  if (n != len) {
    LPDIAG("ZYNEXE", "b", 1, "getrec : read (IO_ERROR 2)");
    isam_errno = 7;
    return -1;
  }
  return n;
}

void I_split(char *buf, int32_t len, int nfields, char **values) {
  // One pass over the bytes: a value starts at buf and after every NUL that
  // has a byte behind it (buf[len] is NUL, so the last value ends).  The
  // values are short, so the NULs are found sixteen or eight bytes at a time
  // rather than by a call per value.
  int i = 0;
  if (nfields > 0 && len > 0) values[i++] = buf;
  const size_t stop = len > 0 ? static_cast<size_t>(len) - 1 : 0;  // NULs before it start values
  size_t q = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the machine compares them in one step.
  for (; i < nfields && q + 16 <= stop; q += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + q));
    auto zero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_setzero_si128())));
    while (zero != 0 && i < nfields) {
      values[i++] = buf + q + static_cast<size_t>(__builtin_ctz(zero)) + 1;
      zero &= zero - 1;
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t k7f = 0x7F7F7F7F7F7F7F7FULL;
    for (; i < nfields && q + 8 <= stop; q += 8) {
      uint64_t w = 0;
      std::memcpy(&w, buf + q, 8);
      uint64_t zero = ~(((w & k7f) + k7f) | w | k7f);  // 0x80 in exactly the NUL bytes
      while (zero != 0 && i < nfields) {
        values[i++] = buf + q + static_cast<size_t>(__builtin_ctzll(zero) >> 3) + 1;
        zero &= zero - 1;
      }
    }
  }
  for (; i < nfields && q < stop; ++q)
    if (buf[q] == '\0') values[i++] = buf + q + 1;
  if (i <= nfields) values[i++] = nullptr;  // usually the only one
  while (i <= nfields) values[i++] = nullptr;
}

int I_putrec(int fd, int32_t offset, int32_t lenword, int nfields, const char *const *values,
             const int32_t *sizes) {
  if (lenword <= 0) {
    LPDIAG("ZYNEXE", "b", 1, "I_putrec : rec_length = %d < 0 !", lenword);
    return I_ERROR;
  }
  // The length word and the values go to the file in one write from one
  // buffer, kept for the next record.
  static auto *kept = new std::vector<char>();  // never freed: used until the process ends
  std::vector<char> &slot = *kept;
  size_t total = 4;
  for (int i = 0; i < nfields; ++i) total += static_cast<size_t>(sizes[i]);
  try {
    slot.resize(total);
  } catch (const std::bad_alloc &) {
    isam_errno = 5;
    return I_ERROR;
  }
  put_le32(reinterpret_cast<unsigned char *>(slot.data()), lenword);
  char *p = slot.data() + 4;
  for (int i = 0; i < nfields; ++i) {
    const char *v = values[i] != nullptr ? values[i] : "";
    const size_t l = static_cast<size_t>(sizes[i]) - 1;
    std::memcpy(p, v, l);
    p[l] = '\0';
    p += l + 1;
  }
  const int w = I_dwrite(fd, offset, slot.data(), static_cast<unsigned>(total));
  if (w == -2) {
    LPDIAG("ZYNEXE", "b", 1, "iaddrec : lseek (IO_ERROR 2)");
    isam_errno = 7;
    return I_ERROR;
  }
  if (w < 4) {
    LPDIAG("ZYNEXE", "b", 1, "iaddrec : write (IO_ERROR 3)");
    isam_errno = 7;
    return I_ERROR;
  }
  if (w != static_cast<int>(total)) {
    LPDIAG("ZYNEXE", "b", 1, "iaddrec : write (IO_ERROR 1) written : %d expected : %d", w - 4,
           static_cast<int>(total - 4));
    isam_errno = 7;
    return I_ERROR;
  }
  return OK;
}

}  // extern "C"

namespace {

// The sizes of a record's values (each with its NUL) and the body length;
// false with isam_errno 7 for a record longer than a data file can hold.
bool record_sizes(const ISAMDB *db, const char *const *values, std::vector<int32_t> &sizes, int32_t *len) {
  sizes.assign(static_cast<size_t>(db->nfields), 0);
  int64_t total = 0;
  for (int i = 0; i < db->nfields; ++i) {
    const char *v = values[i] != nullptr ? values[i] : "";
    sizes[static_cast<size_t>(i)] = static_cast<int32_t>(std::strlen(v) + 1);
    total += sizes[static_cast<size_t>(i)];
    if (total > kMaxOffset) {
      LPDIAG("ZYNEXE", "b", 1, "addrec : record longer than a data file can hold");
      isam_errno = 7;
      return false;
    }
  }
  *len = static_cast<int32_t>(total);
  return true;
}

}  // namespace

extern "C" {

int I_adddata(ISAMDB *db, const char *const *values, int32_t *offset) {
  static auto *kept_sizes = new std::vector<int32_t>();  // never freed: used until the process ends
  std::vector<int32_t> &sizes = *kept_sizes;
  int32_t rlen = 0;
  if (!record_sizes(db, values, sizes, &rlen)) return I_ERROR;
  if (rlen <= 0) {
    LPDIAG("ZYNEXE", "b", 1, "I_adddata : rec_length = %d < 0 !", rlen);
    return I_ERROR;
  }
  const int32_t off = new_offset(db, &rlen);
  if (off == 0) return I_ERROR;
  if (I_putrec(db->dfd, off, rlen, db->nfields, values, sizes.data()) != OK) return I_ERROR;
  *offset = off;
  return OK;
}

int I_rewrite(ISAMDB *db, int32_t offset, int32_t slot, const char *const *values, int32_t *newoff) {
  static auto *kept_sizes = new std::vector<int32_t>();  // never freed: used until the process ends
  std::vector<int32_t> &sizes = *kept_sizes;
  int32_t rlen = 0;
  if (!record_sizes(db, values, sizes, &rlen)) return I_ERROR;
  if (rlen <= 0 || slot <= 0) {
    LPDIAG("ZYNEXE", "b", 1, "I_rewrite : rec_length = %d, slot = %d", rlen, slot);
    return I_ERROR;
  }
  if (rlen <= slot) {
    // The slot keeps its length word; the body's unused end is zeroed.  The
    // body is built in a buffer kept for the next rewrite.
    static auto *kept = new std::vector<char>();  // never freed: used until the process ends
    std::vector<char> &body = *kept;
    try {
      body.resize(static_cast<size_t>(slot));
    } catch (const std::bad_alloc &) {
      isam_errno = 5;
      return I_ERROR;
    }
    size_t at = 0;
    for (int i = 0; i < db->nfields; ++i) {
      const char *v = values[i] != nullptr ? values[i] : "";
      const auto n = static_cast<size_t>(sizes[static_cast<size_t>(i)]);
      std::memcpy(body.data() + at, v, n);
      at += n;
    }
    std::memset(body.data() + at, 0, static_cast<size_t>(slot) - at);
    if (I_dwrite(db->dfd, static_cast<int64_t>(offset) + 4, body.data(), static_cast<unsigned>(slot)) != slot) {
      LPDIAG("ZYNEXE", "b", 1, "I_rewrite : write (IO_ERROR 1) at %d", offset);
      isam_errno = 7;
      return I_ERROR;
    }
    *newoff = offset;
    return OK;
  }
  if (I_free_rec(db, offset, slot) != OK) return I_ERROR;
  return I_adddata(db, values, newoff);
}

int32_t new_offset(ISAMDB *db, int32_t *len) {
  // The slots freed meanwhile count as the holes they become.
  if (I_enter_freed(db) != OK) return 0;
  bool hole = false;
  int32_t s = 0, h = 0;
  if (db->holes != nullptr && !db->no_holes) {
    int32_t v = 0;
    const int rc = cbtail(db->holes, &v);
    if (rc == I_ERROR) {
      LPDIAG("ZYNEXE", "b", 1, "holes : cbtail fails");
      isam_errno = 9;
      return 0;
    }
    if (rc == 1) {
      const int k = entry_of_kind(db->holes, ISAM_HOLE_SIZE_KEY, &s, &h);
      if (k < 0) {
        LPDIAG("ZYNEXE", "b", 1, "holes : cbtail fails");
        isam_errno = 9;
        return 0;
      }
      hole = k == 1;
      if (hole && (s <= 0 || h < db->first_off)) {
        LPDIAG("ZYNEXE", "b", 1, "holes : bad free-space entry size=%d offset=%d", s, h);
        isam_errno = 24;
        return 0;
      }
    }
    // No size entry at the tail: none in the file, unless an index's keys
    // begin with the size entries' byte.
    if (!hole) {
      db->no_holes = true;
      for (const auto &i : db->indexes) {
        if ((i->number & 0xFF) == ISAM_HOLE_SIZE_KEY) db->no_holes = false;
      }
    }
  }
  if (hole && s >= *len) {
    if (s > *len + 4) {
      // The record takes the front; the rest stays a hole.
      const int32_t news = s - *len - 4;
      const int32_t newh = h + *len + 4;
      if (!write_lenword(db->dfd, newh, -news)) {
        LPDIAG("ZYNEXE", "b", 1, "holes : write (IO_ERROR 2)");
        isam_errno = 7;
        return 0;
      }
      LPDIAG("ZYNEXE", "b", 2,
             "holes : I_mod_size_hole oldsize = %d , old_offset = %d new_size=%d , new_offset = %d", s,
             h, news, newh);
      if (I_mod_size_hole(db->holes, s, h, news, newh) != 1) {
        LPDIAG("ZYNEXE", "b", 1, "holes : cbmodify fails");
        isam_errno = 9;
        return 0;
      }
      if (I_mod_off_hole(db->holes, h, s, newh, news) != 1) {
        LPDIAG("ZYNEXE", "b", 1, "holes : cbmodify(2) fails");
        isam_errno = 9;
        return 0;
      }
      return h;
    }
    // At most 4 bytes would be left: too few for a length word and a byte.
    *len = s;
    if (cb_del(db->holes, ISAM_HOLE_SIZE_KEY, s, h) != 1) {
      LPDIAG("ZYNEXE", "b", 1, "holes : cbdelete fails");
      isam_errno = 9;
      return 0;
    }
    if (cb_del(db->holes, ISAM_HOLE_OFFSET_KEY, h, s) != 1) {
      LPDIAG("ZYNEXE", "b", 1, "holes : cbdelete(2) fails");
      isam_errno = 9;
      return 0;
    }
    return h;
  }
  const int64_t end = dfc_length(db->dfd);
  if (end < 0 || end < db->first_off) {
    LPDIAG("ZYNEXE", "b", 1, "holes : new_offset (IO_ERROR 1)");
    isam_errno = 7;
    return 0;
  }
  if (end + 4 + *len > kMaxOffset) {
    LPDIAG("ZYNEXE", "b", 1, "holes : new_offset (IO_ERROR 1) data file full at %lld",
           static_cast<long long>(end));
    isam_errno = 7;
    return 0;
  }
  return static_cast<int32_t>(end);
}

int I_mod_size_hole(CBTREE *holes, int32_t oldsize, int32_t oldoff, int32_t newsize,
                    int32_t newoff) {
  return cb_mod(holes, ISAM_HOLE_SIZE_KEY, oldsize, oldoff, newsize, newoff);
}

int I_mod_off_hole(CBTREE *holes, int32_t oldoff, int32_t oldsize, int32_t newoff,
                   int32_t newsize) {
  return cb_mod(holes, ISAM_HOLE_OFFSET_KEY, oldoff, oldsize, newoff, newsize);
}

int I_free_rec(ISAMDB *db, int32_t o, int32_t s) {
  if (db->holes == nullptr) {
    isam_errno = 12;
    return I_ERROR;
  }
  // The slot reads as a hole at once; its free-space entries follow with
  // those of the other slots freed until then (I_enter_freed).
  try {
    db->freed.emplace_back(o, s);
  } catch (const std::bad_alloc &) {
    isam_errno = 5;
    return I_ERROR;
  }
  if (!write_lenword(db->dfd, o, -s)) {
    db->freed.pop_back();
    LPDIAG("ZYNEXE", "b", 1, "holes : write (IO_ERROR 1)");
    isam_errno = 7;
    return I_ERROR;
  }
  return OK;
}

int I_enter_freed(ISAMDB *db) {
  if (db->freed.empty()) return OK;
  db->no_holes = false;
  CBTREE *holes = db->holes;
  std::vector<std::pair<int32_t, int32_t>> list;
  list.swap(db->freed);
  if (holes == nullptr) {
    isam_errno = 12;
    return I_ERROR;
  }
  std::sort(list.begin(), list.end());
  auto io_fail = [] {
    LPDIAG("ZYNEXE", "b", 1, "holes : write (IO_ERROR 1)");
    isam_errno = 7;
    return I_ERROR;
  };
  auto cb_fail = [](const char *what) {
    LPDIAG("ZYNEXE", "b", 1, "%s", what);
    isam_errno = 9;
    return I_ERROR;
  };
  // Each run of free space that the freed slots make with each other and
  // with the holes around them becomes one hole: the hole in front of the
  // run grows, or the run gets entries of its own; the holes inside and
  // behind it lose theirs.
  for (size_t k = 0; k < list.size();) {
    const int32_t o = list[k].first;
    int64_t end = static_cast<int64_t>(o) + 4 + list[k].second;
    ++k;
    unsigned char key[ISAM_HOLE_KEYLEN];
    I_holekey(ISAM_HOLE_OFFSET_KEY, o, key);
    int32_t v = 0;
    const int rc = cbfind(holes, reinterpret_cast<const char *>(key), ISAM_HOLE_KEYLEN, &v);
    if (rc == I_ERROR) return cb_fail("holes : cbfind fails");
    if (rc == 2) {
      // The slot is registered as a hole already: the files disagree.
      LPDIAG("ZYNEXE", "b", 1, "holes : slot at %d is a hole already", o);
      isam_errno = 24;
      return I_ERROR;
    }
    int32_t l = 0, ls = 0;
    int kl = 0;
    const int rp = cbprev(holes, &v);
    if (rp == I_ERROR) return cb_fail("holes : cbprev fails");
    if (rp == 1) {
      kl = entry_of_kind(holes, ISAM_HOLE_OFFSET_KEY, &l, &ls);
      if (kl < 0) return cb_fail("holes : cbkey || cbcurr fails");
    }
    const bool left = kl == 1 && static_cast<int64_t>(l) + ls + 4 == o;
    while (end <= kMaxOffset - 4) {
      if (k < list.size() && list[k].first == end) {
        end += 4 + static_cast<int64_t>(list[k].second);
        ++k;
        continue;
      }
      int32_t n = 0;
      const int got = read_lenword(db->dfd, end, &n);
      if (got < 0) return io_fail();
      if (got == 0 || n >= 0) break;
      // A hole behind the run: it joins it.
      const auto at = static_cast<int32_t>(end);
      if (cb_del(holes, ISAM_HOLE_SIZE_KEY, -n, at) != 1) return cb_fail("holes : cbdelete fails");
      if (cb_del(holes, ISAM_HOLE_OFFSET_KEY, at, -n) != 1) return cb_fail("holes : cbdelete(2) fails");
      end += 4 + -static_cast<int64_t>(n);
    }
    const int32_t start = left ? l : o;
    const int64_t size = end - start - 4;
    if (size > kMaxOffset) return io_fail();
    const auto ns = static_cast<int32_t>(size);
    if (!write_lenword(db->dfd, start, -ns)) return io_fail();
    if (left) {
      if (I_mod_size_hole(holes, ls, l, ns, l) != 1) return cb_fail("holes : cbmodify fails");
      if (I_mod_off_hole(holes, l, ls, l, ns) != 1) return cb_fail("holes : cbmodify(2) fails");
    } else {
      if (cb_ins(holes, ISAM_HOLE_SIZE_KEY, ns, o, 1) != 1) return cb_fail("holes : cbinsert(1) fails");
      if (cb_ins(holes, ISAM_HOLE_OFFSET_KEY, o, ns, 0) != 1) return cb_fail("holes : cbinsert(2) fails");
    }
  }
  return OK;
}

char **I_fetchrec(int fd, int32_t offset, int nfields) {
  int32_t n = 0;
  if (I_reclen(fd, offset, &n) != OK) return nullptr;
  if (n <= 0) {
    LPDIAG("ZYNEXE", "b", 1, "getrec : slot at %d is no record (length word %d)", offset, n);
    isam_errno = 24;
    return nullptr;
  }
  const int64_t size = dfc_length(fd);
  if (size < 0 || static_cast<int64_t>(offset) + 4 + n > size) {
    LPDIAG("ZYNEXE", "b", 1, "getrec : read (IO_ERROR 2)");
    isam_errno = 7;
    return nullptr;
  }
  try {
    g_fetch.buf.assign(static_cast<size_t>(n) + 1, '\0');
    g_fetch.values.assign(static_cast<size_t>(nfields) + 1, nullptr);
  } catch (const std::bad_alloc &) {
    isam_errno = 5;
    return nullptr;
  }
  if (I_read_rec(fd, offset, n, g_fetch.buf.data()) != n) return nullptr;
  I_split(g_fetch.buf.data(), n, nfields, g_fetch.values.data());
  return g_fetch.values.data();
}

void I_fetchrel(void) {
  g_fetch.buf.clear();
  g_fetch.values.clear();
}

int I_phys_first(ISAMDB *db, int32_t *offset) {
  int64_t o = db->first_off;
  while (o <= kMaxOffset - 4) {
    int32_t n = 0;
    if (read_lenword(db->dfd, o, &n) != 1 || n == 0) return EOI;
    if (n > 0) {
      *offset = static_cast<int32_t>(o);
      return OK;
    }
    o += 4 + -static_cast<int64_t>(n);
  }
  return EOI;
}

int I_phys_next(ISAMDB *db, int32_t cur, int32_t *offset) {
  int32_t n = 0;
  if (read_lenword(db->dfd, cur, &n) != 1) {
    LPDIAG("ZYNEXE", "b", 1, "findnext : I_reclen (IO_ERROR 1)");
    isam_errno = 7;
    return I_ERROR;
  }
  int64_t o = static_cast<int64_t>(cur) + 4 + (n < 0 ? -static_cast<int64_t>(n) : n);
  while (o <= kMaxOffset - 4) {
    if (read_lenword(db->dfd, o, &n) != 1 || n == 0) return EOI;
    if (n > 0) {
      *offset = static_cast<int32_t>(o);
      return OK;
    }
    o += 4 + -static_cast<int64_t>(n);
  }
  return EOI;
}

}  // extern "C"
