// Tests of the receive road's first step: an incoming file becomes one
// delivery per local recipient, or a forwarding send entry for a file
// addressed to an ordinary partner; virtual stations, users' stations and
// masked receiving are delivered here; the entry then waits ("pn").
#include "server/mon/monrecv.h"

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/rpdprm.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/endwork.h"
#include "server/mon/mondisp.h"
#include "server/mon/mon_fixture.h"
#include "server/mon/rcv_rows.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::rcvtest;
using zyn::montest::MonTest;
using zyn::montest::with_db;

// Both recipients sit on the same station, so the split has to go by recipient, not by station:
// one incoming entry gives two IZ commands, each already released as "qn".
TEST_F(MonTest, LocalRecipientsGetOneDeliveryEachAndTheEntryWaits) {
  with_db([] {
    add_incoming(500, "PARTNER", {{"anna", "LOCAL1"}, {"bert", "LOCAL1"}});
    EXPECT_EQ(rpmrcv("ie2iz", "500"), 0);
    const std::vector<KTelem> iz = commands("IZ");
    ASSERT_EQ(iz.size(), 2u);
    std::vector<std::string> users;
    for (const KTelem &k : iz) {
      EXPECT_STREQ(k.STATUS, "qn");
      IZelem row{};
      ASSERT_EQ(getIZelemByCn(k.CN, &row), 0);
      // Each delivery is checked from both ends: its own row points back to entry 500 through
      // CNIE, and the recipient row found through the delivery's number must name the same user.
      // Two deliveries with swapped recipients would fail here.
      EXPECT_EQ(row.CNIE, 500);
      users.push_back(row.UID);
      ETelem et{};
      ASSERT_EQ(getETelemByCniz(k.CN, &et), 0);
      EXPECT_STREQ(et.UID, row.UID);
    }
    // Sorting first keeps the comparison free of the order in which the deliveries were made or
    // are listed.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"anna", "bert"}));
    IEelem ie{};
    ASSERT_EQ(getIEelemByCn(500, &ie), 0);
    // CNTIZANDSE counts deliveries and send entries together: 2 + 0 here, 0 + 1 for the forwarded
    // file below, 2 + 1 in the stopped split.
    EXPECT_EQ(ie.CNTIZANDSE, 2);
    EXPECT_EQ(status(500), "pn");
    EXPECT_TRUE(commands("SE").empty());
  });
}

TEST_F(MonTest, FileForAnOrdinaryPartnerIsForwardedByOneReleasedSendEntry) {
  with_db([] {
    // Type "O" alone does not decide the forwarding: the MaskedReceiving row below delivers a file
    // for the same type here once MASKRCV is 1. This test therefore rests on masked receiving
    // being off by default.
    add_station("FAR", "O");
    add_incoming(510, "PARTNER", {{"otto", "FAR"}});
    EXPECT_EQ(ie2iz("510"), 0);
    EXPECT_TRUE(commands("IZ").empty());
    const std::vector<KTelem> se = commands("SE");
    ASSERT_EQ(se.size(), 1u);
    EXPECT_STREQ(se[0].STATUS, "qn");
    SEelem row{};
    ASSERT_EQ(getSEelemByCn(se[0].CN, &row), 0);
    EXPECT_EQ(row.CNIE, 510);
    // The send entry carries the partner and user the file came from as its sender, so a forwarded
    // file does not look as if it started here.
    EXPECT_STREQ(row.SIDSENDER, "PARTNER");
    EXPECT_STREQ(row.UIDSENDER, "remote");
    EXPECT_STREQ(row.INFOTYPE, "D");
    ETelem et{};
    ASSERT_EQ(getETelemByCnse(se[0].CN, &et), 0);
    EXPECT_STREQ(et.SIDDEST, "FAR");
    IEelem ie{};
    ASSERT_EQ(getIEelemByCn(510, &ie), 0);
    EXPECT_EQ(ie.CNTIZANDSE, 1);
    EXPECT_EQ(status(510), "pn");
  });
}

// A row for another station that is delivered here: the station's type,
// masked receiving, and the user whose station it is.
struct HereCase {
  const char *name;
  const char *type;
  const char *maskrcv;
  const char *owner;     // user with USERSID = the station, or ""
  // The user the delivery must name. It differs from the recipient "otto" only where a type "U"
  // station has an owner; without an owner the recipient stays.
  const char *delivered_to;
};
const HereCase kHere[] = {
    {"VirtualStation", "V", "0", "", "otto"},
    {"VirtualStationLowerCase", "v", "0", "", "otto"},
    {"UserStationGoesToItsUser", "U", "0", "carla", "carla"},
    {"UserStationWithoutUserKeepsTheRecipient", "U", "0", "", "otto"},
    {"MaskedReceiving", "O", "1", "", "otto"},
};
class DeliveredHere : public MonTest, public ::testing::WithParamInterface<HereCase> {};

TEST_P(DeliveredHere, OneDeliveryAndNoSendEntry) {
  const HereCase c = GetParam();
  with_db([&] {
    // The parameter is passed by address as a 16-bit number, so the digit is converted first: '1'
    // - '0' gives 1. It is set for "0" as well, so that no row depends on the default.
    int16_t mask = static_cast<int16_t>(c.maskrcv[0] - '0');
    ASSERT_EQ(rpdprm("set", "MASKRCV", &mask), 0);
    add_station("NEAR", c.type);
    if (c.owner[0] != '\0') add_user(c.owner, "NEAR");
    add_incoming(520, "PARTNER", {{"otto", "NEAR"}});
    EXPECT_EQ(ie2iz("520"), 0);
    EXPECT_TRUE(commands("SE").empty());
    const std::vector<KTelem> iz = commands("IZ");
    ASSERT_EQ(iz.size(), 1u);
    IZelem row{};
    ASSERT_EQ(getIZelemByCn(iz[0].CN, &row), 0);
    EXPECT_STREQ(row.UID, c.delivered_to);
    EXPECT_EQ(status(520), "pn");
  });
}
INSTANTIATE_TEST_SUITE_P(Rows, DeliveredHere, ::testing::ValuesIn(kHere), zyn::test::NamedCase{});

