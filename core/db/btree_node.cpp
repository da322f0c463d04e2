// B-tree node primitives: storing and removing directory entries with key
// sharing, canonical relayout, fit tests, the cursor rules, block allocation
// and release, and the lowest entry of a subtree.
//
// A node's key bytes are always in canonical form: in directory order, packed
// against the block end, neighbouring byte-equal keys sharing one copy.
// Single stores and removals move bytes in place (the common cases); the rare
// case where a store separates two entries that shared a key, or a removal
// brings two byte-equal keys together, is rebuilt with layout(), which gives
// the same canonical form.  Freed directory slots and key bytes are zeroed.
//
// Cursor rules (every handle of the file, cursor and mark): a store in a leaf
// moves cursors at or after its position up by one; a removal leaves cursors
// on the removed entry at their index (the following entry), or moves them to
// entry 0 of the right neighbour (status -3 without one); a moved entry takes
// its cursors along.
//
// Uses: the buffer pool and the module's shared definitions (btree_int.h).
#include <algorithm>
#include <bit>
#include <cassert>

#include "core/base/lpdiag.h"
#include "core/db/btree_int.h"

namespace zyn::btree {

namespace {

bool ent_same(const Ent& a, const Ent& b) { return a.key == b.key; }

// Two entries share one key copy: same offset and length, and a key.
bool shares(const Node& n, int i, int j) {
  return n.klen(i) > 0 && n.koff(i) == n.koff(j) && n.klen(i) == n.klen(j);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The leaf case of shift_koffs with 32-byte words where the processor has
// them: eight entries (24 words, offsets in words 0, 3, ..., 21) a round.
// Returns the entries done.
__attribute__((target("avx2"))) int shift_leaf_wide(unsigned char* p, int count, uint32_t d) {
  using W = uint32_t __attribute__((vector_size(32)));
  const W a{d, 0, 0, d, 0, 0, d, 0}, b{0, d, 0, 0, d, 0, 0, d}, c{0, 0, d, 0, 0, d, 0, 0};
  int i = 0;
  for (; i + 8 <= count; i += 8, p += 8 * kLeafEntry) {
    W x, y, z;
    std::memcpy(&x, p, 32);
    std::memcpy(&y, p + 32, 32);
    std::memcpy(&z, p + 64, 32);
    x += a;
    y += b;
    z += c;
    std::memcpy(p, &x, 32);
    std::memcpy(p + 32, &y, 32);
    std::memcpy(p + 64, &z, 32);
  }
  return i;
}
// The same for inner entries: two entries (offset in word 0 of each) a word.
__attribute__((target("avx2"))) int shift_inner_wide(unsigned char* p, int count, uint32_t d) {
  using W = uint32_t __attribute__((vector_size(32)));
  const W a{d, 0, 0, 0, d, 0, 0, 0};
  int i = 0;
  for (; i + 2 <= count; i += 2, p += 2 * kInnerEntry) {
    W x;
    std::memcpy(&x, p, 32);
    x += a;
    std::memcpy(p, &x, 32);
  }
  return i;
}
bool wide_words() {
  static const bool on = __builtin_cpu_supports("avx2");
  return on;
}
#else
int shift_leaf_wide(unsigned char*, int, uint32_t) { return 0; }
int shift_inner_wide(unsigned char*, int, uint32_t) { return 0; }
bool wide_words() { return false; }
#endif

// Moves the key offsets of directory entries 0..count-1 by delta: one pass
// over the directory with its entry size (every store and removal of a key
// that is not last runs it).
void shift_koffs(Node& n, int count, int32_t delta) {
  const int es = n.es();
  unsigned char* p = n.dir(0);
  int i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (wide_words()) {
      i = es == kLeafEntry ? shift_leaf_wide(p, count, static_cast<uint32_t>(delta))
                           : shift_inner_wide(p, count, static_cast<uint32_t>(delta));
      p += i * es;
    }
    // The directory's words are little-endian like the machine's: sixteen
    // bytes are added to at once, the offset being every entry's first word
    // (words 0, 3, 6, 9 of four leaf entries; word 0 of an inner entry).
    using V = uint32_t __attribute__((vector_size(16)));
    const auto d = static_cast<uint32_t>(delta);
    if (es == kLeafEntry) {
      const V a{d, 0, 0, d}, b{0, 0, d, 0}, c{0, d, 0, 0};
      for (; i + 4 <= count; i += 4, p += 4 * kLeafEntry) {
        V x, y, z;
        std::memcpy(&x, p, 16);
        std::memcpy(&y, p + 16, 16);
        std::memcpy(&z, p + 32, 16);
        x += a;
        y += b;
        z += c;
        std::memcpy(p, &x, 16);
        std::memcpy(p + 16, &y, 16);
        std::memcpy(p + 32, &z, 16);
      }
    } else {
      const V a{d, 0, 0, 0};
      for (; i < count; ++i, p += kInnerEntry) {
        V x;
        std::memcpy(&x, p, 16);
        x += a;
        std::memcpy(p, &x, 16);
      }
    }
  }
  for (; i < count; ++i, p += es) put32(p, get32(p) + delta);
}

void write_dir(Node& n, int i, int32_t off, int32_t len, int32_t val, int32_t child) {
  unsigned char* p = n.dir(i);
  put32(p, off);
  put32(p + 4, len);
  put32(p + 8, val);
  if (!n.leaf()) put32(p + 12, child);
}

void relayout_with(Node& n, int insert_at, const Ent* add, int remove_at) {
  std::vector<Ent> ents;
  collect(n, 0, n.n() - 1, ents);
  if (remove_at >= 0) ents.erase(ents.begin() + remove_at);
  if (add != nullptr) ents.insert(ents.begin() + insert_at, *add);
  layout(n, ents);
}

template <typename Fn>
void each_position(CBFILE* f, Fn fn) {
  for (const auto& h : all_handles()) {
    if (h->file != f) continue;
    if (h->status == CB_ON_ENTRY) fn(h->status, h->blk, h->idx);
    if (h->mstatus == CB_ON_ENTRY) fn(h->mstatus, h->mblk, h->midx);
  }
}

}  // namespace

int req_size(const Node& n, int pos, const unsigned char* key, int32_t len) {
  int cnt = n.n();
  bool after = pos < cnt && n.same_key(pos, key, len);
  bool before = pos > 0 && n.same_key(pos - 1, key, len);
  if (after || before) return n.es();
  int size = n.es() + len;
  // Separating two entries that share a key gives the lower one its own copy.
  if (pos > 0 && pos < cnt && shares(n, pos - 1, pos)) size += n.klen(pos - 1);
  return size;
}

bool fits(const Node& n, int pos, const unsigned char* key, int32_t len) {
  if (n.leaf() ? n.count() == 0 : n.count() == -1) return true;
  return n.used() + req_size(n, pos, key, len) <= n.bsize();
}

bool fits_low(const Node& n, const Ent& oldlow) {
  if (n.count() == -1) return true;
  return n.used() + req_size(n, 0, oldlow.kp(), oldlow.len()) <= n.bsize();
}

void store_entry(CBFILE* f, int32_t blk, Node& n, int pos, const unsigned char* key, int32_t len, int32_t val,
                 int32_t child) {
  const int cnt = n.n();
  const int es = n.es();
  const int32_t b = n.bsize();
  assert(pos >= 0 && pos <= cnt);
  bool share_after = pos < cnt && n.same_key(pos, key, len);
  bool share_before = pos > 0 && n.same_key(pos - 1, key, len);
  if (!share_after && !share_before && pos > 0 && pos < cnt && shares(n, pos - 1, pos)) {
    Ent e;
    e.key.assign(key, key + len);
    e.val = val;
    e.child = child;
    relayout_with(n, pos, &e, -1);
  } else {
    int32_t off;
    if (share_after) {
      off = n.koff(pos);
    } else if (share_before) {
      off = n.koff(pos - 1);
    } else {
      int32_t top = pos < cnt ? n.koff(pos) : b;
      int32_t ks = n.kstart();
      if (len > 0) {
        // The keys of the entries before pos move down to make room.
        std::memmove(n.data() + ks - len, n.data() + ks, static_cast<size_t>(top - ks));
        shift_koffs(n, pos, -len);
        n.set_kstart(ks - len);
      }
      off = top - len;
      if (len > 0) std::memcpy(n.data() + off, key, static_cast<size_t>(len));
    }
    std::memmove(n.dir(pos + 1), n.dir(pos), static_cast<size_t>((cnt - pos) * es));
    write_dir(n, pos, off, len, val, child);
    n.set_count(cnt + 1);
    if (cnt == 0) n.set_kstart(off);
  }
  assert(n.used() <= b);
  if (n.leaf()) {
    each_position(f, [&](int&, int32_t& cb, int& ci) {
      if (cb == blk && ci >= pos) ++ci;
    });
  }
}

void store_low(Node& n, int32_t child, const Ent& oldlow) {
  if (n.count() >= 0) store_entry(nullptr, 0, n, 0, oldlow.kp(), oldlow.len(), oldlow.val, n.low());
  else n.set_count(0);
  n.set_word0(child);
}

void remove_entry(CBFILE* f, int32_t blk, Node& n, int i) {
  const int cnt = n.n();
  const int es = n.es();
  assert(i >= 0 && i < cnt);
  bool shared = (i > 0 && shares(n, i, i - 1)) || (i + 1 < cnt && shares(n, i, i + 1));
  bool rejoin = i > 0 && i + 1 < cnt && !shared && n.same_key(i - 1, i + 1) && n.klen(i - 1) > 0;
  if (rejoin) {
    relayout_with(n, 0, nullptr, i);
  } else {
    int32_t len = n.klen(i);
    if (!shared && len > 0) {
      int32_t ks = n.kstart();
      int32_t off = n.koff(i);
      std::memmove(n.data() + ks + len, n.data() + ks, static_cast<size_t>(off - ks));
      std::memset(n.data() + ks, 0, static_cast<size_t>(len));
      shift_koffs(n, i, len);
      n.set_kstart(ks + len);
    }
    std::memmove(n.dir(i), n.dir(i + 1), static_cast<size_t>((cnt - 1 - i) * es));
    std::memset(n.dir(cnt - 1), 0, static_cast<size_t>(es));
    n.set_count(cnt - 1);
    if (cnt - 1 == 0) n.set_kstart(n.bsize());
  }
  if (n.leaf() && f != nullptr) {
    const int left = cnt - 1;
    const int32_t right = n.right();
    for (const auto& h : all_handles()) {
      if (h->file != f) continue;
      auto adjust = [&](int& st, int32_t& cb, int& ci) {
        if (st != CB_ON_ENTRY || cb != blk) return;
        if (ci > i) {
          --ci;
        } else if (ci == i && ci >= left) {
          if (right != 0) {
            cb = right;
            ci = 0;
          } else {
            st = CB_AFTER_LAST;
            cb = -1;
            ci = -1;
          }
        }
      };
      adjust(h->status, h->blk, h->idx);
      adjust(h->mstatus, h->mblk, h->midx);
    }
  }
}

void remove_low(Node& n) {
  if (n.count() <= 0) {
    n.set_count(-1);
    return;
  }
  int32_t c = n.child(0);
  remove_entry(nullptr, 0, n, 0);
  n.set_word0(c);
}

void collect(const Node& n, int i, int j, std::vector<Ent>& out) {
  for (int k = i; k <= j; ++k) {
    Ent e;
    e.key.assign(n.key(k), n.key(k) + n.klen(k));
    e.val = n.val(k);
    e.child = n.leaf() ? 0 : n.child(k);
    out.push_back(std::move(e));
  }
}

int layout_used(int es, const std::vector<Ent>& ents) {
  int used = kNodeHead + static_cast<int>(ents.size()) * es;
  for (size_t i = 0; i < ents.size(); ++i) {
    bool shared = i + 1 < ents.size() && !ents[i].key.empty() && ent_same(ents[i], ents[i + 1]);
    if (!shared) used += ents[i].len();
  }
  return used;
}

void layout(Node& n, const std::vector<Ent>& ents) {
  const int32_t b = n.bsize();
  const int cnt = static_cast<int>(ents.size());
  assert(layout_used(n.es(), ents) <= b);
  int32_t off = b;
  std::vector<int32_t> offs(ents.size());
  for (int i = cnt - 1; i >= 0; --i) {
    bool shared = i + 1 < cnt && !ents[i].key.empty() && ent_same(ents[i], ents[i + 1]);
    if (!shared) off -= ents[i].len();
    offs[i] = off;
  }
  int32_t ks = cnt > 0 ? offs[0] : b;
  std::memset(n.data() + kNodeHead, 0, static_cast<size_t>(ks - kNodeHead));
  for (int i = cnt - 1; i >= 0; --i) {
    if (ents[i].len() > 0) std::memcpy(n.data() + offs[i], ents[i].kp(), static_cast<size_t>(ents[i].len()));
  }
  n.set_count(cnt);
  n.set_kstart(ks);
  for (int i = 0; i < cnt; ++i) write_dir(n, i, offs[i], ents[i].len(), ents[i].val, ents[i].child);
}

void layout_range(Node& n, const Node& src, int i, int j) {
  const int32_t b = n.bsize();
  const int cnt = j >= i ? j - i + 1 : 0;
  static auto* kept = new std::vector<int32_t>();  // never freed: used until the process ends
  std::vector<int32_t>& offs = *kept;
  offs.resize(static_cast<size_t>(cnt));
  int32_t off = b;
  for (int k = cnt - 1; k >= 0; --k) {
    const int e = i + k;
    const bool shared = k + 1 < cnt && src.klen(e) > 0 && src.same_key(e, e + 1);
    if (!shared) off -= src.klen(e);
    offs[static_cast<size_t>(k)] = off;
  }
  const int32_t ks = cnt > 0 ? offs[0] : b;
  std::memset(n.data() + kNodeHead, 0, static_cast<size_t>(ks - kNodeHead));
  for (int k = cnt - 1; k >= 0; --k) {
    const int e = i + k;
    if (src.klen(e) > 0) std::memcpy(n.data() + offs[static_cast<size_t>(k)], src.key(e), static_cast<size_t>(src.klen(e)));
  }
  n.set_count(cnt);
  n.set_kstart(ks);
  for (int k = 0; k < cnt; ++k) {
    const int e = i + k;
    write_dir(n, k, offs[static_cast<size_t>(k)], src.klen(e), src.val(e), src.leaf() ? 0 : src.child(e));
  }
}

void init_node(Node& n, int32_t word0, int32_t left, int32_t right, int32_t count) {
  n.set_word0(word0);
  n.set_left(left);
  n.set_right(right);
  n.set_count(count);
  n.set_kstart(n.bsize());
}

void cur_move(CBFILE* f, int32_t from, int i, int32_t to, int j) {
  each_position(f, [&](int&, int32_t& cb, int& ci) {
    if (cb == from && ci == i) {
      cb = to;
      ci = j;
    }
  });
}

void cur_move_range(CBFILE* f, int32_t from, int first, int32_t to, int delta) {
  each_position(f, [&](int&, int32_t& cb, int& ci) {
    if (cb == from && ci >= first) {
      cb = to;
      ci += delta;
    }
  });
}

int alloc_block(CBFILE* f, Blk& out) {
  const int32_t b = f->hdr[H_BLKSIZE];
  if (int32_t fb = f->hdr[H_FREE]; fb != 0) {
    if (out.fetch(f, fb, 23) != 0) return -1;
    Node n = out.node();
    int32_t next = n.left();
    if (!n.released() || next < 0 || next > f->hdr[H_LAST] || next == fb) {
      LPDIAG("ZYNEXE", "b", 1, "free chain of %s broken at block %d", f->name.c_str(), fb);
      out.release();
      return fail(6, 23);
    }
    f->hdr[H_FREE] = next;
    return 0;
  }
  int32_t no = f->hdr[H_LAST] + 1;
  if ((static_cast<int64_t>(no) + 1) * b - 1 > INT32_MAX) {
    LPDIAG("ZYNEXE", "b", 1, "%s is full (%d blocks of %d bytes)", f->name.c_str(), no, b);
    return fail(8, 23);
  }
  unsigned char* d = bp_newblk(f->bf, no);
  if (d == nullptr) return fail(7, 23);
  if (put_blk(f->bf, d, 1) != 1) return fail(8, 23);
  f->hdr[H_LAST] = no;
  return out.fetch(f, no, 23);
}

int lowest(CBFILE* f, int32_t blk, Ent& out, int con) {
  for (int depth = 0; depth <= f->hdr[H_HEIGHT]; ++depth) {
    Blk b;
    if (b.fetch(f, blk, con) != 0) return -1;
    Node n = b.node();
    if (n.released()) return fail(20, con);
    if (n.leaf()) {
      if (n.n() < 1) return fail(6, con);
      out.key.assign(n.key(0), n.key(0) + n.klen(0));
      out.val = n.val(0);
      return 0;
    }
    if (n.count() < 0) return fail(6, con);
    blk = n.low();
  }
  return fail(6, con);
}

int right_of(CBFILE* f, int32_t blk, int32_t* right, int con) {
  Blk b;
  if (b.fetch(f, blk, con) != 0) return -1;
  *right = b.node().right();
  return 0;
}

int child_pos(const Node& p, int32_t c) {
  if (p.count() >= 0 && p.low() == c) return -1;
  const int n = p.n();
  int i = 0;
  if (std::endian::native == std::endian::little && p.es() == kInnerEntry) {
    // Every push and every added entry looks its child up in the parent, and
    // a changed child is mostly the last one: four entries' child words are
    // compared a round; the first match is then found one by one.
    const unsigned char* d = p.dir(0) + 12;
    const auto want = static_cast<uint32_t>(c);
    for (; i + 4 <= n; i += 4, d += 4 * kInnerEntry) {
      uint32_t w0, w1, w2, w3;
      std::memcpy(&w0, d, 4);
      std::memcpy(&w1, d + kInnerEntry, 4);
      std::memcpy(&w2, d + 2 * kInnerEntry, 4);
      std::memcpy(&w3, d + 3 * kInnerEntry, 4);
      if (((w0 == want) | (w1 == want) | (w2 == want) | (w3 == want)) != 0) break;
    }
  }
  for (; i < n; ++i)
    if (p.child(i) == c) return i;
  return -2;
}

}  // namespace zyn::btree

using zyn::btree::Blk;
using zyn::btree::fail;
using zyn::btree::Node;

extern "C" int B_release_node(CBFILE* f, int32_t blk) {
  Blk b;
  if (b.fetch(f, blk, 32) != 0) return -1;
  Node n = b.node();
  int32_t left = n.left(), right = n.right();
  if (n.leaf()) {
    if (left == 0) f->hdr[H_FIRST] = right;
    if (right == 0) f->hdr[H_LASTLEAF] = left;
  }
  if (left != 0) {
    Blk lb;
    if (lb.fetch(f, left, 32) != 0) return -1;
    Node ln = lb.node();
    ln.set_right(right);
    lb.dirty();
  }
  if (right != 0) {
    Blk rb;
    if (rb.fetch(f, right, 33) != 0) return -1;
    Node rn = rb.node();
    rn.set_left(left);
    rb.dirty();
  }
  n.set_left(f->hdr[H_FREE]);
  n.set_word0(0);
  f->hdr[H_FREE] = blk;
  b.dirty();
  return 1;
}
