// Small helpers shared by the receive road's modules of the monitor.
#ifndef ZYN_SERVER_MON_MONRCVUTIL_H
#define ZYN_SERVER_MON_MONRCVUTIL_H

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

namespace zyn::mon {

// Copies text into a fixed text field, cut to fit, always terminated.
template <std::size_t N>
void put(char (&field)[N], const std::string &text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = '\0';
}

// The text of a fixed field up to its NUL (or its size).
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The code conversion of a delivery: "AE" (ASCII to EBCDIC), "EA" (EBCDIC
// to ASCII), "T" (the receive entry's own code table) or "" (none).  code
// is the recipient's code, code_vd the file's; a text file (recfm T) of
// code X counts as ASCII.  codetrans is the receive entry's choice (any
// case).
inline std::string code_conversion(const std::string &recfm, const std::string &code_vd, std::string code,
                                   const char *codetrans) {
  if (!recfm.empty() && recfm[0] == 'T' && code == "X") code = "A";
  const char trans =
      codetrans != nullptr ? static_cast<char>(std::toupper(static_cast<unsigned char>(codetrans[0]))) : '\0';
  if ((code_vd == "A" && code == "E") || trans == 'A') return "AE";
  if ((code_vd == "E" && code == "A") || trans == 'E') return "EA";
  if (trans == 'T') return "T";
  return "";
}

}  // namespace zyn::mon

#endif
