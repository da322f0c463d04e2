// Tests of the value conversions and the version text.
#include "core/base/cmdvalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/case_name.h"

namespace {

// Text to number: code, text, expected result, expected value.
struct FromText {
  // Used as the test name, so it must be unique in the list.
  const char *name;
  int code;
  const char *text;
  int rc;
  // Compared only when rc is 0; the refused rows carry 0 as a filler.
  long value;
};

void PrintTo(const FromText &c, std::ostream *os) { *os << "code " << c.code << " '" << c.text << "'"; }

class TextToNumber : public ::testing::TestWithParam<FromText> {};

// Converts one text and compares result and value. The target must have the width its code writes:
// codes 2, 4 and 6 fill an int32_t, the others an int16_t. A wrong choice would write past the
// variable or leave half of it unset.
TEST_P(TextToNumber, ConvertsAndChecks) {
  const FromText &c = GetParam();
  bool wide = c.code == 2 || c.code == 4 || c.code == 6;
  // Start values that no row expects, so a conversion that reports 0 without storing anything
  // fails the comparison.
  int32_t v32 = -12345;
  int16_t v16 = -123;
  int rc = wide ? rpxcnv(c.code, &v32, c.text) : rpxcnv(c.code, &v16, c.text);
  EXPECT_EQ(c.rc, rc) << c.code << " '" << c.text << "'";
  if (c.rc == 0) {
    EXPECT_EQ(c.value, wide ? static_cast<long>(v32) : static_cast<long>(v16)) << c.text;
  }
}

// 24 means the value was refused. Codes differ in how they read the text: code 1 stops at the
// first letter, so "7x" is 7, while code 4 refuses "12a", signs and blanks. The range is checked
// before narrowing: 65636 cut to 16 bits would be 100, a valid priority, and must still give 24.
// Text without digits counts as 0, which code 6 accepts and code 1 refuses as out of range.
INSTANTIATE_TEST_SUITE_P(
    Codes, TextToNumber,
    ::testing::Values(
        // 1: priority 1..100.
        FromText{"PriorityZero", 1, "0", 24, 0},
        FromText{"PriorityAbove100", 1, "101", 24, 0},
        FromText{"PriorityLetters", 1, "abc", 24, 0},
        FromText{"Priority100", 1, "100", 0, 100},
        FromText{"Priority1", 1, "1", 0, 1},
        FromText{"PriorityTrailingLetter", 1, "7x", 0, 7},
        FromText{"PriorityPlusSign", 1, "+50", 0, 50},
        FromText{"PriorityNotWrapped", 1, "65636", 24, 0},  // never wrapped into range
        // 2: -1 or more.
        FromText{"LimitMinusOne", 2, "-1", 0, -1},
        FromText{"LimitMinusTwo", 2, "-2", 24, 0},
        FromText{"LimitMaximum", 2, "2147483647", 0, 2147483647},
        FromText{"LimitAboveMaximum", 2, "2147483648", 24, 0},
        // 3: flag.
        FromText{"FlagZero", 3, "0", 0, 0},
        FromText{"FlagOne", 3, "1", 0, 1},
        FromText{"FlagTwo", 3, "2", 24, 0},
        FromText{"FlagMinusOne", 3, "-1", 24, 0},
        // 4: command number, digits only.
        FromText{"CommandNumber", 4, "123", 0, 123},
        FromText{"CommandNumberEmpty", 4, "", 0, 0},
        FromText{"CommandNumberPlusSign", 4, "+1", 24, 0},
        FromText{"CommandNumberMinusSign", 4, "-1", 24, 0},
        FromText{"CommandNumberLeadingBlank", 4, " 1", 24, 0},
        FromText{"CommandNumberTrailingLetter", 4, "12a", 24, 0},
        FromText{"CommandNumberMaximum", 4, "2147483647", 0, 2147483647},
        FromText{"CommandNumberAboveMaximum", 4, "2147483648", 24, 0},
        FromText{"CommandNumberTwentyDigits", 4, "99999999999999999999", 24, 0},
        // 5: 16-bit.
        FromText{"ShortAboveRange", 5, "70000", 24, 0},
        FromText{"ShortMaximum", 5, "32767", 0, 32767},
        FromText{"ShortMinimum", 5, "-32768", 0, -32768},
        FromText{"ShortBelowRange", 5, "-32769", 24, 0},
        // 6: any 32-bit value.
        FromText{"IntPositive", 6, "70000", 0, 70000},
        FromText{"IntNegative", 6, "-5", 0, -5},
        FromText{"IntWordIsZero", 6, "none", 0, 0},
        FromText{"IntMinimum", 6, "-2147483648", 0, INT32_MIN}, FromText{"IntAboveRange", 6, "99999999999", 24, 0}),
    zyn::test::NamedCase());

// Number to text: code, value (16-bit for the priority, flag and short
// codes), expected result and, on success, the text.
struct ToText {
  // Becomes the test name. On rows with a nonzero rc the text is not compared and stays empty.
  const char *name;
  int code;
  int32_t value;
  int rc;
  const char *text;
};

void PrintTo(const ToText &c, std::ostream *os) { *os << "code " << c.code << " value " << c.value; }

class NumberToText : public ::testing::TestWithParam<ToText> {};

// The reverse direction: the value is the source and the text the target. The value is handed over
// by address, so it too must have the width the code reads.
TEST_P(NumberToText, WritesTheTextOrRefusesTheValue) {
  const ToText &c = GetParam();
  const bool narrow = c.code == PRIO_TO_S || c.code == FLAG_TO_S || c.code == I_TO_S;
  // Sixteen bytes are enough for the longest text, "-2147483648", which needs 12 with its NUL.
  char out[16] = "untouched";
  int32_t v32 = c.value;
  int16_t v16 = static_cast<int16_t>(c.value);
  ASSERT_EQ(c.rc, narrow ? rpxcnv(c.code, out, &v16) : rpxcnv(c.code, out, &v32));
  if (c.rc == 0) {
    EXPECT_STREQ(c.text, out);
  }
}

// Only the priority is padded, so 5 becomes "  5"; the other codes write the bare number. The
// limits match those for reading: priority 0 and 101, a negative counter and a flag of 2 all give
// 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberToText,
    ::testing::Values(
        // The priority, three wide.
        ToText{"PriorityPadded", PRIO_TO_S, 5, 0, "  5"}, ToText{"PriorityZero", PRIO_TO_S, 0, 24, ""},
        ToText{"PriorityAboveRange", PRIO_TO_S, 101, 24, ""},
        // Counters and command numbers, never negative.
        ToText{"CountMaximum", CNT_TO_S, 2147483647, 0, "2147483647"},
        ToText{"CountNegative", CNT_TO_S, -1, 24, ""}, ToText{"CommandNumberNegative", CN_TO_S, -1, 24, ""},
        // Any 32-bit value; any 16-bit value.
        ToText{"IntMinimum", L_TO_S, INT32_MIN, 0, "-2147483648"}, ToText{"ShortMinimum", I_TO_S, -32768, 0, "-32768"},
        // Flags 0 and 1.
        ToText{"FlagOne", FLAG_TO_S, 1, 0, "1"}, ToText{"FlagZero", FLAG_TO_S, 0, 0, "0"},
        ToText{"FlagTwo", FLAG_TO_S, 2, 24, ""}),
    zyn::test::NamedCase());

