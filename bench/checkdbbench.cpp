// checkdbbench: zyncheckdb over databases of N complete send jobs (a command
// row, send entry, file description, send command with its command row and
// recipient row each: six rows per job), for N = 10,000 and 100,000 (or the
// sizes given), so that its growth with the number of rows shows: the check
// reads each table once and answers every cross-reference from its hash
// indexes, and the goal is at most 12 times the time for 10 times the jobs.
// Each size: a new installation, the rows written in one transaction, then
// the program of the build run three times with -o into the installation's
// directory; the median wall time and the ratio to the first size.  A plain
// program, run by hand; not part of the tests.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_stop.h"
#include "bench_site.h"
#include "core/db/progcheck.h"
#include "core/corestart.h"
#include "core/db/txguard.h"
#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"

namespace {

constexpr const char *kPassword = "check-pw-1";

template <size_t N>
void put(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

// The rows of jobs complete send jobs (in the child of make_database).
void fill(int jobs) {
  zyn::sql::TxGuard tx;
  for (int i = 0; i < jobs; ++i) {
    const int32_t se = 1 + 2 * i, sk = se + 1;
    for (int32_t cn : {se, sk}) {
      KTelem kt{};
      kt.CN = cn;
      put(kt.CMDTYPE, cn == se ? "SE" : "SK");
      put(kt.STATUS, "qn");
      put(kt.HELDBY, " ");
      if (insKTelem(&kt) != 0) _exit(5);
    }
    SEelem s{};
    s.CN = se;
    put(s.UIDSENDER, "U1");
    put(s.SIDSENDER, "LOCAL1");
    put(s.INFOTYPE, "D");
    if (insSEelem(&s) != 0) _exit(5);
    VDelem v{};
    v.CN = se;
    put(v.DSNLOCAL, "/data/out/file.txt");
    put(v.RECFM, "F");
    v.MAXRECL = 80;
    put(v.DISP, "K");
    put(v.STATUSDSN, "o");
    if (insVDelem(&v) != 0) _exit(5);
    SKelem k{};
    k.CN = sk;
    k.CNSE = se;
    put(k.SIDNEIGHB, "PART1");
    put(k.SIDDEST, "PART1");
    put(k.VDSN, "FILE");
    put(k.DTAVAIL, "2026/01/02 03:04:05");
    if (insSKelem(&k) != 0) _exit(5);
    ETelem e{};
    put(e.UID, "U1");
    put(e.CID, " ");
    put(e.SIDDEST, "PART1");
    e.CNSE = se;
    e.CNSK = sk;
    put(e.VDSN, "FILE");
    put(e.STATUSET, "qn");
    if (insETelem(&e) != 0) _exit(5);
  }
  if (tx.commit() != 0) _exit(6);
}

// One run of the program: its wall time in seconds, or -1 when it failed.
double run_check(const std::string &out) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    const std::string opt = "-o" + out;
    execl(ZYN_CHECKDB_PROGRAM, "zyncheckdb", opt.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of three runs over a new installation of jobs send jobs; -1
// when the installation could not be made or a run failed.
double measure(int jobs) {
  const std::string dir = zyn::bench::temp_dir("checkdbbench");
  if (dir.empty()) return -1;
  const std::string dbdir = dir + "/db";
  (void)::mkdir(dbdir.c_str(), 0770);
  std::ofstream(dir + "/zynenv.dat") << "MODE = 'N'\nLANGUAGE = 'E'\nDBNAME = '" << dbdir
                                     << "'\nDBUSER = 'ZYN'\nDBPSW = '" << kPassword << "'\nDB = '" << dbdir
                                     << "'\nPATH = '" << dir << "'\nSYSTEM = '" << ZYN_SOURCE_DIR
                                     << "/data/msg'\nTEMP = '" << dir << "'\nTRACEDIR = '" << dir
                                     << "'\nLOGINDB = '2'\n";
  ::setenv("ZYNENV", (dir + "/zynenv.dat").c_str(), 1);
  double median = -1;
  if (zyn::bench::make_database(dbdir, kPassword, [jobs] { fill(jobs); })) {
    std::vector<double> t;
    for (int i = 0; i < 3 && !zyn::bench::stop_requested(); ++i) t.push_back(run_check(dir + "/check"));
    std::sort(t.begin(), t.end());
    median = t.size() < 3 || t.front() < 0 ? -1 : t[1];
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec) std::fprintf(stderr, "checkdbbench: %s could not be removed: %s\n", dir.c_str(), ec.message().c_str());
  return median;
}

}  // namespace

constexpr const char *kUsage =
    "usage: checkdbbench [N ...]\n"
    "\n"
    "Makes a temporary installation of N complete send jobs for each size given (default 10000 and 100000),\n"
    "runs zyncheckdb over it three times and prints the median wall time and its ratio to the first size.\n"
    "SIGINT or SIGTERM ends it after the running check, removing the installation.\n";

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    char *end = nullptr;
    const long n = std::strtol(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || n <= 0 || n > 10000000) {
      std::fprintf(stderr, "checkdbbench: \"%s\" is no number of send jobs (1 to 10000000)\n%s", argv[i], kUsage);
      return 1;
    }
    sizes.push_back(static_cast<int>(n));
  }
  if (sizes.empty()) sizes = {10000, 100000};
  (void)zyn_core_start();
  zyn::bench::stop_on_signals();
  std::printf("%10s %12s %8s\n", "send jobs", "seconds", "ratio");
  double first = 0;
  int rc = 0;
  for (int jobs : sizes) {
    const double s = measure(jobs);
    if (zyn::bench::stop_requested()) return zyn::bench::kStopped;
    if (s < 0) {
      std::printf("%10d %12s\n", jobs, "failed");
      rc = 1;
      continue;
    }
    if (first == 0) first = s;
    std::printf("%10d %12.3f %8.2f\n", jobs, s, s / first);
    (void)std::fflush(stdout);
  }
  return rc;
}
