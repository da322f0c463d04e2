// onlinebench: one file in one session between two installations on
// loopback through the real programs (zyncom /A of one to zyncom /P of the
// other), with online compression and encryption agreed (FLAGCOMP 2 and
// FLAGCRYP on both sides, the key entries of both stations) beside the same
// session without, one right after the other.
//
// Usage: onlinebench [--mib N] [--runs N]
//        (defaults: a file of 200 MiB, 3 runs)
//
// Two files: random bytes (nothing for zlib to shorten: the cost of
// compressing, sealing and restoring every buffer) and text lines that
// repeat (what compression saves on the line).  Exchange buffer 99,999 and
// credit 999 on both sides, every trace level 0.  Each rate is the file's
// bytes over the seconds of the whole session (the receiver's start
// included), the median of the runs; the ratio is the median of the runs'
// ratios.  Every received file is compared byte for byte with its source.
// A failure prints what the programs wrote and makes the exit code 1.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/corestart.h"
#include "core/db/rpdsql.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/files.h"
#include "tests/support/online_keys.h"
#include "tests/support/site.h"

namespace {

using zyn::test::Site;

constexpr size_t kMiB = 1024 * 1024;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}


// Lines of an order list whose numbers count up: much that repeats.
std::string text_file(size_t n) {
  std::string s;
  s.reserve(n + 100);
  for (long i = 0; s.size() < n; ++i)
    s += "ORDER " + std::to_string(100000 + i) + " ARTICLE 4711-0815 QUANTITY " + std::to_string(i % 97) +
         " DELIVERY 2026-03-01 PLANT 0001\n";
  s.resize(n);
  return s;
}

// Online compression and encryption of both stations for each other, on
// (2 and 1) or off (0 and 0); exchange buffer 99,999, credit 999.
bool agree(const Site &a, const Site &b, bool online) {
  bool ok = true;
  for (const Site *s : {&a, &b}) {
    const std::string partner = s == &a ? b.sid() : a.sid();
    const int16_t comp = online ? 2 : 0, cryp = online ? 1 : 0;
    const int32_t exbuf = 99999, credit = 999;
    ok = ok && s->read([&] {
      return std::to_string(zyn::sql::exec("UPDATE OP SET FLAGCOMP = ?, FLAGCRYP = ?, OEXBUF = ?, OCREVAL = ? WHERE SID = ?",
                                           zyn::sql::in(comp, cryp, exbuf, credit, partner.c_str())));
    }) == "0";
  }
  return ok;
}

// One session of bytes from a to b: bytes per second, 0 on a failure.
double session(const Site &a, const Site &b, const std::string &bytes, bool online) {
  static int32_t cn = 1000;
  cn += 2;
  if (!agree(a, b, online)) return 0;
  zyn::e2e::queue_file(a, b, cn, bytes);
  std::string output;
  const auto t0 = std::chrono::steady_clock::now();
  const auto [tx, rx] = zyn::e2e::run_session(a, b, 1800000, &output);
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  (void)std::remove(a.file("out" + std::to_string(cn) + ".dat").c_str());  // the copy is not needed any more
  bool same = false;
  for (const zyn::e2e::Received &r : zyn::e2e::received(b))
    if (r.vdsn == "FILE" + std::to_string(cn)) same = r.complete && r.file == bytes;
  for (const std::string &name : zyn::test::dir_entries(b.temp_dir()))
    (void)std::remove((b.temp_dir() + "/" + name).c_str());  // received files: disk is shared
  if (tx != 0 || rx != 0 || !same) {
    std::fprintf(stderr, "onlinebench: the session (%s) failed: sender %d, receiver %d, file %s\n%s\n",
                 online ? "online" : "plain", tx, rx, same ? "whole" : "not whole", output.c_str());
    return 0;
  }
  return static_cast<double>(bytes.size()) / t;
}

}  // namespace

int main(int argc, char **argv) {
  size_t mib = 200;
  int runs = 3;
  bool usage = false;
  for (int i = 1; i + 1 < argc && !usage; i += 2) {
    const std::string a = argv[i];
    char *end = nullptr;
    const long v = std::strtol(argv[i + 1], &end, 10);
    usage = *end != '\0' || (a != "--mib" && a != "--runs") || v < 1 || v > (a == "--mib" ? 4096 : 100);
    if (a == "--mib")
      mib = static_cast<size_t>(v);
    else
      runs = static_cast<int>(v);
  }
  usage = usage || argc % 2 == 0;
  if (usage) {
    std::fprintf(stderr, "usage: %s [--mib N (1-4096)] [--runs N (1-100)]\n", argv[0]);
    return 2;
  }
  (void)zyn_core_start();  // as every program starts the core; always 0
  zyn::test::OnlineKeys keys;  // first: the key-file password of every program
  Site a("ALPHA"), b("BRAVO");
  Site::pair(a, b);
  for (Site *s : {&a, &b}) {
    s->set_parm("OTIMEOUT", "60");
    for (const char *p : {"ODTRACELVL", "LITRACELVL", "RPTRACELVL"}) s->set_parm(p, "0");
  }
  if (keys.private_file(a.sid()).empty() || keys.private_file(b.sid()).empty()) {
    std::fprintf(stderr, "onlinebench: no key pairs\n");
    return 1;
  }
  for (const Site *s : {&a, &b}) {
    const std::string partner = s == &a ? b.sid() : a.sid();
    if (s->read([&] { return std::to_string(keys.add_rows(s->sid(), partner, 1)); }) != "0") {
      std::fprintf(stderr, "onlinebench: no key rows\n");
      return 1;
    }
  }
  std::printf("onlinebench: %ld cores; a file of %zu MiB, %d runs\n", sysconf(_SC_NPROCESSORS_ONLN), mib, runs);
  for (const bool text : {false, true}) {
    const std::string bytes = text ? text_file(mib * kMiB) : zyn::test::random_bytes(mib * kMiB);
    std::vector<double> plain, online, ratio;
    for (int i = 0; i < runs; ++i) {
      const double p = session(a, b, bytes, false);
      const double o = p > 0 ? session(a, b, bytes, true) : 0;
      if (o <= 0) return 1;
      plain.push_back(p);
      online.push_back(o);
      ratio.push_back(o / p);
    }
    const char *kind = text ? "text lines" : "random bytes";
    std::printf("%-64s %8.1f\n", (std::string("one session, ") + kind + ", plain (MB/s)").c_str(), median(plain) / 1e6);
    std::printf("%-64s %8.1f\n", (std::string("one session, ") + kind + ", compressed and sealed (MB/s)").c_str(),
                median(online) / 1e6);
    std::printf("%-64s %8.3f\n", (std::string("one session, ") + kind + ", online / plain").c_str(), median(ratio));
    std::fflush(stdout);
  }
  return 0;
}
