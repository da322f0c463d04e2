// spbench: jobs of the post-processing service through the real program
// `zynsp -d`, with its worker limit at 1, 2, 4 and 8.
//
// Usage: spbench [--jobs N] [--mib M] [--tiny T]
//        (defaults: 16 compression jobs of an 8 MiB file, 50 tiny deliveries)
//
// One installation of the tests (a Site) whose monitor mark and wake-up
// semaphore the bench holds, as a running monitor would.  Row "compression,
// limit L": N job files, each a Global section and a Compression section
// (ToDo Compress) of the same processed file of M MiB (text lines that
// repeat, turned into the record stream), wait in the input directory; the
// time runs from the dispatcher's start (-v L, -u 0, -w 0: L workers at
// most) until the last job is in the output directory, and the row prints
// jobs per second and the ratio to limit 1.  Row "tiny delivery": T jobs
// that each deliver a file of 1 KiB, one worker at a time: the time per job,
// which is what a job costs the service besides its data (a worker process,
// the job file's reads and writes, two renames); and the same job run by
// zynsp -l alone, the worker's share of it.  Every job must end with
// "Result" "OK"; a failure prints the dispatcher's output and makes the exit
// code 1.  The core count and the load average are printed with the rows.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_stop.h"
#include "core/db/progcheck.h"
#include "platform/named/named.h"
#include "security/zyncs/zyncs.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "util/kox_cnffile.h"

