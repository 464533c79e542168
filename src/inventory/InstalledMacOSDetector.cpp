/*
 * Works out which macOS is installed by reading SystemVersion.plist from the booted system or,
 * under Recovery, from mounted volumes. detect() picks the route: outside Recovery it tries the
 * file below the root and then sw_vers, and in Recovery it searches the volumes and accepts a
 * result only when exactly one installation is found. readSystemVersion serves both routes, and
 * isValidVersion checks a version before it is reported as detected. Failure is not an exception
 * or a null but an object from unavailable() whose source gives the reason.
 */
#include "inventory/InstalledMacOSDetector.h"

#include "inventory/CommandRunner.h"
#include "inventory/PropertyList.h"
#include "utils/JsonLookups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace VarneloRecovery {

QString InstalledMacOS::displayName() const
{
    if (!detected)
        return QStringLiteral("Installed macOS not detected");
    // Empty parts are left out along with their blank: Sequoia and 15.5 give "macOS Sequoia 15.5",
    // and a version without a known name gives just "macOS" and the number.
    QString text = QStringLiteral("macOS");
    if (!name.isEmpty())
        text += QLatin1Char(' ') + name;
    if (!version.isEmpty())
        text += QLatin1Char(' ') + version;
    return text;
}

QString InstalledMacOS::fullVersion() const
{
    if (!detected)
        return QStringLiteral("Installed macOS not detected");
    // Without a build the display name stands alone, so no empty brackets appear.
    if (build.isEmpty())
        return displayName();
    return displayName() + QStringLiteral(" (") + build + QLatin1Char(')');
}

namespace {

    // Characters with a numeric value outside the number categories (Han numerals).
    constexpr char32_t numericIdeographs[] = { 0x3405, 0x3483, 0x382A, 0x3B4D, 0x4E00, 0x4E03, 0x4E07, 0x4E09, 0x4E5D,
        0x4E8C, 0x4E94, 0x4E96, 0x4EBF, 0x4EC0, 0x4EDF, 0x4EE8, 0x4F0D, 0x4F70, 0x5104, 0x5146, 0x5169, 0x516B, 0x516D,
        0x5341, 0x5343, 0x5344, 0x5345, 0x534C, 0x53C1, 0x53C2, 0x53C3, 0x53C4, 0x56DB, 0x58F1, 0x58F9, 0x5E7A, 0x5EFE,
        0x5EFF, 0x5F0C, 0x5F0D, 0x5F0E, 0x5F10, 0x62FE, 0x634C, 0x67D2, 0x6F06, 0x7396, 0x767E, 0x8086, 0x842C, 0x8CAE,
        0x8CB3, 0x8D30, 0x9621, 0x9646, 0x964C, 0x9678, 0x96F6, 0xF96B, 0xF973, 0xF978, 0xF9B2, 0xF9D1, 0xF9D3, 0xF9FD,
        0x20001, 0x20064, 0x200E2, 0x20121, 0x2092A, 0x20983, 0x2098C, 0x2099C, 0x20AEA, 0x20AFD, 0x20B19, 0x22390,
        0x22998, 0x23B1B, 0x2626D, 0x2F890 };

    bool isNumericCharacter(char32_t c)
    {
        // isNumber covers decimal digits, letter-like numbers such as Roman numerals, and other
        // numbers such as fractions.
        if (QChar::isNumber(c))
            return true;
        // binary_search needs the table in ascending order; an entry added out of place could make
        // this and other lookups miss.
        return std::binary_search(std::begin(numericIdeographs), std::end(numericIdeographs), c);
    }

