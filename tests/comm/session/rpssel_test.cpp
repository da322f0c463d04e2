// Command selection over real rows: responses before files, priority then
// age, the filter on ready rows, missing files, a suspended partner, the
// reservation, and two sender processes racing for the same ready commands.
#include "comm/session/rpssel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "comm/session/rpscache.h"
#include "core/tables/identity.h"
#include "tests/comm/session/session_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace {

using namespace zyn::stest;
using zyn::test::in_child;

class Selection : public zyn::test::FullInstallation {
 protected:
  void SetUp() override {
    FullInstallation::SetUp();
    file_ = tmp_.path() + "/payload.dat";
    // The file has to exist, since a send job whose file is missing is put back and not handed
    // out.
    zyn::test::write_file(file_, "data\n");
  }
  std::string file_;
};

// Every command the process takes, in order, until none is left.
std::vector<int32_t> take_all() {
  std::vector<int32_t> got;
  int32_t cn = 0;
  // Any result other than RPSSEL_FOUND ends the loop, an error as well as an empty selection.
  // Taking a command also changes its row to "in" with the id of this process, so a second call
  // does not return it again.
  for (int rc; (rc = get_cn_from_db(&cn)) == RPSSEL_FOUND;) got.push_back(cn);
  return got;
}

void as_sender(int32_t zynid) {
  open_db();
  // This id is what a claimed row later carries in ZYNID, by which the tests tell the owner.
  zynid_set(zynid);
  // ASSERT leaves only this helper, not the test that called it, and needs a function returning
  // void.
  ASSERT_EQ(rpsSetSelectSid("PARTNER"), 0);
}

// A sender of PARTNER whose neighbour row is (or is not) suspended, with
// send entry 1 for the send jobs of the test.
void sender_of_partner(int32_t zynid, int16_t suspended = 0) {
  as_sender(zynid);
  // The neighbour row is required even for a partner that is not suspended; without it nothing is
  // handed out.
  add_nk("PARTNER", suspended);
  add_se(1, "otto", "");
}

TEST_F(Selection, ResponsesFirstThenFilesByPriorityThenAge) {
  const std::string f = file_;
  in_child([f] {
    sender_of_partner(501);
    add_sk(10, 1, "PARTNER", f, "fn", 50);
    add_sk(11, 1, "PARTNER", f, "fn", 20);
    add_sk(12, 1, "PARTNER", f, "fn", 20);
    add_qs(13, "PARTNER", "fn", 90);
    add_sk(14, 1, "OTHER", f, "fn", 1);
    // The response 13 leads in spite of its 90. Among the files the lower number goes first, so 11
    // and 12 with 20 come before 10 with 50, and the tie goes to 11, which was added earlier.
    // Command 14 has the best priority of all but belongs to another partner.
    EXPECT_EQ(take_all(), (std::vector<int32_t>{13, 11, 12, 10}));
    for (int32_t cn : {10, 11, 12, 13}) {
      const KTelem kt = kt_row(cn);
      EXPECT_STREQ(kt.STATUS, "in") << cn;
      EXPECT_EQ(kt.ZYNID, 501) << cn;
    }
    EXPECT_STREQ(kt_row(14).STATUS, "fn") << "another partner's command";
  });
}

TEST_F(Selection, OfManyCandidatesOnlyReadyOnesAreConsidered) {
  const std::string f = file_;
  in_child([f] {
    sender_of_partner(502);
    const char *status[] = {"qn", "fn", "pn", "in", "fn", "hn", "qn"};
    // Row 20 + i gets status[i]; "fn" stands at positions 1 and 4, so only 21 and 24 may be taken.
    for (int32_t i = 0; i < 7; ++i) add_sk(20 + i, 1, "PARTNER", f, status[i]);
    EXPECT_EQ(take_all(), (std::vector<int32_t>{21, 24}));
    EXPECT_STREQ(kt_row(20).STATUS, "qn");
    // Row 23 was "in" from the start, as if another process held it, and must not be claimed.
    EXPECT_STREQ(kt_row(23).STATUS, "in");
  });
}

TEST_F(Selection, MissingFileGoesBackQueuedAndIsNotOfferedAgain) {
  const std::string gone = tmp_.path() + "/gone.dat";
  in_child([gone] {
    sender_of_partner(503);
    add_sk(30, 1, "PARTNER", gone);
    // The caller just sees an empty selection. The failed attempt is recorded in the rows instead:
    // status, error code, both counters and the start time.
    EXPECT_TRUE(take_all().empty());
    const KTelem kt = kt_row(30);
    EXPECT_STREQ(kt.STATUS, "qn");
    EXPECT_EQ(kt.ERRORCODE, RPSSEL_ERR_NO_FILE);
    SKelem sk{};
    ASSERT_EQ(getSKelemByCn(30, &sk), 0);
    EXPECT_EQ(sk.CNTSENDATT, 1);
    EXPECT_EQ(sk.CNTRETRY, 1);
    EXPECT_NE(sk.DTBEGSEND[0], '\0');
    // The file is back and the row is made ready again, so the only thing left to hold the command
    // back is that this process has already considered it.
    zyn::test::write_file(gone, "back\n");
    KTelem ready{};
    ready.CN = 30;
    put(ready.STATUS, "fn");
    ASSERT_EQ(updKTStatus(&ready), 0);
    EXPECT_TRUE(take_all().empty()) << "considered once per process";
  });
}

