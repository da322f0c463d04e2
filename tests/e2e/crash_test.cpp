// Crash safety of the main road: files sent with SEND from station ALPHA
// to station BRAVO, both installations on loopback with their monitors,
// transmitters, senders, receivers and log gateways running, while a
// driver either kills one process of either side with SIGKILL at random
// moments (a monitor is started again, as a user would), or a proxy
// on the line cuts connections at random points.  Afterwards:
//   1. every file is at its target exactly once (one incoming file and one
//      delivery for it), byte for byte, and nothing else is in the target
//      directory;
//   2. every send ended with its end-to-end response (a QE row for its
//      file, the send job ended);
//   3. no command of either side is left open;
//   4. both databases pass the engine's checker, table by table;
//   5. the monitors end on request and leave no process behind.
// The draws come from one seed, printed at the start (ZYN_CRASH_SEED sets
// it).  The bounded form runs in CTest; ZYN_CRASH_LONG=1 runs the long form
// (200 files, 40 faults).  Every program runs below a Keeper, so nothing
// outlives the test, even when it fails.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/cmd/zyncmd.h"
#include "core/db/isam.h"
#include "core/tables/ss.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/e2e/road.h"
#include "tests/support/case_name.h"
#include "tests/support/cut_proxy.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/keeper.h"
#include "tests/support/procs.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

using Clock = std::chrono::steady_clock;

enum class Fault { kKill, kCut };

// One form of the test.
struct CrashCase {
  const char* name;
  Fault fault;
};

// How much a run does.
struct Amount {
  int files;
  int faults;
  int batches;        // the files are sent in this many batches, spread over the faults
  int settle_s;       // how long the road may take to finish after the last fault
};

Amount amount() {
  const char* v = std::getenv("ZYN_CRASH_LONG");
  if (v != nullptr && std::string(v) == "1") return {200, 40, 8, 240};
  return {16, 6, 3, 40};
}

uint32_t seed() {
  if (const char* v = std::getenv("ZYN_CRASH_SEED"); v != nullptr && *v != '\0')
    return static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
  return static_cast<uint32_t>(Clock::now().time_since_epoch().count() ^ ::getpid());
}

// The bytes of file i: a size between 1 and 40,000 bytes, a pattern of its
// own.
std::string contents(std::mt19937& draw, int i) { return zyn::e2e::pattern(1 + draw() % 40000, static_cast<unsigned>(i)); }

std::string file_name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "F%04d", i);
  return buf;
}

// The names in a directory (no dot entries).
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
    ::closedir(d);
  }
  return out;
}

// Every table of the open database checked by the engine's checker:
// "<table>: <message>" lines for those that fail.
std::string check_tables(const std::string& db_dir) {
  std::string out;
  for (const std::string& name : names_in(db_dir)) {
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".DB") != 0) continue;
    const std::string path = db_dir + "/" + name;
    ISAMDB* db = isam_find_open(path.c_str());
    const bool opened = db == nullptr;
    if (opened) db = iopen_db(path.c_str());
    if (db == nullptr) {
      out += name + ": cannot be opened\n";
      continue;
    }
    char msg[512] = "";
    if (isam_check(db, msg, sizeof msg) != OK) out += name + ": " + msg + "\n";
    if (opened) (void)iclose_db(db);
  }
  return out;
}

// The transfer history of a site (table SS): per action and VDSN, how
// often.  "RCV": a file delivered; "SNT": a send job ended, which a send job
// that waits for its end-to-end response does only when the response came.
using History = std::map<std::string, std::map<std::string, int>>;

History history(const Site& s, std::string* text) {
  *text = s.read([] {
    std::string out;
    SSelem head{};
    if (getSSelemList(&head) != 0) return out;
    for (SSelem* r = &head; r != nullptr;) {
      out += std::string(r->ACTION) + " " + r->VDSN + " " + std::to_string(r->CN) + "\n";
      SSelem* next = r->next;
      if (r != &head) std::free(r);
      r = next;
    }
    return out;
  });
  History h;
  for (const std::string& line : lines_of(*text)) {
    const size_t a = line.find(' '), b = line.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    h[line.substr(0, a)][line.substr(a + 1, b - a - 1)]++;
  }
  return h;
}

