// The programs started by hand end cleanly, and soon, on SIGINT and on
// SIGTERM: the communication program as a listener and in a running session
// (which ends as an interrupted one, ESID 05, heard by the partner), the
// transmitter with its listener as on the monitor's normal stop, the log
// gateway as on its stop event, the operator console in its terminal as
// on Escape.  None leaves a process row or a listening socket behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/console/console_site.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/tmux.h"

namespace zyn::test {
namespace {

using zyn::e2e::logged;
using zyn::e2e::process_rows;
using zyn::e2e::station_error;

// A signal must end the program within this time.
constexpr int kEndMs = 5000;

enum class Role {
  kZyncomListener,   // zyncom waiting for a call on its channel
  kZyncomNoLine,     // zyncom whose line failed, waiting before it ends
  kZyncomSender,     // zyncom in a session, holding the turn
  kZyncomReceiver,   // zyncom in a session, its partner holding the turn
  kZynxmt,           // the transmitter with its listener
  kZynlgw,           // the log gateway
  kZynsp,            // the post-processing service
  kZynbat,           // the batch interpreter waiting for its next command
  kZynjs,            // the job-start service between two scans
  kCapisim,          // the ISDN exchange of the CAPI kit, serving its directory
  kZyncns,           // the operator console waiting for a key in a terminal
  kTpstart,          // the CPI-C kit's TP starter serving its LU
  kX25sim,           // the simulated X.25 network, serving its directory
  kZynTrayIcon,      // the tray program on a display of its own, without a tray
};

struct SignalCase {
  const char* name;
  Role role;
  int sig;
};

class Signal : public ::testing::TestWithParam<SignalCase> {
 protected:
  Signal() : a_("ALPHA"), b_("BRAVO") { Site::pair(a_, b_); }

  // A receiver of b on its channel, as the transmitter starts it.
  pid_t listen_b() const { return b_.start("zyncom", {"/P", "T", "/N", "1", "/H", "0"}); }

  // a's sender connected to b's listener; a keeps the turn while it waits
  // for work, for cdwait seconds.
  void session(pid_t* tx, pid_t* rx, const char* cdwait) {
    a_.set_parm("CDWAIT", cdwait);
    *rx = listen_b();
    ASSERT_TRUE(wait_for_listener(b_.port()));
    *tx = a_.start("zyncom", {"/A", "BRAVO"});
    ASSERT_TRUE(eventually([&] { return logged(b_).find("CONNECT_IND") != std::string::npos; }, 20000))
        << a_.output(*tx) << b_.output(*rx);
  }

  // Sends sig to pid and waits for its end: its exit code, -1 when it did
  // not end within kEndMs.
  static int signal_and_wait(pid_t pid, int sig) {
    EXPECT_EQ(::kill(pid, sig), 0);
    return Site::wait(pid, kEndMs);
  }

