// B-tree insert, delete and modify.
//
// Insertion descends to the leaf and stores the entry there; a full node
// first pushes entries into its right and then its left neighbour under the
// same parent, and only then splits, at the point that makes both halves
// about equally full.  A node whose lowest entry changed, or a new node, has
// its parent entry removed or missing; the parent's add_children walks the
// stretch of the child chain around the changed child and gives every child
// without an entry one (its subtree's lowest entry), which may in turn push or
// split the parent.  A root that split gets a new root above it (B_make_root).
//
// Deletion removes the entry from its leaf; an empty leaf is released, a leaf
// below three quarters of its space is merged into its left neighbour when
// both fit (and its right neighbour into it); parents drop the entries of
// released children (rmv_unused_keys) and are compressed the same way; a
// root with a single child is replaced by it.  A delete follows the path of
// the look-up just before it, or of an earlier delete that changed nothing
// but its leaf (a trail), when that leaf holds the entry; two leaves merge
// by laying out their entries in place.  With the short cuts off
// (set_shortcuts) every delete descends and a merge lays out copies of the
// entries: the results and files are the same.
//
// Invariants kept after every operation (cb_check_tree verifies them):
//   1. All leaves have the same depth; every level is chained both ways.
//   2. Each inner entry equals (key bytes and value) the lowest entry of its
//      child's subtree: a deletion or modification that removes a leaf's
//      lowest entry re-stores the one inner entry that repeated it.
//   3. Every node fits its block; a leaf holds at least one entry.
//   4. Cursors (and marks) of every handle of the file stay on their entry
//      while entries move; a removed entry's cursors stand on the entry that
//      followed it.
//   5. Every fetched block is given back before a function returns; at most
//      four blocks are pinned at any time, so the smallest pool suffices.
// There is no undo: a failure midway leaves what was written (the error triple
// says where).
//
// Uses: the node primitives (btree_node.cpp), the buffer pool, trace points.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/btree_int.h"

