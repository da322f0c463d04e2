// The old-style send and receive lists over one seeded database: the same
// lines as the in-memory lists, one per recipient, the local-file and
// days-back filters, paging past 2000 lines; and the refresh of a page in
// both modes, which shows a changed state without building the list again.
#include "console/zyndia/rpbupd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "console/lpbmsg.h"
#include "console/zyndia/memlists.h"
#include "console/zyndia/mlst.h"
#include "console/zyndia/rpbpag.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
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
using Values = std::map<int, std::string>;

// Line k owns fields 6k-1 to 6k+4, so the first line has 5 to 10 and the second 11 to 16. The size
// passed for a page also decides how many lines the fill puts on it: 29 fields leave room for
// four.
constexpr int kFields = 4 + 6 * 4 + 1;  // four header fields, four lines, the message line

// An ASSERT in these seeding helpers returns from the helper alone. The calling lambda goes on to
// its next row, so one bad insert can bring further failures after it.
void command(int32_t cn, const char* type, const char* status, const std::string& date) {
  KTelem kt = zyn::test::kt_row(cn, type, status, date);
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

// An empty dsn leaves out the VD row, which gives the tests a send without a file description.
void send_entry(int32_t cn, const char* uid, const char* dsn) {
  SEelem se = zyn::test::se_row(cn, uid, "LOCAL1", "D", "", 0);
  ASSERT_EQ(insSEelem(&se), 0) << cn;
  if (dsn[0] != '\0') {
    VDelem vd = zyn::test::vd_row(cn, dsn, "U", 0, "K", "o");
    ASSERT_EQ(insVDelem(&vd), 0) << cn;
  }
}

// cnsk 0 means that no job exists yet. Otherwise the caller must add an SK command under the same
// number, since a line takes its date and third state from there.
void send_recipient(int32_t cnse, const char* dest, const char* uid, const char* vdsn, int32_t cnsk,
                    const char* status) {
  ETelem et = zyn::test::et_row(uid, dest, cnse, cnsk, 0, status);
  put(et.VDSN, vdsn);
  put(et.CODE, "A");
  ASSERT_EQ(insETelem(&et), 0) << cnse << dest;
}

// The neighbour and the sender are the same station here, so a station selection cannot tell which
// of the two columns it matched.
void received(int32_t cn, const char* sid, const char* uid, const char* vdsn) {
  IEelem ie{};
  ie.CN = cn;
  put(ie.SIDNEIGHB, sid);
  put(ie.SIDSENDER, sid);
  put(ie.UIDSENDER, uid);
  put(ie.VDSN, vdsn);
  ASSERT_EQ(insIEelem(&ie), 0) << cn;
}

// The ET row hangs on the receipt through cnie, with both send numbers 0. A cniz above 0 also
// creates the IZ row, the only place where dsn is stored; with cniz 0 the dsn argument has no
// effect and the recipient has no delivery.
void local_recipient(int32_t cnie, int32_t cniz, const char* dest, const char* uid, const char* vdsn,
                     const char* status, const char* dsn = "") {
  ETelem et = zyn::test::et_row(uid, dest, 0, 0, cnie, status);
  et.CNIZ = cniz;
  put(et.VDSN, vdsn);
  put(et.CODE, "A");
  ASSERT_EQ(insETelem(&et), 0) << cnie << uid;
  if (cniz > 0) {
    IZelem iz{};
    iz.CN = cniz;
    iz.CNIE = cnie;
    put(iz.UID, uid);
    put(iz.CID, " ");
    put(iz.DSNLOCAL, dsn);
    ASSERT_EQ(insIZelem(&iz), 0) << cniz;
  }
}

// The delivery dates of the received files, fixed for the whole run.
const std::string kAnnaDone = days_ago(5), kBenDone = days_ago(4), kOldDone = days_ago(400);
// Cuts by position, so d must have the form "2026/03/01 10:05:00": five characters from offset 5
// give "03/01", five from offset 11 give "10:05".
std::string short_date(const std::string& d) { return d.substr(5, 5) + " " + d.substr(11, 5); }

// The lines of a page: "extra values vdsn station mm/dd hh:mm states".
std::string lines_of(const Stream& s, int lines, int extras) {
  std::string out;
  for (int k = 1; k <= lines; ++k) {
    const int b = 6 * (k - 1);
    for (int e = extras - 1; e >= 0; --e) out += s.get(-(extras * k - e)) + (e > 0 ? "/" : "");
    out += " " + s.get(b + 6) + " " + s.get(b + 7) + " " + s.get(b + 8) + " " + s.get(b + 9) + " " + s.get(b + 10) +
           "\n";
  }
  return out;
}

class OldLists : public zyn::test::FullInstallation {
 protected:
  // The numbers tie the rows together: 1xx are sends with their jobs, 2xx receipts with their
  // deliveries. The three states expected on a line are the first letters of the statuses seeded
  // here. For 110/112 these are SE "an", ET "fn" and SK "fn", hence "a f f". A changed status or
  // date must be followed in the expected strings below.
  void SetUp() override {
    FullInstallation::SetUp();
    zyn::test::in_child([] {
      send_entry(100, "alice", "/data/pay");
      send_recipient(100, "PARTNER1", "bob", "PAYROLL", 101, "qn");
      command(100, "SE", "qn", "2026/03/01 10:00:00");
      command(101, "SK", "wn", "2026/03/01 10:05:00");
      send_entry(110, "alice", "/data/inv");
      send_recipient(110, "PARTNER1", "bob", "INVOICE", 111, "en");
      send_recipient(110, "PARTNER2", "carol", "INVOICE", 112, "fn");
      command(110, "SE", "an", "2026/03/02 11:00:00");
      command(111, "SK", "en", "2026/03/02 11:01:00");
      command(112, "SK", "fn", "2026/03/02 11:02:00");
      send_entry(120, "dave", "");  // no file description, no job yet
      send_recipient(120, "PARTNER3", "erin", "RECEIPT", 0, "qn");
      command(120, "SE", "qn", "2026/03/03 12:00:00");
      // Received: a file for two local users, one without delivery, one
      // passing through, one delivered 400 days ago.
      received(200, "PARTNER1", "sam", "PAYROLL");
      command(200, "IE", "en", days_ago(2));
      local_recipient(200, 201, "LOCAL1", "anna", "PAYROLL", "en", "/in/anna");
      local_recipient(200, 202, "LOCAL1", "ben", "PAYROLL", "qn", "/in/ben");
      command(201, "IZ", "en", kAnnaDone);
      command(202, "IZ", "qn", kBenDone);
      received(210, "PARTNER2", "tom", "INVOICE");
      command(210, "IE", "an", days_ago(3));
      local_recipient(210, 0, "LOCAL1", "anna", "INVOICE", "an");
      received(220, "PARTNER1", "sam", "TRANSIT");
      command(220, "IE", "en", days_ago(1));
      local_recipient(220, 0, "PARTNER9", "carl", "TRANSIT", "qn");
      received(230, "PARTNER1", "sam", "OLD");
      command(230, "IE", "en", days_ago(401));
      local_recipient(230, 231, "LOCAL1", "anna", "OLD", "en", "/in/old");
      command(231, "IZ", "en", kOldDone);
    });
  }

  // Fills a page in a child with fill (old or in-memory), then between()
  // and, with refresh, rpbupd; the lines, "lines count" first.
  template <class Fill>
  static std::string page(const char* mask, const Values& sel, Fill fill, int16_t page_no = 0,
                          const std::function<void()>& between = {}, bool refresh = false, int fields = kFields) {
    // The page is filled in a child process, whose variables the test cannot see, so the text
    // comes back through a file next to the environment file.
    const std::string file = std::string(std::getenv("ZYNENV")) + ".page";
    zyn::test::in_child([&] {
      zyncmd_set_language("E");
      (void)ddt1_oldlist();
      // The fill, between() and the refresh share one child and one stream, because rpbupd works
      // on the page as the fill left it. The selection stream needs only the seven fields of DDT0.
      Stream s(7, sel), list(fields);
      int16_t lines = -1, count = -1;
      ASSERT_EQ(fill(list.vs, s.vs, page_no, &lines, &count), 0);
      std::string out = std::to_string(lines) + " " + std::to_string(count) + "\n";
      if (between) between();
      if (refresh) {
        const int rc = rpbupd(mask, list.vs, lines);
        // A refresh that succeeds without a message adds "rc 0 " with the blank at its end, which
        // the expected strings repeat.
        out += "rc " + std::to_string(rc) + " " + lpbmsg_buffer()->text + "\n";
      }
      out += list.get(3) + "|" + list.get(4) + "\n";
      // A send line carries two extra values, the numbers of the send entry and its job. A receive
      // line carries three: receipt, delivery and local user.
      out += lines_of(list, lines, std::string(mask) == "DDT1" ? 2 : 3);
      zyn::test::write_file(file, out);
    });
    return zyn::test::read_file(file);
  }
  static int old_ddt1(LPBVS* l, LPBVS* s, int16_t p, int16_t* n, int16_t* c) { return rpbold_ddt1_page(l, s, p, n, c); }
  static int old_ddtr(LPBVS* l, LPBVS* s, int16_t p, int16_t* n, int16_t* c) { return rpbold_ddtr_page(l, s, p, n, c); }
  static int mem_ddt1(LPBVS* l, LPBVS* s, int16_t p, int16_t* n, int16_t* c) {
    return FillStreamForDDT1("N", l, s, p, n, c);
  }
  static int mem_ddtr(LPBVS* l, LPBVS* s, int16_t p, int16_t* n, int16_t* c) {
    return FillStreamForDDTR("N", l, s, p, n, c);
  }
  // The page of the list mask as the dialog asks for it, over DDT0; its
  // count is the lines + 1 when the list goes on.
  static int list_page(const char* mask, LPBVS* l, LPBVS* s, int16_t* n, int16_t* c) {
    // The page number starts at 0 and is not handed back, so this helper yields the first page
    // only. The pag_ functions therefore ignore the page number they are given.
    int16_t page_no = 0, at_end = 0;
    const int rc = rpbpag("I", mask, l, "DDT0", s, &page_no, n, &at_end);
    *c = static_cast<int16_t>(*n + (at_end != 0 ? 0 : 1));
    return rc;
  }
  static int pag_ddt1(LPBVS* l, LPBVS* s, int16_t, int16_t* n, int16_t* c) { return list_page("DDT1", l, s, n, c); }
  static int pag_ddtr(LPBVS* l, LPBVS* s, int16_t, int16_t* n, int16_t* c) { return list_page("DDTR", l, s, n, c); }
};

// The parameter names fit the send list, where sid and uid select the recipient and sender the
// local user who sent. In the receive list the sides change: sid and uid select the station and
// user the file came from, and sender the local recipient. An empty days value keeps the default
// span of a year.
Values ddt0(const char* sid, const char* uid, const char* sender, const char* dsn, const char* days = "") {
  return {{2, sid}, {3, uid}, {4, sender}, {5, dsn}, {6, days}};
}

// The date is the job's, not the send entry's: 10:05 comes from SK 101, while SE 100 has 10:00.
const std::string k100 = "100/101 PAYROLL PARTNER1 03/01 10:05 q q w\n";
const std::string k110a = "110/111 INVOICE PARTNER1 03/02 11:01 a e e\n";
const std::string k110b = "110/112 INVOICE PARTNER2 03/02 11:02 a f f\n";

// The old list is held against a literal text first and then against the other list, so an error
// common to both would still show.
TEST_F(OldLists, TheSendListShowsTheLinesOfTheInMemoryList) {
  const Values sel = ddt0("*", "*", "alice", "*");
  const std::string old = page("DDT1", sel, old_ddt1), memory = page("DDT1", sel, mem_ddt1);
  EXPECT_EQ(old, "3 3\nalice|*\n" + k100 + k110a + k110b);
  EXPECT_EQ(old, memory);
}

struct SendCase {
  const char* name;
  Values sel;
  std::string want;
};
// gtest calls this to print a parameter; without it a failing case would be reported with the raw
// bytes of the struct.
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }
class OldSendList : public OldLists, public ::testing::WithParamInterface<SendCase> {};

