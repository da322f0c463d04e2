// xferbench: files between installations on loopback through the real
// programs, every rate beside a raw TCP baseline of the same bytes in the
// same run.
//
// Usage: xferbench [--mib N] [--files N] [--runs N] [--only single|multi|road|trace|session]
//        (defaults: a file of 200 MiB, 1,000 small files, 3 runs, every part)
//
// Parts:
//  single  one U file of N MiB in one session (zyncom /A of one installation
//          to zyncom /P of the other) for exchange buffers 4,096, 65,535 and
//          99,999 and credits 8, 64 and 999 (both OP rows), beside one
//          process that writes the file into a loopback socket and another
//          that reads it into a file; and one session of one small file,
//          which is what a session costs besides its data.
//  multi   16 sessions at once to 4 partner installations (4 channels each),
//          4 files of N/8 MiB per partner, beside 16 raw pairs at once and
//          beside one session of one such file.
//  road    two installations with their monitors (each starts its
//          transmitter and listener): the median time from SEND /CREATE to
//          the file at its target for one 1 KiB file at a time, then the
//          files per second from the first SEND of 1,000 files of 1 KiB to
//          the last end-to-end response received (every send job ended);
//          once with CDWAIT 0 and once with CDWAIT 2.
//  trace   the single session at 99,999 and 999 with the trace levels
//          ODTRACELVL, LITRACELVL and RPTRACELVL at 1 and at 2, as a ratio
//          to level 0 (every other part runs at level 0).
//  session the single session of one small file alone, --files times: the
//          median and the least time from the sender's start to the end of
//          both programs (what a session costs besides its data; for a
//          profiler of the programs' start and end).
// Each ratio is the median of --runs pairs, the two figures of a pair taken
// one right after the other (the machine's load moves both).  Every
// received file is compared byte for byte with its source.  Programs
// the bench starts end with it (they get SIGTERM when it dies).  A failure
// prints what the programs wrote and makes the exit code 1.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_site.h"
#include "core/cmd/zyncmd.h"
#include "core/corestart.h"
#include "core/db/sqlutil.h"
#include "core/tables/kt.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/site.h"

namespace {

using zyn::test::Site;

constexpr size_t kMiB = 1024 * 1024;

int64_t now_ns() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double seconds_since(int64_t t0) { return static_cast<double>(now_ns() - t0) / 1e9; }

// The first failure of the run (the rest of the run is skipped).
std::string g_failure;

bool fail(const std::string &what) {
  if (g_failure.empty()) g_failure = what;
  std::fprintf(stderr, "xferbench: %s\n", what.c_str());
  return false;
}

// Starts program name of the build for site s with args; it gets SIGTERM
// when the bench ends, and its output goes where Site::output finds it.
pid_t start(const Site &s, const std::string &name, const std::vector<std::string> &args) {
  const std::string path = Site::program(name), env = s.env_file(), out_dir = s.file("out");
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t parent = ::getpid();
  std::fflush(nullptr);
  return zyn::test::start_program(path, std::move(argv), [&] {
    (void)::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) _exit(1);
    ::setenv("ZYNENV", env.c_str(), 1);
    const std::string out = out_dir + "/" + std::to_string(::getpid()) + ".txt";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
    if (fd >= 0) {
      (void)::dup2(fd, 1);
      (void)::dup2(fd, 2);
      (void)::close(fd);
    }
  });
}

// A file of n random bytes (nothing for the run compression to shorten).
bool make_file(const std::string &path, size_t n) {
  std::mt19937_64 rng(n);
  std::vector<uint64_t> block(kMiB / 8);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < n;) {
    for (uint64_t &w : block) w = rng();
    const size_t piece = std::min(n - done, kMiB);
    ok = std::fwrite(block.data(), 1, piece, f) == piece;
    done += piece;
  }
  return std::fclose(f) == 0 && ok;
}

bool same_bytes(const std::string &a, const std::string &b) {
  FILE *fa = std::fopen(a.c_str(), "rb");
  FILE *fb = std::fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  std::vector<char> x(kMiB), y(kMiB);
  while (same) {
    const size_t na = std::fread(x.data(), 1, x.size(), fa), nb = std::fread(y.data(), 1, y.size(), fb);
    same = na == nb && std::memcmp(x.data(), y.data(), na) == 0;
    if (na == 0) break;
  }
  if (fa != nullptr) std::fclose(fa);
  if (fb != nullptr) std::fclose(fb);
  return same;
}

