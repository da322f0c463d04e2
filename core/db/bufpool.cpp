// Block buffer pool of the B-tree files.
//
// One pool of equally sized buffers serves every B-tree file of the process.
// Each buffer is one allocation: a header (LRU links, pin count, owning
// descriptor, block number, size, dirty flag) followed by the block bytes.
// The buffers form one doubly linked list ordered by last use; lookups walk
// it from the most recently used end, replacement takes the least recently
// used unpinned buffer.  Each open file has a record (bfile) holding its
// descriptor, its pool and its block size, and the exclusive lock on its bytes
// 0-3 while it is open here, so no other process reads or writes the file and
// buffered blocks never go stale.  A file released with all its blocks
// written keeps its buffers with its kept descriptor (fdkeep); its next open
// takes them only when the file shows the status saved at the last open
// (keep_unchanged), and drops them otherwise.
//
// Invariants:
//   1. A block (descriptor, number) is held in at most one buffer.
//   2. A pinned buffer is never replaced, dropped or freed while its file is
//      open; callers give back every fetched block before they return.
//   3. A dirty buffer that cannot be written stays dirty and keeps its block;
//      the next flush or replacement tries again.
//   4. Every block that reaches the file goes through writeblk(): the one
//      write-back point of the pool, where the rollback journal (rbjournal)
//      saves the block's original contents first.
//   5. Membership of the pool and of the file record is checked before use;
//      a failure is reported by bp_err and a -1 or null result.
//   6. A forked child shares its parent's open file descriptions and so the
//      parent's lock: a pool writes no block of the parent's files in a
//      process other than the one that made it (a file the child opened
//      itself is its own), and releasing a file there leaves the lock alone.
//   7. Buffers of a descriptor that is not open here hold clean blocks of
//      the file last opened with it; every open that cannot vouch for them
//      (another file, a changed file, a new descriptor) drops them first.
//
// Uses: util/kox_fileio (kox_open, kox_pread, kox_pwrite, kox_write, kox_lock_rw,
// kox_close), the rollback journal and the core's trace points.
#include "core/db/bufpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/rbjournal.h"
#include "core/db/dfcache.h"
#include "core/db/fdkeep.h"
#include "util/kox_fileio.h"

namespace {

struct BufRec {
  BufRec* more = nullptr;  // more recently used neighbour
  BufRec* less = nullptr;  // less recently used neighbour
  int32_t pins = 0;        // fetches not yet given back
  int fd = -1;             // descriptor of the block's file, -1 when empty
  int32_t blk = -1;        // block number, -1 when empty
  int32_t size = 0;        // bytes of the block held (the file's block size)
  int dirty = 0;           // 1: changed and not yet written
  unsigned char* data = nullptr;  // the block bytes, behind this header
};

}  // namespace

// The pool owns its buffers; each is allocated with its block in one piece
// (new_buffer) and freed by free_buffer.
struct BUFPOOL {
  pid_t owner = 0;  // the process that made the pool
  int32_t blksize = 0;
  BufRec* mru = nullptr;  // most recently used end
  BufRec* lru = nullptr;  // least recently used end
  int count = 0;
  // The buffers holding a block, by (descriptor, block number), for the
  // look-ups; and the same ordered, so that the buffers of one file are one
  // run (flush and release walk only that run, not the whole pool).
  std::unordered_map<uint64_t, BufRec*> held;
  std::map<uint64_t, BufRec*> by_file;
  // Buffers that are dirty and buffers that are pinned: a flush or release
  // walks a file's buffers only when some are (the kept blocks of a file
  // make that run long).
  int ndirty = 0;
  int npinned = 0;
};

struct bfile {
  pid_t owner = 0;  // the process that opened the file and holds its lock
  int fd = -1;
  BUFPOOL* pool = nullptr;
  int32_t blksize = 0;
  // Opened by bp_open: the name and identity under which its descriptor is
  // kept at the release (fdkeep); empty for a created file.
  std::string name;
  dev_t dev = 0;
  ino_t ino = 0;
  // The file's status under the lock at the open, saved with the kept
  // descriptor when it vouches for the blocks kept with it.
  bool vouched = false;
  zyn::db::FileState state;
  bool local = false;
  // The open found the status saved at the last open here: nobody wrote
  // the file since.
  bool unchanged = false;
  // A block was written since the open: the file shows another status now,
  // so its blocks are not kept at the release.
  bool wrote = false;
};

