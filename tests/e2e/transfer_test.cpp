// Files between two installations on loopback, each with its own
// database: zyncom /A of one sends to zyncom /P of the other, as the
// transmitter starts them.  Whole files of several sizes and formats, a
// connection cut at points of the exchange (the restart table), and
// senders and receivers killed mid-file: the file is never lost and never
// delivered twice, and no process leaves its rows behind.  An end-to-end
// response goes back in a later session, and a file offered again is
// refused as a duplicate only once it arrived whole and was responded to.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/stopreq.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/cmdstack.h"
#include "core/monsvc/proccheck.h"
#include "core/tables/btav.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/ri.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"
#include "server/mon/monrecv.h"
#include "tests/comm/session/sender_session.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/cut_proxy.h"
#include "tests/support/files.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

using zyn::e2e::process_rows;
using zyn::e2e::station_error;

using zyn::e2e::numbers_of;
using zyn::e2e::received;
using zyn::e2e::Received;

// n bytes that do not repeat within 251.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

class Transfer : public ::testing::Test {
 protected:
  Transfer() : a_("ALPHA"), b_("BRAVO") {
    Site::pair(a_, b_);
    for (Site* s : {&a_, &b_}) s->set_parm("OTIMEOUT", "10");
  }

  // A send job of a for b with the bytes of file.
  void queue(int32_t cn, const std::string& bytes, const char* recfm = "U", int32_t maxrecl = 0) {
    zyn::e2e::queue_file(a_, b_, cn, bytes, recfm, maxrecl);
  }

  std::string sender_status(int32_t cn) const {
    return a_.read([cn] { return zyn::e2e::kt_status(cn); });
  }

  // One session: b listens, a sends; the exit codes of both.
  std::pair<int, int> session(int timeout_ms = 60000) { return session_of(a_, b_, timeout_ms); }

  // One session in which from calls to listening to.
  std::pair<int, int> session_of(const Site& from, const Site& to, int timeout_ms = 60000) {
    return zyn::e2e::run_session(from, to, timeout_ms, &last_output_);
  }

  // b's end-to-end response for the one file it received, as its monitor
  // makes it once the file is delivered.
  void respond(int32_t cn_qs, const char* status = "fn") { zyn::e2e::add_response(b_, a_.sid(), cn_qs, status); }

  // "<STATUS> <ERRORCODE>" of a's KT row cn.
  std::string sender_outcome(int32_t cn) const {
    return a_.read([cn] {
      KTelem kt{};
      if (getKTelemByCn(cn, &kt) != 0) return std::string("none");
      return std::string(kt.STATUS) + " " + std::to_string(kt.ERRORCODE);
    });
  }

  Site a_, b_;
  std::string last_output_;
};

struct FileCase {
  const char* name;
  size_t size;
};

class Files : public Transfer, public ::testing::WithParamInterface<FileCase> {};

TEST_P(Files, ArriveByteForByteAndTheSenderWaitsForTheResponse) {
  const std::string bytes = pattern(GetParam().size);
  queue(100, bytes);
  const auto [tx, rx] = session();
  EXPECT_EQ(tx, 0) << last_output_;
  EXPECT_EQ(rx, 0) << "a receiver whose session ended normally: " << last_output_;
  const std::vector<Received> got = received(b_);
  ASSERT_EQ(got.size(), 1u) << last_output_;
  EXPECT_EQ(got[0].vdsn, "FILE100");
  EXPECT_TRUE(got[0].complete);
  EXPECT_TRUE(got[0].file == bytes) << got[0].file.size() << " bytes arrived of " << bytes.size();
  EXPECT_EQ(sender_status(100), "pn");
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
}

const FileCase kFiles[] = {
    {"Empty", 0},
    {"OneByte", 1},
    {"OneMebibyte", 1 << 20},
    {"FiftyMebibytes", 50 << 20},
};

INSTANTIATE_TEST_SUITE_P(Transfer, Files, ::testing::ValuesIn(kFiles), NamedCase());

