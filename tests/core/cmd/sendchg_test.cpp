// SEND /DELETE, /HOLD, /RELEASE, /INCREASE and /LOWER of an existing send
// entry: found by CMDID or by DSN and SID, the access rules, the redirection
// to the entry's only send job, and the priority steps.
#include "core/cmd/sendcmd.h"

#include <string>

#include "core/tables/okecbb.h"
#include "send_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::sendtest;

class SendChange : public SendTest {};

// Creates a send entry of the current user to PART1; its number.
int32_t create(const std::string &file, const std::string &more = "") {
  // SEND leaves the number of the entry it made in zyncmd_last_cn, and it is copied out here
  // before a later command replaces it. EXPECT is used because a fatal ASSERT cannot stand in a
  // function that returns a value; after a failed SEND the caller still gets whatever number is
  // there.
  Reply r;
  EXPECT_EQ(run("SEND DSN='" + file + "' " + more + " (SID=PART1)", r), 0) << r.text();
  return zyncmd_last_cn;
}

// Makes n an entry in "pn" with one send job j in the job status.
void with_job(int32_t n, int32_t j, const char *job_status) {
  // Builds the job by writing rows directly: the entry goes to "pn", its job count rises, and the
  // job gets an SK row and a KT row under the number j. A failed ASSERT leaves this helper but not
  // the test that called it.
  ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'pn' WHERE CN = ?", zyn::sql::in(n)), 0);
  // The count is raised, not set to 1, so a second call for the same entry adds a second job, as
  // the test with jobs 7000 and 7001 needs.
  ASSERT_EQ(zyn::sql::exec("UPDATE SE SET CNTSK = CNTSK + 1 WHERE CN = ?", zyn::sql::in(n)), 0);
  SKelem sk = zyn::test::sk_row(j, n, "", "PART1", "OUT.DAT", "");
  std::strcpy(sk.CODE, "X");
  sk.CNTSENDATT = 3;
  ASSERT_EQ(insSKelem(&sk), 0);
  add_kt(j, "SK", job_status);
}

