// Tests of the serialisation chain on command end: a deleted middle entry
// is bridged, a deleted or ended first entry releases the second, links are
// marked or deleted with CMDDELETE, a successor not held by the chain only
// loses its flag; releasing the second entry takes the tables in the global
// lock order.
#include "core/monsvc/serialend.h"

#include "core/monsvc/end_rows.h"
#include "core/monsvc/peer_doubles.h"
#include "tests/support/lock_order.h"

namespace {

using namespace zyn::endrows;
using namespace zyn::montest;

class SerialEnd : public zyn::montest::MonTest {};

// Command first, queued, and behind it in the chain the send entry second
// with the label "CHAIN", held by the chain.
void send_behind(int32_t first, int32_t second) {
  add_kt(first, "QE", "pn");
  zyn::endrows::add_se(second, "otto", "", 1, 0, "K", "V", 0, "CHAIN");
  hold_by_chain(second);
  link(first, second);
}

// A chain 601 -> 602 -> 603 whose middle entry is deleted.
void delete_middle(int16_t at_once) {
  {
    in_child([at_once] {
      open_db();
      add_kt(601, "QE", "an");
      add_kt(602, "QE", "pn");
      add_kt(603, "QE", "qn");
      hold_by_chain(603);
      link(601, 602);
      link(602, 603);
      set_state(602, "QE", at_once, "d");
      EXPECT_EQ(ec_del(), 0);
      const SLelem bridge = link_row(601, 603);
      EXPECT_EQ(bridge.CNFIRST, 601);
      EXPECT_STREQ(bridge.STATUS, "pn");
      if (at_once == 0) {
        EXPECT_STREQ(link_row(601, 602).STATUS, "dn");
        EXPECT_STREQ(link_row(602, 603).STATUS, "dn");
        EXPECT_STREQ(link_row(602, 603).USRLABEL, "CHAIN");  // each link keeps its label
      } else {
        EXPECT_EQ(link_row(601, 602).CNFIRST, 0);
        EXPECT_EQ(link_row(602, 603).CNFIRST, 0);
      }
      const KTelem third = kt_row(603);
      EXPECT_STREQ(third.HELDBY, "S");
      EXPECT_EQ(third.FLAGSERIAL, 1);
      EXPECT_EQ(zyn::peers::count("CMD_FREED"), 0);
      EXPECT_EQ(sqlGetAutocommDepth(), 0);
    });
  }
}

TEST_F(SerialEnd, DeletingTheMiddleEntryBridgesTheChainAndKeepsTheThirdHeld) { delete_middle(0); }
TEST_F(SerialEnd, WithCmddeleteTheLinksOfTheDeletedMiddleEntryGo) { delete_middle(1); }

TEST_F(SerialEnd, DeletingTheFirstEntryReleasesTheSecond) {
  in_db([] {
    send_behind(611, 612);
    set_state(611, "QE", 0, "d");
    EXPECT_EQ(ec_del(), 0);
    const KTelem second = kt_row(612);
    EXPECT_STREQ(second.STATUS, "qn");
    EXPECT_EQ(second.FLAGSERIAL, 0);
    EXPECT_STREQ(second.FREEDBY, "S");
    EXPECT_STREQ(second.XIDFREED, "rpmec");
    EXPECT_STRNE(second.DTFREE, "");
    EXPECT_STREQ(link_row(611, 612).STATUS, "dn");
    ASSERT_EQ(zyn::peers::count("CMD_FREED"), 1);
    EXPECT_NE(zyn::peers::texts("CMD_FREED")[0].find("612"), std::string::npos) << zyn::peers::texts("CMD_FREED")[0];
    EXPECT_NE(zyn::peers::texts("CMD_FREED")[0].find("CHAIN"), std::string::npos);
  });
}

TEST_F(SerialEnd, EndingTheFirstEntryReleasesTheSecondAndMarksTheLinkEnded) {
  in_db([] {
    add_kt(621, "QE", "pn");
    add_kt(622, "QE", "qn");
    hold_by_chain(622);
    link(621, 622);
    set_state(621, "QE");
    EXPECT_EQ(ec_end(), 0);
    EXPECT_STREQ(kt_row(622).STATUS, "qn");
    EXPECT_EQ(kt_row(622).FLAGSERIAL, 0);
    EXPECT_STREQ(kt_row(622).FREEDBY, "S");
    EXPECT_STREQ(link_row(621, 622).STATUS, "en");
    EXPECT_EQ(zyn::peers::count("CMD_FREED"), 1);
  });
}

// The released second entry is a send entry whose label is reported: SE is
// read before the command rows, as every writer of both takes them (a SEND
// holds SE while it waits for KT).
TEST_F(SerialEnd, ReleasingTheSecondTakesItsTablesInTheGlobalOrder) {
  in_db([] {
    send_behind(631, 632);
    set_state(631, "QE", 0, "d");
    const zyn::test::LockOrderSeen del = zyn::test::lock_order_of([] { EXPECT_EQ(ec_del(), 0); });
    EXPECT_GT(del.locks, 0);
    EXPECT_TRUE(del.against.empty()) << del.against.front();
    EXPECT_STREQ(kt_row(632).STATUS, "qn");
  });
  in_db([] {
    send_behind(641, 642);
    set_state(641, "QE");
    const zyn::test::LockOrderSeen end = zyn::test::lock_order_of([] { EXPECT_EQ(ec_end(), 0); });
    EXPECT_GT(end.locks, 0);
    EXPECT_TRUE(end.against.empty()) << end.against.front();
    EXPECT_STREQ(kt_row(642).STATUS, "qn");
  });
}

TEST_F(SerialEnd, ACommandWithoutLinksChangesNoLink) {
  in_db([] {
    add_kt(631, "QE", "pn");
    link(700, 701);
    set_state(631, "QE", 0, "d");
    EXPECT_EQ(ec_del(), 0);
    EXPECT_EQ(ec_end(), 0);
    EXPECT_STREQ(link_row(700, 701).STATUS, "pn");
    EXPECT_EQ(zyn::peers::count("CMD_FREED") + zyn::peers::count("CMD_S_FREED"), 0);
  });
}

TEST_F(SerialEnd, ASuccessorNotHeldByTheChainOnlyLosesItsFlag) {
  in_db([] {
    add_kt(641, "QE", "pn");
    add_kt(642, "QE", "hn", 1);
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET HELDBY = 'U' WHERE CN = 642"), 0);
    link(641, 642);
    set_state(641, "QE");
    EXPECT_EQ(ec_end(), 0);
    const KTelem k = kt_row(642);
    EXPECT_STREQ(k.STATUS, "hn");
    EXPECT_EQ(k.FLAGSERIAL, 0);
    ASSERT_EQ(zyn::peers::count("CMD_S_FREED"), 1);
    EXPECT_NE(zyn::peers::texts("CMD_S_FREED")[0].find("'U'"), std::string::npos) << zyn::peers::texts("CMD_S_FREED")[0];
  });
}

}  // namespace
