// Status icon rendering at the sizes the host uses (small and large system
// icons, the largest icon size). The host renders each size and state once.

#include <benchmark/benchmark.h>

#include "icon/icon.h"

namespace {

void BM_Render(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto px = icon::Render(size, icon::State::viewing);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_Render)->Arg(16)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