    // A whole decimal number in the digits 0 to 9, or none.
    std::optional<int> asciiNumber(const QString& part)
    {
        // Nine digits reach at most 999,999,999, which fits a 32-bit int, so the sum below cannot
        // overflow.
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        int value = 0;
        for (QChar c : part) {
            if (c.unicode() < '0' || c.unicode() > '9')
                return std::nullopt;
            // "26" gives 0 * 10 + 2 = 2, then 2 * 10 + 6 = 26.
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    }

    // There is no leading slash because QDir::filePath returns an absolute path unchanged, which
    // would ignore the volume root.
    const QString systemVersionPath = QStringLiteral("System/Library/CoreServices/SystemVersion.plist");
    constexpr qint64 largestVersionFile = qint64(1024) * 1024;

} // namespace

InstalledMacOSDetector::InstalledMacOSDetector(QString rootFolder)
    : m_root(std::move(rootFolder))
{
    // An empty path would make QDir read below the current folder instead of the system root.
    if (m_root.isEmpty())
        m_root = QStringLiteral("/");
}

QString InstalledMacOSDetector::underRoot(const QString& absolutePath) const
{
    // cleanPath folds repeated slashes, so a path may begin with one: root "/" and "/Volumes" give
    // "/Volumes", and root "/tree" gives "/tree/Volumes".
    return QDir::cleanPath(m_root + QLatin1Char('/') + absolutePath);
}

InstalledMacOS InstalledMacOSDetector::unavailable(const QString& reason)
{
    return InstalledMacOS(false, QString(), QString(), QString(), reason);
}

bool InstalledMacOSDetector::isValidVersion(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 1 || parts.size() > 3)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return false;
        // Walking code points rather than QChars keeps characters above 0xFFFF whole, which the
        // later table entries need.
        for (char32_t c : part.toUcs4()) {
            if (!isNumericCharacter(c))
                return false;
        }
    }
    return true;
}

QString InstalledMacOSDetector::marketingName(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // asciiNumber is stricter than isValidVersion: a version in other digits can be valid and
    // still have no marketing name.
    const auto major = parts.isEmpty() ? std::nullopt : asciiNumber(parts.at(0));
    if (!major)
        return {};
    switch (*major) {
    case 26:
        return QStringLiteral("Tahoe");
    case 15:
        return QStringLiteral("Sequoia");
    case 14:
        return QStringLiteral("Sonoma");
    case 13:
        return QStringLiteral("Ventura");
    case 12:
        return QStringLiteral("Monterey");
    case 11:
        return QStringLiteral("Big Sur");
    case 10:
        // Releases numbered 10 differ by their second part, so they go on to the next switch:
        // "10.15.7" ends at Catalina, and "10" alone has no name.
        break;
    default:
        return {};
    }
    const auto minor = parts.size() > 1 ? asciiNumber(parts.at(1)) : std::nullopt;
    if (!minor)
        return {};
    switch (*minor) {
    // macOS 11 can report itself as 10.16 for compatibility, hence the same name as major version
    // 11.
    case 16:
        return QStringLiteral("Big Sur");
    case 15:
        return QStringLiteral("Catalina");
    case 14:
        return QStringLiteral("Mojave");
    case 13:
        return QStringLiteral("High Sierra");
    case 12:
        return QStringLiteral("Sierra");
    default:
        return {};
    }
}

