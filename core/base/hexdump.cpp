// Hex dump of byte buffers and the wildcard match.
//
// Design: a dump is made in two steps.  lpdump_hexprep turns each input byte
// into three bytes (high digit, low digit, printable character or '.'), so
// that the writer only arranges ready characters.  lpdump_hexwrite lays them
// out either as lines (a four-digit offset, the hexadecimal field with a blank
// after every fourth byte, the character field; a short last line is padded
// so that its character field stays in its column) or as blocks of three
// lines (high digits, low digits, characters) followed by an empty line.
// Every line goes to the trace (topic "d", level 11), to the stream and to the
// callback.  Each dump builds its lines in its own buffer, so dumps of
// different callers do not share state.
//
// The wildcard match walks text and pattern once, remembering the last "*"
// and where the text stood when it was met; on a mismatch it lets that "*"
// take one character more.  This gives the same answers as trying every
// split at every "*", in time bounded by the product of the lengths.
//
// Uses: core/base/lpdiag.
#include "core/base/hexdump.h"

#include <cstdlib>
#include <string>

#include "core/base/lpdiag.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

bool printable(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' ||
         (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

void emit(const std::string &line, FILE *fp, lpdump_line_fn fn) {
  LPDIAG("lpdump", "d", 11, "%s", line.c_str());
  const std::string text = line + "\n";
  if (fp != nullptr) {
    std::fputs(text.c_str(), fp);
    std::fflush(fp);
  }
  if (fn != nullptr) fn(text.c_str());
}

void emit_empty(FILE *fp, lpdump_line_fn fn) {
  LPDIAG("lpdump", "d", 11, "%s", " ");
  if (fp != nullptr) {
    std::fputs("\n", fp);
    std::fflush(fp);
  }
  if (fn != nullptr) fn("\n");
}

void write_lines(const char *prep, long count, int width, FILE *fp, lpdump_line_fn fn) {
  long n = 16L * ((width - 7) / 52);
  if (n <= 0) n = 4L * ((width - 7) / 13);
  if (n <= 0) return;
  for (long g = 0; g < count; g += n) {
    const long m = count - g < n ? count - g : n;
    std::string hex;
    std::string chars;
    for (long j = 0; j < n; ++j) {
      if (j < m) {
        const char *p = prep + 3 * (g + j);
        hex.push_back(p[0]);
        hex.push_back(p[1]);
        chars.push_back(p[2]);
      } else {
        hex.append("  ");
        chars.push_back(' ');
      }
      if (j % 4 == 3) hex.push_back(' ');
    }
    char offset[8];
    std::snprintf(offset, sizeof offset, "%04X", static_cast<unsigned>(g & 0xFFFF));
    emit(std::string(offset) + "  " + hex + " " + chars, fp, fn);
  }
}

void write_columns(const char *prep, long count, int width, FILE *fp, lpdump_line_fn fn) {
  for (long g = 0; g < count; g += width) {
    const long m = count - g < width ? count - g : width;
    for (int part = 0; part < 3; ++part) {
      std::string line;
      for (long j = 0; j < m; ++j) line.push_back(prep[3 * (g + j) + part]);
      emit(line, fp, fn);
    }
    emit_empty(fp, fn);
  }
}

}  // namespace

extern "C" {

void lpdump_hexprep(char **out, const void *bytes, long count) {
  if (out == nullptr) return;
  *out = nullptr;
  if (count < 0 || count > (static_cast<long>(SIZE_MAX / 3) - 1) || (bytes == nullptr && count > 0)) return;
  auto *p = static_cast<char *>(std::malloc(static_cast<size_t>(count) * 3 + 1));
  if (p == nullptr) return;
  const auto *in = static_cast<const unsigned char *>(bytes);
  for (long i = 0; i < count; ++i) {
    p[3 * i] = kDigits[in[i] >> 4];
    p[3 * i + 1] = kDigits[in[i] & 0x0F];
    p[3 * i + 2] = printable(in[i]) ? static_cast<char>(in[i]) : '.';
  }
  *out = p;
}

void lpdump_hexwrite(int16_t mode, const char *prep, long count, int width, FILE *fp, lpdump_line_fn fn) {
  if ((fp == nullptr && fn == nullptr) || prep == nullptr || count <= 0 || width <= 0) return;
  if (mode == LPDUMP_LINES) {
    write_lines(prep, count, width, fp, fn);
  } else if (mode == LPDUMP_COLUMNS) {
    write_columns(prep, count, width, fp, fn);
  }
}

int16_t lp_wildcard_match(const char *text, const char *pattern) {
  if (text == nullptr || pattern == nullptr) return 0;
  const char *t = text;
  const char *p = pattern;
  const char *star = nullptr;  // the pattern just behind the last "*"
  const char *mark = nullptr;  // where the text stood for it
  while (*t != '\0') {
    if (*p == '?') {
      ++t;
      ++p;
    } else if (*p == '*') {
      star = ++p;
      mark = t;
    } else if (*p != '\0' && *p == *t) {
      ++t;
      ++p;
    } else if (star != nullptr) {
      p = star;
      t = ++mark;
    } else {
      return 0;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0' ? 1 : 0;
}

}  // extern "C"