// The regular files of dir that have the bytes of src; every regular file
// of src's size is removed afterwards (the received files of a run).
int take_received(const std::string &dir, const std::string &src) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(src, ec);
  int same = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec) || e.file_size(ec) != size) continue;
    if (same_bytes(e.path().string(), src)) ++same;
    std::filesystem::remove(e.path(), ec);
  }
  return same;
}

// ---- raw TCP -------------------------------------------------------------

int listen_loopback(uint16_t *port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

using zyn::test::write_all;

// Reader: accepts one connection and writes what comes into dst.
[[noreturn]] void raw_reader(int lfd, const std::string &dst, size_t expect) {
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int s = ::accept(lfd, nullptr, nullptr);
  const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char> buf(64 * 1024);
  size_t got = 0;
  for (ssize_t n; s >= 0 && out >= 0 && (n = ::read(s, buf.data(), buf.size())) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !write_all(out, buf.data(), static_cast<size_t>(n))) _exit(2);
    got += static_cast<size_t>(n);
  }
  _exit(got == expect && ::close(out) == 0 ? 0 : 3);
}

// Writer: reads src and writes it into a connection to port.
[[noreturn]] void raw_writer(uint16_t port, const std::string &src) {
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const int in = ::open(src.c_str(), O_RDONLY);
  if (s < 0 || in < 0 || ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) _exit(2);
  std::vector<char> buf(64 * 1024);
  for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !write_all(s, buf.data(), static_cast<size_t>(n))) _exit(3);
  }
  _exit(::close(s) == 0 ? 0 : 4);
}

// pairs writers and readers at once, each pair the bytes of src; bytes per
// second of all of them together (0 on a failure).
double raw_tcp(const std::string &src, const std::string &dst_dir, int pairs) {
  const size_t size = std::filesystem::file_size(src);
  std::vector<pid_t> kids;
  std::vector<uint16_t> ports;
  std::fflush(nullptr);
  for (int i = 0; i < pairs; ++i) {
    uint16_t port = 0;
    const int lfd = listen_loopback(&port);
    if (lfd < 0) return 0;
    const pid_t r = ::fork();
    if (r == 0) raw_reader(lfd, dst_dir + "/raw" + std::to_string(i), size);
    ::close(lfd);
    kids.push_back(r);
    ports.push_back(port);
  }
  const int64_t t0 = now_ns();
  for (uint16_t port : ports) {
    const pid_t w = ::fork();
    if (w == 0) raw_writer(port, src);
    kids.push_back(w);
  }
  bool ok = true;
  for (pid_t k : kids) ok = zyn::test::wait_child(k, 600000) == 0 && ok;
  const double t = seconds_since(t0);
  for (int i = 0; i < pairs; ++i) {
    const std::string dst = dst_dir + "/raw" + std::to_string(i);
    ok = ok && (i > 0 || same_bytes(dst, src));
    std::filesystem::remove(dst);
  }
  return ok ? static_cast<double>(size) * pairs / t : 0;
}

// ---- sessions between installations -------------------------------------

// A send job from `from` to `to` of the file path, as the monitor leaves it
// for the transmitter.
void queue(const Site &from, const Site &to, const std::string &path) {
  static int32_t cn = 900000;
  cn += 2;
  zyn::e2e::queue_file(from, to, cn, path, "F" + std::to_string(cn));
}

// One receiving channel: the station and its channel number.
struct Channel {
  Site *site;
  int n;
  uint16_t port;
};

// A sender for every channel at once (zyncom /A station /P T /N n of from)
// to a receiver on it (zyncom /P T /N n of the station); the seconds until
// every one of them has ended, 0 when a program failed.
double sessions(const Site &from, const std::vector<Channel> &channels) {
  std::vector<std::pair<const Site *, pid_t>> rx, tx;
  for (const Channel &c : channels) {
    rx.emplace_back(c.site, start(*c.site, "zyncom", {"/P", "T", "/N", std::to_string(c.n), "/H", "0"}));
    if (!zyn::test::wait_for_listener(c.port)) {
      fail("no receiver on port " + std::to_string(c.port) + ": " + c.site->output(rx.back().second));
      return 0;
    }
  }
  const int64_t t0 = now_ns();
  for (const Channel &c : channels)
    tx.emplace_back(&from, start(from, "zyncom", {"/A", c.site->sid(), "/P", "T", "/N", std::to_string(c.n)}));
  bool ok = true;
  std::string out;
  // A sender and a receiver whose session ended normally end with 0.
  for (auto &[s, pid] : tx)
    if (Site::wait(pid, 900000) != 0) ok = false, out += "---- sender\n" + s->output(pid);
  for (auto &[s, pid] : rx)
    if (Site::wait(pid, 60000) != 0) ok = false, out += "---- receiver of " + s->sid() + "\n" + s->output(pid);
  const double t = seconds_since(t0);
  if (!ok) {
    fail("a session failed\n" + out);
    return 0;
  }
  return t;
}

