// The fixed text fields of the rows the tests write: a text copied in, cut
// to fit, the rest of the field zero (header only).
#ifndef ZYN_TESTS_SUPPORT_FIELDS_H
#define ZYN_TESTS_SUPPORT_FIELDS_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace zyn::test {

// Copies text into field, at most N - 1 characters, and zeroes the rest.
template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace zyn::test

#endif
