// Diagnostics: which messages pass by the library's own level and libzyncs'
// level, what the callback receives, the last level-0 message, and errno
// unchanged across every diagnostic call, also when the callback changes it.
#include "security/kocomsec/kcsdiag.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "tests/security/kocomsec/kcs_support.h"
#include "tests/support/case_name.h"

namespace zyn::test {
namespace {

// Drives the diagnostic output of the library through its public calls and compares what the
// capture helper recorded. The table of level cases sets the library's own level, then libzyncs'
// level, sends one formatted message and expects either exactly one recorded line or none. Further
// tests follow the stored last message and the length limit, and run diagnostic calls under a
// callback that spoils errno. The levels and the stored message outlive a single call, so the
// order of calls within a test matters.
struct LevelCase {
  const char* name;
  int own;      // koCSSetDiagLevel, or -1 when not called
  int kit;      // libzyncs' level set after it, or -1 to keep
  int message;  // the level of the message
  bool sent;
};

class KcsDiagLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(KcsDiagLevel, AMessagePassesOnlyWhenNeitherLevelIsBelowIt) {
  const LevelCase& c = GetParam();
  DiagCapture capture(0);
  // The own level must be set first, because that call also overwrites libzyncs' level. In the
  // case with own 5 and kit 2, the reverse order would leave both at 5 and let message 3 through.
  if (c.own >= 0) (void)koCSSetDiagLevel(static_cast<unsigned>(c.own));  // libzyncs' answer is its level
  if (c.kit >= 0) (void)setDebugLevel(c.kit);
  koCSDiagOutput(c.message, "message %d of %s", c.message, "test");
  if (c.sent) {
    ASSERT_EQ(DiagCapture::lines().size(), 1u);
    EXPECT_EQ(DiagCapture::lines()[0].text, "message " + std::to_string(c.message) + " of test");
    EXPECT_EQ(DiagCapture::lines()[0].unit, "");
  } else {
    EXPECT_TRUE(DiagCapture::lines().empty());
  }
  (void)koCSSetDiagLevel(0);
}

// A message needs a level from 0 up to the smaller of both levels: 3 is held back with 5 and 2 as
// well as with 2 and 7, and -1 is held back at 5. The value 0x103 is cut to 3, so message 3 still
// passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, KcsDiagLevel,
    ::testing::Values(LevelCase{"level 1 before any level was set", -1, 9, 1, false},
                      LevelCase{"level 0 before any level was set", -1, -1, 0, true},
                      LevelCase{"level 1 at level 1", 1, -1, 1, true},
                      LevelCase{"level 3 at level 1", 1, -1, 3, false},
                      LevelCase{"level 3 at level 5", 5, -1, 3, true},
                      LevelCase{"level 3 above the kit level", 5, 2, 3, false},
                      LevelCase{"level 3 above the own level", 2, 7, 3, false},
                      LevelCase{"level 0 with both at 0", 0, 0, 0, true},
                      LevelCase{"own level cut to 8 bits", 0x103, -1, 3, true},
                      LevelCase{"negative level", 5, -1, -1, false}),
    NamedCase());

TEST(KcsDiag, TheLevelIsSetInLibzyncsToo) {
  EXPECT_EQ(koCSSetDiagLevel(4), 4);
  EXPECT_EQ(getConvDebugLevel(), 4);
  EXPECT_EQ(getSecDebugLevel(), 4);
  EXPECT_EQ(koCSSetDiagLevel(0), 0);
}

TEST(KcsDiag, TheLastLevelZeroMessageIsKeptAndOthersDoNotReplaceIt) {
  KcsDiag diag(5);
  koCSDiagOutput(0, "first failure %d", 1);
  EXPECT_STREQ(koCSGetLastErrorDiagMessage(), "first failure 1");
  // Level 5 lets these two through to the callback, so the check after them proves that delivery
  // alone does not replace the stored text.
  koCSDiagOutput(3, "only information");
  koCSDiagOutput(1, "more information");
  EXPECT_STREQ(koCSGetLastErrorDiagMessage(), "first failure 1");
  koCSDiagOutput(0, "second failure");
  EXPECT_STREQ(koCSGetLastErrorDiagMessage(), "second failure");
  EXPECT_EQ(DiagCapture::texts(),
            (std::vector<std::string>{"first failure 1", "only information", "more information", "second failure"}));
  // Kept also without a callback, when nothing leaves the library.
  (void)koCSRemoveDiagCallBack();  // always success
  koCSDiagOutput(0, "unseen failure");
  EXPECT_STREQ(koCSGetLastErrorDiagMessage(), "unseen failure");
}

TEST(KcsDiag, ALongMessageIsCutToTheBuffer) {
  KcsDiag diag(0);
  const std::string long_text(5000, 'q');
  koCSDiagOutput(0, "%s", long_text.c_str());
  ASSERT_EQ(DiagCapture::lines().size(), 1u);
  // The limit counts characters without the terminator, and the delivered text and the stored one
  // are cut alike.
  EXPECT_EQ(DiagCapture::lines()[0].text, std::string(KOCS_DIAG_TEXT, 'q'));
  EXPECT_EQ(std::string(koCSGetLastErrorDiagMessage()), std::string(KOCS_DIAG_TEXT, 'q'));
}

int clobbering_callback(int, int32_t, const char*, int, const char*, int, int) {
  // EIO differs from the ENOSPC set before the call, so a value leaking out of the callback shows
  // up.
  errno = EIO;
  return 0;
}

struct ErrnoCase {
  const char* name;
  std::function<void()> call;
};

class KcsDiagErrno : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(KcsDiagErrno, TheCallersErrnoIsUnchanged) {
  KcsInstall site;
  (void)koCSSetDiagLevel(9);
  (void)koCSSetDiagCallBack(clobbering_callback);  // always success
  // Set after the setup calls, directly before the call under test, so that nothing else can
  // disturb it. Level 9 above makes the message of level 10 the one held back.
  errno = ENOSPC;
  GetParam().call();
  EXPECT_EQ(errno, ENOSPC);
  (void)koCSRemoveDiagCallBack();  // always success
}

INSTANTIATE_TEST_SUITE_P(
    Calls, KcsDiagErrno,
    ::testing::Values(
        ErrnoCase{"message sent", [] { koCSDiagOutput(0, "x"); }},
        ErrnoCase{"message held back", [] { koCSDiagOutput(10, "x"); }},
        ErrnoCase{"set level", [] { (void)koCSSetDiagLevel(3); }},
        ErrnoCase{"set callback", [] { (void)koCSSetDiagCallBack(clobbering_callback); }},
        ErrnoCase{"remove callback", [] { (void)koCSRemoveDiagCallBack(); }},
        ErrnoCase{"last message", [] { (void)koCSGetLastErrorDiagMessage(); }}),
    NamedCase());

}  // namespace
}  // namespace zyn::test
