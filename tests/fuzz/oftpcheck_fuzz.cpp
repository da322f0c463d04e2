// Fuzz entry point of the OFTP command checkers.  The first byte chooses
// the checker, the rest is the received command, handed over in a buffer of
// exactly its size (so that a read past its end is seen).  A checker that
// accepts a command must have seen exactly the command's length, its letter,
// digits in every numeric field and the letters its fields allow; a refusal
// is always allowed.  No error is recorded (no command number, no station).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/oftp/rpofmt.h"

namespace {

[[noreturn]] void fail(const char *checker, const std::string &what) {
  std::fprintf(stderr, "oftpcheck: %s accepted a command with %s\n", checker, what.c_str());
  std::abort();
}

struct Checker {
  const char *name;
  char letter;
  int32_t len;
  int (*check)(char *, int32_t);
  std::vector<std::pair<int, int>> digits;  // offset, width
  std::vector<int> yes_no;                  // offsets of 'Y'/'N' bytes
};

const Checker kCheckers[] = {
    {"CheckSSRM", 'I', RPOFMT_SSRM_LEN, [](char *b, int32_t n) { return CheckSSRM(b, n); }, {}, {}},
    {"CheckSSID", 'X', RPOFMT_SSID_LEN, [](char *b, int32_t n) { return CheckSSID(b, n); }, {{1, 1}, {35, 5}, {44, 3}},
     {41, 42, 43}},
    {"CheckSFID", 'H', RPOFMT_SFID_LEN, [](char *b, int32_t n) { return CheckSFID(b, n, nullptr); },
     {{107, 5}, {112, 7}, {119, 9}}, {}},
    {"CheckXSFID", 'H', RPOFMT_XSFID_LEN, [](char *b, int32_t n) { return CheckXSFID(b, n); },
     {{107, 5}, {112, 7}, {119, 9}}, {}},
    {"CheckSFPA", '2', RPOFMT_SFPA_LEN, [](char *b, int32_t n) { return CheckSFPA(b, n); }, {{1, 9}}, {}},
    {"CheckSFNA", '3', RPOFMT_SFNA_LEN, [](char *b, int32_t n) { return CheckSFNA(b, n, 0); }, {{1, 2}}, {3}},
    {"CheckEFID", 'T', RPOFMT_EFID_LEN, [](char *b, int32_t n) { return CheckEFID(b, n, nullptr); },
     {{1, 9}, {10, 12}}, {}},
    {"CheckEFPA", '4', RPOFMT_EFPA_LEN, [](char *b, int32_t n) { return CheckEFPA(b, n); }, {}, {1}},
    {"CheckEFNA", '5', RPOFMT_EFNA_LEN, [](char *b, int32_t n) { return CheckEFNA(b, n, 0); }, {{1, 2}}, {}},
    {"CheckESID", 'F', RPOFMT_ESID_LEN, [](char *b, int32_t n) { return CheckESID(b, n, nullptr, nullptr); },
     {{1, 2}}, {}},
    {"CheckCD", 'R', RPOFMT_CD_LEN, [](char *b, int32_t n) { return CheckCD(b, n); }, {}, {}},
    {"CheckRTR", 'P', RPOFMT_RTR_LEN, [](char *b, int32_t n) { return CheckRTR(b, n); }, {}, {}},
    {"CheckEERP", 'E', RPOFMT_EERP_LEN, [](char *b, int32_t n) { return CheckEERP(b, n); }, {{36, 6}, {42, 6}}, {}},
};
constexpr size_t kCount = sizeof kCheckers / sizeof kCheckers[0];

bool all_digits(const char *p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// The field checkers over the first bytes of the command.
void fields(const std::vector<char> &cmd) {
  if (cmd.empty()) return;
  if (CheckYesNo(cmd[0]) == 0 && cmd[0] != 'Y' && cmd[0] != 'N') fail("CheckYesNo", "another letter");
  const int n = static_cast<int>(cmd.size() < 9 ? cmd.size() : 9);
  std::vector<char> exact(cmd.begin(), cmd.begin() + n);
  if (CheckNumber(exact.data(), n) == 0 && !all_digits(exact.data(), n)) fail("CheckNumber", "a non-digit");
  if (cmd.size() < 6) return;
  std::vector<char> six(cmd.begin(), cmd.begin() + 6);
  if (CheckDate(six.data()) == 0) {
    const int month = (six[2] - '0') * 10 + six[3] - '0', day = (six[4] - '0') * 10 + six[5] - '0';
    if (!all_digits(six.data(), 6) || month < 1 || month > 12 || day < 1 || day > 31) fail("CheckDate", "a bad date");
  }
  if (CheckTime(six.data()) == 0 && !all_digits(six.data(), 6)) fail("CheckTime", "a non-digit");
  std::vector<char> five(cmd.begin(), cmd.begin() + 5);
  if (CheckBufferSize(five.data()) == 0 && (!all_digits(five.data(), 5) || std::memcmp(five.data(), "00128", 5) < 0))
    fail("CheckBufferSize", "a size below 128");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::vector<char> cmd(data + 1, data + size);
  const size_t which = data[0] % (kCount + 1);
  if (which == kCount) {
    fields(cmd);
    return 0;
  }
  const Checker &c = kCheckers[which];
  const int32_t len = static_cast<int32_t>(cmd.size());
  if (c.check(cmd.empty() ? nullptr : cmd.data(), len) != 0) return 0;
  if (len != c.len) fail(c.name, "the length " + std::to_string(len));
  if (cmd[0] != c.letter) fail(c.name, std::string("the letter ") + cmd[0]);
  for (const auto &[off, width] : c.digits)
    if (!all_digits(cmd.data() + off, width)) fail(c.name, "a non-digit at " + std::to_string(off));
  for (int off : c.yes_no)
    if (cmd[static_cast<size_t>(off)] != 'Y' && cmd[static_cast<size_t>(off)] != 'N')
      fail(c.name, "no Y/N at " + std::to_string(off));
  return 0;
}
