// Mask display, field editing and the mask input loop.  The field values
// live in the open mask between runs; the stream is copied into them at
// every showing and the unprotected fields back into the stream before the
// hook sees a key.
#include "console/lpbmdi.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/lpbkey.h"
#include "console/lpbmask.h"
#include "console/lpbtty.h"
#include "core/base/lpdiag.h"

namespace {

using zyn::console::Mask;
using zyn::console::MaskField;

constexpr const char *kWord = "zyndia?";
constexpr int kScreenRowOfMessages = 24;  // the row the cursor is parked in

lpbsfl_fn g_hook = nullptr;

// A 1-based screen position as a 0-based cell; 0 counts as 1.
int cell(int pos) { return pos <= 1 ? 0 : pos - 1; }
int screen_col(const Mask &m, const MaskField &f) { return std::max(1, m.x + f.col - 1); }
int screen_row(const Mask &m, const MaskField &f) { return std::max(1, m.y + f.row - 1); }

// The text of a field: its value up to the first NUL, at most its length.
std::string field_text(const MaskField &f) {
  const size_t len = std::min(f.value.size(), static_cast<size_t>(std::max<int16_t>(f.length, 0)));
  return std::string(f.value.data(), strnlen(f.value.data(), len));
}

// Stores text cut to the field's length, the rest of the buffer NUL.
void set_field(MaskField *f, const std::string &text) {
  const size_t len = static_cast<size_t>(std::max<int16_t>(f->length, 0));
  f->value.assign(len, '\0');
  f->value.replace(0, std::min(len, text.size()), text, 0, std::min(len, text.size()));
  f->has_value = true;
}

// Whether an edited text may be stored: the numeric fields take digits
// only (or nothing) and, with a range, a number within it.
bool passes(const MaskField &f, const std::string &text) {
  if (f.type != 2 && f.type != 4) return true;
  if (text.empty()) return true;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  if (!f.has_range) return true;
  errno = 0;
  const double v = std::strtod(text.c_str(), nullptr);
  return errno == 0 && v >= f.range_min && v <= f.range_max;
}

// The next input field from index i by step s (-1, 0, +1): -1 when every
// field is protected.  Step 0 starts at i and skips forward.
int next_input(const Mask &m, int i, int s) {
  const int count = static_cast<int>(m.fields.size());
  if (count == 0) return -1;
  const int step = s == 0 ? 1 : s;
  int j = i + s;
  for (int tries = 0; tries <= count; ++tries) {
    if (j < 0) j = count - 1;
    if (j >= count) j = 0;
    if (!m.fields[static_cast<size_t>(j)].is_protected()) return j;
    j += step;
  }
  return -1;
}

void put(int col, int row, const std::string &text, int attr) {
  lpbtty_text(col, row, text.data(), static_cast<int>(text.size()), attr);
}

// One field's input: the key that left it.  A rejected edit is dropped and
// the field's old value edited again.
int16_t field_input(const Mask &m, MaskField *f) {
  if (f->is_protected()) return lpbkey();
  const int len = std::max<int16_t>(f->length, 0);
  std::string work;
  for (;;) {
    work.assign(static_cast<size_t>(len) + 1, '\0');
    const std::string old = field_text(*f);
    work.replace(0, old.size(), old);
    const int16_t key = lpbmed(work.data(), cell(screen_col(m, *f)), cell(screen_row(m, *f)), len);
    if (key == LPBKEY_ESC) return key;
    const std::string edited(work.c_str());
    if (passes(*f, edited)) {
      set_field(f, edited);
      return key;
    }
  }
}

constexpr int16_t kF3 = LPBKEY_F1 + 2;

// Escape, F1 and F3 leave the stream as the program gave it.
bool keeps_stream(int16_t key) { return key == LPBKEY_ESC || key == LPBKEY_F1 || key == kF3; }

}  // namespace

extern "C" void lpbsfl_set(lpbsfl_fn hook) { g_hook = hook; }
extern "C" lpbsfl_fn lpbsfl_get(void) { return g_hook; }

extern "C" int lpbmsh(void) {
  Mask *m = zyn::console::edit_open_mask();
  if (m == nullptr || m->width > LPBTTY_COLS) return 99;
  if (zyn::console::mask_needs_redraw()) {
    zyn::console::clear_redraw_mark();
    lpbtty_clear();
    for (int i = 0; i < m->height; ++i) {
      std::string line = m->line(i);
      if (m->width == LPBTTY_COLS && i == 23) line.resize(LPBTTY_COLS - 1);
      put(cell(m->x), cell(m->y) + i, line, LPBTTY_ATTR_NORMAL);
      LPDIAG(kWord, "T", 6, "lpbmsk () : put line.");
    }
  }
  for (const MaskField &f : m->fields) {
    int w = std::min<int>(std::max<int16_t>(f.length, 0), LPBTTY_COLS);
    if (screen_row(*m, f) == kScreenRowOfMessages) --w;
    if (w <= 0) continue;
    std::string text = field_text(f);
    if (text.size() > static_cast<size_t>(w)) text.resize(static_cast<size_t>(w));
    const int col = cell(screen_col(*m, f));
    const int row = cell(screen_row(*m, f));
    if (text.find('\t') != std::string::npos) put(col, row, std::string(static_cast<size_t>(w), ' '), LPBTTY_ATTR_NORMAL);
    text.resize(static_cast<size_t>(w), ' ');
    put(col, row, text, LPBTTY_ATTR_NORMAL);
  }
  lpbtty_cursor(0, kScreenRowOfMessages - 1);
  lpbtty_refresh();
  (void)std::fflush(stdout);
  return 0;
}

