// lockbench: lock waits between processes on one database, measured as a
// client of the call interface sees them.
//
// Usage: lockbench [--entries E] [N ...]     (default: E = 100, N = 1 4 16)
//
// For every N two rows: N writer processes, each queueing E send entries
// through zynCreateSendEntryCmd, once alone and once while one more process
// lists the send entries (zynGetNextSend from the start to the end, over and
// over) until the writers are done.  Every row gets a fresh installation in
// a temporary directory (environment file with LOGINDB 2, the database with
// every table and the default parameters, the local station LOCAL1 and the
// partner PART1, the caller as an administrator).  The processes open the
// database first and start together; each writer times each of its calls.
// A row prints entries per second (all entries over the time from the start
// to the last writer's end) and the time of one call: median, 99th
// percentile and maximum over all calls of all writers.  Afterwards the SE
// table must hold exactly N * E rows; a failed call or a wrong count is
// reported and makes the exit code 1.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_site.h"
#include "core/cmd/zyncal.h"
#include "core/corestart.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kPassword = "lock-pw-3";

struct Row {
  int writers = 0;
  bool reader = false;
  double entries_per_s = 0;
  double median_ms = 0, p99_ms = 0, max_ms = 0;
  long listings = 0;
  std::string failure;  // empty: every call worked and the count is right
};

// ---- the installation -----------------------------------------------------

using zyn::bench::make_database;
using zyn::bench::ms_at;

// The number of SE rows, counted in a child; -1 when it cannot be read.
long count_entries() {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    long n = -1;
    if (zyncalInit() == 0) {
      int32_t cn = 0;
      int rc = zyn::sql::exec("DECLARE LBCNT CURSOR FOR SELECT CN FROM SE", zyn::sql::in(), zyn::sql::out(cn));
      n = 0;
      while (rc == 0) {
        ++n;
        rc = zyn::sql::exec("FETCH LBCNT", zyn::sql::out(cn));
      }
      (void)zyn::sql::exec("CLOSE LBCNT");
      if (rc != RPDSQL_NO_ROW) n = -1;
    }
    (void)!::write(fds[1], &n, sizeof n);
    _exit(0);
  }
  ::close(fds[1]);
  long n = -1;
  if (::read(fds[0], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) n = -1;
  ::close(fds[0]);
  int status = 0;
  (void)waitpid(pid, &status, 0);
  return n;
}

// ---- the processes ----------------------------------------------------------

// Blocks until the parent closes the start pipe.
void await_start(int go) {
  char c;
  while (::read(go, &c, 1) > 0) {
  }
}

// A writer: E calls, each timed; the times (ns) go to out, then the number
// of failed calls.
[[noreturn]] void writer(int go, int out, int entries, const std::string &dsn) {
  std::vector<int64_t> ns(static_cast<size_t>(entries), 0);
  int64_t failed = 0;
  if (zyncalInit() != 0) failed = entries;
  (void)!::write(out, "r", 1);  // ready
  await_start(go);
  for (int i = 0; failed == 0 && i < entries; ++i) {
    char msg[512] = "";
    std::string file = dsn, sid = "PART1", dsnnew = "LOCK.DAT";
    const auto t0 = Clock::now();
    const int cn = zynCreateSendEntryCmd(file.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         sid.data(), dsnnew.data(), nullptr, msg);
    ns[static_cast<size_t>(i)] = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
    if (cn <= 0) {
      std::fprintf(stderr, "lockbench: zynCreateSendEntryCmd returned %d: %s\n", cn, msg);
      ++failed;
    }
  }
  (void)!::write(out, ns.data(), ns.size() * sizeof(int64_t));
  (void)!::write(out, &failed, sizeof failed);
  _exit(0);
}

// The reader: walks the send list from its start to its end until stop
// becomes readable (closed); the number of whole walks goes to out.
[[noreturn]] void reader(int go, int stop, int out) {
  long walks = 0;
  if (zyncalInit() != 0) walks = -1;
  (void)!::write(out, "r", 1);
  await_start(go);
  while (walks >= 0) {
    struct pollfd p{stop, POLLIN, 0};
    if (::poll(&p, 1, 0) != 0) break;
    ZynCalSendEntry e{};
    int rc = zynGetNextSend(0, &e);
    while (rc == 0) rc = zynGetNextSend(e.cn_se, &e);
    if (rc != ZYNCAL_END_FETCH) {
      std::fprintf(stderr, "lockbench: zynGetNextSend returned %d\n", rc);
      walks = -1;
      break;
    }
    ++walks;
  }
  (void)!::write(out, &walks, sizeof walks);
  _exit(0);
}

bool read_all(int fd, void *buf, size_t n) {
  auto *p = static_cast<char *>(buf);
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}


