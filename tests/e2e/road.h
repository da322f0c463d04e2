// What the whole-system tests of the road share: two installations on
// loopback, each with its monitor running (which starts its transmitter,
// listener and post-processing service), commands given through the
// command interface as a user gives them, reads of the commands and
// deliveries of a site, and a keeper that ends every process of the
// installations when the test ends or dies, so that none is left behind.
#ifndef ZYN_TESTS_E2E_ROAD_H
#define ZYN_TESTS_E2E_ROAD_H

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/ri.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/procs.h"
#include "tests/support/eventually.h"
#include "tests/support/site.h"

namespace zyn::e2e {

using zyn::test::Site;

// Sleeps in steps of 100 ms until pred holds or timeout_ms passed.
inline bool eventually(const std::function<bool()>& pred, int timeout_ms = 60000) {
  return zyn::test::eventually(pred, timeout_ms, 100);
}

// n bytes of a pattern that differs by seed and covers every byte value.
inline std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xff);
  return s;
}

// Every command row of a site: "<cn> <type> <status> <errorcode>" lines.
inline std::string all_commands(const Site& s) {
  return s.read([] {
    std::string out;
    KTelem head{};
    if (getKTelemList(&head) == 0) {
      for (const KTelem* k = &head; k != nullptr; k = k->next)
        out += std::to_string(k->CN) + " " + k->CMDTYPE + " " + k->STATUS + " " + std::to_string(k->ERRORCODE) + "\n";
      (void)freeKTlist(&head);
    }
    return out;
  });
}

// The commands of a site that have not ended, as all_commands gives them
// (receive entries, which stay "pn" while in force, are left out); "none"
// when there is none.
inline std::string open_commands(const Site& s) {
  std::string out;
  for (const std::string& l : zyn::test::lines_of(all_commands(s))) {
    const size_t a = l.find(' '), b = l.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string type = l.substr(a + 1, b - a - 1), status = l.substr(b + 1, 1);
    if (type != "RE" && status != "e" && status != "d") out += l + "\n";
  }
  return out.empty() ? std::string("none") : out;
}

// The transmitters of a site that run now (their running-instance rows of
// type X whose processes live), read once.
inline std::vector<pid_t> live_transmitters(const Site& s) {
  const std::string text = s.read([] {
    std::string out;
    RIelem head{};
    if (getRIelemList(&head) == 0)
      for (const RIelem* r = &head; r != nullptr; r = r->next)
        if (std::strcmp(r->PTYPE, "X") == 0) out += std::to_string(r->PID) + "\n";
    (void)freeRIlist(&head);
    return out;
  });
  std::vector<pid_t> pids;
  for (const std::string& l : zyn::test::lines_of(text))
    if (!l.empty() && ::kill(std::stoi(l), 0) == 0) pids.push_back(std::stoi(l));
  return pids;
}

// The number of commands of type whose status begins with letter.
inline int count_commands(const Site& s, const std::string& type, char letter) {
  int n = 0;
  for (const std::string& l : zyn::test::lines_of(all_commands(s)))
    if (l.find(" " + type + " " + std::string(1, letter)) != std::string::npos) ++n;
  return n;
}

// The deliveries of a site: "<cn> <DSNLOCAL>" lines.
inline std::string deliveries(const Site& s) {
  return s.read([] {
    std::string out = "IZ:\n";
    IZelem head{};
    if (getIZelemList(&head) == 0)
      for (const IZelem* z = &head; z != nullptr; z = z->next) out += std::to_string(z->CN) + " " + z->DSNLOCAL + "\n";
    return out;
  });
}

// The monitor log of a site, as its log gateway writes it.
inline std::string monitor_log(const Site& s) { return zyn::test::read_file(s.db_dir() + "/rlog.log"); }

// The first of steps that text does not hold after the steps before it
// ("" when it holds them all in this order).
inline std::string missing_step(const std::string& text, const std::vector<std::string>& steps) {
  size_t at = 0;
  for (const std::string& step : steps) {
    const size_t found = text.find(step, at);
    if (found == std::string::npos) return step;
    at = found + step.size();
  }
  return "";
}

// How often text holds part.
inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Runs one command text through the command interface at site s, as its
// user gives it: "<result> <class letter> <reply text>".  A command waits
// for the tables it needs as long as other processes hold them; timeout_ms
// bounds the wait of the test.
inline std::string command(const Site& s, const std::string& text, int timeout_ms = 20000) {
  return s.read([&] {
    std::vector<char> buf(sizeof(LPMSGTEXT) + 1024);
    LPMSGTEXT* reply = reinterpret_cast<LPMSGTEXT*>(buf.data());
    reply->capacity = 1023;
    const int rc = zyncmd(text.c_str(), reply);
    return std::to_string(rc) + " " + reply->msgclass[0] + " " + std::string(reply->text, reply->length);
  }, timeout_ms);
}

