// The list pages over a seeded database: the page steps and the paging
// state they leave, the row counter at the edge of a page, a page rebuilt
// without rows, the order and texts of the sorted lists, the filters of
// the job-start list, the local file name of CDSE, the distinct names of
// DSNL and DRNL, the receivers of the send request on SNDDL, and the masks
// and callers that are refused.
#include "console/zyndia/rpbpag.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/lpbmsg.h"
#include "console/zyndia/lpbsfl.h"
#include "console/zyndia/rpbq.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/re.h"
#include "core/tables/se.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"
#include "tests/console/zyndia/stream.h"
#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/fields.h"
#include "tests/support/installation.h"
#include "tests/support/table_rows.h"

namespace {

using zyn::test::NamedCase;
using zyn::test::put;
using zyn::test::Stream;

void command(int32_t cn, const char* type, const char* status, const char* created = "2026/03/01 10:00:00") {
  KTelem kt{};
  kt.CN = cn;
  put(kt.CMDTYPE, type);
  put(kt.STATUS, status);
  kt.PRIORITY = 50;
  put(kt.DTCREATED, created);
  put(kt.DTSCHEDULE, created);
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

void station(const std::string& sid, const std::string& name) {
  STelem st{};
  put(st.SID, sid);
  put(st.NETID, "net");
  put(st.STATNAME, name);
  put(st.SIDTYP, "P");
  ASSERT_EQ(insSTelem(&st), 0) << sid;
}

void receive_entry(int32_t cn, const char* sid, const char* uid, const char* vdsn, const char* local,
                   const char* status) {
  REelem re{};
  re.CN = cn;
  put(re.SIDSENDER, sid);
  put(re.UIDSENDER, uid);
  put(re.VDSN, vdsn);
  put(re.UIDLOCAL, local);
  put(re.REPLACE, "N");
  put(re.DISP, "K");
  ASSERT_EQ(insREelem(&re), 0) << cn;
  if (status != nullptr) command(cn, "RE", status);
}

void job_start(int32_t cn, const char* sid, const char* vdsn, int32_t attempts, const char* status) {
  JSelem js{};
  js.CN = cn;
  put(js.SIDRCV, sid);
  put(js.UIDSENDER, "alice");
  put(js.SIDSENDER, "*");
  put(js.VDSN, vdsn);
  js.CNTSENDATT = attempts;
  put(js.BATCHJOB, "/bin/true");
  ASSERT_EQ(insJSelem(&js), 0) << cn;
  command(cn, "JS", status);
}

// The paging state of one list mask, kept between the calls as the mask's
// context keeps it.
struct Paging {
  int16_t page = 0, lines = 0, at_end = 1;
  int rc = -1;
  int run(const char* parm, const char* mask, Stream& list, const char* caller = "", Stream* below = nullptr) {
    rc = rpbpag(parm, mask, list.vs, caller, below != nullptr ? below->vs : nullptr, &page, &lines, &at_end);
    return rc;
  }
  std::string rows() const { return std::string(lpbmsg_buffer()->text); }
};

class ListPages : public zyn::test::FullInstallation {};

// One step of the station list over 30 stations, 20 rows a page.
struct SidlStep {
  const char* name;
  const char* parm;
  int16_t page, lines, at_end;
  const char* first;  // SID of row 1
  const char* message;
};

constexpr SidlStep kSidlSteps[] = {
    {"a letter starts afresh", "I", 0, 20, 0, "S01", "Rows 1 to 20; more with F8"},
    {"plus one goes on", "+1", 1, 10, 1, "S21", "Rows 21 to 30; end of list"},
    {"plus one on the last page stays", "1", 1, 10, 1, "S21", "Rows 21 to 30; end of list"},
    {"an empty parameter shows the same page", "", 1, 10, 1, "S21", "Rows 21 to 30; end of list"},
    {"minus one goes back", "-1", 0, 20, 0, "S01", "Rows 1 to 20; more with F8"},
    {"minus one on page 0 stays", "-1", 0, 20, 0, "S01", "Rows 1 to 20; more with F8"},
    {"plus one again", "+1", 1, 10, 1, "S21", "Rows 21 to 30; end of list"},
    {"a letter restarts at page 0", "R", 0, 20, 0, "S01", "Rows 1 to 20; more with F8"},
};

// 30 stations inserted in descending order are shown ascending, 20 to a
// page ((61 - 1) / 3), with the row numbers of the page.
TEST_F(ListPages, SidlPagesItsStationsInOrder) {
  zyn::test::in_child([] {
    zyncmd_set_language("E");
    ASSERT_EQ(zyn::sql::exec("DELETE FROM ST"), 0);
    for (int i = 30; i >= 1; --i) {
      char sid[8];
      std::snprintf(sid, sizeof sid, "S%02d", i);
      station(sid, std::string("station ") + sid);
    }
    Stream list(61);
    Paging p;
    for (const SidlStep& s : kSidlSteps) {
      SCOPED_TRACE(s.name);
      ASSERT_EQ(p.run(s.parm, "SIDL", list), 0);
      EXPECT_EQ(p.page, s.page);
      EXPECT_EQ(p.lines, s.lines);
      EXPECT_EQ(p.at_end, s.at_end);
      EXPECT_EQ(list.get(2), s.first);
      EXPECT_EQ(list.get(3), std::string("station ") + s.first);
      EXPECT_EQ(p.rows(), s.message);
      // The rows after the last one of the page are empty.
      EXPECT_EQ(list.get(3 * s.lines + 2), "");
    }
    EXPECT_EQ(list.get(3 * 19 + 2), "S20");
  });
}

// REL with three rows a page ((15 - 3) / 4): exactly a page of pending
// entries ends the list; one more gives a second page; the second page
// rebuilt after its entry ended shows empty rows and no command number.
TEST_F(ListPages, RelAtTheEdgeOfAPage) {
  zyn::test::in_child([] {
    zyncmd_set_language("E");
    receive_entry(130, "P1", "bob", "C.DATA", "carl", "pn");
    receive_entry(110, "P1", "bob", "A.DATA", "carl", "pn");
    receive_entry(120, "P2", "bob", "B.DATA", "carl", "pn");
    receive_entry(125, "P1", "bob", "X.DATA", "carl", "dn");    // no longer in force
    receive_entry(126, "P1", "bob", "Y.DATA", "carl", nullptr);  // no command row
    receive_entry(127, "P1", "eve", "Z.DATA", "carl", "pn");     // another sender
    Stream sel(5, {{1, "P*"}, {2, "bob"}, {4, "*"}});            // field 3 empty: any file
    Stream list(15, {{2, "stale"}, {4, "stale"}});
    Paging p;
    ASSERT_EQ(p.run("I", "REL", list, "RE", &sel), 0);
    EXPECT_EQ(p.lines, 3);
    EXPECT_EQ(p.at_end, 1);
    EXPECT_EQ(p.rows(), "Rows 1 to 3; end of list");
    EXPECT_EQ(list.get(4) + " " + list.get(5) + " " + list.get(-1), "A.DATA P1 110");
    EXPECT_EQ(list.get(8) + " " + list.get(9) + " " + list.get(-2), "B.DATA P2 120");
    EXPECT_EQ(list.get(12) + " " + list.get(13) + " " + list.get(-3), "C.DATA P1 130");
    EXPECT_EQ(list.get(1).size(), 10u);  // today's date
    EXPECT_EQ(list.get(2).size(), 8u);   // and time

    receive_entry(140, "P1", "bob", "D.DATA", "carl", "pn");
    ASSERT_EQ(p.run("0", "REL", list, "RE", &sel), 0);
    EXPECT_EQ(p.at_end, 0);
    EXPECT_EQ(p.rows(), "Rows 1 to 3; more with F8");
    ASSERT_EQ(p.run("+1", "REL", list, "RE", &sel), 0);
    EXPECT_EQ(p.page, 1);
    EXPECT_EQ(p.lines, 1);
    EXPECT_EQ(p.at_end, 1);
    EXPECT_EQ(list.get(4) + " " + list.get(-1), "D.DATA 140");
    EXPECT_EQ(list.get(8) + list.get(-2), "");
    EXPECT_EQ(p.rows(), "Rows 4 to 4; end of list");

    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'dn' WHERE CN = 140"), 0);
    ASSERT_EQ(p.run("0", "REL", list, "RE", &sel), 0);
    EXPECT_EQ(p.page, 1);
    EXPECT_EQ(p.lines, 0);
    EXPECT_EQ(p.at_end, 1);
    EXPECT_EQ(list.get(4) + list.get(5) + list.get(-1), "");
    EXPECT_EQ(p.rows(), "Rows 4 to 3; end of list");
  });
}

// USRL: sorted by the user id with case ignored, the privilege and
// language as texts, one empty extra value per row.
TEST_F(ListPages, UsrlSortsTheUsersIgnoringCase) {
  zyn::test::in_child([] {
    zyncmd_set_language("E");
    ASSERT_EQ(zyn::sql::exec("DELETE FROM BT"), 0);
    struct U {
      const char *uid, *name, *priv, *lang;
    };
    for (const U& u : {U{"carl", "Carl", "U", "f"}, U{"adam", "Adam", "A", "E"}, U{"Bob", "Bob", "O", "X"}}) {
      BTelem bt{};
      put(bt.UID, u.uid);
      put(bt.NAMEUSR, u.name);
      put(bt.PRIVUSR, u.priv);
      put(bt.LANGUAGE, u.lang);
      ASSERT_EQ(insBTelem(&bt), 0) << u.uid;
    }
    Stream list(3 + 5 * 4);
    Paging p;
    ASSERT_EQ(p.run("I", "USRL", list), 0);
    EXPECT_EQ(p.lines, 3);
    std::vector<std::string> rows;
    for (int k = 1; k <= 4; ++k) {
      const int f = 5 * (k - 1);
      rows.push_back(list.get(f + 4) + "|" + list.get(f + 5) + "|" + list.get(f + 6) + "|" + list.get(f + 7));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"adam|Adam|Administrator|English", "Bob|Bob|Operator|undefined",
                                              "carl|Carl|User|Français", "|||"}));
    EXPECT_EQ(lpbvs_extra_count(list.vs), 4);
    EXPECT_EQ(list.get(-1), "");
  });
}