int count(const History& h, const std::string& action, const std::string& vdsn) {
  const auto a = h.find(action);
  if (a == h.end()) return 0;
  const auto v = a->second.find(vdsn);
  return v == a->second.end() ? 0 : v->second;
}

std::string what_runs(const std::vector<KeptProcess>& procs) {
  std::string out;
  for (const KeptProcess& p : procs) {
    out += std::to_string(p.pid) + " (parent " + std::to_string(p.ppid) + "):";
    for (const std::string& w : p.argv) out += " " + w;
    out += "\n";
  }
  return out;
}

// The installations of the road (zyn::e2e::Road: end-to-end responses at
// once), their monitors started below a Keeper.
class Crash : public zyn::e2e::Road, public ::testing::WithParamInterface<CrashCase> {
 protected:
  Crash() : amount_(amount()), seed_(seed()), draw_(seed_) {}

  void SetUp() override {
    std::printf("crash test %s: seed %u (ZYN_CRASH_SEED=%u reruns it), %d files, %d faults\n", GetParam().name,
                seed_, seed_, amount_.files, amount_.faults);
    std::fflush(stdout);
    RecordProperty("seed", std::to_string(seed_));
    for (Site* s : {&a_, &b_}) {
      configure(*s);
      if (HasFatalFailure()) return;
    }
    if (GetParam().fault == Fault::kCut) {
      // Each side calls the other through a proxy that cuts connections.
      const RandomCuts ab{seed_, amount_.faults - amount_.faults / 3, 60000, 400};
      const RandomCuts ba{seed_ + 1, amount_.faults / 3, 600, 200};
      proxy_ab_ = std::make_unique<CutProxy>(b_.port(), ab, a_.file("proxy_ab.txt"));
      proxy_ba_ = std::make_unique<CutProxy>(a_.port(), ba, b_.file("proxy_ba.txt"));
      ASSERT_NE(proxy_ab_->port(), 0);
      ASSERT_NE(proxy_ba_->port(), 0);
      a_.set_partner_port(b_.sid(), proxy_ab_->port());
      b_.set_partner_port(a_.sid(), proxy_ba_->port());
    }
    for (int i = 1; i <= amount_.files; ++i) {
      const std::string path = a_.file("send/" + file_name(i));
      if (i == 1) (void)::mkdir(a_.file("send").c_str(), 0770);
      bytes_[file_name(i)] = contents(draw_, i);
      write_file(path, bytes_[file_name(i)]);
    }
    kept_ = std::make_unique<Keeper>(std::vector<std::function<pid_t()>>{
        [this] { return a_.start("zynmon", {"console"}); }, [this] { return b_.start("zynmon", {"console"}); }});
    ASSERT_GT(kept_->pid(), 0);
    for (int side = 0; side < 2; ++side) start_monitor(side);
    for (Site* s : {&a_, &b_}) ASSERT_TRUE(wait_for_listener(s->port())) << monitor_outputs();
  }

  void TearDown() override { stop_all(); }

