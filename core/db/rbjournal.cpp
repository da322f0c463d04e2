// Rollback journal of the ISAM tables (format and rules in rbjournal.h).
//
// Design: every open table registers its two descriptors here; the two write
// points of the storage level (I_dwrite of the data file, writeblk of the
// buffer pool) ask rbj_prewrite first.  The journal file is made at the first
// write that changes bytes; from then on each range is saved once, the first
// time it is written, so the journal holds exactly the bytes as they were
// when it began.  Ranges beyond a file's original length are not saved: the
// rollback cuts the file back to that length.  A journal record always
// reaches the journal file before the change it protects reaches the table.
//
// Invariants:
//   1. A table's journal file holds a journal exactly while the table has
//      changes that are neither committed nor rolled back (or its writer
//      died); otherwise it is empty or missing.
//   2. Each byte of a file is saved at most once per journal, so the records
//      never overlap and may be applied in any order.
//   3. The commit point is the emptying of the journal file (one table) or
//      the removal of the transaction file (several); every change is
//      written before it.
//   4. Nothing happens in a process other than the one that attached the
//      table.
//
// Uses: util/kox_fileio for every file call (the transaction file through
// kox_replacefile), the environment service (DBFSYNC) and the trace points.
#include "core/db/rbjournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/db/dfcache.h"
#include "util/kox_fileio.h"

namespace {

constexpr char kMagic[8] = {'Z', 'Y', 'N', 'R', 'B', 'J', '0', '1'};
constexpr const char *kWord = "ZYNEXE";

// Ranges [start, end) of one file saved in the journal, merged, held per
// chunk of kChunk bytes (a range that crosses a chunk's end is held in
// pieces): a look-up reads the few pieces of the chunks it touches, however
// many ranges a transaction saved all over the file.
class RangeSet {
 public:
  // Whether [a, b) is saved whole (the common case of a range written
  // again: no list to make).
  bool covers(int64_t a, int64_t b) const {
    for (int64_t c = a / kChunk; c * kChunk < b; ++c) {
      const auto [lo, hi] = within(c, a, b);
      const Pieces *p = pieces(c);
      if (p == nullptr) return false;
      bool in = false;
      for (const Piece &q : *p) {
        if (q.first <= lo && q.second >= hi) {
          in = true;
          break;
        }
      }
      if (!in) return false;
    }
    return true;
  }
  // The parts of [a, b) not yet saved, each as long as it runs.
  void missing(int64_t a, int64_t b, std::vector<std::pair<int64_t, int64_t>> &out) const {
    out.clear();
    auto gap = [&out](int64_t x, int64_t y) {
      if (x >= y) return;
      if (!out.empty() && out.back().second == x) out.back().second = y;
      else out.emplace_back(x, y);
    };
    for (int64_t c = a / kChunk; c * kChunk < b; ++c) {
      const auto [lo, hi] = within(c, a, b);
      const int64_t base = c * kChunk;
      int32_t at = lo;
      if (const Pieces *p = pieces(c); p != nullptr) {
        for (const Piece &q : *p) {
          if (q.second <= at) continue;
          if (q.first >= hi) break;
          gap(base + at, base + q.first);
          at = std::max(at, q.second);
          if (at >= hi) break;
        }
      }
      if (at < hi) gap(base + at, base + hi);
    }
  }
  void add(int64_t a, int64_t b) {
    if (a >= b) return;
    for (int64_t c = a / kChunk; c * kChunk < b; ++c) {
      auto [lo, hi] = within(c, a, b);
      const auto n = static_cast<size_t>(c);
      if (n >= chunks_.size()) chunks_.resize(n + 1);
      Pieces &p = chunks_[n];
      if (p.empty()) touched_.push_back(n);
      // Pieces that touch [lo, hi) merge with it; the rest keep their order.
      size_t i = 0;
      while (i < p.size() && p[i].second < lo) ++i;
      size_t k = i;
      while (k < p.size() && p[k].first <= hi) {
        lo = std::min(lo, p[k].first);
        hi = std::max(hi, p[k].second);
        ++k;
      }
      p.erase(p.begin() + static_cast<std::ptrdiff_t>(i), p.begin() + static_cast<std::ptrdiff_t>(k));
      p.insert(p.begin() + static_cast<std::ptrdiff_t>(i), Piece{lo, hi});
    }
  }
  // Empties the chunks a transaction touched and keeps the room of the
  // chunk table: freeing and growing it again for every transaction cost
  // page faults on large files.
  void clear() {
    for (size_t n : touched_) chunks_[n].clear();
    touched_.clear();
  }