TEST_P(OldSendList, GivesOneLinePerRecipient) { EXPECT_EQ(page("DDT1", GetParam().sel, old_ddt1), GetParam().want); }

// An empty sender selects like "*" and is shown as "*" in the header. In the pattern "?data/p*"
// the question mark stands for the slash, so /data/pay passes and /data/inv does not.
const SendCase kSendCases[] = {
    // Without a job the line has the blank third state and the send
    // entry's date; no file description passes only the pattern "*".
    {"every_sender", ddt0("*", "*", "", "*"),
     "4 4\n*|*\n" + k100 + k110a + k110b + "120/0 RECEIPT PARTNER3 03/03 12:00 q q _\n"},
    {"a_local_file", ddt0("*", "*", "*", "/data/inv"), "2 2\n*|/data/inv\n" + k110a + k110b},
    {"a_local_file_pattern", ddt0("*", "*", "*", "?data/p*"), "1 1\n*|?data/p*\n" + k100},
    {"a_station", ddt0("PARTNER2", "*", "*", "*"), "1 1\n*|*\n" + k110b},
    {"a_receiver", ddt0("*", "bob", "*", "*"), "2 2\n*|*\n" + k100 + k110a},
};
INSTANTIATE_TEST_SUITE_P(Selections, OldSendList, ::testing::ValuesIn(kSendCases), NamedCase());

