// Text to the record stream and back through libzyncs on a text file of
// 100 MiB (lines of 0 to 120 characters, LF and CR LF mixed), beside a plain
// read and write of the same file in pieces of 32 KiB in the same run.  The
// counters give each direction's throughput as a ratio to the plain copy
// (copy time / conversion time; the goal is at least 0.5), and the round
// trip against two copies.  The files live in a temporary directory that is
// removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "security/zyncs/zyncs.h"

namespace {

constexpr size_t kFileSize = 100u << 20;
constexpr size_t kPiece = 32768;

struct Files {
  std::string dir, text, copy, uni, back;
  Files() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/zyncsconv-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    text = dir + "/text";
    copy = dir + "/copy";
    uni = dir + "/uni";
    back = dir + "/back";
    std::mt19937 rng(38);
    std::string data;
    data.reserve(kFileSize + 200);
    while (data.size() < kFileSize) {
      const size_t n = rng() % 121;
      for (size_t i = 0; i < n; ++i) data += static_cast<char>('a' + rng() % 26);
      data += (rng() % 2 == 0) ? "\n" : "\r\n";
    }
    FILE* fp = std::fopen(text.c_str(), "wb");
    if (fp == nullptr || std::fwrite(data.data(), 1, data.size(), fp) != data.size() || std::fclose(fp) != 0)
      std::abort();
  }
  ~Files() {
    for (const std::string* p : {&text, &copy, &uni, &back}) (void)std::remove(p->c_str());  // best effort
    (void)rmdir(dir.c_str());
  }
};

Files& files() {
  static Files f;
  return f;
}

// Reads the file and writes it again in pieces, as plainly as the library's
// file loops do.
void plain_copy(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  if (in == nullptr || out == nullptr) std::abort();
  std::vector<char> buf(kPiece);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0)
    if (std::fwrite(buf.data(), 1, n, out) != n) std::abort();
  if (std::fclose(in) != 0 || std::fclose(out) != 0) std::abort();
}

double seconds_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_TextToUniAndBack(benchmark::State& state) {
  Files& f = files();
  (void)initConversion();  // always success
  double copy = 0, to = 0, back = 0, copy_uni = 0;
  for (auto _ : state) {
    copy += seconds_of([&] { plain_copy(f.text, f.copy); });
    to += seconds_of([&] {
      if (convertFileToUNI(f.text.c_str(), f.uni.c_str(), CS_FF_TEXT, CS_VAR_TEXT, nullptr, nullptr, nullptr)
              .errClass != 0)
        std::abort();
    });
    copy_uni += seconds_of([&] { plain_copy(f.uni, f.copy); });
    back += seconds_of([&] {
      if (convertFileFromUNI(f.uni.c_str(), f.back.c_str(), nullptr, CS_VAR_TEXT).errClass != 0) std::abort();
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * kFileSize));
  state.counters["to_uni_ratio"] = copy / to;
  state.counters["from_uni_ratio"] = copy_uni / back;
  state.counters["round_trip_ratio"] = (copy + copy_uni) / (to + back);
  state.counters["copy_MiBps"] = static_cast<double>(state.iterations()) * 100.0 / copy;
  state.counters["to_uni_MiBps"] = static_cast<double>(state.iterations()) * 100.0 / to;
  state.counters["from_uni_MiBps"] = static_cast<double>(state.iterations()) * 100.0 / back;
}
BENCHMARK(BM_TextToUniAndBack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
