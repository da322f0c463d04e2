// Small helpers shared by the receive road's modules of the monitor.
#ifndef ZYN_SERVER_MON_MONRCVUTIL_H
#define ZYN_SERVER_MON_MONRCVUTIL_H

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

}  // namespace zyn::mon

#endif
