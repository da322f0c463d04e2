// Tests of received end-to-end responses at the monitor: the send job a
// response confirms ends when it was sent and waits (or was queued again
// after an attempt), a response for a job still in transmission waits for
// the end of the transmission, a job never sent waits for a later response
// (998), an ended job is left, a response from another neighbour ends
// nothing, and a response for a file this station passed on goes on towards
// its originator.
#include "server/mon/moneerp.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/monsvc/cmdstack.h"
#include "core/tables/qsqe.h"
#include "core/tables/sk.h"
#include "server/mon/mondisp.h"
#include "server/mon/mon_fixture.h"
#include "server/mon/rcv_rows.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::rcvtest;
using zyn::montest::MonTest;
using zyn::montest::with_db;

// The send job 700 of a local SEND to PARTNER2 through neighbour PARTNER,
// in state st; cnie: the incoming file it forwarded (0 for a local send).
void add_send_job(const char *st, int32_t cnie = 0, int32_t attempts = 0) {
  add_cmd(700, "SK", st);
  SKelem sk{};
  sk.CN = 700;
  sk.CNTSENDATT = attempts;
  sk.CNSE = 699;
  put(sk.SIDNEIGHB, "PARTNER");
  put(sk.SIDDEST, "PARTNER2");
  put(sk.VDSN, "ORDERS");
  put(sk.DTAVAIL, "2024/03/01 09:00:00");
  ASSERT_EQ(insSKelem(&sk), 0);
  ETelem et{};
  put(et.UID, "anna");
  put(et.CID, " ");
  put(et.SIDDEST, "PARTNER2");
  et.CNSE = 699;
  et.CNSK = 700;
  et.CNIE = cnie;
  put(et.STATUSET, "qn");
  ASSERT_EQ(insETelem(&et), 0);
}

// The response 710 from neighbour neighb for that file; orig its originator.
void add_response(const char *neighb, const char *orig = "LOCAL1") {
  add_cmd(710, "QE", "an");
  QEelem qe{};
  qe.CN = 710;
  put(qe.SIDNEIGHB, neighb);
  put(qe.SIDORIG, orig);
  put(qe.SIDDEST, "PARTNER2");
  put(qe.VDSN, "ORDERS");
  put(qe.DTAVAIL, "2024/03/01 09:00:00");
  ASSERT_EQ(insQEelem(&qe), 0);
}

// The internal commands pushed, last pushed first ("end_cmd 700" ...).
std::vector<std::string> stack() {
  std::vector<std::string> out;
  for (;;) {
    char name[RPXCMD_NAME_SIZE] = "";
    char params[RPXCMD_PARAMS_SIZE] = "";
    int16_t prio = 0;
    const int rc = rpmcmd(POP, name, &prio, params);
    if (rc != 0 && rc != LPSTR_LAST) break;
    out.push_back(std::string(name) + " " + params);
    if (rc == LPSTR_LAST) break;
  }
  return out;
}

int16_t error_of(int32_t cn) {
  KTelem kt{};
  return getKTelemByCn(cn, &kt) == 0 ? kt.ERRORCODE : -1;
}