// The job-start list's attempts filter over pending and other job starts.
struct JsslCase {
  const char* name;
  const char* attempts;
  const char* rows;  // "SIDRCV VDSN CNTSENDATT CN;" per row
  int16_t at_end;
};
void PrintTo(const JsslCase& c, std::ostream* os) { *os << c.name; }

class JsslFilter : public zyn::test::FullInstallation, public ::testing::WithParamInterface<JsslCase> {};

TEST_P(JsslFilter, ShowsThePendingJobStartsThatPass) {
  zyn::test::in_child([] {
    zyncmd_set_language("E");
    job_start(200, "P1", "A.DATA", 0, "pn");
    job_start(201, "P1", "B.DATA", 3, "pn");
    job_start(202, "P2", "C.DATA", 0, "pn");
    job_start(203, "P1", "D.DATA", 0, "dn");  // no longer pending
    job_start(204, "P1", "E.DATA", 5, "dn");  // no longer pending
    Stream sel(5, {{1, "P*"}, {4, GetParam().attempts}});
    Stream list(3 + 4 * 2);  // two rows a page
    Paging p;
    ASSERT_EQ(p.run("I", "JSSL", list, "JS", &sel), 0);
    std::string rows;
    for (int k = 1; k <= p.lines; ++k)
      rows += list.get(4 * k) + " " + list.get(4 * k + 1) + " " + list.get(4 * k + 2) + " " + list.get(-k) + ";";
    EXPECT_EQ(rows, GetParam().rows);
    EXPECT_EQ(p.at_end, GetParam().at_end);
  });
}

