// The in-memory send list over one seeded database: the selections and the
// lines and extra values of the DDT1 page they give, the order by command
// number, paging, and a refresh that rereads only the states.
#include "console/zyndia/memlists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/se.h"
#include "tests/console/zyndia/stream.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/table_rows.h"

namespace {

using zyn::test::NamedCase;
using zyn::test::put;

// A DDT1 stream of 29 values: four header fields, four lines of six and
// the message line.
constexpr int kFields = 29;

using zyn::test::Stream;

// The selection mask's values: 2 SID, 3 UID, 4 sender, 5 VDSN, 6 days.
std::map<int, std::string> selection(const char* sid, const char* uid, const char* sender, const char* vdsn,
                                     const char* days) {
  return {{2, sid}, {3, uid}, {4, sender}, {5, vdsn}, {6, days}};
}

// The lines of the page: "cn/cnsk vdsn siddest mm/dd hh:mm status".
std::vector<std::string> lines_of(const Stream& s, int lines) {
  std::vector<std::string> out;
  for (int k = 1; k <= lines; ++k) {
    const int b = 6 * (k - 1);
    out.push_back(s.get(-(2 * k - 1)) + "/" + s.get(-2 * k) + " " + s.get(b + 6) + " " + s.get(b + 7) + " " +
                  s.get(b + 8) + " " + s.get(b + 9) + " " + s.get(b + 10));
  }
  return out;
}

void command(int32_t cn, const char* type, const char* status, const char* created) {
  KTelem kt{};
  kt.CN = cn;
  put(kt.CMDTYPE, type);
  put(kt.STATUS, status);
  kt.PRIORITY = 50;
  put(kt.DTCREATED, created);
  put(kt.DTSCHEDULE, created);
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

void send_entry(int32_t cn, const char* uid, const char* scheduled, int32_t cnie) {
  SEelem se = zyn::test::se_row(cn, uid, "LOCAL1", "D", "", cnie);
  put(se.DTSCHEDUSR, scheduled);
  ASSERT_EQ(insSEelem(&se), 0) << cn;
}

void recipient(int32_t cnse, const char* dest, const char* uid, const char* vdsn, int32_t cnsk, const char* status) {
  ETelem et = zyn::test::et_row(uid, dest, cnse, cnsk, 0, status);
  put(et.VDSN, vdsn);
  put(et.CODE, "A");
  ASSERT_EQ(insETelem(&et), 0) << cnse << dest;
}

class SendList : public zyn::test::FullInstallation {
 protected:
  void SetUp() override {
    FullInstallation::SetUp();
    zyn::test::in_child([] {
      // One receiver, queued; its send job waits.
      send_entry(100, "alice", "", 0);
      recipient(100, "PARTNER1", "bob", "PAYROLL", 101, "qn");
      command(100, "SE", "qn", "2026/03/01 10:00:00");
      command(101, "SK", "wn", "2026/03/01 10:05:00");
      // Two receivers, each with its own send job.
      send_entry(110, "alice", "", 0);
      recipient(110, "PARTNER1", "bob", "INVOICE", 111, "en");
      recipient(110, "PARTNER2", "carol", "INVOICE", 112, "fn");
      command(110, "SE", "an", "2026/03/02 11:00:00");
      command(111, "SK", "en", "2026/03/02 11:01:00");
      command(112, "SK", "fn", "2026/03/02 11:02:00");
      // A transit receipt: forwarded from incoming file 50, a state
      // letter outside the list.
      send_entry(120, "dave", "", 50);
      recipient(120, "PARTNER3", "erin", "RECEIPT", 0, "zn");
      command(120, "SE", "qn", "2026/03/03 12:00:00");
      // An old send, ended long ago, whose command rows are still there.
      send_entry(80, "alice", "2020/01/01 00:00:00", 0);
      recipient(80, "PARTNER1", "bob", "OLD", 81, "en");
      command(80, "SE", "en", "2020/01/01 00:00:00");
      command(81, "SK", "en", "2020/01/01 00:01:00");
      // A send whose command rows are gone: never shown.
      send_entry(90, "alice", "", 0);
      recipient(90, "PARTNER1", "bob", "GONE", 91, "en");
    });
  }

  struct Page {
    int rc = -1;
    int16_t lines = -1, count = -1;
    std::vector<std::string> text;
    std::string head;
  };

  // Builds the list from the selection in a child and fills page page.
  static Page page(const std::map<int, std::string>& sel, int16_t page_no = 0, int fields = kFields) {
    Page p;
    zyn::test::in_child([&] {
      zyncmd_set_language("E");
      Stream s(6, sel), list(fields);
      int16_t lines = -1, count = -1;
      ASSERT_EQ(FillStreamForDDT1("N", list.vs, s.vs, 0, &lines, &count), 0);
      if (page_no != 0) {
        ASSERT_EQ(FillStreamForDDT1("+", list.vs, s.vs, page_no, &lines, &count), 0);
      }
      std::string out = std::to_string(lines) + " " + std::to_string(count) + "\n" + list.get(3) + "|" + list.get(4) +
                        "\n";
      for (const std::string& l : lines_of(list, lines)) out += l + "\n";
      zyn::test::write_file(std::string(std::getenv("ZYNENV")) + ".page", out);
    });
    const std::string out = zyn::test::read_file(std::string(std::getenv("ZYNENV")) + ".page");
    size_t at = out.find('\n');
    p.lines = static_cast<int16_t>(std::atoi(out.c_str()));
    p.count = static_cast<int16_t>(std::atoi(out.c_str() + out.find(' ') + 1));
    size_t next = out.find('\n', at + 1);
    p.head = out.substr(at + 1, next - at - 1);
    for (at = next; (next = out.find('\n', at + 1)) != std::string::npos; at = next)
      p.text.push_back(out.substr(at + 1, next - at - 1));
    return p;
  }
};

struct Selection {
  const char* name;
  std::map<int, std::string> values;
  std::vector<std::string> lines;
};

void PrintTo(const Selection& s, std::ostream* os) { *os << s.name; }

class SendListSelection : public SendList, public ::testing::WithParamInterface<Selection> {};

TEST_P(SendListSelection, GivesItsLines) { EXPECT_EQ(page(GetParam().values).text, GetParam().lines); }

const std::string k100 = "100/101 PAYROLL PARTNER1 03/01 10:05 q q w";
const std::string k110a = "110/111 INVOICE PARTNER1 03/02 11:01 a e e";
const std::string k110b = "110/112 INVOICE PARTNER2 03/02 11:02 a f f";
// No send job yet and a state letter outside the list: both "?".
const std::string k120 = "120/0 RECEIPT PARTNER3 03/03 12:00 q ? ?";
const std::string k80 = "80/81 OLD PARTNER1 01/01 00:01 e e e";

const Selection kSelections[] = {
    {"everything of a year", selection("*", "*", "", "*", ""), {k100, k110a, k110b, k120}},
    {"one file name", selection("*", "*", "*", "INVOICE", "365"), {k110a, k110b}},
    {"a file name pattern", selection("*", "*", "*", "?AY*", ""), {k100}},
    {"one station", selection("PARTNER2", "*", "*", "*", ""), {k110b}},
    {"one recipient", selection("*", "erin", "*", "*", ""), {k120}},
    {"one sender", selection("*", "*", "dave", "*", ""), {k120}},
    {"an empty file name pattern matches only an empty name", selection("*", "*", "*", "", ""), {}},
    {"an empty station pattern matches no station", selection("", "*", "*", "*", ""), {}},
};
INSTANTIATE_TEST_SUITE_P(Selections, SendListSelection, ::testing::ValuesIn(kSelections), NamedCase());

TEST_F(SendList, TheHeadShowsSenderAndFilePatternsWithTheirDefaults) {
  EXPECT_EQ(page(selection("*", "*", "", "INV*", "")).head, "*|INV*");
}

TEST_F(SendList, APageOfFourLinesCountsAFifth) {
  Page p = page(selection("*", "*", "*", "*", "10000"));
  EXPECT_EQ(p.lines, 4);
  EXPECT_EQ(p.count, 5);
  EXPECT_EQ(p.text, (std::vector<std::string>{k80, k100, k110a, k110b}));
  p = page(selection("*", "*", "*", "*", "10000"), 1);
  EXPECT_EQ(p.lines, 1);
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(p.text, std::vector<std::string>{k120});
}

TEST_F(SendList, DescendingCommandNumbersPutTheNewestFirst) {
  environment("ZYNDIA_SORT_CMDNR = 'down'\n");
  EXPECT_EQ(page(selection("*", "*", "*", "*", "")).text, (std::vector<std::string>{k120, k110b, k110a, k100}));
}

TEST_F(SendList, ARefreshRereadsOnlyTheStates) {
  zyn::test::in_child([] {
    zyncmd_set_language("E");
    Stream s(6, selection("*", "*", "*", "*", "")), list(kFields);
    int16_t lines = 0, count = 0;
    ASSERT_EQ(FillStreamForDDT1("N", list.vs, s.vs, 0, &lines, &count), 0);
    ASSERT_EQ(lines, 4);
    std::vector<std::string> before;
    for (int i = 3; i < kFields; ++i) before.push_back(list.get(i));
    ASSERT_EQ(zyn::sql::exec("UPDATE et SET statuset = 'in' WHERE cnse = 110 AND siddest = 'PARTNER2'"), 0);
    ASSERT_EQ(delSEelem(100), 0);
    ASSERT_EQ(ddt1_refresh(list.vs, lines), 0);
    // Line 3 is the second recipient of send 110; its state f became i.  The
    // deleted send entry keeps its line with its last states.
    constexpr int kStatus3 = 6 * 2 + 10;
    for (int i = 3; i < kFields; ++i)
      EXPECT_EQ(list.get(i), i == kStatus3 ? "a i f" : before[static_cast<size_t>(i - 3)]) << "value " << i;
    EXPECT_EQ(before[kStatus3 - 3], "a f f");
  });
}

struct OldList {
  const char* name;
  const char* line;  // of the environment file, "" none
  int in_use;
};

void PrintTo(const OldList& c, std::ostream* os) { *os << c.name; }

class MemlistsInUse : public zyn::test::EnvTest, public ::testing::WithParamInterface<OldList> {};

TEST_P(MemlistsInUse, FollowsZyndiaOldlist) {
  write_env(GetParam().line);
  const int want = GetParam().in_use;
  zyn::test::in_child([want] {
    EXPECT_EQ(ddt1_oldlist(), want);
    EXPECT_EQ(memlists_in_use(), want);
  });
}

const OldList kOldLists[] = {
    {"without the key", "", 1},
    {"zero", "ZYNDIA_OLDLIST = '0'\n", 1},
    {"no", "ZYNDIA_OLDLIST = 'No'\n", 1},
    {"n", "ZYNDIA_OLDLIST = 'n'\n", 1},
    {"yes", "ZYNDIA_OLDLIST = 'Y'\n", 0},
    {"one", "ZYNDIA_OLDLIST = '1'\n", 0},
};
INSTANTIATE_TEST_SUITE_P(Keys, MemlistsInUse, ::testing::ValuesIn(kOldLists), NamedCase());

}  // namespace
