// The in-memory receive list over one seeded database: the selections and
// the lines and extra values (CNIE, CNIZ, UID) of the DDTR page they give,
// a file for two local users as two lines, the cut-off of the days back,
// the extended mode and its switches, and a refresh that keeps the filter.
#include "console/zyndia/mlst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "console/zyndia/autact.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"
#include "core/base/rpdprm.h"
#include "core/cmd/zyncmd.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "tests/console/zyndia/stream.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/dates.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/table_rows.h"

namespace {

using zyn::test::days_ago;
using zyn::test::NamedCase;
using zyn::test::put;
using zyn::test::Stream;

constexpr int kFields = 4 + 6 * 4 + 1;  // four header fields, four lines, the message line

// The selection: 2 SID, 3 sender, 4 UID, 5 file name, 6 days.
std::map<int, std::string> selection(const char* sid, const char* sender, const char* uid, const char* dsn,
                                     const char* days) {
  return {{2, sid}, {3, sender}, {4, uid}, {5, dsn}, {6, days}};
}

void command(int32_t cn, const char* type, const char* status, const std::string& done) {
  KTelem kt = zyn::test::kt_row(cn, type, status, done);
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

void received(int32_t cn, const char* sid, const char* uid, const char* vdsn) {
  IEelem ie{};
  ie.CN = cn;
  put(ie.SIDNEIGHB, sid);
  put(ie.SIDSENDER, sid);
  put(ie.UIDSENDER, uid);
  put(ie.VDSN, vdsn);
  ASSERT_EQ(insIEelem(&ie), 0) << cn;
}

void recipient(int32_t cnie, int32_t cniz, const char* dest, const char* uid, const char* vdsn, const char* status) {
  ETelem et = zyn::test::et_row(uid, dest, 0, 0, cnie, status);
  et.CNIZ = cniz;
  put(et.VDSN, vdsn);
  put(et.CODE, "A");
  ASSERT_EQ(insETelem(&et), 0) << cnie << uid;
}

class ReceiveList : public zyn::test::FullInstallation {
 protected:
  void SetUp() override {
    FullInstallation::SetUp();
    zyn::test::in_child([] {
      // One file for two local users: one delivered yesterday, one queued.
      received(200, "PARTNER1", "sam", "PAYROLL");
      command(200, "IE", "en", days_ago(2));
      recipient(200, 201, "LOCAL1", "anna", "PAYROLL", "en");
      recipient(200, 202, "LOCAL1", "ben", "PAYROLL", "qn");
      command(201, "IZ", "en", days_ago(1));
      command(202, "IZ", "qn", days_ago(1));
      // No delivery yet.
      received(210, "PARTNER2", "tom", "INVOICE");
      command(210, "IE", "an", days_ago(3));
      recipient(210, 0, "LOCAL1", "anna", "INVOICE", "an");
      // A file passing through to another station.
      received(220, "PARTNER1", "sam", "TRANSIT");
      command(220, "IE", "en", days_ago(1));
      recipient(220, 0, "PARTNER9", "carl", "TRANSIT", "qn");
      // A delivery that ended 500 days ago.
      received(230, "PARTNER1", "sam", "OLD");
      command(230, "IE", "en", days_ago(501));
      recipient(230, 231, "LOCAL1", "anna", "OLD", "en");
      command(231, "IZ", "en", days_ago(500));
    });
  }

  // Builds the list in a child (after prepare) and gives the lines of the
  // first page, "cnie/cniz/uid vdsn sidsender state", sorted; with refresh
  // the page is refreshed first, after between().
  static std::vector<std::string> lines(const std::map<int, std::string>& sel,
                                        const std::function<void()>& prepare = {}, bool refresh = false,
                                        const std::function<void()>& between = {}) {
    const std::string file = std::string(std::getenv("ZYNENV")) + ".page";
    zyn::test::in_child([&] {
      zyncmd_set_language("E");
      if (prepare) prepare();
      Stream s(7, sel), list(kFields);
      int16_t n = -1, count = -1;
      ASSERT_EQ(FillStreamForDDTR("N", list.vs, s.vs, 0, &n, &count), 0);
      if (refresh) {
        if (between) between();
        ASSERT_EQ(ddtr_refresh(list.vs, n), 0);
      }
      std::string out;
      for (int k = 1; k <= n; ++k) {
        const int b = 6 * (k - 1);
        out += list.get(-(3 * (k - 1) + 1)) + "/" + list.get(-(3 * (k - 1) + 2)) + "/" + list.get(-(3 * (k - 1) + 3)) +
               " " + list.get(b + 6) + " " + list.get(b + 7) + " " + list.get(b + 10) + "\n";
      }
      zyn::test::write_file(file, out);
    });
    std::vector<std::string> out = zyn::test::lines_of(zyn::test::read_file(file));
    std::sort(out.begin(), out.end());
    return out;
  }
};

// IZ state "?": no delivery yet.
const std::string k200a = "200/201/anna PAYROLL PARTNER1 e e e", k200b = "200/202/ben PAYROLL PARTNER1 e q q",
                  k210 = "210/0/anna INVOICE PARTNER2 a a ?", k220 = "220/0/carl TRANSIT PARTNER1 e q ?",
                  k230 = "230/231/anna OLD PARTNER1 e e e";

struct Selection {
  const char* name;
  std::map<int, std::string> sel;
  std::vector<std::string> lines;
};
class ReceiveListSelection : public ReceiveList, public ::testing::WithParamInterface<Selection> {};

TEST_P(ReceiveListSelection, GivesItsLines) { EXPECT_EQ(lines(GetParam().sel), GetParam().lines); }

const Selection kSelections[] = {
    {"a_year_drops_what_ended_500_days_ago", selection("*", "*", "", "*", ""), {k200a, k200b, k210}},
    {"six_hundred_days_keep_it", selection("*", "*", "*", "*", "600"), {k200a, k200b, k210, k230}},
    {"a_file_name_pattern", selection("*", "*", "*", "INV*", ""), {k210}},
    {"a_sending_station", selection("PARTNER2", "*", "*", "*", ""), {k210}},
    {"a_sending_user", selection("*", "sam", "*", "*", "600"), {k200a, k200b, k230}},
    {"a_recipient", selection("*", "*", "ben", "*", ""), {k200b}},
};
INSTANTIATE_TEST_SUITE_P(Selections, ReceiveListSelection, ::testing::ValuesIn(kSelections), NamedCase());

int priv_a(char* p) {
  p[0] = 'A';
  p[1] = '\0';
  return 0;
}
int priv_u(char* p) {
  p[0] = 'U';
  p[1] = '\0';
  return 0;
}

struct Mode {
  const char* name;
  const char* param;  // ZYNDIAEXTENDEDMODE
  int admin_switch;
  dia_priv_fn priv;
  bool extended;
};
class ReceiveListMode : public ReceiveList, public ::testing::WithParamInterface<Mode> {};

TEST_P(ReceiveListMode, ListsTransitOnlyWhenExtended) {
  const Mode m = GetParam();
  const auto got = lines(selection("*", "*", "*", "*", ""), [m] {
    char v[8];
    std::snprintf(v, sizeof v, "%s", m.param);
    ASSERT_EQ(rpdprm("set", "ZYNDIAEXTENDEDMODE", v), 0);
    ddtr_set_admin_switch(m.admin_switch);
    dia_set_priv_source(m.priv);
    EXPECT_EQ(ddtr_extended(), m.extended ? 1 : 0);
  });
  std::vector<std::string> want = {k200a, k200b, k210};
  if (m.extended) want.push_back(k220);
  EXPECT_EQ(got, want);
}

const Mode kModes[] = {
    {"switch_with_privilege_a", "0", 1, priv_a, true},
    {"switch_with_privilege_u", "0", 1, priv_u, false},
    {"privilege_a_without_switch", "0", 0, priv_a, false},
    {"parameter_j", "J", 0, priv_u, true},
    {"parameter_1", "1", 0, priv_u, true},
    {"parameter_n", "N", 0, priv_u, false},
};
INSTANTIATE_TEST_SUITE_P(Modes, ReceiveListMode, ::testing::ValuesIn(kModes), NamedCase());

TEST_F(ReceiveList, ARefreshKeepsTheFileNameFilter) {
  EXPECT_EQ(lines(selection("*", "*", "*", "INV*", ""), {}, true), (std::vector<std::string>{k210}));
  EXPECT_EQ(lines(selection("*", "*", "*", "*", ""), {}, true), (std::vector<std::string>{k200a, k200b, k210}));
}

// A delivery that ends meanwhile shows its new state on its own line; the
// other recipient of the same file keeps its own.
TEST_F(ReceiveList, ARefreshRereadsTheStatesOfEachRecipient) {
  const auto got = lines(selection("*", "*", "*", "PAY*", ""), {}, true, [] {
    KTelem kt{};
    kt.CN = 202;
    put(kt.STATUS, "en");
    ASSERT_EQ(updKTStatus(&kt), 0);
    ETelem et{};
    ASSERT_EQ(getETelemByCniz(202, &et), 0);
    put(et.STATUSET, "en");
    ASSERT_EQ(updETelem(&et), 0);
  });
  EXPECT_EQ(got, (std::vector<std::string>{k200a, "200/202/ben PAYROLL PARTNER1 e e e"}));
}

TEST_F(ReceiveList, TheHeadShowsTheRecipientAndFilePatterns) {
  const std::string file = std::string(std::getenv("ZYNENV")) + ".head";
  zyn::test::in_child([&] {
    Stream s(7, selection("*", "*", "", "PAY*", "")), list(kFields);
    int16_t n = -1, count = -1;
    ASSERT_EQ(FillStreamForDDTR("N", list.vs, s.vs, 0, &n, &count), 0);
    EXPECT_EQ(list.get(3), "*");
    EXPECT_EQ(list.get(4), "PAY*");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(ddtr_list()->days, "365");
    ddtr_free();
    EXPECT_EQ(ddtr_first(), nullptr);
    EXPECT_EQ(ddtr_refresh(list.vs, n), 0);  // without a list nothing happens
  });
}

// FREE_R frees the list of the state its row names as written: a pattern
// frees nothing, DDTR_DIALOG the receive list.
TEST_F(ReceiveList, FreeRFreesByTheStateAsWritten) {
  zyn::test::in_child([] {
    Stream s(7, selection("*", "*", "*", "*", "")), list(kFields);
    ASSERT_EQ(InitDDTRList(s.vs), 0);
    ASSERT_NE(ddtr_list(), nullptr);
    ASSERT_EQ(aut_bind_actions(), 0);
    AUTROW row{};
    std::strcpy(row.action, "FREE_R");
    for (const char* state : {"DDT*", "DDT1_DIALOG", "DDTR_DIALO?"}) {
      std::strcpy(row.state, state);
      ASSERT_EQ(autact(&row), 0);
      EXPECT_NE(ddtr_list(), nullptr) << state;
    }
    std::strcpy(row.state, "DDTR_DIALOG");
    ASSERT_EQ(autact(&row), 0);
    EXPECT_EQ(ddtr_list(), nullptr);
    EXPECT_EQ(aut_fatal, 0);
  });
}

}  // namespace
