// Arranging lots linked in the costliest shape, one long chain; the time should grow in
// proportion to the number of lots.
#include "export/LotHierarchy.h"
#include "export/OrvekLotPickerEntries.h"

#include <benchmark/benchmark.h>

using namespace VarneloRecovery;

namespace {

QList<OrvekLot> chain(qint64 length)
{
    QList<OrvekLot> lots;
    for (qint64 i = 0; i < length; ++i)
        lots.append(OrvekLot{i, QStringLiteral("Lot %1").arg(i), i > 0 ? std::optional<qint64>(i - 1) : std::nullopt,
                             false});
    return lots;
}

} // namespace

static void arrangeChain(benchmark::State& state)
{
    const QList<OrvekLot> lots = chain(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(LotHierarchy::arrange(lots));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(arrangeChain)->RangeMultiplier(4)->Range(1'000, 64'000)->Unit(benchmark::kMillisecond)->Complexity();

// The lot picker's rows for the same chain; 16,000 lots is a real worst case.
static void pickerEntriesChain(benchmark::State& state)
{
    const QList<OrvekLot> lots = chain(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(OrvekLotPickerEntries::makeEntries(lots));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(pickerEntriesChain)->RangeMultiplier(4)->Range(1'000, 16'000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
