// The hook-table installer: defaults first, then the entries that are set.
#include "core/base/hooks.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace {

int answer_one() { return 1; }
int answer_two() { return 2; }
int answer_three() { return 3; }

struct Table {
  int (*first)();
  int (*second)();
};

const Table kDefaults{answer_one, answer_two};

struct InstallCase {
  std::string name;
  bool given;          // a table is passed at all
  Table entries;       // what it holds
  int first, second;   // what the installed entries answer
};

class InstallHooks : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallHooks, SetEntriesReplaceTheDefaultsAndTheRestKeepThem) {
  const InstallCase &c = GetParam();
  Table installed{answer_three, answer_three};  // what an earlier installation left
  zyn::install_hooks(installed, kDefaults, c.given ? &c.entries : nullptr, &Table::first, &Table::second);
  EXPECT_EQ(installed.first(), c.first);
  EXPECT_EQ(installed.second(), c.second);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallHooks,
                         ::testing::Values(InstallCase{"NoTableGivesTheDefaults", false, {}, 1, 2},
                                           InstallCase{"NullEntriesKeepTheDefaults", true, {nullptr, nullptr}, 1, 2},
                                           InstallCase{"OneEntrySet", true, {nullptr, answer_three}, 1, 3},
                                           InstallCase{"EveryEntrySet", true, {answer_two, answer_one}, 2, 1}),
                         zyn::test::NamedCase());

}  // namespace