namespace zyn::btree {
namespace {

struct Ctx {
  CBTREE* h;
  CBFILE* f;
  bool stale = false;  // a leaf lost its lowest entry: one inner entry may repeat it
  // A delete along the path of the last look-up or of an earlier delete
  // (see CBFILE::path and CBFILE::trails): the steps from the root and the
  // request's position in the leaf.
  const CBFILE::Step* path = nullptr;
  size_t path_len = 0;
  int leaf_pos = -1;
  // After a delete: its leaf, and whether the tree kept its shape (the leaf
  // kept entries and merged with no neighbour, and an inner entry that
  // repeated its lost lowest entry was replaced where it stood).
  int32_t leaf = 0;
  bool leaf_only = false;
};

bool grew(int r) { return r == 2 || r == 4 || r == 5; }

int fill_limit(int32_t b) { return static_cast<int>((static_cast<unsigned>(b - kNodeHead) * 3u) / 4u); }

void trace(const char* text) { LPDIAG("ZYNEXE", "b", 1, "%s", text); }

int key_cmp(const Ctx& c, const unsigned char* k1, int32_t l1, const unsigned char* k2, int32_t l2) {
  return sign(c.h->cmp(k1, l1, k2, l2));
}

int pair_cmp(const Ctx& c, const Req& r, const Ent& e) {
  int k = key_cmp(c, r.key, r.klen, e.kp(), e.len());
  if (k != 0) return k;
  return r.val < e.val ? -1 : r.val > e.val ? 1 : 0;
}

// Child of inner node x chosen for pair r, with its position (-1 low child)
// and the child before it (the start of add_children's walk).
struct Pick {
  int32_t child = 0;
  int pos = -1;
  int32_t start = 0;
};
Pick pick_child(const Ctx& c, const Node& x, const unsigned char* key, int32_t len, int32_t val) {
  Search s = search_node(c.h, x, key, len, val);
  Pick p;
  if (s.found) p.pos = s.pos;
  else p.pos = s.pos - 1;
  p.child = p.pos >= 0 ? x.child(p.pos) : x.low();
  p.start = p.pos <= 0 ? x.low() : x.child(p.pos - 1);
  return p;
}

// Position of request r in node n: binary search; in an inner node at
// position 0 the lowest entry under the low child decides whether the
// request becomes the new low child (-1).  *exists: the pair is there.
int req_pos(Ctx& c, const Node& n, const Req& r, int* pos, bool* exists, int con) {
  *exists = false;
  // In the last node of its level a request above the last entry (an
  // ascending insert) goes after it: one comparison instead of the search
  // (a short cut, so that the tests can compare it with the search).
  Search s;
  if (shortcuts() && n.right() == 0 && n.count() >= 1 && cmp_entry(c.h, r.key, r.klen, r.val, n, n.n() - 1) > 0) s.pos = n.n();
  else s = search_node(c.h, n, r.key, r.klen, r.val);
  if (s.found) {
    *exists = true;
    *pos = s.pos;
    return 0;
  }
  *pos = s.pos;
  if (!n.leaf()) {
    if (n.count() < 0) {
      *pos = -1;
    } else if (s.pos == 0) {
      Ent lo;
      if (lowest(c.f, n.low(), lo, con) != 0) return -1;
      int k = pair_cmp(c, r, lo);
      if (k == 0) *exists = true;
      else if (k < 0) *pos = -1;
    }
  }
  return 0;
}

// Equal key next to the position in a leaf (the neighbour leaves included
// when the position is at an end); skip, when given, is an entry that does
// not count (the old entry of a modification).
int dup_error(Ctx& c, const Node& n, int pos, const unsigned char* key, int32_t len, const Ent* skip,
              bool* dup) {
  *dup = false;
  auto is_skip = [&](const Node& m, int i) {
    return skip != nullptr && m.same_key(i, skip->kp(), skip->len()) && m.val(i) == skip->val;
  };
  auto check = [&](const Node& m, int i, int step) {
    while (i >= 0 && i < m.n()) {
      if (key_cmp(c, key, len, m.key(i), m.klen(i)) != 0) return;
      if (!is_skip(m, i)) {
        *dup = true;
        return;
      }
      i += step;
    }
  };
  check(n, pos, 1);
  if (!*dup) check(n, pos - 1, -1);
  if (!*dup && pos >= n.n() && n.right() != 0) {
    Blk rb;
    if (rb.fetch(c.f, n.right(), 21) != 0) return -1;
    check(rb.node(), 0, 1);
  }
  if (!*dup && pos == 0 && n.left() != 0) {
    Blk lb;
    if (lb.fetch(c.f, n.left(), 21) != 0) return -1;
    check(lb.node(), lb.node().n() - 1, -1);
  }
  return 0;
}

// Stores r at pos when it fits (inner position -1: as the new low child).
int try_place(Ctx& c, Blk& nb, int pos, const Req& r, bool* stored) {
  Node n = nb.node();
  *stored = false;
  if (!n.leaf() && pos < 0) {
    Ent old;
    if (n.count() >= 0 && lowest(c.f, n.low(), old, 21) != 0) return -1;
    if (!fits_low(n, old)) return 0;
    store_low(n, r.child, old);
  } else {
    if (!fits(n, pos, r.key, r.klen)) return 0;
    store_entry(c.f, nb.no(), n, pos, r.key, r.klen, r.val, r.child);
  }
  nb.dirty();
  *stored = true;
  return 0;
}

// Removes the entry for child in parent (its lowest entry changed or it is
// to be re-added); nothing when it has none.
int drop_parent_entry(Ctx& c, int32_t parent, int32_t child, int con) {
  Blk pb;
  if (pb.fetch(c.f, parent, con) != 0) return -1;
  Node p = pb.node();
  int q = child_pos(p, child);
  if (q >= 0) {
    remove_entry(nullptr, 0, p, q);
    pb.dirty();
  }
  return 0;
}

// Neighbour of node blk under the same parent: dir +1 right, -1 left; 0 when
// there is none (or the parent does not show it as the chain does).
int sibling(Ctx& c, int32_t parent, int32_t blk, int32_t chain_link, int dir, int32_t* out, int con) {
  *out = 0;
  // No neighbour in the chain (the last node of its level, for an ascending
  // insert): none under the parent either, without looking (a short cut).
  if (chain_link == 0 && shortcuts()) return 0;
  Blk pb;
  if (pb.fetch(c.f, parent, con) != 0) return -1;
  Node p = pb.node();
  int q = child_pos(p, blk);
  if (q == -2) return 0;
  int32_t s = 0;
  if (dir > 0 && q < p.n() - 1) s = p.child(q + 1);
  if (dir < 0 && q >= 0) s = q == 0 ? p.low() : p.child(q - 1);
  if (s != 0 && s == chain_link) *out = s;
  return 0;
}

// Pushes entries from the end of node N (pinned in nb) into the start of its
// right neighbour.  Returns 5 (request stored), 4 (entries moved), 0
// (nothing) or -1.
int push_right(Ctx& c, Blk& nb, int pos, const Req& r, int32_t parent) {
  if (parent == 0) return 0;
  Node n = nb.node();
  int32_t rblk = 0;
  if (sibling(c, parent, nb.no(), n.right(), 1, &rblk, 28) != 0) return -1;
  if (rblk == 0) return 0;
  Blk rb;
  if (rb.fetch(c.f, rblk, 28) != 0) return -1;
  Node rn = rb.node();
  if (rn.released() || rn.leaf() != n.leaf()) return 0;
  const bool leaf = n.leaf();
  Ent rlow;  // lowest entry under the right neighbour's low child (inner)
  if (!leaf && rn.count() >= 0 && lowest(c.f, rn.low(), rlow, 28) != 0) return -1;
  bool moved = false, stored = false;
  const int lo = leaf ? pos : std::max(pos, 0);
  while (n.n() > lo) {
    int j = n.n() - 1;
    if (leaf) {
      if (!fits(rn, 0, n.key(j), n.klen(j))) break;
      store_entry(c.f, rblk, rn, 0, n.key(j), n.klen(j), n.val(j), 0);
      cur_move(c.f, nb.no(), j, rblk, 0);
      remove_entry(c.f, nb.no(), n, j);
    } else {
      if (!fits_low(rn, rlow)) break;
      std::vector<Ent> e;
      collect(n, j, j, e);
      store_low(rn, n.child(j), rlow);
      rlow = std::move(e[0]);
      remove_entry(nullptr, 0, n, j);
    }
    moved = true;
    if (try_place(c, nb, pos, r, &stored) != 0) return -1;
    if (stored) break;
  }
  if (!stored && n.n() == lo && (leaf || pos >= 0)) {
    if (leaf && fits(rn, 0, r.key, r.klen)) {
      store_entry(c.f, rblk, rn, 0, r.key, r.klen, r.val, 0);
      stored = true;
    } else if (!leaf && fits_low(rn, rlow)) {
      store_low(rn, r.child, rlow);
      stored = true;
    }
  }
  if (!moved && !stored) return 0;
  nb.dirty();
  rb.dirty();
  rb.release();
  // The neighbour's lowest entry changed: add_children gives it a new entry.
  if (drop_parent_entry(c, parent, rblk, 28) != 0) return -1;
  return stored ? 5 : 4;
}

// Pushes entries from the start of node N into the end of its left
// neighbour.  Results as push_right.
int push_left(Ctx& c, Blk& nb, int pos, const Req& r, int32_t parent) {
  if (parent == 0) return 0;
  Node n = nb.node();
  int32_t lblk = 0;
  if (sibling(c, parent, nb.no(), n.left(), -1, &lblk, 29) != 0) return -1;
  if (lblk == 0) return 0;
  Blk lb;
  if (lb.fetch(c.f, lblk, 29) != 0) return -1;
  Node ln = lb.node();
  if (ln.released() || ln.leaf() != n.leaf()) return 0;
  const bool leaf = n.leaf();
  Ent nlow;  // lowest entry under N's low child (inner)
  if (!leaf) {
    if (n.count() < 0) return 0;
    if (lowest(c.f, n.low(), nlow, 29) != 0) return -1;
    nlow.child = n.low();
  }
  bool moved = false, stored = false;
  while (leaf ? pos > 0 : pos >= 0) {
    if (leaf) {
      if (!fits(ln, ln.n(), n.key(0), n.klen(0))) break;
      int at = ln.n();
      store_entry(c.f, lblk, ln, at, n.key(0), n.klen(0), n.val(0), 0);
      cur_move(c.f, nb.no(), 0, lblk, at);
      remove_entry(c.f, nb.no(), n, 0);
    } else {
      if (!fits(ln, ln.n(), nlow.kp(), nlow.len())) break;
      store_entry(nullptr, 0, ln, ln.n(), nlow.kp(), nlow.len(), nlow.val, nlow.child);
      if (n.count() > 0) {
        std::vector<Ent> e;
        collect(n, 0, 0, e);
        nlow = std::move(e[0]);
      }
      remove_low(n);
    }
    --pos;
    moved = true;
    if (try_place(c, nb, pos, r, &stored) != 0) return -1;
    if (stored) break;
  }
  if (!stored && (leaf ? pos == 0 : pos == -1) && fits(ln, ln.n(), r.key, r.klen)) {
    store_entry(leaf ? c.f : nullptr, lblk, ln, ln.n(), r.key, r.klen, r.val, r.child);
    stored = true;
  }
  if (!moved && !stored) return 0;
  nb.dirty();
  lb.dirty();
  lb.release();
  if (drop_parent_entry(c, parent, nb.no(), 29) != 0) return -1;
  return stored ? 5 : 4;
}

// Splits node N (pinned in nb) for request r at position pos: the last
// entries move to a new right neighbour and r is stored in one of the two.
// Returns 2 or -1.
int split_node(Ctx& c, Blk& nb, int pos, const Req& r, int depth) {
  if (depth > 4) {
    trace("B_split_node : request does not fit");
    return fail(8, 21);
  }
  Node n = nb.node();
  const bool leaf = n.leaf();
  const int cnt = n.n();
  const int es = n.es();
  const int lim = n.bsize() - kNodeHead;
  bool stay;
  int idx;
  if (!leaf && pos < 0) {
    // The request becomes this node's low child; its old low child an entry.
    Ent old;
    if (lowest(c.f, n.low(), old, 21) != 0) return -1;
    int d = es + (cnt > 0 && n.same_key(0, old.kp(), old.len()) ? 0 : old.len());
    int e = n.run_size(1, cnt - 1);
    int i = 0;
    while (d < e && i < cnt) {
      int g = d + n.entry_size(i);
      if (g >= lim || std::abs(e - g) >= std::abs(e - d)) break;
      e = n.run_size(i + 2, cnt - 1);
      d = g;
      ++i;
    }
    stay = true;
    idx = i;
  } else {
    const int b = pos;
    int left = n.run_size(0, b - 1);
    int right = leaf ? n.run_size(b, cnt - 1) : n.run_size(b + 1, cnt - 1);
    int rs = req_size(n, b, r.key, r.klen);
    if (right >= left && left + rs < lim) {
      int d = left + es + (b > 0 && n.same_key(b - 1, r.key, r.klen) ? 0 : r.klen);
      int e = right;
      int i = b;
      while (d < e && i < cnt) {
        int g = d + n.entry_size(i);
        if (g >= lim || std::abs(e - g) >= std::abs(e - d)) break;
        e = leaf ? n.run_size(i + 1, cnt - 1) : n.run_size(i + 2, cnt - 1);
        d = g;
        ++i;
      }
      stay = true;
      idx = i;
    } else {
      int e = left;
      int f = right + (leaf ? rs : 0);
      int m = b;
      while (f < e && m > 1) {
        int h = f + n.entry_size(m - 1);
        if (h >= lim || std::abs(e - h) >= std::abs(e - f)) break;
        e = n.run_size(0, m - 2);
        f = h;
        --m;
      }
      stay = false;
      idx = m;
    }
    // Neither side may end up empty: a leaf keeps an entry, a new inner node
    // needs a low child.
    if (leaf && !stay && idx == 0) stay = true;
    if (stay && idx >= cnt) {
      if (b <= cnt - 1) {
        idx = cnt - 1;
      } else {
        stay = false;
        idx = cnt;
      }
    }
  }
  if (!leaf && stay && idx >= cnt) idx = cnt - 1;
  if (idx < 0) idx = 0;

  Blk mb;
  if (alloc_block(c.f, mb) != 0) return -1;
  Node m = mb.node();
  const int32_t mno = mb.no();
  const int32_t oldright = n.right();
  init_node(m, leaf ? -1 : 0, nb.no(), oldright, leaf ? 0 : -1);
  if (oldright != 0) {
    Blk ob;
    if (ob.fetch(c.f, oldright, 39) != 0) return -1;
    Node on = ob.node();
    on.set_left(mno);
    ob.dirty();
  } else if (leaf) {
    c.f->hdr[H_LASTLEAF] = mno;
  }
  n.set_right(mno);
  if (shortcuts()) {
    // Both halves laid out from a copy of the node, without collecting its
    // entries (a short cut: the same layout).
    static auto* kept = new std::vector<unsigned char>();  // never freed: used until the process ends
    kept->assign(n.data(), n.data() + n.bsize());
    const Node src(kept->data(), n.bsize());
    if (leaf) {
      layout_range(m, src, idx, cnt - 1);
      cur_move_range(c.f, nb.no(), idx, mno, -idx);
    } else if (idx <= cnt - 1) {
      m.set_word0(src.child(idx));  // the first moved entry's key is dropped
      layout_range(m, src, idx + 1, cnt - 1);
    }
    layout_range(n, src, 0, idx - 1);
  } else {
    std::vector<Ent> moved, kept;
    collect(n, idx, cnt - 1, moved);
    collect(n, 0, idx - 1, kept);
    if (leaf) {
      layout(m, moved);
      cur_move_range(c.f, nb.no(), idx, mno, -idx);
    } else if (!moved.empty()) {
      m.set_word0(moved.front().child);  // the first moved entry's key is dropped
      moved.erase(moved.begin());
      layout(m, moved);
    }
    layout(n, kept);
  }
  mb.dirty();
  nb.dirty();

  int tpos;
  if (stay) tpos = pos;
  else tpos = leaf ? pos - idx : pos - idx - 1;
  Blk& tb = stay ? nb : mb;
  bool stored = false;
  if (try_place(c, tb, tpos, r, &stored) != 0) return -1;
  if (!stored) {
    // Very long keys: the side that takes the request is split once more.
    if (stay) mb.release();
    else nb.release();
    if (split_node(c, tb, tpos, r, depth + 1) < 0) return -1;
  }
  return 2;
}

// Stores request r in node blk (parent: its parent or 0).  Results 1, 2, 4, 5
// (see the design comment) or -1.
int ins_node(Ctx& c, int32_t blk, const Req& r, int32_t parent) {
  Blk nb;
  if (nb.fetch(c.f, blk, 21) != 0) return -1;
  Node n = nb.node();
  if (n.released()) return fail(20, 21);
  int pos = 0;
  bool exists = false;
  if (req_pos(c, n, r, &pos, &exists, 21) != 0) return -1;
  if (exists) return fail(18, 21);
  if (n.leaf() && !r.dup) {
    bool dup = false;
    if (dup_error(c, n, pos, r.key, r.klen, nullptr, &dup) != 0) return -1;
    if (dup) return fail(17, 21);
  }
  bool stored = false;
  if (try_place(c, nb, pos, r, &stored) != 0) return -1;
  if (stored) return 1;
  bool moved = false;
  int rr = push_right(c, nb, pos, r, parent);
  if (rr < 0) return -1;
  if (rr == 5) return 5;
  moved = rr == 4;
  // (A push that moved nothing left the node and so r's place as they were.)
  if (rr != 0 && req_pos(c, nb.node(), r, &pos, &exists, 21) != 0) return -1;
  rr = push_left(c, nb, pos, r, parent);
  if (rr < 0) return -1;
  if (rr == 5) return 5;
  moved = moved || rr == 4;
  if (rr != 0 && req_pos(c, nb.node(), r, &pos, &exists, 21) != 0) return -1;
  if (try_place(c, nb, pos, r, &stored) != 0) return -1;
  if (stored) return moved ? 4 : 1;
  return split_node(c, nb, pos, r, 0);
}

// Node of the level at or right of cur (up to two steps) that holds child y.
int find_holder(Ctx& c, int32_t cur, int32_t y, int32_t* holder) {
  *holder = 0;
  for (int step = 0; step < 3 && cur != 0; ++step) {
    Blk b;
    if (b.fetch(c.f, cur, 42) != 0) {
      trace("cbinsert (add_children): get_blk failed");
      return -1;
    }
    Node n = b.node();
    if (child_pos(n, y) != -2) {
      *holder = cur;
      return 0;
    }
    cur = n.right();
  }
  return 0;
}

// Gives every child of P's stretch around the changed child (from start on)
// that has no entry its entry: the lowest entry of its subtree.
int add_children(Ctx& c, int32_t p, int32_t start, int32_t changed, int32_t grand) {
  int32_t cur = p;
  int32_t x = start;
  bool passed = start == changed;
  int result = 1;
  for (int32_t guard = 0; guard <= c.f->hdr[H_LAST]; ++guard) {
    int32_t y = 0;
    if (right_of(c.f, x, &y, 42) != 0) {
      trace(guard == 0 ? "cbinsert (add_children): loc_start failed" : "cbinsert (add_children): B_get_right failed");
      return -1;
    }
    if (y == 0) break;
    int32_t holder = 0;
    if (find_holder(c, cur, y, &holder) != 0) {
      trace("cbinsert (add_children): loc_stop failed");
      return -1;
    }
    if (holder != 0) {
      cur = holder;
      if (passed) break;
      x = y;
      passed = y == changed;
      continue;
    }
    Ent low;
    if (lowest(c.f, y, low, 42) != 0) {
      trace("cbinsert (add_children): B_add_low_key failed");
      return -1;
    }
    low.child = y;
    int r = ins_node(c, cur, req_of(low, 1), grand);
    if (r < 0) {
      trace("cbinsert (add_children): B_add_low_key failed");
      return -1;
    }
    if (grew(r)) result = r;
    if (find_holder(c, cur, y, &holder) != 0) return -1;
    if (holder != 0) cur = holder;
    x = y;
    if (y == changed) passed = true;
  }
  return result;
}

int ins_subtree(Ctx& c, int32_t x, int32_t parent, const Req& r, int depth) {
  if (depth > c.f->hdr[H_HEIGHT]) {
    trace("cbinsert (ins_subtree): B_loc_subtree failed");
    return fail(6, 30);
  }
  Pick pk;
  {
    Blk xb;
    if (xb.fetch(c.f, x, 30) != 0) {
      trace("cbinsert (ins_subtree): B_loc_subtree failed");
      return -1;
    }
    Node xn = xb.node();
    if (xn.released()) return fail(20, 21);
    if (xn.leaf() || xn.count() < 0) {
      trace("cbinsert (ins_subtree): B_loc_subtree failed");
      return fail(6, 30);
    }
    pk = pick_child(c, xn, r.key, r.klen, r.val);
  }
  int32_t lp = B_get_low_path(c.f, pk.child);
  int rr;
  if (lp == -2) {
    trace("cbinsert (ins_subtree): B_get_low_path failed");
    return -1;
  } else if (lp == -1) {
    rr = ins_node(c, pk.child, r, x);
    if (rr < 0) trace("cbinsert (ins_subtree): B_ins_node failed");
  } else if (lp == 0) {
    trace("cbinsert (ins_subtree): low_path = UNUNSED ");
    return fail(20, 21);
  } else {
    rr = ins_subtree(c, pk.child, x, r, depth + 1);
    if (rr < 0) trace("cbinsert (ins_subtree): ins_subtree failed");
  }
  if (rr < 0) return -1;
  if (grew(rr)) return add_children(c, x, pk.start, pk.child, parent);
  return rr;
}

// Adds levels above a root that split until the top level is one node.
int make_root(Ctx& c) {
  for (int guard = 0; guard < kMaxHeight; ++guard) {
    if (c.f->hdr[H_HEIGHT] >= kMaxHeight) return fail(8, 38);
    int32_t old = c.f->hdr[H_ROOT];
    int32_t t;
    {
      Blk tb;
      if (alloc_block(c.f, tb) != 0) {
        cb_con = 38;
        return -1;
      }
      Node tn = tb.node();
      init_node(tn, old, 0, 0, 0);
      tb.dirty();
      t = tb.no();
    }
    c.f->hdr[H_ROOT] = t;
    c.f->hdr[H_HEIGHT] += 1;
    int32_t y = 0;
    if (right_of(c.f, old, &y, 38) != 0) return -1;
    while (y != 0) {
      Ent low;
      if (lowest(c.f, y, low, 38) != 0) return -1;
      low.child = y;
      int32_t target = t;
      for (int32_t nx = 0;;) {
        if (right_of(c.f, target, &nx, 38) != 0) return -1;
        if (nx == 0) break;
        target = nx;
      }
      if (ins_node(c, target, req_of(low, 1), 0) < 0) return -1;
      if (right_of(c.f, y, &y, 38) != 0) return -1;
    }
    int32_t tr = 0;
    if (right_of(c.f, t, &tr, 38) != 0) return -1;
    if (tr == 0) return 1;
  }
  return fail(8, 38);
}

// The insert in a leaf that the descent for r would reach and that has room
// for r: the last leaf when r lies above the tree's highest entry, else the
// leaf under the handle's cursor (after a look-up of the same key).  A leaf
// is taken only when its own entries show that it holds r's place: r lies
// above its first entry (or it is the first leaf) and below its last (or it
// is the last leaf).  Everything else, and every failure, is left to the
// descent, which then meets the same state; *done tells whether r is stored.
// Fetches blk for a short cut: a failure leaves the error triple as it was
// (the descent then meets it again) and gives false.
bool fetch_quiet(CBFILE* f, int32_t blk, Blk& b) {
  const int err = cb_err, con = cb_con;
  if (b.fetch(f, blk, 21) == 0) return true;
  cb_err = err;
  cb_con = con;
  return false;
}

void shortcut(Ctx& c, const Req& r, bool tail_ok, bool* done) {
  *done = false;
  CBFILE* f = c.f;
  if (!shortcuts() || f->hdr[H_ROOT] == 0) return;
  int32_t blk = 0;
  if (tail_ok) blk = f->hdr[H_LASTLEAF];
  else if (c.h->status == CB_ON_ENTRY) blk = c.h->blk;
  if (blk < 1 || blk > f->hdr[H_LAST]) return;
  const int err = cb_err, con = cb_con;
  Blk nb;
  if (!fetch_quiet(f, blk, nb)) return;
  Node n = nb.node();
  if (!n.leaf() || n.n() < 1) return;
  // Above the last leaf's last entry its place is after it: one comparison
  // instead of the search (whose answer that is).
  Search s;
  if (tail_ok && n.right() == 0 && cmp_entry(c.h, r.key, r.klen, r.val, n, n.n() - 1) > 0) s.pos = n.n();
  else s = search_node(c.h, n, r.key, r.klen, r.val);
  if (s.found) return;
  if ((s.pos == 0 && n.left() != 0) || (s.pos == n.n() && n.right() != 0)) return;
  if (!r.dup) {
    bool dup = false;
    if (dup_error(c, n, s.pos, r.key, r.klen, nullptr, &dup) != 0) {
      cb_err = err;
      cb_con = con;
      return;
    }
    if (dup) return;
  }
  if (!fits(n, s.pos, r.key, r.klen)) return;
  const bool last = s.pos == n.n() && n.right() == 0;
  store_entry(f, blk, n, s.pos, r.key, r.klen, r.val, 0);
  nb.dirty();
  if (last) note_tail(f, n, n.n() - 1);
  *done = true;
}

// Notes the tree's highest entry (the last leaf's last entry) after a
// descent changed the tree, so that the next look-up or insert above it
// starts at the last leaf as after a store there.  A failed fetch notes
// nothing (the next call meets it again).
void note_last_leaf(CBFILE* f) {
  const int32_t blk = f->hdr[H_LASTLEAF];
  if (!shortcuts() || blk < 1 || blk > f->hdr[H_LAST]) return;
  Blk lb;
  if (!fetch_quiet(f, blk, lb)) return;
  const Node n = lb.node();
  if (n.leaf() && n.right() == 0 && n.n() > 0) note_tail(f, n, n.n() - 1);
}

int insert(Ctx& c, const Req& r, bool tail_ok = false) {
  CBFILE* f = c.f;
  bool done = false;
  shortcut(c, r, tail_ok, &done);
  if (done) return 1;
  if (f->hdr[H_ROOT] == 0) {
    {
      Blk lb;
      if (alloc_block(f, lb) != 0) {
        trace("cbinsert : first_leaf = NULL");
        cb_con = 22;
        return -1;
      }
      Node ln = lb.node();
      init_node(ln, -1, 0, 0, 0);
      int32_t no = lb.no();
      if (lb.put() != 1) {
        trace("cbinsert : put_blk failed");
        return fail(8, 22);
      }
      f->hdr[H_ROOT] = f->hdr[H_FIRST] = f->hdr[H_LASTLEAF] = no;
      f->hdr[H_HEIGHT] = 1;
    }
    if (ins_node(c, f->hdr[H_ROOT], r, 0) < 0) {
      trace("cbinsert : B_ins_node failed");
      return -1;
    }
    return 1;
  }
  int32_t lp = B_get_low_path(f, f->hdr[H_ROOT]);
  int rr;
  if (lp == -2) {
    trace("cbinsert : B_get_low_path failed");
    return -1;
  } else if (lp == -1) {
    rr = ins_node(c, f->hdr[H_ROOT], r, 0);
    if (rr < 0) {
      trace("cbinsert (low_path): B_ins_node failed");
      return -1;
    }
  } else if (lp == 0) {
    trace("cbinsert : low_path = unused ");
    return fail(20, 21);
  } else {
    rr = ins_subtree(c, f->hdr[H_ROOT], 0, r, 1);
    if (rr < 0) {
      trace("cbinsert : ins_subtree failed");
      return -1;
    }
  }
  if (grew(rr) && make_root(c) < 0) {
    trace("cbinsert : B_make_root failed");
    return -1;
  }
  note_last_leaf(f);
  return 1;
}

// --- deletion ------------------------------------------------------------------

// Lays out leaf kn as the entries of kn followed by those of rn, byte for
// byte as layout() lays out their copies, without copying each entry: the
// keys from the block's end down (an entry whose key equals the next one's
// shares its bytes), the directory, zeros between them.
void merge_leaves(Node& kn, const Node& rn) {
  const int a = kn.n();
  const int cnt = a + rn.n();
  const int32_t bs = kn.bsize();
  static auto* kept = new std::pair<std::vector<unsigned char>, std::vector<int32_t>>();  // never freed
  std::vector<unsigned char>& tmp = kept->first;
  std::vector<int32_t>& offs = kept->second;
  tmp.assign(static_cast<size_t>(bs), 0);
  offs.resize(static_cast<size_t>(cnt));
  const auto key = [&](int i) { return i < a ? kn.key(i) : rn.key(i - a); };
  const auto klen = [&](int i) { return i < a ? kn.klen(i) : rn.klen(i - a); };
  const auto val = [&](int i) { return i < a ? kn.val(i) : rn.val(i - a); };
  int32_t off = bs;
  for (int i = cnt - 1; i >= 0; --i) {
    const int32_t len = klen(i);
    const bool shared = i + 1 < cnt && len > 0 && klen(i + 1) == len &&
                        std::memcmp(key(i), key(i + 1), static_cast<size_t>(len)) == 0;
    if (!shared) off -= len;
    offs[static_cast<size_t>(i)] = off;
  }
  for (int i = 0; i < cnt; ++i) {
    const int32_t len = klen(i);
    const int32_t at = offs[static_cast<size_t>(i)];
    if (len > 0) std::memcpy(tmp.data() + at, key(i), static_cast<size_t>(len));
    unsigned char* d = tmp.data() + kNodeHead + static_cast<ptrdiff_t>(i) * kLeafEntry;
    put32(d, at);
    put32(d + 4, len);
    put32(d + 8, val(i));
  }
  std::memcpy(kn.data() + kNodeHead, tmp.data() + kNodeHead, static_cast<size_t>(bs - kNodeHead));
  kn.set_count(cnt);
  kn.set_kstart(cnt > 0 ? offs[0] : bs);
}

// Tries to merge node r into its left neighbour k.  1 merged (r released),
// 0 not, -1 failure.
int merge_into(Ctx& c, int32_t k, int32_t r) {
  Blk kb, rb;
  if (kb.fetch(c.f, k, 47) != 0 || rb.fetch(c.f, r, 47) != 0) return -1;
  Node kn = kb.node(), rn = rb.node();
  if (kn.released() || rn.released() || kn.leaf() != rn.leaf() || kn.right() != r) return 0;
  const bool leaf = kn.leaf();
  if (!leaf && (kn.count() < 0 || rn.count() < 0)) return 0;
  // Size of the merged node: both nodes' bytes under one head, the entry that
  // R's low child needs in K (inner nodes), less a key copy shared across the
  // seam.
  int size = kn.used() + rn.used() - kNodeHead;
  Ent rl;
  if (!leaf) {
    if (lowest(c.f, rn.low(), rl, 45) != 0) return -1;
    rl.child = rn.low();
    bool eq_k = kn.n() > 0 && rl.len() > 0 && kn.same_key(kn.n() - 1, rl.kp(), rl.len());
    bool eq_r = rn.n() > 0 && rl.len() > 0 && rn.same_key(0, rl.kp(), rl.len());
    size += kInnerEntry + rl.len() - (eq_k ? rl.len() : 0) - (eq_r ? rl.len() : 0);
  } else if (kn.n() > 0 && rn.n() > 0 && rn.klen(0) > 0 && kn.same_key(kn.n() - 1, rn.key(0), rn.klen(0))) {
    size -= rn.klen(0);
  }
  bool at_once = !leaf && kn.count() == 0 && rn.count() == 0;
  if (!at_once && size >= fill_limit(kn.bsize())) return 0;
  const int kcount = kn.n();
  if (leaf && shortcuts()) {
    merge_leaves(kn, rn);
  } else {
    std::vector<Ent> ents;
    collect(kn, 0, kn.n() - 1, ents);
    if (!leaf) ents.push_back(std::move(rl));
    collect(rn, 0, rn.n() - 1, ents);
    layout(kn, ents);
  }
  if (leaf) cur_move_range(c.f, r, 0, k, kcount);
  kb.dirty();
  kb.release();
  rb.release();
  if (B_release_node(c.f, r) != 1) {
    cb_con = 47;
    return -1;
  }
  return 1;
}

// Merges around child n at position q of parent p after n shrank (leaf: n
// is a leaf that holds entries, so it is not looked at first).
int compress_tree(Ctx& c, int32_t p, int q, int32_t n, bool leaf = false) {
  if (p == 0) return 1;
  int32_t k = 0, next = 0;
  {
    Blk pb;
    if (pb.fetch(c.f, p, 46) != 0) return -1;
    Node pn = pb.node();
    if (q >= 0) k = q == 0 ? pn.low() : pn.child(q - 1);
    if (q + 1 < pn.n()) next = pn.child(q + 1);
  }
  bool merged = false;
  int32_t target = n;
  if (q >= 0) {
    int32_t lp = leaf ? -1 : B_get_low_path(c.f, n);
    if (lp == -2) return -1;
    if (lp != 0) {
      int r = merge_into(c, k, n);
      if (r < 0) return -1;
      if (r == 0) return 1;
      merged = true;
    }
    target = k;
  }
  if (next != 0) {
    int32_t lp = leaf ? -1 : B_get_low_path(c.f, target);  // (a leaf that kept its entries)
    if (lp == -2) return -1;
    if (lp != 0) {
      int r = merge_into(c, target, next);
      if (r < 0) return -1;
      if (r == 1) merged = true;
    }
  }
  return merged ? 3 : 1;
}

int delnode(Ctx& c, int32_t l, int32_t parent, int q, const Req& r) {
  Blk lb;
  if (lb.fetch(c.f, l, 27) != 0) {
    trace("delnode : get_blk failed !");
    return -1;
  }
  Node n = lb.node();
  Search s;
  if (c.path != nullptr) {
    s.found = true;  // found there by erase
    s.pos = c.leaf_pos;
  } else {
    s = search_node(c.h, n, r.key, r.klen, r.val);
  }
  if (!n.leaf() || !s.found) {
    trace("delnode : B_key_info_loc failed !");
    return fail(21, 27);
  }
  c.leaf_pos = s.pos;
  remove_entry(c.f, l, n, s.pos);
  if (s.pos == 0) c.stale = true;
  const bool empty = n.n() == 0;
  const bool shrunk = n.used() < fill_limit(n.bsize());
  c.leaf = l;
  c.leaf_only = !empty;  // (a lost lowest entry: see fix_separator)
  if (c.leaf_only) {
    CBFILE::Ends& e = c.f->seen;
    const int last = n.n() - 1;
    e.lo_len = e.hi_len = -1;
    if (n.klen(0) <= CBFILE::kTrailKey && n.klen(last) <= CBFILE::kTrailKey) {
      e.lo_len = n.klen(0);
      e.hi_len = n.klen(last);
      std::memcpy(e.lo_key, n.key(0), static_cast<size_t>(e.lo_len));
      std::memcpy(e.hi_key, n.key(last), static_cast<size_t>(e.hi_len));
      e.lo_val = n.val(0);
      e.hi_val = n.val(last);
    }
  }
  if (lb.put() != 1) {
    trace("delnode : put_blk failed !");
    return fail(8, 27);
  }
  if (empty) {
    if (B_release_node(c.f, l) != 1) {
      trace("delnode : B_release_node failed !");
      return -1;
    }
    return 3;
  }
  if (parent != 0 && shrunk) {
    int rr = compress_tree(c, parent, q, l, true);
    if (rr < 0) {
      trace("delnode : B_compress_tree failed !");
      return -1;
    }
    if (rr == 3) c.leaf_only = false;
    return rr == 3 ? 3 : 1;
  }
  return 1;
}

// Removes the entries of P whose children were released, around position
// cpos; then releases an empty P or compresses around it.
int rmv_unused_keys(Ctx& c, int32_t p, int cpos, int32_t pp, int ppos) {
  Blk pb;
  if (pb.fetch(c.f, p, 27) != 0) {
    trace("cbdelete (rmv_unused_keys): get_blk failed!");
    return -1;
  }
  Node pn = pb.node();
  auto child_at = [&](int j) -> int32_t {
    if (j < 0) return pn.count() >= 0 ? pn.low() : 0;
    return j < pn.n() ? pn.child(j) : 0;
  };
  int found = -3;
  for (int j = std::max(cpos - 1, -1); j <= cpos + 1 && found == -3; ++j) {
    int32_t cb = child_at(j);
    if (cb == 0) continue;
    int32_t lp = B_get_low_path(c.f, cb);
    if (lp == -2) {
      trace("cbdelete (loc_unused_key): B_get_low_path failed!");
      trace("cbdelete (rmv_unused_keys): loc_unused_key failed!");
      return -1;
    }
    if (lp == 0) found = j;
  }
  if (found != -3) {
    for (int guard = 0; guard <= pn.n() + 1; ++guard) {
      int32_t cb = child_at(found);
      if (cb == 0) break;
      int32_t lp = B_get_low_path(c.f, cb);
      if (lp == -2) {
        trace("cbdelete (loc_next_child ): B_get_low_path failed!");
        trace("cbdelete (rmv_unused_keys): loc_next_child failed!");
        return -1;
      }
      if (lp != 0) break;
      if (found < 0) remove_low(pn);
      else remove_entry(nullptr, 0, pn, found);
      pb.dirty();
    }
  }
  const int32_t left = pn.count();
  if (found == -3) {
    pb.release();  // nothing removed
  } else if (pb.put() != 1) {
    trace("cbdelete (rmv_unused_keys): put_blk failed!");
    return fail(8, 27);
  }
  if (pp != 0 && left < 0) {
    if (B_release_node(c.f, p) != 1) {
      trace("cbdelete (rmv_unused_keys): B_release_node failed!");
      return -1;
    }
    return 3;
  }
  if (pp == 0 && left <= 0) return 3;
  if (pp != 0) return compress_tree(c, pp, ppos, p);
  return 1;
}

int del_subtree(Ctx& c, int32_t x, int32_t parent, int ppos, const Req& r, int depth) {
  if (depth > c.f->hdr[H_HEIGHT]) {
    trace("cbdelete (del_subtree): B_loc_subtree failed!");
    return fail(6, 27);
  }
  Pick pk;
  int32_t lp = 0;
  if (c.path != nullptr) {
    // The look-up's path: x is its step at this depth, the child below it
    // a leaf at the last step.
    const CBFILE::Step& st = c.path[depth - 1];
    pk = Pick{st.child, st.pos, st.start};
    lp = static_cast<size_t>(depth) == c.path_len ? -1 : 1;
  } else {
    {
      Blk xb;
      if (xb.fetch(c.f, x, 27) != 0) {
        trace("cbdelete (del_subtree): B_loc_subtree failed!");
        return -1;
      }
      Node xn = xb.node();
      if (xn.released() || xn.leaf() || xn.count() < 0) {
        trace("cbdelete (del_subtree): B_loc_subtree failed!");
        return fail(20, 27);
      }
      pk = pick_child(c, xn, r.key, r.klen, r.val);
    }
    CBFILE* f = c.f;
    if (f->ndescent < CBFILE::kTrailSteps) f->descent[f->ndescent] = {x, pk.pos, pk.child, pk.start};
    if (f->ndescent <= CBFILE::kTrailSteps) ++f->ndescent;
    lp = B_get_low_path(c.f, pk.child);
  }
  int rr;
  if (lp == -2) {
    trace("cbdelete (del_subtree): B_get_low_path failed!");
    return -1;
  } else if (lp == -1) {
    rr = delnode(c, pk.child, x, pk.pos, r);
    if (rr < 0) trace("cbdelete (del_subtree): B_del_node failed!");
  } else if (lp == 0) {
    trace("cbdelete (del_subtree): low_path = UNUSED_NODE!");
    return fail(20, 27);
  } else {
    rr = del_subtree(c, pk.child, x, pk.pos, r, depth + 1);
    if (rr < 0) trace("cbdelete (del_subtree): del_subtree failed!");
  }
  if (rr < 0) return -1;
  if (rr == 3) return rmv_unused_keys(c, x, pk.pos, parent, ppos);
  return rr;
}

int rmv_root(Ctx& c) {
  CBFILE* f = c.f;
  int32_t root = f->hdr[H_ROOT];
  Blk rb;
  if (rb.fetch(f, root, 48) != 0) return -1;
  Node rn = rb.node();
  if (rn.released()) {
    f->hdr[H_ROOT] = 0;
    f->hdr[H_HEIGHT] = 0;
    return 1;
  }
  if (rn.leaf() || rn.count() > 0) return 1;
  int32_t low = rn.count() == 0 ? rn.low() : 0;
  rb.release();
  if (B_release_node(f, root) != 1) {
    cb_con = 48;
    return -1;
  }
  f->hdr[H_ROOT] = low;
  if (low == 0) {
    f->hdr[H_HEIGHT] = 0;
    f->hdr[H_FIRST] = f->hdr[H_LASTLEAF] = 0;
  } else {
    f->hdr[H_HEIGHT] -= 1;
  }
  return 1;
}

// Re-stores the inner entry that repeated the removed entry d (when one
// does) with the new lowest entry of its child.
int fix_rec(Ctx& c, int32_t x, int32_t parent, const Req& d, int depth) {
  if (depth > c.f->hdr[H_HEIGHT]) return fail(6, 20);
  Pick pk;
  {
    Blk xb;
    if (xb.fetch(c.f, x, 20) != 0) return -1;
    Node xn = xb.node();
    if (xn.leaf() || xn.released() || xn.count() < 0) return 1;
    Search s = search_node(c.h, xn, d.key, d.klen, d.val);
    if (s.found) {
      int32_t ch = xn.child(s.pos);
      remove_entry(nullptr, 0, xn, s.pos);
      xb.dirty();
      xb.release();
      Ent low;
      if (lowest(c.f, ch, low, 20) != 0) return -1;
      low.child = ch;
      const int ir = ins_node(c, x, req_of(low, 1), parent);
      // Stored in x (1), the new separator took the old one's place; a push
      // or split changes the tree's shape.
      if (ir != 1) c.leaf_only = false;
      return ir;
    }
    pk = pick_child(c, xn, d.key, d.klen, d.val);
  }
  int rr = fix_rec(c, pk.child, x, d, depth + 1);
  if (rr < 0) return -1;
  if (grew(rr)) return add_children(c, x, pk.start, pk.child, parent);
  return rr;
}

int fix_separator(Ctx& c, const Req& d) {
  if (!c.stale || c.f->hdr[H_ROOT] == 0) return 1;
  c.stale = false;
  int rr = fix_rec(c, c.f->hdr[H_ROOT], 0, d, 1);
  if (rr < 0) return -1;
  if (grew(rr)) return make_root(c);
  return 1;
}

// Whether the delete of r may follow the path steps to leaf: a path still
// valid (taken before this call's change) whose leaf holds r, which only the
// one path from the root reaches.  Sets c.path and c.leaf_pos.
// Where the binary search of the leaf would find r, told by a hint: the entry
// at hint is r and its neighbours are not, so r is there once and the search
// meets it there.  -1 when the hint does not show it.
int hinted(const Ctx& c, const Node& n, const Req& r, int hint) {
  if (hint < 0 || hint >= n.n() || cmp_entry(c.h, r.key, r.klen, r.val, n, hint) != 0) return -1;
  if (hint > 0 && cmp_entry(c.h, r.key, r.klen, r.val, n, hint - 1) == 0) return -1;
  if (hint + 1 < n.n() && cmp_entry(c.h, r.key, r.klen, r.val, n, hint + 1) == 0) return -1;
  return hint;
}

bool follow_path(Ctx& c, const Req& r, const CBFILE::Step* steps, size_t n_steps, int32_t leaf, int hint) {
  CBFILE* f = c.f;
  if (n_steps == 0 || n_steps + 1 != static_cast<size_t>(f->hdr[H_HEIGHT]) || steps[0].blk != f->hdr[H_ROOT] ||
      steps[n_steps - 1].child != leaf || leaf < 1 || leaf > f->hdr[H_LAST])
    return false;
  Blk lb;
  if (!fetch_quiet(f, leaf, lb)) return false;
  const Node n = lb.node();
  if (!n.leaf()) return false;
  int pos = hinted(c, n, r, hint);
  if (pos < 0) {
    const Search s = search_node(c.h, n, r.key, r.klen, r.val);
    if (!s.found) return false;
    pos = s.pos;
  }
  c.path = steps;
  c.path_len = n_steps;
  c.leaf_pos = pos;
  return true;
}

// Whether pair r lies within the ends of a trail's leaf.
bool within(const Ctx& c, const Req& r, const CBFILE::Ends& e) {
  if (e.lo_len < 0 || e.hi_len < 0) return false;
  const auto cmp = [&](const unsigned char* k, int32_t len, int32_t v) {
    const int s = key_cmp(c, r.key, r.klen, k, len);
    return s != 0 ? s : r.val < v ? -1 : r.val > v ? 1 : 0;
  };
  return cmp(e.lo_key, e.lo_len, e.lo_val) >= 0 && cmp(e.hi_key, e.hi_len, e.hi_val) <= 0;
}

// The delete of r follows the last look-up's path (path_ok: still valid) or
// the path of an earlier delete still valid at stamp (before this call's
// change) whose leaf holds r.
void follow_lookup(Ctx& c, const Req& r, bool path_ok, uint64_t stamp) {
  CBFILE* f = c.f;
  if (!shortcuts()) return;
  // The handle's cursor stands where its look-up found the entry, and a
  // trail's next entry where the trail's delete took one out.
  const CBTREE* h = c.h;
  const int at = h->status == CB_ON_ENTRY && h->blk == f->path_leaf ? h->idx : -1;
  if (path_ok && follow_path(c, r, f->path.data(), f->path.size(), f->path_leaf, at)) return;
  if (stamp == 0) return;
  for (const CBFILE::Trail& t : f->trails) {
    if (t.at == stamp && within(c, r, t.ends) &&
        follow_path(c, r, t.steps, static_cast<size_t>(t.nsteps), t.leaf, t.pos))
      return;
  }
}

// After a delete at stamp before that changed nothing but its leaf (c): the
// trails valid before stay valid at the file's new stamp, and the delete's
// own path (the look-up's or its descent) becomes one.  After any other
// change every path is void by the new stamp alone.
void keep_paths(Ctx& c, uint64_t before) {
  CBFILE* f = c.f;
  if (!c.leaf_only || !shortcuts() || before == 0) return;
  CBFILE::Trail* slot = nullptr;
  CBFILE::Trail* free_slot = nullptr;
  for (CBFILE::Trail& t : f->trails) {
    if (t.at == before) {
      t.at = f->changed;
      if (t.leaf == c.leaf) slot = &t;
    } else if (free_slot == nullptr) {
      free_slot = &t;
    }
  }
  const CBFILE::Step* steps = c.path != nullptr ? c.path : f->descent;
  const size_t n_steps = c.path != nullptr ? c.path_len : static_cast<size_t>(f->ndescent);
  if (slot == nullptr) {
    if (n_steps == 0 || n_steps > static_cast<size_t>(CBFILE::kTrailSteps) ||
        n_steps + 1 != static_cast<size_t>(f->hdr[H_HEIGHT]) || f->seen.lo_len < 0)
      return;
    if (free_slot == nullptr) {
      free_slot = &f->trails[f->next_trail];
      f->next_trail = (f->next_trail + 1) % CBFILE::kTrails;
    }
    slot = free_slot;
    std::copy(steps, steps + n_steps, slot->steps);
    slot->nsteps = static_cast<int>(n_steps);
    slot->leaf = c.leaf;
    slot->at = f->changed;
  }
  // The leaf's ends as the delete left them, and the place of the entry
  // that followed the one it took out.
  slot->pos = c.leaf_pos;
  slot->ends = f->seen;
}

int erase(Ctx& c, const Req& r, bool path_ok = false, uint64_t stamp = 0) {
  CBFILE* f = c.f;
  if (f->hdr[H_ROOT] == 0) {
    trace("cbdelete : root is NULL");
    return fail(19, 25);
  }
  f->ndescent = 0;
  follow_lookup(c, r, path_ok, stamp);
  int32_t lp = c.path != nullptr ? 1 : B_get_low_path(f, f->hdr[H_ROOT]);
  int rr;
  if (lp == -2) {
    trace("cbdelete (B_del_tree): B_get_low_path failed!");
    return -1;
  } else if (lp == -1) {
    rr = delnode(c, f->hdr[H_ROOT], 0, -1, r);
    if (rr < 0) {
      trace("cbdelete (B_del_tree): B_del_node failed!");
      return -1;
    }
  } else if (lp == 0) {
    trace("cbdelete (B_del_tree): low_path = UNUSED_NODE");
    return fail(20, 26);
  } else {
    rr = del_subtree(c, f->hdr[H_ROOT], 0, -1, r, 1);
    if (rr < 0) {
      trace("cbdelete (B_del_tree): del_subtree failed!");
      return -1;
    }
  }
  if (rr == 3 && rmv_root(c) < 0) {
    trace("cbdelete (B_del_tree): B_rmv_root failed!");
    return -1;
  }
  return fix_separator(c, r);
}

bool key_ok(const CBTREE* h, const void* key, int len) {
  int32_t limit = std::min(pool_blksize(), h->file->hdr[H_BLKSIZE]) - 36;
  return len >= 0 && len <= limit && (key != nullptr || len == 0);
}

// locate_key without the public checks.
int locate(Ctx& c, const unsigned char* key, int32_t len, int32_t val, int32_t* blk, int* index) {
  CBFILE* f = c.f;
  int32_t no = f->hdr[H_ROOT];
  if (no == 0) {
    trace("cbmodify : blk_nbr NULL !");
    return fail(19, 20);
  }
  for (int depth = 0; depth <= f->hdr[H_HEIGHT]; ++depth) {
    Blk b;
    if (b.fetch(f, no, 20) != 0) {
      trace("cbmodify (locate_key): get_blk!");
      trace("cbmodify : locate_key returns error !");
      return -1;
    }
    Node n = b.node();
    if (n.released() || (!n.leaf() && n.count() < 0)) {
      trace("cbmodify : locate_key returns error !");
      return fail(20, 20);
    }
    Search s = search_node(c.h, n, key, len, val);
    if (n.leaf()) {
      *blk = no;
      *index = s.pos;
      if (s.found) return 2;
      fail(21, 20);
      return 3;
    }
    no = s.found ? n.child(s.pos) : s.pos > 0 ? n.child(s.pos - 1) : n.low();
  }
  trace("cbmodify : locate_key returns error !");
  return fail(6, 20);
}

}  // namespace
}  // namespace zyn::btree