// Exchange buffer and credit of both stations for each other (OP rows).
void set_window(Site &a, Site &b, int32_t exbuf, int32_t credit) {
  for (auto [s, partner] : {std::pair<Site *, Site *>{&a, &b}, {&b, &a}}) {
    const std::string sid = partner->sid();
    s->in_db([&] {
      if (zyn::sql::exec("UPDATE OP SET OEXBUF = ?, OCREVAL = ? WHERE SID = ?", zyn::sql::in(exbuf, credit, sid)) !=
          0)
        _exit(2);
    });
  }
}

void set_trace(Site &s, const char *level) {
  for (const char *p : {"ODTRACELVL", "LITRACELVL", "RPTRACELVL"}) s.set_parm(p, level);
}

// One file of a to b in one session: bytes per second, 0 on a failure.
double one_session(Site &a, Site &b, const std::string &src) {
  queue(a, b, src);
  const double t = sessions(a, {{&b, 1, b.port()}});
  if (t <= 0) return 0;
  if (take_received(b.temp_dir(), src) != 1) return fail("the file did not arrive byte for byte at " + b.sid());
  return static_cast<double>(std::filesystem::file_size(src)) / t;
}

// The milliseconds of n sessions of the 1 KiB file small from a to b, one
// after the other; empty on a failure.
std::vector<double> small_sessions(Site &a, Site &b, const std::string &small, int n) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const double r = one_session(a, b, small);
    if (r <= 0) return {};
    ms.push_back(1000.0 * 1024.0 / r);
  }
  return ms;
}

void row(const std::string &what, const char *fmt, double v) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  std::printf("%-80s %s\n", what.c_str(), text);
  std::fflush(stdout);
}

std::string mib_text(size_t bytes) { return std::to_string(bytes / kMiB) + " MiB"; }

// Repetitions of every measured pair (--runs).
int g_runs = 3;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The median over the repetitions of what / base, each pair measured one
// right after the other, so that a change of the machine's load between
// repetitions moves both; 0 when a measurement failed.
double median_ratio(const std::function<double()> &what, const std::function<double()> &base) {
  std::vector<double> ratios;
  for (int i = 0; i < g_runs; ++i) {
    const double b = base();
    const double w = b > 0 ? what() : 0;
    if (w <= 0) return 0;
    ratios.push_back(w / b);
  }
  return median(ratios);
}

void part_single(const std::string &work, size_t size, bool trace_only) {
  Site a("ALPHA"), b("BRAVO");
  Site::pair(a, b);
  for (Site *s : {&a, &b}) {
    s->set_parm("OTIMEOUT", "60");
    set_trace(*s, "0");
  }
  const std::string src = work + "/single.dat", small = work + "/small.dat";
  if (!make_file(src, size) || !make_file(small, 1024)) return (void)fail("no input files in " + work);
  const auto raw = [&] { return raw_tcp(src, work, 1); };
  std::vector<double> raws;
  for (int i = 0; i < g_runs; ++i) raws.push_back(raw());
  if (median(raws) <= 0) return (void)fail("the raw TCP baseline failed");
  row("raw TCP, one pair, " + mib_text(size) + " (MB/s, for scale only)", "%.0f", median(raws) / 1e6);
  if (!trace_only) {
    for (int32_t exbuf : {4096, 65535, 99999}) {
      for (int32_t credit : {8, 64, 999}) {
        set_window(a, b, exbuf, credit);
        const double r = median_ratio([&] { return one_session(a, b, src); }, raw);
        if (r <= 0) return;
        row("one session, buffer " + std::to_string(exbuf) + ", credit " + std::to_string(credit) + " / raw TCP",
            "%.2f", r);
      }
    }
    set_window(a, b, 99999, 999);
    const std::vector<double> small_runs = small_sessions(a, b, small, g_runs);
    if (small_runs.empty()) return;
    row("one session of one 1 KiB file, start to end (ms)", "%.0f", median(small_runs));
  }
  set_window(a, b, 99999, 999);
  for (const char *level : {"1", "2"}) {
    const double r = median_ratio(
        [&] {
          for (Site *s : {&a, &b}) set_trace(*s, level);
          return one_session(a, b, src);
        },
        [&] {
          for (Site *s : {&a, &b}) set_trace(*s, "0");
          return one_session(a, b, src);
        });
    if (r <= 0) return;
    row(std::string("trace level ") + level + ", buffer 99999, credit 999 / level 0", "%.2f", r);
  }
  for (Site *s : {&a, &b}) set_trace(*s, "0");
}

