// The result table: fatal and auto-retry classes of chosen rows, codes with
// a detail (cut for the classes, exact for the text), unknown codes, and the
// suffixes of the job-step kinds.
#include "server/sp/spcodes.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace {

// One expected row: fatal and retry are compared with EXPECT_EQ, so the functions under test must
// return exactly 0 or 1, not just any nonzero value.
struct ClassCase {
  const char* name;
  int code;
  int fatal;
  int retry;
};

// The two flags are independent: 24007500 is retryable without being fatal, 24009700 is both. A
// detail in the last two digits keeps its row's classes, so 24007550 is judged as 24007500 and
// 24009712 as 24009700. Codes without a row, negative ones included, give 0 in both columns.
const ClassCase kClassCases[] = {
    {"ready", 0, 0, 0},
    {"missing job directory", 24000000, 1, 0},
    {"missing temporary directory", 24003900, 1, 0},
    {"job file not renamed", 24001700, 0, 0},
    {"conversion parameter", 24004800, 0, 0},
    {"id list l", 24005300, 0, 0},
    {"id list e", 24005600, 0, 0},
    {"worker limit", 24007500, 0, 1},
    {"worker limit with detail 50", 24007550, 0, 1},
    {"task control", 24007600, 0, 0},
    {"list empty", 24007700, 0, 0},
    {"file moving", 24007800, 0, 0},
    {"move job file", 24007900, 0, 0},
    {"http", 24008300, 0, 0},
    {"tcp", 24008400, 0, 0},
    {"crypted file corrupt", 24009300, 0, 0},
    {"ldap connect", 24009700, 1, 1},
    {"ldap connect with detail", 24009712, 1, 1},
    {"vftype", 24010100, 1, 0},
    {"unknown code", 24020000, 0, 0},
    {"negative code", -5, 0, 0},
};

class ResultClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ResultClasses, FatalAndAutoRetryColumnsOfTheCutCode) {
  const ClassCase& c = GetParam();
  EXPECT_EQ(IsFatalError(c.code), c.fatal);
  EXPECT_EQ(IsAutoRetryPossibleError(c.code), c.retry);
}

// gtest refuses duplicate parameter names, so the row names must stay distinct after case_name has
// converted them.
INSTANTIATE_TEST_SUITE_P(Rows, ResultClasses, ::testing::ValuesIn(kClassCases),
                         [](const auto& info) { return zyn::test::case_name(info.param.name); });

// Pins the table's totals, so a row added or reclassified outside the chosen cases still fails
// here. A new row needs new counts, and one above 24010100 also a higher loop bound.
TEST(ResultTable, HasOneHundredThreeRowsAndExactlyFifteenNotFatal) {
  EXPECT_EQ(SpResultRowCount(), 103u);
  int not_fatal = 0;
  int retry = 0;
  // Jumps from 0 to 24000000, then goes by 100: 1 + 102 = 103 codes, as many as there are rows.
  for (int code = 0; code <= 24010100; code += (code == 0 ? 24000000 : 100)) {
    char text[SP_EXIT_TEXT_SIZE];
    // A code without a row also reads as not fatal, so counting it would inflate not_fatal.
    if (std::string(GetExitText(code, text)).rfind("Unknown", 0) == 0) continue;
    not_fatal += IsFatalError(code) == 0 ? 1 : 0;
    // Summing works because the result is 0 or 1; the two hits are 24007500 and 24009700.
    retry += IsAutoRetryPossibleError(code);
  }
  EXPECT_EQ(not_fatal, 15);
  EXPECT_EQ(retry, 2);
}

struct TextCase {
  const char* name;
  int code;
  const char* text;
};

// Texts are matched without cutting: 24007550 finds no row and is printed in hex as 0x16e537e, and
// -1 as its 32-bit pattern. Codes 24002400 and 24002900 share one wording, so a text doesn't
// always identify its code.
const TextCase kTextCases[] = {
    {"ready", 0, "SP: Ready"},
    {"missing temporary directory", 24003900, "SP: Missing temporary directory"},
    {"double blank kept", 24000600, "SP: Error,  None valid action requested"},
    {"same wording 2400", 24002400, "Couldn't flush and close job (conversion)"},
    {"same wording 2900", 24002900, "Couldn't flush and close job (conversion)"},
    {"worker limit", 24007500, "SP: limit of number of child processes reached"},
    {"last row", 24010100, "SP: VFTYPE not supported by external feature, use zynut2fv instead of"},
    {"detail has no text", 24007550, "Unknown exit code 0x16e537e"},
    {"unknown", 7, "Unknown exit code 0x7"},
    {"negative", -1, "Unknown exit code 0xffffffff"},
};

class ExitTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExitTexts, TextOfTheExactCode) {
  char text[SP_EXIT_TEXT_SIZE];
  EXPECT_STREQ(GetExitText(GetParam().code, text), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExitTexts, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return zyn::test::case_name(info.param.name); });

// SPACTION_LONGUSAGE is a named kind, yet shares "any" with numbers outside the list, while
// SPACTION_UNKNOWN has its own suffix.
TEST(ActionSuffixes, EachKindHasItsSuffixAndOthersGetAny) {
  EXPECT_STREQ(SpActionSuffix(SPACTION_UNKNOWN), "unkn");
  EXPECT_STREQ(SpActionSuffix(SPACTION_USAGE), "prus");
  EXPECT_STREQ(SpActionSuffix(SPACTION_LONGUSAGE), "any");
  EXPECT_STREQ(SpActionSuffix(SPACTION_DISPATCH), "dsp");
  EXPECT_STREQ(SpActionSuffix(SPACTION_CFCONV), "c");
  EXPECT_STREQ(SpActionSuffix(SPACTION_TEST), "test");
  EXPECT_STREQ(SpActionSuffix(SPACTION_CMPR), "p");
  EXPECT_STREQ(SpActionSuffix(SPACTION_GLOBAL), "glb");
  EXPECT_STREQ(SpActionSuffix(SPACTION_DELIVER), "l");
  EXPECT_STREQ(SpActionSuffix(SPACTION_CRYPT), "y");
  EXPECT_STREQ(SpActionSuffix(10), "any");
  EXPECT_STREQ(SpActionSuffix(-1), "any");
}

}  // namespace