// Rows come by descending attempts; a job start that is not pending neither
// shows nor opens a further page.
const JsslCase kJssl[] = {
    {"any count", "*", "P1 B.DATA 3 201;P2 C.DATA 0 202;", 0},
    {"an empty filter is any count", "", "P1 B.DATA 3 201;P2 C.DATA 0 202;", 0},
    // The job start D.DATA follows the full page with 0 attempts, but it is
    // not pending: no further page.
    {"zero attempts", "0", "P2 C.DATA 0 202;P1 A.DATA 0 200;", 1},
    {"three attempts", "3", "P1 B.DATA 3 201;", 1},
    {"a count without pending job starts", "5", "", 1},
};
INSTANTIATE_TEST_SUITE_P(Attempts, JsslFilter, ::testing::ValuesIn(kJssl), NamedCase());

// CDSE: the send entry of the selected DDT1 row with its queued receivers
// and its local file name, whole up to 54 characters.
struct CdseCase {
  const char* name;
  size_t length;
  const char* shown_end;  // the last characters shown
};
void PrintTo(const CdseCase& c, std::ostream* os) { *os << c.name; }

class CdseName : public zyn::test::FullInstallation, public ::testing::WithParamInterface<CdseCase> {};

TEST_P(CdseName, ShowsTheQueuedReceivers) {
  zyn::test::in_child([] {
    zyncmd_set_language("E");
    std::string dsn = "/data/";
    while (dsn.size() < GetParam().length) dsn += static_cast<char>('a' + dsn.size() % 26);
    SEelem se = zyn::test::se_row(300, "alice", "LOCAL1", "D", "", 0);
    ASSERT_EQ(insSEelem(&se), 0);
    VDelem vd = zyn::test::vd_row(300, dsn, "U", 0, "K", "o");
    ASSERT_EQ(insVDelem(&vd), 0);
    command(300, "SE", "qn", "2026/03/04 09:08:07");
    for (const auto& [dest, status] : {std::pair{"P1", "qn"}, {"P2", "en"}, {"P3", "qn"}}) {
      ETelem et = zyn::test::et_row("bob", dest, 300, 0, 0, status);
      put(et.VDSN, "PAY");
      ASSERT_EQ(insETelem(&et), 0);
    }
    Stream ddt1(29), list(6 + 3 * 4);
    int16_t st = 0;
    ASSERT_EQ(lpbevs(&st, ddt1.vs, 8), 0);
    ASSERT_EQ(lpbpvs(&st, "300", -3, ddt1.vs), 0);  // row 2
    dia_selected_row = 2;
    Paging p;
    ASSERT_EQ(p.run("I", "CDSE", list, "DDT1", &ddt1), 0);
    const std::string shown = list.get(3);
    if (GetParam().length <= 54) {
      EXPECT_EQ(shown, dsn);
    } else {
      EXPECT_EQ(shown, dsn.substr(0, 55) + " ...");
    }
    EXPECT_EQ(shown.substr(shown.size() - std::strlen(GetParam().shown_end)), GetParam().shown_end);
    EXPECT_EQ(list.get(4) + " " + list.get(5), "2026/03/04 09:08:07");
    EXPECT_EQ(p.lines, 2);
    EXPECT_EQ(list.get(6) + " " + list.get(7) + " " + list.get(8) + "|" + list.get(9) + " " + list.get(10), "PAY P1 bob|PAY P3");
  });
}

