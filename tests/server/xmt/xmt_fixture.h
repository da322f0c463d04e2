// The transmitter tests' installation: the monitor services' installation
// with a stand-in communication program in its program directory, helpers
// that store stations, channels and ready commands, and the real zynxmt
// started as a program.
//
// The stand-in (a bash script, since its descriptor may be above 9) records
// "start <pid> <role> <what> <argv>" and "end <pid> <code>" lines in
// calls.log; it runs until the test releases it (a file release.<pid> or
// release.all), until the transmitter's stop or end event is set (exit 97
// or 98), or until it is killed.  With a file
// signal.<pid> a listener writes its stop-listening event once; with a file
// deaf it ignores both events and SIGTERM.  Its exit
// code when released is the content of exit.S (senders) or exit.L
// (listeners), else 0.
#ifndef ZYN_TESTS_SERVER_XMT_XMT_FIXTURE_H
#define ZYN_TESTS_SERVER_XMT_XMT_FIXTURE_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/kt.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"
#include "platform/named/named.h"
#include "platform/pipe/fifo.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace zyn::test {

// One line of calls.log.
struct StubCall {
  bool start = false;
  int pid = 0;
  std::string role;  // "S" sender, "L" listener (start lines)
  std::string what;  // station (sender) or channel (listener); exit code (end lines)
  std::string argv;  // the arguments (start lines)
};

class XmtSite : public FullInstallation {
 protected:
  void SetUp() override {
    FullInstallation::SetUp();
    stub_dir_ = tmp_.dir("stub");
    write_file(pgmdir_ + "/zyncom", stub_script());
    ASSERT_EQ(::chmod((pgmdir_ + "/zyncom").c_str(), 0755), 0);
    ::setenv("XMTSTUB_DIR", stub_dir_.c_str(), 1);
    ::setenv("XMTSTUB_STOP", event_file("stopevent").c_str(), 1);
    ::setenv("XMTSTUB_END", event_file("endevent").c_str(), 1);
    // A stand-in whose test program died ends too, so no orphan holds
    // the test's output open.
    ::setenv("XMTSTUB_OWNER", std::to_string(::getpid()).c_str(), 1);
    ::unsetenv("ZYNNOTCPIP");
    ::unsetenv("ZYNNOX25");
    // Short waits and delays: the tests never wait for minutes.
    params({{"SLEEP", "2"}, {"DTCONN01", "00/00/00 00:00:01"}, {"DTCONN02", "00/00/00 00:00:01"},
            {"DTCONN03", "00/00/00 00:00:01"}});
  }

  void TearDown() override {
    write_file(stub_dir_ + "/release.all", "");
    if (xmt_ > 0) {
      (void)write_byte('s');
      (void)wait_child(xmt_, 30000);
      xmt_ = -1;
    }
    for (const StubCall& c : calls())
      if (c.start) (void)::kill(c.pid, SIGKILL);
    FullInstallation::TearDown();
  }

  static std::string stub_script() {
    return R"SH(#!/bin/bash
d="$XMTSTUB_DIR"
all="$*"
role=S what= hfd=
while [ $# -gt 0 ]; do
  case "$1" in
    /A) what=$2; shift ;;
    /N) what=$2; shift ;;
    /H) hfd=$2; shift ;;
    /P) role=L; shift ;;
  esac
  shift
done
echo "start $$ $role $what $all" >> "$d/calls.log"
deaf=
[ -f "$d/deaf" ] && deaf=1
if [ -n "$deaf" ]; then trap '' TERM; else trap 'echo "end $$ 143" >> "$d/calls.log"; exit 143' TERM; fi
code=0
[ -f "$d/exit.$role" ] && code=$(cat "$d/exit.$role")
set_on() { [ -z "$deaf" ] && [ -f "$1" ] && [ "$(od -An -tu1 -N1 "$1" | tr -d ' ')" = 1 ]; }
while :; do
  if [ -f "$d/release.$$" ] || [ -f "$d/release.all" ]; then break; fi
  [ -d "/proc/$XMTSTUB_OWNER" ] || exit 99
  if set_on "$XMTSTUB_STOP"; then code=97; break; fi
  if set_on "$XMTSTUB_END"; then code=98; break; fi
  if [ -n "$hfd" ] && [ -f "$d/signal.$$" ]; then
    rm -f "$d/signal.$$"
    printf '\001\000\000\000\000\000\000\000' >&"$hfd"
  fi
  sleep 0.05
