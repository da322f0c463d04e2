// Private interface of the B-tree module (btree.cpp, btree_node.cpp,
// btree_modify.cpp, btree_check.cpp): the records, the on-disk block layout
// with its little-endian accessors, pinned blocks, node primitives with the
// cursor rules, and the error helpers.  Single-threaded like the module.
//
// On-disk format (every number a 32-bit little-endian signed word; block n
// occupies bytes n*B .. (n+1)*B-1, n*B kept within a 32-bit signed offset).
//
// Block 0, the header (IDXHDR):
//   OFFSET  SIZE  MEANING
//   0       4     block size B (>= 48)
//   4       4     root block, 0 when the tree is empty
//   8       4     last block: highest block number ever allocated
//   12      4     first leaf, 0 when empty
//   16      4     last leaf, 0 when empty
//   20      4     free head: first released block (chained via word 1), or 0
//   24      4     height: node levels, 0 when empty, 1 while the root is a leaf
//   28      4     check word: XOR of the 14 16-bit LE halves of bytes 0-27,
//                 zero-extended
//   32      B-32  zero
//
// Node blocks (IDXNODE), block 1 and above:
//   OFFSET  SIZE  MEANING
//   0       4     -1 leaf; inner node: block of its low child; 0 released
//   4       4     left neighbour on the same level (0 none); released: next
//                 block of the free chain
//   8       4     right neighbour on the same level (0 none)
//   12      4     count of directory entries; -1 inner node with nothing
//   16      4     key area start: offset of the lowest key byte (B if none)
//   20      n*E   directory, E = 12 in a leaf, 16 in an inner node:
//                 +0 key offset, +4 key length, +8 value, +12 child (inner)
//   kstart  B-ks  key bytes in directory order, packed against the block end:
//                 the last entry's key ends at B-1, each key lies directly
//                 below the next one; neighbouring byte-equal keys share one
//                 copy (equal key offsets).
#ifndef ZYN_CORE_DB_BTREE_INT_H
#define ZYN_CORE_DB_BTREE_INT_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/db/btree.h"
#include "core/db/bufpool.h"

// Header words held in memory (indexes into CBFILE::hdr).
enum HdrWord { H_BLKSIZE = 0, H_ROOT, H_LAST, H_FIRST, H_LASTLEAF, H_FREE, H_HEIGHT, H_WORDS };

constexpr int kNodeHead = 20;    // bytes before the directory
constexpr int kLeafEntry = 12;   // leaf directory entry
constexpr int kInnerEntry = 16;  // inner directory entry
constexpr int kMinBlock = 48;
constexpr int kDefBlock = 8192;
constexpr int kMaxHeight = 64;   // deeper than any real tree; guards descents

namespace zyn::btree {
// The next number of the process's change clock (never 0, never repeated).
uint64_t tick();
}  // namespace zyn::btree

// One open file of the process, shared by its handles.
struct CBFILE {
  int32_t hdr[H_WORDS] = {};  // header words 0-6, written back by cbflush
  int use = 0;                // number of open handles
  bfile* bf = nullptr;        // the pool's record of the file
  std::string name;           // as given to cbopen/cbcreate
  uint64_t changed = zyn::btree::tick();  // clock at the last change of an entry
  // The highest entry of the tree as last seen (valid while changed equals
  // tail_at): a key above it belongs after the last leaf's entries, which
  // spares a look-up or an append the descent.  Only a hint: whoever uses
  // it checks the last leaf itself.
  uint64_t tail_at = 0;
  int32_t tail_val = 0;
  std::vector<unsigned char> tail_key;
  // The path of the last look-up that reached a leaf (valid while changed
  // equals path_at): its inner nodes from the root, each with the child taken
  // (pos -1: the low child) and the child before it, and the leaf.  The one
  // path to that leaf, so a delete of an entry the leaf holds needs no
  // descent of its own.
  struct Step {
    int32_t blk;
    int pos;
    int32_t child;
    int32_t start;
  };
  uint64_t path_at = 0;
  std::vector<Step> path;
  int32_t path_leaf = 0;
  // The paths of recent deletes that left the tree's shape as it was (each
  // valid while changed equals its at): such a delete leaves every inner
  // node's children and the chain of leaves as they were, so these paths
  // still lead to their leaves, and a delete of an entry that one of those
  // leaves holds follows it.  With each, its leaf's lowest and highest entry
  // after that delete: later such deletes only remove entries, so an entry
  // outside them is in another leaf, found without reading this one.  Fixed
  // sizes, so that a file's open and close allocate nothing for them: a
  // deeper tree or a longer key makes no trail.
  static constexpr int kTrailSteps = 12;
  static constexpr int kTrailKey = 48;
  struct Ends {
    unsigned char lo_key[kTrailKey], hi_key[kTrailKey];
    int32_t lo_len = -1, hi_len = -1;  // -1: no ends known
    int32_t lo_val = 0, hi_val = 0;
  };
  struct Trail {
    uint64_t at = 0;
    Step steps[kTrailSteps];
    int nsteps = 0;
    int32_t leaf = 0;
    Ends ends;
    int pos = -1;  // where the entry after the one it took out stands
  };
  static constexpr int kTrails = 3;
  Trail trails[kTrails];
  int next_trail = 0;
  Ends seen;                       // the delete under way: its leaf's ends after it
  Step descent[kTrailSteps];       // and its steps, when it descends
  int ndescent = 0;                // (more than kTrailSteps: too deep to keep)
};

