// Benchmarks of the catalogue load and the pool under it: one message with
// N entries (text and \VAR in turn, so no two texts merge), and N small
// pieces from one pool of 500-byte blocks.  Both should grow linearly with
// N; the reported complexity shows it (a piece used to walk every block of
// the pool, which made a message of 64,000 entries take seconds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/base/lpht.h"
#include "core/base/lpstr.h"
#include "core/base/msgcat_int.h"

namespace {

std::string one_message(long entries) {
  std::string text = "\\MSG(BIG-,I,A:S)\n";
  for (long i = 0; i < entries / 2; ++i) text += "x\\VAR(A)";
  text += "\n";
  return text;
}

void BM_CatalogueOneMessage(benchmark::State &state) {
  const std::string text = one_message(state.range(0));
  for (auto _ : state) {
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    LPHT *table = nullptr;
    if (fp == nullptr || lphtct(1, &table) != 0) {
      state.SkipWithError("no stream or table");
      return;
    }
    if (msgcat_read_catalogue(fp, table) != 0) state.SkipWithError("catalogue not read");
    (void)std::fclose(fp);  // a memory stream
    void *data = nullptr;
    if (lphtge(table, "BIG", &data, nullptr) == 0) msgcat_free_message(static_cast<MSGROOT *>(data));
    (void)lphtdt(table);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CatalogueOneMessage)->RangeMultiplier(4)->Range(1000, 64000)->Complexity(benchmark::oN);

void BM_PoolPieces(benchmark::State &state) {
  for (auto _ : state) {
    LPPOOL *pool = nullptr;
    for (long i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(lppool_alloc(40 + i % 3 * 8, &pool, 500));
    lppool_free(&pool);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PoolPieces)->RangeMultiplier(4)->Range(1000, 256000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