void part_session(const std::string &work, int sessions) {
  Site a("ALPHA"), b("BRAVO");
  Site::pair(a, b);
  for (Site *s : {&a, &b}) set_trace(*s, "0");
  set_window(a, b, 99999, 999);
  const std::string small = work + "/small.dat";
  if (!make_file(small, 1024)) return (void)fail("no input file in " + work);
  const std::vector<double> ms = small_sessions(a, b, small, sessions);
  if (ms.empty()) return;
  row("one session of one 1 KiB file, start to end, median (ms)", "%.1f", median(ms));
  row("one session of one 1 KiB file, start to end, least (ms)", "%.1f", *std::min_element(ms.begin(), ms.end()));
}

void part_multi(const std::string &work, size_t size) {
  Site a("ALPHA");
  std::vector<std::unique_ptr<Site>> to;
  std::vector<Channel> channels;
  for (int i = 1; i <= 4; ++i) {
    to.push_back(std::make_unique<Site>("BRAVO" + std::to_string(i)));
    Site &b = *to.back();
    zyn::test::SitePartner pb = b.as_partner();
    pb.psessions = 4;
    a.add_partner(pb);
    b.add_partner(a.as_partner());
    set_window(a, b, 99999, 999);
    channels.push_back({&b, 1, b.port()});
    for (int n = 2; n <= 4; ++n) {
      const uint16_t port = zyn::test::free_loopback_port();
      const int16_t wire = static_cast<int16_t>(port), max_io = 10;
      const int32_t ch = n, rcv = 1;
      for (const Site *s : {static_cast<const Site *>(&a), static_cast<const Site *>(&b)}) {
        s->in_db([&] {
          if (zyn::sql::exec({"INSERT INTO TC (SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, RCV_N) ",
                              "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"},
                             zyn::sql::in(b.sid(), "T", ch, "127.0.0.1", wire, max_io, max_io, "", rcv)) != 0)
            _exit(2);
        });
      }
      channels.push_back({&b, n, port});
    }
  }
  a.set_parm("OTIMEOUT", "60");
  for (auto &b : to) b->set_parm("OTIMEOUT", "60");
  const std::string src = work + "/multi.dat";
  if (!make_file(src, size)) return (void)fail("no input file in " + work);
  const auto all16 = [&]() -> double {
    for (auto &b : to)
      for (int k = 0; k < 4; ++k) queue(a, *b, src);
    const double t = sessions(a, channels);
    if (t <= 0) return 0;
    int arrived = 0;
    for (auto &b : to) arrived += take_received(b->temp_dir(), src);
    if (arrived != 16) return fail(std::to_string(arrived) + " of 16 files arrived byte for byte");
    return static_cast<double>(size) * 16 / t;
  };
  const auto one = [&] { return one_session(a, *to[0], src); };
  const auto raw1 = [&] { return raw_tcp(src, work, 1); };
  const auto raw16 = [&] { return raw_tcp(src, work, 16); };
  const double r_raw = median_ratio(raw16, raw1);
  if (r_raw <= 0) return (void)fail("the raw TCP baseline failed");
  row("raw TCP, 16 pairs at once / one pair (" + mib_text(size) + " each)", "%.2f", r_raw);
  const double r_one = median_ratio(one, raw1);
  if (r_one <= 0) return;
  row("one session, " + mib_text(size) + " / raw TCP one pair", "%.2f", r_one);
  const double r_all = median_ratio(all16, one);
  if (r_all <= 0) return;
  row("16 sessions to 4 stations at once / one session", "%.2f", r_all);
  const double r_all_raw = median_ratio(all16, raw16);
  if (r_all_raw <= 0) return;
  row("16 sessions to 4 stations at once / raw TCP 16 pairs at once", "%.2f", r_all_raw);
}

