// monwake: the time from the wake-up of the sleeping monitor to the
// transmitter's wake-up byte, for send entries that become ready send jobs.
//
// Usage: monwake [--commands N]     (default N = 200)
//
// A fresh installation in a temporary directory (environment file with
// LOGINDB 2, the database with every table, the default parameters, SLEEP
// 600, the local station LOCAL1, the partner PART1 with its route, the
// caller as an administrator), the post-processing service's stand-in of
// the test build as zynsp, a process in the transmitter's place that reads
// the transmitter's FIFO and stamps every byte, and the real monitor
// "zynmon console".  For each command the bench queues a SEND held at once
// (INITTIME=HOLD: a held entry wakes nobody, the monitor sleeps on),
// releases it in the table, takes the time and wakes the monitor; the sample is the time from there to the next byte
// 'f' (the monitor wakes the transmitter before it sleeps, once the send
// job is ready).  Printed: median, 99th percentile and maximum in
// milliseconds; afterwards every send entry must have one send job in "fn".
// A failure makes the exit code 1.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_site.h"
#include "core/base/lpenv.h"
#include "core/base/rpxunq.h"
#include "core/cmd/zyncmd.h"
#include "core/corestart.h"
#include "core/db/sqlutil.h"
#include "core/tables/kt.h"
#include "core/tables/sk.h"
#include "platform/pipe/fifo.h"

