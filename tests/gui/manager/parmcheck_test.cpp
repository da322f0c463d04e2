// The parameter dialog's value check: the table's ranges and patterns, the
// limits by PT type of a parameter the table lacks, and the value as it is
// written (upper case only where the pattern compares in upper case).
#include "gui/manager/parmcheck.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

// Feeds a table of parameter values through the check and the conversion that precede storing.
// Each row names a parameter, its PT type and a value; RuleOf turns the first two into a rule,
// which ValueAccepted and ValueToStore then apply to the value. A separate test walks the whole
// rule table for its size, order and spelling.
struct CheckCase {
  const char* name;
  const char* parm;
  int type;  // PT type (matters only for a parameter the table lacks)
  const char* value;
  bool accepted;
  // Refused rows carry "" here as a filler that is not compared.
  const char* stored;  // as written, when accepted
};

class ParmCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ParmCheck, ValueIsAcceptedOrRefusedAndStoredByItsPattern) {
  const CheckCase& c = GetParam();
  const ParmRule rule = RuleOf(c.parm, c.type);
  EXPECT_EQ(ValueAccepted(rule, c.value), c.accepted) << c.parm << " '" << c.value << "'";
  // The stored form is defined by these tests for accepted values only, so a refused one is not
  // converted.
  if (c.accepted) {
    EXPECT_EQ(ValueToStore(rule, c.value), c.stored);
  }
}

// Rows sit on both sides of each limit: MAXCMD takes 1 and 9999 but neither 0 nor 10000, and a
// parameter outside the table with type 8 takes 32767 but not 32768. The 33 characters of
// type1_too_long are refused. Patterns must match the whole value, so "BO" fails although "Both"
// passes and is stored as "BOTH". Blanks around a number are dropped, "  12  " becoming "12".
// NOLIMIT is a matter of the single parameter: NUMRLOGS accepts it, MAXCMD does not.
INSTANTIATE_TEST_SUITE_P(
    Values, ParmCheck,
    ::testing::Values(
        CheckCase{"maxcmd_0", "MAXCMD", 4, "0", false, ""},
        CheckCase{"maxcmd_10000", "MAXCMD", 4, "10000", false, ""},
        CheckCase{"maxcmd_1", "MAXCMD", 4, "1", true, "1"},
        CheckCase{"maxcmd_9999", "MAXCMD", 4, "9999", true, "9999"},
        CheckCase{"maxcmd_minus5", "MAXCMD", 4, "-5", false, ""},
        CheckCase{"maxcmd_nolimit", "MAXCMD", 4, "NOLIMIT", false, ""},
        CheckCase{"maxcmd_blanks", "MAXCMD", 4, "  12  ", true, "12"},
        CheckCase{"maxcmd_empty", "MAXCMD", 4, "", false, ""},
        CheckCase{"maxcmd_lone_minus", "MAXCMD", 4, "-", false, ""},
        CheckCase{"maxcmd_huge", "MAXCMD", 4, "99999999999999999999", false, ""},
        CheckCase{"numrlogs_nolimit", "NUMRLOGS", 4, "NoLimit", true, "NOLIMIT"},
        CheckCase{"numrlogs_large", "NUMRLOGS", 4, "123456", true, "123456"},
        CheckCase{"numrlogs_0", "NUMRLOGS", 4, "0", false, ""},
        CheckCase{"recvblocks_minus1", "RECVBLOCKS", 4, "-1", true, "-1"},
        CheckCase{"recvblocks_minus2", "RECVBLOCKS", 4, "-2", false, ""},
        CheckCase{"recvblocks_large", "RECVBLOCKS", 4, "500000", true, "500000"},
        CheckCase{"rlstatmaxsize", "RLSTATMAXSIZE", 4, "nolimit", true, "NOLIMIT"},
        CheckCase{"routing_out", "ROUTING", 1, "out", true, "OUT"},
        CheckCase{"routing_both", "ROUTING", 1, "Both", true, "BOTH"},
        CheckCase{"routing_n", "ROUTING", 1, "N", true, "N"},
        CheckCase{"routing_oth", "ROUTING", 1, "OTH", false, ""},
        CheckCase{"routing_bo", "ROUTING", 1, "BO", false, ""},
        CheckCase{"vftyp_t", "VFTYP", 1, "t", true, "T"},
        CheckCase{"vftyp_tv", "VFTYP", 1, "TV", false, ""},
        CheckCase{"cnsmsgs_set", "CNSMSGS", 1, "abe+", true, "ABE+"},
        CheckCase{"cnsmsgs_outside", "CNSMSGS", 1, "ABX", false, ""},
        CheckCase{"dtconn_ok", "DTCONN01", 1, "31/12/99 23:59:59", true, "31/12/99 23:59:59"},
        CheckCase{"dtconn_day", "DTCONN01", 1, "32/12/99 23:59:59", false, ""},
        CheckCase{"dtconn_month", "DTCONN01", 1, "31/13/99 23:59:59", false, ""},
        CheckCase{"dtconn_hour", "DTCONN01", 1, "31/12/99 24:00:00", false, ""},
        CheckCase{"dtconn_form", "DTCONN01", 1, "31-12-99 23:59:59", false, ""},
        CheckCase{"lid_ok", "LID", 1, "ABC123", true, "ABC123"},
        CheckCase{"lid_lower_kept", "lid", 1, "abc123", true, "abc123"},
        CheckCase{"lid_dash", "LID", 1, "AB-123", false, ""},
        CheckCase{"lid_too_long", "LID", 1, "ABCDEFGHIJKLMNOPQ", false, ""},
        CheckCase{"type8_max", "NOTINTABLE", 8, "32767", true, "32767"},
        CheckCase{"type8_over", "NOTINTABLE", 8, "32768", false, ""},
        CheckCase{"type4_nolimit", "NOTINTABLE", 4, "nolimit", true, "NOLIMIT"},
        CheckCase{"type1_text_kept", "NOTINTABLE", 1, "Mixed Case/Path", true, "Mixed Case/Path"},
        CheckCase{"type1_too_long", "NOTINTABLE", 1, "123456789012345678901234567890123", false, ""}),
    zyn::test::NamedCase());

TEST(ParmRules, SeventyTwoNamesInOrderWithRlstatmaxsizeSpelledOut) {
  const auto rules = ParmRules();
  // Adding a rule to the table or removing one means changing this count as well.
  EXPECT_EQ(rules.size(), 72u);
  std::set<std::string> names;
  std::string before;
  for (const ParmRule& r : rules) {
    // Strictly less, starting from the empty string, so this one comparison also rules out empty
    // and duplicate names. Holding the previous name as a std::string makes it compare the
    // characters and not addresses.
    EXPECT_LT(before, r.name);
    before = r.name;
    names.insert(r.name);
  }
  EXPECT_EQ(names.count("RLSTATMAXSIZE"), 1u);
  EXPECT_EQ(names.count("RLSTATMAXSI"), 0u);
}

}  // namespace
}  // namespace zyn::gui::manager