  // The monitors end on request, with everything they started; then the
  // keeper ends whatever is left.
  void stop_all() {
    if (kept_ == nullptr) return;
    for (int side = 0; side < 2; ++side) {
      if (monitor_[side] <= 0) continue;
      if (::kill(monitor_[side], SIGTERM) == 0) {
        const int rc = kept_->wait(monitor_[side], 60000);
        EXPECT_EQ(rc, 0) << "the monitor of " << site(side).sid() << " did not end as asked\n"
                         << story() << monitor_outputs();
      }
    }
    std::vector<KeptProcess> left;
    for (int i = 0; i < 100; ++i) {
      left = kept_->processes();
      if (left.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(left.empty()) << "left running after the monitors ended:\n" << what_runs(left) << story();
    kept_.reset();
    monitor_[0] = monitor_[1] = -1;
  }

  // With ZYN_CRASH_KEEP naming a directory, a failed run's installations
  // are copied there (DIR/ALPHA, DIR/BRAVO) for a look at their traces.
  void keep_when_failed() {
    const char* keep = std::getenv("ZYN_CRASH_KEEP");
    if (keep == nullptr || *keep == '\0' || !HasFailure()) return;
    namespace fs = std::filesystem;
    for (const Site* s : {&a_, &b_}) {
      const fs::path to = fs::path(keep) / s->sid();
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(s->dir(), ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        const fs::path target = to / fs::relative(it->path(), s->dir());
        std::error_code one;  // a special file (a pipe) is left out
        if (it->is_directory(one))
          fs::create_directories(target, one);
        else if (it->is_regular_file(one))
          fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, one);
      }
    }
  }

  const Site& site(int side) const { return side == 0 ? a_ : b_; }

  // The seed, the faults so far and the proxies' cuts.
  std::string story() const {
    std::string cuts;
    if (proxy_ab_ != nullptr)
      for (const auto* p : {proxy_ab_.get(), proxy_ba_.get()})
        for (const std::string& c : p->connections()) cuts += c + "\n";
    return "seed " + std::to_string(seed_) + "\nfaults:\n" + faults_ + cuts;
  }

  // Short time-outs and retries, so that the road ends within the bounds;
  // and two settings that a site which wants every failed send retried
  // makes (the database's defaults hold a send job after a send error, and
  // leave a job whose end was not confirmed waiting two hours for its
  // response before it is sent again).
  static void configure(Site& s) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"COMTIMEOUT", "10"},
             {"MONTIMEOUT", "10"},
             {"XMTTIMEOUT", "10"},
             {"CNTGC", "2"},
             {"CNTMA", "2"},
             {"SSCREATE", "1"},
             {"ORETRY", "11111111111111111111"},
             {"EFIDGAPTIMEOUT", "00/00/00 00:00:05"}})
      s.set_parm(name, value);
    // Retries after a failed session come at once.
    for (const char* d : {"DTCONN01", "DTCONN02", "DTCONN03", "DTCONN05", "DTCONN07", "DTCONN10", "DTCONN15",
                          "DTCONN20"})
      s.set_parm(d, "00/00/00 00:00:01");
    ASSERT_EQ(::mkdir(s.file("spfiles").c_str(), 0770), 0);
    std::string more = "SPFILESDIR = '" + s.file("spfiles") + "'\n";
    // ZYN_CRASH_TRACE sets the trace level of every program (DBG_LVL).
    if (const char* t = std::getenv("ZYN_CRASH_TRACE"); t != nullptr && *t != '\0')
      more += std::string("DBG_LVL = '") + t + "'\nDBG_MAXSIZE = '1000000000'\n";
    s.add_env(more);
  }

  void start_monitor(int side) {
    monitor_[side] = kept_->start(static_cast<size_t>(side));
    ASSERT_GT(monitor_[side], 0) << "the monitor of " << site(side).sid() << " did not start";
    pids_.push_back({side, monitor_[side]});
  }

  // Sends files first .. last (numbers) with SEND commands of ALPHA's user.
  void send(int first, int last) {
    for (int i = first; i <= last; ++i) {
      const std::string text = "SEND DSN='" + a_.file("send/" + file_name(i)) + "' (SID=" + b_.sid() +
                               " DSNNEW=" + file_name(i) + ")";
      // The command waits for tables that other processes hold; on a
      // loaded machine, with processes killed around it, waits of more than
      // 40 seconds were seen: the bound is wide.
      const std::string reply = zyn::e2e::command(a_, text, 120000);
      EXPECT_EQ(reply.compare(0, 2, "0 "), 0) << text << ": " << reply;
    }
  }

  // What the programs of both sides wrote (the monitors' outputs and the
  // traces' last lines).
  std::string monitor_outputs() const {
    std::string out;
    for (const auto& [side, pid] : pids_)
      out += "---- monitor " + std::to_string(pid) + " of " + site(side).sid() + "\n" + site(side).output(pid) + "\n";
    return out;
  }

  // Kills one process of either side, drawn from what runs now (one read
  // of the process list): its description, "" when nothing ran.
  std::string kill_one() {
    static const std::map<std::string, std::string> kKinds{
        {"zynmon", "monitor"}, {"zynxmt", "transmitter"}, {"zynlgw", "log gateway"}, {"zyncom", "receiver"}};
    std::map<std::string, std::vector<KeptProcess>> by_kind;
    for (const KeptProcess& p : kept_->processes()) {
      const auto it = kKinds.find(p.program());
      if (it == kKinds.end()) continue;
      std::string kind = it->second;
      for (const std::string& w : p.argv)
        if (kind == "receiver" && (w == "/A" || w == "/S")) kind = "sender";
      by_kind[kind].push_back(p);
    }
    if (by_kind.empty()) return "";
    auto kind = by_kind.begin();
    std::advance(kind, static_cast<long>(draw_() % by_kind.size()));
    const KeptProcess& victim = kind->second[draw_() % kind->second.size()];
    const int side = victim.zynenv == a_.env_file() ? 0 : 1;
    const bool monitor = victim.pid == monitor_[side];
    if (::kill(victim.pid, SIGKILL) != 0) return "";
    if (monitor) {
      (void)kept_->wait(victim.pid, 60000);  // killed: its code says nothing
      monitor_[side] = -1;
    }
    return kind->first + " " + std::to_string(victim.pid) + " of " + site(side).sid();
  }

  // A monitor that is not running (killed, or ended by itself) is started
  // again; one that ended by itself is noted.
  void restart_monitors() {
    for (int side = 0; side < 2; ++side) {
      if (monitor_[side] > 0) {
        const int rc = kept_->wait(monitor_[side], 0);
        if (rc < 0) continue;  // runs
        unexpected_ += "the monitor " + std::to_string(monitor_[side]) + " of " + site(side).sid() +
                       " ended by itself with " + std::to_string(rc) + "\n";
      }
      start_monitor(side);
    }
  }

  // Sleeps ms, keeping the monitors running.
  void pause(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      restart_monitors();
    }
  }

  // True once every file is at its target and no command of either side
  // is open.
  // True once every file is at its target, no command of either side is
  // open, and every process runs below the monitors now running: the
  // children of a killed monitor end by themselves, and what they log
  // while no gateway runs becomes a log-message command.
  bool finished() {
    for (const auto& [name, bytes] : bytes_)
      if (read_file(b_.file("usrdat/" + name)) != bytes) return false;
    if (!only_current_children()) return false;
    return zyn::e2e::open_commands(a_) == "none" && zyn::e2e::open_commands(b_) == "none";
  }

  // Whether every process of both sides started after its side's monitor
  // (one read of the process list).
  bool only_current_children() const {
    const unsigned long long mon[2] = {monitor_[0] > 0 ? start_ticks(monitor_[0]) : 0,
                                       monitor_[1] > 0 ? start_ticks(monitor_[1]) : 0};
    for (const KeptProcess& p : kept_->processes()) {
      if (p.zynenv != a_.env_file() && p.zynenv != b_.env_file()) continue;
      const int side = p.zynenv == a_.env_file() ? 0 : 1;
      const unsigned long long started = start_ticks(p.pid);
      if (mon[side] == 0 || (started != 0 && started < mon[side])) return false;
    }
    return true;
  }

  Amount amount_;
  uint32_t seed_;
  std::mt19937 draw_;
  std::map<std::string, std::string> bytes_;  // file name -> contents
  std::unique_ptr<CutProxy> proxy_ab_, proxy_ba_;
  std::unique_ptr<Keeper> kept_;  // starts the monitors: every program runs below it
  pid_t monitor_[2] = {-1, -1};
  std::vector<std::pair<int, pid_t>> pids_;  // every monitor started
  std::string unexpected_;
  std::string faults_;  // one line per fault
};

