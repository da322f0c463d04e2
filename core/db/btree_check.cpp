// Checker of a B-tree file: walks the whole tree and the free chain of the
// handle's file and verifies every structural rule the modifications keep.
//
// The walk goes depth first from the root, one block pinned at a time (a
// node's contents are copied before its children are visited), so it runs
// with the smallest pool.  It checks: node structure and canonical key layout
// (packed in directory order against the block end, byte-equal neighbours
// sharing one copy), used bytes within the block, strict entry order inside
// nodes and across the leaves, every leaf at depth height-1, inner entries
// equal (key bytes and value) to the lowest entry of their child, both-way
// chains of every level, the header's first and last leaf, the free chain
// (released blocks only, no cycle), every block 1..last either in the tree or
// free, no block left pinned, and every cursor and mark on a live entry.
//
// Uses: the module's shared definitions and the buffer pool.
#include <cstdarg>
#include <cstdio>
#include <map>

#include "core/db/btree_int.h"

namespace zyn::btree {
namespace {

struct Links {
  int32_t left = 0;
  int32_t right = 0;
  bool leaf = false;
  int count = 0;
};

class Checker {
 public:
  explicit Checker(CBTREE* h) : h_(h), f_(h->file) {}

  bool run() {
    const int32_t* w = f_->hdr;
    const int32_t last = w[H_LAST];
    if (w[H_BLKSIZE] != bp_fileblksize(f_->bf)) return bad("header block size %d, file %d", w[H_BLKSIZE],
                                                           bp_fileblksize(f_->bf));
    if (bp_pinned(f_->bf) != 0) return bad("%d blocks still pinned", bp_pinned(f_->bf));
    seen_.assign(static_cast<size_t>(last) + 1, 0);
    if (w[H_ROOT] == 0) {
      if (w[H_HEIGHT] != 0 || w[H_FIRST] != 0 || w[H_LASTLEAF] != 0)
        return bad("empty tree with height %d, first %d, last %d", w[H_HEIGHT], w[H_FIRST], w[H_LASTLEAF]);
    } else {
      if (w[H_HEIGHT] < 1) return bad("tree with height %d", w[H_HEIGHT]);
      levels_.assign(static_cast<size_t>(w[H_HEIGHT]), {});
      Ent lo;
      if (!walk(w[H_ROOT], 0, &lo)) return false;
      if (!chains()) return false;
      if (w[H_FIRST] != levels_.back().front()) return bad("first leaf %d, walk %d", w[H_FIRST],
                                                           levels_.back().front());
      if (w[H_LASTLEAF] != levels_.back().back()) return bad("last leaf %d, walk %d", w[H_LASTLEAF],
                                                             levels_.back().back());
      if (levels_.front().size() != 1) return bad("root level has %zu nodes", levels_.front().size());
    }
    if (!free_chain()) return false;
    for (int32_t b = 1; b <= last; ++b)
      if (seen_[static_cast<size_t>(b)] == 0) return bad("block %d neither in the tree nor free", b);
    return cursors();
  }

  long entries() const { return entries_; }
  const std::string& message() const { return msg_; }

 private:
  bool bad(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    msg_ = buf;
    return false;
  }

  int cmp(const Ent& a, const Ent& b) const {
    int c = sign(h_->cmp(a.kp(), a.len(), b.kp(), b.len()));
    if (c != 0) return c;
    return a.val < b.val ? -1 : a.val > b.val ? 1 : 0;
  }

  // Checks one node's layout; copies its entries (and children) out.
  bool read_node(int32_t blk, int depth, std::vector<Ent>& ents, int32_t* low, bool* leaf) {
    Blk b;
    if (b.fetch(f_, blk, 0) != 0) return bad("block %d unreadable or unsound", blk);
    Node n = b.node();
    if (n.released()) return bad("released block %d in the tree", blk);
    *leaf = n.leaf();
    const int height = f_->hdr[H_HEIGHT];
    if (*leaf != (depth == height - 1)) return bad("block %d: leaf %d at depth %d of %d", blk, *leaf, depth, height);
    if (*leaf && n.count() < 1) return bad("leaf %d with %d entries", blk, n.count());
    if (!*leaf && n.count() < 0) return bad("inner node %d with count %d", blk, n.count());
    if (n.used() > n.bsize()) return bad("block %d uses %d of %d bytes", blk, n.used(), n.bsize());
    const int cnt = n.n();
    int32_t off = n.bsize();
    for (int i = cnt - 1; i >= 0; --i) {
      bool shared = i + 1 < cnt && n.klen(i) > 0 && n.same_key(i, i + 1);
      int32_t want = shared ? n.koff(i + 1) : off - n.klen(i);
      if (n.koff(i) != want) return bad("block %d entry %d: key at %d, packed %d", blk, i, n.koff(i), want);
      off = want;
    }
    if (n.kstart() != (cnt > 0 ? n.koff(0) : n.bsize()))
      return bad("block %d: key area start %d", blk, n.kstart());
    collect(n, 0, cnt - 1, ents);
    for (size_t i = 1; i < ents.size(); ++i)
      if (cmp(ents[i - 1], ents[i]) >= 0) return bad("block %d: entries %zu and %zu out of order", blk, i - 1, i);
    links_[blk] = Links{n.left(), n.right(), *leaf, cnt};
    *low = *leaf ? 0 : n.low();
    return true;
  }

