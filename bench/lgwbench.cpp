// lgwbench: log lines per second through the log gateway, beside the same
// lines appended directly to a file by the same number of processes.
//
// Usage: lgwbench [--lines L] [--clients C]     (default: L = 5000, C = 8)
//
// A fresh installation in a temporary directory (every table, the default
// parameters, the monitor log without rotation, no trace) and the real
// program zynlgw on a free loopback port.  Row "gateway": C client
// processes connect (sender 'L'), wait for the start, and each send L lines
// through the log-gateway client; the time runs from the start until the
// monitor log holds every line.  Row "direct": C processes append the same
// lines to one file, one write per line.  Each row prints lines per second.
// Afterwards the monitor log must hold each line exactly once; a missing
// line or a failed send makes the exit code 1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/admin/defparms.h"
#include "core/admin/schema.h"
#include "core/base/lgwclient.h"
#include "core/base/stopreq.h"
#include "core/corestart.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "core/tables/pt.h"
#include "platform/named/named.h"
#include "util/kox_fileio.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kPassword = "lgw-pw-8";

std::string line_text(int client, int i) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "I: bench client %02d line %06d of the log gateway benchmark", client, i);
  return buf;
}

int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

int wait_pid(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs fn in a child process; its pid.
template <class F>
pid_t child(F fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  return pid;
}

bool make_database(const std::string &dbdir) {
  const int rc = wait_pid(child([&] {
           if (isa_create_db(dbdir.c_str(), "ZYN", kPassword) != 0) return 2;
           if (rpdsql("OPEN DB", nullptr) != 0 || rpdini() != 0 || rpdipr("LOCAL1") != 0) return 2;
           // The monitor log keeps growing: the count at the end sees every line.
           PTelem p{};
           std::snprintf(p.NAME, sizeof p.NAME, "RLOGMAXSIZE");
           p.TYPE = 4;
           p.LEN = 12;
           std::snprintf(p.VAL, sizeof p.VAL, "0");
           if (delPTelem("RLOGMAXSIZE") != 0 || insPTelem(&p) != 0) return 3;
           return rpdsql("CLOSE DB", nullptr) == 0 ? 0 : 2;
         }));
  if (rc != 0) std::fprintf(stderr, "lgwbench: making the database ended with %d\n", rc);
  return rc == 0;
}

void await_start(int go) {
  char c;
  while (::read(go, &c, 1) > 0) {
  }
}

int64_t file_size(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

int count_bench_lines(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find("bench client") != std::string::npos ? 1 : 0;
  return n;
}

// Starts C processes that wait for the go pipe to close, then run body(c).
template <class F>
std::vector<pid_t> start_clients(int clients, const int go[2], int ready_write, F body) {
  std::vector<pid_t> pids;
  for (int c = 0; c < clients; ++c) {
    pids.push_back(child([&, c] {
      ::close(go[1]);              // the start is the parent's close of its end
      if (!body(c, -1)) return 1;  // preparation
      (void)!::write(ready_write, "r", 1);
      await_start(go[0]);
      return body(c, 0) ? 0 : 1;
    }));
  }
  return pids;
}

struct Result {
  double seconds = 0;
  bool ok = false;
};

template <class F>
Result run_row(int clients, F body, const std::function<bool()> &done) {
  int go[2], ready[2];
  Result r;
  if (::pipe(go) != 0 || ::pipe(ready) != 0) return r;
  const std::vector<pid_t> pids = start_clients(clients, go, ready[1], body);
  ::close(ready[1]);
  char c;
  for (int i = 0; i < clients; ++i)
    if (::read(ready[0], &c, 1) != 1) break;
  const auto t0 = Clock::now();
  ::close(go[1]);
  bool ok = true;
  for (pid_t p : pids) ok = wait_pid(p) == 0 && ok;
  const auto limit = Clock::now() + std::chrono::minutes(2);
  while (ok && !done()) {
    if (Clock::now() > limit) {
      std::fprintf(stderr, "lgwbench: not every line arrived within two minutes\n");
      ok = false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.ok = ok;
  ::close(go[0]);
  ::close(ready[0]);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  int lines = 5000, clients = 8;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--lines") == 0) lines = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--clients") == 0) clients = std::atoi(argv[i + 1]);
  }
  if (lines < 1 || clients < 1 || clients > 60) {
    std::fprintf(stderr, "usage: lgwbench [--lines L] [--clients C (1..60)]\n");
    return 2;
  }
  (void)zyn_core_start();  // always 0

  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/lgwbench.XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return 2;
  const std::string dir = tmpl, dbdir = dir + "/db", env = dir + "/zynenv.dat";
  (void)::mkdir(dbdir.c_str(), 0770);
  const int port = free_port();
  {
    std::ofstream out(env);
    out << "MODE = 'N'\nLANGUAGE = 'E'\nDBNAME = '" << dbdir << "'\nDBUSER = 'ZYN'\nDBPSW = '" << kPassword
        << "'\nDB = '" << dbdir << "'\nPATH = '" << dir << "'\nSYSTEM = '" << ZYN_SOURCE_DIR << "/data/msg'\n"
        << "TEMP = '" << dir << "'\nTRACEDIR = '" << dir << "'\nDBG_LVL = '0'\nLOGINDB = '0'\nPORT = '" << port
        << "'\n";
  }
  ::setenv("ZYNENV", env.c_str(), 1);
  int rc = 0;
  if (!make_database(dbdir)) {
    std::fprintf(stderr, "lgwbench: the database could not be made\n");
    rc = 1;
  }

  pid_t gw = -1;
  if (rc == 0) {
    gw = child([&] {
      const std::string e = "/E" + env;
      ::execl(ZYN_LGW_PROGRAM, "zynlgw", e.c_str(), "/T", static_cast<char *>(nullptr));
      return 127;
    });
    const std::string presence = "zynLogEvent/" + dbdir + "/lgw";
    for (int i = 0; i < 500 && !zyn::named::named_object_exists(dbdir, presence); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // listening
  }

  const std::string log = dbdir + "/rlog.log";
  const int64_t total = static_cast<int64_t>(lines) * clients;
  if (rc == 0) {
    // Each line of the monitor log is "I: <date> <time>  <text after "I:">".
    const int64_t per_line = 3 + 19 + 1 + static_cast<int64_t>(line_text(0, 0).size()) - 2 + 1;
    const Result g = run_row(
        clients,
        [&](int c, int phase) {
          if (phase < 0) return rpwopq(10, nullptr, 0, 'L') == 0;
          for (int i = 0; i < lines; ++i)
            if (rpwwrq(line_text(c, i).c_str(), 0, 0) != 0) return false;
          return rpwcl_close() == 0;
        },
        [&] { return file_size(log) >= per_line * total; });
    std::printf("gateway: %lld lines from %d clients in %.3f s: %.0f lines/s\n", static_cast<long long>(total),
                clients, g.seconds, static_cast<double>(total) / g.seconds);
    if (!g.ok) rc = 1;
  }
  if (gw > 0) {
    if (wait_pid(child([] {
          return InitStopRequest(STOPREQ_LOGGATEWAY) == 0 && SetStopRequest(STOPREQ_LOGGATEWAY, 1) == 0 ? 0 : 1;
        })) != 0 ||
        wait_pid(gw) != 0) {
      std::fprintf(stderr, "lgwbench: the gateway did not stop cleanly\n");
      rc = 1;
    }
    const int found = count_bench_lines(log);
    if (found != total) {
      std::fprintf(stderr, "lgwbench: the monitor log holds %d of %lld lines\n", found, static_cast<long long>(total));
      rc = 1;
    }
  }
  if (rc == 0) {
    const std::string direct = dir + "/direct.log";
    const int64_t per_line = static_cast<int64_t>(line_text(0, 0).size()) + 1;
    const Result d = run_row(
        clients,
        [&](int c, int phase) {
          if (phase < 0) return true;
          const int fd = kox_open(direct.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0660);
          if (fd < 0) return false;
          for (int i = 0; i < lines; ++i) {
            const std::string l = line_text(c, i) + "\n";
            if (kox_write(fd, l.data(), static_cast<unsigned>(l.size())) != static_cast<int>(l.size())) return false;
          }
          return kox_close(fd) == 0;
        },
        [&] { return file_size(direct) >= per_line * total; });
    std::printf("direct:  %lld lines from %d processes in %.3f s: %.0f lines/s\n", static_cast<long long>(total),
                clients, d.seconds, static_cast<double>(total) / d.seconds);
    if (!d.ok) rc = 1;
  }
  std::filesystem::remove_all(dir);
  return rc;
}