TEST_P(Crash, EveryFileArrivesOnceAndEveryRoadEnds) {
  const Amount n = amount_;
  int sent = 0;
  for (int step = 0; step < n.faults || sent < n.files; ++step) {
    // A batch of files at every few faults, the first one at once.
    const int due = step >= n.faults ? n.files : n.files * (1 + step * n.batches / std::max(1, n.faults)) / n.batches;
    if (due > sent) {
      send(sent + 1, std::min(due, n.files));
      sent = std::min(due, n.files);
    }
    if (step >= n.faults) continue;
    pause(static_cast<int>(300 + draw_() % 1700));
    if (GetParam().fault == Fault::kKill) faults_ += kill_one() + "\n";
  }
  const auto end = Clock::now() + std::chrono::seconds(n.settle_s);
  bool done = false;
  for (;;) {
    restart_monitors();  // also one that the last fault killed
    if ((done = finished()) || Clock::now() >= end) break;
    pause(500);
  }
  const std::string story = this->story();
  std::printf("%s", story.c_str());  // what this run did, also when it passes
  std::fflush(stdout);
  EXPECT_TRUE(done) << story << "open at ALPHA:\n"
                    << zyn::e2e::open_commands(a_) << "open at BRAVO:\n"
                    << zyn::e2e::open_commands(b_) << monitor_outputs();
  EXPECT_EQ(unexpected_, "") << story;

  // 1. Every file once at its target, byte for byte, and nothing else;
  // 2. every send ended with its end-to-end response.
  std::string wrong, b_text, a_text;
  const History at_b = history(b_, &b_text), at_a = history(a_, &a_text);
  std::set<std::string> want;
  for (const auto& [name, bytes] : bytes_) {
    want.insert(name);
    const std::string got = read_file(b_.file("usrdat/" + name));
    if (got != bytes) wrong += name + ": " + std::to_string(got.size()) + " bytes at the target, not the " +
                               std::to_string(bytes.size()) + " sent\n";
    for (const auto& [side, action, least, most] :
         std::vector<std::tuple<const History*, const char*, int, int>>{
             {&at_b, "RCV", 1, 1}, {&at_a, "SNT", 1, 1}}) {
      const int n = count(*side, action, name);
      if (n < least || n > most) wrong += name + ": " + action + " " + std::to_string(n) + " times\n";
    }
  }
  EXPECT_EQ(wrong, "") << story << "history of BRAVO:\n" << b_text << "history of ALPHA:\n" << a_text;
  EXPECT_EQ(names_in(b_.file("usrdat")), want) << story;
  // 3. No command open on either side.
  EXPECT_EQ(zyn::e2e::open_commands(a_), "none") << story;
  EXPECT_EQ(zyn::e2e::open_commands(b_), "none") << story;
  // 4 and 5 follow the monitors' end: the checker runs once nothing runs.
  stop_all();
  for (const Site* s : {&a_, &b_}) {
    const std::string dir = s->db_dir();
    EXPECT_EQ(s->read([&] { return "checked\n" + check_tables(dir); }), "checked\n") << s->sid();
  }
  keep_when_failed();
}

const CrashCase kCases[] = {
    {"KillsOfAnyProcess", Fault::kKill},
    {"LineCutAtRandomPoints", Fault::kCut},
};

INSTANTIATE_TEST_SUITE_P(Road, Crash, ::testing::ValuesIn(kCases), NamedCase());

}  // namespace
}  // namespace zyn::test