std::optional<InstalledMacOS> InstalledMacOSDetector::readSystemVersion(
    const QString& volumeRoot, const QString& source)
{
    QFile file(QDir(volumeRoot).filePath(systemVersionPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A version file is a few hundred bytes; anything huge is not one.
    const QByteArray content = file.read(largestVersionFile + 1);
    // The read asks for one byte more than the limit so that a larger file can be told from one
    // exactly at it: 1,048,576 bytes pass, 1,048,577 do not.
    if (content.size() > largestVersionFile)
        return std::nullopt;
    const auto plist = PropertyList::parse(content);
    if (!plist || !plist->is_object())
        return std::nullopt;
    const std::optional<QString> version = JsonLookups::stringAt(*plist, "ProductVersion");
    if (!version || !isValidVersion(*version))
        return std::nullopt;
    // A missing build does not reject the file, unlike a missing or invalid version.
    const QString build = JsonLookups::stringAt(*plist, "ProductBuildVersion").value_or(QString());
    return InstalledMacOS(true, marketingName(*version), *version, build, source);
}

bool InstalledMacOSDetector::isRecoveryVolumeName(const QString& diskutilReply)
{
    // The whole name must match, apart from case and surrounding white space, so a volume that
    // merely contains these words is not taken for Recovery.
    const QString name = diskutilReply.trimmed().toLower();
    return name == QLatin1String("macos base system") || name == QLatin1String("os x base system");
}

bool InstalledMacOSDetector::isRecoveryEnvironment() const
{
    for (const char* marker :
        { "/System/Installation", "/System/Library/CoreServices/Restore", "/Volumes/Image Volume" }) {
        if (QFileInfo::exists(underRoot(QString::fromLatin1(marker))))
            return true;
    }
    // Reached only when no marker path exists, so the process is not started needlessly. It asks
    // about the real "/", whatever m_root is. awk splits at the colon, strips the leading blanks
    // from the second field and stops at the first match. An empty reply counts as not Recovery.
    const auto reply
        = CommandRunner::run(QStringLiteral("diskutil info / 2>/dev/null | awk -F: '/^[[:space:]]*Volume Name:/"
                                            "{sub(/^[[:space:]]+/, \"\", $2); print $2; exit}'"),
            8);
    return isRecoveryVolumeName(reply.stdoutText);
}

QStringList InstalledMacOSDetector::volumeRoots() const
{
    QDir volumes(underRoot(QStringLiteral("/Volumes")));
    if (!volumes.exists())
        return {};
    QStringList roots;
    // Links to folders are listed as well, which is why detect() compares resolved paths.
    const auto entries = volumes.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')) || entry.isHidden())
            continue;
        roots.append(entry.filePath());
    }
    return roots;
}

InstalledMacOS InstalledMacOSDetector::detect(
    std::optional<bool> recoveryOverride, const std::optional<QStringList>& mountedRoots) const
{
    const bool recovery = recoveryOverride ? *recoveryOverride : isRecoveryEnvironment();
    // Outside Recovery only the running system is considered, and mountedRoots is not read.
    if (!recovery) {
        if (auto booted = readSystemVersion(m_root, QStringLiteral("Booted installed macOS")))
            return *booted;
        // The fallback for a version file that is unreadable or invalid. sw_vers describes the
        // running system, not the tree below m_root. A failed command leaves no version text,
        // which isValidVersion rejects.
        const QString version = CommandRunner::run(QStringLiteral("sw_vers -productVersion 2>/dev/null")).stdoutText;
        const QString build = CommandRunner::run(QStringLiteral("sw_vers -buildVersion 2>/dev/null")).stdoutText;
        if (isValidVersion(version))
            return InstalledMacOS(
                true, marketingName(version), version, build, QStringLiteral("Booted installed macOS (sw_vers)"));
        return unavailable(QStringLiteral("No readable installed macOS version"));
    }

    // Compared with lower-cased folder names, so entries must be in lower case.
    static const QSet<QString> ignoredNames { QStringLiteral("macos base system"), QStringLiteral("os x base system"),
        QStringLiteral("image volume"), QStringLiteral("recovery"), QStringLiteral("preboot"), QStringLiteral("vm"),
        QStringLiteral("update") };
    const QString runningRoot = QFileInfo(m_root).canonicalFilePath();
    const QStringList roots = mountedRoots ? *mountedRoots : volumeRoots();
    QList<InstalledMacOS> found;
    QSet<QString> seen;
    for (const QString& root : roots) {
        // canonicalFilePath resolves links but is empty for a path that does not exist; the
        // cleaned absolute path then serves as the key.
        QString canonical = QFileInfo(root).canonicalFilePath();
        if (canonical.isEmpty())
            canonical = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
        // A link back to the running system (under a fixture tree, its root folder).
        if (canonical == QLatin1String("/") || (!runningRoot.isEmpty() && canonical == runningRoot))
            continue;
        // cleanPath drops a trailing slash, after which fileName() would be empty:
        // "/Volumes/Data/" gives "Data".
        const QString name = QFileInfo(QDir::cleanPath(root)).fileName();
        if (ignoredNames.contains(name.toLower()))
            continue;
        auto installation = readSystemVersion(root, QStringLiteral("Mounted system volume: ") + name);
        // Two paths to one folder count once; otherwise a volume and a link to it would look like
        // two installations and end in the refusal below.
        if (installation && !seen.contains(canonical)) {
            seen.insert(canonical);
            found.append(*installation);
        }
    }
    if (found.size() == 1)
        return found.front();
    if (found.isEmpty())
        return unavailable(
            QStringLiteral("Installed macOS unavailable. Mount or unlock its startup volume in Disk Utility."));
    return unavailable(QStringLiteral("Multiple mounted macOS installations; choose the correct startup volume"));
}

} // namespace VarneloRecovery
