// B-tree library: files, handles, cursors and searches.
//
// A B-tree file is a B+-tree of fixed-size blocks (layout in btree_int.h):
// block 0 holds the header, every entry lives in a leaf, inner entries repeat
// the lowest entry of their child, and every level is chained both ways.
// The process keeps one file object per open file (its header words in memory
// between flushes, its use count and its pool record) and one handle per open
// call (comparison function, cursor, mark).  All blocks go through the
// process-wide buffer pool, which also holds the lock that keeps other
// processes out of the file while it is open here.
//
// Invariants:
//   1. The header words of an open file live in CBFILE::hdr; block 0 is
//      written only by cbcreate and cbflush, and only when its words changed.
//   2. Every public function sets cb_fcn on entry; a failure returns -1 (or
//      null) with cb_err and cb_con set; nested public calls restore cb_fcn.
//   3. Every block fetched is given back before a function returns (Blk).
//   4. Blocks read from the file are checked before use (node_sound, once per
//      read); a bad block gives an error code and a trace, never a crash.
//
// cb_err: 1 create, 2 pool open, 3 not initialised, 4 init twice or dirty
// block not written at exit, 5 no memory, 6 block fetch, 7 no buffer for a
// new block, 8 block write, 9 block release, 10 flush of dirty blocks, 11 pool
// release of the file, 12 header check word (or header words inconsistent),
// 13 block size above the pool's, 14 invalid file object, 15 invalid handle,
// 16 cursor index outside the node, 17 duplicate key, 18 entry exists, 19
// empty tree, 20 released block on a search path, 21 not found, 22 nothing
// marked.  cb_con names the failing step (see the function comments).
//
// Uses: the buffer pool (bufpool.h), util/kox_fileio for creating files and
// the core's trace points.
#include "core/db/btree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include "core/base/lpdiag.h"
#include "core/db/btree_int.h"
#include "util/kox_fileio.h"

extern "C" {
int cb_err = 0;
int cb_fcn = 0;
int cb_con = 0;
}

uint64_t zyn::btree::tick() {
  static uint64_t clock = 0;
  return ++clock;
}

void zyn::btree::memo_entry(CBTREE* h, const Node& n, int i) {
  h->memo_at = stamp_of(h);
  h->memo_val = n.val(i);
  h->memo_len = n.klen(i);
  const int copy = std::min(h->memo_len, CBTREE::kMemoKey);
  if (copy > 0) std::memcpy(h->memo_key, n.key(i), static_cast<size_t>(copy));
}

namespace {
bool g_shortcuts = true;
}  // namespace

bool zyn::btree::shortcuts() { return g_shortcuts; }
void zyn::btree::set_shortcuts(bool on) { g_shortcuts = on; }

void zyn::btree::memo_cursor(CBTREE* h) {
  if (!g_shortcuts || h->status != CB_ON_ENTRY) return;
  const int err = cb_err, con = cb_con;
  zyn::btree::Blk b;
  if (b.fetch(h->file, h->blk, 13) != 0) {
    cb_err = err;
    cb_con = con;
    return;
  }
  const zyn::btree::Node n = b.node();
  if (n.leaf() && h->idx >= 0 && h->idx < n.n()) memo_entry(h, n, h->idx);
}


void zyn::btree::note_tail(CBFILE* f, const Node& n, int i) {
  f->tail_key.assign(n.key(i), n.key(i) + n.klen(i));
  f->tail_val = n.val(i);
  f->tail_at = f->changed;
}

bool zyn::btree::above_tail(const CBTREE* h, const unsigned char* key, int32_t len, int32_t val) {
  const CBFILE* f = h->file;
  if (!g_shortcuts || f->tail_at != f->changed || f->tail_key.empty()) return false;
  const int c = sign(h->cmp(key, len, f->tail_key.data(), static_cast<int>(f->tail_key.size())));
  return c > 0 || (c == 0 && val > f->tail_val);
}

namespace {

BUFPOOL* g_pool = nullptr;
int g_nbufs = 0;
int32_t g_blksize = 0;
std::vector<std::unique_ptr<CBFILE>> g_files;
std::vector<std::unique_ptr<CBTREE>> g_handles;
// The handle handle_ok found last, with its file: sound until a handle or a
// file leaves its list (a walk checks the same handle on every step).
const CBTREE* g_last_ok = nullptr;

bool file_ok(const CBFILE* f) {
  return f != nullptr && std::any_of(g_files.begin(), g_files.end(), [f](const auto& p) { return p.get() == f; });
}

void clear_triple() {
  cb_err = 0;
  cb_con = 0;
}

// Restores cb_fcn of the outer public function when an inner one returns.
class FcnScope {
 public:
  explicit FcnScope(int code) : saved_(cb_fcn) { cb_fcn = code; }
  ~FcnScope() { cb_fcn = saved_; }
  FcnScope(const FcnScope&) = delete;
  FcnScope& operator=(const FcnScope&) = delete;