  Site a_, b_;
};

TEST_P(Signal, EndsTheProgramCleanlyWithinFiveSeconds) {
  const SignalCase& c = GetParam();
  switch (c.role) {
    case Role::kZyncomListener: {
      const pid_t rx = listen_b();
      ASSERT_TRUE(wait_for_listener(b_.port()));
      const int code = signal_and_wait(rx, c.sig);
      EXPECT_GE(code, 0) << b_.output(rx);
      EXPECT_LT(code, 128) << "ended by itself: " << b_.output(rx);
      EXPECT_FALSE(wait_for_listener(b_.port(), 200)) << "the channel is free again";
      break;
    }
    case Role::kZyncomNoLine: {
      // A line letter without a driver: the listener's connect fails, and
      // it waits up to OTIMEOUT for the transmitter's stop before it ends.
      b_.set_parm("OTIMEOUT", "60");
      const pid_t rx = b_.start("zyncom", {"/P", "Q", "/N", "1", "/H", "0"});
      ASSERT_TRUE(eventually([&] { return process_rows(b_) == "RI=1 AV=0"; }, 10000)) << b_.output(rx);
      const int code = signal_and_wait(rx, c.sig);
      EXPECT_GE(code, 0) << b_.output(rx);
      EXPECT_LT(code, 128) << "ended by itself: " << b_.output(rx);
      break;
    }
    case Role::kZyncomSender: {
      pid_t tx = 0, rx = 0;
      ASSERT_NO_FATAL_FAILURE(session(&tx, &rx, "60"));
      const int code = signal_and_wait(tx, c.sig);
      EXPECT_GE(code, 0) << a_.output(tx);
      EXPECT_LT(code, 128) << "ended by itself: " << a_.output(tx);
      EXPECT_GE(Site::wait(rx, kEndMs), 0) << b_.output(rx);
      EXPECT_EQ(station_error(a_, "BRAVO"), "123005") << "a ended the session with ESID 05: " << logged(a_);
      EXPECT_EQ(station_error(b_, "ALPHA"), "124005") << "the partner heard ESID 05: " << logged(b_);
      break;
    }
    case Role::kZyncomReceiver: {
      // b waits for a's next command: its ESID reaches a when a, after
      // three seconds without work, gives the turn and reads the answer.
      pid_t tx = 0, rx = 0;
      ASSERT_NO_FATAL_FAILURE(session(&tx, &rx, "3"));
      const int code = signal_and_wait(rx, c.sig);
      EXPECT_GE(code, 0) << b_.output(rx);
      EXPECT_LT(code, 128) << "ended by itself: " << b_.output(rx);
      EXPECT_GE(Site::wait(tx, 10000), 0) << a_.output(tx);
      EXPECT_EQ(station_error(b_, "ALPHA"), "123005") << "b ended the session with ESID 05: " << logged(b_);
      EXPECT_EQ(station_error(a_, "BRAVO"), "124005") << "the partner heard ESID 05: " << logged(a_);
      break;
    }
    case Role::kZynxmt: {
      b_.set_parm("SLEEP", "2");
      b_.set_parm("TCPIPRCV", "1");
      const pid_t xmt = b_.start("zynxmt", {});
      ASSERT_TRUE(wait_for_listener(b_.port())) << b_.output(xmt);
      ASSERT_TRUE(eventually([&] { return process_rows(b_) != "RI=0 AV=0"; }, 10000));
      EXPECT_EQ(signal_and_wait(xmt, c.sig), 0) << b_.output(xmt);
      EXPECT_TRUE(eventually([&] { return process_rows(b_) == "RI=0 AV=0"; }, kEndMs))
          << "neither the transmitter's nor its listener's row is left: " << process_rows(b_);
      EXPECT_FALSE(wait_for_listener(b_.port(), 200)) << "the listener has ended";
      break;
    }
    case Role::kZynlgw: {
      const uint16_t port = free_loopback_port();
      b_.use_gateway(port);
      const pid_t lgw = b_.start("zynlgw", {"/T"});
      ASSERT_TRUE(wait_for_listener(port)) << b_.output(lgw);
      EXPECT_EQ(signal_and_wait(lgw, c.sig), 0) << b_.output(lgw);
      EXPECT_FALSE(wait_for_listener(port, 200)) << "the gateway no longer listens";
      break;
    }
    case Role::kZynsp: {
      const pid_t sp = b_.start("zynsp", {"-d", "-t1", "-i" + b_.dir() + "/spin", "-o" + b_.dir() + "/spout",
                                          "-a" + b_.dir() + "/spfiles"});
      // Started by hand, without a monitor, it serves until its first look
      // for the monitor (after two passes, 2 s); the signal comes first.
      ::usleep(300 * 1000);
      int status = 0;
      ASSERT_EQ(::waitpid(sp, &status, WNOHANG), 0) << "zynsp ended before the signal: " << b_.output(sp);
      EXPECT_EQ(signal_and_wait(sp, c.sig), 0) << b_.output(sp);
      break;
    }
    case Role::kZynbat: {
      // Its commands come from a pipe; after the first it waits for more.
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      const std::string path = Site::program("zynbat"), env = b_.env_file(), out = b_.file("zynbat.txt");
      const pid_t bat = start_program(path, {path}, [&] {
        ::setenv("ZYNENV", env.c_str(), 1);
        ::dup2(fds[0], 0);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
        if (fd >= 0) {
          ::dup2(fd, 1);
          ::dup2(fd, 2);
        }
      });
      ::close(fds[0]);
      const std::string cmd = "USER /C UID=SIGNALLED\n";
      ASSERT_EQ(::write(fds[1], cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
      ASSERT_TRUE(eventually([&] { return read_file(out).find("Command executed: USER") != std::string::npos; }, 20000))
          << read_file(out);
      EXPECT_EQ(signal_and_wait(bat, c.sig), 0) << read_file(out);
      ::close(fds[1]);
      EXPECT_NE(read_file(out).find("Command executed: END"), std::string::npos) << "END ran: " << read_file(out);
      break;
    }
    case Role::kZyncns: {
      if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
      (void)use_console_data(b_);
      Tmux term;
      ASSERT_TRUE(term.start("ZYNENV=" + Tmux::quote(b_.env_file()) + " " + Tmux::quote(Site::program("zyncns"))));
      ASSERT_TRUE(term.wait_for("Command:")) << term.screen();
      const std::string shell = std::to_string(term.pid());
      const pid_t cns = std::atoi(read_file("/proc/" + shell + "/task/" + shell + "/children").c_str());
      ASSERT_GT(cns, 0);
      ASSERT_EQ(::kill(cns, c.sig), 0);
      EXPECT_EQ(term.exit_code(kEndMs), 0) << term.screen();
      EXPECT_EQ(term.screen().find("Command:"), std::string::npos) << "the terminal is given back: " << term.screen();
      break;
    }
    case Role::kZynjs: {
      // A watched directory; a job deleted shows that the loop runs.
      const std::string jobs = b_.file("jobs"), job = jobs + "/y.job";
      ASSERT_EQ(::mkdir(jobs.c_str(), 0700), 0);
      write_file(b_.init_dir() + "/zynjs.cnf", jobs + "\n");
      write_file(job, "\n");
      const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimes(job.c_str(), old), 0);
      const pid_t js = b_.start("zynjs", {"-c", "-t", "1"});
      ASSERT_TRUE(eventually([&] { return ::access(job.c_str(), F_OK) != 0; }, 20000)) << b_.output(js);
      EXPECT_EQ(signal_and_wait(js, c.sig), 0) << b_.output(js);
      EXPECT_NE(b_.output(js).find("zynjs: got stop event."), std::string::npos) << b_.output(js);
      break;
    }
    case Role::kCapisim: {
      const std::string net = b_.file("isdn"), control = net + "/control";
      ASSERT_EQ(::mkdir(net.c_str(), 0700), 0);
      const pid_t sim = b_.start("capisim", {"--dir", net});
      ASSERT_TRUE(eventually([&] { return ::access(control.c_str(), F_OK) == 0; }, 10000)) << b_.output(sim);
      EXPECT_EQ(signal_and_wait(sim, c.sig), 0) << b_.output(sim);
      EXPECT_NE(::access(control.c_str(), F_OK), 0) << "its sockets are removed";
      break;
    }
    case Role::kX25sim: {
      const std::string net = b_.file("x25"), control = net + "/control";
      ASSERT_EQ(::mkdir(net.c_str(), 0700), 0);
      const pid_t sim = b_.start("x25sim", {"--dir", net});
      ASSERT_TRUE(eventually([&] { return ::access(control.c_str(), F_OK) == 0; }, 10000)) << b_.output(sim);
      EXPECT_EQ(signal_and_wait(sim, c.sig), 0) << b_.output(sim);
      EXPECT_NE(::access(control.c_str(), F_OK), 0) << "its sockets are removed";
      break;
    }
    case Role::kTpstart: {
      const std::string net = b_.file("net"), lu = net + "/lu.BRAVOLU";
      ASSERT_EQ(::mkdir(net.c_str(), 0700), 0);
      ::setenv("ZYNCPIC_NET", net.c_str(), 1);
      ::setenv("ZYNCPIC_LU", "BRAVOLU", 1);
      const pid_t tp = b_.start("TPSTART", {});
      ::unsetenv("ZYNCPIC_NET");
      ::unsetenv("ZYNCPIC_LU");
      ASSERT_TRUE(eventually([&] { return ::access(lu.c_str(), F_OK) == 0; }, 10000)) << b_.output(tp);
      EXPECT_EQ(signal_and_wait(tp, c.sig), 0) << b_.output(tp);
      EXPECT_NE(::access(lu.c_str(), F_OK), 0) << "its LU's socket is gone";
      break;
    }
    case Role::kZynTrayIcon: {
      zyn::test::gui::Xvfb display;
      ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
      ::setenv("DISPLAY", display.display().c_str(), 1);
      ::setenv("ZYNMONCTL", "systemd", 1);  // no unit installed: the icon stays "stopped"
      // What the toolkit and the X libraries keep until exit is no leak of ours.
      const char* lsan = std::getenv("LSAN_OPTIONS");
      const std::string lsan_before = lsan != nullptr ? lsan : "";
      ::setenv("LSAN_OPTIONS", "suppressions=" ZYN_SOURCE_DIR "/tests/gui/lsan.supp:print_suppressions=0", 1);
      const pid_t tray = b_.start("zynTrayIcon", {});
      ::unsetenv("DISPLAY");
      ::unsetenv("ZYNMONCTL");
      if (lsan != nullptr) {
        ::setenv("LSAN_OPTIONS", lsan_before.c_str(), 1);
      } else {
        ::unsetenv("LSAN_OPTIONS");
      }
      // It waits for a tray and then shows its own window: still running.
      ::usleep(1000 * 1000);
      int status = 0;
      ASSERT_EQ(::waitpid(tray, &status, WNOHANG), 0) << "zynTrayIcon ended before the signal: " << b_.output(tray);
      EXPECT_EQ(signal_and_wait(tray, c.sig), 0) << b_.output(tray);
      break;
    }
  }
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
}

const SignalCase kSignals[] = {
    {"ZyncomListenerSigterm", Role::kZyncomListener, SIGTERM},
    {"ZyncomListenerSigint", Role::kZyncomListener, SIGINT},
    {"ZyncomListenerWithoutItsLineSigterm", Role::kZyncomNoLine, SIGTERM},
    {"ZyncomListenerWithoutItsLineSigint", Role::kZyncomNoLine, SIGINT},
    {"ZyncomSenderInASessionSigterm", Role::kZyncomSender, SIGTERM},
    {"ZyncomSenderInASessionSigint", Role::kZyncomSender, SIGINT},
    {"ZyncomReceiverInASessionSigterm", Role::kZyncomReceiver, SIGTERM},
    {"ZyncomReceiverInASessionSigint", Role::kZyncomReceiver, SIGINT},
    {"ZynxmtSigterm", Role::kZynxmt, SIGTERM},
    {"ZynxmtSigint", Role::kZynxmt, SIGINT},
    {"ZynlgwSigterm", Role::kZynlgw, SIGTERM},
    {"ZynlgwSigint", Role::kZynlgw, SIGINT},
    {"ZynspSigterm", Role::kZynsp, SIGTERM},
    {"ZynspSigint", Role::kZynsp, SIGINT},
    {"ZynbatSigterm", Role::kZynbat, SIGTERM},
    {"ZynbatSigint", Role::kZynbat, SIGINT},
    {"ZynjsSigterm", Role::kZynjs, SIGTERM},
    {"ZynjsSigint", Role::kZynjs, SIGINT},
    {"CapisimSigterm", Role::kCapisim, SIGTERM},
    {"CapisimSigint", Role::kCapisim, SIGINT},
    {"ZyncnsSigterm", Role::kZyncns, SIGTERM},
    {"ZyncnsSigint", Role::kZyncns, SIGINT},
    {"TpstartSigterm", Role::kTpstart, SIGTERM},
    {"TpstartSigint", Role::kTpstart, SIGINT},
    {"X25simSigterm", Role::kX25sim, SIGTERM},
    {"X25simSigint", Role::kX25sim, SIGINT},
    {"ZynTrayIconSigterm", Role::kZynTrayIcon, SIGTERM},
    {"ZynTrayIconSigint", Role::kZynTrayIcon, SIGINT},
};

INSTANTIATE_TEST_SUITE_P(Programs, Signal, ::testing::ValuesIn(kSignals), NamedCase());

// The tray program takes the toolkit's options only: anything else is named
// and nothing starts.
TEST(TrayArguments, AnUnknownArgumentIsNamedAndEndsWithTwo) {
  zyn::test::gui::Xvfb display;
  ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
  const std::string program = std::string(ZYN_BIN_DIR) + "/zynTrayIcon";
  const std::string where = display.display();
  int code = -1;
  const std::string said = output_of(
      [&] {
        ::setenv("DISPLAY", where.c_str(), 1);
        ::setenv("LSAN_OPTIONS", "suppressions=" ZYN_SOURCE_DIR "/tests/gui/lsan.supp:print_suppressions=0", 1);
        (void)::dup2(1, 2);
        ::execl(program.c_str(), "zynTrayIcon", "--bogus", static_cast<char*>(nullptr));
        return 127;
      },
      &code, 20000);
  EXPECT_EQ(code, 2) << said;
  EXPECT_NE(said.find("unknown argument '--bogus'"), std::string::npos) << said;
}

}  // namespace
}  // namespace zyn::test
