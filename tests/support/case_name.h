// Names of the cases of parameterised suites, so that every test name is
// readable, the same in every build, and a failing case can be rerun by name.
#ifndef ZYN_TESTS_SUPPORT_CASE_NAME_H
#define ZYN_TESTS_SUPPORT_CASE_NAME_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace zyn::test {

// text as a test name: letters and digits are kept, and every run of other
// characters starts a new word with a capital ("empty file" -> "EmptyFile",
// "crlf_and_blanks" -> "CrlfAndBlanks").
inline std::string case_name(std::string_view text) {
  std::string out;
  bool word = true;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) == 0) {
      word = true;
      continue;
    }
    out += word ? static_cast<char>(std::toupper(u)) : c;
    word = false;
  }
  return out;
}

// The name generator of a suite whose parameter has a member `name`.
struct NamedCase {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P> &info) const {
    return case_name(info.param.name);
  }
};

// The name generator of a suite whose parameter is a text that names itself.
struct TextCase {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P> &info) const {
    return case_name(info.param);
  }
};

}  // namespace zyn::test

#endif
