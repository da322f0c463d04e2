// The communication program as the transmitter and operators run it: two
// installations on loopback, each with its own database; the program's
// start and its refusals, the connection check, and the rows every exit
// path must leave behind (no running-instance or active-session row of the
// process, its claimed commands queued again).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/ri.h"
#include "core/tables/station.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

using zyn::e2e::logged;
using zyn::e2e::process_rows;
using zyn::e2e::station_error;

class Zyncom : public ::testing::Test {
 protected:
  Zyncom() : a_("ALPHA"), b_("BRAVO") { Site::pair(a_, b_); }
  // A receiver of b on its channel, as the transmitter starts it.
  pid_t listen_b() const { return b_.start("zyncom", {"/E" + b_.env_file(), "/P", "T", "/N", "1", "/H", "0"}); }

  Site a_, b_;
};

struct StartCase {
  const char* name;
  std::vector<std::string> args;
  int code;
};

class Start : public Zyncom, public ::testing::WithParamInterface<StartCase> {};

TEST_P(Start, EndsWithItsCodeAndLeavesNoProcessRows) {
  const StartCase& c = GetParam();
  std::vector<std::string> args = c.args;
  for (std::string& w : args) {
    if (w == "<missing>") w = a_.file("missing.dat");
  }
  const pid_t pid = a_.start("zyncom", args);
  EXPECT_EQ(Site::wait(pid), c.code) << a_.output(pid);
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
}