const CdseCase kCdse[] = {
    {"fifty four characters", 54, "b"},
    {"fifty five characters", 55, "c ..."},
    {"seventy characters", 70, "c ..."},
};
INSTANTIATE_TEST_SUITE_P(Names, CdseName, ::testing::ValuesIn(kCdse), NamedCase());

// A send entry without its command row is named, and the page fails.
TEST_F(ListPages, CdseWithoutTheCommandRowFails) {
  zyn::test::in_child([] {
    SEelem se = zyn::test::se_row(310, "alice", "LOCAL1", "D", "", 0);
    ASSERT_EQ(insSEelem(&se), 0);
    Stream ddt1(29), list(18);
    int16_t st = 0;
    ASSERT_EQ(lpbevs(&st, ddt1.vs, 8), 0);
    ASSERT_EQ(lpbpvs(&st, "310", -1, ddt1.vs), 0);
    dia_selected_row = 1;
    Paging p;
    EXPECT_EQ(p.run("I", "CDSE", list, "DDT1", &ddt1), 99);
    EXPECT_STREQ(lpbmsg_buffer()->text, "S: incons.DB: entry in KT belonging to SE(310) doesn't exist\n");
  });
}

// DSNL over DDT0: the names of the local user's send entries, each once,
// the first page only; a row of another station or sender is left out.
TEST_F(ListPages, DsnlShowsEachNameOnceOnTheFirstPage) {
  zyn::test::in_child([] {
    zyncmd_set_language("E");
    auto send = [](int32_t cn, const char* sid, const char* sender, std::vector<std::pair<const char*, const char*>> to) {
      SEelem se = zyn::test::se_row(cn, sender, sid, "D", "", 0);
      ASSERT_EQ(insSEelem(&se), 0);
      for (const auto& [dest, vdsn] : to) {
        ETelem et = zyn::test::et_row("bob", dest, cn, 0, 0, "qn");
        put(et.VDSN, vdsn);
        ASSERT_EQ(insETelem(&et), 0);
      }
    };
    send(400, "LOCAL1", "alice", {{"P1", "PAY"}, {"P2", "PAY"}});
    send(401, "LOCAL1", "alice", {{"P1", "BILL"}});
    send(402, "OTHER", "alice", {{"P1", "FOREIGN"}});
    send(403, "LOCAL1", "eve", {{"P1", "EVES"}});
    send(404, "LOCAL1", "alice", {{"Q9", "ELSEWHERE"}});
    Stream ddt0(7, {{1, "S"}, {2, "P*"}, {3, "*"}, {4, "alice"}});
    Stream list(5);  // two rows
    Paging p;
    ASSERT_EQ(p.run("I", "DSNL", list, "DDT0", &ddt0), 0);
    EXPECT_EQ(list.get(2) + " " + list.get(4), "PAY BILL");
    EXPECT_EQ(p.lines, 2);
    EXPECT_EQ(p.at_end, 1);
    EXPECT_EQ(p.rows(), "Rows 1 to 2; end of list");

    send(405, "LOCAL1", "alice", {{"P2", "THIRD"}});
    ASSERT_EQ(p.run("0", "DSNL", list, "DDT0", &ddt0), 0);
    EXPECT_EQ(p.at_end, 0);
    ASSERT_EQ(p.run("+1", "DSNL", list, "DDT0", &ddt0), 0);
    EXPECT_EQ(p.page, 0);
    EXPECT_EQ(list.get(2) + " " + list.get(4), "PAY BILL");
    EXPECT_EQ(p.rows(), "Rows 1 to 2; more with F8");
  });
}

