#include "StandInMac.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace VarneloRecovery::Testing {

QStringList StandInMac::toolNames()
{
    return { "system_profiler", "ioreg", "sysctl", "diskutil", "sw_vers", "uname", "uptime", "networksetup", "csrutil",
        "spctl", "fdesetup", "profiles", "pmset", "curl", "bioutil", "nvram" };
}

QString StandInMac::fixturesRoot() { return QStringLiteral(VARNELO_FIXTURES_DIR "/macs"); }

// Replaces each UTF-16 unit outside ASCII letters, digits, dot, underscore and hyphen: "sysctl -n
// hw.model" becomes "sysctl_-n_hw.model".
QString StandInMac::sanitizedName(const QString& call)
{
    QString out = call;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == '-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

StandInMac::StandInMac(const QString& model)
{
    m_fixtureDir = QFileInfo(model).isAbsolute() ? model : fixturesRoot() + QLatin1Char('/') + model;
    const QString bin = binDir();
    QDir().mkpath(bin);
    for (const QString& tool : toolNames())
        QFile::link(QStringLiteral(VARNELO_STANDIN_EXE), bin + QLatin1Char('/') + tool);

    // $PATH stays literal here and is expanded by the shell that reads the profile, so bin lands
    // in front of whatever that shell has set by then.
    const QByteArray prepend = "PATH=\"" + bin.toUtf8() + ":$PATH\"; export PATH\n";
    for (const char* name : { ".profile", ".zprofile" }) {
        QFile f(m_dir.path() + QLatin1Char('/') + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(prepend);
    }

    setEnv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
    setEnv("HOME", m_dir.path().toUtf8());
    setEnv("ZDOTDIR", m_dir.path().toUtf8());
    setEnv("VARNELO_STANDIN_FIXTURE", m_fixtureDir.toUtf8());
    setEnv("VARNELO_STANDIN_LOG", (m_dir.path() + QStringLiteral("/calls.log")).toUtf8());
}

StandInMac::~StandInMac()
{
    // Undone newest first, so a variable set twice would end with its oldest value. One that was
    // not set before is unset again, not left empty.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

void StandInMac::setEnv(const char* name, const QByteArray& value)
{
    // The old value must be saved before qputenv overwrites it.
    m_saved.append({ QByteArray(name), qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt });
    qputenv(name, value);
}

QString StandInMac::binDir() const { return m_dir.path() + QStringLiteral("/bin"); }

QStringList StandInMac::calls() const
{
    QFile f(m_dir.path() + QStringLiteral("/calls.log"));
    // No log yet means no calls, so the list is empty.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

namespace {

    void copyTree(const QString& from, const QString& to)
    {
        QDir().mkpath(to);
        const QFileInfoList entries = QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            const QString target = to + QLatin1Char('/') + entry.fileName();
            // isDir() is also true for a link to a folder, so its contents are copied as a real
            // folder.
            if (entry.isDir())
                copyTree(entry.absoluteFilePath(), target);
            else
                QFile::copy(entry.absoluteFilePath(), target);
        }
    }

} // namespace

SlowRecordedMac::SlowRecordedMac(const QString& model, const std::function<double(const QString& name)>& delayFor)
{
    const QString source
        = QFileInfo(model).isAbsolute() ? model : StandInMac::fixturesRoot() + QLatin1Char('/') + model;
    copyTree(source, m_dir.path());
    QStringList names;
    // The listing is complete before the loop starts, so the .sleep files written below are not
    // visited. It covers the top folder only.
    for (const QFileInfo& entry : QDir(m_dir.path()).entryInfoList(QDir::Files)) {
        // Drops only the last suffix, so dots within the name survive: "sysctl_-n_hw.model.txt"
        // gives "sysctl_-n_hw.model". Files that differ only in that suffix share one name and ask
        // delayFor once.
        const QString name = entry.completeBaseName();
        if (names.contains(name))
            continue;
        names << name;
        const double seconds = delayFor(name);
        if (seconds <= 0)
            continue;
        QFile sleep(m_dir.path() + QLatin1Char('/') + name + QStringLiteral(".sleep"));
        if (sleep.open(QIODevice::WriteOnly))
            sleep.write(QByteArray::number(seconds));
    }
}

void StandInMac::clearCalls() { QFile::remove(m_dir.path() + QStringLiteral("/calls.log")); }

} // namespace VarneloRecovery::Testing
