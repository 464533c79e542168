#pragma once

#include <QString>

namespace VarneloRecovery::TemporaryFolder {

// The folder for this program's temporary files: TMPDIR when it names a folder, else the
// system's own; empty when neither exists. Never the current folder, which is what Qt's
// empty temporary path would mean to a QDir.
QString path();

// At start, before any thread: a TMPDIR that names no folder, or a folder that takes no file
// (read-only, full), is named once on standard error and taken out of the environment, so
// that Qt, the C++ library and every child process use the system's temporary folder instead
// of the current one (or failing).
void settle();

} // namespace VarneloRecovery::TemporaryFolder