const StartCase kStarts[] = {
    {"UnknownOption", {"/Q"}, 99},
    {"LowerCaseHandle", {"/h", "5"}, 99},
    {"EnvironmentFileMissing", {"/E", "<missing>", "/A", "BRAVO"}, 57},
    {"UnknownStationNeverConnects", {"/A", "NOSUCH"}, 1},
    {"NobodyListensAtThePartner", {"/A", "BRAVO"}, 1},
    {"CheckWithNobodyListening", {"/C", "BRAVO"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Zyncom, Start, ::testing::ValuesIn(kStarts), NamedCase());

TEST_F(Zyncom, AUserWithoutPrivilegeAGets89) {
  a_.in_db([] {
    BTelem head{};
    ASSERT_EQ(getBTelemList(&head), 0);
    ASSERT_EQ(delBTelem(head.UID), 0);
    (void)freeBTlist(&head);
  });
  const pid_t pid = a_.start("zyncom", {"/A", "BRAVO"});
  EXPECT_EQ(Site::wait(pid), 89) << a_.output(pid);
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
}

TEST_F(Zyncom, ASecondSenderBeyondTheSessionLimitEndsWith0AndLeavesNoRows) {
  a_.in_db([] {
    NKelem nk{};
    ASSERT_EQ(getNKelemListBySid("BRAVO", &nk), 0);
    ASSERT_EQ(delNKelemBySid("BRAVO"), 0);
    nk.PSESSIONS = 1;
    nk.next = nullptr;
    ASSERT_EQ(insNKelem(&nk), 0);
    AVelem other{};
    std::snprintf(other.SID, sizeof other.SID, "BRAVO");
    other.ZYNID = 4242;  // a session of another process
    ASSERT_EQ(insAVelem(&other), 0);
  });
  const pid_t pid = a_.start("zyncom", {"/A", "BRAVO"});
  EXPECT_EQ(Site::wait(pid), 0) << a_.output(pid);
  EXPECT_EQ(process_rows(a_), "RI=0 AV=1");  // only the other process's row
  EXPECT_NE(logged(a_).find("OFTP_NO_RESOURCE"), std::string::npos) << logged(a_);
}

TEST_F(Zyncom, ACheckOfAListeningPartnerSucceedsAndBothSidesCleanUp) {
  const pid_t rx = listen_b();
  ASSERT_TRUE(wait_for_listener(b_.port()));
  const pid_t tx = a_.start("zyncom", {"/C", "BRAVO"});
  EXPECT_EQ(Site::wait(tx), 0) << a_.output(tx);
  EXPECT_GE(Site::wait(rx), 0) << b_.output(rx);
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
  EXPECT_NE(logged(a_).find("CHECK_CONN"), std::string::npos) << logged(a_);
}

TEST_F(Zyncom, AWrongPasswordIsRefusedAndLoggedWithTheCallersAddress) {
  SitePartner wrong = a_.as_partner();
  b_.in_db([] { ASSERT_EQ(delOPelem("ALPHA"), 0); });
  b_.in_db([&] {
    OPelem op{};
    std::snprintf(op.SID, sizeof op.SID, "ALPHA");
    std::snprintf(op.ODETTEID, sizeof op.ODETTEID, "%s", wrong.odette_id.c_str());
    std::snprintf(op.PSWFROM, sizeof op.PSWFROM, "NOTTHIS");
    std::snprintf(op.PSWTO, sizeof op.PSWTO, "%s", b_.password().c_str());
    ASSERT_EQ(insOPelem(&op), 0);
  });
  const pid_t rx = listen_b();
  ASSERT_TRUE(wait_for_listener(b_.port()));
  const pid_t tx = a_.start("zyncom", {"/A", "BRAVO"});
  EXPECT_EQ(Site::wait(tx), 1) << a_.output(tx);
  EXPECT_GE(Site::wait(rx), 0) << b_.output(rx);
  const std::string log = logged(b_);
  EXPECT_NE(log.find("INV_PSW"), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.1"), std::string::npos) << log;
  // The caller is told as clearly which of its login values was refused.
  const std::string caller = logged(a_);
  EXPECT_NE(caller.find("BRAVO refused our login: the password we send (PSWTO) is not the one it expects (ESID 4)"),
            std::string::npos)
      << caller;
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
}

// The responder's line checks through the programs: the calling-number
// check (parameter CALLINGNUMCHECK) against the caller's TC rows, and the
// limit of parallel sessions (CHECKMAXPSESSIONS) against its NK row.
struct LineCheckCase {
  const char* name;
  const char* callingnumcheck;
  const char* caller_inaddr;  // the INADDR of b's TC row for a
  const char* checkmaxpsessions;
  bool other_session;       // b has an active-session row of a of another process
  int tx_code;              // the sender's exit code
  int32_t error;            // a's station error for b (0: none)
  const char* message;      // what b logged (null: nothing asked)
};

class LineCheck : public Zyncom, public ::testing::WithParamInterface<LineCheckCase> {};

TEST_P(LineCheck, RefusesTheCallWithItsEsid) {
  const LineCheckCase& c = GetParam();
  b_.set_parm("CALLINGNUMCHECK", c.callingnumcheck);
  b_.set_parm("CHECKMAXPSESSIONS", c.checkmaxpsessions);
  b_.in_db([&] {
    const std::string addr = c.caller_inaddr;
    ASSERT_EQ(zyn::sql::exec({"UPDATE TC SET INADDR = ? WHERE SID = ?"}, zyn::sql::in(addr, std::string("ALPHA"))), 0);
    const int32_t one = 1;
    ASSERT_EQ(zyn::sql::exec({"UPDATE NK SET PSESSIONS = ? WHERE SID = ?"}, zyn::sql::in(one, std::string("ALPHA"))),
              0);
    if (c.other_session) {
      AVelem other{};
      std::snprintf(other.SID, sizeof other.SID, "ALPHA");
      other.ZYNID = 4242;  // a session of another process
      ASSERT_EQ(insAVelem(&other), 0);
    }
  });
  const pid_t rx = listen_b();
  ASSERT_TRUE(wait_for_listener(b_.port()));
  const pid_t tx = a_.start("zyncom", {"/A", "BRAVO"});
  EXPECT_EQ(Site::wait(tx), c.tx_code) << a_.output(tx);
  EXPECT_GE(Site::wait(rx), 0) << b_.output(rx);
  EXPECT_EQ(station_error(a_, "BRAVO"), std::to_string(c.error)) << a_.output(tx) << b_.output(rx);
  if (c.message != nullptr) {
    EXPECT_NE(logged(b_).find(c.message), std::string::npos) << logged(b_);
  }
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), c.other_session ? "RI=0 AV=1" : "RI=0 AV=0") << "only the other process's row stays";
}

const LineCheckCase kLineChecks[] = {
    {"CallerOnFileIsAdmitted", "Y", "127.0.0.1", "N", false, 0, 0, nullptr},
    {"CallerNotOnFileGetsEsid99", "Y", "192.0.2.1", "N", false, 1, 124099, "INVALID_NUMBER"},
    {"NoCheckAdmitsAnyCaller", "N", "192.0.2.1", "N", false, 0, 0, nullptr},
    {"SessionWithinTheLimitIsAdmitted", "N", "127.0.0.1", "Y", false, 0, 0, nullptr},
    {"SessionBeyondTheLimitGetsEsid08", "N", "127.0.0.1", "Y", true, 1, 124008, nullptr},
    {"NoLimitAdmitsAnotherSession", "N", "127.0.0.1", "N", true, 0, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Zyncom, LineCheck, ::testing::ValuesIn(kLineChecks), NamedCase());

TEST_F(Zyncom, AnInterruptWhileTheSenderHoldsTheTurnEndsTheSessionWithEsid05) {
  a_.set_parm("CDWAIT", "60");  // with nothing to send the sender keeps the turn
  const pid_t rx = listen_b();
  ASSERT_TRUE(wait_for_listener(b_.port()));
  const pid_t tx = a_.start("zyncom", {"/A", "BRAVO"});
  bool accepted = false;  // b took the call
  for (int i = 0; i < 1000 && !accepted; ++i) {
    accepted = logged(b_).find("CONNECT_IND") != std::string::npos;
    if (!accepted) ::usleep(20000);
  }
  ASSERT_TRUE(accepted) << a_.output(tx) << b_.output(rx);
  ::kill(tx, SIGTERM);
  const int tx_code = Site::wait(tx), rx_code = Site::wait(rx);
  EXPECT_GE(tx_code, 0) << a_.output(tx);
  EXPECT_LT(tx_code, 128) << "the sender ended by itself: " << a_.output(tx);
  EXPECT_GE(rx_code, 0) << b_.output(rx);
  EXPECT_EQ(station_error(b_, "ALPHA"), "124005") << "b heard why the session ended: " << logged(b_);
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
}

TEST_F(Zyncom, AListenerEndedByAnInterruptLeavesNoRows) {
  const pid_t rx = listen_b();
  ASSERT_TRUE(wait_for_listener(b_.port()));
  ::kill(rx, SIGTERM);
  EXPECT_GE(Site::wait(rx), 0) << b_.output(rx);
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
}

// A sender with nothing more to send keeps its session for CDWAIT seconds
// and asks for work meanwhile: a send job queued then goes in the same
// session (the one sender ends only after both files went out).
TEST_F(Zyncom, AJobQueuedWhileTheSenderWaitsForWorkGoesInTheSameSession) {
  a_.set_parm("CDWAIT", "5");
  const auto queue = [&](int32_t cn) {
    const std::string path = a_.file("out" + std::to_string(cn) + ".dat");
    write_file(path, std::string(3000, static_cast<char>('a' + cn % 26)));
    zyn::e2e::queue_file(a_, b_, cn, path, "FILE" + std::to_string(cn));
  };
  const auto status = [&](int32_t cn) { return a_.read([cn] { return zyn::e2e::kt_status(cn); }); };
  queue(100);
  const pid_t rx = listen_b();
  ASSERT_TRUE(wait_for_listener(b_.port()));
  const pid_t tx = a_.start("zyncom", {"/A", "BRAVO"});
  // The first file went out; the sender now waits for work.
  for (int i = 0; i < 200 && status(100) != "pn"; ++i) ::usleep(20000);
  ASSERT_EQ(status(100), "pn") << a_.output(tx);
  ASSERT_EQ(process_rows(a_), "RI=1 AV=1") << "the sender keeps its session: " << a_.output(tx);
  queue(102);
  EXPECT_EQ(Site::wait(tx), 0) << a_.output(tx);
  EXPECT_EQ(Site::wait(rx), 0) << b_.output(rx);
  EXPECT_EQ(status(102), "pn") << "sent in the first session: " << a_.output(tx);
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
}

}  // namespace
}  // namespace zyn::test