struct JobCase {
  const char *name;
  const char *job_status;
  const char *neighb;        // the response's neighbour
  bool job_ended;            // end_cmd pushed for the send job
  const char *status_after;  // the send job's status afterwards
  int16_t error;             // the response's ERRORCODE
  int32_t attempts;          // the send job's CNTSENDATT
  bool later;                // the response comes back later ("qn") instead of ending
};
const JobCase kJobs[] = {
    {"WaitingJobEnds", "yn", "PARTNER", true, "yn", 0, 1, false},
    {"SentJobEnds", "pn", "PARTNER", true, "pn", 0, 1, false},
    {"HeldJobEnds", "hn", "PARTNER", true, "hn", 0, 1, false},
    {"TestModeJobEnds", "pt", "PARTNER", true, "pt", 0, 1, false},
    {"JobQueuedAgainAfterAnAttemptWaitsForTheResponse", "fn", "PARTNER", false, "yn", 0, 1, true},
    {"JobDueAgainAfterAnAttemptWaitsForTheResponse", "qn", "PARTNER", false, "yn", 0, 2, true},
    {"JobNeverSentWaitsForALaterResponse", "fn", "PARTNER", false, "yn", EERP_ERR_NOT_PENDING, 0, false},
    {"JobInTransmissionKeepsTheResponseForItsEnd", "in", "PARTNER", false, "in", 0, 1, true},
    {"TestModeJobInTransmissionKeepsTheResponse", "it", "PARTNER", false, "it", 0, 1, true},
    {"ResponseFromAnotherNeighbourEndsNothing", "pn", "STRANGER", false, "pn", EERP_ERR_NOT_PENDING, 1, false},
};
class ResponseForOwnFile : public MonTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(ResponseForOwnFile, EndsOnlyAWaitingJobOfTheRightNeighbour) {
  const JobCase c = GetParam();
  with_db([&] {
    add_send_job(c.job_status, 0, c.attempts);
    add_response(c.neighb);
    EXPECT_EQ(rpmrcv("execqe", "710"), 0);
    const std::vector<std::string> pushed = stack();
    std::vector<std::string> want;
    if (!c.later) want.push_back("end_cmd 710");
    if (c.job_ended) want.push_back("end_cmd 700");
    EXPECT_EQ(pushed, want);
    EXPECT_EQ(status(700), c.status_after);
    EXPECT_EQ(error_of(710), c.error);
    SKelem sk{};
    ASSERT_EQ(getSKelemByCn(700, &sk), 0);
    EXPECT_EQ(sk.CNQE, c.job_ended ? 710 : 0);
    if (!c.later) return;
    // The response comes back; the next round ends a job that waits now.
    EXPECT_EQ(status(710), "qn");
    KTelem claimed{};
    claimed.CN = 710;
    put(claimed.STATUS, "an");
    ASSERT_EQ(updKTStatus(&claimed), 0);
    EXPECT_EQ(rpmrcv("execqe", "710"), 0);
    const std::vector<std::string> ends{"end_cmd 710", "end_cmd 700"};
    EXPECT_EQ(stack(), c.status_after[0] == 'y' ? ends : std::vector<std::string>());
  });
}
INSTANTIATE_TEST_SUITE_P(Jobs, ResponseForOwnFile, ::testing::ValuesIn(kJobs), zyn::test::NamedCase{});

TEST_F(MonTest, ResponseForAnEndedJobOnlyEndsItself) {
  with_db([] {
    add_send_job("en");
    add_response("PARTNER");
    EXPECT_EQ(dispatch_execqe("710"), 0);
    EXPECT_EQ(stack(), (std::vector<std::string>{"end_cmd 710"}));
    EXPECT_EQ(status(700), "en");
  });
}

TEST_F(MonTest, ResponseForALocalFileWithoutSendJobEndsWithoutPassingOn) {
  with_db([] {
    add_station("VIRT", "V");
    add_response("PARTNER", "VIRT");
    EXPECT_EQ(dispatch_execqe("710"), 0);
    EXPECT_EQ(stack(), (std::vector<std::string>{"end_cmd 710"}));
    EXPECT_EQ(error_of(710), 0);
    EXPECT_TRUE(commands("QS").empty());
  });
}

TEST_F(MonTest, ResponseForAForwardedFileGoesOnTowardsTheOriginator) {
  with_db([] {
    ASSERT_EQ(zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES('ORIGIN', 'UPSTREAM', 1)"), 0);
    add_send_job("pn", 650);
    add_response("PARTNER", "ORIGIN");
    EXPECT_EQ(dispatch_execqe("710"), 0);
    const std::vector<KTelem> qs = commands("QS");
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_STREQ(qs[0].STATUS, "fn");
    QSelem row{};
    ASSERT_EQ(getQSelemByCn(qs[0].CN, &row), 0);
    EXPECT_EQ(row.CNQE, 710);
    EXPECT_STREQ(row.SIDNEIGHB, "UPSTREAM");
    EXPECT_STREQ(row.SIDORIG, "ORIGIN");
    EXPECT_STREQ(row.VDSN, "ORDERS");
    EXPECT_EQ(stack(), (std::vector<std::string>{"end_cmd 710"}));
    EXPECT_EQ(status(700), "pn");  // the forwarding job ends with its own response
  });
}

TEST_F(MonTest, ResponseWithoutARouteToItsOriginatorStaysClaimed) {
  with_db([] {
    add_response("PARTNER", "NOWHERE");
    EXPECT_EQ(dispatch_execqe("710"), 99);
    EXPECT_TRUE(stack().empty());
    EXPECT_TRUE(commands("QS").empty());
    EXPECT_EQ(status(710), "an");
  });
}

TEST_F(MonTest, UnknownResponseNumberFails) {
  with_db([] {
    EXPECT_EQ(dispatch_execqe("4242"), 99);
    EXPECT_EQ(dispatch_execqe("x"), 99);
    EXPECT_TRUE(stack().empty());
  });
}

}  // namespace