// The processes of this host whose command line or environment names dir
// (the programs of the installations below it).
std::vector<pid_t> processes_of(const std::string &dir) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    for (const char *part : {"/cmdline", "/environ"}) {
      if (zyn::test::read_file(e.path().string() + part).find(dir) != std::string::npos) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// Ends what still runs for the installations below dir once their monitors
// have ended (SIGTERM, SIGKILL after two seconds); the number of them, each
// a process that its monitor should have ended.
size_t end_leftovers(const std::string &dir) {
  const std::vector<pid_t> left = processes_of(dir);
  for (pid_t p : left) (void)::kill(p, SIGTERM);
  for (int i = 0; i < 20 && !processes_of(dir).empty(); ++i) ::usleep(100000);
  for (pid_t p : processes_of(dir)) (void)::kill(p, SIGKILL);
  return left.size();
}

// ---- the road through the monitors ---------------------------------------

// A process with the database of s open that runs one SEND /CREATE per line
// it reads ("<path>\n") and answers with the CLOCK_MONOTONIC time taken just
// before the command (0 when it failed).
class Sender {
 public:
  explicit Sender(const Site &s) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    const std::string env = s.env_file();
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("ZYNENV", env.c_str(), 1);
      if (rpdsql("OPEN DB", nullptr) != 0) _exit(2);
      FILE *cmds = ::fdopen(in[0], "r");
      char line[4096];
      while (cmds != nullptr && std::fgets(line, sizeof line, cmds) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        std::vector<char> buf(sizeof(LPMSGTEXT) + 401, '\0');
        auto *reply = reinterpret_cast<LPMSGTEXT *>(buf.data());
        reply->capacity = 400;
        int64_t t0 = now_ns();
        if (zyncmd(line, reply) != 0) {
          std::fprintf(stderr, "xferbench: %s: %s\n", line, reply->text);
          t0 = 0;
        }
        if (::write(out[1], &t0, sizeof t0) != static_cast<ssize_t>(sizeof t0)) _exit(3);
      }
      _exit(0);
    }
    ::close(in[0]);
    ::close(out[1]);
    cmd_ = in[1];
    ack_ = out[0];
  }
  ~Sender() {
    if (cmd_ >= 0) ::close(cmd_);
    if (ack_ >= 0) ::close(ack_);
    if (pid_ > 0) (void)zyn::test::wait_child(pid_, 10000);
  }
  // Queues the SEND; false when the write failed.
  bool send(const std::string &command) {
    const std::string line = command + "\n";
    return cmd_ >= 0 && write_all(cmd_, line.data(), line.size());
  }
  // The time stamp of the next command done (0 when it failed).
  int64_t done() {
    int64_t t = 0;
    return ::read(ack_, &t, sizeof t) == static_cast<ssize_t>(sizeof t) ? t : 0;
  }

 private:
  pid_t pid_ = -1;
  int cmd_ = -1, ack_ = -1;
};

// The send entries and send jobs (SE, SK) of s that have not ended: an
// ended command leaves the command table.  -1 when they cannot be read.
long open_sends(const Site &s) {
  const std::string n = s.read([] {
    long open = 0;
    KTelem head{};
    if (getKTelemList(&head) == 0) {
      for (const KTelem *k = &head; k != nullptr; k = k->next)
        if (std::strcmp(k->CMDTYPE, "SK") == 0 || std::strcmp(k->CMDTYPE, "SE") == 0) ++open;
      (void)freeKTlist(&head);
    }
    return std::to_string(open);
  });
  return n.empty() ? -1 : std::stol(n);
}

// "<type> <status> <errorcode>: <count>" lines of the commands of s, for a
// failure's report.
std::string commands(const Site &s) {
  return s.read([] {
    std::vector<std::string> keys;
    KTelem head{};
    if (getKTelemList(&head) == 0) {
      for (const KTelem *k = &head; k != nullptr; k = k->next)
        keys.push_back(std::string(k->CMDTYPE) + " " + k->STATUS + " " + std::to_string(k->ERRORCODE));
      (void)freeKTlist(&head);
    }
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (size_t i = 0, j = 0; i < keys.size(); i = j) {
      while (j < keys.size() && keys[j] == keys[i]) ++j;
      out += keys[i] + ": " + std::to_string(j - i) + "\n";
    }
    return out.empty() ? std::string("none\n") : out;
  });
}

