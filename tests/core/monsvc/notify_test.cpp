// Tests of the user notifications: who gets one, the BB row with its KT
// command in one transaction, the cut text, and the hand-over to the
// user-message exit.
#include "core/monsvc/notify.h"

#include <string>

#include "core/tables/fieldcache.h"
#include "core/monsvc/end_rows.h"
#include "core/monsvc/peer_doubles.h"

namespace {

using namespace zyn::montest;

// Each test sets the parameters, adds the rows of the entry a notification would be about, and
// reports its end through rpmcbb. It then reads back the BB row and the KT row stored under the
// same command number.
class Notify : public zyn::montest::MonTest {
 protected:
  // The values must be set before rpmcbb runs. BBCREATE switches notifications off with 0, and the
  // fixed BBPRIO of 90 is what the tests look for in the KT row and on the command stack.
  static void params(const char *bbcreate) {
    add_parm("BBCREATE", 8, 2, bbcreate);
    add_parm("BBPRIO", 8, 4, "90");
  }
};

int se_ended(int32_t cn, const char *file) {
  const std::string s = std::to_string(cn);
  return rpmcbb(cn, "SE_ENDED", 3, s.c_str(), file, "2024/03/01 09:00:00", 0);
}

// The BB row of the one notification (CN 0 when there is none).
BBelem the_notification() {
  // The zeroed row gives the caller CN 0 when the SELECT finds nothing. The cursor has no
  // ordering, so the helper suits tests that leave at most one BB row.
  BBelem bb{};
  int32_t cn = 0;
  if (zyn::sql::exec("DECLARE ONEBB CURSOR FOR SELECT CN FROM BB", zyn::sql::in(), zyn::sql::out(cn)) == 0)
    (void)getBBelemByCn(cn, &bb);
  (void)zyn::sql::exec("CLOSE ONEBB");
  return bb;
}

TEST_F(Notify, NothingIsCreatedWhileBbcreateIsZero) {
  in_db([] {
    params("0");
    zyn::endrows::add_se(1101, "otto", "", 1);
    EXPECT_EQ(se_ended(1101, "f.dat"), 0);
    EXPECT_EQ(count_rows("BB"), 0);
    EXPECT_EQ(count_rows("KT", "CMDTYPE = 'BB'"), 0);
  });
}

TEST_F(Notify, AUsersSendEntryGetsANotificationWithItsCommand) {
  in_db([] {
    params("1");
    zyn::endrows::add_se(1111, "otto", "", 1);
    EXPECT_EQ(se_ended(1111, "f.dat"), 0);
    const BBelem bb = the_notification();
    ASSERT_NE(bb.CN, 0);
    EXPECT_EQ(bb.CNORIGIN, 1111);
    EXPECT_STREQ(bb.UID, "otto");
    EXPECT_STREQ(bb.SID, "LOCAL1");
    EXPECT_NE(std::string(bb.MSGTEXTBB).find("Send entry 1111 for f.dat"), std::string::npos) << bb.MSGTEXTBB;
    EXPECT_EQ(bb.MSGLENBB, static_cast<int32_t>(std::strlen(bb.MSGTEXTBB)));
    const KTelem kt = kt_row(bb.CN);
    EXPECT_STREQ(kt.CMDTYPE, "BB");
    EXPECT_STREQ(kt.STATUS, "qn");
    EXPECT_EQ(kt.PRIORITY, 90);
  });
}

TEST_F(Notify, OnlyUsersAndDeliveriesWithAUserAreNotified) {
  in_db([] {
    params("1");
    zyn::endrows::add_se(1121, "", "", 1);  // an operator's entry
    EXPECT_EQ(se_ended(1121, "f.dat"), 0);
    zyn::endrows::add_ie(1122, "P1", "", 2);
    zyn::endrows::add_iz(1123, 1122, " ");
    EXPECT_EQ(rpmcbb(1123, "IZ_ENDED", 3, "1123", "g.dat", "2024/03/01 09:00:00", 0), 0);
    add_kt(1124, "QE", "an");
    EXPECT_EQ(rpmcbb(1124, "IZ_ENDED", 3, "1124", "g.dat", "2024/03/01 09:00:00", 0), 0);
    EXPECT_EQ(count_rows("BB"), 0);
    ASSERT_EQ(zyn::sql::exec("UPDATE IZ SET UID = 'anna' WHERE CN = 1123"), 0);
    // The UPDATE bypasses the field cache, which may still hold the empty user from the earlier
    // call for 1123. Dropping that key lets the next call read 'anna'.
    ASSERT_EQ(rpdcch(DBCDEL, "1123", nullptr, nullptr, 0), 0);
    EXPECT_EQ(rpmcbb(1123, "IZ_ENDED", 3, "1123", "g.dat", "2024/03/01 09:00:00", 0), 0);
    EXPECT_STREQ(the_notification().UID, "anna");
  });
}

// "Send entry 1131 for " takes 20 characters, so with 250 more for the file name the text passes
// 254 and must be cut. MSGLENBB has to give the stored length, not the full one.
TEST_F(Notify, ALongTextIsStoredAsItsFirst254Characters) {
  in_db([] {
    params("1");
    zyn::endrows::add_se(1131, "otto", "", 1);
    const std::string file(250, 'f');
    EXPECT_EQ(se_ended(1131, file.c_str()), 0);
    const BBelem bb = the_notification();
    EXPECT_EQ(std::strlen(bb.MSGTEXTBB), 254u);
    EXPECT_EQ(bb.MSGLENBB, 254);
  });
}

TEST_F(Notify, AFailedNotificationRowLeavesNoCommand) {
  in_db([] {
    params("1");
    zyn::endrows::add_se(1141, "otto", "", 1);
    int32_t next = 0;
    // rpddcn draws a number, so the notification is expected to draw the one after it. A BB row
    // already stored under that number makes the insert fail as a duplicate, and nothing else may
    // draw a number in between.
    ASSERT_EQ(rpddcn(&next), 0);
    BBelem taken{};
    taken.CN = next + 1;  // the number of the next notification
    ASSERT_EQ(insBBelem(&taken), 0);
    EXPECT_EQ(se_ended(1141, "f.dat"), 99);
    EXPECT_EQ(count_rows("KT", "CMDTYPE = 'BB'"), 0);
    // Depth 0 shows that the failed transaction was closed, so later statements do not run inside
    // it.
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
  });
}

TEST_F(Notify, AHandedOverNotificationIsEnded) {
  in_db([] {
    params("1");
    zyn::endrows::add_se(1151, "otto", "", 1);
    EXPECT_EQ(se_ended(1151, "f.dat"), 0);
    const BBelem bb = the_notification();
    EXPECT_EQ(rpmbb(std::to_string(bb.CN).c_str()), 0);
    ASSERT_EQ(zyn::peers::stack().size(), 1u);
    EXPECT_EQ(zyn::peers::stack()[0].params, std::to_string(bb.CN));
    EXPECT_EQ(zyn::peers::stack()[0].priority, 90);
    EXPECT_EQ(zyn::peers::count("BB_DONE"), 1);
    // A number without a BB row makes rpmbb return 99 and log FUNCTION_FAILED.
    EXPECT_EQ(rpmbb("999999"), 99);
    EXPECT_EQ(zyn::peers::count("FUNCTION_FAILED"), 1);
  });
}

}  // namespace