// DRNL over DDT0: the names of files delivered to a local user.
TEST_F(ListPages, DrnlShowsTheDeliveredNames) {
  zyn::test::in_child([] {
    auto file = [](int32_t cn, const char* sid, const char* vdsn, const char* dest, const char* uid, bool delivered) {
      IEelem ie{};
      ie.CN = cn;
      put(ie.SIDSENDER, sid);
      put(ie.UIDSENDER, "bob");
      put(ie.VDSN, vdsn);
      ASSERT_EQ(insIEelem(&ie), 0);
      ETelem et = zyn::test::et_row(uid, dest, 0, 0, cn, "en");
      put(et.VDSN, vdsn);
      if (delivered) {
        IZelem iz{};
        iz.CN = cn + 1;
        iz.CNIE = cn;
        put(iz.UID, uid);
        ASSERT_EQ(insIZelem(&iz), 0);
        et.CNIZ = cn + 1;
      }
      ASSERT_EQ(insETelem(&et), 0);
    };
    file(500, "P1", "IN.ONE", "LOCAL1", "carl", true);
    file(510, "P1", "IN.TWO", "LOCAL1", "dora", true);      // another local user
    file(520, "P1", "IN.THREE", "LOCAL1", "carl", false);  // not delivered
    file(530, "X1", "IN.FOUR", "LOCAL1", "carl", true);    // another sender station
    file(540, "P2", "IN.FIVE", "LOCAL1", "carl", true);
    Stream ddt0(7, {{1, "R"}, {2, "P*"}, {3, "*"}, {4, "carl"}});
    Stream list(11);
    Paging p;
    ASSERT_EQ(p.run("I", "DRNL", list, "DDT0", &ddt0), 0);
    EXPECT_EQ(list.get(2) + " " + list.get(4) + "|" + list.get(6), "IN.ONE IN.FIVE|");
    EXPECT_EQ(p.at_end, 1);
  });
}

