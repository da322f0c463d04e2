// The sender's start and end of a file over the real engine: the restart
// position offered in SFID by format and counters, the position the partner
// accepts, the statuses made of SFNA and EFNA, the turn asked for in EFPA,
// and failed requests.
#include "comm/session/rpsfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/session/rpsjob.h"
#include "tests/comm/session/sender_session.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

using namespace zyn::sndtest;
using zyn::test::in_child;
using zyn::test::MemLine;

using Steps = std::vector<std::string>;

class FileStart : public zyn::test::FullInstallation {};

// A job of format recf with the SK counters, prepared by send_SK in an
// established session (restart negotiated or not).
void prepare(const char *recf, int32_t records, int64_t bytes, bool restart) {
  // The order matters: the partner and the job must be there before take and rpsssk work on them,
  // and the session carries the restart agreement that the offer depends on.
  add_partner();
  fresh_sender();
  Job j;
  j.path = "/data/file.dat";
  j.recfm = recf;
  j.vftyp = "V";
  j.maxrecl = 80;
  j.cntrecord = records;
  j.cntbyte = bytes;
  add_job(j);
  take(j.cn);
  open_session(restart);
  // The ASSERT form returns from the function, which must therefore be void. Commands pushed up to
  // here are then drained, so a test sees only those of its own request.
  ASSERT_EQ(rpsssk(), 0);
  (void)drain();
}

struct RestartCase {
  const char *name;
  const char *recf;
  int32_t records;
  int64_t bytes;
  bool restart;
  int64_t accept;  // -1: what is offered
  // F and V offer the record count, U and T the bytes in whole kilobytes: 10239 / 1024 gives 9 and
  // 10240 gives 10. Without an agreed restart the offer is 0, whatever the counters hold.
  int64_t offered;
  int32_t accepted;
};
class RestartOffer : public FileStart, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartOffer, FollowsTheFormatsUnit) {
  const RestartCase c = GetParam();
  in_child([&] {
    open_db();
    MemLine line;
    prepare(c.recf, c.records, c.bytes, c.restart);
    // Created after prepare and before the request, so that it is there to answer the start of the
    // file.
    Partner partner(line, accept_at(c.accept));
    EXPECT_EQ(rpsosd(), 0);
    // The offer is read at the partner's end and the accepted position at the sender's. In the row
    // offering 40 and accepting 30 the sender must keep the 30.
    EXPECT_EQ(partner.offered, c.offered);
    EXPECT_EQ(rpsAcceptedRestart(), c.accepted);
    EXPECT_EQ(drain(), Steps{}) << "an accepted start pushes nothing";
  });
}

