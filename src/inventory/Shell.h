#pragma once

#include <QString>

#include <utility>

namespace VarneloRecovery::Shell {

// Runs one constant command line through "/bin/sh -lc" with standard output and
// error merged; returns the exit status and the trimmed text. A command stopped at
// its limit yields what it printed until then and the signal that ended it. Output
// past the ceiling, or a run ended by ProcessRun::endAll(), yields status 9 and the
// empty text; a run refused after endAll() status 127 with its stopped text.
std::pair<int, QString> run(const QString& commandLine, double timeoutSeconds = 20);

} // namespace VarneloRecovery::Shell