struct FormatCase {
  const char* name;
  const char* recfm;
  int32_t maxrecl;
  std::vector<std::string> records;  // F, V: the records; T: one element, the text
};

std::vector<std::string> records_of(std::vector<size_t> sizes) {
  std::vector<std::string> r;
  for (size_t n : sizes) r.push_back(pattern(n));
  return r;
}

// A text without its carriage returns.
std::string lf_only(std::string s) {
  std::string out;
  for (char ch : s)
    if (ch != '\r') out += ch;
  return out;
}

class Formats : public Transfer, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, ArriveWithTheirRecordsOrLines) {
  const FormatCase& c = GetParam();
  const bool records = c.recfm[0] == 'F' || c.recfm[0] == 'V';
  const std::string bytes = records ? zyn::sndtest::v_file(c.recfm[0], c.maxrecl, c.records) : c.records.at(0);
  queue(100, bytes, c.recfm, c.maxrecl);
  const auto [tx, rx] = session();
  EXPECT_EQ(tx, 0) << last_output_;
  const std::vector<Received> got = received(b_);
  ASSERT_EQ(got.size(), 1u) << last_output_;
  EXPECT_TRUE(got[0].complete) << zyn::e2e::logged(a_) << "\n---- receiver\n" << zyn::e2e::logged(b_);
  if (records)
    EXPECT_TRUE(got[0].file == bytes) << got[0].file.size() << " bytes arrived of " << bytes.size();
  else
    EXPECT_EQ(lf_only(got[0].file), lf_only(bytes));
  EXPECT_EQ(sender_status(100), "pn");
}

const FormatCase kFormats[] = {
    {"FixedRecordsOf80", "F", 80, records_of({80, 80, 80, 80, 80})},
    {"FixedRecordsOf1", "F", 1, records_of({1, 1, 1})},
    {"VariableRecordsOf1And80And32000", "V", 32000, records_of({1, 80, 32000, 80, 1})},
    {"TextWithLf", "T", 0, {"first line\nsecond line\n\nlast line\n"}},
    {"TextWithCrLf", "T", 0, {"first line\r\nsecond line\r\n\r\nlast line\r\n"}},
};

INSTANTIATE_TEST_SUITE_P(Transfer, Formats, ::testing::ValuesIn(kFormats), NamedCase());


// A send job in state st is one the monitor schedules again ("qn") or the
// transmitter starts ("fn"); the test does what the monitor does and makes
// it ready.
bool schedulable(const std::string& st) { return st == "qn" || st == "fn"; }

class Interrupted : public Transfer {
 protected:
  // Makes job cn ready for the transmitter again, as the monitor does.
  void ready_again(int32_t cn) {
    a_.in_db([cn] { zyn::e2e::set_kt_status(cn, "fn"); });
  }
  // The file arrived once, whole, and the sender waits for the response.
  void expect_delivered_once(const std::string& bytes) {
    const std::vector<Received> got = received(b_);
    ASSERT_EQ(got.size(), 1u) << last_output_;
    EXPECT_TRUE(got[0].complete) << both_logs();
    EXPECT_TRUE(got[0].file == bytes) << got[0].file.size() << " bytes arrived of " << bytes.size();
    EXPECT_EQ(sender_status(100), "pn") << last_output_;
    EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
    EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
  }
  // One more session, which must end by itself within timeout_ms.
  void session_that_ends(int timeout_ms) {
    const auto [tx, rx] = session(timeout_ms);
    EXPECT_NE(tx, -1) << "the sender had to be killed: " << last_output_ << both_logs();
    EXPECT_NE(rx, -1) << "the receiver had to be killed: " << last_output_ << both_logs();
  }
  // What both sites logged, for a failure's message.
  std::string both_logs() const {
    return "\n---- sender's log\n" + zyn::e2e::logged(a_) + "\n---- receiver's log\n" + zyn::e2e::logged(b_);
  }
};

struct RestartCase {
  const char* name;
  CutRule rule;
  bool restart;  // restart agreed in the sessions
  int resumed;   // 1: the next session sends less than the file, 0: all of it, -1: not asked
};