TEST_F(SendChange, NamingTheEntry) {
  as_user("U", [](const std::string &file) {
    Reply r;
    EXPECT_EQ(run("SEND /DELETE CMDID=0", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: invalid CMDID 0.\nCMDID takes the number of an existing command of the kind this command works on.");
    // Number 5000 exists in KT but with the type "IE", so the refusal shows that the lookup by
    // number also checks the kind of command.
    add_kt(5000, "IE", "qn");
    EXPECT_EQ(run("SEND /DELETE CMDID=5000", r), 99);  // no send entry
    EXPECT_EQ(r.text(),
              "No such send request, or no such recipient of it.\nSEND: no send entry has the number 5000; the "
              "operator listings show the send entries with their numbers.");
    EXPECT_EQ(run("SEND /HOLD (SID=PART1)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: parameter DSN is missing.");
    EXPECT_EQ(run("SEND /HOLD DSN='" + file + "'", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: no recipient is given.");
    EXPECT_EQ(run("SEND /HOLD DSN='" + file + "' (SID=PART1) (SID=PART2)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: only one recipient may be given.");
    // A recipient group is present here but names no station, so the reply is about the missing
    // SID and not about a missing recipient.
    EXPECT_EQ(run("SEND /HOLD DSN='" + file + "' (DSNNEW=X)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: parameter SID is missing.");
    EXPECT_EQ(run("SEND /HOLD DSN='" + file + "' (SID=PART1)", r), 99);  // none yet
    EXPECT_EQ(r.text(), "Command SEND: no single send entry matches the file and the recipient.");

    const int32_t first = create(file);
    ASSERT_EQ(run("SEND /HOLD DSN='" + file + "' (SID=PART1)", r), 0) << r.text();
    EXPECT_EQ(zyncmd_last_cn, first);
    EXPECT_STREQ(kt_of(first).STATUS, "hn");
    EXPECT_STREQ(kt_of(first).HELDBY, "U");
    ASSERT_EQ(run("SEND /RELEASE DSN='" + file + "' (SID=PART1)", r), 0) << r.text();
    EXPECT_STREQ(kt_of(first).STATUS, "qn");
    ASSERT_EQ(run("SEND /LOWER DSN='" + file + "' (SID=PART1)", r), 0) << r.text();
    // Lowering adds to the number: the entry starts at 50, and one step of 5 gives 55.
    EXPECT_EQ(kt_of(first).PRIORITY, 55);
    EXPECT_EQ(run("SEND /LOWER DSN='" + file + "' (SID=PART2)", r), 99);  // another recipient
    (void)create(file);
    // Two entries now match the same file and recipient. The command must refuse rather than pick
    // one, and the first entry must stay in "qn".
    EXPECT_EQ(run("SEND /HOLD DSN='" + file + "' (SID=PART1)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: no single send entry matches the file and the recipient.");
    EXPECT_STREQ(kt_of(first).STATUS, "qn");
    // Two entries still match, but once the first has ended the reply is about its state and no
    // longer about the ambiguous match.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'en' WHERE CN = ?", zyn::sql::in(first)), 0);
    EXPECT_EQ(run("SEND /DELETE DSN='" + file + "' (SID=PART1)", r), 99);  // the ended one refuses first
    EXPECT_EQ(r.text(), "Command SEND: the command cannot be changed in its state (index 4).");
    // Without its VD row the first entry is no longer found by the file, which leaves the second
    // as the single match. The delete then succeeds and writes one EC row.
    ASSERT_EQ(zyn::sql::exec("DELETE FROM VD WHERE CN = ?", zyn::sql::in(first)), 0);
    ASSERT_EQ(run("SEND /DELETE DSN='" + file + "' (SID=PART1)", r), 0) << r.text();
    EXPECT_EQ(count_rows("EC"), 1);
  });
}

TEST_F(SendChange, OnlyTheCreatorOrAnAdministratorMayChangeAnEntry) {
  as_user("U", [](const std::string &file) {
    const int32_t n = create(file);
    // The entry was created by the current user, so the stored sender is overwritten to make that
    // user a stranger to it.
    ASSERT_EQ(zyn::sql::exec("UPDATE SE SET UIDSENDER = 'someone' WHERE CN = ?", zyn::sql::in(n)), 0);
    Reply r;
    for (const char *priv : {"U", "O"}) {
      set_user(priv);
      EXPECT_EQ(run("SEND /HOLD CMDID=" + std::to_string(n), r), 99) << priv;
      EXPECT_EQ(r.text(), "Command SEND: user " + current_user() + " has not the privilege for CMDID.");
      EXPECT_STREQ(kt_of(n).STATUS, "qn");
    }
    set_user("A");
    ASSERT_EQ(run("SEND /HOLD CMDID=" + std::to_string(n), r), 0) << r.text();
    EXPECT_STREQ(kt_of(n).STATUS, "hn");
    // The entry of another station is the same.
    set_user("U");
    // The user is the sender again, but the entry now belongs to station PART2. It is in "hn" from
    // the hold above, a status that a release accepts, so the refusal comes from the access rule
    // and not from the state.
    ASSERT_EQ(zyn::sql::exec("UPDATE SE SET UIDSENDER = ?, SIDSENDER = 'PART2' WHERE CN = ?",
                           zyn::sql::in(current_user(), n)),
              0);
    EXPECT_EQ(run("SEND /RELEASE CMDID=" + std::to_string(n), r), 99);
  });
}

TEST_F(SendChange, AnEntryWithOneSendJobIsChangedThroughTheJob) {
  as_user("U", [](const std::string &file) {
    Monitor m;
    ASSERT_TRUE(m.start());
    const int32_t n = create(file);
    with_job(n, 7000, "fn");
    const std::string id = " CMDID=" + std::to_string(n);
    Reply r;
    // Given by CMDID, the entry in "pn" is replaced by its single job 7000. The job goes from "fn"
    // to "hn" while the entry keeps its status.
    ASSERT_EQ(run("SEND /HOLD" + id, r), 0) << r.text();
    EXPECT_STREQ(kt_of(7000).STATUS, "hn");
    EXPECT_STREQ(kt_of(n).STATUS, "pn");
    EXPECT_EQ(run("SEND /HOLD DSN='" + file + "' (SID=PART1)", r), 99);  // found by its file: the entry itself
    EXPECT_EQ(r.text(), "Command SEND: the command cannot be changed in its state (index 3).");
    ASSERT_EQ(run("SEND /RELEASE" + id, r), 0) << r.text();
    EXPECT_STREQ(kt_of(7000).STATUS, "qn");
    // The job is put back to "fn" to show that the state rules differ by option: the hold above
    // was accepted from "fn", a release is refused with index 7.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'fn' WHERE CN = 7000"), 0);
    EXPECT_EQ(run("SEND /RELEASE" + id, r), 99);
    EXPECT_EQ(r.text(), "Command SEND: the command cannot be changed in its state (index 7).");
    ASSERT_EQ(run("SEND /LOWER" + id, r), 0) << r.text();
    // The step is applied to the job, 50 + 5 = 55, and the entry keeps its 50.
    EXPECT_EQ(kt_of(7000).PRIORITY, 55);
    EXPECT_EQ(kt_of(n).PRIORITY, 50);

    // The count is taken right before the delete, so that wakeups caused by the earlier commands
    // cannot satisfy the comparison below.
    const int before = m.wakeups();
    ASSERT_EQ(run("SEND /DELETE" + id, r), 0) << r.text();
    EXPECT_EQ(r.text(), "Command executed: SEND /DELETE");
    EXPECT_EQ(count_rows("EC"), 2);  // one end request for the entry, one for its job
    ECelem ec{};
    EXPECT_EQ(getECelemByCncmd(n, &ec), 0);
    EXPECT_STREQ(ec.STATUSCN, "d");
    EXPECT_EQ(getECelemByCncmd(7000, &ec), 0);
    EXPECT_STREQ(kt_of(n).DELETEDBY, "U");
    EXPECT_GT(m.wakeups(), before);

    // A repeated delete returns 12, not 99, names the job's number 7000 rather than the entry's,
    // and adds no further EC rows.
    EXPECT_EQ(run("SEND /DELETE" + id, r), 12);
    EXPECT_EQ(r.text(), "An end or delete request for command 7000 is pending already.");
    EXPECT_EQ(count_rows("EC"), 2);
  });
}

TEST_F(SendChange, AJobInTransmissionIsHeldByTheMonitor) {
  as_user("A", [](const std::string &file) {  // queuing an operator command needs A or O
    const int32_t n = create(file);
    with_job(n, 7000, "in");
    Reply r;
    ASSERT_EQ(run("SEND /HOLD CMDID=" + std::to_string(n), r), 0) << r.text();
    // The reported number stays that of the entry, although the hold is meant for job 7000.
    EXPECT_EQ(zyncmd_last_cn, n);
    // A job in "in" is not changed by the command itself. Its status stays, and one OK row carries
    // the request "holdcmd cn=7000".
    EXPECT_STREQ(kt_of(7000).STATUS, "in");
    EXPECT_EQ(count_rows("OK"), 1);
    OKelem ok{};
    int32_t okcn = 0;
    // The test does not know the number of the queued row in advance, so it reads it from the
    // table's single row before fetching the whole element.
    ASSERT_EQ(zyn::sql::exec("DECLARE OKS CURSOR FOR SELECT CN FROM OK", zyn::sql::in(), zyn::sql::out(okcn)), 0);
    (void)zyn::sql::exec("CLOSE OKS");
    ASSERT_EQ(getOKelemByCn(okcn, &ok), 0);
    EXPECT_STREQ(ok.TEXTOK, "holdcmd cn=7000");
  });
}

TEST_F(SendChange, AnEntryWithTwoJobsCannotBeChanged) {
  as_user("U", [](const std::string &file) {
    const int32_t n = create(file);
    with_job(n, 7000, "fn");
    with_job(n, 7001, "fn");
    Reply r;
    // With two jobs there is no single job to redirect to, so the entry's own status "pn" decides
    // and each option is refused with index 3.
    for (const char *opt : {"/DELETE", "/HOLD", "/RELEASE", "/INCREASE", "/LOWER"}) {
      EXPECT_EQ(run(std::string("SEND ") + opt + " CMDID=" + std::to_string(n), r), 99) << opt;
      EXPECT_EQ(r.text(), "Command SEND: the command cannot be changed in its state (index 3).") << opt;
    }
    EXPECT_EQ(count_rows("EC"), 0);
  });
}

// One priority step: the value stored before the command, the option as typed, and the value
// expected afterwards. A larger number means a lower priority.
struct Prio {
  const char *name;
  int16_t before;
  const char *option;
  int16_t after;
};

class SendPriority : public SendTest, public ::testing::WithParamInterface<Prio> {};

TEST_P(SendPriority, StepsOfFiveWithinOneToHundred) {
  const Prio c = GetParam();
  as_user("U", [c](const std::string &file) {
    const int32_t n = create(file);
    // A new entry has priority 50, so the starting value of the case is written straight into KT.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET PRIORITY = ? WHERE CN = ?", zyn::sql::in(c.before, n)), 0);
    Reply r;
    ASSERT_EQ(run(std::string("SEND ") + c.option + " CMDID=" + std::to_string(n), r), 0) << r.text();
    EXPECT_EQ(kt_of(n).PRIORITY, c.after);
  });
}

// The step is cut at the ends of the range: 97 + 5 = 102 becomes 100, and 4 - 5 = -1 becomes 1,
// while 7 - 5 = 2 is kept. At 100 or 1 the command still succeeds and changes nothing. The short
// forms /L, /I and /INC are accepted too.
INSTANTIATE_TEST_SUITE_P(Cases, SendPriority,
                         ::testing::Values(Prio{"LowerStopsAtHundred", 97, "/L", 100},
                                           Prio{"LowerAtHundredStays", 100, "/LOWER", 100},
                                           Prio{"LowerAddsFive", 50, "/L", 55},
                                           Prio{"RaiseStopsAtOne", 4, "/I", 1},
                                           Prio{"RaiseTakesFive", 7, "/INC", 2},
                                           Prio{"RaiseAtOneStays", 1, "/I", 1}),
                         zyn::test::NamedCase());

TEST_F(SendChange, ChangesOfEndedOrDeletedEntries) {
  as_user("U", [](const std::string &file) {
    const int32_t n = create(file);
    Reply r;
    ASSERT_EQ(run("SEND /DELETE CMDID=" + std::to_string(n), r), 0) << r.text();
    EXPECT_STREQ(kt_of(n).STATUS, "pn");  // the monitor ends it
    EXPECT_EQ(run("SEND /DELETE CMDID=" + std::to_string(n), r), 99);  // in "p" without a job
    // The entry is created held, a status that a release accepts, so the refusal below comes from
    // the forced "en" alone.
    const int32_t held = create(file, "INITTIME=HOLD");
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'en' WHERE CN = ?", zyn::sql::in(held)), 0);
    EXPECT_EQ(run("SEND /RELEASE CMDID=" + std::to_string(held), r), 99);
    EXPECT_EQ(r.text(), "Command SEND: the command cannot be changed in its state (index 4).");
  });
}

}  // namespace