void part_road(const std::string &work, int files, const char *cdwait) {
  Site a("ALPHA"), b("BRAVO");
  Site::pair(a, b);
  for (Site *s : {&a, &b}) {
    s->set_parm("OTIMEOUT", "60");
    s->set_parm("TCPIPRCV", "1");
    s->set_parm("CDWAIT", cdwait);
    const std::string usrdat = s->file("usrdat");
    (void)::mkdir(usrdat.c_str(), 0755);
    s->add_env("USRDAT = '" + usrdat + "'\n");
    const std::string partner = s == &a ? b.sid() : a.sid();
    const int16_t prio = 10;
    s->in_db([&] {
      zyn::test::add_parm("ACCEPTUNKNOWNUSER", 8, 4, "1");
      // The transmitter dials for a ready end-to-end response only when
      // the partner takes them at once; otherwise one waits for the next
      // session that carries a file.
      if (zyn::sql::exec("UPDATE NK SET AUTODIAL = ? WHERE SID = ?", zyn::sql::in("Y", partner.c_str())) != 0 ||
          zyn::sql::exec("UPDATE OP SET EERP_OUT = ? WHERE SID = ?", zyn::sql::in("IMMEDIATE", partner.c_str())) !=
              0 ||
          zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES(?, ?, ?)",
                         zyn::sql::in(partner, partner, prio)) != 0)
        _exit(2);
    });
  }
  set_window(a, b, 99999, 999);
  std::vector<pid_t> monitors;
  for (Site *s : {&a, &b}) monitors.push_back(start(*s, "zynmon", {"console"}));
  bool up = zyn::test::wait_for_listener(a.port()) && zyn::test::wait_for_listener(b.port());
  {
    Sender sender(a);
    const std::string target_dir = b.file("usrdat");
    std::vector<int64_t> latency;
    for (int i = 0; up && i < 20; ++i) {
      const std::string name = "L" + std::to_string(1000 + i) + ".DAT", src = work + "/" + name;
      if (!make_file(src, 1024)) {
        up = fail("no input file");
        break;
      }
      const std::string target = target_dir + "/" + name;
      if (!sender.send("SEND /CREATE DSN='" + src + "' (SID=" + b.sid() + ")")) break;
      const int64_t t0 = sender.done();
      if (t0 == 0) {
        up = fail("SEND /CREATE failed");
        break;
      }
      struct stat st {};
      while (::stat(target.c_str(), &st) != 0 && now_ns() - t0 < 60 * 1000000000LL) ::usleep(200);
      if (::stat(target.c_str(), &st) != 0 || !same_bytes(target, src)) {
        up = fail("the file " + name + " did not arrive at " + target);
        break;
      }
      latency.push_back(now_ns() - t0);
    }
    if (up) {
      std::sort(latency.begin(), latency.end());
      row(std::string("CDWAIT ") + cdwait + ": SEND /CREATE to the file at its target, 1 KiB, median (ms)", "%.0f",
          zyn::bench::ms_at(latency, 0.5));
      row(std::string("CDWAIT ") + cdwait + ": SEND /CREATE to the file at its target, 1 KiB, maximum (ms)", "%.0f",
          zyn::bench::ms_at(latency, 1.0));
    }
    // Every send job of the latency rounds ends before the count starts.
    const int64_t settle = now_ns();
    while (up && open_sends(a) != 0 && seconds_since(settle) < 120) ::usleep(100000);
    if (up && open_sends(a) != 0) up = fail("the end-to-end responses of the first files did not come");
    const std::string src = work + "/F.DAT";
    if (up && !make_file(src, 1024)) up = fail("no input file");
    const int64_t t0 = now_ns();
    for (int i = 0; up && i < files; ++i) {
      // One name per file: the partner refuses a second file of one name
      // and time as a duplicate.
      const std::string each = work + "/F" + std::to_string(100000 + i) + ".DAT";
      std::error_code ec;
      std::filesystem::copy_file(src, each, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec || !sender.send("SEND /CREATE DSN='" + each + "' (SID=" + b.sid() + ")")) up = fail("queueing failed");
    }
    for (int i = 0; up && i < files; ++i)
      if (sender.done() == 0) up = fail("SEND /CREATE failed");
    const double queued = seconds_since(t0);
    long open = 0;
    while (up && (open = open_sends(a)) != 0 && seconds_since(t0) < 1800) ::usleep(200000);
    const double t = seconds_since(t0);
    if (up && open != 0) {
      up = fail(std::to_string(open) + " of " + std::to_string(files) + " sends still open after " +
                std::to_string(t) + " s");
    } else if (up) {
      int delivered = 0;
      for (int i = 0; i < files; ++i)
        delivered += same_bytes(target_dir + "/F" + std::to_string(100000 + i) + ".DAT", src) ? 1 : 0;
      if (delivered != files)
        up = fail(std::to_string(delivered) + " of " + std::to_string(files) + " files at their target byte for byte");
    }
    if (up) {
      row(std::string("CDWAIT ") + cdwait + ": " + std::to_string(files) +
              " files of 1 KiB, SEND to every end-to-end response (files/s)",
          "%.0f", files / t);
      row(std::string("CDWAIT ") + cdwait + ": " + std::to_string(files) + " SEND /CREATE commands alone (commands/s)",
          "%.0f", files / queued);
    }
  }
  if (!g_failure.empty())
    std::fprintf(stderr, "---- commands of %s\n%s---- commands of %s\n%s", a.sid().c_str(),
                 commands(a).c_str(), b.sid().c_str(), commands(b).c_str());
  for (size_t i = 0; i < monitors.size(); ++i) {
    Site &s = i == 0 ? a : b;
    if (::kill(monitors[i], SIGTERM) == 0 && Site::wait(monitors[i], 120000) != 0)
      fail("the monitor of " + s.sid() + " did not end cleanly: " + s.output(monitors[i]));
    else if (!g_failure.empty())
      std::fprintf(stderr, "---- monitor of %s\n%s\n", s.sid().c_str(), s.output(monitors[i]).c_str());
  }
  for (const Site *s : {&a, &b})
    if (const size_t left = end_leftovers(s->dir()); left > 0)
      std::printf("xferbench: %zu processes of %s outlived its monitor\n", left, s->sid().c_str());
}

}  // namespace

