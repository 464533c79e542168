// Arranging lots linked in the costliest shape, one long chain; the time should grow in
// proportion to the number of lots.
#include "export/LotHierarchy.h"

#include <benchmark/benchmark.h>

using namespace VarneloRecovery;

static void arrangeChain(benchmark::State& state)
{
    QList<OrvekLot> lots;
    for (qint64 i = 0; i < state.range(0); ++i)
        lots.append(OrvekLot{i, QStringLiteral("Lot %1").arg(i), i > 0 ? std::optional<qint64>(i - 1) : std::nullopt,
                             false});
    for (auto _ : state)
        benchmark::DoNotOptimize(LotHierarchy::arrange(lots));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(arrangeChain)->RangeMultiplier(4)->Range(1'000, 64'000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
