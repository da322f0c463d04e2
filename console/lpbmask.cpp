// Mask loader: two passes over the file read into memory, the first counting
// the fields and refusing unknown record types, the second building the
// mask.  16-bit numbers are stored least significant byte first, 32- and
// 64-bit values most significant byte first.
#include "console/lpbmask.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "console/lpbtty.h"
#include "core/base/lpenv.h"

namespace zyn::console {
namespace {

// A path of this many characters or more is refused by read_all.
constexpr size_t kMaxPath = 100;
constexpr int kMaxField = 80;
// The widest initial value a non-text field decodes, eight bytes.
constexpr size_t kMaxValue = 8;
// Two limits of eight bytes each, the widest range body that is decoded.
constexpr size_t kMaxRange = 16;

// The language outlives the masks. The three below change together: lpbmop sets them once a mask
// has loaded completely, lpbmcl resets them.
std::string g_language;
std::unique_ptr<Mask> g_mask;
std::string g_name;
bool g_redraw = false;

// Hands the detail back so that a caller can report and return in one statement.
int report(int first, int detail) {
  std::fprintf(stderr, "Fehler %d  %d \n", first, detail);
  std::fflush(stderr);
  return detail;
}

// The caller checks that two bytes are there. The unsigned char casts keep a byte of 0x80 or more
// from being sign-extended: 2C 01 gives 0x012C = 300.
uint16_t u16(const std::string &d, size_t p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(d[p]) | (static_cast<unsigned char>(d[p + 1]) << 8));
}
int16_t s16(const std::string &d, size_t p) { return static_cast<int16_t>(u16(d, p)); }
// Shifts the earlier bytes up as each new one arrives, so 00 00 01 00 gives 256. n may be at most
// 8, and the caller checks the bounds.
uint64_t be(const std::string &d, size_t p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(d[p + i]);
  return v;
}
double be_float(const std::string &d, size_t p) {
  uint32_t bits = static_cast<uint32_t>(be(d, p, 4));
  float f = 0;
  // Copying the bits reinterprets them as a float without a pointer cast that would break the
  // aliasing rules.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
double be_double(const std::string &d, size_t p) {
  uint64_t bits = be(d, p, 8);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Reads the whole file in steps of 512 bytes; nullopt when it cannot be.
std::optional<std::string> read_all(const std::string &path) {
  if (path.size() >= kMaxPath) return std::nullopt;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string data;
  char buf[512];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  // The error state has to be read before fclose ends the life of the stream.
  bool bad = std::ferror(f) != 0;
  (void)std::fclose(f);
  // An empty file counts as unreadable, so load_mask gives 1 for it and parse always gets at least
  // one byte.
  if (bad || data.empty()) {
    std::perror("fread");
    return std::nullopt;
  }
  return data;
}

// Expands a compressed block into out (already filled); false when it does
// not fit.  A block cut short expands as far as it goes.
bool expand(const std::string &d, size_t p, size_t len, std::string *out) {
  size_t o = 0;
  const size_t end = p + len;
  auto put = [&](char c, size_t n) {
    // o never passes the size of out, so the subtraction cannot wrap. A run that does not fit is
    // refused before anything of it is written.
    if (n > out->size() - o) return false;
    out->replace(o, n, n, c);
    o += n;
    return true;
  };
  while (p < end) {
    char c = d[p++];
    if (c != '\\') {
      if (!put(c, 1)) return false;
      continue;
    }
    if (p >= end) break;
    // A doubled backslash stands for one. This test comes before the run form, so a backslash
    // cannot be the repeated character of a run.
    if (d[p] == '\\') {
      ++p;
      if (!put('\\', 1)) return false;
      continue;
    }
    // A run needs three more bytes, the character and a 16-bit count: backslash, x, 05 00 puts
    // five x. Cells that no byte reaches keep the caller's fill.
    if (end - p < 3) break;
    char rep = d[p];
    size_t n = u16(d, p + 1);
    p += 3;
    if (!put(rep, n)) return false;
  }
  return true;
}

// Fifteen significant digits without trailing zeros: 42 gives "42", while a 32-bit 0.1 shows its
// rounding as 0.100000001490116.
std::string number_text(double v) {
  char buf[40];
  (void)std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Fills the field's value buffer from an initial-value body; false when the
// body breaks the limits.
bool initial_value(const std::string &d, size_t p, size_t len, MaskField *f) {
  std::string v;
  const int t = f->type;
  // An odd type holds its initial value as plain bytes. The even types below hold binary values,
  // which become decimal text or, when raw is set, are copied as they are.
  if ((t & 1) != 0) {
    if (len > static_cast<size_t>(f->length)) return false;
    v = d.substr(p, len);
  } else {
    if (len > kMaxValue) return false;
    // need stays 0 for a type without a decoding: its body is ignored and the value becomes all
    // NUL.
    size_t need = 0;
    double num = 0;
    bool raw = false;
    if (t == 64) {
      need = 3, raw = true;
    } else if (t == 2 || t == 128 || t == 0x4002) {
      need = 2;
      // The decoders do not check bounds, so a body that is too short is skipped here and refused
      // after the chain.
      if (len >= need) num = s16(d, p);
    } else if (t == 4 || t == 0x4004) {
      need = 4;
      if (len >= need) num = static_cast<int32_t>(be(d, p, 4));
    } else if (t == 8) {
      need = 4;
      if (len >= need) num = be_float(d, p);
    } else if (t == 16) {
      need = 8;
      if (len >= need) num = be_double(d, p);
    } else if (t == 256) {
      need = 8, raw = true;
    }
    if (len < need) return false;
    if (raw)
      v = d.substr(p, need);
    else if (need > 0)
      v = number_text(num);
  }
  // Without this cut the replace below would make the buffer longer than the field, and it must
  // hold exactly length bytes.
  if (v.size() > static_cast<size_t>(f->length)) v.resize(static_cast<size_t>(f->length));
  f->value.assign(static_cast<size_t>(f->length), '\0');
  f->value.replace(0, v.size(), v);
  f->has_value = true;
  return true;
}

bool range(const std::string &d, size_t p, size_t len, MaskField *f) {
  f->has_range = true;
  // The raw bytes are kept for every type, even one whose limits are not decoded.
  f->range_raw = d.substr(p, len);
  const int t = f->type;
  // With bit 0x80 set the body may have any length and no limits are decoded.
  if ((t & 0x80) != 0) return true;
  if (len > kMaxRange) return false;
  size_t half = 0;
  if (t == 2 || t == 0x4002)
    half = 2;
  else if (t == 4 || t == 0x4004 || t == 8)
    half = 4;
  else if (t == 16)
    half = 8;
  else if (t == 256)
    return len == kMaxRange;
  // Other types have only the raw bytes; range_min and range_max stay 0.
  if (half == 0) return true;
  if (len < 2 * half) return false;
  auto at = [&](size_t q) -> double {
    if (half == 2) return s16(d, q);
    // Type 8 also has four-byte halves, so it must be tested before the integer case.
    if (t == 8) return be_float(d, q);
    if (half == 4) return static_cast<int32_t>(be(d, q, 4));
    return be_double(d, q);
  };
  // The minimum comes first. For type 4, 00 00 00 01 00 00 00 0A gives 1 to 10.
  f->range_min = at(p);
  f->range_max = at(p + half);
  return true;
}

// The end record is not listed because the counting pass stops at it before asking.
bool accepted(unsigned type) {
  switch (type) {
    case LPBMASK_HEAD: case LPBMASK_TEXT: case LPBMASK_ATTR: case LPBMASK_FIELD:
    case LPBMASK_FTEXT: case LPBMASK_RANGE: case LPBMASK_INIT: case LPBMASK_EXTRA:
      return true;
    default:
      return false;
  }
}

int parse(const std::string &d, Mask *m) {
  const size_t size = d.size();
  // Counting pass.
  size_t fields = 0;
  for (size_t p = 0; p + 4 <= size;) {
    unsigned type = u16(d, p);
    if (type == LPBMASK_END) break;
    if (!accepted(type)) return LPBMASK_E_FORMAT;
    if (type == LPBMASK_FIELD) ++fields;
    // Each step moves at least the four header bytes, so the loop ends even when every length is
    // 0.
    p += 4 + u16(d, p + 2);
  }
  // Mask head.
  if (size < 4) return LPBMASK_E_FORMAT;
  // The head must be the first record, with a body of exactly four 16-bit numbers: 4 + 8 = 12
  // bytes.
  if (u16(d, 0) != LPBMASK_HEAD || u16(d, 2) != 8 || size < 12) return LPBMASK_E_HEAD;
  m->x = s16(d, 4);
  m->y = s16(d, 6);
  m->width = s16(d, 8);
  m->height = s16(d, 10);
  if (m->width <= 0 || m->height <= 0) return LPBMASK_E_HEAD;
  const size_t cells = static_cast<size_t>(m->width) * static_cast<size_t>(m->height);
  // Filled before expanding, because expand only overwrites cells and never changes the size:
  // spaces for the text, 0 for the attributes.
  m->text.assign(cells, ' ');
  m->attrs.assign(cells, '\0');
  m->fields.reserve(fields);
  size_t p = 12;
  // Text and attribute blocks.
  for (unsigned want : {LPBMASK_TEXT, LPBMASK_ATTR}) {
    if (size - p < 4 || u16(d, p) != want) return LPBMASK_E_FORMAT;
    size_t len = u16(d, p + 2);
    p += 4;
    // A block may claim more than the file holds. Clamping keeps p at or below size, on which the
    // unsigned size - p relies.
    size_t avail = std::min(len, size - p);
    if (!expand(d, p, avail, want == LPBMASK_TEXT ? &m->text : &m->attrs)) return LPBMASK_E_FORMAT;
    p += avail;
  }
  // Fields and their records.
  while (p < size) {
    if (size - p < 4) return LPBMASK_E_FORMAT;
    unsigned type = u16(d, p);
    size_t len = u16(d, p + 2);
    if (type == LPBMASK_END) break;
    p += 4;
    if (size - p < len) return static_cast<int>(size - p);
    // A record belongs to the field record before it. The pointer is taken anew each round because
    // push_back may move the fields.
    MaskField *f = m->fields.empty() ? nullptr : &m->fields.back();
    bool ok = true;
    switch (type) {
      case LPBMASK_FIELD: {
        if (len != 14) return LPBMASK_E_FORMAT;
        MaskField nf;
        nf.col = s16(d, p);
        nf.row = s16(d, p + 2);
        nf.length = s16(d, p + 4);
        nf.type = s16(d, p + 6);
        nf.word8 = s16(d, p + 8);
        nf.attr[0] = static_cast<uint8_t>(d[p + 10]);
        nf.attr[1] = static_cast<uint8_t>(d[p + 11]);
        nf.word12 = s16(d, p + 12);
        // Later code sizes value buffers from this length, so a negative one must not get through.
        if (nf.length < 0 || nf.length > kMaxField) return LPBMASK_E_FORMAT;
        m->fields.push_back(std::move(nf));
        break;
      }
      case LPBMASK_FTEXT:
        // The assignment inside the condition is meant: a text before the first field is a format
        // error.
        if ((ok = f != nullptr)) f->has_text = true, f->text = d.substr(p, len);
        break;
      case LPBMASK_RANGE:
        ok = f != nullptr && range(d, p, len, f);
        break;
      case LPBMASK_INIT:
        ok = f != nullptr && initial_value(d, p, len, f);
        break;
      case LPBMASK_EXTRA:
        if ((ok = f != nullptr && len == 12)) f->has_extra = true, f->extra = d.substr(p, len);
        break;
      // A second head, text or attribute block passes the counting pass but is refused here.
      default:
        ok = false;
    }
    if (!ok) return LPBMASK_E_FORMAT;
    p += len;
  }
  return 0;
}

}  // namespace

int load_mask(const std::string &path, Mask *mask) {
  std::optional<std::string> data = read_all(path);
  if (!data) return 1;
  try {
    // The mask is built aside and moved out only on success, so a reported failure leaves the
    // caller's mask as it was.
    Mask m;
    int rc = parse(*data, &m);
    if (rc != 0) return report(LPBMASK_E_LOAD, rc);
    *mask = std::move(m);
  } catch (const std::bad_alloc &) {
    return report(LPBMASK_E_MAKE, LPBMASK_E_MEMORY);
  }
  return 0;
}

// The pointer holds until the next lpbmop or lpbmcl, both of which destroy the open mask.
const Mask *open_mask() { return g_mask.get(); }
const std::string &open_mask_name() { return g_name; }
bool mask_needs_redraw() { return g_redraw; }
Mask *edit_open_mask() { return g_mask.get(); }
void clear_redraw_mark() { g_redraw = false; }

}  // namespace zyn::console

using zyn::console::g_language;
using zyn::console::g_mask;
using zyn::console::g_name;
using zyn::console::g_redraw;

// Null counts as empty, which makes lpbmop look up LANGUAGE instead.
extern "C" void lpb_set_language(const char *text) { g_language = text != nullptr ? text : ""; }
extern "C" const char *lpb_language(void) { return g_language.c_str(); }

extern "C" int lpbmop(int16_t *status, const char *name, int16_t *count) {
  auto result = [&](int rc) {
    if (status != nullptr) *status = static_cast<int16_t>(rc);
    return rc;
  };
  if (count != nullptr) *count = 0;
  // The old mask goes before the new one is tried, so after a failed opening no mask is open and
  // the screen has been cleared.
  if (g_mask) (void)lpbmcl(nullptr, nullptr);
  std::string short_name(name != nullptr ? name : "");
  // "CUSTOMER" becomes "CUSTO"; open_mask_name later gives this short form too.
  if (short_name.size() > 5) short_name.resize(5);
  std::string lang = g_language;
  if (lang.empty()) {
    char value[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "LANGUAGE", value) == 0) lang = value;
  }
  if (lang.empty()) return result(99);
  // Only the first letter of the language goes into the file name.
  const char letter[2] = {lang[0], '\0'};
  char path[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_MSK", path, letter, short_name.c_str()) != 0) return result(99);
  auto m = std::unique_ptr<zyn::console::Mask>(new (std::nothrow) zyn::console::Mask);
  if (!m) return result(6);
  if (zyn::console::load_mask(path, m.get()) != 0) {
    std::printf(" Unable to open %s \n", path);
    std::fflush(stdout);
    return result(1);
  }
  try {
    for (zyn::console::MaskField &f : m->fields) {
      // Gives each field without an initial value an all-NUL buffer, so that every field of an
      // open mask has one of its full length.
      if (!f.has_value) f.value.assign(static_cast<size_t>(f.length), '\0'), f.has_value = true;
    }
  } catch (const std::bad_alloc &) {
    return result(6);
  }
  if (count != nullptr) *count = static_cast<int16_t>(m->fields.size());
  // Published only after every step that can fail with a code; the redraw mark makes the next
  // lpbmsh draw the whole screen.
  g_mask = std::move(m);
  g_name = short_name;
  g_redraw = true;
  return result(0);
}

// The status word is written only when no mask is open; a successful close leaves it alone.
extern "C" int lpbmcl(int16_t *status, void * /*unused*/) {
  if (!g_mask) {
    (void)zyn::console::report(LPBMASK_E_FREE, LPBMASK_E_NOMASK);
    if (status != nullptr) *status = 99;
    return 99;
  }
  lpbtty_clear();
  lpbtty_refresh();
  g_mask.reset();
  g_name.clear();
  g_redraw = false;
  return 0;
}