class Restart : public Interrupted, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(Restart, TheFileCompletesInTheNextSessionNeverLostNeverTwice) {
  const RestartCase& c = GetParam();
  if (!c.restart)
    for (Site* s : {&a_, &b_}) s->add_env("OFTPNORESTART = 'Y'\n");
  for (Site* s : {&a_, &b_}) {  // a checkpoint every 20 buffers
    s->set_parm("SENDBLOCKS", "20");
    s->set_parm("RECVBLOCKS", "20");
  }
  const std::string bytes = pattern(3 << 20);
  queue(100, bytes);
  CutProxy proxy(b_.port(), c.rule, a_.file("proxy.txt"));
  ASSERT_NE(proxy.port(), 0);
  a_.set_partner_port(b_.sid(), proxy.port());
  const int cut_rx = session().second;
  EXPECT_NE(cut_rx, 0) << "a receiver whose session was cut reports no success: " << last_output_;
  EXPECT_NE(cut_rx, -1) << last_output_;
  const std::string first = last_output_;
  const std::string st = sender_status(100);
  if (st != "pn") {
    ASSERT_TRUE(schedulable(st)) << st << "\n" << first;
    ready_again(100);
    (void)session();
  }
  expect_delivered_once(bytes);
  const std::vector<std::string> lines = proxy.connections();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cut"), std::string::npos) << lines[0];
  if (c.resumed >= 0) {
    ASSERT_EQ(lines.size(), 2u);
    const uint64_t sent = std::stoull(lines[1]);
    if (c.resumed == 1)
      EXPECT_LT(sent, bytes.size()) << lines[1];
    else
      EXPECT_GE(sent, bytes.size()) << lines[1];
  }
}

const RestartCase kRestarts[] = {
    {"InsideTheLogin", {CutRule::Direction::kOut, 'X', 1, 20}, true, 0},
    {"RightAfterTheStartOfFileWasAccepted", {CutRule::Direction::kIn, '2', 1, CutRule::kAfter}, true, -1},
    {"MidData", {CutRule::Direction::kOut, 'D', 200, 100}, true, 1},
    {"MidDataWithoutRestart", {CutRule::Direction::kOut, 'D', 200, 100}, false, 0},
    {"RightBeforeTheEndOfFileWasConfirmed", {CutRule::Direction::kIn, '4', 1, 0}, true, 1},
    {"RightAfterTheEndOfFileWasConfirmed", {CutRule::Direction::kIn, '4', 1, CutRule::kAfter}, true, -1},
};

INSTANTIATE_TEST_SUITE_P(Transfer, Restart, ::testing::ValuesIn(kRestarts), NamedCase());

// How a session in the middle of a file is ended from outside.
enum class Ending { kKillSender, kKillReceiver, kInterruptSender, kStopRequest };

struct EndCase {
  const char* name;
  Ending how;
  // What the sender still sends after the stall, as the proxy writes it
  // (null: not checked).
  const char* closing;
};

class EndedMidFile : public Interrupted, public ::testing::WithParamInterface<EndCase> {};

// The size of the largest file in b's TEMP once it has stopped growing for
// half a second (0 when nothing came within the bound).
size_t received_so_far(const Site& b) {
  size_t last = 0;
  int still = 0;
  for (int i = 0; i < 2000 && still < 50; ++i) {
    size_t now = 0;
    for (const std::string& f : dir_entries(b.temp_dir())) now = std::max(now, read_file(b.temp_dir() + "/" + f).size());
    still = now != 0 && now == last ? still + 1 : 0;
    last = now;
    ::usleep(10000);
  }
  return last;
}

