// The main of the benchmark programs: the core is started as every program
// starts it (zyn_core_start), then the benchmarks run.
#include <benchmark/benchmark.h>

#include "core/corestart.h"

int main(int argc, char **argv) {
  (void)zyn_core_start();  // always 0
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
