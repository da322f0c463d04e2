// Station maintenance through the call interface: the rows written from a
// station record, the ODETTE-id and channel checks, one transaction for the
// whole change, the monitors' station flush bit, the in-memory list, the
// privilege check, deletion and the release of suspended commands.
#include <cstring>
#include <string>

#include "core/cmd/cal_fixture.h"
#include "core/cmd/stmaint.h"
#include "core/cmd/zyncal.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::caltest;

class StationMaint : public CalTest {};

constexpr int32_t kMonitor = 7;

int count(const char *table, const char *column, const std::string &where) { return count_col(table, column, where); }

// The network id in the ST row of station sid, "<no row>" without one.
std::string netid_of(const char *sid) {
  STelem s{};
  return getSTelemBySid(sid, &s) == 0 ? s.NETID : "<no row>";
}

// The start of a case: the call interface and the calling user with
// privilege priv, and with monitor the monitor's running-instance row.
void start(const char *priv, bool monitor) {
  ASSERT_EQ(zyncalInit(), 0);
  set_user(priv);
  if (monitor) add_monitor_row(kMonitor);
}

// A change of station sid with its ST row (network id netid); a case adds
// the other rows it needs.
struct Change {
  INFO_ST st{};
  ZynCalStationEntry e{};
  Change(const char *sid, const char *netid) {
    std::strcpy(e.sid, sid);
    std::strcpy(st.netid, netid);
    e.info_st = &st;
  }
  Change(const Change &) = delete;
  Change &operator=(const Change &) = delete;
};

TEST_F(StationMaint, WritesTheGivenRowsFlagsTheMonitorsAndUpdatesTheList) {
  in_child([] {
    start("A", true);
    ASSERT_EQ(zynInitStationList(), 0);

    Change c("PARTNER", "NET1");
    INFO_ST &st = c.st;
    std::strcpy(st.statname, "Partner");
    std::strcpy(st.sidtyp, "D");
    INFO_NK nk2{};
    std::strcpy(nk2.ftp, "O");
    std::strcpy(nk2.protocol, "X");
    INFO_NK nk{};
    std::strcpy(nk.ftp, "O");
    std::strcpy(nk.protocol, "T");
    nk.pr_nk = 3;
    nk.next = &nk2;
    INFO_RT rt3{};
    std::strcpy(rt3.sidneighb, "THIRD");
    INFO_RT rt2{};
    std::strcpy(rt2.sidneighb, "SECOND");
    rt2.next = &rt3;
    INFO_RT rt{};
    std::strcpy(rt.sidneighb, "FIRST");
    rt.next = &rt2;
    INFO_OP op{};
    std::strcpy(op.odetteid, "opartner");
    std::strcpy(op.pswfrom, "pwfrom");
    std::strcpy(op.pswto, "pwto");
    INFO_TC tc{};
    std::strcpy(tc.protocol, "T");
    std::strcpy(tc.inaddr, "127.0.0.1");
    tc.i_port = 3305;
    tc.i_max_out = 0;
    INFO_LX lx{};
    std::strcpy(lx.lx_name, "EXT");
    lx.lx_len = 2;
    std::strcpy(lx.lx_val, "v1");
    ZynCalStationEntry &e = c.e;
    e.info_nk = &nk;
    e.info_rt = &rt;
    e.info_op = &op;
    e.info_tc = &tc;
    e.info_lx = &lx;

    // An NK row of another protocol stays.
    ASSERT_EQ(rpdsql("INSERT INTO NK (SID, FTP, PROTOCOL, PRIORITY, FLAGSUSPND, AUTODIAL, DELAY, PSESSIONS) "
                     "VALUES('PARTNER', 'O', 'I', 1, 0, 'N', 0, 0)",
                     nullptr),
              0);
    ASSERT_EQ(zynUpdateStation(&e), 0);
    EXPECT_EQ(count("ST", "NETID", "SID = 'PARTNER'"), 1);
    EXPECT_EQ(count("NK", "PROTOCOL", "SID = 'PARTNER'"), 3);
    EXPECT_EQ(count("RT", "SIDNEIGHB", "SIDDEST = 'PARTNER'"), 1);
    EXPECT_EQ(count("RT", "SIDNEIGHB", "SIDNEIGHB = 'FIRST'"), 1);
    OPelem o{};
    ASSERT_EQ(getOPelemBySid("PARTNER", &o), 0);
    EXPECT_STREQ(o.ODETTEID, "OPARTNER");
    EXPECT_STREQ(o.PSWFROM, "PWFROM");
    int16_t max_out = 0;
    ASSERT_EQ(zyn::sql::exec({"DECLARE tcm CURSOR FOR SELECT MAX_OUT FROM TC WHERE SID = 'PARTNER'"}, zyn::sql::in(),
                           zyn::sql::out(max_out)),
              0);
    (void)zyn::sql::exec({"CLOSE tcm"});
    EXPECT_EQ(max_out, 1);
    EXPECT_EQ(flush_bits(kMonitor) & RI_FLUSH_STATIONS, RI_FLUSH_STATIONS);

    ZynCalStationEntry got{};
    ASSERT_EQ(zynGetStation("PARTNER", &got), 0);
    ASSERT_NE(got.info_st, nullptr);
    EXPECT_STREQ(got.info_st->netid, "NET1");
    ASSERT_NE(got.info_rt, nullptr);
    EXPECT_EQ(got.info_rt->next, nullptr);
    int nk_rows = 0;
    for (const INFO_NK *r = got.info_nk; r != nullptr; r = r->next) ++nk_rows;
    EXPECT_EQ(nk_rows, 2);  // both rows written are in the list
    zynFreeStationEntries(&got);

    // Updating again changes the ST row in place.
    std::strcpy(st.netid, "NET2");
    ZynCalStationEntry only_st{};
    std::strcpy(only_st.sid, "PARTNER");
    only_st.info_st = &st;
    ASSERT_EQ(zynUpdateStation(&only_st), 0);
    EXPECT_EQ(netid_of("PARTNER"), "NET2");
    EXPECT_EQ(count("NK", "PROTOCOL", "SID = 'PARTNER'"), 3);
  });
}