// One open call: comparison, cursor, marked position.
struct CBTREE {
  CBFILE* file = nullptr;
  cb_cmpfn cmp = nullptr;
  int status = CB_BEFORE_FIRST;
  int32_t blk = -1;
  int idx = -1;
  int mstatus = -1;  // -1: nothing marked
  int32_t mblk = -1;
  int midx = -1;
  uint64_t moved = zyn::btree::tick();  // clock at the last call that may move the cursor
  // The entry under the cursor as a positioning read it: its value, key
  // length and first key bytes, valid while the handle's stamp is memo_at
  // (so reads of the current entry need not fetch its block again).
  static constexpr int kMemoKey = 32;
  uint64_t memo_at = 0;
  int32_t memo_val = 0;
  int32_t memo_len = 0;
  unsigned char memo_key[kMemoKey] = {};
};

namespace zyn::btree {

// --- little-endian words --------------------------------------------------
inline int32_t get32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void put32(unsigned char* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<unsigned char>(u);
  p[1] = static_cast<unsigned char>(u >> 8);
  p[2] = static_cast<unsigned char>(u >> 16);
  p[3] = static_cast<unsigned char>(u >> 24);
}
// Check word of a header block: XOR of the 16-bit LE halves of bytes 0-27.
inline int32_t check_word(const unsigned char* p) {
  uint32_t x = 0;
  for (int i = 0; i < 28; i += 2) x ^= static_cast<uint32_t>(p[i]) | static_cast<uint32_t>(p[i + 1]) << 8;
  return static_cast<int32_t>(x & 0xFFFF);
}

// --- view of a node block ---------------------------------------------------
class Node {
 public:
  Node() = default;
  Node(unsigned char* d, int32_t b) : d_(d), b_(b) {}
  unsigned char* data() const { return d_; }
  int32_t bsize() const { return b_; }

  int32_t word0() const { return get32(d_); }
  int32_t left() const { return get32(d_ + 4); }
  int32_t right() const { return get32(d_ + 8); }
  int32_t count() const { return get32(d_ + 12); }
  int32_t kstart() const { return get32(d_ + 16); }
  void set_word0(int32_t v) { put32(d_, v); }
  void set_left(int32_t v) { put32(d_ + 4, v); }
  void set_right(int32_t v) { put32(d_ + 8, v); }
  void set_count(int32_t v) { put32(d_ + 12, v); }
  void set_kstart(int32_t v) { put32(d_ + 16, v); }

  bool leaf() const { return word0() == -1; }
  bool released() const { return word0() == 0; }
  int32_t low() const { return word0(); }  // inner nodes only
  int es() const { return leaf() ? kLeafEntry : kInnerEntry; }
  int n() const { return count() < 0 ? 0 : count(); }  // entries in the directory

  unsigned char* dir(int i) const { return d_ + kNodeHead + i * es(); }
  int32_t koff(int i) const { return get32(dir(i)); }
  int32_t klen(int i) const { return get32(dir(i) + 4); }
  int32_t val(int i) const { return get32(dir(i) + 8); }
  int32_t child(int i) const { return get32(dir(i) + 12); }
  const unsigned char* key(int i) const { return d_ + koff(i); }
  void set_koff(int i, int32_t v) { put32(dir(i), v); }

