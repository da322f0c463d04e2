// Value streams: making, storing, reading, extra values, clearing and
// deleting, with the status word and the error codes of each.
#include "console/lpbvs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

// Preset into status before a call to show whether the call writes it: the successes checked
// against it leave it alone, while a failure puts its own code there. LPBVS_E_OTHER from lpbevs is
// the exception and leaves it too.
constexpr int16_t kUntouched = 4711;

// A stream of count field values, deleted at the end of the test.
class Stream {
 public:
  // vs_ must be null before lpbnvs runs, since a pointer already in use is refused; the member
  // initializer sees to that before this body. ASSERT cannot be used here because it returns,
  // which a constructor does not allow.
  explicit Stream(int16_t count) { EXPECT_EQ(lpbnvs(&status_, &vs_, count), 0); }
  ~Stream() {
    // Null when the make failed or the stream is gone; deleting then would only give LPBVS_E_NULL.
    if (vs_ != nullptr) (void)lpbdvs(&status_, &vs_);
  }
  // A copy would hold the same stream, and both destructors would delete it.
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  LPBVS* get() { return vs_; }
  // Hands out the holder's own pointer, so a test can pass lpbnvs one that is already in use.
  LPBVS** addr() { return &vs_; }

 private:
  int16_t status_ = 0;
  LPBVS* vs_ = nullptr;
};

// Reads one value and checks the return code and the status on the way. The buffer starts as
// "garbage", so an empty result proves that lpbgvs emptied it, on a failed call as well.
std::string read(LPBVS* vs, int16_t index, int expect_rc = 0) {
  int16_t status = kUntouched;
  char buf[LPBVS_BUFSIZE] = "garbage";
  EXPECT_EQ(lpbgvs(&status, vs, index, buf), expect_rc) << index;
  EXPECT_EQ(status, expect_rc == 0 ? kUntouched : expect_rc) << index;
  return buf;
}

TEST(ValueStream, StoresTextsCutAndTrimmed) {
  struct Case {
    const char* name;
    std::string text;
    std::string stored;
  };
  // 100 characters: 78 x, 2 blanks, 20 y. The cut to 80 leaves the x and both blanks, and the trim
  // then takes the blanks, giving 78 x. Trimming before the cut would leave the two blanks in the
  // result.
  const std::string hundred = std::string(78, 'x') + "  " + std::string(20, 'y');
  const Case cases[] = {
      {"leading blanks stay, trailing blank and tab go", "  abc \t", "  abc"},
      {"100 characters keep 80 less their trailing blanks", hundred, std::string(78, 'x')},
      {"exactly 80", std::string(80, 'z'), std::string(80, 'z')},
      {"only blanks and tabs", " \t \t", ""},
      {"plain", "SNDAP", "SNDAP"},
  };
  Stream s(3);
  // All cases go into slot 2 of one stream, so each text replaces the one before. The blanks-only
  // case follows 80 z, and a rest of the older text would show there.
  for (const Case& c : cases) {
    int16_t status = kUntouched;
    ASSERT_EQ(lpbpvs(&status, c.text.c_str(), 2, s.get()), 0) << c.name;
    EXPECT_EQ(status, kUntouched) << c.name;
    EXPECT_EQ(read(s.get(), 2), c.stored) << c.name;
  }
}

// Fields count up from 1 and extra values down from -1. With 3 fields and 2 extras, 3 and -2 are
// the outermost indexes that work and -3 is too small; without extras -1 is already too small.
// Storing and reading must agree on the code.
TEST(ValueStream, IndexErrorsGiveCodesAndEmptyResults) {
  struct Case {
    int16_t fields;
    int16_t extra;
    int16_t index;
    int rc;
  };
  const Case cases[] = {
      {0, 0, 1, LPBVS_E_BIG},   {0, 0, 0, LPBVS_E_SMALL}, {0, 0, -1, LPBVS_E_SMALL},
      {3, 0, 4, LPBVS_E_BIG},   {3, 0, 0, LPBVS_E_SMALL}, {3, 0, -1, LPBVS_E_SMALL},
      {3, 2, -3, LPBVS_E_SMALL}, {3, 2, -2, 0},           {3, 2, 3, 0},
      {3, 2, 1, 0},
  };
  for (const Case& c : cases) {
    // Each case needs its own stream, because the extra values of one case would make negative
    // indexes valid in the next.
    Stream s(c.fields);
    int16_t status = kUntouched;
    if (c.extra > 0) {
      ASSERT_EQ(lpbevs(&status, s.get(), c.extra), 0);
    }
    const std::string at = std::to_string(c.fields) + "/" + std::to_string(c.extra) + " at " + std::to_string(c.index);
    EXPECT_EQ(lpbpvs(&status, "value", c.index, s.get()), c.rc) << at;
    EXPECT_EQ(status, c.rc == 0 ? kUntouched : c.rc) << at;
    EXPECT_EQ(read(s.get(), c.index, c.rc), c.rc == 0 ? "value" : "") << at;
  }
}