 private:
  static constexpr int64_t kChunk = 4096;
  using Piece = std::pair<int32_t, int32_t>;  // [from, to) inside its chunk
  using Pieces = std::vector<Piece>;          // in order, apart
  // The part of [a, b) in chunk c, inside the chunk.
  static std::pair<int32_t, int32_t> within(int64_t c, int64_t a, int64_t b) {
    const int64_t base = c * kChunk;
    return {static_cast<int32_t>(std::max(a, base) - base), static_cast<int32_t>(std::min(b, base + kChunk) - base)};
  }
  const Pieces *pieces(int64_t c) const {
    const auto n = static_cast<size_t>(c);
    return n < chunks_.size() && !chunks_[n].empty() ? &chunks_[n] : nullptr;
  }
  std::vector<Pieces> chunks_;  // by chunk number
  std::vector<size_t> touched_;  // chunks holding pieces
};

}  // namespace

struct RBJ {
  pid_t owner = 0;
  std::string path;     // the journal file
  std::string dfname;   // the table's data file
  std::string ifname;   // and index file
  int dfd = -1;
  int ifd = -1;
  int jfd = -1;         // the journal file, open from its first use to the detach
  bool on = false;      // a journal is active: the file holds a header and records
  int64_t jsize = 0;    // bytes written to the journal
  int64_t orig[2] = {0, 0};  // original lengths: data, index
  RangeSet saved[2];
  uint32_t number = 0;    // the journal's number: seeds the check words of its records
  bool number_known = false;  // number is that of the last journal in the file
  std::vector<unsigned char> scratch;  // original bytes being saved
  bool unsynced = false;  // records written since the last fsync of the journal
  bool broken = false;    // a rollback failed: the journal on disk must stay as it is
  bool read_only = false;  // the table is locked shared: nothing may be written to it
  bool defer_data = false;  // the data file's writes wait for the flush: so may their records
  // Attached without the check of a journal left behind (rbj_attach_trusted):
  // the kept journal file's name and header are checked at the first write.
  bool unchecked = false;
  std::vector<unsigned char> pending;  // records not yet written, to follow jsize
  std::vector<std::pair<int64_t, int64_t>> todo;  // rbj_prewrite's parts to save
};

