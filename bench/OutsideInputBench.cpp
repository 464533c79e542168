// Large but legal input from a broken tool or gateway: the time and output of each step
// should grow in proportion to the input.
//   parse/outside: OutsideJson::parse of one list of N empty objects, beside parse/plain,
//     the library's parser without any check (100,000 objects is the table's row).
//   hostCharging: the battery text with N "not charging" phrases (80,000 is 1.1 MB).
//   evidence: the USB evidence document of a baseline and a latest capture whose USB reply
//     is 2 MB nested 250 levels deep; the counter gives the document's size over the
//     replies it holds.
#include "usb/USBPortScanService.h"
#include "utils/OutsideJson.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace VarneloRecovery;

namespace {

using nlohmann::json;

std::string emptyObjects(std::int64_t count)
{
    std::string text = "[";
    for (std::int64_t i = 0; i < count; ++i)
        text += i == 0 ? "{}" : ",{}";
    return text + "]";
}

void parseOutside(benchmark::State& state)
{
    const std::string text = emptyObjects(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(OutsideJson::parse(text.data(), text.data() + text.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.SetComplexityN(state.range(0));
}

void parsePlain(benchmark::State& state)
{
    const std::string text = emptyObjects(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text, nullptr, false));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.SetComplexityN(state.range(0));
}

void hostCharging(benchmark::State& state)
{
    QString text = QStringLiteral("Now drawing from 'AC Power'\n -InternalBattery-0 (id=4653155)\t87%; ");
    for (std::int64_t i = 0; i < state.range(0); ++i)
        text += QStringLiteral("not charging; ");
    for (auto _ : state)
        benchmark::DoNotOptimize(USBPortScanService::hostCharging(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()) * 2);
    state.SetComplexityN(state.range(0));
}

// A USB reply of about `bytes`, with a list of zeros 250 levels down.
QString deepUsbReply(std::int64_t bytes)
{
    constexpr int levels = 250;
    std::string text = R"({"SPUSBDataType":[],"deep":)" + std::string(levels, '[') + "0";
    while (std::int64_t(text.size()) < bytes - levels - 1)
        text += ",0";
    text += std::string(levels, ']') + "}";
    return QString::fromStdString(text);
}

void evidence(benchmark::State& state)
{
    CommandRunner::Result usb;
    usb.stdoutText = deepUsbReply(state.range(0));
    const USBScanEvidence scan = USBPortScanService::scanFromReplies(
        QDateTime::currentDateTimeUtc(), usb, json::object(), QStringLiteral("Now drawing from 'Battery Power'"));
    std::size_t written = 0;
    for (auto _ : state) {
        const auto document = USBPortScanService::evidenceJSON(scan, scan);
        written = document ? std::size_t(document->size()) : 0;
    }
    state.counters["times_replies"] = double(written) / double(2 * usb.stdoutText.size());
}

} // namespace

BENCHMARK(parseOutside)->Name("parse/outside")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(parsePlain)->Name("parse/plain")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(hostCharging)->Arg(8'000)->Arg(80'000)->Unit(benchmark::kMillisecond);
BENCHMARK(evidence)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