TEST(ValueStream, SecondMakeOnAUsedPointerLeavesTheOldStream) {
  Stream s(2);
  int16_t status = 0;
  ASSERT_EQ(lpbpvs(&status, "kept", 1, s.get()), 0);
  LPBVS* before = s.get();
  EXPECT_EQ(lpbnvs(&status, s.addr(), 5), LPBVS_E_USED);
  EXPECT_EQ(status, LPBVS_E_USED);
  EXPECT_EQ(s.get(), before);
  int16_t count = -1;
  EXPECT_EQ(lpbgva(&status, &count, s.get()), 0);
  // Still the 2 of the first make, not the 5 of the refused one.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(read(s.get(), 1), "kept");
}

TEST(ValueStream, EmptyTextIntoAFreshSlotMakesNoBuffer) {
  Stream s(2);
  int16_t status = 0;
  ASSERT_EQ(lpbpvs(&status, "", 1, s.get()), 0);
  EXPECT_EQ(lpbvs_has_buffer(s.get(), 1), 0);
  EXPECT_EQ(read(s.get(), 1), "");
  ASSERT_EQ(lpbpvs(&status, "x", 2, s.get()), 0);
  // Slot 2 already holds "x", so the empty text empties its buffer instead of finding none, as
  // slot 1 did.
  ASSERT_EQ(lpbpvs(&status, "", 2, s.get()), 0);
  EXPECT_EQ(lpbvs_has_buffer(s.get(), 2), 1);  // a used slot keeps its buffer
  EXPECT_EQ(read(s.get(), 2), "");
}

TEST(ValueStream, ExtraValuesTwice) {
  Stream s(1);
  int16_t status = kUntouched;
  ASSERT_EQ(lpbevs(&status, s.get(), 3), 0);
  ASSERT_EQ(lpbpvs(&status, "row", -3, s.get()), 0);
  // Asking again for 3, or for fewer, succeeds because 3 are already there. Asking for 4 is
  // refused: the number is fixed by the first call.
  EXPECT_EQ(lpbevs(&status, s.get(), 3), 0);
  EXPECT_EQ(lpbevs(&status, s.get(), 2), 0);
  EXPECT_EQ(lpbevs(&status, s.get(), 4), LPBVS_E_OTHER);
  EXPECT_EQ(status, kUntouched);
  // Neither the smaller request nor the refused one changed the number, and the stored row at -3
  // survives both.
  EXPECT_EQ(lpbvs_extra_count(s.get()), 3);
  EXPECT_EQ(read(s.get(), -3), "row");
}