 private:
  int saved_;
};

CBFILE* find_file(const char* name) {
  for (auto& f : g_files)
    if (f->name == name) return f.get();
  return nullptr;
}

void drop_file(CBFILE* f) {
  g_last_ok = nullptr;
  g_files.erase(std::remove_if(g_files.begin(), g_files.end(), [f](const auto& p) { return p.get() == f; }),
                g_files.end());
}

void drop_handle(CBTREE* h) {
  g_last_ok = nullptr;
  g_handles.erase(
      std::remove_if(g_handles.begin(), g_handles.end(), [h](const auto& p) { return p.get() == h; }),
      g_handles.end());
}

CBTREE* new_handle(CBFILE* f, cb_cmpfn cmp) {
  auto h = std::unique_ptr<CBTREE>(new (std::nothrow) CBTREE);
  if (!h) return nullptr;
  h->file = f;
  h->cmp = cmp != nullptr ? cmp : cb_defcmp;
  CBTREE* raw = h.get();
  g_handles.push_back(std::move(h));
  return raw;
}

// The header words read from block 0 must describe a tree this file can hold.
bool header_sound(const int32_t* w, int32_t fileblk) {
  int32_t b = w[H_BLKSIZE];
  if (b != fileblk || b < kMinBlock) return false;
  int64_t maxblk = (static_cast<int64_t>(INT32_MAX) + 1) / b - 1;
  int32_t last = w[H_LAST];
  if (last < 0 || last > maxblk) return false;
  for (int i : {H_ROOT, H_FIRST, H_LASTLEAF, H_FREE})
    if (w[i] < 0 || w[i] > last) return false;
  if (w[H_HEIGHT] < 0 || w[H_HEIGHT] > kMaxHeight) return false;
  bool empty = w[H_ROOT] == 0;
  if (empty != (w[H_HEIGHT] == 0) || empty != (w[H_FIRST] == 0) || empty != (w[H_LASTLEAF] == 0)) return false;
  return true;
}

// Puts the header words and a fresh check word into block 0 data; returns
// whether anything changed.
bool fill_header(unsigned char* d, const int32_t* w) {
  unsigned char next[32] = {};
  for (int i = 0; i < H_WORDS; ++i) zyn::btree::put32(next + 4 * i, w[i]);
  zyn::btree::put32(next + 28, zyn::btree::check_word(next));
  if (std::memcmp(d, next, sizeof next) == 0) return false;
  std::memcpy(d, next, sizeof next);
  return true;
}

// Writes the file's dirty blocks, then block 0 when its words changed.
int flush_file(CBFILE* f) {
  int rc = 1;
  if (bp_flush(f->bf) != 1) {
    LPDIAG("ZYNEXE", "b", 1, "cbflush : flush of %s failed, bp_err %d", f->name.c_str(), bp_err);
    rc = zyn::btree::fail(10, 49);
  }
  unsigned char* d = getblk(f->bf, 0);
  if (d == nullptr) {
    if (rc == 1) rc = zyn::btree::fail(6, 8);
    return rc;
  }
  if (fill_header(d, f->hdr)) {
    if (put_blk(f->bf, d, 1) != 1 && rc == 1) rc = zyn::btree::fail(8, 8);
  } else {
    (void)rlse_blk(f->bf, d);  // unchanged: nothing to write
  }
  return rc;
}

// Frees a handle; with the file's last handle the pool releases the file.
int close_handle(CBTREE* h) {
  CBFILE* f = h->file;
  drop_handle(h);
  if (--f->use > 0) return 1;
  int rc = 1;
  if (bp_release(f->bf) != 1) rc = zyn::btree::fail(11, 18);
  drop_file(f);
  return rc;
}

// Sets the cursor to (blk, idx) of a leaf and reads the entry's value.
int cursor_to(CBTREE* h, int32_t blk, int idx, int32_t* value, int con) {
  zyn::btree::Blk b;
  if (b.fetch(h->file, blk, con) != 0) return -1;
  zyn::btree::Node n = b.node();
  if (!n.leaf() || idx < 0 || idx >= n.n()) return zyn::btree::fail(16, con);
  h->status = CB_ON_ENTRY;
  h->blk = blk;
  h->idx = idx;
  zyn::btree::memo_entry(h, n, idx);
  if (value != nullptr) *value = n.val(idx);
  return 1;
}

void cursor_off(CBTREE* h, int status) {
  h->status = status;
  h->blk = -1;
  h->idx = -1;
}

// Descent for the pair (key, val), moving the cursor: 1 on the entry found
// or the next greater one (found tells which), -3 when none is greater.
int descend(CBTREE* h, const unsigned char* key, int32_t len, int32_t val, bool* found, int32_t* value) {
  CBFILE* f = h->file;
  *found = false;
  int32_t blk = f->hdr[H_ROOT];
  if (blk == 0) {
    cursor_off(h, CB_AFTER_LAST);
    return CB_AFTER_LAST;
  }
  // A pair above the tree's highest entry: the descent would end after the
  // last leaf's entries, which the last leaf itself confirms.
  if (zyn::btree::above_tail(h, key, len, val) && f->hdr[H_LASTLEAF] >= 1 && f->hdr[H_LASTLEAF] <= f->hdr[H_LAST]) {
    const int err = cb_err, con = cb_con;  // a failed fetch here is met again below
    zyn::btree::Blk b;
    if (b.fetch(f, f->hdr[H_LASTLEAF], 20) == 0) {
      const zyn::btree::Node n = b.node();
      if (n.leaf() && n.right() == 0 && n.n() > 0 &&
          zyn::btree::cmp_entry(h, key, len, val, n, n.n() - 1) > 0) {
        cursor_off(h, CB_AFTER_LAST);
        return CB_AFTER_LAST;
      }
    } else {
      cb_err = err;
      cb_con = con;
    }
  }
  f->path_at = 0;
  f->path.clear();
  for (int depth = 0; depth <= f->hdr[H_HEIGHT]; ++depth) {
    zyn::btree::Blk b;
    if (b.fetch(f, blk, 20) != 0) return -1;
    zyn::btree::Node n = b.node();
    if (n.released()) return zyn::btree::fail(20, 20);
    zyn::btree::Search s = zyn::btree::search_node(h, n, key, len, val);
    if (n.leaf()) {
      f->path_leaf = blk;
      f->path_at = f->changed;
      if (n.right() == 0 && n.n() > 0) zyn::btree::note_tail(f, n, n.n() - 1);
      if (s.pos < n.n()) {
        *found = s.found;
        h->status = CB_ON_ENTRY;
        h->blk = blk;
        h->idx = s.pos;
        zyn::btree::memo_entry(h, n, s.pos);
        if (value != nullptr) *value = n.val(s.pos);
        return 1;
      }
      int32_t right = n.right();
      b.release();
      if (right == 0) {
        cursor_off(h, CB_AFTER_LAST);
        return CB_AFTER_LAST;
      }
      return cursor_to(h, right, 0, value, 20);
    }
    if (n.count() < 0) return zyn::btree::fail(6, 20);
    const int pos = s.found ? s.pos : s.pos - 1;
    blk = pos >= 0 ? n.child(pos) : n.low();
    f->path.push_back({b.no(), pos, blk, pos <= 0 ? n.low() : n.child(pos - 1)});
  }
  LPDIAG("ZYNEXE", "b", 1, "descent in %s deeper than the height %d", f->name.c_str(), f->hdr[H_HEIGHT]);
  return zyn::btree::fail(6, 20);
}

// The start of a read at the cursor: sets cb_fcn to fcn and checks the
// handle.  CB_ON_ENTRY when the read goes on; -1 for a bad handle, or the
// cursor's status when it stands on no entry.
int cursor_read(CBTREE* h, int fcn) {
  cb_fcn = fcn;
  if (!zyn::btree::handle_ok(h)) return -1;
  return h->status;
}

// Fetches the leaf under a cursor that stands on an entry into b.  Returns 0,
// or -1 with cb_con con: the fetch failed (cb_err 6) or the cursor's index is
// outside the node (cb_err 16).
int fetch_cursor_leaf(CBTREE* h, zyn::btree::Blk& b, int con) {
  if (b.fetch(h->file, h->blk, con) != 0) return -1;
  const zyn::btree::Node n = b.node();
  if (!n.leaf() || h->idx < 0 || h->idx >= n.n()) return zyn::btree::fail(16, con);
  return 0;
}

}  // namespace