extern "C" {
int bp_err = 0;
}

namespace {

std::vector<std::unique_ptr<BUFPOOL>> g_pools;
std::vector<std::unique_ptr<bfile>> g_files;

// The pool and the file found last: members until one leaves its list (a
// walk asks for the same ones on every step).
const BUFPOOL* g_last_pool = nullptr;
const bfile* g_last_file = nullptr;

bool pool_member(const BUFPOOL* p) {
  if (p != nullptr && p == g_last_pool) return true;
  const bool found = p != nullptr && std::any_of(g_pools.begin(), g_pools.end(),
                                                 [p](const auto& q) { return q.get() == p; });
  if (found) g_last_pool = p;
  return found;
}

bool file_member(const bfile* f) {
  if (f != nullptr && f == g_last_file) return true;
  const bool found = f != nullptr && std::any_of(g_files.begin(), g_files.end(),
                                                 [f](const auto& q) { return q.get() == f; });
  if (found) g_last_file = f;
  return found;
}

// --- the LRU list ---------------------------------------------------------

void unlink_buf(BUFPOOL* p, BufRec* b) {
  if (b->more != nullptr) b->more->less = b->less; else p->mru = b->less;
  if (b->less != nullptr) b->less->more = b->more; else p->lru = b->more;
  b->more = b->less = nullptr;
}

void push_mru(BUFPOOL* p, BufRec* b) {
  b->less = p->mru;
  b->more = nullptr;
  if (p->mru != nullptr) p->mru->more = b; else p->lru = b;
  p->mru = b;
}

void push_lru(BUFPOOL* p, BufRec* b) {
  b->more = p->lru;
  b->less = nullptr;
  if (p->lru != nullptr) p->lru->less = b; else p->mru = b;
  p->lru = b;
}

void touch(BUFPOOL* p, BufRec* b) {
  if (p->mru == b) return;
  unlink_buf(p, b);
  push_mru(p, b);
}

BufRec* new_buffer(int32_t blksize) {
  constexpr size_t kHead = (sizeof(BufRec) + alignof(std::max_align_t) - 1) &
                           ~(alignof(std::max_align_t) - 1);
  void* mem = std::calloc(1, kHead + static_cast<size_t>(blksize));
  if (mem == nullptr) return nullptr;
  auto* b = new (mem) BufRec;
  b->data = static_cast<unsigned char*>(mem) + kHead;
  return b;
}

void free_buffer(BufRec* b) {
  b->~BufRec();
  std::free(b);
}

uint64_t tag_of(int fd, int32_t blk) {
  return static_cast<uint64_t>(static_cast<uint32_t>(fd)) << 32 | static_cast<uint32_t>(blk);
}

void set_dirty(BUFPOOL* p, BufRec* b, int dirty) {
  if (b->dirty == dirty) return;
  p->ndirty += dirty != 0 ? 1 : -1;
  b->dirty = dirty;
}

void pin(BUFPOOL* p, BufRec* b) {
  if (b->pins++ == 0) ++p->npinned;
}

void unpin(BUFPOOL* p, BufRec* b) {
  if (--b->pins == 0) --p->npinned;
}

// bp_epoch: every change of what a buffer holds counts.
uint64_t g_epoch = 1;

void empty_buf(BUFPOOL* p, BufRec* b) {
  ++g_epoch;
  if (b->fd >= 0) {
    p->held.erase(tag_of(b->fd, b->blk));
    p->by_file.erase(tag_of(b->fd, b->blk));
  }
  b->fd = -1;
  b->blk = -1;
  set_dirty(p, b, 0);
}

// Gives an empty buffer a block.
void tag_buf(BUFPOOL* p, BufRec* b, int fd, int32_t blk, int32_t size) {
  ++g_epoch;
  b->fd = fd;
  b->blk = blk;
  b->size = size;
  set_dirty(p, b, 0);
  p->held[tag_of(fd, blk)] = b;
  p->by_file[tag_of(fd, blk)] = b;
}

// --- the file lock ----------------------------------------------------------

// The lock of bp_open: shared for a statement that only reads; taken
// under the table's lock (bp_set_nested_lock).
bool g_shared_lock = false;
bool g_nested_lock = false;

// Waits for the exclusive (or shared) lock on bytes 0-3 without limit, as
// kox_lock's waiting mode does (the file is open read-write).  0 or -1.
int lock_file(int fd, bool shared = false) {
  const int mode = shared ? KOX_LK_RLCK : KOX_LK_LOCK;
  for (;;) {
    if ((g_nested_lock ? kox_lock_rw_nested(fd, mode, 4, 0) : kox_lock_rw(fd, mode, 4, 0)) == 0) return 0;
    if (errno != EDEADLK) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int unlock_file(int fd) { return kox_lock_rw(fd, KOX_LK_UNLCK, 4, 0); }

// lock_file for a descriptor just opened or taken from the keep; when the
// lock fails the descriptor is closed (nothing locked: the open failed as a
// whole) with bp_err 4.  0 or -1.
int lock_or_close(int fd, bool shared = false) {
  if (lock_file(fd, shared) == 0) return 0;
  (void)kox_close(fd);
  bp_err = BP_ERR_IO;
  return -1;
}

// --- block I/O ------------------------------------------------------------

// Byte position of a block: the product must stay within a 32-bit signed
// offset (a file holds at most 2^31 - 1 bytes).
bool block_pos(int32_t blk, int32_t size, int64_t* pos) {
  if (blk < 0 || size <= 0) return false;
  int64_t p = static_cast<int64_t>(blk) * size;
  if (p + size - 1 > INT32_MAX) return false;
  *pos = p;
  return true;
}

int readblk(int fd, int32_t blk, int32_t size, unsigned char* data) {
  int64_t pos = 0;
  if (!block_pos(blk, size, &pos)) return -1;
  if (kox_pread(fd, data, static_cast<size_t>(size), pos) != size) return -1;
  return 0;
}

// The single point through which a block reaches its file.  The rollback
// journal saves the block's original bytes first (an index file of an open
// table); a block that the file already holds unchanged is not written.
int writeblk(int fd, int32_t blk, int32_t size, const unsigned char* data) {
  int64_t pos = 0;
  if (!block_pos(blk, size, &pos)) return -1;
  const int j = rbj_prewrite(fd, pos, data, static_cast<size_t>(size));
  if (j < 0) return -1;
  if (j > 0) return 0;
  if (kox_pwrite(fd, data, static_cast<size_t>(size), pos) != size) return -1;
  return 0;
}

int write_buf(BUFPOOL* p, BufRec* b) {
  // In a forked child the pool is its parent's: the blocks of the parent's
  // files stay unwritten there, those of a file the child opened itself are
  // its own.
  if (p->owner != dfc_pid()) {
    const auto own = std::find_if(g_files.begin(), g_files.end(), [&](const std::unique_ptr<bfile>& f) {
      return f->fd == b->fd && f->owner == dfc_pid();
    });
    if (own == g_files.end()) return -1;
  }
  if (writeblk(b->fd, b->blk, b->size, b->data) != 0) return -1;
  set_dirty(p, b, 0);
  for (auto& f : g_files)
    if (f->fd == b->fd) f->wrote = true;
  return 0;
}

// Takes the least recently used unpinned buffer, writing it first when it is
// dirty; a buffer whose write fails stays dirty and the next one is tried.
BufRec* empty_rec(BUFPOOL* p) {
  for (BufRec* b = p->lru; b != nullptr; b = b->more) {
    if (b->pins != 0) continue;
    if (b->dirty && b->fd >= 0 && write_buf(p, b) != 0) {
      bp_err = BP_ERR_IO;
      continue;
    }
    empty_buf(p, b);
    return b;
  }
  return nullptr;
}

// The buffers of one descriptor: tags fd << 32 to (fd + 1) << 32.
std::map<uint64_t, BufRec*>::iterator file_begin(BUFPOOL* p, int fd) { return p->by_file.lower_bound(tag_of(fd, 0)); }
std::map<uint64_t, BufRec*>::iterator file_end(BUFPOOL* p, int fd) {
  return p->by_file.lower_bound((static_cast<uint64_t>(static_cast<uint32_t>(fd)) + 1) << 32);
}

BufRec* find_buf(BUFPOOL* p, int fd, int32_t blk) {
  auto it = p->held.find(tag_of(fd, blk));
  return it != p->held.end() ? it->second : nullptr;
}

// Empties every unpinned buffer of descriptor fd: blocks of a file this
// process may not vouch for any more.
void drop_file_bufs(BUFPOOL* p, int fd) {
  for (auto it = file_begin(p, fd); it != file_end(p, fd);) {
    BufRec* b = (it++)->second;  // empty_buf erases its entry
    if (b->pins != 0) --p->npinned;
    b->pins = 0;
    empty_buf(p, b);
  }
}

BufRec* find_data(BUFPOOL* p, const unsigned char* data) {
  for (BufRec* b = p->mru; b != nullptr; b = b->less)
    if (b->data == data) return b;
  return nullptr;
}

// Common checks of put_blk and rlse_blk: the file, its pool, and a pinned
// buffer of that file holding data.
BufRec* returned_buf(bfile* bf, unsigned char* data, const char* not_file, const char* not_pool) {
  if (!file_member(bf)) {
    LPDIAG("ZYNEXE", "b", 1, "%s", not_file);
    bp_err = BP_ERR_FILE;
    return nullptr;
  }
  if (!pool_member(bf->pool)) {
    LPDIAG("ZYNEXE", "b", 1, "%s", not_pool);
    bp_err = BP_ERR_POOL;
    return nullptr;
  }
  BufRec* b = find_data(bf->pool, data);
  if (b == nullptr || b->fd != bf->fd || b->pins <= 0) {
    bp_err = BP_ERR_FILE;
    return nullptr;
  }
  return b;
}

int add_buffers(BUFPOOL* p, int n) {
  int added = 0;
  for (; added < n; ++added) {
    BufRec* b = new_buffer(p->blksize);
    if (b == nullptr) break;
    push_lru(p, b);
    ++p->count;
  }
  return added;
}

void destroy_pool_buffers(BUFPOOL* p) {
  ++g_epoch;
  BufRec* b = p->mru;
  while (b != nullptr) {
    BufRec* next = b->less;
    free_buffer(b);
    b = next;
  }
  p->held.clear();
  p->by_file.clear();
  p->mru = p->lru = nullptr;
  p->count = 0;
  p->ndirty = p->npinned = 0;
}

}  // namespace

extern "C" {

BUFPOOL* bp_create(int32_t blksize, int nbufs) {
  if (blksize <= 0 || nbufs < 0) {
    bp_err = BP_ERR_NOMEM;
    return nullptr;
  }
  auto p = std::unique_ptr<BUFPOOL>(new (std::nothrow) BUFPOOL);
  if (!p) {
    bp_err = BP_ERR_NOMEM;
    return nullptr;
  }
  p->blksize = blksize;
  p->owner = dfc_pid();
  if (add_buffers(p.get(), nbufs) != nbufs) {
    destroy_pool_buffers(p.get());
    bp_err = BP_ERR_NOMEM;
    return nullptr;
  }
  BUFPOOL* raw = p.get();
  g_pools.push_back(std::move(p));
  bp_err = 0;
  return raw;
}

int bp_addbufs(BUFPOOL* pool, int n) {
  if (!pool_member(pool)) {
    bp_err = BP_ERR_POOL;
    return 0;
  }
  int added = add_buffers(pool, std::max(n, 0));
  bp_err = added < n ? BP_ERR_NOMEM : 0;
  return added;
}

int bp_delbufs(BUFPOOL* pool, int n) {
  if (!pool_member(pool)) {
    bp_err = BP_ERR_POOL;
    return 0;
  }
  bp_err = 0;
  int removed = 0;
  BufRec* b = pool->lru;
  while (b != nullptr && removed < n) {
    BufRec* next = b->more;
    if (b->pins == 0) {
      if (b->dirty && b->fd >= 0 && write_buf(pool, b) != 0) {
        bp_err = BP_ERR_IO;  // keeps its block; tried again later
      } else {
        empty_buf(pool, b);
        unlink_buf(pool, b);
        free_buffer(b);
        --pool->count;
        ++removed;
      }
    }
    b = next;
  }
  return removed;
}

int bp_nbufs(const BUFPOOL* pool) { return pool_member(pool) ? pool->count : 0; }

int32_t bp_poolblksize(const BUFPOOL* pool) { return pool_member(pool) ? pool->blksize : 0; }

int free_pool(BUFPOOL* pool) {
  if (!pool_member(pool)) {
    LPDIAG("ZYNEXE", "b", 1, "free_pool : not member (pool)!");
    bp_err = BP_ERR_POOL;
    return -1;
  }
  int rc = 1;
  bp_err = 0;
  for (BufRec* b = pool->mru; b != nullptr; b = b->less) {
    if (b->dirty && b->fd >= 0 && write_buf(pool, b) != 0) {
      LPDIAG("ZYNEXE", "b", 1, "free_pool : writeblk failed ");
      bp_err = BP_ERR_IO;
      rc = -1;
    }
  }
  destroy_pool_buffers(pool);
  g_last_pool = nullptr;
  g_pools.erase(std::remove_if(g_pools.begin(), g_pools.end(),
                               [pool](const auto& q) { return q.get() == pool; }),
                g_pools.end());
  return rc;
}

void bp_set_shared_lock(int on) { g_shared_lock = on != 0; }

void bp_set_nested_lock(int on) { g_nested_lock = on != 0; }

bfile* bp_open(const char* name, BUFPOOL* pool) {
  if (!pool_member(pool)) {
    bp_err = BP_ERR_POOL;
    return nullptr;
  }
  auto rec = std::unique_ptr<bfile>(new (std::nothrow) bfile);
  if (!rec) {
    bp_err = BP_ERR_NOMEM;
    return nullptr;
  }
  // The descriptor this process kept from the file's last release, when the
  // file is still the one under the name once locked; else a new one.
  int fd = -1;
  zyn::db::KeptFile kept;
  KOX_STAT st{};
  bool linked = false;
  for (bool from_keep = true; !linked;) {
    fd = from_keep && name != nullptr ? zyn::db::keep_take(name, &kept) : -1;
    from_keep = fd >= 0;
    if (!from_keep) {
      kept = zyn::db::KeptFile{};
      fd = name != nullptr ? kox_open(name, O_RDWR, 0660) : -1;
    }
    if (fd < 0) {
      bp_err = BP_ERR_IO;
      return nullptr;
    }
    if (lock_or_close(fd, g_shared_lock) != 0) return nullptr;
    // Under the table's lock the index file's status read as its kept
    // descriptor was taken is already the status under the lock: every
    // writer of the file holds the table's lock.
    if (g_nested_lock && from_keep) {
      st = kept.st;
      linked = true;
    } else {
      linked = zyn::db::keep_linked(fd, &st);
    }
    if (linked || !from_keep) break;
    (void)unlock_file(fd);
    (void)kox_close(fd);
  }
  const bool local = kept.fd >= 0 ? kept.local : zyn::db::keep_local(fd);
  const bool unchanged = kept.fd >= 0 && linked && zyn::db::keep_unchanged(kept, st);
  if (!unchanged) drop_file_bufs(pool, fd);
  // The block size is the first word of block 0, which the opener reads
  // next: as much of the file as a buffer holds comes in one read, and
  // becomes block 0's buffer when it holds that block whole.  Block 0 kept
  // from the last open gives it without a read.
  unsigned char word[4] = {0, 0, 0, 0};
  const BufRec* held = find_buf(pool, fd, 0);
  BufRec* first = held == nullptr ? empty_rec(pool) : nullptr;
  unsigned char* into = first != nullptr ? first->data : word;
  int64_t got = 0;
  if (held != nullptr && held->size >= 4) {
    std::memcpy(word, held->data, 4);
    got = 4;
  } else {
    got = kox_pread(fd, into, first != nullptr ? static_cast<size_t>(pool->blksize) : 4, 0);
  }
  int err = got >= 4 ? 0 : BP_ERR_IO;
  int32_t size = static_cast<int32_t>(static_cast<uint32_t>(into[0]) | static_cast<uint32_t>(into[1]) << 8 |
                                      static_cast<uint32_t>(into[2]) << 16 |
                                      static_cast<uint32_t>(into[3]) << 24);
  if (err == 0 && size <= 0) err = BP_ERR_IO;
  if (err == 0 && size > pool->blksize) err = BP_ERR_BLKSIZE;
  if (err == 0 && first != nullptr && got >= size) tag_buf(pool, first, fd, 0, size);
  if (err != 0) {
    // Unlock before close; the close also drops the lock should the unlock fail.
    (void)unlock_file(fd);
    (void)kox_close(fd);
    bp_err = err;
    return nullptr;
  }
  rec->owner = dfc_pid();
  rec->fd = fd;
  rec->pool = pool;
  rec->blksize = size;
  rec->name = name;
  rec->dev = st.st_dev;
  rec->ino = st.st_ino;
  rec->vouched = linked && zyn::db::keep_vouches(st, local);
  rec->state = zyn::db::keep_state_of(st);
  rec->local = local;
  rec->unchanged = unchanged;
  bfile* raw = rec.get();
  g_files.push_back(std::move(rec));
  bp_err = 0;
  return raw;
}

bfile* bp_create_file(const char* name, BUFPOOL* pool, int32_t blksize, int* step) {
  int dummy = 0;
  int& where = step != nullptr ? *step : dummy;
  where = 0;
  if (!pool_member(pool)) {
    bp_err = BP_ERR_POOL;
    return nullptr;
  }
  if (blksize <= 0 || blksize > pool->blksize) {
    bp_err = BP_ERR_BLKSIZE;
    return nullptr;
  }
  auto rec = std::unique_ptr<bfile>(new (std::nothrow) bfile);
  if (!rec) {
    bp_err = BP_ERR_NOMEM;
    return nullptr;
  }
  // Open without truncating, wait for the lock, and only then truncate: a
  // process that has the file open keeps it intact until it closes it.
  int fd = name != nullptr ? kox_open(name, O_RDWR | O_CREAT, 0660) : -1;
  if (fd < 0) {
    where = 1;
    bp_err = BP_ERR_IO;
    return nullptr;
  }
  if (lock_or_close(fd) != 0) return nullptr;
  drop_file_bufs(pool, fd);  // blocks of a file that had this descriptor before
  auto give_up = [&](int at) {
    (void)unlock_file(fd);  // the close drops it in any case
    (void)kox_close(fd);
    where = at;
    bp_err = BP_ERR_IO;
    return nullptr;
  };
  int tfd = kox_creat(name, 0660);  // truncates; its own descriptor, our lock stays
  if (tfd < 0) return give_up(1);
  if (kox_close(tfd) != 0) return give_up(1);
  unsigned char word[4];
  uint32_t u = static_cast<uint32_t>(blksize);
  for (int i = 0; i < 4; ++i) word[i] = static_cast<unsigned char>(u >> (8 * i));
  if (kox_lseek(fd, 0, SEEK_SET) != 0 || kox_write(fd, word, 4) != 4) return give_up(2);
  rec->owner = dfc_pid();
  rec->fd = fd;
  rec->pool = pool;
  rec->blksize = blksize;
  bfile* raw = rec.get();
  g_files.push_back(std::move(rec));
  bp_err = 0;
  return raw;
}

bfile* bp_find_open(const char* name) {
  KOX_STAT st;
  if (name == nullptr || g_files.empty() || kox_stat(name, &st) != 0) return nullptr;
  for (auto& f : g_files) {
    KOX_STAT fst;
    if (kox_fstat(f->fd, &fst) == 0 && fst.st_dev == st.st_dev && fst.st_ino == st.st_ino) return f.get();
  }
  return nullptr;
}

int32_t bp_fileblksize(const bfile* bf) { return file_member(bf) ? bf->blksize : 0; }

int bp_fd(const bfile* bf) { return file_member(bf) ? bf->fd : -1; }

int bp_opened_unchanged(int fd) {
  for (const auto& f : g_files)
    if (f->fd == fd) return f->unchanged && !f->wrote ? 1 : 0;
  return 0;
}

int bp_flush(bfile* bf) {
  if (!file_member(bf)) {
    bp_err = BP_ERR_FILE;
    return -1;
  }
  if (!pool_member(bf->pool)) {
    bp_err = BP_ERR_POOL;
    return -1;
  }
  int rc = 1;
  bp_err = 0;
  if (bf->pool->ndirty == 0) return rc;
  for (auto it = file_begin(bf->pool, bf->fd), end = file_end(bf->pool, bf->fd); it != end; ++it) {
    BufRec* b = it->second;
    if (b->dirty && write_buf(bf->pool, b) != 0) {
      bp_err = BP_ERR_IO;
      rc = -1;
    }
  }
  return rc;
}

int bp_release(bfile* bf) {
  if (!file_member(bf)) {
    bp_err = BP_ERR_FILE;
    return -1;
  }
  int rc = 1;
  int err = 0;
  const bool mine = bf->owner == dfc_pid();
  const bool pooled = pool_member(bf->pool);
  if (pooled) {
    if (bp_flush(bf) != 1) {
      rc = -1;
      err = bp_err;
    }
    for (auto it = file_begin(bf->pool, bf->fd), end = file_end(bf->pool, bf->fd); bf->pool->npinned > 0 && it != end;
         ++it) {
      if (it->second->pins != 0) {
        if (err == 0) err = BP_ERR_PINNED;
        rc = -1;
      }
    }
  }
  const bool unlocked = mine && unlock_file(bf->fd) == 0;
  if (mine && !unlocked && err == 0) {
    err = BP_ERR_IO;
    rc = -1;
  }
  // Unlocked, the descriptor of an opened file is kept for its next open
  // here, with its blocks when every one reached the file; otherwise closed
  // (the close drops a lock the unlock left) and its blocks dropped.
  bool kept = false;
  const bool whole = rc == 1 && pooled && !bf->wrote;
  const int closed = unlocked && !bf->name.empty()
                         ? zyn::db::keep_put(bf->name.c_str(), bf->fd, bf->dev, bf->ino,
                                             whole && bf->vouched ? &bf->state : nullptr, bf->local, &kept)
                         : kox_close(bf->fd);
  if (pooled && (!kept || !whole || !bf->vouched)) drop_file_bufs(bf->pool, bf->fd);
  if (closed != 0 && err == 0) {
    err = BP_ERR_IO;
    rc = -1;
  }
  g_last_file = nullptr;
  g_files.erase(std::remove_if(g_files.begin(), g_files.end(),
                               [bf](const auto& q) { return q.get() == bf; }),
                g_files.end());
  bp_err = err;
  return rc;
}

unsigned char* getblk(bfile* bf, int32_t blk) { return bp_getblk(bf, blk, nullptr); }

unsigned char* bp_getblk(bfile* bf, int32_t blk, int* fresh) {
  if (fresh != nullptr) *fresh = 0;
  if (!file_member(bf)) {
    LPDIAG("ZYNEXE", "b", 1, "getblk : not member (bfile)!");
    bp_err = BP_ERR_FILE;
    return nullptr;
  }
  BUFPOOL* p = bf->pool;
  if (!pool_member(p)) {
    LPDIAG("ZYNEXE", "b", 1, "getblk : not member (pool)!");
    bp_err = BP_ERR_POOL;
    return nullptr;
  }
  bp_err = 0;
  if (BufRec* b = find_buf(p, bf->fd, blk); b != nullptr) {
    pin(p, b);
    touch(p, b);
    return b->data;
  }
  BufRec* b = empty_rec(p);
  if (b == nullptr) {
    LPDIAG("ZYNEXE", "b", 1, "getblk : empty_rec failed !");
    bp_err = BP_ERR_NOBUF;
    return nullptr;
  }
  if (readblk(bf->fd, blk, bf->blksize, b->data) != 0) {
    LPDIAG("ZYNEXE", "b", 1, "getblk : readblk failed !");
    bp_err = BP_ERR_IO;
    return nullptr;
  }
  tag_buf(p, b, bf->fd, blk, bf->blksize);
  pin(p, b);
  touch(p, b);
  bp_err = 0;
  if (fresh != nullptr) *fresh = 1;
  return b->data;
}

uint64_t bp_epoch(void) { return g_epoch; }

int bp_drop(bfile* bf, unsigned char* data) {
  BufRec* b = returned_buf(bf, data, "rlse_blk : not member (bfile)!", "rlse_blk : not member (pool)!");
  if (b == nullptr) return -1;
  unpin(bf->pool, b);
  if (b->pins == 0) {
    empty_buf(bf->pool, b);
    unlink_buf(bf->pool, b);
    push_lru(bf->pool, b);  // the first to be reused
  }
  bp_err = 0;
  return 1;
}

unsigned char* bp_newblk(bfile* bf, int32_t blk) {
  if (!file_member(bf)) {
    bp_err = BP_ERR_FILE;
    return nullptr;
  }
  BUFPOOL* p = bf->pool;
  if (!pool_member(p)) {
    bp_err = BP_ERR_POOL;
    return nullptr;
  }
  bp_err = 0;
  BufRec* b = find_buf(p, bf->fd, blk);  // never two buffers for one block
  if (b == nullptr) b = empty_rec(p);
  if (b == nullptr) {
    bp_err = BP_ERR_NOBUF;
    return nullptr;
  }
  std::memset(b->data, 0, static_cast<size_t>(p->blksize));
  tag_buf(p, b, bf->fd, blk, bf->blksize);
  pin(p, b);
  touch(p, b);
  bp_err = 0;
  return b->data;
}

int put_blk(bfile* bf, unsigned char* data, int write) {
  BufRec* b = returned_buf(bf, data, "put_blk : not member (bfile)!", "put_blk : not member (pools)!");
  if (b == nullptr) return -1;
  unpin(bf->pool, b);
  touch(bf->pool, b);
  if (write) {
    if (write_buf(bf->pool, b) != 0) {
      // The block was changed: it stays dirty so that a later flush or
      // replacement writes it, instead of being dropped as clean.
      set_dirty(bf->pool, b, 1);
      LPDIAG("ZYNEXE", "b", 1, "put_blk : writeblk failed");
      bp_err = BP_ERR_IO;
      return -1;
    }
  } else {
    set_dirty(bf->pool, b, 1);
  }
  bp_err = 0;
  return 1;
}

int rlse_blk(bfile* bf, unsigned char* data) {
  BufRec* b = returned_buf(bf, data, "rlse_blk : not member (bfile)!", "rlse_blk : not member (pool)!");
  if (b == nullptr) return -1;
  unpin(bf->pool, b);
  touch(bf->pool, b);
  bp_err = 0;
  return 1;
}

int bp_pinned(const bfile* bf) {
  if (!file_member(bf) || !pool_member(bf->pool)) return -1;
  int n = 0;
  for (auto it = file_begin(bf->pool, bf->fd), end = file_end(bf->pool, bf->fd); it != end; ++it)
    if (it->second->pins > 0) ++n;
  return n;
}

}  // extern "C"

bool bp_opened_state(int fd, zyn::db::FileState* out) {
  for (const auto& f : g_files) {
    if (f->fd != fd) continue;
    if (!f->vouched || f->wrote) return false;
    *out = f->state;
    return true;
  }
  return false;
}