// Ends every process of the given installations once its owner goes away:
// at the end of the test, or when the test program dies.  A watcher
// process waits for the end of a pipe whose other end only the owner holds,
// then kills what is left, in rounds until nothing is.
class Keeper {
 public:
  explicit Keeper(std::vector<std::string> envs) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe for the keeper";
      return;
    }
    watcher_ = zyn::test::spawn([fds, envs] {
      ::close(fds[1]);
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {  // the test's output is never held open
        (void)::dup2(null, 1);
        (void)::dup2(null, 2);
      }
      char c;
      while (::read(fds[0], &c, 1) != 0 && errno == EINTR) {
      }
      for (const std::string& env : envs) zyn::test::kill_processes_of(env);
      return 0;
    });
    ::close(fds[0]);
    write_end_ = fds[1];
  }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  ~Keeper() {
    if (write_end_ >= 0) ::close(write_end_);
    if (watcher_ > 0) {
      EXPECT_EQ(zyn::test::wait_child(watcher_, 30000), 0) << "the keeper";
    }
  }

 private:
  pid_t watcher_ = -1;
  int write_end_ = -1;
};

// Two partner installations ALPHA (a_) and BRAVO (b_) on loopback: each
// answers within 10 seconds, sleeps 1 second, tries a failed session again
// after 2 seconds, listens on its TCP channel, delivers below its own
// "usrdat", hands jobs to "spin" and reads them back from "spout", and
// dials its partner; end-to-end responses go to the
// partner with eerp_out (IMMEDIATE: at once; empty: with the next session).
// Monitors started with start_monitors end with the fixture.
class Road : public ::testing::Test {
 protected:
  explicit Road(const char* eerp_out = "IMMEDIATE")
      : a_("ALPHA"), b_("BRAVO"), keeper_({a_.env_file(), b_.env_file()}) {
    Site::pair(a_, b_);
    for (Site* s : {&a_, &b_}) {
      s->set_parm("OTIMEOUT", "10");
      s->set_parm("SLEEP", "1");
      s->set_parm("TCPIPRCV", "1");
      // A session a loaded machine lets fail is tried again within seconds,
      // not after the minutes of the default delays.
      for (const char* delay : {"DTCONN01", "DTCONN02", "DTCONN03"}) s->set_parm(delay, "00/00/00 00:00:02");
      for (const char* dir : {"usrdat", "spin", "spout"}) (void)::mkdir(s->file(dir).c_str(), 0755);
      s->use_gateway(zyn::test::free_loopback_port());  // the monitor's log gateway writes its log
      s->add_env("USRDAT = '" + s->file("usrdat") + "'\nSPINDIR = '" + s->file("spin") + "'\nSPOUTDIR = '" +
                 s->file("spout") + "'\n");
      const std::string partner = s == &a_ ? b_.sid() : a_.sid();
      s->in_db([&] {
        zyn::test::add_parm("ACCEPTUNKNOWNUSER", 8, 4, "1");
        // The transmitter dials only stations with automatic dialling and
        // sends responses at once only to partners that want them so.
        ASSERT_EQ(zyn::sql::exec("UPDATE NK SET AUTODIAL = ? WHERE SID = ?", zyn::sql::in("Y", partner.c_str())), 0);
        // A user's send to a partner station goes by its route.
        const int16_t priority = 1;
        ASSERT_EQ(zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES(?, ?, ?)",
                                 zyn::sql::in(partner.c_str(), partner.c_str(), priority)),
                  0);
        ASSERT_EQ(zyn::sql::exec("UPDATE OP SET EERP_OUT = ? WHERE SID = ?",
                                 zyn::sql::in(eerp_out, partner.c_str())),
                  0);
      });
    }
  }
  ~Road() override {
    for (const auto& [site, pid] : monitors_) {
      if (::kill(pid, SIGTERM) == 0 && Site::wait(pid, 60000) != 0) ADD_FAILURE() << site->sid() << "\n" << logs();
    }
  }
  void start_monitors() {
    for (Site* s : {&a_, &b_}) monitors_.push_back({s, s->start("zynmon", {"console"})});
    for (Site* s : {&a_, &b_}) ASSERT_TRUE(zyn::test::wait_for_listener(s->port())) << logs();
  }
  // What the monitors wrote, their logs, and the processes of each
  // installation that still run.
  std::string logs() const {
    std::string out;
    for (const auto& [site, pid] : monitors_) {
      out += "---- " + site->sid() + " monitor output:\n" + site->output(pid) + "---- " + site->sid() +
             " monitor log:\n" + monitor_log(*site) + "---- " + site->sid() + " processes:\n";
      for (pid_t p : zyn::test::processes_of(site->env_file())) {
        std::string cmd = zyn::test::read_file("/proc/" + std::to_string(p) + "/cmdline");
        for (char& c : cmd)
          if (c == '\0') c = ' ';
        out += std::to_string(p) + " " + cmd + "(" + zyn::test::read_file("/proc/" + std::to_string(p) + "/wchan") +
               ")\n";
      }
    }
    return out;
  }

  Site a_, b_;
  Keeper keeper_;
  std::vector<std::pair<Site*, pid_t>> monitors_;
};

}  // namespace zyn::e2e

#endif
