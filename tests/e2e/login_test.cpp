// The listener before login, between two installations on loopback that
// run their transmitters: calls that never log in (silent, or trickling an
// SSID byte by byte) are closed at LOGINTIMEOUT from their accept, calls
// beyond MAXLOGINS at once and without a process, and meanwhile a
// partner's session and an outgoing send both run to their end with the
// installation's processes bounded; failed logins from one address are
// answered later and later (still ESID 03 and 04) and logged as one line
// per burst.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/ie.h"
#include "platform/pipe/fifo.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/comm/line/line_fixture.h"
#include "tests/e2e/road.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/procs.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

using Clock = std::chrono::steady_clock;

int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

using line::closed_within;

int dial(uint16_t port) { return line::call_loopback(port); }
std::string framed(const std::string& command) { return line::stream_buffer(command); }
// One command from fd ("" when none came within timeout_ms).
std::string read_command(int fd, int timeout_ms) {
  const std::string c = line::read_stream_buffer(fd, timeout_ms);
  return c == "<closed>" ? std::string() : c;
}
std::string field(const std::string& text, size_t width) { return (text + std::string(width, ' ')).substr(0, width); }
// The SSID of a caller with ODETTE id code and password.
std::string ssid(const std::string& code, const std::string& password) {
  return "X2" + field(code, 25) + field(password, 8) + "04096" + "BNNN" + "099" + std::string(5, ' ') +
         std::string(8, ' ') + "\r";
}

// How often text holds part.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The communication processes of a site that run now.
int zyncom_processes(const Site& s) {
  int n = 0;
  for (pid_t p : processes_of(s.env_file())) {
    const std::string cmd = read_file("/proc/" + std::to_string(p) + "/cmdline");
    if (cmd.find("zyncom") != std::string::npos && read_file("/proc/" + std::to_string(p) + "/stat").find(") Z") ==
                                                       std::string::npos)
      ++n;
  }
  return n;
}