namespace zyn::btree {

int fail(int err, int con) {
  cb_err = err;
  cb_con = con;
  return -1;
}

BUFPOOL* pool() { return g_pool; }
int32_t pool_blksize() { return g_blksize; }

const std::vector<std::unique_ptr<CBTREE>>& all_handles() { return g_handles; }

bool handle_ok(CBTREE* h) {
  if (h != nullptr && h == g_last_ok) return true;
  bool known = h != nullptr &&
               std::any_of(g_handles.begin(), g_handles.end(), [h](const auto& p) { return p.get() == h; });
  if (!known) {
    fail(15, 10);
    return false;
  }
  if (!file_ok(h->file)) {
    fail(14, 10);
    return false;
  }
  g_last_ok = h;
  return true;
}

bool node_sound(const Node& n, int32_t last) {
  const int32_t b = n.bsize();
  int32_t w0 = n.word0();
  if (w0 == 0) return true;  // released: only its chain word is used
  if (w0 != -1 && (w0 < 1 || w0 > last)) return false;
  if (n.left() < 0 || n.left() > last || n.right() < 0 || n.right() > last) return false;
  int32_t cnt = n.count();
  int es = n.es();
  if (cnt < (w0 == -1 ? 0 : -1) || cnt > (b - kNodeHead) / es) return false;
  int32_t ks = n.kstart();
  if (ks < kNodeHead + n.n() * es || ks > b) return false;
  // Keys packed against the block end in directory order, a copy shared
  // only by neighbours with the same offset and length: the key bytes in use
  // are then exactly those from the key area start on.
  int32_t next = b;
  for (int i = n.n() - 1; i >= 0; --i) {
    int32_t off = n.koff(i), len = n.klen(i);
    if (len < 0 || off < ks || off > b || len > b - off) return false;
    bool shared = len > 0 && i + 1 < n.n() && off == n.koff(i + 1) && len == n.klen(i + 1);
    if (off != (shared ? next : next - len)) return false;
    next = off;
    if (w0 != -1 && (n.child(i) < 1 || n.child(i) > last)) return false;
  }
  if (ks != (n.n() > 0 ? next : b)) return false;
  return true;
}

int Blk::fetch(CBFILE* f, int32_t no, int con) {
  release();
  if (no < 1 || no > f->hdr[H_LAST]) {
    LPDIAG("ZYNEXE", "b", 1, "block %d of %s outside the file (last block %d)", no, f->name.c_str(),
           f->hdr[H_LAST]);
    return fail(6, con);
  }
  int fresh = 0;
  unsigned char* d = bp_getblk(f->bf, no, &fresh);
  if (d == nullptr) return fail(6, con);
  f_ = f;
  d_ = d;
  no_ = no;
  dirty_ = false;
  // A block read from the file is checked once; blocks in the pool were
  // checked when read or made by this module.
  if (fresh && !node_sound(node(), f->hdr[H_LAST])) {
    LPDIAG("ZYNEXE", "b", 1, "block %d of %s is not a sound node", no, f->name.c_str());
    (void)bp_drop(f->bf, d);  // the next fetch reads and checks it again
    d_ = nullptr;
    return fail(6, con);
  }
  return 0;
}

int Blk::put() {
  if (d_ == nullptr) return -1;
  int rc = put_blk(f_->bf, d_, 0);
  d_ = nullptr;
  dirty_ = false;
  return rc;
}

void Blk::release() {
  if (d_ == nullptr) return;
  // Giving a block back only fails for an unknown file or buffer, which the
  // pool reports through bp_err; there is nothing left to undo here.
  if (dirty_) (void)put_blk(f_->bf, d_, 0);
  else (void)rlse_blk(f_->bf, d_);
  d_ = nullptr;
  dirty_ = false;
}

int cmp_entry(const CBTREE* h, const unsigned char* key, int32_t len, int32_t val, const Node& n, int i) {
  int c = sign(h->cmp(key, len, n.key(i), n.klen(i)));
  if (c != 0) return c;
  int32_t v = n.val(i);
  return val < v ? -1 : val > v ? 1 : 0;
}

Search search_node(const CBTREE* h, const Node& n, const unsigned char* key, int32_t len, int32_t val) {
  Search s;
  int cnt = n.count();
  if (cnt < 1) return s;
  int lo = 0, hi = cnt - 1, mid = 0, c = 1;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    c = cmp_entry(h, key, len, val, n, mid);
    if (c == 0) {
      s.found = true;
      s.pos = mid;
      return s;
    }
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  s.pos = c > 0 ? mid + 1 : mid;
  return s;
}

int B_pos_nextkey(CBTREE* h, int32_t* value) {
  switch (h->status) {
    case CB_AFTER_LAST:
      return CB_AFTER_LAST;
    case CB_BEFORE_FIRST: {
      int32_t first = h->file->hdr[H_FIRST];
      if (first == 0) {
        cursor_off(h, CB_AFTER_LAST);
        return CB_AFTER_LAST;
      }
      return cursor_to(h, first, 0, value, 16);
    }
    default:
      break;
  }
  // The leaf of the last step, while its buffer still holds it, is read
  // where it lies: the same bytes a fetch would give.
  Blk b;
  Node n;
  CBFILE* f = h->file;
  if (h->leaf_data != nullptr && h->leaf_blk == h->blk && h->leaf_epoch == bp_epoch() && h->blk >= 1 &&
      h->blk <= f->hdr[H_LAST]) {
    n = Node(h->leaf_data, f->hdr[H_BLKSIZE]);
  } else {
    if (b.fetch(f, h->blk, 16) != 0) return -1;
    n = b.node();
    h->leaf_epoch = bp_epoch();
    h->leaf_blk = h->blk;
    h->leaf_data = n.data();
  }
  if (!n.leaf()) return fail(16, 16);
  if (h->idx + 1 < n.n()) {
    h->idx += 1;
    memo_entry(h, n, h->idx);
    if (value != nullptr) *value = n.val(h->idx);
    return 1;
  }
  int32_t right = n.right();
  b.release();
  if (right == 0) {
    cursor_off(h, CB_AFTER_LAST);
    return CB_AFTER_LAST;
  }
  return cursor_to(h, right, 0, value, 16);
}

}  // namespace zyn::btree