// Masks and callers the lists do not take: the line on standard output,
// 99, the stream untouched.
struct Refused {
  const char* name;
  const char* mask;
  const char* caller;
  const char* line;
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }
class RefusedPage : public zyn::test::FullInstallation, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedPage, NamesTheMaskAndFails) {
  zyn::test::in_child([] {
    Stream below(7), list(11, {{2, "kept"}});
    Paging p;
    zyn::test::CaptureFd out(STDOUT_FILENO);
    const int rc = p.run("I", GetParam().mask, list, GetParam().caller, GetParam().caller[0] != '\0' ? &below : nullptr);
    EXPECT_EQ(rc, 99);
    EXPECT_EQ(out.text(), GetParam().line);
    EXPECT_EQ(list.get(2), "kept");
  });
}

const Refused kRefused[] = {
    {"DSNL without a caller", "DSNL", "", "rpbpag: Type <DSNL> not supported\n"},
    {"DSNL over SND", "DSNL", "SND", "rpbpag: Type <DSNL> not supported\n"},
    {"DRNL over DELSR", "DRNL", "DELSR", "rpbpag: Type <DRNL> not supported\n"},
    {"a mask that is no list", "SND", "INI", "rpbpag: Type <SND> not supported\n"},
};
INSTANTIATE_TEST_SUITE_P(Masks, RefusedPage, ::testing::ValuesIn(kRefused), NamedCase());

// SNDDL: the receivers of the send request in queue order with their codes
// upper-cased; field 1 (the file) survives the clearing.
TEST_F(ListPages, SnddlKeepsTheFileAndPagesTheReceivers) {
  zyn::test::in_child([] {
    zyncmd_set_language("E");
    // SND: 1 SID, 3 the file, 9 DSNNEW; the receiver mask: 2 SID, 4
    // DSNNEW, 5 CODEOUT, 7 ENCRYPTION, 8 COMPRESSION, 9 TSTAMP.
    Stream snd(12, {{1, "P1"}, {3, "/tmp/file"}, {9, "FIRST"}, {11, "Y"}});
    ASSERT_EQ(rpbqap("SND", snd.vs), 0);
    for (const char* sid : {"P2", "P3"}) {
      Stream r(10, {{2, sid}, {4, std::string("TO.") + sid}, {5, "e"}, {7, "y"}, {8, "n"}, {9, "y"}});
      ASSERT_EQ(rpbqap("SND", r.vs), 0) << sid;
    }
    Stream list(2 + 7 * 2, {{1, "/tmp/file"}, {5, "stale"}});
    Paging p;
    ASSERT_EQ(p.run("I", "SNDDL", list), 0);
    EXPECT_EQ(list.get(1), "/tmp/file");
    EXPECT_EQ(list.get(3), "P1");
    EXPECT_EQ(list.get(10) + " " + list.get(11) + " " + list.get(12) + " " + list.get(13) + " " + list.get(14) + " " +
                  list.get(15),
              "P2 TO.P2 E N Y Y");
    EXPECT_EQ(p.at_end, 0);
    ASSERT_EQ(p.run("+1", "SNDDL", list), 0);
    EXPECT_EQ(list.get(1), "/tmp/file");
    EXPECT_EQ(list.get(3) + " " + list.get(4) + "|" + list.get(10), "P3 TO.P3|");
    EXPECT_EQ(p.at_end, 1);
    EXPECT_STREQ(rpbq_request()->first->next->codeout, "E");
    ASSERT_EQ(rpbqfr("SND"), 0);
  });
}

}  // namespace
