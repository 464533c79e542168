// Lots linked in the costliest shape, one long chain: arranging them, making the lot
// picker's rows from them and searching those rows as one keystroke in the picker does
// (16,000 lots is a real worst case). The time should grow in proportion to the number of
// lots. The search is also timed on a shallow tree of as many lots, 100 under each parent.
#include "LotShapes.h"
#include "export/LotHierarchy.h"
#include "export/OrvekLotPickerEntries.h"

#include <benchmark/benchmark.h>

using namespace VarneloRecovery;
using Bench::chain;
using Bench::shallow;

namespace {

template <typename Build> void onChain(benchmark::State& state, Build build)
{
    const QList<OrvekLot> lots = chain(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(build(lots));
    state.SetComplexityN(state.range(0));
}

// One keystroke: a query that matches only near the end of the list, so every row is searched.
template <QList<OrvekLot> (*Shape)(qint64)> void search(benchmark::State& state)
{
    const QList<OrvekLotPickerEntries::Entry> entries = OrvekLotPickerEntries::makeEntries(Shape(state.range(0)));
    const QString query = QStringLiteral("lot %1").arg(state.range(0) - 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(OrvekLotPickerEntries::filter(entries, query));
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

BENCHMARK(search<chain>)->Arg(2'000)->Arg(4'000)->Arg(8'000)->Arg(16'000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(search<shallow>)->Arg(16'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