using zyn::btree::Blk;
using zyn::btree::Ctx;
using zyn::btree::fail;
using zyn::btree::Node;
using zyn::btree::Req;

extern "C" {

int cbinsert(CBTREE* h, const void* key, int keylen, int32_t value, int dup) {
  cb_fcn = CB_FCN_INSERT;
  if (!zyn::btree::handle_ok(h) || !zyn::btree::key_ok(h, key, keylen)) {
    zyn::btree::trace("cbinsert : not valid !");
    return -1;
  }
  const auto* k = static_cast<const unsigned char*>(key);
  // Whether the noted highest entry still holds, and r lies above it.
  const bool tail = zyn::btree::above_tail(h, k, keylen, value);
  h->moved = h->file->changed = zyn::btree::tick();
  const zyn::btree::ForgetMemo forget{h};
  Ctx c{h, h->file};
  Req r{k, keylen, value, 0, dup ? 1 : 0};
  return zyn::btree::insert(c, r, tail);
}

int cbdelete(CBTREE* h, const void* key, int keylen, int32_t value) {
  cb_fcn = CB_FCN_DELETE;
  if (!zyn::btree::handle_ok(h) || keylen < 0 || (key == nullptr && keylen > 0)) {
    zyn::btree::trace("cbdelete : not valid !");
    return -1;
  }
  const uint64_t before = h->file->changed;
  const bool path_ok = h->file->path_at == before;
  h->moved = h->file->changed = zyn::btree::tick();
  int rc;
  {
    const zyn::btree::ForgetMemo forget{h};
    Ctx c{h, h->file};
    Req r{static_cast<const unsigned char*>(key), keylen, value, 0, 1};
    rc = zyn::btree::erase(c, r, path_ok, before);
    if (rc == 1) zyn::btree::keep_paths(c, before);
  }
  // The caller reads next where the cursor went (the entry that followed):
  // that entry becomes the handle's memo.
  if (rc == 1) zyn::btree::memo_cursor(h);
  return rc;
}

int locate_key(CBTREE* h, const void* key, int keylen, int32_t value, int32_t* blk, int* index) {
  if (!zyn::btree::handle_ok(h)) return -1;
  if (keylen < 0 || (key == nullptr && keylen > 0) || blk == nullptr || index == nullptr) return fail(21, 20);
  Ctx c{h, h->file};
  return zyn::btree::locate(c, static_cast<const unsigned char*>(key), keylen, value, blk, index);
}

int cbmodify(CBTREE* h, const void* okey, int okeylen, int32_t oval, const void* nkey, int nkeylen, int32_t nval,
             int dup) {
  cb_fcn = CB_FCN_MODIFY;
  if (!zyn::btree::handle_ok(h) || !zyn::btree::key_ok(h, nkey, nkeylen) || okeylen < 0 || (okey == nullptr && okeylen > 0)) {
    zyn::btree::trace("cbmodify : not valid !");
    return -1;
  }
  h->moved = h->file->changed = zyn::btree::tick();
  const zyn::btree::ForgetMemo forget{h};
  const auto* ok = static_cast<const unsigned char*>(okey);
  const auto* nk = static_cast<const unsigned char*>(nkey);
  Ctx c{h, h->file};
  int32_t ob = 0, nb = 0;
  int oi = 0, ni = 0;
  if (zyn::btree::sign(h->cmp(ok, okeylen, nk, nkeylen)) == 0 && oval == nval) {
    if (h->status != CB_ON_ENTRY) return 1;
    if (zyn::btree::locate(c, ok, okeylen, oval, &ob, &oi) != 2) {
      zyn::btree::trace("cbmodify : locate_key failed!");
      return -1;
    }
    if (h->blk == ob && h->idx == oi && zyn::btree::B_pos_nextkey(h, nullptr) == -1) {
      zyn::btree::trace("cbmodify : B_pos_nextkey failed!");
      return -1;
    }
    return 1;
  }
  if (zyn::btree::locate(c, nk, nkeylen, nval, &nb, &ni) != 3) {
    zyn::btree::trace("cbmodify : locate_key(2) failed!");
    return fail(18, 21);
  }
  Blk leaf;
  if (leaf.fetch(h->file, nb, 21) != 0) {
    zyn::btree::trace("cbmodify : get_blk failed!");
    return -1;
  }
  zyn::btree::Ent old;
  old.key.assign(ok, ok + okeylen);
  old.val = oval;
  if (!dup) {
    bool isdup = false;
    if (zyn::btree::dup_error(c, leaf.node(), ni, nk, nkeylen, &old, &isdup) != 0) return -1;
    if (isdup) {
      zyn::btree::trace("cbmodify : B_is_dup_error YES!");
      return fail(17, 21);
    }
  }
  int rc = zyn::btree::locate(c, ok, okeylen, oval, &ob, &oi);
  if (rc != 2) {
    LPDIAG("ZYNEXE", "b", 1, "cbmodify : locate_key(3) with rc = %d !", rc);
    LPDIAG("ZYNEXE", "b", 1, "cbmodify : locate_key(3) oldkeylen=%d", okeylen);
    LPDIAG("ZYNEXE", "b", 1, "cbmodify   locate_key(3) NOTFOUND , block=%d , index=%d!", ob, oi);
    return -1;
  }
  Req nr{nk, nkeylen, nval, 0, dup ? 1 : 0};
  if (ob == nb) {
    Node n = leaf.node();
    zyn::btree::remove_entry(h->file, nb, n, oi);
    leaf.dirty();
    if (oi == 0) c.stale = true;
    if (oi < ni) --ni;
    if (zyn::btree::fits(n, ni, nk, nkeylen)) {
      zyn::btree::store_entry(h->file, nb, n, ni, nk, nkeylen, nval, 0);
    } else {
      leaf.release();
      if (zyn::btree::insert(c, nr) < 0) {
        zyn::btree::trace("cbmodify : cbinsert failed!");
        return -1;
      }
    }
    leaf.release();
  } else {
    leaf.release();
    Ctx dc{h, h->file};
    Req orq{ok, okeylen, oval, 0, 1};
    {
      int saved = cb_fcn;
      cb_fcn = CB_FCN_DELETE;
      int dr = zyn::btree::erase(dc, orq);
      cb_fcn = saved;
      if (dr < 0) {
        zyn::btree::trace("cbmodify : cbdelete failed!");
        return -1;
      }
    }
    int saved = cb_fcn;
    cb_fcn = CB_FCN_INSERT;
    int ir = zyn::btree::insert(c, nr);
    cb_fcn = saved;
    if (ir < 0) {
      zyn::btree::trace("cbmodify : cbinsert failed!");
      return -1;
    }
    return 1;
  }
  Req orq{ok, okeylen, oval, 0, 1};
  return zyn::btree::fix_separator(c, orq) < 0 ? -1 : 1;
}

}  // extern "C"