using zyn::btree::Blk;
using zyn::btree::fail;
using zyn::btree::Node;

namespace {
int ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
}  // namespace

extern "C" {

int cb_defcmp(const void* key1, int len1, const void* key2, int len2) {
  if (len1 <= 0 || len2 <= 0) return len1 > 0 ? 1 : len2 > 0 ? -1 : 0;
  const auto* a = static_cast<const unsigned char*>(key1);
  const auto* b = static_cast<const unsigned char*>(key2);
  int n = std::min(len1, len2);
  int i = 0;
  // Keys of one index share long leading runs: equal words are stepped over
  // eight bytes at a time.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    if (a[i] == b[i]) continue;
    // ASCII bytes (digits, signs and letters of the keys) are lowered here;
    // only other bytes go through the library's tolower.
    int x = a[i] < 0x80 ? ascii_lower(a[i]) : std::tolower(a[i]);
    int y = b[i] < 0x80 ? ascii_lower(b[i]) : std::tolower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return len1 < len2 ? -1 : len1 > len2 ? 1 : 0;
}

int cbinit(int nbufs, int blksize) {
  cb_fcn = CB_FCN_INIT;
  if (g_pool != nullptr) return fail(4, 4);
  if (nbufs == 0) nbufs = 100;
  if (nbufs < 4) nbufs = 4;
  if (blksize == 0 || blksize < 32) blksize = kDefBlock;
  BUFPOOL* p = bp_create(blksize, nbufs);
  if (p == nullptr) return fail(5, 4);
  g_pool = p;
  g_nbufs = nbufs;
  g_blksize = blksize;
  return 1;
}

int cbexit(void) {
  cb_fcn = CB_FCN_EXIT;
  clear_triple();
  if (g_pool == nullptr) return fail(3, 3);
  int rc = 1;
  int err = 0, con = 0;
  while (!g_handles.empty()) {
    CBTREE* h = g_handles.back().get();
    {
      FcnScope inner(CB_FCN_CLOSE);
      if (flush_file(h->file) != 1 && rc == 1) {
        rc = -1;
        err = cb_err;
        con = cb_con;
      }
      // The handle leaves the list even when its flush failed.
      if (close_handle(h) != 1 && rc == 1) {
        rc = -1;
        err = cb_err;
        con = cb_con;
      }
    }
  }
  if (free_pool(g_pool) != 1 && rc == 1) {
    rc = -1;
    err = 4;
    con = 5;
  }
  g_pool = nullptr;
  g_nbufs = 0;
  g_blksize = 0;
  if (rc != 1) return fail(err, con);
  return 1;
}

int cbclose(CBTREE* h) {
  cb_fcn = CB_FCN_CLOSE;
  clear_triple();
  if (!zyn::btree::handle_ok(h)) return -1;
  {
    FcnScope inner(CB_FCN_FLUSH);
    if (flush_file(h->file) != 1) return -1;  // the handle stays open
  }
  return close_handle(h);
}

int cbflush(CBTREE* h) {
  cb_fcn = CB_FCN_FLUSH;
  clear_triple();
  if (!zyn::btree::handle_ok(h)) return -1;
  return flush_file(h->file);
}

CBTREE* cbopen(const char* name, cb_cmpfn cmp) {
  cb_fcn = CB_FCN_OPEN;
  clear_triple();
  if (g_pool == nullptr) {
    fail(3, 2);
    return nullptr;
  }
  if (name == nullptr) {
    fail(2, 2);
    return nullptr;
  }
  CBFILE* f = find_file(name);
  if (f == nullptr) {
    // The same file under another name must share the open file: a second
    // pool record would wait for this process's own lock forever.
    if (bfile* open = bp_find_open(name); open != nullptr) {
      for (auto& g : g_files)
        if (g->bf == open) f = g.get();
    }
  }
  bool made = false;
  if (f == nullptr) {
    auto nf = std::unique_ptr<CBFILE>(new (std::nothrow) CBFILE);
    if (!nf) {
      fail(5, 6);
      return nullptr;
    }
    nf->name = name;
    f = nf.get();
    g_files.push_back(std::move(nf));
    made = true;
  }
  CBTREE* h = new_handle(f, cmp);
  if (h == nullptr) {
    if (made) drop_file(f);
    fail(5, 11);
    return nullptr;
  }
  if (f->use > 0) {
    ++f->use;
    return h;
  }
  auto undo = [&](int err, int con) {
    drop_handle(h);
    drop_file(f);
    fail(err, con);
    return nullptr;
  };
  bfile* bf = bp_open(name, g_pool);
  if (bf == nullptr) return undo(bp_err == BP_ERR_BLKSIZE ? 13 : 2, 2);
  f->bf = bf;
  unsigned char* d = getblk(bf, 0);
  if (d == nullptr) {
    (void)bp_release(bf);  // nothing written yet; the open fails as a whole
    return undo(6, 7);
  }
  int32_t w[H_WORDS];
  for (int i = 0; i < H_WORDS; ++i) w[i] = zyn::btree::get32(d + 4 * i);
  bool check_ok = zyn::btree::get32(d + 28) == zyn::btree::check_word(d);
  (void)rlse_blk(bf, d);  // read only
  if (!check_ok || !header_sound(w, bp_fileblksize(bf))) {
    LPDIAG("ZYNEXE", "b", 1, "cbopen : header of %s is corrupted", name);
    (void)bp_release(bf);  // nothing written; the open fails as a whole
    return undo(12, 7);
  }
  std::copy(w, w + H_WORDS, f->hdr);
  f->use = 1;
  return h;
}

CBTREE* cbcreate(const char* name, cb_cmpfn cmp, int blksize) {
  cb_fcn = CB_FCN_CREATE;
  clear_triple();
  if (blksize == 0) blksize = kDefBlock;
  if (blksize < kMinBlock) blksize = kMinBlock;
  if (blksize > g_blksize) {
    fail(13, 9);
    return nullptr;
  }
  if (g_pool == nullptr) {
    fail(3, 1);
    return nullptr;
  }
  if (name == nullptr || find_file(name) != nullptr || bp_find_open(name) != nullptr) {
    // Re-creating a file this process has open would truncate it under its
    // own handles.
    LPDIAG("ZYNEXE", "b", 1, "cbcreate : %s is open in this process", name != nullptr ? name : "(null)");
    fail(1, 1);
    return nullptr;
  }
  auto nf = std::unique_ptr<CBFILE>(new (std::nothrow) CBFILE);
  if (!nf) {
    fail(5, 6);
    return nullptr;
  }
  nf->name = name;
  CBFILE* f = nf.get();
  g_files.push_back(std::move(nf));
  CBTREE* h = new_handle(f, cmp);
  if (h == nullptr) {
    drop_file(f);
    fail(5, 11);
    return nullptr;
  }
  auto undo = [&](int err, int con) {
    if (f->bf != nullptr) (void)bp_release(f->bf);  // the create fails as a whole
    drop_handle(h);
    drop_file(f);
    fail(err, con);
    return nullptr;
  };
  int werr = 0;
  bfile* bf = bp_create_file(name, g_pool, blksize, &werr);
  if (bf == nullptr) {
    if (werr == 1) return undo(1, 1);
    if (werr == 2) return undo(8, 1);
    return undo(bp_err == BP_ERR_BLKSIZE ? 13 : 2, 2);
  }
  f->bf = bf;
  f->hdr[H_BLKSIZE] = blksize;
  unsigned char* d = bp_newblk(bf, 0);
  if (d == nullptr) return undo(7, 9);
  (void)fill_header(d, f->hdr);
  if (put_blk(bf, d, 1) != 1) return undo(8, 9);
  f->use = 1;
  return h;
}

int cbtail(CBTREE* h, int32_t* value) {
  cb_fcn = CB_FCN_TAIL;
  if (!zyn::btree::handle_ok(h)) return -1;
  h->moved = zyn::btree::tick();
  int32_t last = h->file->hdr[H_LASTLEAF];
  if (last == 0) {
    cursor_off(h, CB_BEFORE_FIRST);
    return CB_BEFORE_FIRST;
  }
  Blk b;
  if (b.fetch(h->file, last, 14) != 0) return -1;
  Node n = b.node();
  if (!n.leaf() || n.n() < 1) return fail(16, 14);
  h->status = CB_ON_ENTRY;
  h->blk = last;
  h->idx = n.n() - 1;
  if (value != nullptr) *value = n.val(h->idx);
  return 1;
}

int cbnext(CBTREE* h, int32_t* value) {
  cb_fcn = CB_FCN_NEXT;
  if (!zyn::btree::handle_ok(h)) return -1;
  h->moved = zyn::btree::tick();
  return zyn::btree::B_pos_nextkey(h, value);
}

int cbnext_first(CBTREE* h, int32_t* value, unsigned char* first) {
  const int rc = cbnext(h, value);
  if (rc != 1) return rc;
  // The step left the entry in the memo.
  if (h->memo_at == zyn::btree::stamp_of(h)) {
    cb_fcn = CB_FCN_KEY;
    *first = h->memo_len > 0 ? h->memo_key[0] : 0;
    return 1;
  }
  return cbkey(h, first, 1);
}

int cbprev(CBTREE* h, int32_t* value) {
  cb_fcn = CB_FCN_PREV;
  if (!zyn::btree::handle_ok(h)) return -1;
  h->moved = zyn::btree::tick();
  if (h->status == CB_BEFORE_FIRST) return CB_BEFORE_FIRST;
  if (h->status == CB_AFTER_LAST) {
    int rc = cbtail(h, value);
    cb_fcn = CB_FCN_PREV;
    if (rc == -1) cb_con = 17;
    return rc;
  }
  Blk b;
  if (b.fetch(h->file, h->blk, 17) != 0) return -1;
  Node n = b.node();
  if (!n.leaf()) return fail(16, 17);
  if (h->idx - 1 >= 0 && h->idx - 1 < n.n()) {
    h->idx -= 1;
    if (value != nullptr) *value = n.val(h->idx);
    return 1;
  }
  int32_t left = n.left();
  int32_t from = h->blk;
  b.release();
  if (left == 0) {
    cursor_off(h, CB_BEFORE_FIRST);
    return CB_BEFORE_FIRST;
  }
  Blk lb;
  if (lb.fetch(h->file, left, 17) != 0 || !lb.node().leaf() || lb.node().n() < 1) {
    if (lb.held()) fail(6, 17);
    lb.release();
    h->blk = from;  // back to entry 0 of the node it came from
    h->idx = 0;
    return -1;
  }
  Node ln = lb.node();
  h->blk = left;
  h->idx = ln.n() - 1;
  if (value != nullptr) *value = ln.val(h->idx);
  return 1;
}

int cbcurr(CBTREE* h, int32_t* value) {
  if (const int st = cursor_read(h, CB_FCN_CURR); st != CB_ON_ENTRY) return st;
  if (h->memo_at == zyn::btree::stamp_of(h)) {
    if (value != nullptr) *value = h->memo_val;
    return 1;
  }
  Blk b;
  if (fetch_cursor_leaf(h, b, 13) != 0) return -1;
  const Node n = b.node();
  if (value != nullptr) *value = n.val(h->idx);
  return 1;
}

int cbkey(CBTREE* h, void* buf, int bufsize) {
  if (const int st = cursor_read(h, CB_FCN_KEY); st != CB_ON_ENTRY) return st;
  if (h->memo_at == zyn::btree::stamp_of(h) && (h->memo_len <= CBTREE::kMemoKey || bufsize <= CBTREE::kMemoKey)) {
    const int len = h->memo_len;
    const int copy = std::min({len, std::max(bufsize, 0), CBTREE::kMemoKey});
    if (copy > 0) std::memcpy(buf, h->memo_key, static_cast<size_t>(copy));
    if (len < bufsize) static_cast<unsigned char*>(buf)[len] = 0;
    return 1;
  }
  Blk b;
  if (fetch_cursor_leaf(h, b, 15) != 0) return -1;
  const Node n = b.node();
  int len = n.klen(h->idx);
  int copy = std::min(len, std::max(bufsize, 0));
  if (copy > 0) std::memcpy(buf, n.key(h->idx), static_cast<size_t>(copy));
  if (len < bufsize) static_cast<unsigned char*>(buf)[len] = 0;
  return 1;
}

int cbkeylen(CBTREE* h, int* len) {
  if (const int st = cursor_read(h, CB_FCN_KEYLEN); st != CB_ON_ENTRY) return st;
  if (h->memo_at == zyn::btree::stamp_of(h)) {
    if (len != nullptr) *len = h->memo_len;
    return 1;
  }
  Blk b;
  if (fetch_cursor_leaf(h, b, 15) != 0) return -1;
  const Node n = b.node();
  if (len != nullptr) *len = n.klen(h->idx);
  return 1;
}

int cbfind(CBTREE* h, const void* key, int keylen, int32_t* value) {
  cb_fcn = CB_FCN_FIND;
  if (!zyn::btree::handle_ok(h)) return -1;
  h->moved = zyn::btree::tick();
  if (keylen < 0 || (key == nullptr && keylen > 0)) return fail(21, 20);
  const auto* k = static_cast<const unsigned char*>(key);
  bool found = false;
  int32_t v = 0;
  int rc = descend(h, k, keylen, 0, &found, &v);
  if (rc != 1) return rc;
  if (value != nullptr) *value = v;
  // The entry reached is the handle's memo (a short key): no second fetch.
  if (h->memo_at == zyn::btree::stamp_of(h) && h->memo_len <= CBTREE::kMemoKey)
    return zyn::btree::sign(h->cmp(k, keylen, h->memo_key, h->memo_len)) == 0 ? CB_FOUND : CB_NEXT_GREATER;
  Blk b;
  if (b.fetch(h->file, h->blk, 19) != 0) return -1;
  Node n = b.node();
  return zyn::btree::sign(h->cmp(k, keylen, n.key(h->idx), n.klen(h->idx))) == 0 ? CB_FOUND : CB_NEXT_GREATER;
}

int cbfindval(CBTREE* h, const void* key, int keylen, int32_t* value) {
  cb_fcn = CB_FCN_FINDVAL;
  if (!zyn::btree::handle_ok(h)) return -1;
  h->moved = zyn::btree::tick();
  if (keylen < 0 || (key == nullptr && keylen > 0) || value == nullptr) return fail(21, 20);
  const auto* k = static_cast<const unsigned char*>(key);
  bool found = false;
  int32_t want = *value;
  int32_t v = 0;
  int rc = descend(h, k, keylen, want, &found, &v);
  if (rc != 1) return rc;
  *value = v;
  return found ? CB_FOUND : CB_NEXT_GREATER;
}

int cbmark(CBTREE* h) {
  cb_fcn = CB_FCN_MARK;
  if (!zyn::btree::handle_ok(h)) return -1;
  h->mstatus = h->status;
  h->mblk = h->blk;
  h->midx = h->idx;
  return 1;
}

int cbreset(CBTREE* h, int32_t* value) {
  cb_fcn = CB_FCN_RESET;
  if (!zyn::btree::handle_ok(h)) return -1;
  h->moved = zyn::btree::tick();
  if (h->mstatus == -1) return fail(22, 50);
  int ps = h->status;
  int32_t pb = h->blk;
  int pi = h->idx;
  h->status = h->mstatus;
  h->blk = h->mblk;
  h->idx = h->midx;
  if (h->status != CB_ON_ENTRY) return h->status;
  Blk b;
  if (b.fetch(h->file, h->blk, 50) != 0 || !b.node().leaf() || h->idx < 0 || h->idx >= b.node().n()) {
    if (b.held()) fail(16, 50);
    h->status = ps;
    h->blk = pb;
    h->idx = pi;
    return -1;
  }
  if (value != nullptr) *value = b.node().val(h->idx);
  return 1;
}

int cbnbufs(void) {
  cb_fcn = CB_FCN_NBUFS;
  return g_pool != nullptr ? bp_nbufs(g_pool) : 0;
}

int cbblksize(void) {
  cb_fcn = CB_FCN_BLKSIZE;
  return g_blksize;
}

uint64_t cbstamp(CBTREE* h) {
  if (!zyn::btree::handle_ok(h)) return 0;
  return zyn::btree::stamp_of(h);
}

int cbfd(CBTREE* h) {
  if (!zyn::btree::handle_ok(h)) return -1;
  return bp_fd(h->file->bf);
}

int cbaddbufs(int n) {
  cb_fcn = CB_FCN_ADDBUFS;
  if (g_pool == nullptr) {
    fail(3, 4);
    return 0;
  }
  int added = bp_addbufs(g_pool, n);
  g_nbufs = bp_nbufs(g_pool);
  if (added < n) fail(5, 4);
  return added;
}

int cbdelbufs(int n) {
  cb_fcn = CB_FCN_DELBUFS;
  if (g_pool == nullptr) {
    fail(3, 4);
    return 0;
  }
  int room = bp_nbufs(g_pool) - 4;
  int removed = bp_delbufs(g_pool, std::min(n, std::max(room, 0)));
  g_nbufs = bp_nbufs(g_pool);
  return removed;
}

int32_t B_get_low_path(CBFILE* f, int32_t blk) {
  int fresh = 0;
  unsigned char* d = blk >= 1 && blk <= f->hdr[H_LAST] ? bp_getblk(f->bf, blk, &fresh) : nullptr;
  if (d == nullptr) {
    LPDIAG("ZYNEXE", "b", 1, "B_get_low_path : get_blk failed !");
    fail(6, 24);
    return -2;
  }
  if (fresh && !zyn::btree::node_sound(Node(d, f->hdr[H_BLKSIZE]), f->hdr[H_LAST])) {
    LPDIAG("ZYNEXE", "b", 1, "block %d of %s is not a sound node", blk, f->name.c_str());
    (void)bp_drop(f->bf, d);  // read and checked again next time
    fail(6, 24);
    return -2;
  }
  int32_t w0 = zyn::btree::get32(d);
  if (rlse_blk(f->bf, d) != 1) {
    LPDIAG("ZYNEXE", "b", 1, "B_get_low_path : rlse_blk failed !");
    fail(9, 24);
    return -2;
  }
  return w0;
}

}  // extern "C"