// Page 0 ends after the first recipient of send 110 and page 1 must begin with its second. The
// count of 3 for two lines says that more follow; on the last page both numbers are 2.
TEST_F(OldLists, APageBreakFallsBetweenTheRecipientsOfOneSend) {
  constexpr int kTwoLines = 4 + 6 * 2 + 1;
  EXPECT_EQ(page("DDT1", ddt0("*", "*", "*", "*"), old_ddt1, 0, {}, false, kTwoLines),
            "2 3\n*|*\n" + k100 + k110a);
  EXPECT_EQ(page("DDT1", ddt0("*", "*", "*", "*"), old_ddt1, 1, {}, false, kTwoLines),
            "2 2\n*|*\n" + k110b + "120/0 RECEIPT PARTNER3 03/03 12:00 q q _\n");
}

// These lines show the delivery's date, not that of the receipt, which is two days old. They are
// built from kAnnaDone and kBenDone during static initialization, so they must stay below them in
// the file.
const std::string k200a = "200/201/anna PAYROLL PARTNER1 " + short_date(kAnnaDone) + " e e e\n";
const std::string k200b = "200/202/ben PAYROLL PARTNER1 " + short_date(kBenDone) + " e q q\n";
// Without a delivery the date and time are empty, and the separators around them leave three
// blanks in a row.
const std::string k210 = "210/0/anna INVOICE PARTNER2   a a _\n";

