// Reading a 2 MB system profile and building the sections that come from it
// (identity, firmware, processor, memory, drives, graphics, network). The
// profile is the recorded Intel iMac with every list repeated until it is 2 MB,
// each copied drive under its own BSD name so that none is folded away.
#include "inventory/HardwareSections.h"
#include "inventory/IdentitySections.h"
#include "inventory/MacInventoryLookups.h"
#include "inventory/NetworkSection.h"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

using nlohmann::json;
using namespace VarneloRecovery;

// Passed to networkSection as an argument, in place of a live listing; a blank line separates one
// port's block from the next.
const QString ports = QStringLiteral("Hardware Port: Ethernet\nDevice: en0\nEthernet Address: 38:f9:d3:4e:1a:62\n\n"
                                     "Hardware Port: Wi-Fi\nDevice: en1\nEthernet Address: 88:66:5a:1e:04:b7\n\n"
                                     "Hardware Port: Thunderbolt Bridge\nDevice: bridge0\n"
                                     "Ethernet Address: 82:0d:e5:11:40:00");

// Adds copies until the dump reaches targetBytes. The loop measures with the same two-space indent
// as the returned text, so the result is never shorter than the target. An unreadable fixture
// gives an empty string.
std::string largeProfile(std::size_t targetBytes)
{
    QFile file(QStringLiteral(VARNELO_FIXTURES_DIR "/profiles/imac-intel-two-drives.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const json base = json::parse(bytes.constBegin(), bytes.constEnd());
    json profile = base;
    for (int copy = 1; profile.dump(2).size() < targetBytes; ++copy) {
        // Copies come from base, not from the growing profile, so every round adds the same number
        // of entries: after round 3 a list holds four times its recorded entries. at() throws if
        // the fixture lacks one of these lists.
        for (const char* type : { "SPMemoryDataType", "SPNVMeDataType", "SPSerialATADataType", "SPDisplaysDataType",
                 "SPAirPortDataType", "SPAudioDataType", "SPCameraDataType" }) {
            // Taken by value because the drives are renamed below and base must keep the recorded
            // names. A drive called disk0 becomes disk0c1 in round 1 and disk0c2 in round 2, not
            // disk0c1c2.
            for (json item : base.at(type)) {
                if (item.contains("_items")) {
                    for (json& drive : item.at("_items")) {
                        if (drive.contains("bsd_name"))
                            drive["bsd_name"] = drive.at("bsd_name").get<std::string>() + "c" + std::to_string(copy);
                    }
                }
                profile[type].push_back(std::move(item));
            }
        }
    }
    return profile.dump(2);
}

std::size_t buildSections(const json& profile)
{
    const json& hardware = MacInventoryLookups::first(profile, "SPHardwareDataType");
    const auto facts = IdentitySections::identityFacts(hardware);
    const VarneloRecovery::InventorySection sections[] = {
        IdentitySections::identitySection(
            hardware, facts.machineName, facts.modelIdentifier, facts.modelNumber, facts.serial),
        IdentitySections::firmwareSection(hardware),
        IdentitySections::processorSection(
            hardware, QStringLiteral("x86_64"), QStringLiteral("Intel(R) Core(TM) i5-9600K CPU @ 3.70GHz")),
        HardwareSections::memorySection(profile, hardware),
        HardwareSections::drivesSection(profile),
        HardwareSections::graphicsSection(profile),
        NetworkSection::networkSection(profile, ports),
    };
    // The total depends on every section's list, which ties the built sections to a result the
    // callers pass to DoNotOptimize.
    std::size_t values = 0;
    for (const auto& section : sections)
        values += std::size_t(section.values.size());
    return values;
}

void readProfileAndBuildSections(benchmark::State& state)
{
    // Built before the loop, so the repeated dumps that size the text are not timed.
    const std::string text = largeProfile(2 * 1024 * 1024);
    if (text.empty()) {
        state.SkipWithError("fixture profile not found");
        return;
    }
    std::size_t values = 0;
    for (auto _ : state) {
        // The tree lives inside the loop body, so freeing it is timed along with parsing and
        // building. The false argument turns exceptions off: malformed text gives a discarded
        // value instead.
        const json profile = json::parse(text, nullptr, false);
        values = buildSections(profile);
        benchmark::DoNotOptimize(values);
    }
    state.counters["profile_bytes"] = double(text.size());
    state.counters["values"] = double(values);
}

// The share of the above that is JSON parsing alone.
void readProfileOnly(benchmark::State& state)
{
    const std::string text = largeProfile(2 * 1024 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text, nullptr, false));
}

// The share that is building the sections from a parsed profile.
void buildSectionsOnly(benchmark::State& state)
{
    const std::string text = largeProfile(2 * 1024 * 1024);
    // Parsed once ahead of the loop and then only read, which keeps parsing and freeing the tree
    // out of the measured time.
    const json profile = json::parse(text, nullptr, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(buildSections(profile));
}

} // namespace

BENCHMARK(readProfileOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(buildSectionsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(readProfileAndBuildSections)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
