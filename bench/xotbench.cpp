// xotbench: one file in one session between two installations on loopback
// over X.25 in XOT frames (link "XOTI": window 7, packet size 4,096) beside
// the same file over the TCP/IP driver, as a ratio taken in the same run.
//
// Each run is a pair of sessions one right after the other (zyncom /A of
// one installation to zyncom /P of the other, TCP/IP first, then X.25), so
// that a change of the machine's load between runs moves both; the ratio
// printed is the median of the pairs.  Every received file is compared
// byte for byte with its source.
//
// Two times are taken of each session, both from the sender's start: until
// the whole file lies in the receiving installation (the file's rate, the
// goal's measure), and until the sender has ended (the session's rate).
// The second holds the line layer's one-second pause before an X.25 detach,
// which a TCP/IP session does not make.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_stop.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/db/rpdsql.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::Site;

constexpr size_t kMiB = 1024 * 1024;

constexpr const char *kUsage =
    "usage: xotbench [--mib N] [--runs N] [--packet N] [--link LINK]\n"
    "\n"
    "Sends one file of N MiB (default 100) from one temporary installation to another on\n"
    "loopback, once over TCP/IP and once over X.25 in XOT frames (link LINK, default XOTI:\n"
    "window 7; packet size default 4096), --runs pairs (default 3), and prints the rate of\n"
    "each and the median ratio X.25 / TCP/IP, of the file (until it lies whole at the\n"
    "receiver) and of the session (until the sender ended).  SIGINT or SIGTERM ends it\n"
    "after the running session, stopping its programs and removing the installations.\n";

double now_s() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The first failure (the bench then ends with 1).
std::string g_failure;
bool fail(const std::string &what) {
  if (g_failure.empty()) g_failure = what;
  return false;
}

// An XP row: channel 1 of sid at router alias (partner) or listening on
// recv_alias (own station).
void xp_row(const std::string &sid, const std::string &alias, const std::string &recv_alias,
            const std::string &xaddress, const std::string &link, int32_t packet) {
  const int32_t n = 1, sessions = 1, rcv_n = 1;
  const int16_t dbit = 0;
  if (zyn::sql::exec({"INSERT INTO XP (SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, LINK, "
                      "FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, SESSIONS, L3PACKETSZ, "
                      "ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT) VALUES(?, ?, ?, ?, ?, ' ', '60', "
                      "' ', ?, ' ', ?, ' ', 0, 0, 0, ' ', 'S', ?, ?, ' ', ' ', ' ', 0, ?, 0)"},
                     zyn::sql::in(sid, alias, recv_alias, n, xaddress, link, dbit, sessions, packet, rcv_n)) != 0)
    _exit(2);
}

class Bench {
 public:
  Bench(const std::string &link, int32_t packet) : a_("ALPHA"), b_("BRAVO") {
    Site::pair(a_, b_);
    xot_port_ = zyn::test::free_loopback_port();
    const std::string listen = "127.0.0.1:" + std::to_string(xot_port_);
    for (Site *s : {&a_, &b_}) {
      s->set_parm("OTIMEOUT", "60");
      for (const char *p : {"ODTRACELVL", "LITRACELVL", "RPTRACELVL"}) s->set_parm(p, "0");
      const std::string sid = s->sid();
      s->in_db([&] {
        // The largest exchange buffer and credit, both directions.
        const std::string partner = sid == "ALPHA" ? "BRAVO" : "ALPHA";
        const int32_t buffer = 99999, credit = 999;
        if (zyn::sql::exec("UPDATE OP SET OEXBUF = ?, OCREVAL = ? WHERE SID = ?",
                           zyn::sql::in(buffer, credit, partner)) != 0)
          _exit(2);
        if (sid == "ALPHA") {
          xp_row("ALPHA", " ", " ", "1001", link, packet);
          xp_row("BRAVO", listen, " ", "2002", link, packet);
        } else {
          xp_row("BRAVO", " ", listen, "2002", link, packet);
          xp_row("ALPHA", " ", " ", "1001", link, packet);
        }
      });
    }
  }
  ~Bench() { stop_all(); }

  struct Rates {
    double file = 0;     // bytes per second until the file lay whole at the receiver
    double session = 0;  // bytes per second until the sender ended
  };

  // One session of src over line letter ('T' or 'X'); zero rates on a
  // failure or a stop.
  Rates session(const std::string &src, char letter) {
    static int32_t cn = 900000;
    cn += 2;
    zyn::e2e::queue_file(a_, b_, cn, src, "F" + std::to_string(cn));
    const std::string p(1, letter);
    const pid_t rx = b_.start("zyncom", {"/P", p, "/N", "1", "/H", "0"});
    running_ = {rx};
    if (!zyn::test::wait_for_listener(letter == 'T' ? b_.port() : xot_port_))
      return fail("no receiver over " + p + ": " + b_.output(rx)), Rates{};
    const auto size = static_cast<uintmax_t>(std::filesystem::file_size(src));
    const double t0 = now_s();
    double whole = 0;
    const pid_t tx = a_.start("zyncom", {"/A", b_.sid(), "/P", p, "/N", "1"});
    running_.push_back(tx);
    int tx_code = -1;
    // Waits in rounds, so that a stop of the bench ends the session.
    while (!zyn::bench::stop_requested()) {
      int status = 0;
      const pid_t got = ::waitpid(tx, &status, WNOHANG);
      if (got == tx) {
        tx_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        break;
      }
      if (whole == 0 && received_size() == size) whole = now_s() - t0;
      ::usleep(2000);
    }
    const double t = now_s() - t0;
    if (whole == 0) whole = t;
    if (zyn::bench::stop_requested()) return stop_all(), Rates{};
    const int rx_code = Site::wait(rx, 60000);
    running_.clear();
    if (tx_code != 0 || rx_code != 0)
      return fail("a session over " + p + " failed\n---- sender\n" + a_.output(tx) + "\n---- receiver\n" +
                  b_.output(rx)),
             Rates{};
    if (!take_received(src)) return fail("the file over " + p + " did not arrive byte for byte"), Rates{};
    return Rates{static_cast<double>(size) / whole, static_cast<double>(size) / t};
  }