namespace {

using Clock = std::chrono::steady_clock;
using zyn::test::Site;
using zyn::test::write_file;

constexpr size_t kMiB = 1024 * 1024;

bool fail(const std::string& what) {
  std::fprintf(stderr, "spbench: %s\n", what.c_str());
  return false;
}

std::string number(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010d", n);
  return buf;
}

// A value of a job file ("" when it cannot be read).
std::string key_of(const std::string& job, const char* section, const char* key) {
  CnfFile* h = nullptr;
  if (kox_OpenCnfFile(job.c_str(), &h) != 0) return "";
  char value[1024] = "";
  const bool ok = kox_ReadStringValue(h, section, key, value) == 0;
  (void)kox_CloseCnfFile(h, 0);
  return ok ? value : "";
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The installation and its three directories of the service.
struct Service {
  Site site{"SPBENCH"};
  std::string in, out, files, data;
  int mark = -1;
  zyn::named::WakeSemaphore wake;

  Service() {
    in = site.file("spin");
    out = site.file("spout");
    files = site.file("spfiles");
    data = site.file("data");
    for (const std::string& d : {in, out, files, data}) (void)::mkdir(d.c_str(), 0770);
    const std::string db = site.db_dir();
    if (zyn::named::named_unique_take(db, "\\sem\\" + db + "\\MONITO", &mark) != zyn::named::kNamedOk)
      (void)fail("the monitor's mark cannot be taken");
    if (wake.create(db, ".sem." + db + ".MONWAKE") != zyn::named::kNamedOk)
      (void)fail("the monitor's wake-up semaphore cannot be made");
  }
  ~Service() {
    zyn::named::named_unique_release(mark);
    wake.close();
  }

  void job(int n, const std::vector<std::pair<std::string, std::vector<std::string>>>& sections) const {
    std::string text;
    for (const auto& [name, keys] : sections) {
      text += "\r\n[" + name + "]\r\n";
      for (const auto& k : keys) text += k + "\r\n";
    }
    const std::string path = in + "/" + number(n) + ".job";
    write_file(path + ".tmp", text);
    (void)std::rename((path + ".tmp").c_str(), path.c_str());
  }

  // Runs the dispatcher with at most limit workers until jobs jobs are in
  // the output directory; the seconds from its start, or -1.
  double dispatch(int limit, int jobs) const {
    const auto t0 = Clock::now();
    const pid_t pid = site.start("zynsp", {"-d", "-t1", "-i" + in, "-o" + out, "-a" + files, "-u0", "-w0",
                                           "-v" + std::to_string(limit)});
    const auto until = t0 + std::chrono::minutes(10);
    int done = 0;
    while (done < jobs && Clock::now() < until && !zyn::bench::stop_requested()) {
      done = 0;
      for (int n = 1; n <= jobs; ++n) done += exists(out + "/" + number(n) + ".job") ? 1 : 0;
      if (done < jobs) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    (void)::kill(pid, SIGTERM);
    const int ended = Site::wait(pid, 30000);
    if (zyn::bench::stop_requested()) return -1;
    if (ended != 0 || done < jobs) {
      std::fprintf(stderr, "%s", site.output(pid).c_str());
      return fail("the dispatcher did not finish " + std::to_string(jobs) + " jobs"), -1;
    }
    return seconds;
  }

  // Every job of the round ended with "Result" "OK" in section; the jobs and
  // their outputs are removed for the next round.
  bool check_and_clear(int jobs, const char* section) const {
    bool ok = true;
    for (int n = 1; n <= jobs; ++n) {
      const std::string job = out + "/" + number(n) + ".job";
      const std::string result = key_of(job, section, "Result");
      if (result != "OK") ok = fail("job " + number(n) + ": " + section + " \"" + result + "\"");
      (void)::unlink(key_of(job, section, "Output").c_str());
      (void)::unlink(job.c_str());
    }
    return ok;
  }
};

// The processed file of mib MiB of text lines that repeat.
bool make_source(const Service& s, size_t mib, const std::string& path) {
  const std::string line = "ORDER 000123 LINE 0042 QTY 17 PART ABC-778 DELIVERY 2026-12-19 NOTE bench\n";
  std::string text;
  text.reserve(mib * kMiB);
  for (int i = 0; text.size() < mib * kMiB; ++i) text += line.substr(0, line.size() - 1 - (i % 7)) + "\n";
  text.resize(mib * kMiB);
  const std::string raw = s.data + "/raw.txt";
  write_file(raw, text);
  const CsError rc = convertFileToUNI(raw.c_str(), path.c_str(), CS_FF_UNSTRUCTURED, CS_VAR_BINARY, nullptr, nullptr,
                                      nullptr);
  (void)::unlink(raw.c_str());
  return rc.errClass == 0 || fail(std::string("the source cannot be made: ") + createErrorMessage(rc));
}

std::vector<std::string> global(const std::string& value_file) {
  return {"Version=001", "Direction=send", "ValueFile=" + value_file, "Format=U", "VFType=S", "MaxRecl=0",
          "HeaderVersion=1"};
}

// Runs zynsp of the build with args for the installation, started and
// waited for directly (no polling); its exit code, or -1.
int run_worker(const Service& s, const std::vector<std::string>& args) {
  const std::string program = Site::program("zynsp");
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string env = "ZYNENV=" + s.site.env_file();
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "ZYNENV=", 7) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char*>(env.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  (void)posix_spawn_file_actions_init(&actions);
  (void)posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  (void)posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string load_average() {
  const std::string text = zyn::test::read_file("/proc/loadavg");
  return text.substr(0, text.find(' '));
}

}  // namespace

constexpr const char* kUsage =
    "usage: spbench [--jobs N] [--mib M] [--tiny T]\n"
    "\n"
    "Runs the post-processing service zynsp -d of a temporary installation on N compression jobs of M MiB\n"
    "(default 16 of 8) with worker limits 1, 2, 4 and 8, then T tiny delivery jobs (default 50) through the\n"
    "dispatcher and one by zynsp -l alone, and prints jobs per second and milliseconds per job.  SIGINT or\n"
    "SIGTERM ends it after stopping the service and removing the installation.\n";

int main(int argc, char** argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  int jobs = 16, tiny = 50;
  size_t mib = 8;
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt != "--jobs" && opt != "--mib" && opt != "--tiny")
      return std::fprintf(stderr, "spbench: unknown option \"%s\"\n%s", opt.c_str(), kUsage), 1;
    if (i + 1 >= argc) return std::fprintf(stderr, "spbench: %s needs a number\n", opt.c_str()), 1;
    const int v = std::atoi(argv[i + 1]);
    if (v <= 0) return std::fprintf(stderr, "spbench: %s needs a number above 0, not \"%s\"\n", opt.c_str(), argv[i + 1]), 1;
    if (opt == "--jobs") jobs = v;
    else if (opt == "--mib") mib = static_cast<size_t>(v);
    else tiny = v;
  }
  zyn::bench::stop_on_signals();
  Service s;
  const std::string source = s.data + "/source.dat";
  if (!make_source(s, mib, source)) return 1;
  std::printf("spbench: %u cores, load average %s; %d compression jobs of %zu MiB, %d tiny deliveries\n",
              std::thread::hardware_concurrency(), load_average().c_str(), jobs, mib, tiny);

  double base = 0;
  for (int limit : {1, 2, 4, 8}) {
    for (int n = 1; n <= jobs; ++n)
      s.job(n, {{"Global", global(source)},
                {"Compression",
                 {"ToDo=Compress", "Method=ZIP", "Output=" + s.files + "/" + number(n) + ".p"}}});
    const double t = s.dispatch(limit, jobs);
    if (zyn::bench::stop_requested()) return zyn::bench::kStopped;
    if (t <= 0 || !s.check_and_clear(jobs, "Compression")) return 1;
    const double rate = jobs / t;
    if (limit == 1) base = rate;
    std::printf("compression, limit %d: %7.2f jobs/s  (%5.1f MB/s of input)  ratio to limit 1: %.2f\n", limit, rate,
                rate * static_cast<double>(mib * kMiB) / 1e6, rate / base);
    std::fflush(stdout);
  }

  // The delivery removes the job's own file: one per job.
  for (int n = 1; n <= tiny; ++n) {
    const std::string small = s.data + "/small" + std::to_string(n);
    write_file(small, std::string(1024, 'x'));
    s.job(n, {{"Global", global(small)},
              {"Delivery",
               {"Output=" + s.data + "/delivered" + std::to_string(n), "Timestamp=No", "Permissions=0640",
                "Replace=Yes", "NameSuffix=Time", "CharacterConversion=None"}}});
  }
  const double t = s.dispatch(1, tiny);
  if (zyn::bench::stop_requested()) return zyn::bench::kStopped;
  if (t <= 0 || !s.check_and_clear(tiny, "Delivery")) return 1;
  std::printf("tiny delivery, limit 1: %.1f ms per job (%.1f jobs/s)\n", 1000.0 * t / tiny, tiny / t);

  // The worker's share: the same delivery job run by zynsp -l itself, from
  // a work directory as the dispatcher leaves it, one after the other.
  double alone = 0;
  for (int n = 1; n <= tiny && !zyn::bench::stop_requested(); ++n) {
    const std::string work = s.in + "/j" + number(n), job = work + "/" + number(n) + ".job";
    const std::string small = s.data + "/small" + std::to_string(n);
    write_file(small, std::string(1024, 'x'));
    s.job(n, {{"Global", global(small)},
              {"Delivery",
               {"Output=" + s.data + "/delivered" + std::to_string(n), "Timestamp=No", "Permissions=0640",
                "Replace=Yes", "NameSuffix=Time", "CharacterConversion=None"}}});
    (void)::mkdir(work.c_str(), 0770);
    (void)std::rename((s.in + "/" + number(n) + ".job").c_str(), job.c_str());
    const auto t0 = Clock::now();
    const int rc = run_worker(s, {"-l", "-j" + job, "-a" + s.files});
    alone += std::chrono::duration<double>(Clock::now() - t0).count();
    const std::string back = s.in + "/" + number(n) + ".job";
    if (rc != 0 || key_of(back, "Delivery", "Result") != "OK") return fail("a worker alone failed"), 1;
    (void)::unlink(back.c_str());
    (void)::unlink((s.data + "/delivered" + std::to_string(n)).c_str());
  }
  if (zyn::bench::stop_requested()) return zyn::bench::kStopped;
  std::printf("tiny delivery, zynsp -l alone: %.1f ms per job\n", 1000.0 * alone / tiny);
  return 0;
}