  // Bytes in use: head, directory and key area.
  int used() const { return kNodeHead + n() * es() + (b_ - kstart()); }
  // Size of the run of entries i..j (directory slots and their key bytes,
  // shared keys counted once); 0 when i > j.
  int run_size(int i, int j) const {
    if (i > j) return 0;
    return (j - i + 1) * es() + (koff(j) + klen(j) - koff(i));
  }
  bool same_key(int i, const unsigned char* key, int32_t len) const {
    return klen(i) == len && (len == 0 || std::memcmp(this->key(i), key, static_cast<size_t>(len)) == 0);
  }
  bool same_key(int i, int j) const { return same_key(j, key(i), klen(i)); }
  // Size of one entry: its slot plus its key unless shared with a neighbour.
  int entry_size(int i) const {
    bool shared = klen(i) > 0 && ((i > 0 && koff(i - 1) == koff(i) && klen(i - 1) == klen(i)) ||
                                  (i + 1 < n() && koff(i + 1) == koff(i) && klen(i + 1) == klen(i)));
    return es() + (shared ? 0 : klen(i));
  }

 private:
  unsigned char* d_ = nullptr;
  int32_t b_ = 0;
};

// An entry with its own copy of the key (moves, lowest keys, relayouts).
struct Ent {
  std::vector<unsigned char> key;
  int32_t val = 0;
  int32_t child = 0;
  int32_t len() const { return static_cast<int32_t>(key.size()); }
  const unsigned char* kp() const { return key.data(); }
};

// An entry to be stored: key (never pointing into the target block), value,
// child for inner entries, and whether equal keys are allowed.
struct Req {
  const unsigned char* key = nullptr;
  int32_t klen = 0;
  int32_t val = 0;
  int32_t child = 0;
  int dup = 1;
};
inline Req req_of(const Ent& e, int dup = 1) { return Req{e.kp(), e.len(), e.val, e.child, dup}; }

// --- the error triple and traces --------------------------------------------
int fail(int err, int con);  // sets cb_err and cb_con, returns -1

// --- process state ------------------------------------------------------------
BUFPOOL* pool();
int32_t pool_blksize();
// Every open handle of the process (callers pick those of their file).
const std::vector<std::unique_ptr<CBTREE>>& all_handles();
bool handle_ok(CBTREE* h);  // checks and sets 15/14 with cb_con 10

// --- pinned blocks ------------------------------------------------------------
// A block fetched from the pool, given back when the object ends (dirty when
// marked so).  The data stays valid while it is held.
class Blk {
 public:
  Blk() = default;
  Blk(const Blk&) = delete;
  Blk& operator=(const Blk&) = delete;
  ~Blk() { release(); }
  // Fetches block no of f (1..last block); the node structure is checked.
  // Returns 0, or -1 with cb_err 6 (read failure or a corrupted block) and
  // cb_con con.  A released block is returned (the caller decides).
  int fetch(CBFILE* f, int32_t no, int con);
  // Takes ownership of a pinned block (allocation).
  void adopt(CBFILE* f, int32_t no, unsigned char* d) {
    release();
    f_ = f;
    no_ = no;
    d_ = d;
  }
  void release();
  // Gives the block back now, dirty; the pool's result (1 or -1).
  int put();
  void dirty() { dirty_ = true; }
  bool held() const { return d_ != nullptr; }
  int32_t no() const { return no_; }
  Node node() const { return Node(d_, f_->hdr[H_BLKSIZE]); }

 private:
  CBFILE* f_ = nullptr;
  unsigned char* d_ = nullptr;
  int32_t no_ = 0;
  bool dirty_ = false;
};

// Node structure check of a block read from the file: 1 sound, 0 not.
bool node_sound(const Node& n, int32_t last_block);

// --- comparison -----------------------------------------------------------------
inline int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }
// (key, val) against entry i: -1, 0, 1.
int cmp_entry(const CBTREE* h, const unsigned char* key, int32_t len, int32_t val, const Node& n, int i);

struct Search {
  bool found = false;
  int pos = 0;  // entry found, or where the pair would go (n() = after all)
};
// Binary search of one node for (key, value).
Search search_node(const CBTREE* h, const Node& n, const unsigned char* key, int32_t len, int32_t val);

