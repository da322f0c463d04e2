// The default values of the dialog's masks: each mask of the table opens
// with its values, a second call gives the same and keeps what the operator
// typed elsewhere, the send values of SND, any other mask refused unwritten;
// and the file-name field of the receiver masks.
#include "console/zyndia/rpbdef.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "console/zyndia/rpbfil.h"
#include "console/zyndia/rpbq.h"
#include "core/base/lpstr.h"
#include "tests/console/zyndia/stream.h"
#include "tests/support/case_name.h"
#include "tests/support/fields.h"

namespace {

using zyn::test::NamedCase;
using zyn::test::put;
using zyn::test::Stream;
using Values = std::map<int, std::string>;

// Asked for at run time, since the name depends on the account that runs the test.
const char* user() {
  char* u = nullptr;
  (void)lp_user_or_nt(&u, nullptr);
  return u;
}

struct Mask {
  const char* name;
  Values want;  // "@" for the operator's user name
};
void PrintTo(const Mask& c, std::ostream* os) { *os << c.name; }

// The send values are global and SND writes to them, so each test starts from a zeroed set.
class Defaults : public ::testing::TestWithParam<Mask> {
 protected:
  void SetUp() override { *rpbq_sndvals() = SNDVALS{}; }
};

TEST_P(Defaults, OpenWithTheirValuesTwiceTheSame) {
  const Mask& m = GetParam();
  // The highest field with a default is 11, in SND; the fields beyond it show that nothing is
  // written past the table.
  constexpr int kFields = 14;
  Values typed;  // every field the table leaves alone holds what was typed
  for (int i = 1; i <= kFields; ++i)
    if (m.want.count(i) == 0) typed[i] = "typed" + std::to_string(i);
  Stream s(kFields, typed);
  // The second round runs on the stream the first one left, so it catches a default that is added
  // to the old text instead of replacing it.
  for (int round = 1; round <= 2; ++round) {
    ASSERT_EQ(rpbdef(m.name, s.vs), 0) << round;
    for (int i = 1; i <= kFields; ++i) {
      const auto w = m.want.find(i);
      // Fields outside the table must still hold what was typed. "@" is replaced here by the
      // user's name, as in field 5 of SND.
      const std::string want = w == m.want.end() ? typed[i] : w->second == "@" ? user() : w->second;
      EXPECT_EQ(s.get(i), want) << "round " << round << " field " << i;
    }
  }
}

const Mask kMasks[] = {
    {"SND", {{4, "K"}, {5, "@"}, {7, "N"}, {10, "N"}, {11, "N"}}},
    {"SNDAP", {{1, "U"}, {2, "A"}, {3, "A"}, {5, "N"}, {6, "N"}}},
    {"SNDL", {{9, "N"}}},
    {"DDT0", {{1, "S"}, {2, "*"}, {3, "*"}, {4, "*"}, {5, "*"}}},
    {"CRRE", {{1, "*"}, {2, "*"}, {3, "*"}, {4, "*"}, {6, "@"}, {7, "N"}, {8, "K"}, {9, "N"}}},
    {"RE", {{1, "*"}, {2, "*"}, {3, "*"}, {4, "*"}}},
    {"CUSR", {{3, "U"}, {4, "E"}}},
    {"JS", {{1, "*"}, {2, "*"}, {3, "*"}, {4, "*"}}},
    {"CJSS", {{1, "*"}, {2, "*"}, {3, "*"}, {4, "0"}}},
};
INSTANTIATE_TEST_SUITE_P(Masks, Defaults, ::testing::ValuesIn(kMasks), NamedCase());

TEST_F(Defaults, SndSetsTheSendValuesOfTheTransfer) {
  Stream s(12);
  // Set before the call to show that SND fills in its codes and flags without resetting the whole
  // structure.
  put(rpbq_sndvals()->codetable, "/t");
  ASSERT_EQ(rpbdef("SND", s.vs), 0);
  const SNDVALS& v = *rpbq_sndvals();
  EXPECT_STREQ(v.codein, "A");
  EXPECT_STREQ(v.codeout, "A");
  EXPECT_STREQ(v.format, "U");
  EXPECT_STREQ(v.compression, "N");
  EXPECT_STREQ(v.encryption, "N");
  EXPECT_STREQ(v.codetable, "/t");
}

// Names are matched by case, so "snd" is refused just like an empty name.
TEST_F(Defaults, AListMaskOrAnUnknownMaskIsRefusedUnwritten) {
  for (const char* mask : {"SIDL", "DDT1", "REL", "snd", ""}) {
    Stream s(8, {{1, "x"}});
    EXPECT_EQ(rpbdef(mask, s.vs), 99) << mask;
    EXPECT_EQ(s.get(1), "x") << mask;
    EXPECT_EQ(s.get(2), "") << mask;
  }
}

TEST_F(Defaults, AStreamTooShortFails) {
  // The first default of SND belongs in field 4, which a stream of three fields does not have.
  Stream s(3);
  EXPECT_EQ(rpbdef("SND", s.vs), 99);
}

// The request outlives a single call, so it is cleared before each test and again afterwards, to
// leave nothing for other tests.
class FileName : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rpbqfr("SND"), 0); }
  void TearDown() override { (void)rpbqfr("SND"); }
};

TEST_F(FileName, TheReceiverMasksShowTheRequestsFile) {
  Stream snd(12, {{1, "P1"}, {3, "/data/out.txt"}, {4, "K"}});
  // Stores the SND fields as the request; without this step rpbfil would have no file name to show
  // from field 3.
  ASSERT_EQ(rpbqap("SND", snd.vs), 0);
  for (const char* mask : {"SNDDL", "SNDL"}) {
    Stream s(10, {{1, "old"}, {2, "kept"}});
    ASSERT_EQ(rpbfil(mask, s.vs), 0) << mask;
    EXPECT_EQ(s.get(1), "/data/out.txt") << mask;
    EXPECT_EQ(s.get(2), "kept") << mask;
  }
}

// SetUp has cleared the request and none is added. That is no failure: the call returns 0, and the
// old name must not stay on screen.
TEST_F(FileName, WithoutARequestTheFieldIsEmptied) {
  Stream s(10, {{1, "old"}});
  ASSERT_EQ(rpbfil("SNDL", s.vs), 0);
  EXPECT_EQ(s.get(1), "");
}

TEST_F(FileName, AnotherMaskIsRefused) {
  Stream s(10, {{1, "old"}});
  // SND is where the file name is typed, so rpbfil must not overwrite it there.
  EXPECT_EQ(rpbfil("SND", s.vs), 99);
  EXPECT_EQ(s.get(1), "old");
}

}  // namespace