 private:
  // The size of the largest file in b's TEMP directory (where the receiver
  // writes the incoming file), 0 for none.
  uintmax_t received_size() const {
    uintmax_t largest = 0;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(b_.temp_dir(), ec)) {
      const uintmax_t n = e.is_regular_file(ec) ? e.file_size(ec) : 0;
      if (!ec && n > largest) largest = n;
    }
    return largest;
  }

  // The received file of src's size in b's TEMP directory: compared and
  // removed.
  bool take_received(const std::string &src) {
    const std::string want = zyn::test::read_file(src);
    bool same = false;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(b_.temp_dir(), ec)) {
      if (!e.is_regular_file(ec) || e.file_size(ec) != want.size()) continue;
      same = same || zyn::test::read_file(e.path().string()) == want;
      std::filesystem::remove(e.path(), ec);
    }
    return same;
  }
  void stop_all() {
    for (pid_t p : running_) {
      if (::kill(p, SIGTERM) == 0) (void)Site::wait(p, 30000);
    }
    running_.clear();
  }

  Site a_, b_;
  uint16_t xot_port_ = 0;
  std::vector<pid_t> running_;
};

bool number(const char *text, long lo, long hi, long *out) {
  char *end = nullptr;
  *out = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *out >= lo && *out <= hi;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  long mib = 100, runs = 3, packet = 4096;
  std::string link = "XOTI";
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt != "--mib" && opt != "--runs" && opt != "--packet" && opt != "--link")
      return std::fprintf(stderr, "xotbench: unknown option \"%s\"\n%s", opt.c_str(), kUsage), 1;
    if (i + 1 >= argc) return std::fprintf(stderr, "xotbench: %s needs a value\n", opt.c_str()), 1;
    const char *v = argv[i + 1];
    bool ok = true;
    if (opt == "--mib") ok = number(v, 1, 4096, &mib);
    if (opt == "--runs") ok = number(v, 1, 99, &runs);
    if (opt == "--packet") ok = number(v, 128, 4096, &packet);
    if (opt == "--link") {
      link = v;
      ok = link.rfind("XOT", 0) == 0 && link.size() <= 10;
    }
    if (!ok) return std::fprintf(stderr, "xotbench: bad value \"%s\" of %s\n%s", v, opt.c_str(), kUsage), 1;
  }
  zyn::bench::stop_on_signals();
  (void)zyn_core_start();  // as every program starts the core; always 0
  std::printf("xotbench: %ld cores; one file of %ld MiB, link %s, packet size %ld, %ld runs\n",
              sysconf(_SC_NPROCESSORS_ONLN), mib, link.c_str(), packet, runs);
  std::vector<double> ratios, session_ratios;
  {
    Bench bench(link, static_cast<int32_t>(packet));
    zyn::test::TempDir work;
    const std::string src = work.file("file.dat");
    std::string bytes(static_cast<size_t>(mib) * kMiB, '\0');
    std::mt19937_64 rng(static_cast<uint64_t>(mib));
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const uint64_t w = rng();
      for (int k = 0; k < 8; ++k) bytes[i + static_cast<size_t>(k)] = static_cast<char>(w >> (8 * k));
    }
    zyn::test::write_file(src, bytes);
    bytes.clear();
    for (long r = 0; r < runs && g_failure.empty() && !zyn::bench::stop_requested(); ++r) {
      const Bench::Rates tcp = bench.session(src, 'T');
      const Bench::Rates xot = tcp.file > 0 ? bench.session(src, 'X') : Bench::Rates{};
      if (tcp.file <= 0 || xot.file <= 0) break;
      std::printf("run %ld: file TCP/IP %.1f MB/s, XOT %.1f MB/s, ratio %.2f; session TCP/IP %.1f MB/s, XOT %.1f MB/s, "
                  "ratio %.2f\n",
                  r + 1, tcp.file / 1e6, xot.file / 1e6, xot.file / tcp.file, tcp.session / 1e6, xot.session / 1e6,
                  xot.session / tcp.session);
      std::fflush(stdout);
      ratios.push_back(xot.file / tcp.file);
      session_ratios.push_back(xot.session / tcp.session);
    }
  }
  if (zyn::bench::stop_requested()) return zyn::bench::kStopped;
  if (!g_failure.empty()) {
    std::printf("FAILED: %s\n", g_failure.c_str());
    return 1;
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(session_ratios.begin(), session_ratios.end());
  std::printf("XOT (%s, packet size %ld) / TCP/IP, median of %zu: file %.2f (goal at least 0.50), session %.2f\n",
              link.c_str(), packet, ratios.size(), ratios[ratios.size() / 2],
              session_ratios[session_ratios.size() / 2]);
  return 0;
}