// A send job queued again after an earlier attempt, with or without the
// partner's end-to-end response for it.
struct ConfirmedCase {
  const char *name;
  int32_t attempts;           // CNTSENDATT before the selection
  const char *response;       // the status of a received response (QE) for the job's file, or null
  bool taken;
};
class SentBefore : public Selection, public ::testing::WithParamInterface<ConfirmedCase> {};

TEST_P(SentBefore, IsNotOfferedAgainOnceItsResponseHasCome) {
  const ConfirmedCase c = GetParam();
  const std::string f = file_;
  in_child([f, c] {
    sender_of_partner(508);
    add_sk(60, 1, "PARTNER", f);
    SKelem sk{};
    ASSERT_EQ(getSKelemByCn(60, &sk), 0);
    sk.CNTSENDATT = c.attempts;
    // Sets the attempt counter directly, to stand for earlier sends without running them.
    ASSERT_EQ(updSKBegSend(&sk), 0);
    if (c.response != nullptr) {
      add_kt(61, "QE", c.response, 50);
      QEelem qe{};
      qe.CN = 61;
      put(qe.SIDNEIGHB, "PARTNER");
      put(qe.SIDORIG, "PARTNER");
      // Destination, file name and date are copied from the job's own row, so that the response
      // refers to exactly this file.
      put(qe.SIDDEST, sk.SIDDEST);
      put(qe.VDSN, sk.VDSN);
      put(qe.DTAVAIL, sk.DTAVAIL);
      ASSERT_EQ(insQEelem(&qe), 0);
    }
    EXPECT_EQ(take_all(), c.taken ? std::vector<int32_t>{60} : std::vector<int32_t>{});
    EXPECT_STREQ(kt_row(60).STATUS, c.taken ? "in" : "fn") << "a job not taken is left to its response";
  });
}
// A response holds the job back only if the job was sent before and the response has not ended:
// one attempt with "qn" or two with "an" block it, while "en", no response, or zero attempts let
// it be taken.
INSTANTIATE_TEST_SUITE_P(Attempts, SentBefore,
                         ::testing::Values(ConfirmedCase{"OnceWithResponse", 1, "qn", false},
                                           ConfirmedCase{"TwiceWithResponseBeingHandled", 2, "an", false},
                                           ConfirmedCase{"OnceWithoutResponse", 1, nullptr, true},
                                           ConfirmedCase{"OnceWithAResponseThatEnded", 1, "en", true},
                                           ConfirmedCase{"NeverSentWithResponse", 0, "qn", true}),
                         zyn::test::NamedCase());

TEST_F(Selection, SuspendedPartnerLeavesItsCommandsSuspended) {
  const std::string f = file_;
  in_child([f] {
    sender_of_partner(504, 1);
    add_sk(40, 1, "PARTNER", f);
    add_qs(41, "PARTNER");
    EXPECT_TRUE(take_all().empty());
    // Both rows are changed to "sn", not merely passed over, and this holds for the response as
    // for the file.
    EXPECT_STREQ(kt_row(40).STATUS, "sn");
    EXPECT_STREQ(kt_row(41).STATUS, "sn");
  });
}

TEST_F(Selection, PartnerWithoutNeighbourRowGetsNothing) {
  const std::string f = file_;
  in_child([f] {
    // sender_of_partner() cannot be used here, because it would add the very row that must be
    // missing. Unlike with a suspended partner, the command keeps its "fn".
    as_sender(505);
    add_se(1, "otto", "");
    add_sk(45, 1, "PARTNER", f);
    EXPECT_TRUE(take_all().empty());
    EXPECT_STREQ(kt_row(45).STATUS, "fn");
  });
}

