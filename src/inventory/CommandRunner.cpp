#include "inventory/CommandRunner.h"

#include "inventory/ProcessRun.h"

namespace VarneloRecovery::CommandRunner {

Result run(const QString& commandLine, double timeoutSeconds)
{
    const auto outcome = ProcessRun::run(QStringLiteral("/bin/zsh"), {QStringLiteral("-lc"), commandLine},
                                         timeoutSeconds, false);
    if (!outcome.started)
        return {QString(), outcome.launchError, -1};
    if (outcome.timedOut)
        return {QString(), QStringLiteral("Timed out"), 124};
    return {ProcessRun::decodeTrimmed(outcome.out), ProcessRun::decodeTrimmed(outcome.err), outcome.status};
}

std::optional<nlohmann::json> json(const QString& commandLine)
{
    const Result result = run(commandLine, 45);
    if (result.status != 0)
        return std::nullopt;
    const QByteArray bytes = result.stdoutText.toUtf8();
    auto value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

} // namespace VarneloRecovery::CommandRunner
