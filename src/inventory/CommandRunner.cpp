/*
 * Runs a command line in a login zsh through ProcessRun and reduces the outcome to what callers
 * need. run() turns each way a process can end into texts and a status, while json() accepts only
 * a normal exit that printed a JSON object. Both go through runZsh, so they share one shell and
 * one set of arguments.
 */
#include "inventory/CommandRunner.h"

#include "inventory/ProcessRun.h"
#include "utils/OutsideJson.h"

namespace VarneloRecovery::CommandRunner {

namespace {

    ProcessRun::Outcome runZsh(const QString& commandLine, double timeoutSeconds, qsizetype ceiling)
    {
        return ProcessRun::run(
            QStringLiteral("/bin/zsh"), { QStringLiteral("-lc"), commandLine }, timeoutSeconds, false, ceiling);
    }

} // namespace

Result run(const QString& commandLine, double timeoutSeconds, qsizetype ceiling)
{
    const auto outcome = runZsh(commandLine, timeoutSeconds, ceiling);
    // A process that did not start has no ending to examine, so this test comes before the switch.
    if (!outcome.started)
        return { QString(), outcome.launchError, -1 };
    switch (outcome.ending) {
    case ProcessRun::Ending::exited:
        break;
    case ProcessRun::Ending::timedOut:
        return { QString(), QStringLiteral("Timed out"), 124 };
    case ProcessRun::Ending::outputTooLarge:
        return { QString(), QString::fromLatin1(outputTooLargeText), outcome.status };
    case ProcessRun::Ending::stopped:
        return { QString(), QString::fromLatin1(ProcessRun::stoppedText), outcome.status };
    }
    return { ProcessRun::decodeTrimmed(outcome.out), ProcessRun::decodeTrimmed(outcome.err), outcome.status };
}

std::optional<nlohmann::json> json(const QString& commandLine, qsizetype ceiling)
{
    // Parsed straight from the bytes: the parser rejects invalid UTF-8 and skips the
    // white space that trimming would remove, so no decoded copy is needed.
    const auto outcome = runZsh(commandLine, 45, ceiling);
    if (!outcome.started || outcome.ending != ProcessRun::Ending::exited || outcome.status != 0)
        return std::nullopt;
    auto value = OutsideJson::parse(outcome.out);
    // An array, string or number parses too but is dropped here, so callers can look up keys
    // without testing the type.
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

} // namespace VarneloRecovery::CommandRunner
