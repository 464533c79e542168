// A full inventory scan of a stand-in Mac against the sum of its commands' own run
// times (each command line run alone through CommandRunner). overhead_pct is the
// scan's time beyond that sum: parsing, building and handing over the snapshot.
#include "inventory/CommandRunner.h"
#include "inventory/MacInventoryService.h"

#include "StandInMac.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace VarneloRecovery;

namespace {

using Clock = std::chrono::steady_clock;

// The command lines whose separate run times make up the sum. They have to match what the scan
// runs for the same model and root, or overhead_pct compares different work. There are 13 in every
// case, one more for Intel and two more with swVers: 13 for macbook_pro_m1pro, 14 for
// macmini_intel and 16 for broken_tools.
QStringList commandLines(bool intel, bool swVers)
{
    QStringList lines {
        "system_profiler SPHardwareDataType SPPowerDataType SPDisplaysDataType SPNVMeDataType SPSerialATADataType "
        "SPCameraDataType SPAudioDataType SPAirPortDataType SPMemoryDataType -json",
        "ioreg -r -c AppleSmartBattery -a 2>/dev/null",
        "uname -m",
        "diskutil info / 2>/dev/null | awk -F: '/^[[:space:]]*Volume Name:/{sub(/^[[:space:]]+/, \"\", $2); print $2; exit}'",
    };
    if (swVers)
        lines << "sw_vers -productVersion 2>/dev/null"
              << "sw_vers -buildVersion 2>/dev/null";
    if (intel)
        lines << "sysctl -n machdep.cpu.brand_string 2>/dev/null";
    lines << "networksetup -listallhardwareports 2>/dev/null"
          << "csrutil status 2>/dev/null"
          << "spctl --status 2>/dev/null"
          << "fdesetup status 2>/dev/null"
          << "profiles status -type enrollment 2>/dev/null"
          << "sysctl -n kern.boottime 2>/dev/null"
          << "uptime | sed 's/.*up *//; s/, *[0-9]* users.*//'"
          << "ioreg -r -c AppleBiometricServices -l 2>/dev/null | head -n 1"
          << "pmset -g therm 2>/dev/null";
    return lines;
}

// fixtureRoot decides two things together: the root directory the service reads, and, inverted,
// whether the sw_vers commands are in the list.
void scanAgainstCommands(benchmark::State& state, const char* model, bool intel, bool fixtureRoot)
{
    Testing::StandInMac mac(QString::fromLatin1(model));
    // Declared before the service so that it is destroyed after it; the directory is deleted with
    // this object.
    QTemporaryDir emptyRoot;
    const MacInventoryService service(fixtureRoot ? mac.fixtureDir() + "/root" : emptyRoot.path());
    const QStringList lines = commandLines(intel, !fixtureRoot);

    double scanSeconds = 0;
    double commandSeconds = 0;
    // Runs the lines one after another and returns the wall time of the whole list in seconds.
    const auto runCommands = [&lines] {
        const auto start = Clock::now();
        for (const QString& line : lines)
            benchmark::DoNotOptimize(CommandRunner::run(line, 45));
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    bool commandsFirst = false;
    for (auto _ : state) {
        // Alternate which goes first so that warm caches favour neither.
        state.PauseTiming();
        if (commandsFirst)
            commandSeconds += runCommands();
        state.ResumeTiming();

        const auto start = Clock::now();
        benchmark::DoNotOptimize(service.scanBlocking());
        const double scan = std::chrono::duration<double>(Clock::now() - start).count();
        // With UseManualTime this is the time the benchmark reports, so the command runs are left
        // out of it.
        state.SetIterationTime(scan);
        scanSeconds += scan;

        state.PauseTiming();
        if (!commandsFirst)
            commandSeconds += runCommands();
        // The order runs scan, commands, then commands, scan, and so on. Either way each iteration
        // adds one scan and one run of the list, so both sums cover the same number of rounds.
        commandsFirst = !commandsFirst;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["scan_ms"] = scanSeconds / n * 1e3;
    state.counters["commands_ms"] = commandSeconds / n * 1e3;
    state.counters["commands"] = double(lines.size());
    // A ratio of the two sums, so the iteration count cancels out. A scan total of 1.2 s against
    // 1.0 s of commands gives 20; 0.8 s against 1.0 s gives -20, which is possible if the scan
    // overlaps commands.
    state.counters["overhead_pct"] = (scanSeconds / commandSeconds - 1) * 100;
}

} // namespace

// The last two arguments are intel and fixtureRoot. MinTime counts the manual scan time, so the
// real run takes longer by the command runs.
BENCHMARK_CAPTURE(scanAgainstCommands, macbook_pro_m1pro, "macbook-pro-m1pro", false, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(scanAgainstCommands, macmini_intel, "macmini-intel", true, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(scanAgainstCommands, broken_tools, "broken-tools", true, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_MAIN();