namespace {

constexpr const char *kPassword = "wake-pw-9";

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of the host.
int64_t now_ns() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One byte of the transmitter's FIFO and when it came.
struct Stamp {
  char byte;
  int64_t ns;
};

// In the transmitter's place: every byte of the FIFO goes to out with its
// time; "ready" (byte 'r') once it listens.  Ends when out is closed.
[[noreturn]] void transmitter(int out) {
  char db[LPENV_VALUE_SIZE] = "";
  zyn::fifo::FifoServer server;
  if (lpenv(LPENV_GETENV, "DB", db) != 0 || rpxunq(RPXUNQ_TAKE, "ZYNXMT") != 0 ||
      server.create(db, "zynxmt") != zyn::fifo::kFifoOk)
    _exit(2);
  Stamp ready{'r', now_ns()};
  if (::write(out, &ready, sizeof ready) != static_cast<ssize_t>(sizeof ready)) _exit(3);
  for (;;) {
    Stamp s{0, 0};
    const int rc = server.read_byte(&s.byte, 1000);
    if (rc == zyn::fifo::kFifoTimeout) continue;
    s.ns = now_ns();
    if (rc != zyn::fifo::kFifoOk || ::write(out, &s, sizeof s) != static_cast<ssize_t>(sizeof s)) _exit(0);
  }
}

// The next byte from the transmitter's place within timeout_ms; false when
// none came.
bool next_byte(int in, int timeout_ms, Stamp *s) {
  struct pollfd p {in, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  return ::read(in, s, sizeof *s) == static_cast<ssize_t>(sizeof *s);
}

// The first 'f' stamped at or after t0, within timeout_ms.
bool byte_after(int in, int64_t t0, int timeout_ms, int64_t *ns) {
  const int64_t end = now_ns() + static_cast<int64_t>(timeout_ms) * 1000000;
  Stamp s{};
  while (now_ns() < end) {
    if (!next_byte(in, static_cast<int>((end - now_ns()) / 1000000) + 1, &s)) return false;
    if (s.byte == 'f' && s.ns >= t0) {
      *ns = s.ns;
      return true;
    }
  }
  return false;
}

// Bytes that wait already are dropped.
void drain(int in) {
  Stamp s{};
  while (next_byte(in, 0, &s)) {
  }
}

// The number of send jobs in "fn" (-1 when they cannot be read).
long ready_jobs() {
  SKelem head{};
  const int rc = getSKelemList(&head);
  if (rc == RPDSQL_NO_ROW) return 0;
  if (rc != 0) return -1;
  long n = 0;
  for (const SKelem *sk = &head; sk != nullptr; sk = sk->next) {
    KTelem kt{};
    if (getKTelemByCn(sk->CN, &kt) == 0 && std::strcmp(kt.STATUS, "fn") == 0) ++n;
  }
  (void)freeSKlist(&head);
  return n;
}

int run(int commands) {
  const std::string dir = zyn::bench::temp_dir("monwake");
  if (dir.empty()) {
    std::fprintf(stderr, "monwake: no temporary directory\n");
    return 1;
  }
  const std::string dbdir = dir + "/db", pgm = dir + "/pgm", dsn = dir + "/payload.dat";
  for (const std::string &sub : {dbdir, pgm, dir + "/init", dir + "/temp", dir + "/spin", dir + "/spout"})
    (void)::mkdir(sub.c_str(), 0770);
  {
    std::ofstream env(dir + "/zynenv.dat");
    env << "MODE = 'N'\nLANGUAGE = 'E'\nDBNAME = '" << dbdir << "'\nDBUSER = 'ZYN'\nDBPSW = '" << kPassword
        << "'\nDB = '" << dbdir << "'\nPATH = '" << dir << "'\nINIT = '" << dir << "/init'\nPGM = '" << pgm
        << "'\nSYSTEM = '" << ZYN_SOURCE_DIR << "/data/msg'\nTEMP = '" << dir << "/temp'\nTRACEDIR = '" << dir
        << "'\nSPINDIR = '" << dir << "/spin'\nSPOUTDIR = '" << dir << "/spout'\nLOGINDB = '2'\n";
    std::ofstream(dsn) << std::string(3000, 'x');
  }
  const std::string standin = std::string(ZYN_BIN_DIR) + "/zynsp";
  if (::access(standin.c_str(), X_OK) != 0 || ::symlink(standin.c_str(), (pgm + "/zynsp").c_str()) != 0) {
    std::fprintf(stderr, "monwake: %s is missing (build the tests first)\n", standin.c_str());
    return 1;
  }
  ::setenv("ZYNENV", (dir + "/zynenv.dat").c_str(), 1);
  ::setenv("TZ", "UTC", 1);
  const bool made = zyn::bench::make_database(dbdir, kPassword, [] {
    const int16_t prio = 10;
    if (zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES(?, ?, ?)",
                       zyn::sql::in(std::string("PART1"), std::string("PART1"), prio)) != 0 ||
        zyn::sql::exec("UPDATE PT SET VAL = '600' WHERE NAME = 'SLEEP'") != 0)
      _exit(5);
  });
  if (!made) {
    std::fprintf(stderr, "monwake: the database could not be made\n");
    std::filesystem::remove_all(dir);
    return 1;
  }

  int bytes[2];
  if (::pipe(bytes) != 0) return 1;
  std::fflush(nullptr);
  const pid_t xmt = fork();
  if (xmt == 0) {
    ::close(bytes[0]);
    transmitter(bytes[1]);
  }
  ::close(bytes[1]);
  Stamp s{};
  int rc = 1;
  std::vector<int64_t> samples;
  pid_t mon = -1;
  std::string failure;
  if (!next_byte(bytes[0], 10000, &s) || s.byte != 'r') {
    failure = "the transmitter's place did not come up";
  } else {
    std::fflush(nullptr);
    mon = fork();
    if (mon == 0) {
      const int fd = ::open((dir + "/zynmon.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        (void)::dup2(fd, 1);
        (void)::dup2(fd, 2);
      }
      ::execl(ZYN_BIN_DIR "/zynmon", "zynmon", "console", static_cast<char *>(nullptr));
      _exit(127);
    }
    int64_t first = 0;
    if (!byte_after(bytes[0], 0, 20000, &first)) failure = "the monitor never went to sleep";
  }
  if (failure.empty() && rpdsql("OPEN DB", nullptr) != 0) failure = "the database cannot be opened";
  const std::string send = "SEND DSN='" + dsn + "' INITTIME=HOLD (SID=PART1)";
  for (int i = 0; failure.empty() && i < commands; ++i) {
    std::vector<char> buf(sizeof(LPMSGTEXT) + 401, '\0');
    auto *reply = reinterpret_cast<LPMSGTEXT *>(buf.data());
    reply->capacity = 400;
    if (zyncmd(send.c_str(), reply) != 0) {
      failure = std::string("SEND failed: ") + reply->text;
      break;
    }
    // A held entry wakes nobody: the monitor still sleeps.
    drain(bytes[0]);
    KTelem kt{};
    kt.CN = zyncmd_last_cn;
    std::strcpy(kt.STATUS, "qn");
    if (updKTStatus(&kt) != 0) {
      failure = "the entry could not be released";
      break;
    }
    int64_t ns = 0;
    const int64_t t0 = now_ns();
    if (rpx_wake_monitor(RPX_WAKE_RELEASE) != 0) {
      failure = "the monitor could not be woken";
      break;
    }
    if (!byte_after(bytes[0], t0, 5000, &ns)) {
      failure = "no wake-up byte within 5 seconds";
      break;
    }
    samples.push_back(ns - t0);
  }
  const long ready = failure.empty() ? ready_jobs() : -1;
  if (failure.empty() && ready != commands)
    failure = std::to_string(ready) + " send jobs ready, " + std::to_string(commands) + " expected";
  if (mon > 0) {
    (void)::kill(mon, SIGTERM);
    int status = 0;
    (void)waitpid(mon, &status, 0);
  }
  ::close(bytes[0]);
  (void)::kill(xmt, SIGTERM);
  (void)waitpid(xmt, nullptr, 0);

  std::sort(samples.begin(), samples.end());
  std::printf("monwake: %zu send entries, monitor wake-up to the transmitter's byte\n", samples.size());
  std::printf("%10s %10s %10s\n", "median ms", "p99 ms", "max ms");
  std::printf("%10.2f %10.2f %10.2f\n", zyn::bench::ms_at(samples, 0.5), zyn::bench::ms_at(samples, 0.99),
              zyn::bench::ms_at(samples, 1.0));
  if (failure.empty()) {
    rc = 0;
    std::filesystem::remove_all(dir);
  } else {
    std::printf("FAILED: %s (installation kept in %s)\n", failure.c_str(), dir.c_str());
  }
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  int commands = 200;
  for (int i = 1; i < argc; ++i) {
    char *end = nullptr;
    const long v = std::strcmp(argv[i], "--commands") == 0 && i + 1 < argc ? std::strtol(argv[++i], &end, 10) : 0;
    if (end == nullptr || *end != '\0' || v < 1 || v > 100000) {
      std::fprintf(stderr, "usage: %s [--commands N]   (N 1 to 100000; default 200)\n", argv[0]);
      return 2;
    }
    commands = static_cast<int>(v);
  }
  (void)zyn_core_start();  // as every program starts the core; always 0
  return run(commands);
}
