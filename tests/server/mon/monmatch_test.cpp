// Tests of receive-entry matching: the field score, the choice among
// fitting entries (weights, ties, held entries, case), and a delivery
// without any entry.
#include "server/mon/monmatch.h"

#include <string>
#include <vector>

#include "server/mon/mon_fixture.h"
#include "server/mon/monrecv.h"
#include "server/mon/rcv_rows.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::rcvtest;
using zyn::montest::MonTest;
using zyn::montest::with_db;

// The pattern is the field of a receive entry and the value that of the delivery; the order of the
// two matters, as only the pattern side has wildcards.
struct ScoreCase {
  const char *name;
  const char *pattern;
  const char *value;
  int score;
};
const ScoreCase kScores[] = {
    {"Equal", "ORDERS", "ORDERS", 99},
    {"SingleAsterisk", "*", "ORDERS", 2},
    {"PrefixAndAsterisk", "ABC*", "ABCD", 11},
    {"QuestionMarksCountNothing", "AB??", "ABCD", 8},
    {"NoCommonBeginning", "*X", "ABX", 3},
    {"EmptyBoth", "", "", 99},
};
class ReScore : public ::testing::TestWithParam<ScoreCase> {};
TEST_P(ReScore, FollowsTheRule) {
  const ScoreCase c = GetParam();
  EXPECT_EQ(re_field_score(c.pattern, c.value), c.score);
}
INSTANTIATE_TEST_SUITE_P(Cases, ReScore, ::testing::ValuesIn(kScores), zyn::test::NamedCase{});

// A delivery for anna of ORDERS from remote at PARTNER; its number text.
std::string delivery() {
  // The path names no existing file, so the matching tests rest on the fields alone. ie2iz picks
  // the number of the IZ command itself, which is why it is looked up afterwards; "0" lets the
  // caller go on after the size check has already failed.
  add_incoming(600, "PARTNER", {{"anna", "LOCAL1"}}, "/nonexistent/in.dat", "ORDERS");
  EXPECT_EQ(ie2iz("600"), 0);
  const std::vector<KTelem> iz = commands("IZ");
  EXPECT_EQ(iz.size(), 1u);
  return iz.empty() ? "0" : std::to_string(iz[0].CN);
}

struct ChoiceCase {
  const char *name;
  std::vector<ReEntry> entries;
  int32_t chosen;
};
// The static inside the function is built on the first call, so the rows exist whenever the suite
// asks for them, independent of the order in which globals are initialised.
const std::vector<ChoiceCase> &choice_cases() {
  static const std::vector<ChoiceCase> cases = {
      {"NoEntries", {}, 0},
      {"AllAsterisksFit", {{801, "*", "*", "*", "*"}}, 801},
      {"NothingFits", {{801, "bert", "*", "*", "*"}, {802, "*", "*", "INVOICES", "*"}}, 0},
      {"EqualScoresTakeTheFirst", {{801, "*", "*", "*", "*"}, {802, "*", "*", "*", "*"}}, 801},
      {"HeldBestGivesTheNextBest",
       {{801, "anna", "*", "*", "*", "", "N", "", "hn"}, {802, "*", "*", "*", "*"}}, 802},
      {"LocalUserWeighsMost", {{801, "*", "PARTNER", "ORDERS", "remote"}, {802, "anna", "*", "*", "*"}}, 802},
      {"PatternBeatsAsterisk", {{801, "*", "*", "*", "*"}, {802, "*", "*", "ORD*", "*"}}, 802},
      {"CaseSensitive", {{801, "ANNA", "*", "*", "*"}}, 0},
  };
  return cases;
}
class ReChoice : public MonTest, public ::testing::WithParamInterface<ChoiceCase> {};

// In LocalUserWeighsMost entry 801 matches three fields exactly and still loses to 802, which
// matches only the local user. HeldBestGivesTheNextBest shows that a held entry (hn) drops out of
// the choice and does not end it.
TEST_P(ReChoice, TakesTheBestFittingActiveEntry) {
  const ChoiceCase &c = GetParam();
  with_db([&] {
    for (const ReEntry &e : c.entries) add_re(e);
    const std::string iz = delivery();
    // Starting at -1 makes the expected 0 meaningful: find_re has to write it when nothing fits,
    // and it returns 0 then too, as a delivery without an entry is no error.
    int32_t cn_re = -1;
    RE_SETTINGS s{};
    EXPECT_EQ(find_re(iz.c_str(), &cn_re, &s), 0);
    EXPECT_EQ(cn_re, c.chosen);
    // The settings start zeroed, so this shows that nothing of a rejected entry was left in them.
    if (c.chosen == 0) {
      EXPECT_EQ(s.s_replace[0], '\0');
    }
  });
}
INSTANTIATE_TEST_SUITE_P(Cases, ReChoice, ::testing::ValuesIn(choice_cases()), zyn::test::NamedCase{});

TEST_F(MonTest, ChosenEntryHandsOverItsSettings) {
  with_db([] {
    add_re({801, "anna", "*", "*", "*", "/srv/in/orders.dat", "R", "/srv/jobs/pick.sh"});
    const std::string iz = delivery();
    int32_t cn_re = 0;
    RE_SETTINGS s{};
    EXPECT_EQ(find_re(iz.c_str(), &cn_re, &s), 0);
    EXPECT_EQ(cn_re, 801);
    EXPECT_STREQ(s.dsn_local, "/srv/in/orders.dat");
    EXPECT_STREQ(s.s_replace, "R");
    EXPECT_STREQ(s.s_disp, "K");
    EXPECT_STREQ(s.dsn_batchjob, "/srv/jobs/pick.sh");
  });
}

// The matching itself sets the hold: the command starts as "an", and after the non-zero return it
// is "hn" without any further call.
TEST_F(MonTest, DeliveryWhoseFieldsCannotBeReadIsHeld) {
  with_db([] {
    add_cmd(650, "IZ", "an");  // a command without its delivery row
    int32_t cn_re = 0;
    RE_SETTINGS s{};
    EXPECT_NE(find_re("650", &cn_re, &s), 0);
    EXPECT_EQ(status(650), "hn");
  });
}

}  // namespace