// One row: fresh installation, N writers (and the reader), the figures.
Row run_row(int writers, bool with_reader, int entries) {
  Row row;
  row.writers = writers;
  row.reader = with_reader;
  const std::string dir = zyn::bench::temp_dir("lockbench");
  if (dir.empty()) {
    row.failure = "no temporary directory";
    return row;
  }
  const std::string dbdir = dir + "/db", dsn = dir + "/payload.dat";
  for (const char *sub : {"/db", "/usrdat", "/keys"}) (void)::mkdir((dir + sub).c_str(), 0770);
  {
    std::ofstream env(dir + "/zynenv.dat");
    env << "MODE = 'N'\nLANGUAGE = 'E'\nDBNAME = '" << dbdir << "'\nDBUSER = 'ZYN'\nDBPSW = '" << kPassword
        << "'\nDB = '" << dbdir << "'\nPATH = '" << dir << "'\nSYSTEM = '" << ZYN_SOURCE_DIR << "/data/msg'\n"
        << "USRDAT = '" << dir << "/usrdat'\nTEMP = '" << dir << "'\nTRACEDIR = '" << dir << "'\nKEYDIR = '" << dir
        << "/keys'\nLOGINDB = '2'\n";
    std::ofstream(dsn) << std::string(3000, 'x');
  }
  ::setenv("ZYNENV", (dir + "/zynenv.dat").c_str(), 1);
  ::setenv("TZ", "UTC", 1);
  if (!make_database(dbdir, kPassword)) {
    row.failure = "the database could not be made";
    std::filesystem::remove_all(dir);
    return row;
  }

  int go[2], stop[2];
  if (::pipe(go) != 0 || ::pipe(stop) != 0) {
    row.failure = "no pipe";
    return row;
  }
  struct Child {
    pid_t pid;
    int out;
  };
  std::vector<Child> kids;
  std::fflush(nullptr);
  for (int w = 0; w <= writers; ++w) {
    const bool is_reader = w == writers;
    if (is_reader && !with_reader) break;
    int out[2];
    if (::pipe(out) != 0) {
      row.failure = "no pipe";
      break;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(stop[1]);
      ::close(out[0]);
      if (is_reader) reader(go[0], stop[0], out[1]);
      writer(go[0], out[1], entries, dsn);
    }
    ::close(out[1]);
    kids.push_back({pid, out[0]});
  }
  ::close(go[0]);
  ::close(stop[0]);
  for (const Child &k : kids) {
    char c = 0;
    if (!read_all(k.out, &c, 1)) row.failure = "a process did not start";
  }
  const auto start = Clock::now();
  ::close(go[1]);  // all of them go

  std::vector<int64_t> all;
  int64_t failed = 0;
  for (int w = 0; w < writers && w < static_cast<int>(kids.size()); ++w) {
    std::vector<int64_t> ns(static_cast<size_t>(entries));
    int64_t f = entries;
    if (!read_all(kids[static_cast<size_t>(w)].out, ns.data(), ns.size() * sizeof(int64_t)) ||
        !read_all(kids[static_cast<size_t>(w)].out, &f, sizeof f))
      f = entries;
    failed += f;
    all.insert(all.end(), ns.begin(), ns.end());
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(stop[1]);  // the reader ends its walk
  if (with_reader && kids.size() == static_cast<size_t>(writers) + 1 &&
      !read_all(kids.back().out, &row.listings, sizeof row.listings))
    row.listings = -1;
  for (const Child &k : kids) {
    int status = 0;
    (void)waitpid(k.pid, &status, 0);
    ::close(k.out);
  }
  std::sort(all.begin(), all.end());
  row.entries_per_s = wall > 0 ? static_cast<double>(writers) * entries / wall : 0;
  row.median_ms = ms_at(all, 0.5);
  row.p99_ms = ms_at(all, 0.99);
  row.max_ms = all.empty() ? 0 : static_cast<double>(all.back()) / 1e6;
  const long have = count_entries();
  if (row.failure.empty() && failed != 0) row.failure = std::to_string(failed) + " calls failed";
  if (row.failure.empty() && have != static_cast<long>(writers) * entries)
    row.failure = "SE holds " + std::to_string(have) + " rows";
  if (row.failure.empty() && row.listings < 0) row.failure = "the listing failed";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return row;
}

}  // namespace

int main(int argc, char **argv) {
  int entries = 100;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    const bool opt = std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc;
    const char *text = opt ? argv[++i] : argv[i];
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 1 || v > (opt ? 100000 : 64)) {
      std::fprintf(stderr, "usage: %s [--entries E] [N ...]   (E 1 to 100000, N 1 to 64; default E 100, N 1 4 16)\n",
                   argv[0]);
      return 2;
    }
    if (opt) {
      entries = static_cast<int>(v);
    } else {
      counts.push_back(static_cast<int>(v));
    }
  }
  if (counts.empty()) counts = {1, 4, 16};
  (void)zyn_core_start();  // as every program starts the core; always 0
  std::printf("lockbench: N writers x %d send entries each, alone and with one process listing send entries\n",
              entries);
  std::printf("%7s %6s %11s %10s %10s %10s %9s\n", "writers", "reader", "entries/s", "median ms", "p99 ms", "max ms",
              "listings");
  int rc = 0;
  for (int n : counts) {
    for (bool with_reader : {false, true}) {
      const Row r = run_row(n, with_reader, entries);
      std::printf("%7d %6s %11.1f %10.2f %10.2f %10.2f %9s", r.writers, r.reader ? "yes" : "no", r.entries_per_s,
                  r.median_ms, r.p99_ms, r.max_ms, r.reader ? std::to_string(r.listings).c_str() : "-");
      if (!r.failure.empty()) {
        std::printf("   FAILED: %s", r.failure.c_str());
        rc = 1;
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return rc;
}
