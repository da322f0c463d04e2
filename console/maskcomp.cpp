// Mask compiler.  The text block is compressed with the escape byte: runs of
// four or more equal characters become escape, character, 16-bit count; a
// backslash is doubled.  Every character gets attribute 7.
#include "console/maskcomp.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/lpbmask.h"
#include "console/lpbtty.h"

namespace zyn::console {
namespace {

constexpr int kFieldMax = 80;
// These codes are written into the field records as they stand; changing one changes the file
// format.
constexpr int kTypeText = 1;
constexpr int kTypeInt16 = 2;
constexpr int kTypeInt32 = 4;

// Low byte first, and only the low 16 bits are kept: 0x1234 becomes 34 12.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
// High byte first, unlike le16: 1 becomes 00 00 00 01.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Type, body length, body. The length has 16 bits, which is ample here: the compressed text of a
// full 80 x 25 mask takes at most 4000 bytes.
std::string record(unsigned type, const std::string &body) {
  return le16(type) + le16(static_cast<unsigned>(body.size())) + body;
}

std::string compress(const std::string &in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    // The run length stops at 0xffff so that it fits the 16-bit count; a longer run would simply
    // start another group.
    size_t n = 1;
    while (i + n < in.size() && in[i + n] == in[i] && n < 0xffff) ++n;
    // A group takes 4 bytes, so shorter runs would grow. The attributes of a full screen, 2000
    // equal bytes, shrink to escape, 07, D0 07.
    if (n >= 4) {
      out += '\\';
      out += in[i];
      out += le16(static_cast<unsigned>(n));
    } else {
      for (size_t k = 0; k < n; ++k) out += in[i] == '\\' ? std::string("\\\\") : std::string(1, in[i]);
    }
    i += n;
  }
  return out;
}

// Splits a statement into words; a word in double quotes may hold blanks.
bool split(const std::string &line, std::vector<std::string> *words, std::string *why) {
  size_t p = 0;
  while (p < line.size()) {
    if (line[p] == ' ' || line[p] == '\t') {
      ++p;
      continue;
    }
    std::string w;
    bool quoted = false;
    // Quotes may open in the middle of a word, so init="A B" is the one word init=A B, and "" is
    // an empty word. A backslash protects the next character only inside quotes.
    while (p < line.size() && (quoted || (line[p] != ' ' && line[p] != '\t'))) {
      char c = line[p++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && p < line.size()) {
        w += line[p++];
      } else {
        w += c;
      }
    }
    if (quoted) {
      *why = "a text in quotes is not closed";
      return false;
    }
    words->push_back(w);
  }
  return true;
}

std::optional<long> number(const std::string &w) {
  // Eleven characters hold a minus sign and ten digits, enough for -2147483648, and keep stol from
  // overflowing a 64-bit long. A plus sign or a lone minus is refused.
  if (w.empty() || w.size() > 11) return std::nullopt;
  size_t i = w[0] == '-' ? 1 : 0;
  if (i == w.size()) return std::nullopt;
  for (size_t k = i; k < w.size(); ++k)
    if (std::isdigit(static_cast<unsigned char>(w[k])) == 0) return std::nullopt;
  return std::stol(w);
}

// col and row are 1-based within the mask. After parse_field, min and max are either both set or
// both empty, and compile_mask relies on this when it writes the range.
struct Field {
  long col = 0, row = 0, length = 0;
  int type = 0;
  bool prot = false;
  std::optional<std::string> init;
  std::optional<long> min, max;
};

bool in_type(int type, long v) {
  return type == kTypeInt16 ? (v >= INT16_MIN && v <= INT16_MAX) : (v >= INT32_MIN && v <= INT32_MAX);
}

// The two types differ in byte order: -2 is FE FF as int16 and FF FF FF FE as int32. The value
// must have passed in_type, as the casts would drop higher bits.
std::string int_bytes(int type, long v) {
  return type == kTypeInt16 ? le16(static_cast<uint16_t>(static_cast<int16_t>(v)))
                            : be32(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

// Word 0 is the statement name and words 1 to 5 are fixed, so settings start at word 6. On false,
// *why holds the reason and *f may be partly filled.
bool parse_field(const std::vector<std::string> &w, long width, long height, Field *f, std::string *why) {
  if (w.size() < 6) {
    *why = "a field needs COL ROW LENGTH TYPE PROTECTION";
    return false;
  }
  auto col = number(w[1]), row = number(w[2]), len = number(w[3]);
  if (!col || !row || !len) {
    *why = "COL, ROW and LENGTH must be numbers";
    return false;
  }
  f->col = *col, f->row = *row, f->length = *len;
  if (f->length < 1 || f->length > kFieldMax) {
    *why = "a field is 1 to 80 characters long";
    return false;
  }
  // The last column is col + length - 1: in a mask 40 wide, a field of 10 may start at column 31
  // but not at 32.
  if (f->row < 1 || f->row > height || f->col < 1 || f->col + f->length - 1 > width) {
    *why = "the field does not lie within the mask";
    return false;
  }
  if (w[4] == "text") {
    f->type = kTypeText;
  } else if (w[4] == "int16") {
    f->type = kTypeInt16;
  } else if (w[4] == "int32") {
    f->type = kTypeInt32;
  } else {
    *why = "unknown type '" + w[4] + "' (text, int16, int32)";
    return false;
  }
  if (w[5] != "input" && w[5] != "protected") {
    *why = "protection is input or protected, not '" + w[5] + "'";
    return false;
  }
  f->prot = w[5] == "protected";
  for (size_t i = 6; i < w.size(); ++i) {
    const std::string &a = w[i];
    const size_t eq = a.find('=');
    // Only the first equals sign divides, so init=a=b sets "a=b". When a setting is repeated, the
    // last one counts.
    const std::string key = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
    if (eq == std::string::npos || (key != "init" && key != "min" && key != "max")) {
      *why = "unknown setting '" + a + "' (init=, min=, max=)";
      return false;
    }
    if (key == "init") {
      // The limit applies to the value as written, for integers as well: -5 needs a field of
      // length 2.
      if (value.size() > static_cast<size_t>(f->length)) {
        *why = "the initial value is longer than the field";
        return false;
      }
      if (f->type != kTypeText && (!number(value) || !in_type(f->type, *number(value)))) {
        *why = "the initial value of an integer field must be a number of its type";
        return false;
      }
      f->init = value;
      continue;
    }
    auto v = number(value);
    if (f->type == kTypeText || !v || !in_type(f->type, *v)) {
      *why = "min and max are numbers of an integer field's type";
      return false;
    }
    (key == "min" ? f->min : f->max) = v;
  }
  // Checked after the loop because min and max may come in either order.
  if (f->min.has_value() != f->max.has_value() || (f->min && *f->min > *f->max)) {
    *why = "a range needs min and max, min not above max";
    return false;
  }
  return true;
}

}  // namespace

std::string mask_file_name(char language, const std::string &name) {
  return "rm" + std::string(1, language) + name.substr(0, 5) + ".mas";
}

// Reads and checks the whole source first and builds the bytes only when no line has failed. The
// name is stored as soon as the mask statement is accepted, so out may be partly filled after a
// failure.
bool compile_mask(const std::string &source, CompiledMask *out, std::string *error) {
  long x = 0, y = 0, width = 0, height = 0;
  bool have_head = false;
  std::vector<std::string> lines;
  std::vector<Field> fields;
  size_t lineno = 0;
  auto fail = [&](const std::string &why) {
    *error = "line " + std::to_string(lineno) + ": " + why;
    return false;
  };
  size_t p = 0;
  // The <= also covers a last line without a line feed. A source that ends in one gives a final
  // empty line, which is skipped.
  while (p <= source.size()) {
    size_t nl = source.find('\n', p);
    if (nl == std::string::npos) nl = source.size();
    std::string line = source.substr(p, nl - p);
    p = nl + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Handled before split, so quotes, backslashes and blanks in a screen line stay as they are.
    if (line[0] == '|') {
      if (!have_head) return fail("screen line before the mask statement");
      std::string text = line.substr(1);
      if (static_cast<long>(text.size()) > width) return fail("screen line longer than the mask's width");
      if (static_cast<long>(lines.size()) >= height) return fail("more screen lines than the mask's height");
      // Full-width lines are what lets them be joined below without separators.
      text.resize(static_cast<size_t>(width), ' ');
      lines.push_back(text);
      continue;
    }
    std::vector<std::string> w;
    std::string why;
    if (!split(line, &w, &why)) return fail(why);
    if (w.empty()) continue;
    if (w[0] == "mask") {
      if (have_head) return fail("a second mask statement");
      if (w.size() != 6) return fail("mask NAME X Y WIDTH HEIGHT");
      auto nx = number(w[2]), ny = number(w[3]), nw = number(w[4]), nh = number(w[5]);
      if (!nx || !ny || !nw || !nh) return fail("X, Y, WIDTH and HEIGHT must be numbers");
      x = *nx, y = *ny, width = *nw, height = *nh;
      // Position and size are checked together: x 41 with width 40 ends at column 80 and fits, x
      // 42 does not.
      if (width < 1 || height < 1 || x < 1 || y < 1 || x + width - 1 > LPBTTY_COLS || y + height - 1 > LPBTTY_ROWS)
        return fail("the mask does not fit the 80 x 25 screen");
      // The name becomes part of a file name, so path characters such as a slash or dot must not
      // get in.
      for (char c : w[1])
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) return fail("a mask name is letters and digits");
      if (w[1].empty()) return fail("the mask needs a name");
      out->name = w[1];
      have_head = true;
    } else if (w[0] == "field") {
      if (!have_head) return fail("field before the mask statement");
      Field f;
      if (!parse_field(w, width, height, &f, &why)) return fail(why);
      fields.push_back(f);
    } else {
      return fail("unknown statement '" + w[0] + "'");
    }
  }
  if (!have_head) {
    lineno = 0;
    return fail("no mask statement");
  }
  std::string text;
  for (const std::string &l : lines) text += l;
  // Adds the missing lines as blanks. The character at 1-based row r, column c is then at (r - 1)
  // * width + c - 1.
  text.resize(static_cast<size_t>(width * height), ' ');
  std::string &b = out->bytes;
  b = record(LPBMASK_HEAD, le16(static_cast<unsigned>(x)) + le16(static_cast<unsigned>(y)) +
                               le16(static_cast<unsigned>(width)) + le16(static_cast<unsigned>(height)));
  b += record(LPBMASK_TEXT, compress(text));
  b += record(LPBMASK_ATTR, compress(std::string(text.size(), static_cast<char>(LPBTTY_ATTR_NORMAL))));
  // Range and initial-value records carry no field number; they belong to the field record they
  // follow, so this order must stay.
  for (const Field &f : fields) {
    b += record(LPBMASK_FIELD, le16(static_cast<unsigned>(f.col)) + le16(static_cast<unsigned>(f.row)) +
                                   le16(static_cast<unsigned>(f.length)) + le16(static_cast<unsigned>(f.type)) +
                                   le16(0) + le16(f.prot ? 1 : 0) + le16(0));
    if (f.min) b += record(LPBMASK_RANGE, int_bytes(f.type, *f.min) + int_bytes(f.type, *f.max));
    // The number was checked in parse_field, so it is dereferenced without a test. An empty text
    // still writes a record, with length 0.
    if (f.init) b += record(LPBMASK_INIT, f.type == kTypeText ? *f.init : int_bytes(f.type, *number(*f.init)));
  }
  b += record(LPBMASK_END, "");
  return true;
}

}  // namespace zyn::console
