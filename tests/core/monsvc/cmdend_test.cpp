// Tests of execEC: the end of a send job counted towards its send entry,
// CMDDELETE, the temporary file of a deleted send job, the wait of an
// incoming file and its delivery for their end-to-end response (EERP_OUT
// "HOLD") and their release when the response ends, the five-minute
// reschedule while they do not wait yet, the forwarding send entry's
// delete, and the EC commands that cannot be handled.
#include "core/monsvc/cmdend.h"

#include <sys/stat.h>

#include <string>

#include "core/monsvc/cmdendreq.h"
#include "core/monsvc/end_rows.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/peer_doubles.h"
#include "util/kox_dattim.h"

namespace {

using namespace zyn::montest;

// Runs send jobs, send entries, incoming files, deliveries and responses through their end. A test
// writes the parameters first, adds rows, asks for the end with rpxec and runs the resulting EC
// command with rpmec. Work that rpmec leaves to the monitor shows up on the recorded stack, and
// the test then plays the monitor by calling rpmeci itself. Results are read from the KT, EC and
// entry rows and from the peer doubles, which record messages, statistics, stack entries and
// deletions.
class ExecEc : public zyn::montest::MonTest {
 protected:
  // Parameters of the command ends.
  static void params(const char *cmddelete, const char *statistics = "3") {
    add_parm("CMDDELETE", 8, 2, cmddelete);
    add_parm("STATISTICS", 8, 2, statistics);
    add_parm("XMCREATE", 8, 2, "0");
    add_parm("BBCREATE", 8, 2, "0");
    add_parm("QSPRIO", 8, 4, "30");
  }
};

// Asks for the end of cn and runs the EC command: rpmec's result.
int end_through_ec(int32_t cn, const char *request = "e") {
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot stand
  // in a function that returns int. If no EC row is found, ec.CN stays 0 and rpmec runs with "0",
  // so the caller's check of the result fails as well.
  EXPECT_EQ(rpxec(cn, request, "U", "otto"), 0);
  ECelem ec{};
  EXPECT_EQ(getECelemByCncmd(cn, &ec), 0);
  return rpmec(std::to_string(ec.CN).c_str());
}

// Matches a part of a text, so callers can look for a number or a mark such as "(d)" without
// fixing the whole message.
bool has(const std::vector<std::string> &texts, const std::string &part) {
  for (const std::string &t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(ExecEc, EndedSendJobsAreCountedAndTheLastEndsItsSendEntry) {
  in_db([] {
    // CMDDELETE 0 keeps the rows of ended commands, which is why their KT status can still be read
    // below.
    params("0");
    // The 2 agrees with the two jobs added next: the entry ends only once both are counted.
    zyn::endrows::add_se(800, "otto", "", 2);
    zyn::endrows::add_sk(801, 800);
    zyn::endrows::add_sk(802, 800);

    EXPECT_EQ(end_through_ec(801), 0);
    EXPECT_STREQ(kt_row(801).STATUS, "en");
    // A finished EC command removes its own EC and KT rows and leaves only the ended command
    // behind.
    EXPECT_EQ(count_rows("EC"), 0);
    EXPECT_EQ(count_rows("KT", "CMDTYPE = 'EC'"), 0);
    EXPECT_TRUE(has(zyn::peers::texts("CMD_TERMINATED"), "SK 801")) << zyn::peers::count("CMD_TERMINATED");
    EXPECT_EQ(zyn::peers::jobs(), (std::vector<int32_t>{801}));
    ASSERT_EQ(zyn::peers::stats().size(), 1u);
    EXPECT_EQ(zyn::peers::stats()[0].action, "SNT");
    // The statistics record carries the send entry in cn and the job in cn2.
    EXPECT_EQ(zyn::peers::stats()[0].cn, 800);
    EXPECT_EQ(zyn::peers::stats()[0].cn2, 801);
    EXPECT_EQ(zyn::peers::stats()[0].bytes, 4096);
    EXPECT_TRUE(zyn::peers::stack().empty());  // one of two jobs ended
    EXPECT_TRUE(zyn::peers::deleted().empty());

    EXPECT_EQ(end_through_ec(802), 0);
    // The second end completes the count of two. The entry is not ended on the spot: an end_cmd
    // with its number is pushed for the monitor.
    ASSERT_EQ(zyn::peers::stack().size(), 1u);
    EXPECT_EQ(zyn::peers::stack()[0].name, "end_cmd");
    EXPECT_EQ(zyn::peers::stack()[0].params, "800");
    EXPECT_EQ(zyn::peers::stack()[0].priority, 50);

    // The monitor then runs end_cmd for the send entry.
    EXPECT_EQ(rpmeci("800"), 0);
    // rpmeci takes the number as text, just as it stood in the stack entry's parameters, and needs
    // no EC row.
    EXPECT_STREQ(kt_row(800).STATUS, "en");
    ETelem et{};
    ASSERT_EQ(getETelemByCnse(800, &et), 0);
    EXPECT_STREQ(et.STATUSET, "en");
    EXPECT_TRUE(has(zyn::peers::texts("CMD_TERMINATED"), "SE 800"));
  });
}

TEST_F(ExecEc, WithCmddeleteTheEndedCommandIsDeletedWithAllItsRows) {
  in_db([] {
    params("1");
    // Two jobs are expected but only one is added and ended, so the entry stays open and is
    // missing from the deletions below.
    zyn::endrows::add_se(810, "otto", "", 2);
    zyn::endrows::add_sk(811, 810);
    EXPECT_EQ(end_through_ec(811), 0);
    EXPECT_EQ(zyn::peers::deleted(), (std::vector<std::string>{"811:SK"}));
  });
}

TEST_F(ExecEc, ADeletedSendJobLosesItsTemporaryFile) {
  const std::string temp = tmp_.file("sk821.tmp");
  zyn::test::write_file(temp, "data");
  in_db([temp] {
    params("0");
    zyn::endrows::add_se(820, "otto", "", 1);
    zyn::endrows::add_sk(821, 820, temp);
    // With "d" the request stores who deleted the job, and the EC command then brings the status
    // to "dn" instead of "en".
    EXPECT_EQ(end_through_ec(821, "d"), 0);
    const KTelem k = kt_row(821);
    EXPECT_STREQ(k.STATUS, "dn");
    EXPECT_STREQ(k.DELETEDBY, "U");
    EXPECT_TRUE(has(zyn::peers::texts("DSN_DELETED"), temp)) << zyn::peers::count("DSN_DELETED");
    EXPECT_TRUE(zyn::peers::stats().empty());  // STATISTICS 3 records no deleted job
    EXPECT_TRUE(has(zyn::peers::texts("CMD_TERMINATED"), "(d)"));
  });
  // Checked in the parent after the child is done: the file system is shared, while the child's
  // variables are not.
  struct stat st{};
  EXPECT_NE(::stat(temp.c_str(), &st), 0);
}

TEST_F(ExecEc, FilesOfAPartnerHoldingResponsesWaitUntilTheResponseEnds) {
  const std::string received = tmp_.file("in900.dat");
  zyn::test::write_file(received, "received");
  in_db([received] {
    params("0");
    // HOLD makes the file and its delivery stop at "wn" when they end. The later end of the
    // response 902 moves both on to "en".
    zyn::endrows::add_partner("P1", "HOLD");
    zyn::endrows::add_ie(900, "P1", received, 1);
    zyn::endrows::add_iz(901, 900, "anna");

    EXPECT_EQ(end_through_ec(901), 0);
    // Only the delivery waits. The EC command itself has done its work, so its row is gone while
    // 901 stands at "wn".
    EXPECT_STREQ(kt_row(901).STATUS, "wn");
    EXPECT_TRUE(has(zyn::peers::texts("CMD_TERMINATED"), "IZ 901 terminated (wn)"));
    EXPECT_EQ(count_rows("EC"), 0);
    ASSERT_EQ(zyn::peers::stack().size(), 1u);  // its incoming file's last child ended
    EXPECT_EQ(zyn::peers::stack()[0].params, "900");

    // Plays the monitor for the stack entry just checked. The file joins its delivery at "wn".
    EXPECT_EQ(rpmeci("900"), 0);
    EXPECT_STREQ(kt_row(900).STATUS, "wn");
    EXPECT_EQ(count_rows("QS"), 0);  // a held partner gets its response later

    // The end-to-end response is sent and ends: both are released.
    zyn::endrows::add_qs(902, 900, "P1");
    // Drops what the ends of 901 and 900 may have recorded, so that the size check below counts
    // the response's record alone.
    zyn::peers::stats().clear();
    EXPECT_EQ(end_through_ec(902), 0);
    EXPECT_STREQ(kt_row(900).STATUS, "en");
    EXPECT_STREQ(kt_row(901).STATUS, "en");
    EXPECT_STREQ(kt_row(902).STATUS, "en");
    ASSERT_EQ(zyn::peers::stats().size(), 1u);
    EXPECT_EQ(zyn::peers::stats()[0].action, "SQS");
    EXPECT_EQ(zyn::peers::stats()[0].direction, 2);
    // Here cn is the incoming file and cn2 the response that ended.
    EXPECT_EQ(zyn::peers::stats()[0].cn, 900);
    EXPECT_EQ(zyn::peers::stats()[0].cn2, 902);
    EXPECT_EQ(zyn::peers::stats()[0].status, "e");
    EXPECT_EQ(count_rows("EC"), 0);
    QSelem qs{};
    ASSERT_EQ(getQSelemByCn(902, &qs), 0);
    EXPECT_STRNE(qs.DTENDSEND, "");
  });
}

TEST_F(ExecEc, AResponseEndingBeforeItsDeliveryWaitsIsRescheduledFiveMinutes) {
  in_db([] {
    params("0");
    zyn::endrows::add_partner("P2", "HOLDIMMED");
    zyn::endrows::add_ie(910, "P2", "", 1);
    zyn::endrows::add_iz(911, 910, "anna");
    // Puts only the file at "wn". Delivery 911 has not ended, so the response finds one of its two
    // commands not waiting yet.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'wn' WHERE CN = 910"), 0);
    zyn::endrows::add_qs(912, 910, "P2");
    // The two halves of end_through_ec are called separately here, because the EC command's number
    // is needed after rpmec to read its new schedule.
    ASSERT_EQ(rpxec(912, "e", " ", ""), 0);
    ECelem ec{};
    ASSERT_EQ(getECelemByCncmd(912, &ec), 0);
    // Taken before rpmec, so the bound holds however long the call takes: with before at 1000, the
    // new schedule must be 1300 or later.
    const int32_t before = kox_time(nullptr);
    EXPECT_EQ(rpmec(std::to_string(ec.CN).c_str()), 0);
    const KTelem eckt = kt_row(ec.CN);
    EXPECT_STREQ(eckt.STATUS, "qn");
    int32_t sched = 0;
    ASSERT_EQ(dattim2long(eckt.DTSCHEDULE, &sched), 0);
    EXPECT_GE(sched, before + 300);
    // The EC row must survive, since the retry needs it to know which command it ends. Nothing is
    // reported as terminated and neither waiting state changes.
    EXPECT_EQ(count_rows("EC"), 1);
    EXPECT_EQ(zyn::peers::count("CMD_TERMINATED"), 0);
    EXPECT_STREQ(kt_row(911).STATUS, "pn");
    EXPECT_STREQ(kt_row(910).STATUS, "wn");
  });
}

TEST_F(ExecEc, DeletingAForwardingSendEntryDeletesTheIncomingFileWithItsLastChild) {
  in_db([] {
    params("0");
    zyn::endrows::add_ie(920, "P3", "", 2);
    // One of the file's two children is already counted, so the delete of 921 raises the count
    // from 1 to 2 and makes it the last child.
    ASSERT_EQ(zyn::sql::exec("UPDATE IE SET CNTACKN = 1 WHERE CN = 920"), 0);
    // The last argument ties the send entry to incoming file 920, whose counter its end raises.
    zyn::endrows::add_se(921, "", "", 1, 920);
    EXPECT_EQ(end_through_ec(921, "d"), 0);
    EXPECT_STREQ(kt_row(921).STATUS, "dn");
    IEelem ie{};
    ASSERT_EQ(getIEelemByCn(920, &ie), 0);
    EXPECT_EQ(ie.CNTACKN, 2);
    ECelem ec{};
    // Nobody asked for the end of 920 in this test: the EC command of 921 wrote this request while
    // it ran.
    ASSERT_EQ(getECelemByCncmd(920, &ec), 0);  // its own delete request
    EXPECT_STREQ(ec.STATUSCN, "d");
    ASSERT_EQ(zyn::peers::stats().size(), 1u);
    EXPECT_EQ(zyn::peers::stats()[0].action, "DEL");
  });
}

TEST_F(ExecEc, AnUnknownRequestLetterHoldsTheEcCommand) {
  in_db([] {
    params("0");
    add_kt(930, "QE", "pn");
    // Built by hand, because rpxec refuses the letter "x" and would never write such a row.
    add_kt(931, "EC", "an");
    ECelem ec{};
    ec.CN = 931;
    ec.CNCMD = 930;
    std::strcpy(ec.STATUSCN, "x");
    ASSERT_EQ(insECelem(&ec), 0);
    EXPECT_EQ(rpmec("931"), 99);
    EXPECT_EQ(zyn::peers::count("INVALID_VALUE_S"), 1);
    EXPECT_STREQ(kt_row(930).STATUS, "en");
    // The EC command is kept on hold with the returned code 99 in its row, whereas a handled one
    // is removed.
    EXPECT_STREQ(kt_row(931).STATUS, "hn");
    EXPECT_EQ(kt_row(931).ERRORCODE, 99);
  });
}

TEST_F(ExecEc, AnEcCommandWithoutItsEndNoticeOrCommandIsRemoved) {
  in_db([] {
    params("0");
    // A KT row of type EC without a matching EC row: rpmec cannot tell which command is meant,
    // reports it and removes the KT row.
    add_kt(941, "EC", "an");
    EXPECT_EQ(rpmec("941"), 0);
    EXPECT_EQ(kt_row(941).CN, 0);
    EXPECT_EQ(zyn::peers::count("REPORT"), 1);
    // The command it names is gone: the EC command goes all the same.
    add_kt(943, "EC", "an");
    ECelem ec{};
    ec.CN = 943;
    // No KT row 942 is ever added, so the EC row points to nothing.
    ec.CNCMD = 942;
    std::strcpy(ec.STATUSCN, "e");
    ASSERT_EQ(insECelem(&ec), 0);
    EXPECT_EQ(rpmec("943"), 0);
    EXPECT_EQ(count_rows("EC"), 0);
    EXPECT_EQ(count_rows("KT"), 0);
  });
}

TEST_F(ExecEc, WithCmddeleteTheResponseDeletesItselfItsFileAndItsDelivery) {
  in_db([] {
    params("1");
    zyn::endrows::add_partner("P5", "HOLD");
    zyn::endrows::add_ie(950, "P5", "", 1);
    zyn::endrows::add_iz(951, 950, "anna");
    // Sets both to waiting directly, in place of running their ends as the HOLD test above does.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'wn' WHERE CN = 950 OR CN = 951"), 0);
    zyn::endrows::add_qs(952, 950, "P5");
    EXPECT_EQ(end_through_ec(952), 0);
    // The vectors are compared in order: the response goes first, then its file, then the file's
    // delivery.
    EXPECT_EQ(zyn::peers::deleted(), (std::vector<std::string>{"952:QS", "950:IE", "951:IZ"}));
    EXPECT_EQ(count_rows("EC"), 0);
  });
}

TEST_F(ExecEc, AForwardedFileDoesNotWaitForAResponse) {
  in_db([] {
    params("0");
    zyn::endrows::add_partner("P6", "HOLD");
    zyn::endrows::add_ie(960, "P6", "", 1);
    ASSERT_EQ(zyn::sql::exec("UPDATE IE SET INFOTYPE = 'M' WHERE CN = 960"), 0);
    // The link to a send entry makes the difference: the partner holds responses as in the test
    // with file 900, yet this file goes straight to "en" and its message says "(e)" instead of
    // "(wn)".
    ASSERT_EQ(zyn::sql::exec("UPDATE ET SET CNSE = 961 WHERE CNIE = 960"), 0);  // passed on as a send entry
    EXPECT_EQ(end_through_ec(960), 0);
    EXPECT_STREQ(kt_row(960).STATUS, "en");
    EXPECT_TRUE(has(zyn::peers::texts("CMD_TERMINATED"), "IE 960 terminated (e)"));
  });
}

}  // namespace