int main(int argc, char **argv) {
  size_t mib = 200;
  int files = 1000;
  std::string only;
  bool usage = false;
  for (int i = 1; i < argc && !usage; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      usage = true;
    } else if (a == "--only") {
      only = argv[++i];
      usage = only != "single" && only != "multi" && only != "road" && only != "trace" && only != "session";
    } else if (a == "--mib" || a == "--files" || a == "--runs") {
      char *end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      usage = *end != '\0' || v < 1 || v > (a == "--mib" ? 4096 : a == "--runs" ? 99 : 100000);
      if (a == "--mib")
        mib = static_cast<size_t>(v);
      else if (a == "--runs")
        g_runs = static_cast<int>(v);
      else
        files = static_cast<int>(v);
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::fprintf(stderr, "usage: %s [--mib N (1-4096)] [--files N (1-100000)] [--runs N (1-99)] "
                 "[--only single|multi|road|trace|session]\n",
                 argv[0]);
    return 2;
  }
  (void)zyn_core_start();  // as every program starts the core; always 0
  const std::string work = zyn::bench::temp_dir("xferbench");
  if (work.empty()) return 1;
  // The installations go below it too: one directory to remove, also after
  // a crash of the bench.
  ::setenv("TMPDIR", work.c_str(), 1);
  std::printf("xferbench: %ld cores; file of %zu MiB, %d small files\n", sysconf(_SC_NPROCESSORS_ONLN), mib, files);
  if (g_failure.empty() && (only.empty() || only == "single" || only == "trace"))
    part_single(work, mib * kMiB, only == "trace");
  if (g_failure.empty() && only == "session") part_session(work, files);
  if (g_failure.empty() && (only.empty() || only == "multi")) part_multi(work, std::max<size_t>(mib / 8, 1) * kMiB);
  // CDWAIT 0 (the default) ends a session as soon as the sender has nothing
  // to send; with 2 the sender keeps it for two seconds and asks for work.
  for (const char *cdwait : {"0", "2"})
    if (g_failure.empty() && (only.empty() || only == "road")) part_road(work, files, cdwait);
  if (const size_t left = end_leftovers(work); left > 0)
    std::printf("xferbench: %zu processes of the installations were still running at the end\n", left);
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  if (!g_failure.empty()) {
    std::printf("FAILED: %s\n", g_failure.c_str());
    return 1;
  }
  return 0;
}