TEST_F(MonTest, ReceiveDispatcherRefusesAnUnknownWord) {
  with_db([] {
    add_incoming(530, "PARTNER", {{"anna", "LOCAL1"}});
    // The word differs from the known "ie2iz" only by one more letter, so a comparison of the
    // beginning alone would accept it. The status still being "an" shows that the entry was not
    // touched.
    EXPECT_EQ(rpmrcv("ie2izz", "530"), 99);
    EXPECT_EQ(status(530), "an");
    EXPECT_TRUE(commands("IZ").empty());
  });
}

TEST_F(MonTest, BadNumberTextFailsAndMakesNothing) {
  with_db([] {
    // The text begins with digits on purpose: a conversion that stopped at the first other
    // character would go on with entry 12. The whole text must be a number.
    EXPECT_EQ(ie2iz("12x"), 99);
    EXPECT_TRUE(commands("IZ").empty());
    EXPECT_TRUE(commands("SE").empty());
  });
}

TEST_F(MonTest, IncomingCommandThroughTheDispatcherBecomesItsDeliveries) {
  with_db([] {
    add_incoming(540, "PARTNER", {{"anna", "LOCAL1"}});
    const MON_DISPATCH *row = mon_dispatch_find("IEtoIZ");
    ASSERT_NE(row, nullptr);
    // Checked apart from the row itself, because calling an empty handler pointer in the next step
    // would crash the test instead of failing it.
    ASSERT_NE(row->handler, nullptr);
    EXPECT_EQ(row->handler("540"), 0);
    EXPECT_EQ(commands("IZ").size(), 1u);
    EXPECT_EQ(status(540), "pn");
  });
}

}  // namespace

namespace {

// An ie2iz stopped (killed with SIGKILL) after the n-th delivery or send
// entry it made, then run again as the next monitor runs it: each
// recipient has one delivery or one forwarding, counted once.
struct StoppedCase {
  const char *name;
  // Counts deliveries and send entries alike. The three recipients make three rows, so 3 stops the
  // split when all rows exist but the entry has not yet been finished.
  int killed_after;  // made rows before the kill
};
const StoppedCase kStopped[] = {
    {"AfterTheFirstDelivery", 1},
    {"AfterTheSecondDelivery", 2},
    {"AfterTheForwarding", 3},
};
class StoppedSplit : public MonTest, public ::testing::WithParamInterface<StoppedCase> {};

// Counted only in the spawned child, where the hook runs; the test process keeps its 0, so each
// case starts counting afresh. Both numbers are globals because the hook captures nothing.
int g_made = 0;
int g_kill_after = 0;

TEST_P(StoppedSplit, RunAgainMakesEachDeliveryAndForwardingOnce) {
  const StoppedCase c = GetParam();
  with_db([] {
    add_station("FAR", "O");
    add_incoming(540, "PARTNER", {{"anna", "LOCAL1"}, {"bert", "LOCAL1"}, {"otto", "FAR"}});
  });
  const pid_t first = zyn::test::spawn([c] {
    if (rpdsql("OPEN DB", nullptr) != 0) return 2;
    g_kill_after = c.killed_after;
    ec_set_step_hook([](const char *step, int32_t cn) {
      // The order of the conditions matters: the counter moves only for a "made" step of entry
      // 540. SIGKILL cannot be caught, so no cleanup of the process gets a chance to run.
      if (cn == 540 && std::strcmp(step, "made") == 0 && ++g_made == g_kill_after) (void)::raise(SIGKILL);
    });
    (void)ie2iz("540");
    return 0;
  });
  // A killed child is reported as 128 + 9 = 137. A database that did not open gives 2 and a split
  // that was never stopped gives 0, so neither passes for the kill.
  ASSERT_EQ(zyn::test::wait_child(first, 60000), 128 + SIGKILL);
  with_db([&] {
    // Rows reported as made must outlive the process that made them. After a kill at 2 exactly two
    // commands are found, and the second run has one left to make.
    EXPECT_EQ(commands("IZ").size() + commands("SE").size(), static_cast<size_t>(c.killed_after))
        << "made before the kill";
    ASSERT_EQ(ie2iz("540"), 0);
    std::vector<std::string> users;
    for (const KTelem &k : commands("IZ")) {
      IZelem row{};
      ASSERT_EQ(getIZelemByCn(k.CN, &row), 0);
      users.push_back(row.UID);
    }
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"anna", "bert"}));
    const std::vector<KTelem> se = commands("SE");
    ASSERT_EQ(se.size(), 1u);
    EXPECT_STREQ(se[0].STATUS, "qn");
    ETelem et{};
    EXPECT_EQ(getETelemByCnse(se[0].CN, &et), 0) << "the forwarding names its recipient";
    IEelem ie{};
    ASSERT_EQ(getIEelemByCn(540, &ie), 0);
    // The count covers recipients, not runs: after a kill at 2, counting the finished rows again
    // would give 5 instead of 3.
    EXPECT_EQ(ie.CNTIZANDSE, 3);
    EXPECT_EQ(status(540), "pn");
  });
}
INSTANTIATE_TEST_SUITE_P(Killed, StoppedSplit, ::testing::ValuesIn(kStopped), zyn::test::NamedCase{});

}  // namespace
