// Lots linked in the costliest shape, one long chain: arranging them and making the lot
// picker's rows from them (16,000 lots is a real worst case). The time should grow in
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
        lots.append(OrvekLot {
            i, QStringLiteral("Lot %1").arg(i), i > 0 ? std::optional<qint64>(i - 1) : std::nullopt, false });
    return lots;
}

template <typename Build> void onChain(benchmark::State& state, Build build)
{
    const QList<OrvekLot> lots = chain(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(build(lots));
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK_CAPTURE(onChain, arrange, &LotHierarchy::arrange)
    ->RangeMultiplier(4)
    ->Range(1'000, 64'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_CAPTURE(onChain, pickerEntries, &OrvekLotPickerEntries::makeEntries)
    ->RangeMultiplier(4)
    ->Range(1'000, 16'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