extern "C" int16_t lpbmed(char *text, int col, int row, int length) {
  if (length < 1 || text == nullptr) return 0;
  const size_t max = static_cast<size_t>(length);
  std::string t(text, strnlen(text, max));
  const std::string blanks(max, ' ');
  auto draw = [&](int attr) {
    put(col, row, blanks, attr);
    put(col, row, t, attr);
  };
  draw(LPBTTY_ATTR_REVERSE);
  int p = length == 1 ? 0 : static_cast<int>(t.size());
  auto settle = [&] {
    p = std::clamp(p, 0, length - 1);
    lpbtty_cursor(col + p, row);
    lpbtty_refresh();
  };
  settle();
  int16_t key = 0;
  for (bool done = false; !done;) {
    key = lpbkey();
    switch (key) {
      case LPBKEY_BACK:
        if (p > 0) {
          --p;
          t.erase(static_cast<size_t>(p), 1);
          draw(LPBTTY_ATTR_REVERSE);
          LPDIAG(kWord, "T", 6, "lpbmsk () : put line after key 'back'.");
        }
        break;
      case LPBKEY_ENTF:
        if (static_cast<size_t>(p) < t.size()) t.erase(static_cast<size_t>(p), 1);
        draw(LPBTTY_ATTR_REVERSE);
        break;
      case LPBKEY_POS1: p = 0; break;
      case LPBKEY_END: p = static_cast<int>(t.size()); break;
      case LPBKEY_LEFT:
        if (p > 0) --p;
        break;
      case LPBKEY_RIGHT:
        ++p;
        if (static_cast<size_t>(p) > t.size()) t.resize(static_cast<size_t>(p), ' ');
        break;
      case LPBKEY_LF:
        key = LPBKEY_CR;
        done = true;
        break;
      case LPBKEY_CR: case LPBKEY_TAB: case LPBKEY_ESC: case LPBKEY_STAB: case LPBKEY_UP: case LPBKEY_PGUP:
      case LPBKEY_DOWN: case LPBKEY_PGDN:
        done = true;
        break;
      default:
        if (key >= LPBKEY_F1 && key <= LPBKEY_F10) {
          done = true;
        } else if (key >= 32 && key < 256 && key != 127 && p < length) {
          // Keys without a character (control and other function keys)
          // are not typed into the field.
          t.insert(static_cast<size_t>(p), 1, static_cast<char>(key));
          if (t.size() > max) t.resize(max);
          put(col, row, t, LPBTTY_ATTR_REVERSE);
          ++p;
          LPDIAG(kWord, "T", 6, "lpbmsk () : put character.");
        }
        break;
    }
    settle();
  }
  draw(LPBTTY_ATTR_NORMAL);
  lpbtty_refresh();
  std::memcpy(text, t.data(), t.size());
  text[t.size()] = '\0';
  return key;
}

extern "C" int lpbmtb(int16_t *status, int16_t *field, LPBVS *vs) {
  Mask *m = zyn::console::edit_open_mask();
  if (m == nullptr) {
    if (status != nullptr) *status = 4;
    return 4;
  }
  if (vs == nullptr || field == nullptr) return 99;
  int16_t own = 0;  // the library's status word: the caller's stays as it was
  const std::string name = zyn::console::open_mask_name();
  for (;;) {
    int16_t n = 0;
    if (lpbgva(&own, &n, vs) != 0 || n != static_cast<int16_t>(m->fields.size())) return 99;
    char value[LPBVS_BUFSIZE];
    for (int16_t i = 0; i < n; ++i) {
      if (lpbgvs(&own, vs, static_cast<int16_t>(i + 1), value) != 0) return 99;
      set_field(&m->fields[static_cast<size_t>(i)], value);
    }
    if (lpbmsh() != 0) return 99;
    if (n > 0) {
      // The message is shown once.
      if (lpbpvs(&own, "", n, vs) != 0) return 99;
      set_field(&m->fields[static_cast<size_t>(n - 1)], " ");
    }
    int cur = next_input(*m, *field - 1, 0);
    int16_t key = 0;
    for (;;) {
      key = cur < 0 ? lpbkey() : field_input(*m, &m->fields[static_cast<size_t>(cur)]);
      if (key == LPBKEY_UP || key == LPBKEY_STAB) {
        if (cur >= 0) cur = next_input(*m, cur, -1);
      } else if (key == LPBKEY_TAB || key == LPBKEY_DOWN) {
        if (cur >= 0) cur = next_input(*m, cur, 1);
      } else {
        break;
      }
    }
    *field = static_cast<int16_t>(cur + 1);
    if (key == 0) return 0;
    if (!keeps_stream(key)) {
      for (int16_t i = 0; i < n; ++i) {
        const MaskField &f = m->fields[static_cast<size_t>(i)];
        if (f.is_protected()) continue;
        std::string text = field_text(f);
        text.erase(0, std::min(text.size(), text.find_first_not_of(" \t")));
        if (lpbpvs(&own, text.c_str(), static_cast<int16_t>(i + 1), vs) != 0) return 99;
      }
    }
    const int rc = g_hook != nullptr ? g_hook(key, name.c_str(), vs, field) : 0;
    if (rc == 0) return 0;
  }
}

extern "C" int lpbmdi(int16_t *status, int16_t *field, LPBVS *vs) {
  if (::fcntl(STDOUT_FILENO, F_GETFL) == -1) return 10;
  return lpbmtb(status, field, vs);
}
