// Benchmarks of the B-tree library on its buffer pool (100 buffers of 8192
// bytes, as the ISAM layer uses it): inserting 100,000 keys in order and at
// random, looking them up in order and at random, walking them, and deleting
// them.  Files live in a temporary directory.  For a result a later run can
// compare against:  btree_bench --benchmark_format=json --benchmark_out=FILE
// (compare with Google Benchmark's tools/compare.py).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/db/btree.h"

namespace {

constexpr int kKeys = 100000;

struct Env {
  Env() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/btree-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    if (cbinit(100, 8192) != 1) std::abort();
    keys.resize(kKeys);
    for (int i = 0; i < kKeys; ++i) {
      char k[16];
      std::snprintf(k, sizeof k, "K%09d", i);
      keys[static_cast<size_t>(i)] = k;
    }
    shuffled.resize(kKeys);
    std::iota(shuffled.begin(), shuffled.end(), 0);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
  }
  ~Env() {
    (void)cbexit();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::vector<std::string> keys;
  std::vector<int> shuffled;
};

Env& env() {
  static Env e;
  return e;
}

const std::string& key(int i) { return env().keys[static_cast<size_t>(i)]; }

// A new file holding keys in the given order.
CBTREE* fill(const std::string& name, bool random, benchmark::State* state) {
  std::string path = env().dir + "/" + name;
  CBTREE* h = cbcreate(path.c_str(), nullptr, 0);
  if (h == nullptr) {
    if (state != nullptr) state->SkipWithError("cbcreate failed");
    return nullptr;
  }
  for (int n = 0; n < kKeys; ++n) {
    int i = random ? env().shuffled[static_cast<size_t>(n)] : n;
    if (cbinsert(h, key(i).data(), static_cast<int>(key(i).size()), i, 0) != 1) {
      if (state != nullptr) state->SkipWithError("cbinsert failed");
      (void)cbclose(h);
      return nullptr;
    }
  }
  return h;
}

// The shared file for lookups and walks, made once.
CBTREE* lookup_file() {
  static CBTREE* h = fill("LOOKUP.IDX", true, nullptr);
  return h;
}

void Insert(benchmark::State& state, bool random) {
  for (auto _ : state) {
    CBTREE* h = fill(random ? "INSRAND.IDX" : "INSSEQ.IDX", random, &state);
    if (h == nullptr) break;
    state.PauseTiming();
    (void)cbclose(h);  // the close writes the file; not part of the inserts
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_InsertInOrder(benchmark::State& state) { Insert(state, false); }
void BM_InsertAtRandom(benchmark::State& state) { Insert(state, true); }

void Lookup(benchmark::State& state, bool random) {
  CBTREE* h = lookup_file();
  if (h == nullptr) {
    state.SkipWithError("no lookup file");
    return;
  }
  for (auto _ : state) {
    for (int n = 0; n < kKeys; ++n) {
      int i = random ? env().shuffled[static_cast<size_t>(n)] : n;
      int32_t v = -1;
      if (cbfind(h, key(i).data(), static_cast<int>(key(i).size()), &v) != CB_FOUND || v != i) {
        state.SkipWithError("lookup missed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_LookupInOrder(benchmark::State& state) { Lookup(state, false); }
void BM_LookupAtRandom(benchmark::State& state) { Lookup(state, true); }

void BM_WalkForward(benchmark::State& state) {
  CBTREE* h = lookup_file();
  if (h == nullptr) {
    state.SkipWithError("no lookup file");
    return;
  }
  for (auto _ : state) {
    int32_t v = 0;
    if (cbtail(h, &v) != 1) {
      state.SkipWithError("empty");
      return;
    }
    while (cbprev(h, &v) == 1) {
    }
    long n = 0;
    while (cbnext(h, &v) == 1) ++n;
    if (n != kKeys) state.SkipWithError("walk missed entries");
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kKeys * 2);  // back to the start, then forward
}

void BM_DeleteAtRandom(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    CBTREE* h = fill("DELETE.IDX", false, &state);
    state.ResumeTiming();
    if (h == nullptr) break;
    for (int n = 0; n < kKeys; ++n) {
      int i = env().shuffled[static_cast<size_t>(n)];
      if (cbdelete(h, key(i).data(), static_cast<int>(key(i).size()), i) != 1) {
        state.SkipWithError("cbdelete failed");
        break;
      }
    }
    state.PauseTiming();
    (void)cbclose(h);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_InsertInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAtRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupAtRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAtRandom)->Unit(benchmark::kMillisecond);

}  // namespace

// main: bench_main.cpp.
