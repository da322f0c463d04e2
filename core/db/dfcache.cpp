// Block cache of the open tables' data files (dfcache.h).
//
// A cached file is a map of blocks of DFC_BLOCK bytes.  A block is read from
// the file when it is first needed (bytes past the file's end read as zero,
// as a write past the end leaves them) and changed in place by writes,
// which reach the file at once or, while the file's writes are deferred, at
// dfc_flush, contiguous changed ranges in one call.  The
// logical length is the file's length with the writes not yet flushed.
//
// Invariants:
//   1. A block not in the map holds exactly the file's bytes (zeros past the
//      file's end): blocks leave the map only after their changes reached
//      the file, or when the file is reset or detached.
//   2. Only the process that attached a file uses its cache; every other
//      descriptor is read and written directly.
//   3. A parked cache holds no change and is found by no read or write; it
//      becomes the attached cache again only through dfc_resume.  Parked
//      caches hold at most kMaxParked blocks together (the oldest go).
//
// Uses: util/kox_fileio for every file call.
#include "core/db/dfcache.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "util/kox_fileio.h"

namespace {

constexpr size_t kMaxBlocks = 4096;  // 32 MiB per file; beyond, the unchanged blocks are dropped
constexpr int kMaxIov = 64;
constexpr size_t kMaxParked = 4096;  // 32 MiB of parked blocks in all

// Block buffers given back are kept for the next blocks, up to kMaxSpare:
// a table is closed after each statement, and buffers freed to the C
// library went back to the kernel, so every statement's reads faulted on
// fresh pages.
constexpr size_t kMaxSpare = 1024;  // 8 MiB

std::vector<std::unique_ptr<char[]>> &spare() {
  static auto *v = new std::vector<std::unique_ptr<char[]>>();  // never destroyed, like the caches
  return *v;
}

struct GiveBack {
  void operator()(char *p) const noexcept {
    std::unique_ptr<char[]> buf(p);
    auto &s = spare();
    if (s.size() >= kMaxSpare) return;
    try {
      s.push_back(std::move(buf));
    } catch (const std::bad_alloc &) {
    }
  }
};
using Buffer = std::unique_ptr<char[], GiveBack>;

Buffer take_buffer() {
  auto &s = spare();
  if (s.empty()) return Buffer(new (std::nothrow) char[DFC_BLOCK]);
  Buffer b(s.back().release());
  s.pop_back();
  return b;
}

struct Block {
  Buffer data;
  uint32_t lo = 0, hi = 0;  // changed bytes [lo, hi); lo == hi: unchanged
};

struct Cache {
  int fd = -1;
  pid_t owner = 0;
  bool deferred = false;  // writes wait for the flush
  int64_t on_disk = 0;  // the file's length
  int64_t length = 0;   // with the writes not yet flushed
  std::unordered_map<int64_t, Block> blocks;
  size_t changed = 0;  // blocks with changes not yet flushed
  bool wrote = false;  // the file was written since the attach: not parked
  // The block found last (a walk reads one block many times in a row);
  // forgotten whenever blocks leave the map.
  int64_t last_no = -1;
  Block *last = nullptr;
  void forget_last() {
    last_no = -1;
    last = nullptr;
  }
};

std::vector<std::unique_ptr<Cache>> &caches() {
  static auto *v = new std::vector<std::unique_ptr<Cache>>();  // never destroyed: tables close at exit
  return *v;
}

// Caches of closed tables' kept descriptors, oldest first.
std::vector<std::unique_ptr<Cache>> &parked() {
  static auto *v = new std::vector<std::unique_ptr<Cache>>();  // never destroyed, like the caches
  return *v;
}

// The parked cache of fd, taken out of the list (null: none).
std::unique_ptr<Cache> unpark(int fd) {
  auto &v = parked();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if ((*it)->fd == fd) {
      std::unique_ptr<Cache> c = std::move(*it);
      v.erase(it);
      return c;
    }
  }
  return nullptr;
}

DFCSTATS g_stats{};

pid_t g_pid = 0;
void child_pid() { g_pid = getpid(); }

// The cache find found last, for the descriptor find_fd, while the list
// of caches has lost none since (find_gen): a walk reads one file.
uint64_t g_list_gen = 0;
uint64_t g_find_gen = 0;
int g_find_fd = -1;
Cache *g_found = nullptr;

Cache *find(int fd) {
  if (fd < 0) return nullptr;
  if (fd == g_find_fd && g_find_gen == g_list_gen) return g_found->owner == dfc_pid() ? g_found : nullptr;
  for (auto &c : caches()) {
    if (c->fd == fd) {
      g_find_fd = fd;
      g_find_gen = g_list_gen;
      g_found = c.get();
      return c->owner == dfc_pid() ? c.get() : nullptr;
    }
  }
  return nullptr;
}

// Writes the buffers of iov one after the other at off.
bool write_all(int fd, const std::vector<iovec> &iov, int64_t off) {
  for (size_t k = 0; k < iov.size(); k += kMaxIov) {
    const int cnt = static_cast<int>(std::min(iov.size() - k, static_cast<size_t>(kMaxIov)));
    const int64_t w = kox_pwritev(fd, iov.data() + k, cnt, off);
    if (w < 0) return false;
    ++g_stats.block_writes;
    off += w;
  }
  return true;
}

