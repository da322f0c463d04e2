// The shipped state table as a whole: every state a row leads to has rows,
// every mask pushed has the state that POP returns to, every key state
// answers any key, and every command's result state has a row for the
// refused command too, so that no key and no reply ends the dialog by a
// missing row.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "console/zyndia/libaut.h"
#include "core/base/hexdump.h"

namespace {

class ShippedTable : public ::testing::Test {
 protected:
  void SetUp() override {
    FILE* fp = std::fopen((std::string(ZYN_SOURCE_DIR) + "/data/console/rdbtab.dat").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(aut_load_stream(fp), 0);
    std::fclose(fp);
    for (int16_t i = 0; i < aut_rows(); ++i) rows_.push_back(*aut_row(i));
  }
  // The rows (fatal and error 0) whose state pattern matches state.
  std::vector<AUTROW> rows_of(const std::string& state, int error = 0) const {
    std::vector<AUTROW> out;
    for (const AUTROW& r : rows_)
      if (r.fatal == 0 && r.error == error && lp_wildcard_match(state.c_str(), r.state) != 0) out.push_back(r);
    return out;
  }
  std::vector<AUTROW> rows_;
};

TEST_F(ShippedTable, EveryNextStateHasRows) {
  ASSERT_GT(rows_.size(), 200u);
  for (const AUTROW& r : rows_) {
    const std::string next = r.next;
    if (next == "-" || next == "STOP" || r.fatal != 0) continue;
    EXPECT_FALSE(rows_of(next).empty()) << r.state << " leads to " << next;
  }
}

TEST_F(ShippedTable, EveryPushedMaskCanBeReturnedTo) {
  std::set<std::string> masks;
  for (const AUTROW& r : rows_)
    if (std::string(r.action) == "PUSH" && std::string(r.parameter) != "HELP") masks.insert(r.parameter);
  EXPECT_GE(masks.size(), 30u);
  for (const std::string& m : masks) EXPECT_FALSE(rows_of(m + "_OPEN").empty()) << m;
}

TEST_F(ShippedTable, EveryKeyStateAnswersAnyKey) {
  std::set<std::string> states;
  for (const AUTROW& r : rows_)
    if (std::string(r.next).size() > 4 && std::string(r.next).ends_with("_KEY")) states.insert(r.next);
  for (const std::string& s : states) {
    bool any = false;
    for (const AUTROW& r : rows_of(s)) any = any || r.key == AUT_KEY_ANY;
    EXPECT_TRUE(any) << s;
  }
}

TEST_F(ShippedTable, ARefusedCommandHasARowWhereverItsResultGoes) {
  for (const AUTROW& r : rows_) {
    if (std::string(r.action) != "RPBEXE" || std::string(r.next) == "-") continue;
    EXPECT_FALSE(rows_of(r.next, 1).empty()) << r.parameter << " goes to " << r.next;
    EXPECT_FALSE(rows_of(r.next, 0).empty()) << r.parameter << " goes to " << r.next;
  }
}

}  // namespace
