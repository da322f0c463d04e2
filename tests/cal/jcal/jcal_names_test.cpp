// The CalError names of the call interface's codes: every named code, and
// the numbered form of codes without a name.
#include "cal/jcal/jcal_names.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace {

using zyn::jcal::GetCalErrorName;
using zyn::jcal::kCalErrorNameSize;

// Passes a buffer of exactly kCalErrorNameSize bytes, the size callers are given, and copies the
// result out before it goes away.
std::string name_of(int code) {
  char out[kCalErrorNameSize];
  GetCalErrorName(code, out);
  return out;
}

struct NameCase {
  int code;
  const char* text;
};

class CalErrorName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CalErrorName, IsTheCodesNameOrItsNumber) { EXPECT_EQ(name_of(GetParam().code), GetParam().text); }

// A code without a name gets its decimal number, with "m" in place of the minus sign: -6 becomes
// CalError_m6. The two int limits give the longest numbers.
INSTANTIATE_TEST_SUITE_P(
    Codes, CalErrorName,
    ::testing::Values(NameCase{0, "CalError_ZYNCAL_OK"}, NameCase{-1, "CalError_ZYNCAL_END_FETCH"},
                      NameCase{-5, "CalError_ZYNCAL_PARAMETER_CHECK"}, NameCase{-7, "CalError_ZYNCAL_DBERROR"},
                      NameCase{-6, "CalError_m6"}, NameCase{100, "CalError_100"}, NameCase{37, "CalError_37"},
                      NameCase{35, "CalError_35"}, NameCase{14, "CalError_ZYNCAL_RE_NOT_FOUND"},
                      NameCase{19, "CalError_ZYNCAL_DUPLICATE_RE"}, NameCase{36, "CalError_ZYNCAL_DUPLICATE_ODID"},
                      NameCase{99, "CalError_ZYNCAL_INTERNAL_ERROR"},
                      NameCase{INT_MIN, "CalError_m2147483648"}, NameCase{INT_MAX, "CalError_2147483647"}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
      // Test names may not contain a minus sign, so it is spelled out. The value is widened before
      // negation because -INT_MIN does not fit an int.
      const int c = info.param.code;
      return c < 0 ? "minus" + std::to_string(-static_cast<long long>(c)) : "code" + std::to_string(c);
    });

// 32 codes carry a name, each its own, and every text fits its buffer.
TEST(CalErrorNames, ThirtyTwoCodesHaveDistinctNamesThatFit) {
  std::set<std::string> names;
  int named = 0;
  for (int code = -300; code <= 300; ++code) {
    if (zyn::jcal::cal_code_name(code) == nullptr) continue;
    ++named;
    const std::string text = name_of(code);
    // Strictly less, which leaves a byte for the terminator.
    EXPECT_LT(text.size(), kCalErrorNameSize) << text;
    names.insert(text);
  }
  EXPECT_EQ(named, 32);
  // The set drops duplicates, so 32 entries from 32 named codes means no two share a name.
  EXPECT_EQ(names.size(), 32u);
}

}  // namespace