TEST_P(EndedMidFile, LeavesNoRowsAfterTheProcessCheckAndTheFileCompletesLater) {
  const EndCase& c = GetParam();
  const std::string bytes = pattern(8 << 20);
  queue(100, bytes);
  // The session stalls in the middle of the file: both processes wait.
  CutRule mid{CutRule::Direction::kOut, 'D', 100, 0};
  mid.stall = true;
  CutProxy proxy(b_.port(), mid, a_.file("proxy.txt"));
  a_.set_partner_port(b_.sid(), proxy.port());
  // The transmitter's stop event, held by a stand-in for the transmitter.
  PipedChild xmt([&](int in, int out) {
    ::setenv("ZYNENV", a_.env_file().c_str(), 1);
    if (InitStopRequest(STOPREQ_TRANSMITTER) != 0) return 1;
    child_say(out, 'r');
    if (child_await(in, 60000) != 's') return 0;
    return SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP) == 0 && child_await(in, 60000) >= 0 ? 0 : 2;
  });
  ASSERT_EQ(xmt.hear(), 'r');
  const pid_t rx = b_.start("zyncom", {"/E" + b_.env_file(), "/P", "T", "/N", "1", "/H", "0"});
  ASSERT_TRUE(wait_for_listener(b_.port()));
  const pid_t tx = a_.start("zyncom", {"/A", b_.sid()});
  const size_t part = received_so_far(b_);
  ASSERT_GT(part, 0u) << a_.output(tx) << b_.output(rx);
  ASSERT_LT(part, bytes.size());
  switch (c.how) {
    case Ending::kKillSender: ::kill(tx, SIGKILL); break;
    case Ending::kKillReceiver: ::kill(rx, SIGKILL); break;
    case Ending::kInterruptSender: ::kill(tx, SIGTERM); break;
    case Ending::kStopRequest: xmt.tell('s'); break;
  }
  const int tx_code = Site::wait(tx, 60000), rx_code = Site::wait(rx, 60000);
  EXPECT_NE(tx_code, -1) << a_.output(tx);
  EXPECT_NE(rx_code, -1) << b_.output(rx);
  (void)xmt.wait();
  if (c.how == Ending::kInterruptSender || c.how == Ending::kStopRequest) {
    EXPECT_LT(tx_code, 128) << "the sender ended by itself: " << a_.output(tx);
  }
  // The proxy writes its line once both sides have closed; only then does
  // it take the next session's call.
  std::vector<std::string> lines;
  for (int i = 0; i < 500 && (lines = proxy.connections()).empty(); ++i) ::usleep(20000);
  ASSERT_EQ(lines.size(), 1u) << "the proxy still forwards the ended session";
  if (c.closing != nullptr) {
    const std::string& line = lines[0];
    EXPECT_NE(line.find(" stalled "), std::string::npos) << line;
    const std::string tail = c.closing;
    EXPECT_TRUE(line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        << "the sender's last command: " << line << "\n" << a_.output(tx);
  }
  // The monitor's process check of each side, once the heartbeats are old.
  for (Site* s : {&a_, &b_}) {
    s->set_parm("COMTIMEOUT", "1");
    s->set_parm("OTIMEOUT", "1");
  }
  ::sleep(3);
  for (Site* s : {&a_, &b_}) {
    // Two rounds: the first removes the rows of ended processes, the
    // second what those processes held.
    s->in_db([] { (void)rpmgaria(); });
    s->in_db([] { (void)rpmgaria(); });
    s->set_parm("OTIMEOUT", "10");
  }
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
  const std::string st = sender_status(100);
  ASSERT_TRUE(schedulable(st)) << st;
  ready_again(100);
  session_that_ends(120000);
  std::string connections;
  for (const std::string& line : proxy.connections()) connections += "\n  " + line;
  SCOPED_TRACE("the proxy's connections:" + connections);
  expect_delivered_once(bytes);
}