bool flush(Cache &c) {
  if (c.changed == 0) return true;
  c.wrote = true;
  std::vector<int64_t> dirty;
  for (const auto &[b, blk] : c.blocks)
    if (blk.lo < blk.hi) dirty.push_back(b);
  if (dirty.empty()) return true;
  std::sort(dirty.begin(), dirty.end());
  std::vector<iovec> iov;
  int64_t run_start = -1, run_end = -1;
  auto write_run = [&]() {
    if (iov.empty()) return true;
    const bool ok = write_all(c.fd, iov, run_start);
    if (ok) c.on_disk = std::max(c.on_disk, run_end);
    iov.clear();
    return ok;
  };
  for (int64_t b : dirty) {
    Block &blk = c.blocks[b];
    const int64_t from = b * DFC_BLOCK + blk.lo;
    const int64_t to = std::min(b * DFC_BLOCK + blk.hi, c.length);
    if (to <= from) continue;
    if (from != run_end && !write_run()) return false;
    if (iov.empty()) run_start = from;
    iov.push_back(iovec{blk.data.get() + blk.lo, static_cast<size_t>(to - from)});
    run_end = to;
  }
  if (!write_run()) return false;
  for (int64_t b : dirty) c.blocks[b].lo = c.blocks[b].hi = 0;
  c.changed = 0;
  return true;
}