class OldReceiveList : public OldLists, public ::testing::WithParamInterface<SendCase> {};

TEST_P(OldReceiveList, GivesTheLocalRecipients) {
  EXPECT_EQ(page("DDTR", GetParam().sel, old_ddtr), GetParam().want);
}

// Receipt 220 appears in none of these results, even with "*" everywhere, because its recipient is
// at PARTNER9 and not at the local station.
const SendCase kReceiveCases[] = {
    {"a_year_hides_what_ended_400_days_ago", ddt0("*", "*", "*", "*"), "3 3\n*|*\n" + k200a + k200b + k210},
    {"five_hundred_days_show_it", ddt0("*", "*", "*", "*", "500"),
     "4 4\n*|*\n" + k200a + k200b + k210 + "230/231/anna OLD PARTNER1 " + short_date(kOldDone) + " e e e\n"},
    {"a_local_file_hides_rows_without_delivery", ddt0("*", "*", "*", "/in/a*"), "1 1\n*|/in/a*\n" + k200a},
    {"a_sending_station", ddt0("PARTNER2", "*", "*", "*"), "1 1\n*|*\n" + k210},
    {"a_sending_user", ddt0("*", "sam", "ben", "*"), "1 1\nben|*\n" + k200b},
};
INSTANTIATE_TEST_SUITE_P(Selections, OldReceiveList, ::testing::ValuesIn(kReceiveCases), NamedCase());

