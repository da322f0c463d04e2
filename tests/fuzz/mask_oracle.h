// What the masker fuzz targets share: the input as the parsers read it and
// the check that stored password values are gone from a masked text.
#ifndef ZYN_TESTS_FUZZ_MASK_ORACLE_H
#define ZYN_TESTS_FUZZ_MASK_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace maskfuzz {

[[noreturn]] inline void fail(const char *target, const std::string &what) {
  std::fprintf(stderr, "%s fuzz: %s\n", target, what.c_str());
  std::abort();
}

// The input up to its first NUL: both parsers read NUL-terminated texts.
inline std::string text_of(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// s as the scanners read it for a comparison: the byte 255 as '.', and in
// upper case when fold.
inline std::string as_read(std::string s, bool fold) {
  for (char &c : s) {
    if (fold && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (static_cast<unsigned char>(c) == 0xFF) c = '.';
  }
  return s;
}

// Occurrences of v in s at every position.
inline size_t occurrences(const std::string &s, const std::string &v, bool fold) {
  const std::string rs = as_read(s, fold), rv = as_read(v, fold);
  size_t n = 0;
  for (size_t at = rs.find(rv); at != std::string::npos; at = rs.find(rv, at + 1)) ++n;
  return n;
}

// Each stored value whose raw form in the text is the value itself (no quote,
// which the text doubles; no '*', which the mask adds) occurs in the masked
// text at least once less per stored copy than in the text.
inline void expect_gone(const char *target, const std::vector<std::string> &values, const std::string &text,
                        const std::string &masked, bool fold) {
  for (const std::string &v : values) {
    if (v.empty() || v.find_first_of("'\"*") != std::string::npos) continue;
    size_t copies = 0;
    for (const std::string &o : values) copies += o == v ? 1 : 0;
    const size_t in_text = occurrences(text, v, fold), in_masked = occurrences(masked, v, fold);
    if (in_text >= copies && in_masked + copies > in_text)
      fail(target, "value left in the masked text: " + v + " in |" + masked + "|");
  }
}

}  // namespace maskfuzz

#endif