// The most communication processes a site ran at once while it lived,
// sampled every 100 ms.
class ProcessSampler {
 public:
  explicit ProcessSampler(const Site& s)
      : thread_([this, &s] {
          while (!done_) {
            most_ = std::max(most_.load(), zyncom_processes(s));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ProcessSampler(const ProcessSampler&) = delete;
  ProcessSampler& operator=(const ProcessSampler&) = delete;
  ~ProcessSampler() { stop(); }
  int most() {
    stop();
    return most_;
  }

 private:
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<bool> done_{false};
  std::atomic<int> most_{0};
  std::thread thread_;
};

class LoginSites : public ::testing::Test {
 protected:
  LoginSites() : a_("ALPHA"), b_("BRAVO") {
    Site::pair(a_, b_);
    for (Site* s : {&a_, &b_}) {
      s->set_parm("OTIMEOUT", "10");
      s->set_parm("SLEEP", "1");
      s->set_parm("TCPIPRCV", "1");
      for (const char* delay : {"DTCONN01", "DTCONN02", "DTCONN03"}) s->set_parm(delay, "00/00/00 00:00:02");
      const std::string partner = s == &a_ ? b_.sid() : a_.sid();
      s->in_db([&] {
        ASSERT_EQ(zyn::sql::exec("UPDATE NK SET AUTODIAL = ? WHERE SID = ?", zyn::sql::in("Y", partner.c_str())), 0);
      });
    }
  }
  ~LoginSites() override {
    for (auto& [site, pid] : xmt_) {
      (void)write_byte(*site, 's');
      if (Site::wait(pid, 30000) < 0) (void)::kill(pid, SIGKILL);
    }
    for (const Site* s : {&a_, &b_}) kill_processes_of(s->env_file());
  }
  void start_xmt(Site& s) { xmt_.emplace_back(&s, s.start("zynxmt", {"/e" + s.env_file()})); }
  int end_xmt(Site& s, char byte) {
    for (auto it = xmt_.begin(); it != xmt_.end(); ++it) {
      if (it->first != &s) continue;
      const pid_t pid = it->second;
      xmt_.erase(it);
      EXPECT_TRUE(write_byte(s, byte));
      return Site::wait(pid, 30000);
    }
    return -1;
  }
  static bool write_byte(const Site& s, char byte) {
    fifo::FifoWriter w;
    return w.open(s.db_dir(), "zynxmt") == fifo::kFifoOk && w.write_byte(byte, 5000) == fifo::kFifoOk;
  }
  // A ready send job of file vdsn (5000 bytes) from one site to the other.
  void send_job(Site& from, const Site& to, int32_t cn, const std::string& vdsn) {
    const std::string path = from.file(vdsn + ".dat");
    write_file(path, std::string(5000, 'q'));
    zyn::e2e::SendJob j;
    j.cn = cn;
    j.from = from.sid();
    j.uid = from.user();
    j.to = to.sid();
    j.path = path;
    j.vdsn = vdsn;
    from.in_db([&] { zyn::e2e::add_send_job(j); });
  }
  // Whether the site holds the incoming file vdsn complete.
  static bool received(const Site& s, const std::string& vdsn) {
    return s.read([vdsn] {
      std::string out = "no";
      IEelem head{};
      if (getIEelemList(&head) == 0) {
        for (const IEelem* e = &head; e != nullptr; e = e->next)
          if (vdsn == e->VDSN && e->DTRECEIVED[0] != '\0') out = "yes";
        for (IEelem* e = head.next; e != nullptr;) {  // the records behind the head are the caller's
          IEelem* next = e->next;
          std::free(e);
          e = next;
        }
      }
      return out;
    }) == "yes";
  }

  Site a_, b_;
  std::vector<std::pair<Site*, pid_t>> xmt_;
};

// Calls at port that do not log in: silent ones and one that trickles an
// SSID; together they fill a login bound of n.
struct HeldCalls {
  HeldCalls(uint16_t port, int n) {
    for (int i = 0; i < n - 1; ++i) silent.push_back(dial(port));
    trickling = dial(port);
    held = Clock::now();
  }
  ~HeldCalls() {
    for (int fd : silent)
      if (fd >= 0) ::close(fd);
    if (trickling >= 0) ::close(trickling);
  }
  HeldCalls(const HeldCalls&) = delete;
  HeldCalls& operator=(const HeldCalls&) = delete;
  // Every call got the SSRM of its own process.
  void expect_answered() const {
    for (int fd : silent) {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(read_command(fd, 5000), "IODETTE FTP READY \r");
    }
    ASSERT_GE(trickling, 0);
    EXPECT_EQ(read_command(trickling, 5000), "IODETTE FTP READY \r");
  }
  // Trickles the SSID of a caller, a byte a second (each read of the
  // receiver gets something), until the receiver closes the call; then
  // the silent calls must be closed too.  login_ms: the login time.
  void trickle_until_closed(const std::string& command, int64_t login_ms) const {
    const std::string bytes = framed(command);
    bool closed = false;
    for (size_t i = 0; i < bytes.size() && !closed && ms_since(held) < 20000; ++i) {
      (void)::send(trickling, bytes.data() + i, 1, MSG_NOSIGNAL);
      closed = closed_within(trickling, 1000);
    }
    EXPECT_TRUE(closed) << "the trickled SSID is cut off";
    EXPECT_LT(ms_since(held), login_ms + 3000) << "at the login time from the accept, not per read";
    for (int fd : silent) EXPECT_TRUE(closed_within(fd, 3000)) << "a silent call is closed at its login time";
  }
  std::vector<int> silent;
  int trickling = -1;
  Clock::time_point held;
};

// Calls beyond a full login bound: each is closed at once, unanswered.
void expect_closed_at_once(uint16_t port, int n) {
  for (int i = 0; i < n; ++i) {
    const int fd = dial(port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closed_within(fd, 2000)) << "a call beyond MAXLOGINS is closed at once";
    ::close(fd);
  }
}

TEST_F(LoginSites, SilentAndTricklingCallsKeepNeitherAPartnerOutNorASendIn) {
  constexpr int kMaxLogins = 3;
  b_.set_parm("LOGINTIMEOUT", "3");
  b_.set_parm("MAXLOGINS", std::to_string(kMaxLogins));
  // The channel takes one session at a time, as the station file's default.
  b_.in_db([] {
    const int16_t one = 1;
    ASSERT_EQ(zyn::sql::exec("UPDATE TC SET MAX_IN = ? WHERE SID = ?", zyn::sql::in(one, "BRAVO")), 0);
  });
  start_xmt(b_);
  ASSERT_TRUE(wait_for_listener(b_.port()));
  ProcessSampler sampler(b_);

  // The bound's worth of calls that do not log in, and more beyond it.
  HeldCalls calls(b_.port(), kMaxLogins);
  calls.expect_answered();
  expect_closed_at_once(b_.port(), 5);

  // Now the partner calls with a file for this site, and this site sends
  // one to the partner.
  send_job(a_, b_, 100, "INBOUND");
  send_job(b_, a_, 200, "OUTBOUND");
  start_xmt(a_);
  calls.trickle_until_closed(ssid(a_.odette_id(), a_.password()), 3000);

  EXPECT_TRUE(eventually([&] { return received(b_, "INBOUND"); }, 40000)) << "the partner's session";
  EXPECT_TRUE(eventually([&] { return received(a_, "OUTBOUND"); }, 40000)) << "the outgoing send";
  // The listener, the calls logging in, one session (MAX_IN) and one sender.
  const int most = sampler.most();
  EXPECT_LE(most, 1 + kMaxLogins + 1 + 1);
  EXPECT_GE(most, 1 + kMaxLogins) << "the calls logging in had their processes";
}

TEST_F(LoginSites, FailedLoginsFromOneAddressAreAnsweredLaterAndLoggedAsOneBurst) {
  b_.set_parm("LOGINFAILMAX", "2");
  b_.set_parm("LOGINDELAYMAX", "2");
  start_xmt(b_);
  ASSERT_TRUE(wait_for_listener(b_.port()));
  struct Attempt {
    std::string code, password, esid;
    int64_t at_least_ms;
  };
  // Beyond the second failure the answer waits 1 s, then 2 s (the bound).
  const Attempt attempts[] = {
      {a_.odette_id(), "WRONGPW", "F04\r", 0},
      {a_.odette_id(), "WRONGPW", "F04\r", 0},
      {a_.odette_id(), "WRONGPW", "F04\r", 1000},
      {a_.odette_id(), "WRONGPW", "F04\r", 2000},
      {"OSTRANGER", "WRONGPW", "F03\r", 2000},
  };
  for (const Attempt& at : attempts) {
    const int fd = dial(b_.port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(read_command(fd, 10000), "IODETTE FTP READY \r");
    const std::string offer = framed(ssid(at.code, at.password));
    ASSERT_EQ(::send(fd, offer.data(), offer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(offer.size()));
    const auto sent = Clock::now();
    EXPECT_EQ(read_command(fd, 10000), at.esid);
    const int64_t waited = ms_since(sent);
    EXPECT_GE(waited, at.at_least_ms - 100);
    EXPECT_LT(waited, 5000) << "never beyond the bound";
    ::close(fd);
  }
  // The end of the listener ends the burst: its line counts every failure.
  EXPECT_EQ(end_xmt(b_, 'e'), 0);
  const std::string log = zyn::e2e::logged(b_);
  EXPECT_EQ(count_of(log, "INV_PSW["), 2) << log;
  EXPECT_NE(log.find("login of ALPHA refused: wrong password (address 127.0.0.1)"), std::string::npos) << log;
  EXPECT_EQ(count_of(log, "ODTID_UNKNOWN["), 0) << "counted in the burst: " << log;
  EXPECT_EQ(count_of(log, "TCPIP_LOGIN_BURST["), 1) << log;
  EXPECT_NE(log.find("5 failed logins from 127.0.0.1 within a minute of each other; 3 of them were answered after a "
                     "delay"),
            std::string::npos)
      << log;
}

// The road with the monitors: a user's SEND in each direction goes through
// while calls that never log in fill the receiving site's login bound.
class LoginRoad : public zyn::e2e::Road {};

TEST_F(LoginRoad, UserSendsInBothDirectionsGoThroughWhileCallsFillTheLoginBound) {
  constexpr int kMaxLogins = 3;
  b_.set_parm("LOGINTIMEOUT", "3");
  b_.set_parm("MAXLOGINS", std::to_string(kMaxLogins));
  b_.in_db([] {
    const int16_t one = 1;
    ASSERT_EQ(zyn::sql::exec("UPDATE TC SET MAX_IN = ? WHERE SID = ?", zyn::sql::in(one, "BRAVO")), 0);
  });
  start_monitors();
  if (HasFatalFailure()) return;
  ProcessSampler sampler(b_);
  HeldCalls calls(b_.port(), kMaxLogins);
  calls.expect_answered();
  expect_closed_at_once(b_.port(), 5);

  const std::string ab = zyn::e2e::pattern(40000, 4), ba = zyn::e2e::pattern(30000, 5);
  write_file(a_.file("ab.dat"), ab);
  write_file(b_.file("ba.dat"), ba);
  for (const auto& [from, file, to, vdsn] : {std::tuple{&a_, a_.file("ab.dat"), &b_, "TOBRAVO"},
                                            std::tuple{&b_, b_.file("ba.dat"), &a_, "TOALPHA"}}) {
    const std::string reply = zyn::e2e::command(
        *from, "SEND /CREATE DSN='" + file + "' (SID=" + to->sid() + " DSNNEW=" + vdsn + ")");
    EXPECT_EQ(reply.substr(0, 2), "0 ") << reply;
  }
  calls.trickle_until_closed(ssid(a_.odette_id(), a_.password()), 3000);
  EXPECT_TRUE(eventually([&] { return read_file(b_.file("usrdat/TOBRAVO")) == ab; }, 60000)) << logs();
  EXPECT_TRUE(eventually([&] { return read_file(a_.file("usrdat/TOALPHA")) == ba; }, 60000)) << logs();
  const int most = sampler.most();
  // The listener, the calls logging in, one session (MAX_IN), one sender.
  EXPECT_LE(most, 1 + kMaxLogins + 1 + 1) << logs();
  EXPECT_GE(most, 1 + kMaxLogins);
}

}  // namespace
}  // namespace zyn::test
