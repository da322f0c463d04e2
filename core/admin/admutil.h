// Small helpers shared by the administration modules: cutting texts to a
// field's capacity without splitting a UTF-8 sequence, upper-casing, the
// check of file-name arguments, and the database tools' end mark and failure
// message.  C++ only, no state.
#ifndef ZYN_CORE_ADMIN_ADMUTIL_H
#define ZYN_CORE_ADMIN_ADMUTIL_H

#include <cctype>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/base/dbmsg.h"

namespace zyn::adm {

// The first bytes of text, at most max, never ending inside a UTF-8
// sequence.
inline std::string cut(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  size_t n = max;
  // Back off continuation bytes (10xxxxxx) so that a sequence stays whole.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

// Copies text into a fixed field of N bytes, cut to N-1 bytes.
template <size_t N>
void copy_cut(char (&field)[N], std::string_view text) {
  const std::string c = cut(text, N - 1);
  std::memcpy(field, c.data(), c.size());
  field[c.size()] = '\0';
}

inline std::string upper(std::string_view text) {
  std::string s(text);
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline void upper_in_place(char *text) {
  for (char *p = text; p != nullptr && *p != '\0'; ++p)
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// True when every character is printable ASCII (letter, digit, punctuation
// or blank).
inline bool printable(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

// A file-name argument of the database exports: printable characters, at
// most 254 of them.
inline bool valid_file_arg(std::string_view name) { return name.size() <= 254 && printable(name); }

// The end mark of a run of the database tools' messages.
inline void tool_end() { (void)dbmsg_output("END", "END", 0, 0); }  // nothing to report about the end mark

// DBWD/FUNCTION_FAILED with the failed step and its code.
inline void tool_failed(const char *step, int rc) {
  (void)dbmsg_output("DBWD", "FUNCTION_FAILED", 2, step, static_cast<int32_t>(rc), 0);  // the run ends anyway
}

}  // namespace zyn::adm

#endif
