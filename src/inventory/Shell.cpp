/*
 * Runs a command line under a time limit and reduces the outcome to a status and a text.
 */
#include "inventory/Shell.h"

#include "inventory/ProcessRun.h"

namespace VarneloRecovery::Shell {

std::pair<int, QString> run(const QString& commandLine, double timeoutSeconds)
{
    const auto outcome
        = ProcessRun::run(QStringLiteral("/bin/sh"), { QStringLiteral("-lc"), commandLine }, timeoutSeconds, true);
    // Without a started process there is no output, so the launch error takes its place.
    if (!outcome.started)
        return { 127, outcome.launchError };
    return { outcome.status, ProcessRun::decodeTrimmed(outcome.out) };
}

} // namespace VarneloRecovery::Shell