done
echo "end $$ $code" >> "$d/calls.log"
exit $code
)SH";
  }

  // The file of one of the transmitter's events in the runtime directory.
  std::string event_file(const std::string& kind) const {
    return named::named_run_dir(dbdir_) + "/" + named::named_file_name(kind + "/" + dbdir_ + "/zynxmt");
  }

  // Runs body with the database open, in a child.
  static void with_db(const std::function<void()>& body) {
    in_child([&] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      body();
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    });
  }

  static void params(const std::map<std::string, std::string>& values) {
    with_db([&] {
      for (const auto& [name, value] : values)
        ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = ? WHERE NAME = ?", zyn::sql::in(value, name)), 0) << name;
    });
  }

  // A partner station: its neighbour row.
  static void station(const std::string& sid, int32_t psessions, int16_t priority = 1, const char* autodial = "Y",
                      int16_t suspended = 0) {
    with_db([&] {
      NKelem nk{};
      std::snprintf(nk.SID, sizeof nk.SID, "%s", sid.c_str());
      std::strcpy(nk.FTP, "O");
      std::strcpy(nk.PROTOCOL, "T");
      nk.PRIORITY = priority;
      nk.FLAGSUSPND = suspended;
      std::snprintf(nk.AUTODIAL, sizeof nk.AUTODIAL, "%s", autodial);
      nk.DELAY = 0;
      nk.PSESSIONS = psessions;
      ASSERT_EQ(insNKelem(&nk), 0) << sid;
    });
  }

  // A TCP/IP channel of the local station.
  static void channel(int32_t n, int16_t max_in = 0) {
    with_db([&] {
      const int16_t port = static_cast<int16_t>(22000 + n), max_out = 1;
      const int32_t rcv_n = 0;
      ASSERT_EQ(zyn::sql::exec({"INSERT INTO TC", "(SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, RCV_N)",
                                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"},
                               zyn::sql::in("LOCAL1", "T", n, "127.0.0.1", port, max_in, max_out, "", rcv_n)),
                0);
    });
  }

  // Ready send jobs ("fn" unless status says otherwise) for a station; their
  // command numbers.
  static std::vector<int32_t> ready_jobs(const std::string& sid, int count, const char* status = "fn",
                                         int16_t priority = 1) {
    std::string path = ::testing::TempDir() + "/xmt_cns." + std::to_string(::getpid());
    with_db([&] {
      std::string list;
      for (int i = 0; i < count; ++i) {
        int32_t cn = 0;
        ASSERT_EQ(rpddcn(&cn), 0);
        KTelem kt{};
        kt.CN = cn;
        std::strcpy(kt.CMDTYPE, "SK");
        kt.PRIORITY = priority;
        std::strcpy(kt.DTCREATED, "2020/01/01 00:00:00");
        std::strcpy(kt.DTSCHEDULE, "2020/01/01 00:00:00");
        std::snprintf(kt.STATUS, sizeof kt.STATUS, "%s", status);
        ASSERT_EQ(insKTelem(&kt), 0);
        SKelem sk{};
        sk.CN = cn;
        sk.CNSE = cn;
        std::snprintf(sk.SIDNEIGHB, sizeof sk.SIDNEIGHB, "%s", sid.c_str());
        std::snprintf(sk.SIDDEST, sizeof sk.SIDDEST, "%s", sid.c_str());
        std::snprintf(sk.VDSN, sizeof sk.VDSN, "FILE%d", static_cast<int>(cn));
        ASSERT_EQ(insSKelem(&sk), 0);
        list += std::to_string(cn) + "\n";
      }
      write_file(path, list);
    });
    std::vector<int32_t> cns;
    for (const std::string& l : lines_of(read_file(path)))
      if (!l.empty()) cns.push_back(std::stoi(l));
    ::unlink(path.c_str());
    return cns;
  }

  // Sets the commands' status (as a sender that finished them would).
  static void set_status(const std::vector<int32_t>& cns, const char* status) {
    with_db([&] {
      for (int32_t cn : cns) {
        KTelem kt{};
        kt.CN = cn;
        std::snprintf(kt.STATUS, sizeof kt.STATUS, "%s", status);
        ASSERT_EQ(updKTStatus(&kt), 0);
      }
    });
  }

  // A value of one column of the command's rows, read in a child.
  static std::string job_fact(int32_t cn, const std::string& what) {
    std::string path = ::testing::TempDir() + "/xmt_fact." + std::to_string(::getpid());
    with_db([&] {
      KTelem kt{};
      SKelem sk{};
      ASSERT_EQ(getKTelemByCn(cn, &kt), 0);
      ASSERT_EQ(getSKelemByCn(cn, &sk), 0);
      write_file(path, what == "STATUS" ? std::string(kt.STATUS) : std::to_string(sk.CNTSENDATT));
    });
    std::string v = read_file(path);
    ::unlink(path.c_str());
    return v;
  }

  // Starts the real transmitter with the test's environment file.
  void start_xmt(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{"zynxmt", "/e" + env_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // start_program ends the transmitter with the test program.
    xmt_ = start_program(std::string(ZYN_BIN_DIR) + "/zynxmt", argv);
    ASSERT_GT(xmt_, 0);
    ASSERT_TRUE(wait_until([&] { return fifo_open(); }, 20000)) << "the transmitter never opened its pipe";
  }

  bool fifo_open() const {
    fifo::FifoWriter w;
    return w.open(dbdir_, "zynxmt") == fifo::kFifoOk;
  }

  // Writes one command byte into the transmitter's pipe.
  bool write_byte(char byte) const {
    fifo::FifoWriter w;
    return w.open(dbdir_, "zynxmt") == fifo::kFifoOk && w.write_byte(byte, 5000) == fifo::kFifoOk;
  }

  // The transmitter's exit code (bounded wait).
  int xmt_exit(int timeout_ms = 30000) {
    const int code = wait_child(xmt_, timeout_ms);
    xmt_ = -1;
    return code;
  }

  std::vector<StubCall> calls() const {
    std::vector<StubCall> out;
    for (const std::string& line : lines_of(read_file(stub_dir_ + "/calls.log"))) {
      std::istringstream in(line);
      std::string kind;
      StubCall c;
      in >> kind >> c.pid;
      if (kind == "start") {
        c.start = true;
        in >> c.role >> c.what;
        std::getline(in, c.argv);
        if (!c.argv.empty() && c.argv[0] == ' ') c.argv.erase(0, 1);
      } else if (kind == "end") {
        in >> c.what;
      } else {
        continue;
      }
      out.push_back(c);
    }
    return out;
  }

  // Stand-ins started and not yet ended, by role ("" every role).
  std::vector<StubCall> running(const std::string& role = "") const {
    std::vector<StubCall> all = calls(), out;
    for (const StubCall& c : all) {
      if (!c.start || (!role.empty() && c.role != role)) continue;
      bool ended = false;
      for (const StubCall& e : all) ended = ended || (!e.start && e.pid == c.pid);
      ended = ended || std::find(killed_.begin(), killed_.end(), c.pid) != killed_.end();
      if (!ended) out.push_back(c);
    }
    return out;
  }

  std::vector<StubCall> starts(const std::string& role) const {
    std::vector<StubCall> out;
    for (const StubCall& c : calls())
      if (c.start && c.role == role) out.push_back(c);
    return out;
  }

  // Kills a stand-in with SIGKILL: it writes no end line, so it is
  // remembered as ended.
  void kill_stub(int pid) {
    killed_.push_back(pid);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
  }

  void release(int pid) const { write_file(stub_dir_ + "/release." + std::to_string(pid), ""); }
  void signal_listening(int pid) const { write_file(stub_dir_ + "/signal." + std::to_string(pid), ""); }
  void stub_exit_code(const std::string& role, int code) const {
    write_file(stub_dir_ + "/exit." + role, std::to_string(code));
  }

  // Polls pred every 20 ms for at most timeout_ms.
  static bool wait_until(const std::function<bool()>& pred, int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
  }

  // Waits until exactly one stand-in of role runs and gives it in *one
  // (the list is read once per check, so the one given is the one counted).
  bool one_running(const std::string& role, StubCall* one, int timeout_ms = 20000) const {
    return wait_until(
        [&] {
          const std::vector<StubCall> now = running(role);
          if (now.size() != 1) return false;
          *one = now[0];
          return true;
        },
        timeout_ms);
  }

  std::string stub_dir_;
  pid_t xmt_ = -1;
  std::vector<int> killed_;
};

}  // namespace zyn::test

#endif
