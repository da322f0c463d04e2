// Call interface: the in-memory station list (building, station types,
// look-ups, walking, merging, copies handed out, the trace without
// passwords).
#include <cstring>
#include <string>

#include "core/cmd/cal_fixture.h"
#include "core/cmd/calstlst.h"
#include "core/cmd/zyncal.h"

namespace {

using namespace zyn::caltest;

class CalStation : public CalTest {};

// A null pointer is an empty list and gives 0.
int count_rows_of(const INFO_XP *r) {
  int n = 0;
  for (; r != nullptr; r = r->next) ++n;
  return n;
}

// The negative results lie outside the station types 0 to 3: -99 means that the list could not be
// had, -98 that the station is not in it. The id is compared with regard to case, unlike in the
// interface's own look-ups.
int32_t type_of(const char *sid) {
  ZynCalStationListHead *head = nullptr;
  if (zynGetStationListHead(&head) != 0) return -99;
  for (const ZynCalStationListElem *e = head->first; e != nullptr; e = e->next)
    if (std::strcmp(e->entry.sid, sid) == 0) return e->stationtype;
  return -98;
}

// Gives each station a different mix of type and route to cover all four types, and gives DIRECT a
// row in each further table except the routes, so that its entry can be checked piece by piece.
TEST_F(CalStation, BuildsEveryStationWithItsRowsAndTypes) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    add_station("LOCAL1", "OLOCAL1");
    add_station("DIRECT", "ODIRECT");
    add_station("VIA", "OVIA");
    add_station("VIRT", nullptr, "V");
    add_station("SELF");
    // A route to itself counts as direct, so SELF gets type 0, while VIA goes through another
    // station and gets 2.
    add_route("SELF", "SELF");
    add_route("VIA", "DIRECT");
    // The V given to add_station outweighs the route: VIRT gets type 3 and not 2.
    add_route("VIRT", "DIRECT");
    add_route("LOCAL1", "DIRECT");
    ASSERT_EQ(rpdsql("INSERT INTO NK (SID, FTP, PROTOCOL, PRIORITY, FLAGSUSPND, AUTODIAL, DELAY, PSESSIONS) "
                     "VALUES('DIRECT', 'O', 'T', 5, 0, 'N', 30, 2)",
                     nullptr),
              0);
    ASSERT_EQ(rpdsql("INSERT INTO TC (SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, RCV_N) "
                     "VALUES('DIRECT', 'T', 0, '127.0.0.1', 3305, 2, 3, 'NONE', 0)",
                     nullptr),
              0);
    // The last three values are 1, 2 and 3, so a shift between the neighbouring columns shows in
    // the checks of flg_sync and flg_conv.
    ASSERT_EQ(rpdsql("INSERT INTO LU (SID, NETID, LUNAME, TPNAME, USERID, PASSWORD, PROFILE, MODE, SECURITY, FLGSYNC, "
                     "FLGCONV) VALUES('DIRECT', 'NET', 'LU1', 'TP', 'USR', 'LUSECRET', 'P', 'M', 1, 2, 3)",
                     nullptr),
              0);
    ASSERT_EQ(rpdsql("INSERT INTO LX (SID, NAME, TYPE, LEN, VAL) VALUES('DIRECT', 'X1', 0, 3, 'abc')", nullptr), 0);

    EXPECT_EQ(zynGetStation("DIRECT", nullptr), ZYNCAL_PARAMETER_CHECK);
    ZynCalStationEntry e{};
    EXPECT_EQ(zynGetStation("DIRECT", &e), ZYNCAL_INVALID_SID);  // no list yet, though ST has the row
    ASSERT_EQ(zynInitStationList(), 0);
    EXPECT_EQ(type_of("LOCAL1"), 1);  // the local station, whatever its route says
    EXPECT_EQ(type_of("DIRECT"), 0);
    EXPECT_EQ(type_of("SELF"), 0);
    EXPECT_EQ(type_of("VIA"), 2);
    EXPECT_EQ(type_of("VIRT"), 3);

