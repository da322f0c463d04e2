// Text helpers of the static core.
//
// lp_read_logical_line joins the physical lines of a definition file into
// logical lines ("*" comments, "+" continuation) in a process-wide buffer
// that grows as needed, so a logical line is never cut on reading; only the
// copy into a caller's buffer is cut to that buffer's size.  The pool hands
// out aligned pieces from a chain of blocks that are emptied, never freed, by
// the pool functions; a piece comes from the first block with room, which an
// index of the blocks' free bytes (kept in a hidden slot before the first
// block) finds in O(log n), so filling a pool of n blocks costs O(n log n),
// not O(n^2).  lp_fprintf formats through a process-wide buffer
// (a longer text gets a temporary one, never a cut or an overrun) and sends
// text for the standard streams to the redirect file when one is set.
//
// Uses the utility library's stream wrappers (kox_fgets, kox_fwrite,
// kox_stdout, kox_stderr).
#include "core/base/lpstr.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "util/kox_fileio.h"

namespace {

constexpr size_t kPieceSize = 512;      // physical lines are read 511 characters at a time
constexpr size_t kPrintBufSize = 4096;  // process-wide buffer of lp_fprintf
constexpr size_t kUserMax = 20;         // characters of the user name
constexpr long kAlign = 16;

std::string g_logical;   // the logical line being built
std::string g_physical;  // the physical line being read
FILE *g_redirect = nullptr;
char g_print_buf[kPrintBufSize];
char g_user[kUserMax + 1];

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads one physical line (with its line feed, when there is one) into
// g_physical.  False at the end of the file with nothing read.
bool read_physical(FILE *fp) {
  g_physical.clear();
  char piece[kPieceSize];
  while (kox_fgets(piece, static_cast<int>(sizeof piece), fp) != nullptr) {
    size_t n = std::strlen(piece);
    g_physical.append(piece, n);
    if (n > 0 && piece[n - 1] == '\n') return true;
    if (n == 0) break;  // a NUL byte: take what was read as the line
  }
  return !g_physical.empty();
}

void strip_end(std::string &s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  if (!s.empty() && s.back() == '\r') s.pop_back();
  while (!s.empty() && is_blank(s.back())) s.pop_back();
}

// Builds the next logical line in g_logical.  False at the end of the file.
bool next_logical(FILE *fp) {
  g_logical.clear();
  bool continuing = false;
  bool have_piece = false;
  while (read_physical(fp)) {
    if (!g_physical.empty() && g_physical[0] == '*') continue;
    std::string &line = g_physical;
    strip_end(line);
    if (line.empty()) {
      if (continuing) return true;
      continue;
    }
    bool more = line.back() == '+';
    if (more) {
      line.pop_back();
      while (!line.empty() && is_blank(line.back())) line.pop_back();
      if (line.empty()) continue;  // a line of only "+"
    }
    if (!have_piece) {
      g_logical = line;
      have_piece = true;
    } else {
      size_t start = 0;
      while (start < line.size() && is_blank(line[start])) ++start;
      g_logical += ' ';
      g_logical.append(line, start, std::string::npos);
    }
    if (!more) return true;
    continuing = true;
  }
  return false;  // end of file; a continued line in progress is lost
}

bool grow_to(char **buf, size_t *cap, size_t needed, size_t have_cap) {
  if (needed <= have_cap && *buf != nullptr) return true;
  size_t new_cap = needed * 2;
  auto *p = static_cast<char *>(std::realloc(*buf, new_cap));
  if (p == nullptr) return false;
  *buf = p;
  if (cap != nullptr) *cap = new_cap;
  return true;
}

bool is_standard(FILE *fp) {
  return fp == stdout || fp == stderr || fp == kox_stdout() || fp == kox_stderr();
}

long align_up(long n) { return (n + kAlign - 1) / kAlign * kAlign; }

char *pool_data(LPPOOL *b) {
  return reinterpret_cast<char *>(b) + align_up(static_cast<long>(sizeof(LPPOOL)));
}

// The free bytes of a pool's blocks in chain order, kept as a tree of
// maxima (leaves at [width, 2 * width), padding -1), so that the first block
// with room is found in O(log n) instead of by walking the chain.
class PoolIndex {
 public:
  // The position of the first block with at least want free bytes, or -1.
  long first_fit(long want) const {
    if (blocks_.empty() || tree_[1] < want) return -1;
    size_t i = 1;
    while (i < width_) i = tree_[2 * i] >= want ? 2 * i : 2 * i + 1;
    return static_cast<long>(i - width_);
  }
  LPPOOL *block(long at) const { return blocks_[static_cast<size_t>(at)]; }
  LPPOOL *last() const { return blocks_.back(); }