namespace {

// A journal file kept open after its table closed, for the table's next
// open in this process (autocommit opens and closes a table per statement).
struct KeptFile {
  std::string path;
  int fd;
  uint32_t number;  // the number of the last journal in it
};
constexpr size_t kKeptMax = 64;

struct Registry {
  std::vector<std::unique_ptr<RBJ>> tables;
  std::vector<KeptFile> kept;  // most recently kept last
  int sync = -1;  // -1: not decided yet
  long txn_counter = 0;
  RBJSTATS stats{};
};
Registry &reg() {
  static Registry *r = new Registry();  // never destroyed: tables close at exit
  return *r;
}

void put_le32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_le64(unsigned char *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t get_le32(const unsigned char *p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t get_le64(const unsigned char *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Check word: a 64-bit multiply-xor hash folded to 32 bits, in four
// independent lanes of eight bytes (the journal saves whole index blocks, so
// it must be cheap).
uint64_t rotl(uint64_t v, int r) { return v << r | v >> (64 - r); }
uint64_t mix(uint64_t h, const unsigned char *p, size_t n) {
  constexpr uint64_t kPrime = 0x100000001b3ULL;
  if (n >= 32) {
    uint64_t l[4] = {h, h ^ 0x9e3779b97f4a7c15ULL, h + 0x632be59bd9b4e019ULL, h ^ 0x85ebca6b0c2b2ae3ULL};
    while (n >= 32) {
      for (int k = 0; k < 4; ++k) {
        uint64_t w;
        std::memcpy(&w, p + 8 * k, 8);
        l[k] = (l[k] ^ w) * kPrime;
        l[k] ^= l[k] >> 29;
      }
      p += 32;
      n -= 32;
    }
    h = (l[0] ^ rotl(l[1], 17) ^ rotl(l[2], 31) ^ rotl(l[3], 47)) * kPrime;
  }
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kPrime;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    h = (h ^ *p++) * kPrime;
    --n;
  }
  return h;
}
uint32_t fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }
constexpr uint64_t kSeed = 0xcbf29ce484222325ULL;

bool sync_on() {
  auto &r = reg();
  if (r.sync < 0) {
    char v[LPENV_VALUE_SIZE] = "";
    r.sync = lpenv(LPENV_GETENV, "DBFSYNC", v) == 0 && (v[0] == 'Y' || v[0] == 'y') ? 1 : 0;
  }
  return r.sync == 1;
}

bool mine(const RBJ *j) { return j != nullptr && j->owner == dfc_pid(); }

bool pwrite_all(int fd, const void *buf, size_t len, int64_t off) {
  return kox_pwrite(fd, buf, len, off) >= 0;
}

// Reads up to len bytes at off; the number read (short at the end of the
// file), -1 on an error.
ssize_t pread_all(int fd, void *buf, size_t len, int64_t off) {
  return static_cast<ssize_t>(kox_pread(fd, buf, len, off));
}

bool fsync_fd(int fd) { return kox_fsync(fd) == 0; }

std::string dir_of(const std::string &path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

bool fsync_dir(const std::string &path) { return kox_fsyncdir(path.c_str()) == 0; }

bool fsync_name(const std::string &name) {
  const int fd = kox_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return errno == ENOENT;
  const bool ok = fsync_fd(fd);
  (void)kox_close(fd);
  return ok;
}

int64_t length_of(int fd) { return kox_filelength(fd); }

bool exists(const std::string &name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

// Whether fd is open on the file that path names now (still linked: not
// removed or replaced by another process).
bool named_by(int fd, const std::string &path) {
  struct stat fst {}, st {};
  return ::fstat(fd, &fst) == 0 && fst.st_nlink > 0 && ::stat(path.c_str(), &st) == 0 && st.st_ino == fst.st_ino &&
         st.st_dev == fst.st_dev;
}

// Writes the records kept back (they protect changes that have not reached
// the file either); the journal's end moves only when they were written whole.
bool write_pending(RBJ *j) {
  if (j->pending.empty()) return true;
  if (kox_pwrite(j->jfd, j->pending.data(), j->pending.size(), j->jsize) < 0) return false;
  j->jsize += static_cast<int64_t>(j->pending.size());
  j->pending.clear();
  j->unsynced = true;
  return true;
}

// Appends one record, or keeps it back with later (only while the change it
// protects waits for the flush too); the journal's end moves only when it
// was written whole.
bool append(RBJ *j, char kind, int64_t offset, const unsigned char *payload, size_t n, bool later = false) {
  unsigned char head[RBJ_RECORD_HEAD] = {};
  head[0] = static_cast<unsigned char>(kind);
  put_le32(head + 4, static_cast<uint32_t>(n));
  put_le64(head + 8, static_cast<uint64_t>(offset));
  uint64_t h = mix(kSeed ^ j->number, head, 16);
  h = mix(h, payload, n);
  put_le32(head + 16, fold(h));
  if (later) {
    try {
      j->pending.insert(j->pending.end(), head, head + sizeof head);
      j->pending.insert(j->pending.end(), payload, payload + n);
    } catch (const std::bad_alloc &) {
      return false;
    }
  } else {
    if (!write_pending(j)) return false;
    struct iovec iov[2] = {{head, sizeof head}, {const_cast<unsigned char *>(payload), n}};
    if (kox_pwritev(j->jfd, iov, 2, j->jsize) < 0) return false;
    j->jsize += static_cast<int64_t>(sizeof head + n);
    j->unsynced = true;
  }
  auto &s = reg().stats;
  ++s.records;
  if (kind != 'S') s.bytes += static_cast<long>(n);
  return true;
}

void reset(RBJ *j) {
  j->on = false;
  j->jsize = 0;
  j->pending.clear();
  j->saved[0].clear();
  j->saved[1].clear();
  j->unsynced = false;
}

// Begins the journal: its header at the start of the journal file (made at
// the first use; a dropped journal in it is overwritten); the original
// lengths are those the files have now (everything committed before has
// been written).
bool begin(RBJ *j, int64_t dlen, int64_t ilen) {
  if (j->unchecked) {
    // The kept journal file was taken unchecked: it serves while it is the
    // file under the name, and the number of its last journal (perhaps one a
    // writer that died began, which changed nothing) is read again.
    j->unchecked = false;
    j->number_known = false;
    if (j->jfd >= 0 && !named_by(j->jfd, j->path)) {
      (void)kox_close(j->jfd);
      j->jfd = -1;
    }
  }
  if (j->jfd < 0) {
    // The journal holds the table's bytes: nobody may read it who may not
    // read the table (a table of passwords is 0600).
    KOX_STAT dst{};
    const mode_t mode = kox_fstat(j->dfd, &dst) == 0 ? (dst.st_mode & 0660) : 0600;
    j->jfd = kox_open(j->path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<int>(mode));
    if (j->jfd < 0) {
      LPDIAG(kWord, "b", 1, "rbjournal : cannot create '%s', errno %d", j->path.c_str(), errno);
      return false;
    }
    if (sync_on() && !fsync_dir(j->path)) return false;
  }
  // The new journal's number follows the one before it in the file, so
  // that records of an earlier journal behind the new one's end never pass
  // the new one's check words.
  unsigned char hdr[RBJ_HEADER_SIZE] = {};
  if (j->number_known) {
    ++j->number;
  } else if (pread_all(j->jfd, hdr, sizeof hdr, 0) == static_cast<ssize_t>(sizeof hdr)) {
    j->number = get_le32(hdr + 24) + 1;
  } else {
    j->number = fold(mix(kSeed, reinterpret_cast<const unsigned char *>(&j->owner), sizeof j->owner) ^
                     static_cast<uint64_t>(std::time(nullptr)));
  }
  std::memcpy(hdr, kMagic, 8);
  put_le64(hdr + 8, static_cast<uint64_t>(dlen));
  put_le64(hdr + 16, static_cast<uint64_t>(ilen));
  put_le32(hdr + 24, j->number);
  put_le32(hdr + 28, fold(mix(kSeed, hdr, 28)));
  if (!pwrite_all(j->jfd, hdr, sizeof hdr, 0) || (sync_on() && !fsync_fd(j->jfd))) {
    LPDIAG(kWord, "b", 1, "rbjournal : cannot write '%s', errno %d", j->path.c_str(), errno);
    (void)kox_ftruncate(j->jfd, 0);  // the header failed already; an empty file holds no journal
    return false;
  }
  j->on = true;
  j->number_known = true;
  j->jsize = RBJ_HEADER_SIZE;
  j->orig[0] = dlen;
  j->orig[1] = ilen;
  j->unsynced = false;
  ++reg().stats.begun;
  return true;
}

constexpr unsigned char kNoMagic[8] = {};
constexpr int64_t kKeepSize = 1 << 20;  // a journal file larger than this is cut after use

// Drops the journal after its commit or rollback: its magic is cleared (a
// journal file without it holds no journal), and the file stays for the
// next one, overwritten in place.
bool drop(RBJ *j) {
  bool ok = pwrite_all(j->jfd, kNoMagic, sizeof kNoMagic, 0);
  if (ok && j->jsize > kKeepSize) (void)kox_ftruncate(j->jfd, 0);  // only to give the space back
  if (!ok) {
    LPDIAG(kWord, "b", 1, "rbjournal : cannot drop '%s', errno %d", j->path.c_str(), errno);
    return false;
  }
  reset(j);
  return true;
}

// Drops a journal by name (after a recovery).
bool drop_name(const char *path) {
  const int fd = kox_open(path, O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT;
  bool ok = pwrite_all(fd, kNoMagic, sizeof kNoMagic, 0);
  if (ok && sync_on()) ok = fsync_fd(fd);
  (void)kox_close(fd);
  return ok;
}

// Takes the kept descriptor of a journal file out of the list: -1 when none
// is kept, or when the file was removed or replaced meanwhile (by another
// process) and the descriptor is closed.
int take_kept(const std::string &path, uint32_t *number, bool check = true) {
  auto &k = reg().kept;
  for (auto it = k.begin(); it != k.end(); ++it) {
    if (it->path != path) continue;
    const KeptFile f = *it;
    k.erase(it);
    if (!check || named_by(f.fd, path)) {
      *number = f.number;
      return f.fd;
    }
    (void)kox_close(f.fd);
    return -1;
  }
  return -1;
}

void keep(const std::string &path, int fd, uint32_t number) {
  auto &k = reg().kept;
  try {
    if (k.size() >= kKeptMax) {
      (void)kox_close(k.front().fd);
      k.erase(k.begin());
    }
    k.push_back({path, fd, number});
  } catch (...) {
    (void)kox_close(fd);
  }
}

void forget_kept(const std::string &path) {
  uint32_t n = 0;
  const int fd = take_kept(path, &n);
  if (fd >= 0) (void)kox_close(fd);
}

RBJ *find_fd(int fd, int *kind) {
  for (auto &t : reg().tables) {
    if (t->dfd == fd) {
      *kind = 0;
      return t.get();
    }
    if (t->ifd == fd) {
      *kind = 1;
      return t.get();
    }
  }
  return nullptr;
}

// --- reading a journal ---------------------------------------------------

struct Record {
  char kind;
  int64_t offset;
  std::vector<unsigned char> bytes;
};

struct Contents {
  bool have_number = false;  // the file is long enough to hold a journal's number
  uint32_t number = 0;       // the number of the last journal in the file, also a dropped one
  bool header_ok = false;
  int64_t orig[2] = {0, 0};
  std::vector<Record> records;
  std::string txn;  // the transaction file of an 'S' record
};

// Reads a journal up to its first incomplete or damaged record.  False when
// the file cannot be read: a read error is not the end of the journal.
bool read_journal_fd(int fd, Contents *c);
bool read_journal(const std::string &path, Contents *c) {
  const int fd = kox_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = read_journal_fd(fd, c);
  (void)kox_close(fd);
  return ok;
}

// Reads a journal through a descriptor (left open).
bool read_journal_fd(int fd, Contents *c) {
  unsigned char hdr[RBJ_HEADER_SIZE];
  const ssize_t got = pread_all(fd, hdr, sizeof hdr, 0);
  if (got < 0) return false;
  const bool whole = got == static_cast<ssize_t>(sizeof hdr);
  if (whole) {
    c->have_number = true;
    c->number = get_le32(hdr + 24);
  }
  if (whole && std::memcmp(hdr, kMagic, 8) == 0 && get_le32(hdr + 28) == fold(mix(kSeed, hdr, 28))) {
    c->header_ok = true;
    c->orig[0] = static_cast<int64_t>(get_le64(hdr + 8));
    c->orig[1] = static_cast<int64_t>(get_le64(hdr + 16));
    const uint32_t number = get_le32(hdr + 24);
    int64_t pos = RBJ_HEADER_SIZE;
    const int64_t end = length_of(fd);
    if (end < 0) return false;
    while (pos + RBJ_RECORD_HEAD <= end) {
      unsigned char head[RBJ_RECORD_HEAD];
      const ssize_t h = pread_all(fd, head, sizeof head, pos);
      if (h < 0) return false;
      if (h != static_cast<ssize_t>(sizeof head)) break;
      const char kind = static_cast<char>(head[0]);
      const uint32_t n = get_le32(head + 4);
      if ((kind != 'D' && kind != 'I' && kind != 'S') || head[1] != 0 || head[2] != 0 || head[3] != 0 ||
          static_cast<int64_t>(n) > end - pos - RBJ_RECORD_HEAD)
        break;
      Record r{kind, static_cast<int64_t>(get_le64(head + 8)), std::vector<unsigned char>(n)};
      if (n > 0) {
        const ssize_t b = pread_all(fd, r.bytes.data(), n, pos + RBJ_RECORD_HEAD);
        if (b < 0) return false;
        if (b != static_cast<ssize_t>(n)) break;
      }
      uint64_t h64 = mix(kSeed ^ number, head, 16);
      h64 = mix(h64, r.bytes.data(), n);
      if (fold(h64) != get_le32(head + 16) || r.offset < 0) break;
      if (kind == 'S') {
        c->txn.assign(r.bytes.begin(), r.bytes.end());
      } else {
        c->records.push_back(std::move(r));
      }
      pos += RBJ_RECORD_HEAD + n;
    }
  }
  return true;
}

// Writes the records of one file back and cuts it to its original length.
bool restore_file(int fd, const Contents &c, char kind, int64_t orig) {
  bool ok = true;
  for (const auto &r : c.records) {
    if (r.kind == kind && !pwrite_all(fd, r.bytes.data(), r.bytes.size(), r.offset)) ok = false;
  }
  const int64_t len = length_of(fd);
  if (ok && len > orig && kox_ftruncate(fd, orig) != 0) ok = false;
  if (ok && sync_on() && !fsync_fd(fd)) ok = false;
  return ok;
}

// Applies a journal: data-file records through dfd, index-file records
// through a descriptor of its own under the index file's lock.
bool apply(const Contents &c, int dfd, const std::string &ifname) {
  if (!c.header_ok) return true;  // nothing was changed before the header was whole
  bool ok = restore_file(dfd, c, 'D', c.orig[0]);
  bool has_index = false;
  for (const auto &r : c.records) has_index = has_index || r.kind == 'I';
  const int ifd = kox_open(ifname.c_str(), O_RDWR | O_CLOEXEC, 0660);
  if (ifd < 0) {
    if (has_index || errno != ENOENT) ok = false;
  } else {
    if (kox_lock(ifd, KOX_LK_LOCK, 4) != 0) {
      ok = false;
    } else {
      if (!restore_file(ifd, c, 'I', c.orig[1])) ok = false;
      (void)kox_unlock(ifd, KOX_LK_UNLCK, 4);
    }
    (void)kox_close(ifd);
  }
  return ok;
}

// The journals a transaction file lists.
std::vector<std::string> txn_members(const std::string &txn) {
  std::vector<std::string> out;
  FILE *fp = std::fopen(txn.c_str(), "r");
  if (fp == nullptr) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, fp) != nullptr) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) out.push_back(s);
  }
  std::fclose(fp);
  return out;
}

// Removes a transaction file once no journal that names it is left (a
// journal whose writer died before it received its 'S' record does not
// count: it is rolled back whatever the transaction file says).
void tidy_txn(const std::string &txn) {
  if (txn.empty() || !exists(txn)) return;
  for (const auto &m : txn_members(txn)) {
    Contents c;
    // A journal that cannot be read may name it: the file stays.
    if (exists(m) && (!read_journal(m, &c) || c.txn == txn)) return;
  }
  (void)kox_unlink(txn.c_str());
}

// After the recovery of the journal jpath: the transaction files (and
// unfinished ones, ".tmp") that list it belong to a writer that died, since
// the recovering process holds that table's lock and a live writer would
// hold it too.  Each goes once no journal names it any more.
void sweep_txns(const std::string &jpath) {
  const std::string dir = dir_of(jpath);
  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> found;
  while (const dirent *e = ::readdir(d)) {
    const std::string n = e->d_name;
    const std::string ext = RBJ_TXN_EXT;
    const bool txn = n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0;
    const bool tmp = n.size() > ext.size() + 4 && n.compare(n.size() - ext.size() - 4, ext.size() + 4, ext + ".tmp") == 0;
    if (txn || tmp) found.push_back(dir + "/" + n);
  }
  ::closedir(d);
  for (const auto &f : found) {
    bool lists = false;
    for (const auto &m : txn_members(f)) lists = lists || m == jpath;
    if (!lists) continue;
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".tmp") == 0) {
      (void)kox_unlink(f.c_str());  // never became the commit's transaction file
    } else {
      tidy_txn(f);
    }
  }
}