    // The look-up ignores case, but the entry carries the id as it is stored.
    ASSERT_EQ(zynGetStation("direct", &e), 0);
    EXPECT_STREQ(e.sid, "DIRECT");
    ASSERT_NE(e.info_st, nullptr);
    EXPECT_STREQ(e.info_st->netid, "NET");
    ASSERT_NE(e.info_op, nullptr);
    EXPECT_STREQ(e.info_op->odetteid, "ODIRECT");
    // An administrator gets the password in clear here, whereas the trace shows only asterisks.
    EXPECT_STREQ(e.info_op->pswfrom, "SECRETF");
    ASSERT_NE(e.info_nk, nullptr);
    EXPECT_EQ(e.info_nk->pr_nk, 5);
    EXPECT_EQ(e.info_nk->cntdelay, 30);
    ASSERT_NE(e.info_tc, nullptr);
    EXPECT_STREQ(e.info_tc->inaddr, "127.0.0.1");
    EXPECT_EQ(e.info_tc->i_port, 3305);
    ASSERT_NE(e.info_lu, nullptr);
    EXPECT_EQ(e.info_lu->flg_sync, 2);
    EXPECT_EQ(e.info_lu->flg_conv, 3);
    ASSERT_NE(e.info_lx, nullptr);
    EXPECT_STREQ(e.info_lx->lx_val, "abc");
    EXPECT_EQ(e.info_rt, nullptr);  // DIRECT has no route row
    // The rows hanging from the entry belong to the caller and are released with this call, which
    // also sets the pointers to null.
    zynFreeStationEntries(&e);
    EXPECT_EQ(e.info_st, nullptr);
    EXPECT_EQ(e.info_lx, nullptr);
    // One free matches the one successful init, so the list is gone and asking for its head fails.
    EXPECT_EQ(zynFreeStationList(), 0);
    ZynCalStationListHead *head = nullptr;
    EXPECT_EQ(zynGetStationListHead(&head), ZYNCAL_OPEN_FAILED);
  });
}

TEST_F(CalStation, TheTraceShowsNoPassword) {
  in_child([this] {
    ASSERT_EQ(zyncalInit(), 0);
    add_station("DIRECT", "ODIRECT");
    ASSERT_EQ(rpdsql("INSERT INTO LU (SID, NETID, LUNAME, TPNAME, USERID, PASSWORD, PROFILE, MODE, SECURITY, FLGSYNC, "
                     "FLGCONV) VALUES('DIRECT', 'NET', 'LU1', 'TP', 'USR', 'LUSECRET', 'P', 'M', 1, 2, 3)",
                     nullptr),
              0);
    ASSERT_EQ(zynInitStationList(), 0);
    const std::string t = trace();
    // The station's lines must be there first. Otherwise the searches for passwords below would
    // also succeed on an empty trace.
    EXPECT_NE(t.find("------ BEGIN OF SID=DIRECT------."), std::string::npos);
    EXPECT_NE(t.find("INFO_OP odetteid=ODIRECT pswfrom=*** pswto=***"), std::string::npos);
    EXPECT_NE(t.find("password=***"), std::string::npos);
    EXPECT_EQ(t.find("SECRETF"), std::string::npos);
    EXPECT_EQ(t.find("SECRETT"), std::string::npos);
    EXPECT_EQ(t.find("LUSECRET"), std::string::npos);
  });
}

TEST_F(CalStation, WalkingTakesIdsInOrderWithoutRegardToCase) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    add_station("BETA");
    add_station("alpha");
    add_station("GAMMA");
    // Room for an id of 16 characters and its terminating zero.
    char next[17];
    ASSERT_EQ(zynGetNextStation("", next), 0);  // builds the list
    EXPECT_STREQ(next, "alpha");               // before "BETA", though byte order puts it last
    // The walk then uses the same buffer for the id to start from and for the result, so the call
    // must cope with both being one.
    std::string seen = next;
    while (zynGetNextStation(next, next) == 0) seen += " " + std::string(next);
    EXPECT_EQ(seen, "alpha BETA GAMMA");
    ASSERT_EQ(zynGetNextStation("GAMMA", next), ZYNCAL_END_FETCH);
    ASSERT_EQ(zynGetNextStation("ALPHA", next), 0);
    EXPECT_STREQ(next, "BETA");
    ZynCalStationEntry e{};
    // The privilege O is enough to read a station's rows, as A is in the other tests.
    set_user("O");
    ASSERT_EQ(zynGetStation("ALPHA", &e), 0);
    EXPECT_STREQ(e.sid, "alpha");
    zynFreeStationEntries(&e);

    // The id to start from need not exist. The walk takes the next one in order, and only length
    // and characters are checked.
    EXPECT_EQ(zynGetNextStation("ABCDEFGHIJKLMNOP", next), 0);  // 16 characters
    EXPECT_EQ(zynGetNextStation("ABCDEFGHIJKLMNOPQ", next), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(zynGetNextStation("A\tB", next), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(zynGetNextStation(nullptr, next), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(zynGetNextStation("A", nullptr), ZYNCAL_PARAMETER_CHECK);
  });
}

