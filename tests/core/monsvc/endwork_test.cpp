// Tests of the end work per command type: the mark that counts a child
// against its parent once, the counters by which the last child ends its
// parent, the files of send entries, received files and
// deliveries, the end-to-end response of a received file by the partner's
// EERP_OUT and route, accounting and the delivery's statistics record.
#include "core/monsvc/endwork.h"

#include <sys/stat.h>

#include <string>

#include "core/base/rpdprm.h"
#include "core/monsvc/end_rows.h"
#include "core/monsvc/peer_doubles.h"
#include "core/tables/tabfw.h"
#include "tests/support/case_name.h"

namespace {

using zyn::endrows::set_state;
using namespace zyn::montest;

// Each test arranges its rows, picks the current command with set_state, and then calls the ec_
// functions, which take no command number themselves. set_state therefore has to come before them,
// and a test that handles several commands calls it again for each one.
class EndWork : public zyn::montest::MonTest {
 protected:
  // Stores the parameter rows first and loads them afterwards, so a test calls this inside its
  // database block before any end work. BBCREATE is the one value that varies: tests that expect a
  // notification row in BB pass "1". A failed ASSERT here leaves this helper but does not stop the
  // calling test.
  static void params(const char *bbcreate = "0") {
    add_parm("CMDDELETE", 8, 2, "0");
    add_parm("XMCREATE", 8, 2, "1");
    add_parm("BBCREATE", 8, 2, bbcreate);
    add_parm("BBPRIO", 8, 4, "90");
    add_parm("QSPRIO", 8, 4, "30");
    add_parm("MASKRCV", 8, 2, "0");
    ASSERT_EQ(rpdprm_load(), 0);
  }
};

// A failing stat of whatever cause counts as "does not exist", so a path in an unreadable
// directory would also give false.
bool exists(const std::string &path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// The entry is created with 3 as its number of children. CNTACKN climbs 1, 2, 3 through the loop,
// and the parent's end is stacked only when the third mark makes the two numbers equal.
TEST_F(EndWork, TheThirdOfThreeSendJobsEndsTheSendEntry) {
  in_db([] {
    params();
    zyn::endrows::add_se(1201, "otto", "", 3);
    for (int32_t sk : {1202, 1203, 1204}) zyn::endrows::add_sk(sk, 1201);
    int32_t expected = 0;
    for (int32_t sk : {1202, 1203, 1204}) {
      set_state(sk, "SK");
      EXPECT_EQ(ec_SK(), 0) << sk;
      EXPECT_EQ(ec_mark("en", ""), 0) << sk;  // the mark counts
      EXPECT_EQ(ec_end_parent(), 0) << sk;    // and the last child ends the parent
      SEelem se{};
      ASSERT_EQ(getSEelemByCn(1201, &se), 0);
      EXPECT_EQ(se.CNTACKN, ++expected);
      EXPECT_EQ(zyn::peers::stack().size(), sk == 1204 ? 1u : 0u) << sk;
    }
    EXPECT_EQ(zyn::peers::stack()[0].params, "1201");
    // The numbers must appear once each and in the order in which the send jobs ended, so a job
    // handled twice or skipped would show here.
    EXPECT_EQ(zyn::peers::jobs(), (std::vector<int32_t>{1202, 1203, 1204}));
  });
}

// The mark of a child and its count against the parent.
struct MarkCase {
  // One row of the table test. The count in the last field must hold after the first mark and
  // again after an identical second one.
  const char *name;
  const char *type;    // the child: SK of send entry 1301, IZ or SE of incoming file 1311
  const char *before;  // the child's status before the mark
  const char *status;  // the mark
  int32_t counted;     // CNTACKN of the parent afterwards
};
// Two things decide the count: the status before the mark and the kind of child. A row that
// already stands at en or wn adds nothing. From pn, the mark dn adds nothing for SK and IZ but
// adds 1 for a forwarding SE, because its incoming file must still learn that this child is
// finished.
const MarkCase kMarks[] = {
    {"SendJobThatEndsCounts", "SK", "pn", "en", 1},
    {"DeletedSendJobDoesNotCount", "SK", "pn", "dn", 0},
    {"DeliveryThatEndsCounts", "IZ", "an", "en", 1},
    {"DeletedDeliveryDoesNotCount", "IZ", "pn", "dn", 0},
    {"ForwardingSendEntryThatEndsCounts", "SE", "an", "en", 1},
    {"DeletedForwardingSendEntryCounts", "SE", "pn", "dn", 1},
    {"SendJobEndedBeforeIsMarkedWithoutACount", "SK", "en", "en", 0},
    {"DeliveryWaitingAfterItsEndIsNotCountedAgain", "IZ", "wn", "en", 0},
};
class Mark : public EndWork, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(Mark, CountsAChildOnceInTheTransactionThatMarksIt) {
  const MarkCase c = GetParam();
  in_db([c] {
    params();
    zyn::endrows::add_se(1301, "otto", "", 2);
    zyn::endrows::add_sk(1302, 1301);
    zyn::endrows::add_ie(1311, "SND", "", 2);
    zyn::endrows::add_iz(1312, 1311, "anna");
    zyn::endrows::add_se(1313, "", "", 1, 1311);
    const std::string type = c.type;
    // Send job 1302 belongs to send entry 1301, while delivery 1312 and forwarding send entry 1313
    // both belong to incoming file 1311. Both parents expect two children, so a single counted
    // child never completes either of them.
    const int32_t child = type == "SK" ? 1302 : type == "IZ" ? 1312 : 1313;
    set_state(child, c.type);
    // The earlier status goes into the KT row itself, since that row is what tells a first end
    // from a repeated one.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = ? WHERE CN = ?", zyn::sql::in(c.before, child)), 0);
    // Reads the parent again from its table at each call, so the second check sees what the second
    // mark did and not a remembered value.
    auto parent_count = [&] {
      if (type == "SK") {
        SEelem se{};
        EXPECT_EQ(getSEelemByCn(1301, &se), 0);
        return se.CNTACKN;
      }
      IEelem ie{};
      EXPECT_EQ(getIEelemByCn(1311, &ie), 0);
      return ie.CNTACKN;
    };
    EXPECT_EQ(ec_mark(c.status, ""), 0);
    EXPECT_STREQ(kt_row(child).STATUS, c.status);
    EXPECT_EQ(parent_count(), c.counted);
    // The same end run again (after a stop before its end was removed).
    EXPECT_EQ(ec_mark(c.status, ""), 0);
    // For SendJobThatEndsCounts the first mark moves pn to en and the count from 0 to 1; the
    // second finds en already there and leaves 1. Without this, a restart could end a parent while
    // another child is still open.
    EXPECT_EQ(parent_count(), c.counted);
    EXPECT_TRUE(zyn::peers::stack().empty());  // the mark alone ends no parent
  });
}
// The name field of each case becomes part of the test name, so googletest needs it unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Children, Mark, ::testing::ValuesIn(kMarks), zyn::test::NamedCase{});

TEST_F(EndWork, TheMarkOfACommandThatIsGoneSaysSoAndCountsNothing) {
  in_db([] {
    params();
    zyn::endrows::add_se(1321, "otto", "", 1);
    // Number 1322 gets no rows at all, so the mark has nothing to update. The result must be
    // recognisable as "not found" and not just as some error, and the entry beside it must stay at
    // 0.
    set_state(1322, "SK");
    EXPECT_TRUE(zyn::tabfw::not_found(ec_mark("en", "")));
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(1321, &se), 0);
    EXPECT_EQ(se.CNTACKN, 0);
  });
}

TEST_F(EndWork, AParentThatHasEndedIsNotEndedAgainByALateChild) {
  in_db([] {
    params();
    zyn::endrows::add_se(1331, "otto", "", 1);
    zyn::endrows::add_sk(1332, 1331);
    set_state(1332, "SK");
    EXPECT_EQ(ec_mark("en", ""), 0);
    // After the mark the count is 1 of 1, so the counters alone would call for the parent's end.
    // Only its status en holds that back; the same counters with pn below do stack it.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'en' WHERE CN = 1331"), 0);
    EXPECT_EQ(ec_end_parent(), 0);
    EXPECT_TRUE(zyn::peers::stack().empty());
    // A parent still pending is ended (a deleted forwarding send entry
    // deletes its incoming file).
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'pn' WHERE CN = 1331"), 0);
    EXPECT_EQ(ec_end_parent(), 0);
    ASSERT_EQ(zyn::peers::stack().size(), 1u);
    EXPECT_EQ(zyn::peers::stack()[0].params, "1331");
  });
}

TEST_F(EndWork, AMessageSendEntryNotifiesWithoutAFile) {
  in_db([] {
    params("1");
    // The empty file name makes this entry a message, so there is no file to delete and no SE_SENT
    // is logged, but the BB row is still written because params was given "1".
    zyn::endrows::add_se(1211, "otto", "", 1);
    set_state(1211, "SE");
    EXPECT_EQ(ec_SE(), 0);
    EXPECT_EQ(count_rows("BB"), 1);
    // The pattern has no % or _, and an asterisk is an ordinary character to LIKE, so the whole
    // text has to match.
    EXPECT_EQ(count_rows("BB", "MSGTEXTBB LIKE '*>message<*'"), 1);
    EXPECT_EQ(zyn::peers::count("SE_SENT"), 0);
    ETelem et{};
    ASSERT_EQ(getETelemByCnse(1211, &et), 0);
    EXPECT_STREQ(et.STATUSET, "en");
  });
}

// Three outcomes show in STATUSDSN: d when the file was deleted, o when deletion was asked for but
// refused, k when the entry asked to keep it. The user is the account running the test, which has
// just created the files and so may delete them.
TEST_F(EndWork, AFileToDeleteAfterSendingGoesOnlyForAUserAllowedToDeleteIt) {
  const std::string mine = tmp_.file("mine.dat"), theirs = tmp_.file("theirs.dat");
  zyn::test::write_file(mine, "x");
  zyn::test::write_file(theirs, "y");
  const std::string user = zyn::cmdtest::current_user();
  in_db([mine, theirs, user] {
    params();
    zyn::endrows::add_se(1221, user, mine, 1, 0, "D");
    set_state(1221, "SE");
    EXPECT_EQ(ec_SE(), 0);
    VDelem vd{};
    ASSERT_EQ(getVDelemByCn(1221, &vd), 0);
    EXPECT_STREQ(vd.STATUSDSN, "d");
    EXPECT_EQ(zyn::peers::count("SE_SENT"), 1);

    zyn::endrows::add_se(1222, "", theirs, 1, 0, "D");  // an operator's entry
    set_state(1222, "SE");
    EXPECT_EQ(ec_SE(), 0);
    EXPECT_EQ(zyn::peers::count("DSN_DEL_REJECTED"), 1);
    ASSERT_EQ(getVDelemByCn(1222, &vd), 0);
    EXPECT_STREQ(vd.STATUSDSN, "o");

    // Uses the refused file again, now with K, so the final check that it still exists covers both
    // the refusal and the keep.
    zyn::endrows::add_se(1223, user, theirs, 1, 0, "K");
    set_state(1223, "SE");
    EXPECT_EQ(ec_SE(), 0);
    ASSERT_EQ(getVDelemByCn(1223, &vd), 0);
    EXPECT_STREQ(vd.STATUSDSN, "k");
  });
  EXPECT_FALSE(exists(mine));
  EXPECT_TRUE(exists(theirs));
}

// The partner's setting suppresses the response row in QS but not the rest of the end work: the
// report for the incoming file is still written once.
TEST_F(EndWork, APartnerThatNeverWantsResponsesGetsNone) {
  in_db([] {
    params();
    zyn::endrows::add_partner("NEV", "NEVER");
    zyn::endrows::add_ie(1231, "NEV", "", 1);
    ASSERT_EQ(zyn::sql::exec("UPDATE IE SET INFOTYPE = 'M' WHERE CN = 1231"), 0);
    set_state(1231, "IE");
    EXPECT_EQ(ec_IE(), 0);
    EXPECT_EQ(count_rows("QS"), 0);
    ASSERT_EQ(zyn::peers::count("REPORT"), 1);
  });
}

TEST_F(EndWork, TheResponseIsQueuedLocallyOrReadyForTheTransmitterByItsNeighbour) {
  in_db([] {
    params();
    zyn::endrows::add_partner("FAR", "IMMEDIATE");
    zyn::endrows::add_partner("NEAR", "IMMEDIATE");
    // The route decides the new command's status. FAR is reached through HUB, so response 1241
    // becomes fn; NEAR has LOCAL1 as its neighbour, so 1242 becomes qn.
    zyn::peers::routes()["FAR"] = "HUB";
    zyn::peers::routes()["NEAR"] = "LOCAL1";
    for (const auto &[cn, sid] : {std::pair<int32_t, const char *>{1241, "FAR"}, {1242, "NEAR"}}) {
      zyn::endrows::add_ie(cn, sid, "", 1);
      ASSERT_EQ(zyn::sql::exec("UPDATE IE SET INFOTYPE = 'M' WHERE CN = ?", zyn::sql::in(cn)), 0);
      ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'en' WHERE CN = ?", zyn::sql::in(cn)), 0);
      set_state(cn, "IE");
      EXPECT_EQ(ec_IE(), 0);
      QSelem qs{};
      // The response is found by the number of the incoming file but has a command number of its
      // own, and that one leads to its KT row. Priority 30 there comes from QSPRIO in params.
      ASSERT_EQ(getQSelemByCnie(cn, &qs), 0) << cn;
      EXPECT_STREQ(qs.SIDORIG, sid);
      EXPECT_STREQ(qs.SIDDEST, "LOCAL1");
      EXPECT_STREQ(qs.VDSN, "INFILE");
      const KTelem kt = kt_row(qs.CN);
      EXPECT_STREQ(kt.CMDTYPE, "QS");
      EXPECT_EQ(kt.PRIORITY, 30);
      EXPECT_STREQ(kt.STATUS, cn == 1241 ? "fn" : "qn") << cn;
    }
    EXPECT_EQ(zyn::peers::count("NEW_CMD_CREATED"), 2);
  });
}

TEST_F(EndWork, AReceivedFileIsRemovedUnlessDsntempnodelKeepsIt) {
  const std::string gone = tmp_.file("gone.dat"), kept = tmp_.file("kept.dat");
  zyn::test::write_file(gone, "1");
  zyn::test::write_file(kept, "2");
  in_db([gone] {
    params();
    zyn::endrows::add_partner("HLD", "HOLD");
    zyn::endrows::add_ie(1251, "HLD", gone, 1);
    set_state(1251, "IE");
    EXPECT_EQ(ec_IE(), 0);
    VDelem vd{};
    ASSERT_EQ(getVDelemByCn(1251, &vd), 0);
    EXPECT_STREQ(vd.STATUSDSN, "d");
    EXPECT_EQ(count_rows("QS"), 0);  // held: the response comes later
  });
  // The setting is written only after the first block has run, so file 1251 was handled without
  // it. The second block opens the existing database again, because it depends on the partner row
  // stored by the first.
  environment("DSNTEMPNODEL = 'j'\n");
  in_child([kept] {
    open_db();  // parameters and partner as above
    zyn::endrows::add_ie(1252, "HLD", kept, 1);
    set_state(1252, "IE");
    EXPECT_EQ(ec_IE(), 0);
  });
  EXPECT_FALSE(exists(gone));
  EXPECT_TRUE(exists(kept));
}

TEST_F(EndWork, ADeliveryRemovesItsTemporaryFilesCountsAndIsRecorded) {
  const std::string spout = tmp_.file("spout");
  ASSERT_EQ(::mkdir(spout.c_str(), 0770), 0);
  // The job file is found by name: the delivery number padded with zeros to ten digits, here 1262
  // as 0000001262.job in SPOUTDIR.
  const std::string temp = tmp_.file("iz.tmp"), job = spout + "/0000001262.job";
  zyn::test::write_file(temp, "t");
  zyn::test::write_file(job, "j");
  environment("SPOUTDIR = '" + spout + "'\n");
  in_db([temp] {
    params("1");
    zyn::endrows::add_partner("SND", "IMMEDIATE");
    // Two children are expected and one delivery ends, so the count stops at 1 and the parent is
    // not stacked. The count comes from ec_mark, which is called before ec_IZ.
    zyn::endrows::add_ie(1261, "SND", "", 2);
    zyn::endrows::add_iz(1262, 1261, "anna", temp);
    set_state(1262, "IZ");
    EXPECT_EQ(ec_mark("en", ""), 0);
    EXPECT_EQ(ec_IZ(), 0);
    IEelem ie{};
    ASSERT_EQ(getIEelemByCn(1261, &ie), 0);
    EXPECT_EQ(ie.CNTACKN, 1);
    EXPECT_TRUE(zyn::peers::stack().empty());  // one of two children
    EXPECT_EQ(zyn::peers::count("DSN_DELETED"), 2);  // the temporary file and the job file
    EXPECT_EQ(zyn::peers::count("IZ_DELIVERED"), 1);
    EXPECT_EQ(count_rows("BB", "UID = 'anna'"), 1);
    ASSERT_EQ(zyn::peers::stats().size(), 1u);
    const zyn::peers::Stat &s = zyn::peers::stats()[0];
    EXPECT_EQ(s.direction, 0);
    EXPECT_EQ(s.action, "RCV");
    // For a delivery the record's first number is the incoming file and the second the delivery
    // itself.
    EXPECT_EQ(s.cn, 1261);
    EXPECT_EQ(s.cn2, 1262);
    EXPECT_EQ(s.status, "en");
    EXPECT_EQ(s.format, "F80");
    EXPECT_EQ(s.sidorig, "SND");
  });
  EXPECT_FALSE(exists(temp));
  EXPECT_FALSE(exists(job));
}

}  // namespace
