// Tests of the direct command end: rpmecp's end, requeue and delete, and
// rpmeci's ends of notifications, of commands to be run again (ERRORCODE
// 998) and of an end-to-end response whose files do not wait yet.
#include "core/monsvc/endcmd.h"

#include <string>

#include "core/monsvc/end_rows.h"
#include "core/monsvc/peer_doubles.h"
#include "util/kox_dattim.h"

namespace {

using namespace zyn::montest;

class EndCmd : public zyn::montest::MonTest {};

// Converts the row's DTSCHEDULE text to seconds so that it compares with kox_time. The check is an
// EXPECT because an ASSERT cannot stand in a function that returns a value.
int32_t schedule_of(int32_t cn) {
  int32_t t = 0;
  EXPECT_EQ(dattim2long(kt_row(cn).DTSCHEDULE, &t), 0);
  return t;
}

TEST_F(EndCmd, AnEndRequestPushesEndCmdWithTheCommandsPriorityAndChangesNothing) {
  in_db([] {
    add_kt_at(1001, "SK", "pn", 30, "2024/01/01 10:00:00");
    EXPECT_EQ(rpmecp(1001, "e", " ", " "), 0);
    ASSERT_EQ(zyn::peers::stack().size(), 1u);
    EXPECT_EQ(zyn::peers::stack()[0].name, "end_cmd");
    // The priority comes from the KT row (30 as inserted above), so the pushed end runs at the
    // rank of the command it ends.
    EXPECT_EQ(zyn::peers::stack()[0].priority, 30);
    EXPECT_EQ(zyn::peers::stack()[0].params, "1001");
    EXPECT_STREQ(kt_row(1001).STATUS, "pn");
    // A command that does not exist cannot be pushed.
    EXPECT_EQ(rpmecp(1099, "e", " ", " "), 99);
    // Exactly one report: the failed request for 1099 made it, the good one for 1001 none.
    EXPECT_EQ(zyn::peers::count("FUNCTION_FAILED"), 1);
  });
}

TEST_F(EndCmd, ARequeueQueuesTheCommandAMinuteAheadAlsoWhenItIsGone) {
  in_db([] {
    add_kt_at(1011, "SK", "an", 50, "2024/01/01 10:00:00");
    // Read before the call, so the new schedule lies between before + 60 and the time after the
    // call + 60, even if the clock ticks in between: with before 1000 and a requeue at 1001, 1061
    // is within the bounds.
    const int32_t before = kox_time(nullptr);
    EXPECT_EQ(rpmecp(1011, "q", " ", " "), 0);
    EXPECT_STREQ(kt_row(1011).STATUS, "qn");
    EXPECT_GE(schedule_of(1011), before + 60);
    EXPECT_LE(schedule_of(1011), kox_time(nullptr) + 60);
    // No row 1012 was ever inserted: a requeue of a missing command returns 0, where an end
    // request returns 99. The full word works like its first letter.
    EXPECT_EQ(rpmecp(1012, "queue", " ", " "), 0);
  });
}

TEST_F(EndCmd, ASecondDeleteOfASendJobIsNoError) {
  in_db([] {
    add_kt_at(1021, "SK", "fn", 50, "2024/01/01 10:00:00");
    EXPECT_EQ(rpmecp(1021, "d", "U", "otto"), 0);
    EXPECT_EQ(rpmecp(1021, "delete", "U", "otto"), 0);  // pending already
    // Still one EC row: the second delete returned 0 without adding another request.
    EXPECT_EQ(count_rows("EC"), 1);
    EXPECT_STREQ(kt_row(1021).DELETEDBY, "U");
  });
}

TEST_F(EndCmd, ANotificationIsDeletedAtOnceEvenWithoutCmddelete) {
  in_db([] {
    add_parm("CMDDELETE", 8, 2, "0");
    add_kt_at(1031, "BB", "an", 90, "2024/01/01 10:00:00");
    EXPECT_EQ(rpmeci("1031"), 0);
    EXPECT_EQ(zyn::peers::deleted(), (std::vector<std::string>{"1031:BB"}));
    EXPECT_EQ(zyn::peers::count("CMD_TERMINATED"), 0);
  });
}

TEST_F(EndCmd, ACommandEndedWith998IsQueuedAgainAfterDtconn01) {
  in_db([] {
    add_parm("CMDDELETE", 8, 2, "0");
    add_parm("DTCONN01", 1, 40, "00/00/00 00:10:00");
    add_kt_at(1041, "QE", "an", 50, "2024/01/01 10:00:00");
    // 998 in ERRORCODE is what sends this QE back to the queue; the same type without it ends as
    // "en" in the next test.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET ERRORCODE = 998 WHERE CN = 1041"), 0);
    const int32_t before = kox_time(nullptr);
    EXPECT_EQ(rpmeci("1041"), 0);
    EXPECT_STREQ(kt_row(1041).STATUS, "qn");
    // DTCONN01 is a span of ten minutes, hence 600 seconds from now, not from the old schedule.
    EXPECT_GE(schedule_of(1041), before + 600);
    EXPECT_LE(schedule_of(1041), kox_time(nullptr) + 600);
    EXPECT_EQ(zyn::peers::count("CMD_TERMINATED"), 1);
  });
}

TEST_F(EndCmd, OtherTypesAreMarkedEndedAndReported) {
  in_db([] {
    add_parm("CMDDELETE", 8, 2, "0");
    add_kt_at(1051, "QE", "an", 50, "2024/01/01 10:00:00");
    EXPECT_EQ(rpmeci("1051"), 0);
    EXPECT_STREQ(kt_row(1051).STATUS, "en");
    EXPECT_STRNE(kt_row(1051).DTDONE, "");
    // An ASSERT, since the next line reads element 0 of the texts.
    ASSERT_EQ(zyn::peers::count("CMD_TERMINATED"), 1);
    EXPECT_NE(zyn::peers::texts("CMD_TERMINATED")[0].find("QE 1051 terminated (e)"), std::string::npos)
        << zyn::peers::texts("CMD_TERMINATED")[0];
    EXPECT_TRUE(zyn::peers::deleted().empty());
    EXPECT_EQ(rpmeci("abc"), 99);
  });
}

TEST_F(EndCmd, AResponseWhoseFilesDoNotWaitYetIsRetriedThroughAnEndRequest) {
  in_db([] {
    add_parm("CMDDELETE", 8, 2, "0");
    zyn::endrows::add_partner("P4", "HOLD");
    // One delivery is expected and 1061 is still "pn", so the file is not yet waiting when its
    // response 1062 ends.
    zyn::endrows::add_ie(1060, "P4", "", 1);
    zyn::endrows::add_iz(1061, 1060, "anna");
    zyn::endrows::add_qs(1062, 1060, "P4");
    EXPECT_EQ(rpmeci("1062"), 0);
    EXPECT_EQ(zyn::peers::count("CMD_TERMINATED"), 0);
    ECelem ec{};
    ASSERT_EQ(getECelemByCncmd(1062, &ec), 0);  // execEC takes it from here
    EXPECT_STREQ(kt_row(1060).STATUS, "pn");
    EXPECT_STREQ(kt_row(1061).STATUS, "pn");
  });
}

}  // namespace