TEST_F(Selection, ReservationIsHandedOutOnceOrGivenBack) {
  const std::string f = file_;
  in_child([f] {
    sender_of_partner(506);
    add_sk(50, 1, "PARTNER", f);
    add_sk(51, 1, "PARTNER", f);
    ASSERT_EQ(rpoCnAvailable(), 1);
    // A second query must return the reservation already held. If it searched again, 51 would be
    // claimed as well and 50 lost from view.
    ASSERT_EQ(rpoCnAvailable(), 1) << "still the same reservation";
    EXPECT_STREQ(kt_row(51).STATUS, "fn") << "no second search";
    int32_t cn = 0;
    ASSERT_EQ(rpoGetNextCn(&cn), RPSSEL_FOUND);
    EXPECT_EQ(cn, 50);
    ASSERT_EQ(rpoCnAvailable(), 1);
    ASSERT_EQ(rpoRequeueCn(), 0);
    // Giving the reservation back leaves 51 at "qn", which is not a ready status, so the next
    // request finds nothing.
    EXPECT_STREQ(kt_row(51).STATUS, "qn");
    EXPECT_EQ(rpoGetNextCn(&cn), RPSSEL_NONE);
    EXPECT_EQ(rpoRequeueCn(), 0) << "nothing reserved";
  });
}

TEST_F(Selection, EndingSessionSelectsNothing) {
  const std::string f = file_;
  in_child([f] {
    sender_of_partner(507);
    add_sk(55, 1, "PARTNER", f);
    rpsSetSessionEnding(1);
    int32_t cn = 0;
    // The flag is checked before a command is considered. Otherwise 55 would be marked as seen by
    // this process and the call after clearing the flag could not find it.
    EXPECT_EQ(get_cn_from_db(&cn), RPSSEL_NONE);
    rpsSetSessionEnding(0);
    EXPECT_EQ(get_cn_from_db(&cn), RPSSEL_FOUND);
    EXPECT_EQ(cn, 55);
  });
}

// Two sender processes of the same partner start together on the same
// ready commands: each command is taken by exactly one of them.
TEST_F(Selection, TwoSendersClaimDisjointSets) {
  constexpr int32_t kFirst = 100, kCount = 24;
  const std::string f = file_;
  // The rows are written in a child, so the parent that starts the two senders does not open the
  // database itself.
  in_child([f] {
    open_db();
    add_nk("PARTNER", 0);
    add_se(1, "otto", "");
    for (int32_t i = 0; i < kCount; ++i) add_sk(kFirst + i, 1, "PARTNER", f);
  });
  zyn::test::Pipe go_a, go_b;
  const std::string out_a = tmp_.path() + "/a.txt", out_b = tmp_.path() + "/b.txt";
  // The pipe is captured by reference and must outlive the sender; both pipes stay in the test
  // body until the two processes have been waited for.
  auto sender = [](const zyn::test::Pipe &go, int32_t zynid, const std::string &out) {
    return zyn::test::spawn([&go, zynid, out] {
      open_db();
      zynid_set(zynid);
      // All preparation comes before the wait, so that after the signal the senders compete over
      // the selection and not over their start-up. Exit code 2 makes the wait_for() check fail.
      if (rpsSetSelectSid("PARTNER") != 0 || go.wait() == 0) return 2;
      std::string text;
      for (int32_t cn : take_all()) text += std::to_string(cn) + "\n";
      // The two senders share no memory with the test, so each hands over its result as a file
      // with one number per line.
      zyn::test::write_file(out, text);
      return 0;
    });
  };
  const pid_t a = sender(go_a, 601, out_a), b = sender(go_b, 602, out_b);
  go_a.signal();
  go_b.signal();
  ASSERT_EQ(zyn::test::wait_for(a), 0);
  ASSERT_EQ(zyn::test::wait_for(b), 0);
  std::set<int32_t> got_a, got_b;
  // Empty lines are skipped because stoi throws on an empty string.
  for (const auto &l : zyn::test::lines_of(zyn::test::read_file(out_a)))
    if (!l.empty()) got_a.insert(std::stoi(l));
  for (const auto &l : zyn::test::lines_of(zyn::test::read_file(out_b)))
    if (!l.empty()) got_b.insert(std::stoi(l));
  std::vector<int32_t> both;
  // set_intersection needs sorted input, which a std::set provides.
  std::set_intersection(got_a.begin(), got_a.end(), got_b.begin(), got_b.end(), std::back_inserter(both));
  EXPECT_TRUE(both.empty()) << "taken twice: " << both.size();
  // With no command in both sets, a sum of 24 means that none was left over. How the 24 are
  // divided is open; one sender may even take all of them.
  EXPECT_EQ(got_a.size() + got_b.size(), static_cast<size_t>(kCount));
  in_child([got_a] {
    open_db();
    for (int32_t i = 0; i < kCount; ++i) {
      const KTelem kt = kt_row(kFirst + i);
      EXPECT_STREQ(kt.STATUS, "in") << kFirst + i;
      // The owner stored in the row must be the process that reported the command, so a claim
      // overwritten by the other sender would show here.
      EXPECT_EQ(kt.ZYNID, got_a.count(kFirst + i) != 0 ? 601 : 602) << kFirst + i;
    }
  });
}

}  // namespace