  // After a block's free bytes changed.  Throws nothing.
  void update(long at) {
    size_t i = width_ + static_cast<size_t>(at);
    tree_[i] = blocks_[static_cast<size_t>(at)]->l_free;
    for (i /= 2; i >= 1; i /= 2) tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
  }
  // Appends a block at the end of the chain and returns its position.
  // Throws std::bad_alloc (and then holds what it held before).
  long append(LPPOOL *b) {
    blocks_.push_back(b);
    if (blocks_.size() > width_) {
      try {
        rebuild();
      } catch (...) {
        blocks_.pop_back();
        throw;
      }
    }
    const long at = static_cast<long>(blocks_.size() - 1);
    update(at);
    return at;
  }
  // After every block's free bytes changed.  Throws nothing once built.
  void rebuild() {
    if (blocks_.size() > width_) {
      size_t w = width_ == 0 ? 1 : width_;
      while (w < blocks_.size()) w *= 2;
      tree_.assign(2 * w, -1);  // the only step that allocates
      width_ = w;
    }
    for (size_t i = 0; i < width_; ++i) tree_[width_ + i] = i < blocks_.size() ? blocks_[i]->l_free : -1;
    for (size_t i = width_ - 1; i >= 1; --i) tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
  }

 private:
  std::vector<LPPOOL *> blocks_;
  std::vector<long> tree_;
  size_t width_ = 0;
};

// Every block is allocated behind a hidden slot; the first block's slot
// holds the pool's index (the others' stay null).
constexpr long kHidden = 16;  // a multiple of kAlign that holds a pointer
static_assert(kHidden % kAlign == 0 && kHidden >= static_cast<long>(sizeof(PoolIndex *)));

PoolIndex *&index_slot(LPPOOL *b) {
  return *reinterpret_cast<PoolIndex **>(reinterpret_cast<char *>(b) - kHidden);
}

LPPOOL *new_block(long capacity) {
  auto *raw = static_cast<char *>(
      std::malloc(static_cast<size_t>(kHidden + align_up(static_cast<long>(sizeof(LPPOOL))) + capacity)));
  if (raw == nullptr) return nullptr;
  auto *b = reinterpret_cast<LPPOOL *>(raw + kHidden);
  index_slot(b) = nullptr;
  b->l_capacity = capacity;
  b->l_free = capacity;
  b->p_free = pool_data(b);
  b->p_next = nullptr;
  return b;
}

void free_block(LPPOOL *b) { std::free(reinterpret_cast<char *>(b) - kHidden); }

// Cuts a text of n bytes so that it does not end inside a UTF-8 sequence.
size_t utf8_cut(const char *s, size_t n) {
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

extern "C" {

char *lp_read_logical_line(char *buf, int size, FILE *fp) {
  if (fp == nullptr) return nullptr;
  if (buf != nullptr && size < 1) return nullptr;
  if (!next_logical(fp)) return nullptr;
  if (buf == nullptr) {
    auto *p = static_cast<char *>(std::malloc(g_logical.size() + 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, g_logical.c_str(), g_logical.size() + 1);
    return p;
  }
  size_t n = g_logical.size();
  if (n > static_cast<size_t>(size) - 1) n = static_cast<size_t>(size) - 1;
  std::memcpy(buf, g_logical.data(), n);
  buf[n] = '\0';
  return buf;
}

int lp_strcat_grow(char **buf, size_t *cap, ...) {
  if (buf == nullptr) return 8;
  // Collect first: a text may be the buffer itself.
  std::string add;
  va_list ap;
  va_start(ap, cap);
  for (const char *t = va_arg(ap, const char *); t != nullptr; t = va_arg(ap, const char *)) add += t;
  va_end(ap);
  size_t len = *buf != nullptr ? std::strlen(*buf) : 0;
  size_t have = *buf == nullptr ? 0 : (cap != nullptr ? *cap : len + 1);
  size_t needed = len + add.size() + 1;
  bool fresh = *buf == nullptr;
  if (!grow_to(buf, cap, needed, have)) return 8;
  if (fresh) (*buf)[0] = '\0';
  std::memcpy(*buf + len, add.c_str(), add.size() + 1);
  return 0;
}

int lpccmd(const char *cmd, char ***args, char **buf, size_t *cap) {
  if (cmd == nullptr || buf == nullptr) return 99;
  std::string text = cmd;
  if (args != nullptr && *args != nullptr) {
    char **a = *args;
    for (; *a != nullptr; ++a) {
      text += ' ';
      text += *a;
    }
    *args = a;
  }
  size_t needed = text.size() + 1;
  bool reuse = *buf != nullptr && cap != nullptr && *cap > 0;
  if (reuse) {
    if (!grow_to(buf, cap, needed, *cap)) return 99;
  } else {
    auto *p = static_cast<char *>(std::malloc(needed * 2));
    if (p == nullptr) return 99;
    *buf = p;
    if (cap != nullptr) *cap = needed * 2;
  }
  std::memcpy(*buf, text.c_str(), needed);
  return 0;
}

void *lppool_alloc(long size, LPPOOL **first, long block_size) {
  if (first == nullptr || size < 0 || size > LONG_MAX / 4) return nullptr;
  const long want = align_up(size == 0 ? 1 : size);
  PoolIndex *index = *first != nullptr ? index_slot(*first) : nullptr;
  long at = index != nullptr ? index->first_fit(want) : -1;
  if (at < 0) {
    // No block has room: a new one at the end of the chain.
    std::unique_ptr<PoolIndex> made;
    if (index == nullptr) {
      made.reset(new (std::nothrow) PoolIndex);
      if (!made) return nullptr;
      index = made.get();
    }
    LPPOOL *b = new_block(align_up(block_size > want ? block_size : want));
    if (b == nullptr) return nullptr;
    LPPOOL *last = made ? nullptr : index->last();
    try {
      at = index->append(b);
    } catch (const std::bad_alloc &) {
      free_block(b);
      return nullptr;
    }
    if (last != nullptr) {
      last->p_next = b;
    } else {
      index_slot(b) = made.release();
      *first = b;
    }
  }
  LPPOOL *b = index->block(at);
  char *p = b->p_free;
  b->p_free += want;
  b->l_free -= want;
  index->update(at);
  return p;
}

void lppool_reset(LPPOOL *first) {
  for (LPPOOL *b = first; b != nullptr; b = b->p_next) {
    b->p_free = pool_data(b);
    b->l_free = b->l_capacity;
  }
  if (first != nullptr && index_slot(first) != nullptr) index_slot(first)->rebuild();  // no allocation
}

void lppool_free(LPPOOL **first) {
  if (first == nullptr) return;
  LPPOOL *b = *first;
  if (b != nullptr) delete index_slot(b);
  while (b != nullptr) {
    LPPOOL *next = b->p_next;
    free_block(b);
    b = next;
  }
  *first = nullptr;
}

int lp_fprintf(FILE *fp, const char *fmt, ...) {
  if (fp == nullptr || fmt == nullptr) return 99;
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(g_print_buf, sizeof g_print_buf, fmt, ap);
  va_end(ap);
  const char *text = g_print_buf;
  std::string big;
  if (n >= 0 && static_cast<size_t>(n) >= sizeof g_print_buf) {
    big.resize(static_cast<size_t>(n) + 1);
    n = std::vsnprintf(big.data(), big.size(), fmt, ap2);
    text = big.c_str();
  }
  va_end(ap2);
  if (n < 0) return 99;
  FILE *target = (g_redirect != nullptr && is_standard(fp)) ? g_redirect : fp;
  if (n == 0) return 0;
  size_t written = kox_fwrite(text, 1, static_cast<size_t>(n), target);
  return written == static_cast<size_t>(n) ? 0 : 99;
}

FILE *lp_redirect_tmpfile(void) {
  FILE *f = std::tmpfile();
  if (f != nullptr) g_redirect = f;
  return f;
}

int lp_line_error(FILE *fp, const char *file_name, const char *text, int line) {
  return lp_fprintf(fp, "'%s' line %4d: %-20s\n", file_name != nullptr ? file_name : "",
                    line, text != nullptr ? text : "");
}

int lp_nt_user(char **out) {
  struct passwd pw;
  struct passwd *res = nullptr;
  char scratch[4096];
  if (getpwuid_r(geteuid(), &pw, scratch, sizeof scratch, &res) == 0 && res != nullptr &&
      res->pw_name != nullptr && res->pw_name[0] != '\0') {
    size_t n = std::strlen(res->pw_name);
    if (n > kUserMax) n = utf8_cut(res->pw_name, kUserMax);
    for (size_t i = 0; i < n; ++i) {
      char c = res->pw_name[i];
      g_user[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    g_user[n] = '\0';
  } else {
    std::strcpy(g_user, "NT-USER");
  }
  if (out != nullptr) *out = g_user;
  return 0;
}

int lp_user_or_nt(char **out, const char *user) {
  if (user != nullptr) {
    if (out != nullptr) *out = const_cast<char *>(user);
    return 0;
  }
  return lp_nt_user(out);
}

int lpio_is_binary_zeros(long code) { return code == LPIO_BINARY_ZEROS; }

}  // extern "C"