int g_stop_at = 0;  // test hook: the commit step at which the process is killed

void stop_point(int step) {
  if (g_stop_at == step) (void)::kill(::getpid(), SIGKILL);
}

}  // namespace

extern "C" {

int rbj_name(const char *dfname, char *out, size_t size) {
  if (dfname == nullptr || out == nullptr) return -1;
  std::string s = dfname;
  const auto slash = s.find_last_of('/');
  const auto dot = s.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.erase(dot);
  s += RBJ_EXT;
  if (s.size() + 1 > size) return -1;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return 0;
}

RBJ *rbj_attach(const char *dfname, const char *ifname, int dfd, int ifd) {
  if (dfname == nullptr) return nullptr;
  std::unique_ptr<RBJ> j;
  try {
    j = std::make_unique<RBJ>();
    char path[1024];
    if (rbj_name(dfname, path, sizeof path) != 0) return nullptr;
    j->path = path;
    j->dfname = dfname;
    j->ifname = ifname != nullptr ? ifname : "";
  } catch (...) {
    return nullptr;
  }
  j->owner = dfc_pid();
  j->dfd = dfd;
  j->ifd = ifd;
  // rbj_recover has just checked the kept file and read its number.
  j->jfd = take_kept(j->path, &j->number, false);
  j->number_known = j->jfd >= 0;
  RBJ *raw = j.get();
  try {
    reg().tables.push_back(std::move(j));
  } catch (...) {
    return nullptr;
  }
  return raw;
}

RBJ *rbj_attach_trusted(const char *dfname, const char *ifname, int dfd, int ifd) {
  // rbj_attach takes the kept journal file as it is, which rbj_recover has
  // just checked; here nothing has, so its check waits for the first write.
  RBJ *j = rbj_attach(dfname, ifname, dfd, ifd);
  if (j != nullptr) j->unchecked = true;
  return j;
}

void rbj_set_index_fd(RBJ *j, int ifd) {
  if (j != nullptr) j->ifd = ifd;
}

void rbj_set_read_only(RBJ *j, int on) {
  if (j != nullptr) j->read_only = on != 0;
}

void rbj_detach(RBJ *j) {
  auto &t = reg().tables;
  for (auto it = t.begin(); it != t.end(); ++it) {
    if (it->get() == j) {
      if (j->jfd >= 0) {
        // An active journal stays on disk for the next opener, which reads
        // its number from the file.
        if (mine(j) && !j->on && !j->broken && j->number_known) {
          keep(j->path, j->jfd, j->number);
        } else {
          (void)kox_close(j->jfd);
        }
      }
      j->jfd = -1;
      t.erase(it);
      return;
    }
  }
}

int rbj_active(const RBJ *j) { return j != nullptr && j->on ? 1 : 0; }

int rbj_prewrite(int fd, int64_t offset, const void *data, size_t len) {
  if (fd < 0 || len == 0) return 0;
  int kind = 0;
  RBJ *j = find_fd(fd, &kind);
  if (j == nullptr) return 0;
  // A forked child's, a journal that must stay, or a table locked shared.
  if (!mine(j) || j->broken || j->read_only) return -1;
  const int64_t end = offset + static_cast<int64_t>(len);
  int64_t flen[2] = {j->orig[0], j->orig[1]};
  if (!j->on) {
    flen[0] = length_of(j->dfd);
    flen[1] = j->ifd >= 0 ? length_of(j->ifd) : 0;
    if (flen[0] < 0 || flen[1] < 0) return -1;
  }
  const int64_t orig = flen[kind];
  if (offset >= orig) {  // wholly beyond the original end: cut off at a rollback
    if (!j->on && !begin(j, flen[0], flen[1])) return -1;
    return 0;
  }
  if (j->saved[kind].covers(offset, std::min(end, orig))) return 0;
  auto &todo = j->todo;
  j->saved[kind].missing(offset, std::min(end, orig), todo);
  if (todo.empty()) return 0;
  // The original bytes of all missing parts, one after the other.
  size_t total = 0;
  for (const auto &[a, b] : todo) total += static_cast<size_t>(b - a);
  auto &buf = j->scratch;
  if (buf.size() < total) buf.resize(total);
  const auto *bytes = static_cast<const unsigned char *>(data);
  bool same = end <= orig && todo.size() == 1 && todo[0].first == offset && todo[0].second == end;
  size_t at = 0;
  for (const auto &[a, b] : todo) {
    // Bytes not saved yet are unchanged: the data file's cache holds them
    // as the file does.
    const size_t n = static_cast<size_t>(b - a);
    const ssize_t got = kind == 0 ? dfc_read(fd, a, buf.data() + at, static_cast<unsigned>(n))
                                  : pread_all(fd, buf.data() + at, n, a);
    if (got != static_cast<ssize_t>(n)) return -1;
    at += n;
  }
  if (same && std::memcmp(buf.data(), bytes, total) == 0) return 1;  // nothing changes: no journal needed
  if (!j->on && !begin(j, flen[0], flen[1])) return -1;
  at = 0;
  for (size_t i = 0; i < todo.size(); ++i) {
    const size_t n = static_cast<size_t>(todo[i].second - todo[i].first);
    const unsigned char *orig_bytes = buf.data() + at;
    at += n;
    if (!append(j, kind == 0 ? 'D' : 'I', todo[i].first, orig_bytes, n, kind == 0 && j->defer_data)) {
      LPDIAG(kWord, "b", 1, "rbjournal : cannot write '%s', errno %d", j->path.c_str(), errno);
      return -1;
    }
    j->saved[kind].add(todo[i].first, todo[i].second);
  }
  if (sync_on() && j->unsynced) {
    if (!fsync_fd(j->jfd)) return -1;
    j->unsynced = false;
  }
  return 0;
}

void rbj_defer_data(RBJ *j, int on) {
  if (j != nullptr) j->defer_data = on != 0;
}

int rbj_flush_pending(RBJ *j) {
  if (j == nullptr || !mine(j) || j->pending.empty()) return 0;
  if (!write_pending(j)) {
    LPDIAG(kWord, "b", 1, "rbjournal : cannot write '%s', errno %d", j->path.c_str(), errno);
    return -1;
  }
  if (sync_on()) {
    if (!fsync_fd(j->jfd)) return -1;
    j->unsynced = false;
  }
  return 0;
}

int rbj_commit(RBJ *const *js, int n) {
  std::vector<RBJ *> act;
  for (int i = 0; i < n; ++i) {
    RBJ *j = js[i];
    if (j == nullptr || !mine(j) || !j->on) continue;
    bool seen = false;
    for (RBJ *a : act) seen = seen || a == j;
    if (!seen) act.push_back(j);
  }
  if (act.empty()) return 0;
  for (RBJ *j : act)
    if (rbj_flush_pending(j) != 0) return -1;  // (the flush before the commit wrote them already)
  const bool sync = sync_on();
  if (sync) {
    // The changes themselves must be on disk before the commit point.
    for (RBJ *j : act) {
      if (!fsync_fd(j->dfd)) return -1;
      if (j->ifd >= 0 ? !fsync_fd(j->ifd) : !fsync_name(j->ifname)) return -1;
    }
  }
  auto &s = reg().stats;
  if (act.size() == 1) {
    RBJ *j = act.front();
    const bool ok = drop(j);  // the commit point
    if (ok && sync) (void)fsync_fd(j->jfd);
    ++s.commits;
    return ok ? 0 : -1;
  }
  // Several tables: the transaction file names them; every journal points
  // at it; removing it commits them all.
  char name[64];
  std::snprintf(name, sizeof name, "/TXN%ld_%ld_%ld%s", static_cast<long>(::getpid()),
                static_cast<long>(std::time(nullptr)), ++reg().txn_counter, RBJ_TXN_EXT);
  const std::string txn = dir_of(act.front()->path) + name;
  std::string tmp = txn + ".tmp";
  std::string list;
  for (RBJ *j : act) list += j->path + "\n";
  // Replaced whole, so that the transaction file is either whole or not
  // there; forced to disk only with DBFSYNC.
  const auto write_list = [](int fd, void *arg) -> int {
    const auto *text = static_cast<const std::string *>(arg);
    return kox_pwrite(fd, text->data(), text->size(), 0) < 0 ? -1 : 0;
  };
  bool ok = kox_replacefile(txn.c_str(), tmp.data(), -1, sync ? 0 : KOX_RPL_NOSYNC, write_list, &list) == KOX_RPL_OK;
  for (RBJ *j : act) {
    if (!ok) break;
    ok = append(j, 'S', 0, reinterpret_cast<const unsigned char *>(txn.data()), txn.size()) &&
         (!sync || fsync_fd(j->jfd));
  }
  if (!ok) {
    LPDIAG(kWord, "b", 1, "rbjournal : cannot write transaction file '%s', errno %d", txn.c_str(), errno);
    (void)kox_unlink(txn.c_str());  // the journals stay active and roll back
    return -1;
  }
  stop_point(1);
  // Gone already: the commit point was passed all the same (every journal
  // names the file and every change is written).
  if (kox_unlink(txn.c_str()) != 0 && errno != ENOENT) return -1;
  if (sync) (void)fsync_dir(txn);
  stop_point(2);
  for (RBJ *j : act) (void)drop(j);  // committed: a journal left behind is only removed
  ++s.commits;
  return 0;
}

int rbj_rollback(RBJ *j) {
  if (j == nullptr || !mine(j)) return 0;
  if (!j->on) return 0;
  Contents c;
  bool ok = write_pending(j) && read_journal(j->path, &c) && apply(c, j->dfd, j->ifname);
  if (!ok) {
    LPDIAG(kWord, "b", 1, "rbjournal : rollback of '%s' failed, errno %d", j->path.c_str(), errno);
    reset(j);  // the journal stays on disk: the next opener applies it
    j->broken = true;
    return -1;
  }
  ++reg().stats.rollbacks;
  ok = drop(j);
  if (ok && sync_on()) (void)fsync_fd(j->jfd);
  return ok ? 0 : -1;
}

namespace {

// Reads the journal a table's last writer left in its file, without
// changing anything: 1 one is there (in *c), 0 none, -1 the file cannot be
// read.  The journal file kept open since the table's last close in this
// process is read through its descriptor; it goes back to the kept files
// with the number of the last journal in it (another process may have
// written journals meanwhile), for rbj_attach.
int read_left_over(const char *path, Contents *c) {
  uint32_t number = 0;
  const int kfd = take_kept(path, &number);
  if (kfd >= 0) {
    const bool read = read_journal_fd(kfd, c);
    if (!read || !c->have_number) {
      (void)kox_close(kfd);
    } else {
      keep(path, kfd, c->number);
    }
    if (!read) return -1;  // a journal that cannot be read may still hold one
    return c->header_ok ? 1 : 0;
  }
  struct stat st {};
  if (::stat(path, &st) != 0 || st.st_size < RBJ_HEADER_SIZE) return 0;
  if (!read_journal(path, c)) return -1;
  return c->header_ok ? 1 : 0;  // else no journal in the file
}

}  // namespace

int rbj_left_over(const char *dfname) {
  char path[1024];
  if (rbj_name(dfname, path, sizeof path) != 0) return 0;
  Contents c;
  return read_left_over(path, &c);
}

int rbj_recover(const char *dfname, const char *ifname, int dfd) {
  char path[1024];
  if (rbj_name(dfname, path, sizeof path) != 0) return 0;
  Contents c;
  if (const int found = read_left_over(path, &c); found <= 0) return found;
  if (c.header_ok && !c.txn.empty() && !exists(c.txn)) {
    // Its transaction committed; only the removal of the journal was left.
    LPDIAG(kWord, "b", 1, "rbjournal : '%s' belongs to a committed transaction, dropped", path);
    if (!drop_name(path)) return -1;
    sweep_txns(path);
    ++reg().stats.recoveries;
    return 2;
  }
  if (!apply(c, dfd, ifname != nullptr ? ifname : "")) {
    LPDIAG(kWord, "b", 1, "rbjournal : rollback of the journal '%s' left behind failed, errno %d", path, errno);
    return -1;
  }
  LPDIAG(kWord, "b", 1, "rbjournal : journal '%s' left behind (%d records) rolled back", path,
         static_cast<int>(c.records.size()));
  if (!drop_name(path)) return -1;
  sweep_txns(path);
  ++reg().stats.recoveries;
  return 1;
}

void rbj_discard(const char *dfname) {
  char path[1024];
  if (rbj_name(dfname, path, sizeof path) != 0) return;
  forget_kept(path);
  (void)kox_unlink(path);
}

void rbj_test_stop_at(int step) { g_stop_at = step; }

void rbj_set_sync(int on) { reg().sync = on < 0 ? -1 : (on != 0 ? 1 : 0); }

int rbj_sync(void) { return sync_on() ? 1 : 0; }

void rbj_stats(RBJSTATS *out) {
  if (out != nullptr) *out = reg().stats;
}

}  // extern "C"
