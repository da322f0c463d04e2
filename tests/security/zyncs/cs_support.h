// What the tests of libzyncs share: a capture of the diagnostic lines, file
// helpers and the subrecord stream written out by hand.
#ifndef ZYN_TESTS_SECURITY_ZYNCS_CS_SUPPORT_H
#define ZYN_TESTS_SECURITY_ZYNCS_CS_SUPPORT_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "security/zyncs/zyncs.h"
#include "tests/support/files.h"

namespace zyn::test {

// One line as the callback saw it.
struct DiagLine {
  std::string unit;
  std::string text;
};

// Installs a callback that keeps every line while it lives; restores the
// levels and removes the callback at its end.
class DiagCapture {
 public:
  explicit DiagCapture(int level = 0) {
    (void)setDiagCallback(&DiagCapture::record);  // always success
    (void)setDebugLevel(level);
    lines().clear();
  }
  ~DiagCapture() {
    (void)removeDiagCallback();  // always success
    (void)setDebugLevel(0);
    lines().clear();
  }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  static std::vector<DiagLine>& lines() {
    static std::vector<DiagLine> all;
    return all;
  }
  // The texts of the lines, in order.
  static std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const DiagLine& l : lines()) out.push_back(l.text);
    return out;
  }
  static bool has(const std::string& text) {
    for (const DiagLine& l : lines())
      if (l.text == text) return true;
    return false;
  }

 private:
  static int record(int pid, int32_t time, const char* text, int textLen, const char* unit, int unitLen, int zero) {
    EXPECT_EQ(zero, 0);
    EXPECT_GT(pid, 0);
    EXPECT_GT(time, 0);
    lines().push_back({std::string(unit, static_cast<size_t>(unitLen)), std::string(text, static_cast<size_t>(textLen))});
    return 7;
  }
};

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// A subrecord: header byte and data.
inline std::string sub(int header, const std::string& data) {
  return std::string(1, static_cast<char>(header)) + data;
}

// A 32-bit little-endian value; a variable record (its length in front); a
// SINIX record (a big-endian length that counts itself).
inline std::string le32(uint32_t v) {
  return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}
inline std::string var(const std::string& data) { return le32(static_cast<uint32_t>(data.size())) + data; }
inline std::string sinix(const std::string& data) {
  const size_t n = data.size() + 2;
  return bytes({int(n >> 8), int(n & 0xFF)}) + data;
}

inline bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

inline std::string failure_text(const CsError& e) { return createErrorMessage(e); }

}  // namespace zyn::test

#endif