// A whole definition: every XP and TC row of its chains is checked before
// anything is written, and a replace leaves the station with exactly the
// definition's rows, in one bracket.
TEST_F(StationMaint, AWholeDefinitionIsCheckedFirstAndReplacesTheStation) {
  in_child([] {
    start("A", true);
    Change c("PARTNER", "NET1");
    INFO_NK nk{};
    std::strcpy(nk.ftp, "O");
    std::strcpy(nk.protocol, "X");
    INFO_TC tc2{};
    std::strcpy(tc2.protocol, "T");
    tc2.cntn = 2;
    std::strcpy(tc2.inaddr, "::1");
    INFO_TC tc{};
    std::strcpy(tc.protocol, "T");
    tc.cntn = 1;
    std::strcpy(tc.inaddr, "127.0.0.1");
    tc.next = &tc2;
    c.e.info_nk = &nk;
    c.e.info_tc = &tc;
    ASSERT_EQ(cal_put_station(&c.e, 0), 0);
    EXPECT_EQ(count("TC", "INADDR", "SID = 'PARTNER'"), 2);
    EXPECT_EQ(count("NK", "PROTOCOL", "SID = 'PARTNER'"), 1);
    EXPECT_EQ(flush_bits(kMonitor) & RI_FLUSH_STATIONS, RI_FLUSH_STATIONS);

    // A refused second row: nothing of the replace is written.
    Change r("PARTNER", "NET2");
    INFO_TC bad = tc2;
    bad.cntn = 2000;
    INFO_TC first = tc;
    first.next = &bad;
    r.e.info_tc = &first;
    EXPECT_EQ(cal_put_station(&r.e, 1), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(netid_of("PARTNER"), "NET1");
    EXPECT_EQ(count("NK", "PROTOCOL", "SID = 'PARTNER'"), 1);

    // The replace: the NK row and the second TC row are gone.
    first.next = nullptr;
    ASSERT_EQ(cal_put_station(&r.e, 1), 0);
    EXPECT_EQ(netid_of("PARTNER"), "NET2");
    EXPECT_EQ(count("NK", "PROTOCOL", "SID = 'PARTNER'"), 0);
    EXPECT_EQ(count("TC", "INADDR", "SID = 'PARTNER'"), 1);
  });
}

TEST_F(StationMaint, OdetteIdOfAnotherStationIsRefusedExceptForZzz) {
  in_child([] {
    start("O", false);
    add_station("OWNER", "OUSED");
    INFO_OP op{};
    std::strcpy(op.odetteid, "OUSED");
    ZynCalStationEntry e{};
    e.info_op = &op;
    std::strcpy(e.sid, "OTHER");
    EXPECT_EQ(zynUpdateStation(&e), ZYNCAL_DUPLICATE_ODID);
    EXPECT_EQ(count("OP", "ODETTEID", "SID = 'OTHER'"), 0);
    std::strcpy(e.sid, "OWNER");  // its own id passes
    EXPECT_EQ(zynUpdateStation(&e), 0);
    std::strcpy(op.odetteid, "oused");  // in lower case it is the same id
    std::strcpy(e.sid, "OTHER");
    EXPECT_EQ(zynUpdateStation(&e), ZYNCAL_DUPLICATE_ODID);
  });
}

TEST_F(StationMaint, ZzzMayShareAnOdetteId) {
  in_child([] {
    start("A", false);
    add_station("OWNER", "OUSED");
    Change c("ZZZ", "N");
    INFO_OP op{};
    std::strcpy(op.odetteid, "OZZZ");
    c.e.info_op = &op;
    EXPECT_EQ(zynUpdateStation(&c.e), 0);
    EXPECT_EQ(count("ST", "NETID", "SID = 'ZZZ'"), 1);
  });
}

// Station, network and neighbour ids go by the id rules that every road
// into the station tables shares (the station definition files, the dump
// load): what the rules refuse is refused with -5 before anything is
// written, so that a dump of the database always loads back.
struct BadIds {
  const char *name;
  const char *sid;
  const char *netid;
  const char *neighbour;
};

class StationMaintIds : public StationMaint, public ::testing::WithParamInterface<BadIds> {};

TEST_P(StationMaintIds, WhatTheIdRulesRefuseIsRefusedBeforeAnyWrite) {
  const BadIds c = GetParam();
  in_child([&c] {
    start("A", true);
    Change ch(c.sid, c.netid);
    INFO_RT rt{};
    std::strcpy(rt.sidneighb, c.neighbour);
    ch.e.info_rt = &rt;
    EXPECT_EQ(zynUpdateStation(&ch.e), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(count("ST", "SID", ""), 0);
    EXPECT_EQ(count("RT", "SIDDEST", ""), 0);
    EXPECT_EQ(flush_bits(kMonitor), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationMaintIds,
    ::testing::Values(BadIds{"BlankInStationId", "PART NER", "NET", "HUB"},
                      BadIds{"TabInStationId", "PART\tNER", "NET", "HUB"},
                      BadIds{"LowerCaseStationId", "zzz", "NET", "HUB"},
                      BadIds{"PunctuationFirstInStationId", "-PARTNER", "NET", "HUB"},
                      BadIds{"TabInNetworkId", "PARTNER", "PART\tNER9", "HUB"},
                      BadIds{"BlankInNeighbourId", "PARTNER", "NET", "H UB"},
                      BadIds{"EmptyNeighbourId", "PARTNER", "NET", ""}),
    zyn::test::NamedCase());

// What the rules accept (blanks and lower case in a network id, punctuation
// after the first character of a station id) is written as given.
TEST_F(StationMaint, IdsTheRulesAcceptAreWrittenAsGiven) {
  in_child([] {
    start("A", false);
    Change c("9PARTNER-1", "Part ner 9");
    INFO_RT rt{};
    std::strcpy(rt.sidneighb, "HUB.1");
    c.e.info_rt = &rt;
    ASSERT_EQ(zynUpdateStation(&c.e), 0);
    EXPECT_EQ(netid_of("9PARTNER-1"), "Part ner 9");
    EXPECT_EQ(count("RT", "SIDNEIGHB", "SIDNEIGHB = 'HUB.1'"), 1);
  });
}

// RETRY is a point in time; a text in interval form is the caller's error
// (-5), not an internal one, and nothing is written.
TEST_F(StationMaint, AnOpRetryTimeThatIsNoDateIsABadArgument) {
  in_child([] {
    start("A", false);
    Change c("RETRY", "N");
    ZynCalStationEntry &e = c.e;
    INFO_OP op{};
    std::strcpy(op.odetteid, "ORETRY");
    e.info_op = &op;
    for (const char *bad : {"0000/00/00 00:10:00", "0/0/0 0:10:0", "tomorrow"}) {
      std::strcpy(op.retry, bad);
      EXPECT_EQ(zynUpdateStation(&e), ZYNCAL_PARAMETER_CHECK) << bad;
    }
    EXPECT_EQ(count("ST", "SID", "SID = 'RETRY'"), 0);
    EXPECT_EQ(count("OP", "SID", "SID = 'RETRY'"), 0);
    std::strcpy(op.retry, "2030/01/02 03:04:05");
    ASSERT_EQ(zynUpdateStation(&e), 0);
    OPelem o{};
    ASSERT_EQ(getOPelemBySid("RETRY", &o), 0);
    EXPECT_STREQ(o.RETRY, "2030/01/02 03:04:05");
    op.retry[0] = '\0';  // no retry time at all
    EXPECT_EQ(zynUpdateStation(&e), 0);
  });
}

TEST_F(StationMaint, ChannelChecksComeBeforeAnyWrite) {
  in_child([] {
    start("A", true);
    Change c("XSTAT", "N");
    ZynCalStationEntry &e = c.e;
    INFO_XP xp{};
    std::strcpy(xp.xaddr, " ");
    std::strcpy(xp.isdnno, " ");
    e.info_xp = &xp;
    EXPECT_EQ(zynUpdateStation(&e), ZYNCAL_NEITHER_X_NOR_ISDN);
    EXPECT_EQ(count("XP", "XADDRESS", "SID = 'XSTAT'"), 0);
    EXPECT_EQ(count("ST", "NETID", "SID = 'XSTAT'"), 0);  // nothing of the change is written

    xp.cntn = 2000;
    std::strcpy(xp.xaddr, "123");
    EXPECT_EQ(zynUpdateStation(&e), ZYNCAL_PARAMETER_CHECK);
    INFO_TC tc{};
    tc.cntn = 2000;
    e.info_xp = nullptr;
    e.info_tc = &tc;
    EXPECT_EQ(zynUpdateStation(&e), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(flush_bits(kMonitor), 0);  // refused before anything was tried

    e.info_tc = nullptr;
    e.info_xp = &xp;
    xp.cntn = 0;
    xp.xaddr[0] = '\0';  // empty, not a blank: written
    EXPECT_EQ(zynUpdateStation(&e), 0);
    EXPECT_EQ(count("XP", "XADDRESS", "SID = 'XSTAT'"), 1);
  });
}

TEST_F(StationMaint, AFailingStepLeavesTheStationAsItWasAndStillFlagsTheMonitors) {
  in_child([] {
    start("A", true);
    ASSERT_EQ(zynInitStationList(), 0);
    ASSERT_EQ(rpdsql("DROP TABLE LX", nullptr), 0);  // the last step fails
    Change c("HALF", "N");
    INFO_LX lx{};
    std::strcpy(lx.lx_name, "EXT");
    c.e.info_lx = &lx;
    EXPECT_NE(zynUpdateStation(&c.e), 0);
    EXPECT_EQ(count("ST", "NETID", "SID = 'HALF'"), 0);
    EXPECT_EQ(flush_bits(kMonitor) & RI_FLUSH_STATIONS, RI_FLUSH_STATIONS);
    char next[17];
    EXPECT_EQ(zynGetNextStation("A", next), ZYNCAL_END_FETCH);  // the list did not take the station
  });
}

TEST_F(StationMaint, EveryLxRowGivenReplacesTheStationsRows) {
  in_child([] {
    start("A", true);
    add_station("LXST", "OLXST");
    ASSERT_EQ(rpdsql("INSERT INTO LX (SID, NAME, TYPE, LEN, VAL) VALUES('LXST', 'OLD', 0, 3, 'old')", nullptr), 0);
    ASSERT_EQ(zynInitStationList(), 0);
    INFO_LX third{};
    std::strcpy(third.lx_name, "THIRD");
    third.lx_len = 1;
    std::strcpy(third.lx_val, "3");
    INFO_LX second{};
    std::strcpy(second.lx_name, "SECOND");
    second.lx_len = 2;
    std::strcpy(second.lx_val, "22");
    second.next = &third;
    INFO_LX first{};
    std::strcpy(first.lx_name, "FIRST");
    first.lx_len = 5;
    std::strcpy(first.lx_val, "one 1");
    first.next = &second;
    ZynCalStationEntry e{};
    std::strcpy(e.sid, "LXST");
    e.info_lx = &first;
    ASSERT_EQ(zynUpdateStation(&e), 0);
    EXPECT_EQ(count("LX", "NAME", "SID = 'LXST'"), 3);
    EXPECT_EQ(count("LX", "NAME", "SID = 'LXST' AND NAME = 'OLD'"), 0);
    LXelem row{};
    ASSERT_EQ(getLXelemBySidName("LXST", "SECOND", &row), 0);
    EXPECT_EQ(row.LEN, 2);
    EXPECT_STREQ(row.VAL, "22");

    // The process's list holds the same three rows, in the order given.
    ZynCalStationEntry got{};
    ASSERT_EQ(zynGetStation("LXST", &got), 0);
    std::string names;
    for (const INFO_LX *r = got.info_lx; r != nullptr; r = r->next) names += std::string(r->lx_name) + ";";
    EXPECT_EQ(names, "FIRST;SECOND;THIRD;");
    zynFreeStationEntries(&got);

    // A row the checks refuse, anywhere in the list, writes none of them.
    std::memset(third.lx_val, 'v', sizeof third.lx_val - 1);
    third.lx_val[sizeof third.lx_val - 1] = '\0';
    EXPECT_EQ(zynUpdateStation(&e), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(count("LX", "NAME", "SID = 'LXST'"), 3);
    EXPECT_EQ(count("LX", "NAME", "SID = 'LXST' AND VAL = '3'"), 1);
  });
}

TEST_F(StationMaint, AUserWithoutPrivilegeChangesNothing) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    add_monitor_row(kMonitor);
    add_station("KEEP", "OKEEP");
    set_user("U");
    Change c("KEEP", "CHANGED");
    EXPECT_EQ(zynUpdateStation(&c.e), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_EQ(zynDeleteStation("KEEP"), ZYNCAL_NOT_PRIVILEGED);
    add_kt(500, "SE", "sn");
    EXPECT_EQ(zynFreeSuspendedCommands(), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_EQ(netid_of("KEEP"), "NET");
    EXPECT_EQ(count("OP", "ODETTEID", "SID = 'KEEP'"), 1);
    EXPECT_EQ(count_rows("KT", "STATUS = 'sn'"), 1);
    EXPECT_EQ(flush_bits(kMonitor), 0);
    set_user(nullptr);  // no user row at all
    EXPECT_EQ(zynUpdateStation(&c.e), ZYNCAL_NOT_PRIVILEGED);
  });
}

TEST_F(StationMaint, DeleteRemovesEveryRowOfTheStationOnly) {
  in_child([] {
    start("A", true);
    add_station("GONE", "OGONE");
    add_station("STAY", "OSTAY");
    add_route("GONE", "STAY");
    add_route("STAY", "GONE");
    ASSERT_EQ(rpdsql("INSERT INTO TC (SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, RCV_N) "
                     "VALUES('GONE', 'T', 0, 'h', 1, 1, 1, 'N', 0)",
                     nullptr),
              0);
    ASSERT_EQ(rpdsql("INSERT INTO LX (SID, NAME, TYPE, LEN, VAL) VALUES('GONE', 'X1', 0, 3, 'abc')", nullptr), 0);
    ASSERT_EQ(zynInitStationList(), 0);

    EXPECT_EQ(zynDeleteStation("ABCDEFGHIJKLMNOPQ"), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(zynDeleteStation(nullptr), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(zynDeleteStation("A\nB"), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(flush_bits(kMonitor), 0);
    EXPECT_EQ(zynDeleteStation("GONE"), 0);
    EXPECT_EQ(count("ST", "SID", "SID = 'GONE'"), 0);
    EXPECT_EQ(count("OP", "SID", "SID = 'GONE'"), 0);
    EXPECT_EQ(count("TC", "SID", "SID = 'GONE'"), 0);
    EXPECT_EQ(count("LX", "SID", "SID = 'GONE'"), 0);
    EXPECT_EQ(count("RT", "SIDDEST", "SIDDEST = 'GONE'"), 0);
    EXPECT_EQ(count("RT", "SIDDEST", "SIDNEIGHB = 'GONE'"), 1);  // a route of another station stays
    EXPECT_EQ(count("ST", "SID", "SID = 'STAY'"), 1);
    EXPECT_EQ(flush_bits(kMonitor) & RI_FLUSH_STATIONS, RI_FLUSH_STATIONS);
    char next[17];
    ASSERT_EQ(zynGetNextStation("A", next), 0);
    EXPECT_STREQ(next, "STAY");
  });
}

TEST_F(StationMaint, AFailingDeletionKeepsEveryRow) {
  in_child([] {
    start("A", true);
    add_station("KEEP", "OKEEP");
    ASSERT_EQ(rpdsql("DROP TABLE TC", nullptr), 0);
    EXPECT_NE(zynDeleteStation("KEEP"), 0);
    EXPECT_EQ(count("ST", "SID", "SID = 'KEEP'"), 1);
    EXPECT_EQ(count("OP", "SID", "SID = 'KEEP'"), 1);
    EXPECT_EQ(flush_bits(kMonitor) & RI_FLUSH_STATIONS, RI_FLUSH_STATIONS);
  });
}

TEST_F(StationMaint, SuspendedCommandsAreQueuedAgain) {
  in_child([] {
    start("O", false);
    add_kt(500, "SE", "sn");
    add_kt(501, "SK", "sn");
    add_kt(502, "SE", "hn");
    EXPECT_EQ(zynFreeSuspendedCommands(), 0);
    EXPECT_EQ(count_rows("KT", "STATUS = 'qn'"), 2);
    EXPECT_EQ(count_rows("KT", "STATUS = 'hn'"), 1);
    EXPECT_EQ(zynFreeSuspendedCommands(), 0);  // none left is no failure
  });
}

}  // namespace
