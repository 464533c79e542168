/*
 * Reads the Mac's model, serial number and architecture through shell commands and words them for
 * display. fetch() runs the stored command strings and fills the fields; title(), detail() and
 * serialCaption() only read those fields and start no process. An empty field stands for an
 * unknown value, and the wording methods choose their fallbacks by it.
 */
#include "app/core/HeaderIdentity.h"

#include "inventory/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace VarneloRecovery {

namespace {

    // Prints the second colon-separated field of the first matching line, without its
    // leading blanks ("\t" is awk's own escape here).
    QString hardwareFieldCommand(const char* pattern)
    {
        // For "Model Name", the line "Model Name: MacBook Pro" yields "MacBook Pro". The pattern
        // is pasted unescaped between awk's slashes inside a single-quoted script, so it must hold
        // neither a slash nor a single quote.
        return QStringLiteral("system_profiler SPHardwareDataType 2>/dev/null | awk -F: '/") + QLatin1String(pattern)
            + QStringLiteral("/{gsub(/^[ \\t]+/,\"\",$2); print $2; exit}'");
    }

    // The first member of the returned pair is dropped, so callers judge a probe by its text
    // alone.
    QString probe(const QString& commandLine) { return Shell::run(commandLine).second; }

} // namespace

const QString HeaderIdentity::modelNameCommand = hardwareFieldCommand("Model Name");
const QString HeaderIdentity::modelIdentifierCommand = hardwareFieldCommand("Model Identifier");
const QString HeaderIdentity::serialCommand = hardwareFieldCommand("Serial Number");
const QString HeaderIdentity::architectureCommand = QStringLiteral("uname -m");

HeaderIdentity HeaderIdentity::fetch(const QString& systemRoot)
{
    HeaderIdentity identity;
    identity.modelName = probe(modelNameCommand);
    identity.modelIdentifier = probe(modelIdentifierCommand);
    identity.serial = probe(serialCommand);
    identity.architecture = probe(architectureCommand);
    identity.environmentLabel
        = isRecoveryEnvironment(systemRoot) ? QStringLiteral("Recovery") : QStringLiteral("macOS");
    return identity;
}

bool HeaderIdentity::isRecoveryEnvironment(const QString& systemRoot)
{
    const QDir root(systemRoot.isEmpty() ? QStringLiteral("/") : systemRoot);
    // The markers have no leading slash because QDir::filePath returns an absolute path unchanged,
    // which would ignore the given root.
    for (const char* marker :
        { "System/Installation", "System/Library/CoreServices/Restore", "Volumes/Image Volume" }) {
        if (QFileInfo::exists(root.filePath(QLatin1String(marker))))
            return true;
    }
    return false;
}

QString HeaderIdentity::title() const
{
    if (!modelName.isEmpty())
        return modelName;
    if (!modelIdentifier.isEmpty())
        return modelIdentifier;
    return QStringLiteral("Mac");
}

QString HeaderIdentity::detail() const
{
    // The identifier and the architecture keep their places even when empty.
    QStringList parts { modelIdentifier };
    // An unknown serial drops out together with its bullet, leaving three parts instead of four.
    if (!serial.isEmpty())
        parts << QStringLiteral("S/N ") + serial;
    parts << architecture << environmentLabel;
    return parts.join(QStringLiteral("  \u2022  "));
}

QString HeaderIdentity::serialCaption() const
{
    return serial.isEmpty() ? QStringLiteral("Serial unavailable") : serial;
}

} // namespace VarneloRecovery