TEST_F(OldLists, TheReceiveListsStatesAreThoseOfTheInMemoryList) {
  // The in-memory list marks a missing delivery "?" where the old-style
  // list shows the blank of no transfer; every other line is the same.
  const Values sel = ddt0("*", "sam", "*", "*");
  // Selecting "sam" leaves out receipt 210, which came from "tom" and is the one local line
  // without a delivery, so the two lists can be compared as whole texts.
  EXPECT_EQ(page("DDTR", sel, old_ddtr), page("DDTR", sel, mem_ddtr));
}

TEST_F(OldLists, MoreThan2000LinesArePaged) {
  zyn::test::in_child([] {
    // The 2100 sends take three rows each, and one transaction covers all 6300 inserts.
    zyn::sql::TxGuard tx;
    for (int32_t cn = 10000; cn < 12100; ++cn) {
      send_entry(cn, "bulk", "");
      send_recipient(cn, "PARTNER1", "bob", "BULK", 0, "qn");
      command(cn, "SE", "qn", "2026/03/05 10:00:00");
    }
    ASSERT_EQ(tx.commit(), 0);
  });
  constexpr int kPage = 4 + 6 * 16 + 1;  // the mask's 16 lines
  const Values sel = ddt0("*", "*", "bulk", "*");
  std::string last = page("DDT1", sel, old_ddt1, 131, {}, false, kPage);
  EXPECT_EQ(last.substr(0, last.find('\n')), "4 4");  // 2100 = 131 * 16 + 4
  EXPECT_NE(last.find("12096/0 BULK"), std::string::npos) << last;
  EXPECT_NE(last.find("12099/0 BULK"), std::string::npos) << last;
  std::string before = page("DDT1", sel, old_ddt1, 130, {}, false, kPage);
  EXPECT_EQ(before.substr(0, before.find('\n')), "16 17");
  EXPECT_NE(before.find("12080/0 BULK"), std::string::npos) << before;
}

struct Refresh {
  const char* name;
  const char* oldlist;  // the environment line
};
void PrintTo(const Refresh& c, std::ostream* os) { *os << c.name; }
class PageRefresh : public OldLists, public ::testing::WithParamInterface<Refresh> {
 protected:
  void SetUp() override {
    OldLists::SetUp();
    environment(GetParam().oldlist);
  }
  // The empty line of the in-memory case has no 'Y', which is how the two modes are told apart
  // here.
  static bool old() { return std::string(GetParam().oldlist).find('Y') != std::string::npos; }
};

TEST_P(PageRefresh, ShowsAStateChangedSinceTheFill) {
  const Values sel = ddt0("*", "*", "alice", "*");
  const std::string got =
      page("DDT1", sel, old() ? old_ddt1 : mem_ddt1, 0,
           [] { ASSERT_EQ(zyn::sql::exec("UPDATE kt SET status = 'in' WHERE cn = 112"), 0); }, true);
  EXPECT_EQ(got, "3 3\nrc 0 \nalice|*\n" + k100 + k110a + "110/112 INVOICE PARTNER2 03/02 11:02 a f i\n");
}

TEST_P(PageRefresh, ShowsADeliveryThatMovedOn) {
  const Values sel = ddt0("*", "*", "ben", "*");
  const std::string got =
      page("DDTR", sel, old() ? old_ddtr : mem_ddtr, 0,
           [] { ASSERT_EQ(zyn::sql::exec("UPDATE kt SET status = 'en' WHERE cn = 202"), 0); }, true);
  EXPECT_EQ(got, "1 1\nrc 0 \nben|*\n200/202/ben PAYROLL PARTNER1 " + short_date(kBenDone) + " e q e\n");
}