const EndCase kEndings[] = {
    {"SenderKilled", Ending::kKillSender, nullptr},
    {"ReceiverKilled", Ending::kKillReceiver, nullptr},
    // Waiting for credit, the sender tells the partner: emergency close down.
    {"SenderInterrupted", Ending::kInterruptSender, "F05,"},
    {"StopRequestOfTheTransmitter", Ending::kStopRequest, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Transfer, EndedMidFile, ::testing::ValuesIn(kEndings), NamedCase());

TEST_F(Interrupted, AnInterruptedReceiverTellsTheSenderAndTheFileCompletesLater) {
  // b takes one buffer a second and grants two at a time: it is in the
  // middle of the file for as long as the test needs.
  b_.in_db([] {
    const int32_t credit = 2;
    ASSERT_EQ(zyn::sql::exec({"UPDATE OP SET OCREVAL = ? WHERE SID = ?"}, zyn::sql::in(credit, std::string("ALPHA"))),
              0);
  });
  const std::string bytes = pattern(1 << 20);
  queue(100, bytes);
  ::setenv("RCV_WAIT_SEC", "1", 1);
  const pid_t rx = b_.start("zyncom", {"/E" + b_.env_file(), "/P", "T", "/N", "1", "/H", "0"});
  ::unsetenv("RCV_WAIT_SEC");
  ASSERT_TRUE(wait_for_listener(b_.port())) << b_.output(rx);
  const pid_t tx = a_.start("zyncom", {"/A", b_.sid(), "/E" + a_.env_file()});
  bool started = false;  // the first data is in b's file
  for (int i = 0; i < 1000 && !started; ++i) {
    for (const std::string& f : dir_entries(b_.temp_dir())) started = started || !read_file(b_.temp_dir() + "/" + f).empty();
    if (!started) ::usleep(20000);
  }
  ASSERT_TRUE(started) << a_.output(tx) << b_.output(rx);
  ::kill(rx, SIGTERM);
  const int rx_code = Site::wait(rx, 60000), tx_code = Site::wait(tx, 60000);
  last_output_ = a_.output(tx) + "\n---- receiver\n" + b_.output(rx);
  EXPECT_GE(rx_code, 0) << last_output_;
  EXPECT_LT(rx_code, 128) << "the receiver ended by itself: " << last_output_;
  EXPECT_GE(tx_code, 0) << last_output_;
  EXPECT_EQ(station_error(b_, "ALPHA"), "123005") << "b sent ESID 05";
  EXPECT_EQ(station_error(a_, "BRAVO"), "124005") << "a received it: " << zyn::e2e::logged(a_);
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
  const std::vector<Received> part = received(b_);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_FALSE(part[0].complete);
  const std::string st = sender_status(100);
  ASSERT_TRUE(schedulable(st)) << st;
  ready_again(100);
  (void)session();
  expect_delivered_once(bytes);
}

TEST_F(Interrupted, AnIdlePartnerEndsTheSessionAfterTheTimeOutAndTheFileWaitsForTheNext) {
  a_.set_parm("OTIMEOUT", "3");
  const std::string bytes = pattern(1 << 20);
  queue(100, bytes);
  CutRule idle{CutRule::Direction::kIn, '2', 1, 0};  // the partner never answers the start of the file
  idle.stall = true;
  CutProxy proxy(b_.port(), idle, a_.file("proxy.txt"));
  a_.set_partner_port(b_.sid(), proxy.port());
  const auto [tx, rx] = session();
  EXPECT_NE(tx, -1) << last_output_;
  EXPECT_NE(rx, -1) << last_output_;
  const std::vector<std::string> lines = proxy.connections();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_NE(lines[0].find("stalled"), std::string::npos) << lines[0];
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  const std::string st = sender_status(100);
  ASSERT_TRUE(schedulable(st)) << st << "\n" << lines[0] << "\n" << last_output_;
  ready_again(100);
  (void)session();
  expect_delivered_once(bytes);
}

// The end-to-end responses a site received: "<SIDORIG> <SIDDEST> <VDSN>
// <DTAVAIL> <KT CMDTYPE> <KT STATUS>" per QE row.
std::string responses(const Site& s) {
  return s.read([] {
    std::string out;
    for (int32_t n : numbers_of("QE")) {
      QEelem qe{};
      KTelem kt{};
      if (getQEelemByCn(n, &qe) != 0) continue;
      if (getKTelemByCn(n, &kt) != 0) kt = KTelem{};
      out += std::string(qe.SIDORIG) + " " + qe.SIDDEST + " " + qe.VDSN + " " + qe.DTAVAIL + " " + kt.CMDTYPE + " " +
             kt.STATUS + "\n";
    }
    return out;
  });
}

TEST_F(Transfer, AResponseSentBackInALaterSessionEndsTheSendJobAtTheMonitor) {
  queue(100, pattern(5000));
  (void)session();
  ASSERT_EQ(sender_status(100), "pn") << last_output_;
  const std::string avail = a_.read([] {
    SKelem sk{};
    return getSKelemByCn(100, &sk) == 0 ? std::string(sk.DTAVAIL) : std::string("none");
  });
  respond(500);
  // b calls a and sends the response for the file it received.
  const auto [tx, rx] = session_of(b_, a_);
  EXPECT_EQ(tx, 0) << last_output_;
  EXPECT_EQ(rx, 0) << last_output_;
  EXPECT_EQ(responses(a_), "ALPHA BRAVO FILE100 " + avail + " QE qn\n") << last_output_;
  EXPECT_EQ(responses(b_), "");
  EXPECT_EQ(b_.read([] { return zyn::e2e::kt_status(500); }), "pn") << last_output_;
  // The send job waits for a's monitor: its handler of the response finds
  // the job and asks for the end of both commands.
  EXPECT_EQ(sender_status(100), "pn");
  const std::string ended = a_.read([] {
    const std::vector<int32_t> qes = numbers_of("QE");
    if (qes.size() != 1u) return std::string("QE rows: ") + std::to_string(qes.size());
    const std::string cn = std::to_string(qes[0]);
    if (const int rc = rpmrcv("execqe", cn.c_str()); rc != 0) return "execqe " + std::to_string(rc);
    SKelem sk{};
    if (getSKelemByCn(100, &sk) != 0 || sk.CNQE != qes[0]) return std::string("SK 100 without the response");
    std::string out;
    for (;;) {
      char name[RPXCMD_NAME_SIZE] = "", params[RPXCMD_PARAMS_SIZE] = "";
      int16_t prio = 0;
      const int rc = rpmcmd(POP, name, &prio, params);
      if (rc != 0 && rc != LPSTR_LAST) break;
      out += std::string(name) + " " + (params == cn ? "QE" : params) + ";";
      if (rc == LPSTR_LAST) break;
    }
    return out;
  });
  EXPECT_EQ(ended, "end_cmd QE;end_cmd 100;");
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
}

// Synchronous end-to-end responses (b's EERP_OUT for a): after EFPA the
// receiver waits for the response its monitor makes (the test makes it as
// the monitor does), so that it goes back in the same session; HOLDSYNC
// waits on until the response is released ("fn"); with its tries used up
// the session goes on without it.
struct SyncCase {
  const char* name;
  const char* eerp_out;
  const char* first;   // the response's status when it is made (null: never made)
  const char* second;  // its status after a further pause (null: unchanged)
  int tries;           // SYNCTO, with SYNCDL 200 ms
  bool answered;       // a has the response after the one session
};

class SyncResponse : public Transfer, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncResponse, GoesBackInTheSameSessionOnlyOnceMade) {
  const SyncCase& c = GetParam();
  b_.in_db([&] {
    const std::string mode = c.eerp_out;
    ASSERT_EQ(zyn::sql::exec({"UPDATE OP SET EERP_OUT = ? WHERE SID = ?"}, zyn::sql::in(mode, std::string("ALPHA"))),
              0);
  });
  b_.set_parm("SYNCDL", "200");
  b_.set_parm("SYNCTO", std::to_string(c.tries));
  queue(100, pattern(5000));
  const pid_t rx = b_.start("zyncom", {"/E" + b_.env_file(), "/P", "T", "/N", "1", "/H", "0"});
  ASSERT_TRUE(wait_for_listener(b_.port())) << b_.output(rx);
  const pid_t tx = a_.start("zyncom", {"/A", b_.sid(), "/E" + a_.env_file()});
  if (c.first != nullptr) {
    // The file is recorded whole before EFPA; b waits from then on.
    bool whole = false;
    for (int i = 0; i < 1000 && !whole; ++i) {
      const std::vector<Received> got = received(b_);
      whole = got.size() == 1u && got[0].complete;
      if (!whole) ::usleep(20000);
    }
    ASSERT_TRUE(whole) << a_.output(tx) << b_.output(rx);
    respond(500, c.first);
    if (c.second != nullptr) {
      ::usleep(1500 * 1000);  // b sees the held response and waits on
      b_.in_db([&] {
        KTelem kt{};
        ASSERT_EQ(getKTelemByCn(500, &kt), 0);
        put(kt.STATUS, c.second);
        ASSERT_EQ(updKTStatus(&kt), 0);
      });
    }
  }
  const int tx_code = Site::wait(tx, 60000), rx_code = Site::wait(rx, 60000);
  last_output_ = a_.output(tx) + "\n---- receiver\n" + b_.output(rx);
  EXPECT_EQ(tx_code, 0) << last_output_;
  EXPECT_EQ(rx_code, 0) << last_output_;
  const std::string got = responses(a_);
  EXPECT_EQ(got.find("ALPHA BRAVO FILE100 ") == 0, c.answered)
      << got << last_output_ << zyn::e2e::logged(a_) << "\n---- receiver\n"
      << zyn::e2e::logged(b_) << read_file(b_.trace_dir() + "/diag.log");
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
}

