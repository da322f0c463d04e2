// The station table's and the user view's orders: each sort key compares
// its column ignoring case, "Date" puts disabled stations first, and an
// unknown key falls back to the id.
#include "gui/manager/compare.h"

#include <gtest/gtest.h>

#include <clocale>

#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

CStation Station(const char* sid, const char* name, const char* odette, const char* phone, int16_t suspended) {
  CStation s(sid);
  CTableST st = s.GetST();
  EXPECT_EQ(st.SetSTATNAME(name), 0);
  EXPECT_EQ(st.SetPHONE(phone), 0);
  s.SetST(st);
  CTableOP op = s.GetOP();
  EXPECT_EQ(op.SetODETTEID(odette), 0);
  s.SetOP(op);
  s.SetSuspendFlag(suspended);
  return s;
}

struct StationCase {
  const char* name;
  int order;
  int expected;  // sign of CompareStations(a, b)
};

class StationOrderTest : public ::testing::TestWithParam<StationCase> {};

// a: id ALPHA, name "zulu", ODETTE "OB", phone "200", enabled;
// b: id beta, name "Yankee", ODETTE "oa", phone "100", disabled.
TEST_P(StationOrderTest, ComparesItsColumnIgnoringCase) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const CStation a = Station("ALPHA", "zulu", "OB", "200", 0);
  const CStation b = Station("BETA", "Yankee", "oa", "100", 1);
  const StationCase& c = GetParam();
  EXPECT_EQ(CompareStations(a, b, c.order), c.expected);
  EXPECT_EQ(CompareStations(b, a, c.order), -c.expected);
  EXPECT_EQ(CompareStations(a, a, c.order), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, StationOrderTest,
                         ::testing::Values(StationCase{"station_id", 0, -1}, StationCase{"name", 1, 1},
                                           StationCase{"odette_id", 2, 1}, StationCase{"phone", 3, 1},
                                           StationCase{"disabled_first", 4, 1}, StationCase{"none_as_id", -1, -1},
                                           StationCase{"unknown_as_id", 9, -1}),
                         zyn::test::NamedCase());

TEST(StationOrder, CaseIsIgnoredAndEqualFlagsCompareEqual) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const CStation a = Station("A1", "miller", "X", "1", 1);
  const CStation b = Station("A2", "MILLER", "x", "1", 1);
  EXPECT_EQ(CompareStations(a, b, kByName), 0);
  EXPECT_EQ(CompareStations(a, b, kByOdetteId), 0);
  EXPECT_EQ(CompareStations(a, b, kByDisabled), 0);
}

TEST(UserOrder, KeysCompareTheirColumnsAndOthersTheIds) {
  std::setlocale(LC_ALL, "C.UTF-8");
  CUser a, b;
  ASSERT_EQ(a.SetUID("anna"), 0);
  ASSERT_EQ(a.SetNameUsr("Zoe"), 0);
  ASSERT_EQ(a.SetLanguage("E"), 0);
  ASSERT_EQ(a.SetPrivUsr("U"), 0);
  ASSERT_EQ(b.SetUID("Bob"), 0);
  ASSERT_EQ(b.SetNameUsr("adam"), 0);
  ASSERT_EQ(b.SetLanguage("d"), 0);
  ASSERT_EQ(b.SetPrivUsr("A"), 0);
  EXPECT_LT(CUserView::CompareUsers(a, b, 0), 0);
  EXPECT_GT(CUserView::CompareUsers(a, b, 1), 0);
  EXPECT_GT(CUserView::CompareUsers(a, b, 2), 0);
  EXPECT_GT(CUserView::CompareUsers(a, b, 3), 0);
  EXPECT_LT(CUserView::CompareUsers(a, b, 7), 0);
}

}  // namespace
}  // namespace zyn::gui::manager
