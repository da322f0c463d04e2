// The monitor's tests: a full installation (every table, the default
// parameters, no log gateway) whose program directory holds the
// post-processing service zynsp of the build, and the real program zynmon
// started in it as a process of its own.  Every wait is bounded;
// the fixture kills a monitor a test left running.  Checks of the database
// run in child processes, as the core's state loads once per process.
#ifndef ZYN_TESTS_SERVER_MON_MON_FIXTURE_H
#define ZYN_TESTS_SERVER_MON_MON_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/rpxunq.h"
#include "core/base/stopreq.h"
#include "core/db/rpdsql.h"
#include "core/tables/kt.h"
#include "core/tables/lmlt.h"
#include "core/tables/ri.h"
#include "platform/named/named.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/procs.h"

namespace zyn::montest {

using zyn::test::in_child;

// In a child with the database open: body.
inline void with_db(const std::function<void()>& body) {
  in_child([&] {
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    body();
    (void)rpdsql("CLOSE DB", nullptr);  // the child ends anyway
  });
}

// The monitor's named stop request as the stop command makes it: the event,
// then a wake-up, so that a monitor asleep (SLEEP, 30 s by default) sees it
// at once rather than at the end of its sleep.
inline void request_monitor_stop(int priority) {
  with_db([priority] {
    ASSERT_EQ(InitStopRequest(STOPREQ_MONITOR), 0);
    ASSERT_EQ(SetStopRequest(STOPREQ_MONITOR, priority), 0);
    EXPECT_EQ(rpx_wake_monitor(RPX_WAKE_RELEASE), 0) << "the monitor's wake-up semaphore";
  });
}

// A log-message command (its LM and KT rows) in status with priority, of
// the process whose ZYNID is set; the database is open (in a child).
inline void lm_command(int32_t cn, const char* status, int16_t priority) {
  LMelem lm{};
  lm.CN = cn;
  std::strcpy(lm.MSGCLASS, "I");
  std::strcpy(lm.MSGTEXTLM, "a log message of the monitor's tests");
  ASSERT_EQ(insLMelem(&lm), 0) << cn;
  KTelem kt{};
  kt.CN = cn;
  std::strcpy(kt.CMDTYPE, "LM");
  std::strcpy(kt.STATUS, status);
  kt.PRIORITY = priority;
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

// The monitor's running-instance row as a test sees it.
struct MonRow {
  bool found = false;
  int32_t zynid = -1;
  int32_t pid = 0;
  std::string stopmode;
  int32_t flgflush = 0;
};

// Sleeps in steps of 20 ms until pred holds or timeout_ms passed.
inline bool eventually(const std::function<bool()>& pred, int timeout_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class MonTest : public zyn::test::FullInstallation {
 protected:
  void SetUp() override {
    FullInstallation::SetUp();
    if (HasFatalFailure()) return;
    const std::string sp = pgmdir_ + "/zynsp";
    ASSERT_EQ(::symlink(ZYN_BIN_DIR "/zynsp", sp.c_str()), 0);
    out_ = tmp_.path() + "/zynmon.out";
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      if (::kill(pid, 0) == 0) {
        (void)::kill(pid, SIGKILL);
        (void)zyn::test::wait_child(pid, 5000);
      }
    }
    // What the monitors started (the service, the transmitter, the gateway)
    // ends too, also below a monitor that was killed.
    zyn::test::kill_processes_of(env_);
    (void)::sem_unlink(zyn::named::named_semaphore_name(dbdir_, wake_name()).c_str());
    FullInstallation::TearDown();
  }

  // Starts "zynmon console <args>" with standard output and error appended
  // to out_; its pid.
  pid_t start_monitor(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"zynmon", "console"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = out_;
    const pid_t owner = ::getpid();
    const pid_t pid = zyn::test::spawn([&] {
      // The monitor ends with the test program, also when that crashes.
      (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != owner) return 127;
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd < 0) return 126;
      (void)::dup2(fd, 1);
      (void)::dup2(fd, 2);
      std::vector<char*> v;
      for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
      v.push_back(nullptr);
      ::execv(ZYN_BIN_DIR "/zynmon", v.data());
      return 127;
    });
    started_.push_back(pid);
    return pid;
  }
  // The exit code (-1 when it had to be killed after timeout_ms).
  int wait_monitor(pid_t pid, int timeout_ms = 30000) { return zyn::test::wait_child(pid, timeout_ms); }

  // The wake-up semaphore's object name, as the monitor makes it.
  std::string wake_name() const {
    std::string name = ".sem." + dbdir_ + ".MONWAKE";
    for (char& c : name)
      if (c == '\\') c = 'w';
    return name;
  }
  bool wake_exists() const { return zyn::named::named_object_exists(dbdir_, wake_name()); }
  bool wait_until_up(int timeout_ms = 20000) const {
    return eventually([this] { return wake_exists(); }, timeout_ms);
  }

  // The row of type M with this pid (pid 0: the first of type M), read in a
  // child and passed back through a file.
  MonRow monitor_row(pid_t pid) const {
    const std::string file = tmp_.path() + "/row.txt";
    ::unlink(file.c_str());
    with_db([&] {
      RIelem head{};
      std::string text;
      if (getRIelemList(&head) == 0) {
        for (const RIelem* r = &head; r != nullptr; r = r->next) {
          if (std::strcmp(r->PTYPE, "M") != 0 || (pid != 0 && r->PID != pid)) continue;
          text = std::to_string(r->ZYNID) + " " + std::to_string(r->PID) + " " + std::to_string(r->FLGFLUSH) +
                 " [" + r->STOPMODE + "]";
          break;
        }
        (void)freeRIlist(&head);
      }
      zyn::test::write_file(file, text);
    });
    MonRow row;
    const std::string text = zyn::test::read_file(file);
    if (text.empty()) return row;
    row.found = true;
    char mode[8] = "";
    std::sscanf(text.c_str(), "%d %d %d [%7[^]]", &row.zynid, &row.pid, &row.flgflush, mode);
    row.stopmode = mode;
    return row;
  }
  // Status of a command ("" when the row is gone).
  std::string status_of(int32_t cn) const {
    const std::string file = tmp_.path() + "/status.txt";
    ::unlink(file.c_str());
    with_db([&] {
      KTelem kt{};
      zyn::test::write_file(file, getKTelemByCn(cn, &kt) == 0 ? kt.STATUS : "");
    });
    return zyn::test::read_file(file);
  }
  // What the monitor wrote.
  std::string output() const { return zyn::test::read_file(out_); }

  // The arguments (after the program name) of the dispatcher zynsp of this
  // installation, read from its /proc/PID/cmdline; waits up to timeout_ms
  // for it to run, empty when it did not.
  std::vector<std::string> sp_args(int timeout_ms = 20000) const {
    std::vector<std::string> args;
    (void)eventually(
        [&] {
          for (const pid_t pid : zyn::test::processes_of(env_)) {
            std::vector<std::string> words;
            const std::string text = zyn::test::read_file("/proc/" + std::to_string(pid) + "/cmdline");
            for (size_t at = 0; at < text.size();) {
              const size_t nul = text.find('\0', at);
              const size_t end = nul == std::string::npos ? text.size() : nul;
              words.push_back(text.substr(at, end - at));
              at = end + 1;
            }
            const std::string exe = words.empty() ? "" : words[0];
            if (words.size() < 2 || exe.size() < 5 || exe.compare(exe.size() - 5, 5, "zynsp") != 0 ||
                words[1] != "-d")
              continue;
            args.assign(words.begin() + 1, words.end());
            return true;
          }
          return false;
        },
        timeout_ms);
    return args;
  }

  std::string out_;
  std::vector<pid_t> started_;
};

}  // namespace zyn::montest

#endif