// The block b of c, read from the file when it is not cached; null when
// the read fails or no memory is left.
Block *block(Cache &c, int64_t b) {
  if (b == c.last_no) {
    ++g_stats.hits;
    return c.last;
  }
  auto it = c.blocks.find(b);
  if (it != c.blocks.end()) {
    ++g_stats.hits;
    c.last_no = b;
    c.last = &it->second;
    return c.last;
  }
  if (c.blocks.size() >= kMaxBlocks) {
    // Only unchanged blocks go: a changed one waits for the flush, which
    // writes the journal records of its changes first.
    c.forget_last();
    for (auto i = c.blocks.begin(); i != c.blocks.end();) i = i->second.lo == i->second.hi ? c.blocks.erase(i) : std::next(i);
  }
  Block blk;
  blk.data = take_buffer();
  if (!blk.data) return nullptr;
  const int64_t start = b * DFC_BLOCK;
  size_t want = 0;
  if (start < c.on_disk) want = static_cast<size_t>(std::min<int64_t>(DFC_BLOCK, c.on_disk - start));
  if (want > 0) {
    ++g_stats.block_reads;
    if (kox_pread(c.fd, blk.data.get(), want, start) != static_cast<int64_t>(want)) return nullptr;
  }
  std::memset(blk.data.get() + want, 0, DFC_BLOCK - want);
  try {
    c.last = &c.blocks.emplace(b, std::move(blk)).first->second;
    c.last_no = b;
    return c.last;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

void dfc_attach(int fd) {
  if (fd >= 0) dfc_attach_length(fd, kox_filelength(fd));
}

void dfc_attach_length(int fd, int64_t length) {
  if (fd < 0) return;
  dfc_detach(fd);
  (void)unpark(fd);
  auto c = std::make_unique<Cache>();
  c->fd = fd;
  c->owner = dfc_pid();
  c->on_disk = c->length = length;
  if (c->on_disk < 0) return;  // not cached: read and written directly
  try {
    caches().push_back(std::move(c));
  } catch (const std::bad_alloc &) {
  }
}

void dfc_detach(int fd) {
  auto &v = caches();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if ((*it)->fd == fd) {
      ++g_list_gen;
      v.erase(it);
      return;
    }
  }
}

int dfc_park(int fd) {
  auto &v = caches();
  const auto it = std::find_if(v.begin(), v.end(), [fd](const auto &c) { return c->fd == fd; });
  if (it == v.end()) return 0;
  std::unique_ptr<Cache> c = std::move(*it);
  ++g_list_gen;
  v.erase(it);
  if (c->owner != dfc_pid() || c->wrote || c->length != c->on_disk || c->blocks.empty() || c->changed != 0) return 0;
  c->forget_last();
  c->deferred = false;
  (void)unpark(fd);
  auto &p = parked();
  size_t total = c->blocks.size();
  for (const auto &q : p) total += q->blocks.size();
  while (!p.empty() && total > kMaxParked) {
    total -= p.front()->blocks.size();
    p.erase(p.begin());
  }
  if (total > kMaxParked) return 0;
  try {
    p.push_back(std::move(c));
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return 1;
}

void dfc_resume(int fd, int64_t length) {
  if (fd < 0) return;
  std::unique_ptr<Cache> c = unpark(fd);
  if (c == nullptr || c->owner != dfc_pid() || c->on_disk != length) {
    dfc_attach_length(fd, length);
    return;
  }
  dfc_detach(fd);
  try {
    caches().push_back(std::move(c));
    ++g_stats.resumed;
  } catch (const std::bad_alloc &) {
  }
}

void dfc_discard(int fd) {
  dfc_detach(fd);
  (void)unpark(fd);
}

void dfc_reset(int fd) {
  Cache *c = find(fd);
  if (c == nullptr) return;
  c->forget_last();
  c->blocks.clear();
  c->changed = 0;
  c->wrote = true;  // by the rollback
  c->on_disk = c->length = kox_filelength(fd);
  if (c->on_disk < 0) dfc_detach(fd);
}

int dfc_read(int fd, int64_t offset, void *buf, unsigned int len) {
  if (offset < 0) return -2;
  Cache *c = find(fd);
  if (c == nullptr) {
    const int64_t n = kox_pread(fd, buf, len, offset);
    return n < 0 ? -1 : static_cast<int>(n);
  }
  if (offset >= c->length) return 0;
  const auto n = static_cast<unsigned int>(std::min<int64_t>(len, c->length - offset));
  auto *out = static_cast<char *>(buf);
  for (unsigned int done = 0; done < n;) {
    const int64_t at = offset + done;
    Block *blk = block(*c, at / DFC_BLOCK);
    if (blk == nullptr) return -1;
    const auto in = static_cast<unsigned int>(at % DFC_BLOCK);
    const unsigned int k = std::min(n - done, static_cast<unsigned int>(DFC_BLOCK) - in);
    std::memcpy(out + done, blk->data.get() + in, k);
    done += k;
  }
  return static_cast<int>(n);
}

const char *dfc_peek(int fd, int64_t offset, unsigned int len, unsigned int *avail) {
  if (offset < 0 || len == 0) return nullptr;
  Cache *c = find(fd);
  if (c == nullptr || offset + len > c->length) return nullptr;
  const int64_t b = offset / DFC_BLOCK;
  if ((offset + len - 1) / DFC_BLOCK != b) return nullptr;
  Block *blk = block(*c, b);
  if (blk == nullptr) return nullptr;
  if (avail != nullptr) *avail = static_cast<unsigned int>(std::min<int64_t>((b + 1) * DFC_BLOCK, c->length) - offset);
  return blk->data.get() + offset % DFC_BLOCK;
}

int dfc_write(int fd, int64_t offset, const void *buf, unsigned int len) {
  if (offset < 0) return -2;
  if (len == 0) return 0;
  Cache *c = find(fd);
  if (c == nullptr) {
    const int64_t n = kox_pwrite(fd, buf, len, offset);
    return n == static_cast<int64_t>(len) ? static_cast<int>(len) : -1;
  }
  c->wrote = true;
  if (!c->deferred) {
    if (kox_pwrite(fd, buf, len, offset) != static_cast<int64_t>(len)) {
      c->forget_last();
      c->blocks.clear();  // the file's bytes there are not known any more
      c->changed = 0;
      return -1;
    }
    ++g_stats.block_writes;
    c->on_disk = std::max(c->on_disk, offset + static_cast<int64_t>(len));
  }
  const auto *in = static_cast<const char *>(buf);
  for (unsigned int done = 0; done < len;) {
    const int64_t at = offset + done;
    const auto pos = static_cast<uint32_t>(at % DFC_BLOCK);
    const unsigned int k = std::min(len - done, static_cast<unsigned int>(DFC_BLOCK) - pos);
    if (!c->deferred) {
      // Written already: only a block that is cached takes the bytes.
      auto it = c->blocks.find(at / DFC_BLOCK);
      if (it != c->blocks.end()) std::memcpy(it->second.data.get() + pos, in + done, k);
      done += k;
      continue;
    }
    Block *blk = block(*c, at / DFC_BLOCK);
    if (blk == nullptr) return -1;
    std::memcpy(blk->data.get() + pos, in + done, k);
    done += k;
    if (blk->lo == blk->hi) {
      blk->lo = pos;
      blk->hi = pos + k;
      ++c->changed;
    } else {
      blk->lo = std::min(blk->lo, pos);
      blk->hi = std::max(blk->hi, static_cast<uint32_t>(pos + k));
    }
  }
  c->length = std::max(c->length, offset + static_cast<int64_t>(len));
  return static_cast<int>(len);
}

int dfc_defer(int fd, int on) {
  Cache *c = find(fd);
  if (c == nullptr) return 0;
  if (on != 0) {
    c->deferred = true;
    return 0;
  }
  if (!flush(*c)) return -1;
  c->deferred = false;
  return 0;
}

int dfc_flush(int fd) {
  Cache *c = find(fd);
  if (c == nullptr) return 0;
  return flush(*c) ? 0 : -1;
}

int64_t dfc_length(int fd) {
  Cache *c = find(fd);
  if (c == nullptr) return kox_filelength(fd);
  return c->length;
}

pid_t dfc_pid(void) {
  if (g_pid == 0) {
    (void)pthread_atfork(nullptr, nullptr, child_pid);
    g_pid = getpid();
  }
  return g_pid;
}

void dfc_stats(DFCSTATS *out) {
  if (out != nullptr) *out = g_stats;
}

}  // extern "C"
