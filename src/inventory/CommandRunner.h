#pragma once

#include "inventory/ProcessRun.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace VarneloRecovery::CommandRunner {

// stdout and stderr are macros in C, hence the longer member names.
struct Result {
    QString stdoutText;
    QString stderrText;
    int status = 0;
};

// The standard error of a run whose output passed its ceiling.
inline constexpr char outputTooLargeText[] = "Output too large";

// Runs one constant command line through "/bin/zsh -lc". Never throws.
// A time-out yields status 124, stderr "Timed out" and no output; a launch
// failure status -1 with the platform's wording. Output past `ceiling` bytes on either
// stream yields status 9 (the group is killed), stderr outputTooLargeText and no
// output; a run ended by ProcessRun::endAll() status 9 and stderr its stopped text,
// and a run refused after it status -1 with the same text.
Result run(const QString& commandLine, double timeoutSeconds = 25, qsizetype ceiling = ProcessRun::outputCeiling);

// The JSON object a command prints, or none when it fails, times out, prints more than
// `ceiling` bytes or prints anything else (JSON nested deeper than
// OutsideJson::maximumDepth included).
std::optional<nlohmann::json> json(const QString& commandLine, qsizetype ceiling = ProcessRun::outputCeiling);

} // namespace VarneloRecovery::CommandRunner