// Puts rows into the list from outside. XP rows are matched by their channel number: the same
// number replaces a row, a new one adds a row.
TEST_F(CalStation, MergingReplacesTheRowOfTheSameChannelOrProtocol) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    add_station("XSTAT");
    ASSERT_EQ(rpdsql("INSERT INTO XP (SID, N, XADDRESS, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, VC, SESSIONS, "
                     "L3PACKETSZ, ISDN_TEI, RCV_N, RCVTIMEOUT) VALUES('XSTAT', 3, '1234', 0, ' ', 0, 0, 0, 'N', 1, "
                     "128, 0, 0, 0)",
                     nullptr),
              0);
    ASSERT_EQ(zynInitStationList(), 0);
    // The list already has channel 3 with address 1234, so after the put there is still one row,
    // now with 9999.
    INFO_XP xp{};
    xp.cntn = 3;
    std::strcpy(xp.xaddr, "9999");
    INFO_NK nk{};
    std::strcpy(nk.protocol, "T");
    nk.pr_nk = 7;
    ZynCalStationEntry in{};
    std::strcpy(in.sid, "XSTAT");
    in.info_xp = &xp;
    in.info_nk = &nk;
    ASSERT_EQ(calstlst_put(&in), 0);
    ZynCalStationEntry e{};
    ASSERT_EQ(zynGetStation("XSTAT", &e), 0);
    EXPECT_EQ(count_rows_of(e.info_xp), 1);
    EXPECT_STREQ(e.info_xp->xaddr, "9999");
    ASSERT_NE(e.info_nk, nullptr);
    EXPECT_EQ(e.info_nk->pr_nk, 7);
    zynFreeStationEntries(&e);

    // Changes the caller's own row to channel 4. Finding two rows afterwards shows that the list
    // holds a copy, as a kept pointer would have changed along with it.
    xp.cntn = 4;
    ASSERT_EQ(calstlst_put(&in), 0);
    ASSERT_EQ(zynGetStation("XSTAT", &e), 0);
    EXPECT_EQ(count_rows_of(e.info_xp), 2);
    zynFreeStationEntries(&e);

    std::strcpy(in.sid, "NEWONE");  // a new element at its sorted place
    ASSERT_EQ(calstlst_put(&in), 0);
    char next[17];
    // Starting from "A", NEWONE comes before XSTAT, so the new element was not simply added at the
    // end.
    ASSERT_EQ(zynGetNextStation("A", next), 0);
    EXPECT_STREQ(next, "NEWONE");
    // Deleting ignores case too. The second call finds nothing left and returns -1.
    EXPECT_EQ(calstlst_delete("newone"), 0);
    EXPECT_EQ(calstlst_delete("NEWONE"), -1);
    ASSERT_EQ(zynGetNextStation("A", next), 0);
    EXPECT_STREQ(next, "XSTAT");
  });
}

TEST_F(CalStation, RowsWithPasswordsAreForAdministratorsAndOperatorsOnly) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    add_station("DIRECT", "ODIRECT");
    ASSERT_EQ(zynInitStationList(), 0);
    set_user("U");
    ZynCalStationEntry e{};
    EXPECT_EQ(zynGetStation("DIRECT", &e), ZYNCAL_NOT_PRIVILEGED);
    // A refused call hands out no rows, so there is nothing to free.
    EXPECT_EQ(e.info_op, nullptr);
    ZynCalStationListHead *head = nullptr;
    EXPECT_EQ(zynGetStationListHead(&head), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_EQ(head, nullptr);
    char next[17];
    EXPECT_EQ(zynGetNextStation("", next), 0);  // ids only
    EXPECT_STREQ(next, "DIRECT");
  });
}

// Init on an existing list and a refresh both leave the use count at one, so a single free ends
// the list.
TEST_F(CalStation, TheUseCountKeepsTheListUntilTheLastFree) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    add_station("ONE");
    ASSERT_EQ(zynInitStationList(), 0);
    ASSERT_EQ(zynInitStationList(), 0);  // the list exists: the count stays
    ASSERT_EQ(zynRefreshStationList(), 0);
    EXPECT_EQ(zynFreeStationList(), 0);
    ZynCalStationListHead *head = nullptr;
    EXPECT_EQ(zynGetStationListHead(&head), ZYNCAL_OPEN_FAILED);
    // Without the LID parameter the list cannot be built. This works only after the free above,
    // since init on an existing list succeeds without building anything.
    ASSERT_EQ(rpdsql("DELETE FROM PT WHERE NAME = 'LID'", nullptr), 0);
    EXPECT_NE(zynInitStationList(), 0);
  });
}

}  // namespace