INSTANTIATE_TEST_SUITE_P(Table, RestartOffer,
                         ::testing::Values(RestartCase{"RecordsAcceptedLower", "F", 40, 3200, true, 30, 40, 30},
                                           RestartCase{"VariableRecords", "V", 12, 0, true, -1, 12, 12},
                                           RestartCase{"BytesJustBelowTenKilobytes", "U", 0, 10239, true, -1, 9, 9},
                                           RestartCase{"BytesOfTenKilobytes", "U", 0, 10240, true, -1, 10, 10},
                                           RestartCase{"TextInKilobytes", "T", 5, 3072, true, 2, 3, 2},
                                           RestartCase{"NotAgreed", "F", 40, 99999, false, -1, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct AnswerCase {
  const char *name;
  Script script;
  // The refusal's text is taken apart and turned round: "03Y" becomes "SFNA Y 3", with the flag in
  // front and the number without its leading zero.
  Steps after_start;
  Steps after_close;
};
class Answers : public FileStart, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, BecomeTheNextStep) {
  const AnswerCase c = GetParam();
  in_child([&] {
    open_db();
    MemLine line;
    prepare("U", 0, 0, false);
    Partner partner(line, c.script);
    // A refusal is not an error of the call: rpsosd returns 0 for a refused start as well, and the
    // outcome is found in the pushed commands.
    EXPECT_EQ(rpsosd(), 0);
    EXPECT_EQ(drain(), c.after_start);
    // After a refused start there is no open file to close, so the test ends here and after_close
    // stays empty in those rows.
    if (!c.after_start.empty()) return;
    EXPECT_EQ(rpsocl(), 0);
    EXPECT_EQ(drain(), c.after_close);
  });
}

INSTANTIATE_TEST_SUITE_P(Table, Answers,
                         ::testing::Values(AnswerCase{"SfnaWithRetry", refuse_start("03Y"), {"status|SFNA Y 3"}, {}},
                                           AnswerCase{"SfnaWithoutRetry", refuse_start("03N"), {"status|SFNA N 3"}, {}},
                                           AnswerCase{"Efna", refuse_end("07"), {}, {"status|EFNA 7"}},
                                           AnswerCase{"EfpaKeepingTheTurn", Script{}, {}, {}},
                                           AnswerCase{"EfpaAskingForTheTurn", ask_turn(), {}, {"O_EFPACD| "}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileStart, FailedStartRequestIsASendError) {
  in_child([] {
    open_db();
    MemLine line;
    prepare("U", 0, 0, false);
    Partner partner(line, Script{});
    // Set only after the session is up, so that the start request is the one that meets the
    // failing line.
    line.fail_send(99);
    EXPECT_EQ(rpsosd(), 0);
    // The failure reaches the caller through the command stack alone, as the return value above is
    // still 0.
    EXPECT_EQ(drain(), Steps{"status|SEND_ERROR"});
  });
}

TEST_F(FileStart, FailedCloseRequestIsACloseError) {
  in_child([] {
    open_db();
    MemLine line;
    prepare("U", 0, 0, false);
    Partner partner(line, Script{});
    ASSERT_EQ(rpsosd(), 0);
    // The start has gone through on a working line, so only the close can fail. The command then
    // differs from that of a failed start: CLOSEFILE_ERROR, not SEND_ERROR.
    line.fail_send(99);
    EXPECT_EQ(rpsocl(), 0);
    EXPECT_EQ(drain(), Steps{"status|CLOSEFILE_ERROR"});
  });
}

TEST_F(FileStart, CloseSendsTheCachedCounts) {
  in_child([] {
    open_db();
    MemLine line;
    // The counters begin at 7 and 560 and are changed after the start. An end of file built from
    // the values at the start would show these old numbers.
    prepare("F", 7, 560, false);
    Partner partner(line, Script{});
    ASSERT_EQ(rpsosd(), 0);
    int32_t records = 12;
    int64_t bytes = 960;
    // The value is handed over by address, so the width of the variable matters: 32 bits for the
    // records, 64 bits for the bytes, as in the job.
    ASSERT_EQ(rpscch(RPSCCH_SET, RPS_SK_CNTRECORD, &records, 0), 0);
    ASSERT_EQ(rpscch(RPSCCH_SET, RPS_SK_CNTBYTE, &bytes, 0), 0);
    ASSERT_EQ(rpsocl(), 0);
    // Nine digits hold the 12 records and twelve digits the 960 bytes, which are the values set in
    // the cache just above.
    EXPECT_EQ(partner.efid, "T000000012000000000960");
  });
}

// The EERP of a QS row; a request that fails becomes a send error.
struct EerpCase {
  const char *name;
  bool line_fails;
  Steps steps;
};
class EerpRequest : public FileStart, public ::testing::WithParamInterface<EerpCase> {};

TEST_P(EerpRequest, CarriesTheQsRow) {
  const EerpCase c = GetParam();
  in_child([&] {
    open_db();
    add_partner();
    fresh_sender();
    add_response(70, "ORDERS", "2026/12/31 23:59:58");
    // The same number 70 ties this to the response row added before; no file job is made in this
    // test.
    take(70);
    MemLine line;
    open_session(false);
    Partner partner(line, Script{});
    if (c.line_fails) line.fail_send(99);
    EXPECT_EQ(rpsoee(), 0);
    // As with the file requests, the call returns 0 either way, and only the pushed command tells
    // the failed line from the answered one.
    EXPECT_EQ(drain(), c.steps);
    if (!c.line_fails) {
      // Asserted and not just expected, because substr throws when its start lies beyond the end
      // of a shorter string.
      ASSERT_EQ(partner.eerp.size(), 106u);
      EXPECT_EQ(partner.eerp.substr(0, 7), "EORDERS");
      // The row's "2026/12/31 23:59:58" is sent as twelve digits: the year loses its century, and
      // slashes, blank and colons are dropped.
      EXPECT_EQ(partner.eerp.substr(36, 12), "261231235958");
      EXPECT_EQ(partner.eerp.substr(56, 12), "O0013PARTNER");
      EXPECT_EQ(partner.eerp.substr(81, 11), "O0013LOCAL1");
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Table, EerpRequest,
                         ::testing::Values(EerpCase{"Answered", false, {}},
                                           EerpCase{"LineFails", true, {"status|SEND_ERROR"}}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
