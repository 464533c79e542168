// Building the canonical unit record and the commit body of a full MacBook Pro snapshot
// (ten sections, twenty test rows); the target is under 1 ms per record.
#include "gateway/MacCanonicalInventoryBuilder.h"

#include "MacBookProSnapshot.h"

#include <benchmark/benchmark.h>

namespace {

using namespace VarneloRecovery;

void buildRecord(benchmark::State& state)
{
    const InventorySnapshot snapshot = Testing::macBookProSnapshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(MacCanonicalInventoryBuilder::build(snapshot));
}

void buildAndSerialiseCommit(benchmark::State& state)
{
    const InventorySnapshot snapshot = Testing::macBookProSnapshot();
    for (auto _ : state) {
        const auto body
            = MacCanonicalInventoryBuilder::buildCommit(snapshot, 42, 7, QStringLiteral("AT-100"), std::nullopt, false);
        benchmark::DoNotOptimize(body.dump());
    }
}

} // namespace

BENCHMARK(buildRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(buildAndSerialiseCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