// The list mask's page is the in-memory list's, or with the in-memory
// lists off the old-style list's: the same lines either way.
TEST_P(PageRefresh, TheListMaskShowsTheLinesOfEitherList) {
  const Values send = ddt0("*", "*", "alice", "*"), recv = ddt0("*", "sam", "*", "*");
  EXPECT_EQ(page("DDT1", send, pag_ddt1), page("DDT1", send, old() ? old_ddt1 : mem_ddt1));
  EXPECT_EQ(page("DDT1", send, pag_ddt1), "3 3\nalice|*\n" + k100 + k110a + k110b);
  EXPECT_EQ(page("DDTR", recv, pag_ddtr), page("DDTR", recv, old() ? old_ddtr : mem_ddtr));
  constexpr int kTwoLines = 4 + 6 * 2 + 1;  // two lines a page: a third follows
  EXPECT_EQ(page("DDT1", ddt0("*", "*", "*", "*"), pag_ddt1, 0, {}, false, kTwoLines), "2 3\n*|*\n" + k100 + k110a);
}

// Every PageRefresh test runs once for each of these, and its expected text must hold in both
// modes.
const Refresh kRefreshes[] = {{"in_memory", ""}, {"old_style", "ZYNDIA_OLDLIST = 'Y'\n"}};
INSTANTIATE_TEST_SUITE_P(Modes, PageRefresh, ::testing::ValuesIn(kRefreshes), NamedCase());

TEST_F(OldLists, AnEmptyPageRefreshesOnlyTheDateAndTime) {
  environment("ZYNDIA_OLDLIST = 'Y'\n");
  zyn::test::in_child([] {
    (void)ddt1_oldlist();
    for (const char* mask : {"DDT1", "DDTR"}) {
      // The line fields are filled although the refresh is told of 0 lines, so a refresh that went
      // by the contents would be noticed.
      Stream list(kFields, {{1, "x"}, {2, "y"}, {3, "keep"}, {6, "line"}, {10, "state"}});
      int16_t st = 0;
      ASSERT_EQ(lpbevs(&st, list.vs, 12), 0);
      ASSERT_EQ(rpbupd(mask, list.vs, 0), 0) << mask;
      // The clock decides the values, so only their lengths are checked: 10 for the date and 8 for
      // the time, against the single letters put in above.
      EXPECT_EQ(list.get(1).size(), 10u) << mask;
      EXPECT_EQ(list.get(2).size(), 8u) << mask;
      EXPECT_EQ(list.get(3), "keep") << mask;
      EXPECT_EQ(list.get(6), "line") << mask;
      EXPECT_EQ(list.get(10), "state") << mask;
    }
  });
}

TEST_F(OldLists, AReceiveLineWhoseRecipientIsGoneEndsTheOldRefresh) {
  environment("ZYNDIA_OLDLIST = 'Y'\n");
  const std::string got = page(
      "DDTR", ddt0("*", "*", "ben", "*"), old_ddtr, 0,
      [] { ASSERT_EQ(zyn::sql::exec("DELETE FROM et WHERE cnie = 200 AND uid = 'ben'"), 0); }, true);
  EXPECT_NE(got.find("rc 99 S: incons.DB: entry in KT belonging to IE(200) doesn't exist\n"), std::string::npos)
      << got;
}

TEST_F(OldLists, AnotherMaskIsNotRefreshed) {
  zyn::test::in_child([] {
    Stream s(10, {{1, "x"}});
    // The refusal must also leave the stream as it was, the first field included, which a refresh
    // of a known mask would overwrite.
    EXPECT_EQ(rpbupd("SNDDL", s.vs, 1), 99);
    EXPECT_EQ(s.get(1), "x");
  });
}

}  // namespace