// --- node primitives (btree_node.cpp) ----------------------------------------------
// Size a request would take in node n at pos (shared key bytes not counted).
int req_size(const Node& n, int pos, const unsigned char* key, int32_t len);
// Fit test at pos 0..n(); an empty node always fits.
bool fits(const Node& n, int pos, const unsigned char* key, int32_t len);
// Fit test for a new low child of inner node n whose old low child would get
// an entry with key lowkey.
bool fits_low(const Node& n, const Ent& oldlow);
// Stores a directory entry at pos (0..n()), sharing key bytes with an equal
// neighbour.  In a leaf the cursors of the file at or after pos move up.
// REQUIRES: fits(); key does not point into n's block.
void store_entry(CBFILE* f, int32_t blk, Node& n, int pos, const unsigned char* key, int32_t len, int32_t val,
                 int32_t child);
// Makes child the new low child of inner node n: the old low child first
// gets entry 0 with oldlow's key and value (skipped when n has no low child).
void store_low(Node& n, int32_t child, const Ent& oldlow);
// Removes directory entry i.  In a leaf, cursors on it stay at their index
// (the following entry) or move to entry 0 of the right neighbour (status -3
// when none); cursors after it move down.
void remove_entry(CBFILE* f, int32_t blk, Node& n, int i);
// Removes the low child of inner node n: entry 0's child takes its place
// (count -1 when there was no entry).
void remove_low(Node& n);
// Copies entries i..j of n.
void collect(const Node& n, int i, int j, std::vector<Ent>& out);
// Canonical layout of a list of entries into node n (directory, shared and
// packed keys, count, key area start); the gap is zero-filled.
void layout(Node& n, const std::vector<Ent>& ents);
// The same for entries i..j of src (another block than n's), read in place:
// the layout of their collected copies.
void layout_range(Node& n, const Node& src, int i, int j);
// Bytes a node holding ents would use.
int layout_used(int es, const std::vector<Ent>& ents);
void init_node(Node& n, int32_t word0, int32_t left, int32_t right, int32_t count);

// Cursor rules for every handle (cursor and mark) of the file.
void cur_move(CBFILE* f, int32_t from, int i, int32_t to, int j);
void cur_move_range(CBFILE* f, int32_t from, int first, int32_t to, int delta);

// --- blocks and subtrees ---------------------------------------------------------
// Allocates a block (free chain first, else the end of the file); out holds
// it pinned, for the caller to initialise.  0 or -1 (cb_con 23).
int alloc_block(CBFILE* f, Blk& out);
// Lowest entry of the subtree under blk (following low children).  0 or -1.
int lowest(CBFILE* f, int32_t blk, Ent& out, int con);
// Right link of a block.  0 or -1.
int right_of(CBFILE* f, int32_t blk, int32_t* right, int con);
// Position of child c in inner node p: -1 low child, i entry, -2 not there.
int child_pos(const Node& p, int32_t c);

// The handle's stamp (cbstamp), and the memo of the entry i of leaf n that
// its cursor now stands on.  Modifications forget the memo of their handle
// when they end (ForgetMemo), so that one taken half way never counts.
inline uint64_t stamp_of(const CBTREE* h) { return h->moved > h->file->changed ? h->moved : h->file->changed; }
void memo_entry(CBTREE* h, const Node& n, int i);
// Takes the memo of the entry the cursor stands on, when it can be read
// (the error triple stays as it was either way).
void memo_cursor(CBTREE* h);
struct ForgetMemo {
  CBTREE* h;
  ~ForgetMemo() {
    if (h != nullptr) h->memo_at = 0;
  }
};

// Moves the handle's cursor to the next entry (status rules of cbnext).
int B_pos_nextkey(CBTREE* h, int32_t* value);

// --- short cuts past the descent ------------------------------------------------
// Notes entry i of leaf n as the tree's highest (n is the last leaf).
void note_tail(CBFILE* f, const Node& n, int i);
// Whether (key, val) lies above the noted highest entry (false when the note
// is out of date).
bool above_tail(const CBTREE* h, const unsigned char* key, int32_t len, int32_t val);
// Whether look-ups and inserts may start at a leaf known to hold the place
// of their key instead of descending from the root (on by default; the tests
// turn it off to compare both ways).  Both give the same tree, cursors and
// results.
bool shortcuts();
void set_shortcuts(bool on);

}  // namespace zyn::btree

#endif