// rpxprs takes a 16-bit value and rpxcns a 32-bit one. 100 fills the three places of a priority
// exactly, so no blanks appear.
TEST(NumberShortcuts, WriteAsTheirCodes) {
  char out[16];
  int16_t p = 100;
  ASSERT_EQ(0, rpxprs(out, &p));
  EXPECT_STREQ("100", out);
  int32_t v = 2147483647;
  ASSERT_EQ(0, rpxcns(out, &v));
  EXPECT_STREQ("2147483647", out);
}

// An unknown code gives 20, distinct from the 24 for a bad value, so a caller can tell a wrong
// call from wrong input. The text "1" is harmless here; only the code is at fault.
TEST(Conversion, CodesOutsideTheTableGive20) {
  int32_t v = 0;
  EXPECT_EQ(20, rpxcnv(0, &v, "1"));
  EXPECT_EQ(20, rpxcnv(13, &v, "1"));
  EXPECT_EQ(20, rpxcnv(-4, &v, "1"));
}

// rpxscn follows the digits-only rule of command numbers, so the blank in "47 11" is refused, not
// read as 47. rpxspr applies the priority range and refuses 0.
TEST(Conversion, ShortcutsAreTheirCodes) {
  int32_t cn = 0;
  EXPECT_EQ(0, rpxscn(&cn, "4711"));
  EXPECT_EQ(4711, cn);
  EXPECT_EQ(24, rpxscn(&cn, "47 11"));
  int16_t prio = 0;
  EXPECT_EQ(0, rpxspr(&prio, "42"));
  EXPECT_EQ(42, prio);
  EXPECT_EQ(24, rpxspr(&prio, "0"));
}

// The first 14 characters, up to and including the blank, are fixed, and more text must follow
// them.
TEST(Version, BeginsWithEditionAndVersion) {
  const char *v = rpx_version_text();
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(0, std::strncmp(v, "Zyntra5.07.16 ", 14));
  EXPECT_GT(std::strlen(v), 14u);
  // Compares the two pointers, not the texts: repeated calls must return the same address.
  EXPECT_EQ(v, rpx_version_text());
}

}  // namespace
