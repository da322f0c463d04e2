// Tests of the pass over half-done command ends: which parents it ends (a
// send entry or incoming file in "pn" whose count is complete, a delivery
// made and waiting for its end, a send job whose end-to-end response has
// ended or is gone) and which it leaves (a count still open, an ended
// parent, an end request waiting, a delivery still to be made, a response
// still to run, a job queued again), the delete of an incoming file whose
// forwarding was deleted, and the pass that runs only when an end failed.
#include "core/monsvc/endrecover.h"

#include <functional>
#include <string>
#include <vector>

#include "core/monsvc/cmdendreq.h"
#include "core/monsvc/end_rows.h"
#include "core/monsvc/peer_doubles.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::montest;

void counts(const char *table, int32_t cn, int32_t acked) {
  const std::string sql = std::string("UPDATE ") + table + " SET CNTACKN = ? WHERE CN = ?";
  ASSERT_EQ(zyn::sql::exec(sql.c_str(), zyn::sql::in(acked, cn)), 0);
}
void set_status(int32_t cn, const char *status) {
  ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = ? WHERE CN = ?", zyn::sql::in(status, cn)), 0);
}
// Send job 1432 of send entry 1431, matched with response 1433.
void matched_job(const char *job) {
  zyn::endrows::add_se(1431, "otto", "", 1);
  zyn::endrows::add_sk(1432, 1431);
  set_status(1432, job);
  ASSERT_EQ(zyn::sql::exec("UPDATE SK SET CNQE = 1433 WHERE CN = 1432"), 0);
}

struct PassCase {
  const char *name;
  std::function<void()> rows;
  std::vector<std::string> pushed;  // "end_cmd <cn>", in push order
};
const PassCase kPasses[] = {
    {"SendEntryWhoseJobsHaveAllEndedEnds",
     [] {
       zyn::endrows::add_se(1401, "otto", "", 2);
       set_status(1401, "pn");
       counts("SE", 1401, 2);
     },
     {"end_cmd 1401"}},
    {"SendEntryStillWaitingForAJobStays",
     [] {
       zyn::endrows::add_se(1401, "otto", "", 2);
       set_status(1401, "pn");
       counts("SE", 1401, 1);
     },
     {}},
    {"SendEntryThatHasEndedStays",
     [] {
       zyn::endrows::add_se(1401, "otto", "", 2);
       set_status(1401, "en");
       counts("SE", 1401, 2);
     },
     {}},
    {"SendEntryWithAnEndRequestWaitingIsLeftToIt",
     [] {
       zyn::endrows::add_se(1401, "otto", "", 1);
       set_status(1401, "pn");
       counts("SE", 1401, 1);
       ECelem ec{};
       ec.CN = 1499;
       ec.CNCMD = 1401;
       ec.STATUSCN[0] = 'd';
       ASSERT_EQ(insECelem(&ec), 0);
     },
     {}},
    {"IncomingFileWhoseDeliveriesHaveEndedEnds",
     [] {
       zyn::endrows::add_ie(1411, "SND", "", 2);
       counts("IE", 1411, 2);
     },
     {"end_cmd 1411"}},
    {"IncomingFileWaitingForADeliveryStays",
     [] {
       zyn::endrows::add_ie(1411, "SND", "", 2);
       counts("IE", 1411, 1);
     },
     {}},
    {"DeliveryMadeAndWaitingForItsEndEnds",
     [] {
       zyn::endrows::add_ie(1461, "SND", "", 1);
       zyn::endrows::add_iz(1462, 1461, "anna");  // "pn": delivered
     },
     {"end_cmd 1462"}},
    {"DeliveryWithAnEndRequestWaitingIsLeftToIt",
     [] {
       zyn::endrows::add_ie(1461, "SND", "", 1);
       zyn::endrows::add_iz(1462, 1461, "anna");
       ASSERT_EQ(rpxec(1462, "e", " ", ""), 0);
     },
     {}},
    {"DeliveryStillToBeMadeStays",
     [] {
       zyn::endrows::add_ie(1461, "SND", "", 1);
       zyn::endrows::add_iz(1462, 1461, "anna");
       set_status(1462, "qn");
     },
     {}},
    {"SendJobWhoseResponseHasEndedEnds",
     [] {
       matched_job("pn");
       add_kt(1433, "QE", "en");
     },
     {"end_cmd 1432"}},
    {"HeldTestModeJobWhoseResponseHasEndedEnds",
     [] {
       matched_job("ht");
       add_kt(1433, "QE", "dn");
     },
     {"end_cmd 1432"}},
    {"SendJobWhoseResponseIsGoneEnds", [] { matched_job("yn"); }, {"end_cmd 1432"}},
    {"SendJobWhoseResponseIsStillToRunStays",
     [] {
       matched_job("pn");
       add_kt(1433, "QE", "qn");
     },
     {}},
    {"SendJobQueuedAgainStays",
     [] {
       matched_job("qn");
       add_kt(1433, "QE", "en");
     },
     {}},
    {"SendJobThatHasEndedStays",
     [] {
       matched_job("en");
       add_kt(1433, "QE", "en");
     },
     {}},
};
class Pass : public MonTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(Pass, EndsWhatItsChildrenLeftUndone) {
  const PassCase &c = GetParam();
  in_db([&c] {
    c.rows();
    EXPECT_EQ(rpm_finish_ends(), static_cast<int>(c.pushed.size()));
    std::vector<std::string> got;
    for (const zyn::peers::Pushed &p : zyn::peers::stack()) got.push_back(p.name + " " + p.params);
    EXPECT_EQ(got, c.pushed);
    EXPECT_EQ(zyn::peers::count("REPORT"), static_cast<int>(c.pushed.size()));
  });
}
INSTANTIATE_TEST_SUITE_P(Tables, Pass, ::testing::ValuesIn(kPasses), zyn::test::NamedCase{});

TEST_F(MonTest, AnIncomingFileWhoseForwardingWasDeletedIsDeleted) {
  in_db([] {
    zyn::endrows::add_ie(1421, "SND", "", 1);
    counts("IE", 1421, 1);
    zyn::endrows::add_se(1422, "", "", 1, 1421);
    set_status(1422, "dn");
    EXPECT_EQ(rpm_finish_ends(), 1);
    EXPECT_TRUE(zyn::peers::stack().empty());
    ECelem ec{};
    ASSERT_EQ(getECelemByCncmd(1421, &ec), 0);  // the request of a delete
    EXPECT_STREQ(ec.STATUSCN, "d");
    EXPECT_STREQ(kt_row(1421).STATUS, "pn");
  });
}

TEST_F(MonTest, ThePassIsDueOnlyAfterAnEndFailed) {
  in_db([] {
    zyn::endrows::add_se(1451, "otto", "", 1);
    set_status(1451, "pn");
    counts("SE", 1451, 1);
    EXPECT_EQ(rpm_finish_ends_due(), 0);
    rpm_ends_unfinished();
    EXPECT_EQ(rpm_finish_ends_due(), 1);
    EXPECT_EQ(rpm_finish_ends_due(), 0);  // done until the next failure
    EXPECT_EQ(zyn::peers::stack().size(), 1u);
  });
}

}  // namespace