const SyncCase kSyncs[] = {
    {"SyncSendsTheResponseOnceMade", "SYNC", "fn", nullptr, 150, true},
    {"SyncImmedSendsTheResponseOnceMade", "SYNCIMMED", "fn", nullptr, 150, true},
    {"HoldSyncWaitsUntilTheResponseIsReleased", "HOLDSYNC", "hn", "fn", 150, true},
    {"SyncGoesOnWithoutAResponseAfterItsTries", "SYNC", nullptr, nullptr, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Transfer, SyncResponse, ::testing::ValuesIn(kSyncs), NamedCase());

struct OfferCase {
  const char* name;
  bool cut;          // the first session is cut in the middle of the file
  bool responded;    // b made its end-to-end response before the offer
  const char* outcome;  // a's KT "<STATUS> <ERRORCODE>" after the offer
};

class OfferedAgain : public Interrupted, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(OfferedAgain, IsRefusedAsADuplicateOnlyWhenReceivedWholeAndResponded) {
  const OfferCase& c = GetParam();
  const std::string bytes = pattern(3 << 20);
  queue(100, bytes);
  CutProxy proxy(b_.port(), {CutRule::Direction::kOut, 'D', 200, c.cut ? 100 : CutRule::kNever}, a_.file("proxy.txt"));
  ASSERT_NE(proxy.port(), 0);
  a_.set_partner_port(b_.sid(), proxy.port());
  (void)session();
  ASSERT_EQ(received(b_).size(), 1u) << last_output_;
  EXPECT_EQ(received(b_)[0].complete, !c.cut);
  if (c.responded) respond(500, "hn");  // held: b does not send it in the next session
  ready_again(100);
  (void)session();
  EXPECT_EQ(sender_outcome(100), c.outcome) << last_output_;
  const std::vector<Received> got = received(b_);
  ASSERT_EQ(got.size(), 1u) << last_output_;
  EXPECT_TRUE(got[0].complete);
  EXPECT_TRUE(got[0].file == bytes) << got[0].file.size() << " bytes arrived of " << bytes.size();
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
}

const OfferCase kOffers[] = {
    {"WholeAndRespondedIsADuplicate", false, true, "qn 313"},
    {"WholeNotYetRespondedIsConfirmedAgain", false, false, "pn 0"},
    {"InterruptedIsContinued", true, false, "pn 0"},
};

INSTANTIATE_TEST_SUITE_P(Transfer, OfferedAgain, ::testing::ValuesIn(kOffers), NamedCase());

}  // namespace
}  // namespace zyn::test