TEST(ValueStream, ClearEmptiesEveryValueAndKeepsBuffers) {
  Stream s(3);
  int16_t status = kUntouched;
  ASSERT_EQ(lpbevs(&status, s.get(), 2), 0);
  // Slot 2 is left out on purpose: it never gets a buffer, and the clear must not make one for it.
  for (int16_t i : {1, 3, -1, -2}) ASSERT_EQ(lpbpvs(&status, "text", i, s.get()), 0);
  ASSERT_EQ(lpbcvs(&status, s.get()), 0);
  EXPECT_EQ(status, kUntouched);
  int16_t count = 0;
  ASSERT_EQ(lpbgva(&status, &count, s.get()), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(lpbvs_extra_count(s.get()), 2);
  for (int16_t i : {1, 2, 3, -1, -2}) EXPECT_EQ(read(s.get(), i), "") << i;
  for (int16_t i : {1, 3, -1, -2}) EXPECT_EQ(lpbvs_has_buffer(s.get(), i), 1) << i;
  EXPECT_EQ(lpbvs_has_buffer(s.get(), 2), 0);
}

TEST(ValueStream, DeleteEmptiesThePointerAndASecondDeleteGives610) {
  int16_t status = 0;
  LPBVS* vs = nullptr;
  ASSERT_EQ(lpbnvs(&status, &vs, 4), 0);
  ASSERT_EQ(lpbpvs(&status, "a", 4, vs), 0);
  ASSERT_EQ(lpbdvs(&status, &vs), 0);
  EXPECT_EQ(vs, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lpbdvs(&status, &vs), LPBVS_E_NULL);
  EXPECT_EQ(status, LPBVS_E_NULL);
}

TEST(ValueStream, EveryOperationRefusesAMissingStream) {
  // The buffer and the count start with something in them, so the checks below see that the
  // refused calls reset both to empty and 0.
  char buf[LPBVS_BUFSIZE] = "x";
  int16_t count = 7;
  int16_t status = 0;
  EXPECT_EQ(lpbevs(&status, nullptr, 1), LPBVS_E_NULL);
  EXPECT_EQ(lpbcvs(&status, nullptr), LPBVS_E_NULL);
  EXPECT_EQ(lpbgvs(&status, nullptr, 1, buf), LPBVS_E_NULL);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(lpbpvs(&status, "a", 1, nullptr), LPBVS_E_NULL);
  EXPECT_EQ(lpbgva(&status, &count, nullptr), LPBVS_E_NULL);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(status, LPBVS_E_NULL);
}

// Every error but 99 leaves one trace line "lpberror: <text> <code>" of
// topic e, level 1; errno stays as it was.
class ValueStreamTrace : public zyn::test::EnvTest {};

TEST_F(ValueStreamTrace, ErrorsWriteTheirLine) {
  // Removed before the child starts, so that settings from the shell running the tests cannot
  // reach it.
  for (const char* k : {"DBG_LVL", "DBG_TPC", "DBG_MAXSIZE", "DBG_NUMLOGS"}) ::unsetenv(k);
  write_env("TRACEDIR = '" + tmp_.path() + "'\nDBG_LVL = 7\n");
  const std::string diag = tmp_.file("diag.log");
  zyn::test::in_child([&] {
    lpdiag_set_db_open(1);
    int16_t status = 0;
    LPBVS* vs = nullptr;
    ASSERT_EQ(lpbnvs(&status, &vs, 1), 0);
    // An arbitrary value that must survive the refused call, although that call also writes a
    // trace line.
    errno = 1234;
    EXPECT_EQ(lpbnvs(&status, &vs, 1), LPBVS_E_USED);
    EXPECT_EQ(errno, 1234);
    EXPECT_EQ(lpbpvs(&status, "x", 2, vs), LPBVS_E_BIG);
    EXPECT_EQ(lpbpvs(&status, "x", 0, vs), LPBVS_E_SMALL);
    ASSERT_EQ(lpbevs(&status, vs, 1), 0);
    EXPECT_EQ(lpbevs(&status, vs, 2), LPBVS_E_OTHER);  // no line
    ASSERT_EQ(lpbdvs(&status, &vs), 0);
    EXPECT_EQ(lpbdvs(&status, &vs), LPBVS_E_NULL);
    // Both pointers are null; the missing stream is what gets reported.
    EXPECT_EQ(lpbgva(&status, nullptr, nullptr), LPBVS_E_NULL);
    const std::vector<std::string> want = {
        "lpberror: \"Stream not NULL\" 611",      "lpberror: \"Index too large\" 602",
        "lpberror: \"Index too small\" 609",      "lpberror: \"lpbdvs Stream EQ NULL\" 610",
        "lpberror: \"lpbgva Stream EQ NULL\" 610",
    };
    const std::string text = zyn::test::read_file(diag);
    std::vector<std::string> got;
    // Splits at CR LF and steps over both characters. Text after the last CR LF is not counted as
    // a line.
    for (size_t p = 0, nl; (nl = text.find("\r\n", p)) != std::string::npos; p = nl + 2)
      got.push_back(text.substr(p, nl - p));
    ASSERT_EQ(got.size(), want.size()) << text;
    for (size_t i = 0; i < want.size(); ++i) {
      const std::string tail = ": e/ 1: " + want[i];
      // Compares only the end of the line, as the part before it varies. std::min keeps the start
      // position from wrapping below zero when a line is shorter than the expected tail; substr
      // would throw then.
      EXPECT_EQ(got[i].substr(got[i].size() - std::min(got[i].size(), tail.size())), tail) << got[i];
      EXPECT_EQ(got[i].find("ZYNEXE/"), 9u) << got[i];
    }
  });
}

}  // namespace