  bool walk(int32_t blk, int depth, Ent* lowest_out) {
    if (blk < 1 || blk > f_->hdr[H_LAST]) return bad("child %d outside the file", blk);
    if (seen_[static_cast<size_t>(blk)] != 0) return bad("block %d reached twice", blk);
    seen_[static_cast<size_t>(blk)] = 1;
    std::vector<Ent> ents;
    int32_t low = 0;
    bool leaf = false;
    if (!read_node(blk, depth, ents, &low, &leaf)) return false;
    levels_[static_cast<size_t>(depth)].push_back(blk);
    if (leaf) {
      for (const Ent& e : ents) {
        if (have_prev_ && cmp(prev_, e) >= 0) return bad("leaf %d: entry out of order across leaves", blk);
        prev_ = e;
        have_prev_ = true;
        ++entries_;
      }
      *lowest_out = ents.front();
      return true;
    }
    if (!walk(low, depth + 1, lowest_out)) return false;
    for (size_t i = 0; i < ents.size(); ++i) {
      Ent lo;
      if (!walk(ents[i].child, depth + 1, &lo)) return false;
      if (lo.key != ents[i].key || lo.val != ents[i].val)
        return bad("block %d entry %zu differs from the lowest entry of child %d", blk, i, ents[i].child);
    }
    return true;
  }

  bool chains() {
    for (size_t d = 0; d < levels_.size(); ++d) {
      const auto& lv = levels_[d];
      if (lv.empty()) return bad("level %zu empty", d);
      if (links_[lv.front()].left != 0) return bad("level %zu starts with a left link", d);
      if (links_[lv.back()].right != 0) return bad("level %zu ends with a right link", d);
      for (size_t k = 0; k + 1 < lv.size(); ++k) {
        if (links_[lv[k]].right != lv[k + 1]) return bad("block %d: right link %d, next %d", lv[k],
                                                         links_[lv[k]].right, lv[k + 1]);
        if (links_[lv[k + 1]].left != lv[k]) return bad("block %d: left link %d, previous %d", lv[k + 1],
                                                        links_[lv[k + 1]].left, lv[k]);
      }
    }
    return true;
  }

  bool free_chain() {
    int32_t b = f_->hdr[H_FREE];
    while (b != 0) {
      if (b < 1 || b > f_->hdr[H_LAST]) return bad("free chain reaches block %d", b);
      if (seen_[static_cast<size_t>(b)] != 0) return bad("free block %d in use or chained twice", b);
      seen_[static_cast<size_t>(b)] = 2;
      Blk fb;
      if (fb.fetch(f_, b, 0) != 0) return bad("free block %d unreadable", b);
      int32_t w0 = fb.node().word0(), next = fb.node().left();
      fb.release();
      if (w0 != 0) return bad("free block %d has word 0 = %d", b, w0);
      b = next;
    }
    return true;
  }

  bool cursors() {
    for (const auto& h : all_handles()) {
      if (h->file != f_) continue;
      auto check = [&](int st, int32_t blk, int idx, const char* what) {
        if (st == CB_ON_ENTRY) {
          auto it = links_.find(blk);
          if (it == links_.end() || !it->second.leaf || idx < 0 || idx >= it->second.count)
            return bad("%s of a handle at block %d index %d", what, blk, idx);
        } else if (st != CB_BEFORE_FIRST && st != CB_AFTER_LAST && !(st == -1 && what[0] == 'm')) {
          return bad("%s with status %d", what, st);
        }
        return true;
      };
      if (!check(h->status, h->blk, h->idx, "cursor")) return false;
      if (!check(h->mstatus, h->mblk, h->midx, "mark")) return false;
    }
    return true;
  }

  CBTREE* h_;
  CBFILE* f_;
  std::vector<char> seen_;  // 0 unseen, 1 tree, 2 free
  std::vector<std::vector<int32_t>> levels_;
  std::map<int32_t, Links> links_;
  Ent prev_;
  bool have_prev_ = false;
  long entries_ = 0;
  std::string msg_;
};

}  // namespace
}  // namespace zyn::btree

extern "C" int cb_check_tree(CBTREE* h, char* msg, int msgsize, long* entries) {
  if (!zyn::btree::handle_ok(h)) return -1;
  int err = cb_err, fcn = cb_fcn, con = cb_con;  // the checker leaves the triple alone
  zyn::btree::Checker c(h);
  bool ok = c.run();
  cb_err = err;
  cb_fcn = fcn;
  cb_con = con;
  if (msg != nullptr && msgsize > 0) std::snprintf(msg, static_cast<size_t>(msgsize), "%s", c.message().c_str());
  if (ok && entries != nullptr) *entries = c.entries();
  return ok ? 1 : 0;
}
