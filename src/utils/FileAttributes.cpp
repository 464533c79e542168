/*
 * Copies ownership, permissions and extended attributes from an old file to the open descriptor of
 * its replacement. Small wrappers hide the differing macOS and Linux attribute calls. keep goes on
 * after a failure and gathers what was lost into one sentence. The old file must still be at its
 * path, since its attributes are read from there.
 */
#include "utils/FileAttributes.h"

#include <QStringList>

#include <cstring>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace VarneloRecovery::FileAttributes {

namespace {

#ifdef __APPLE__
    // The macOS calls take extra position and option arguments; 0 for both gives the behaviour of
    // the plain Linux calls below.
    ssize_t listNames(const char* path, char* names, std::size_t size) { return ::listxattr(path, names, size, 0); }
    ssize_t readValue(const char* path, const char* name, void* value, std::size_t size)
    {
        return ::getxattr(path, name, value, size, 0, 0);
    }
    int writeValue(int descriptor, const char* name, const void* value, std::size_t size)
    {
        // Option 0 creates the attribute or replaces one already there.
        return ::fsetxattr(descriptor, name, value, size, 0, 0);
    }
    int removeValue(int descriptor, const char* name) { return ::fremovexattr(descriptor, name, 0); }
#else
    ssize_t listNames(const char* path, char* names, std::size_t size) { return ::listxattr(path, names, size); }
    ssize_t readValue(const char* path, const char* name, void* value, std::size_t size)
    {
        return ::getxattr(path, name, value, size);
    }
    int writeValue(int descriptor, const char* name, const void* value, std::size_t size)
    {
        return ::fsetxattr(descriptor, name, value, size, 0);
    }
    int removeValue(int descriptor, const char* name) { return ::fremovexattr(descriptor, name); }
#endif

} // namespace

QString keep(int descriptor, const QByteArray& from, const struct stat& old)
{
    QStringList lost;
    struct stat now { };
    if (::fstat(descriptor, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
        if (::fchown(descriptor, old.st_uid, old.st_gid) != 0) {
            // Any user may give a file a group of their own; only some may give it an owner.
            if (now.st_uid != old.st_uid)
                lost << QStringLiteral("owner");
            // An owner of -1 leaves the owner as it is. If a 501:20 file should become 0:80 and
            // the joint call fails, group 80 is tried alone, and when that works only the owner is
            // reported.
            if (now.st_gid != old.st_gid && ::fchown(descriptor, uid_t(-1), old.st_gid) != 0)
                lost << QStringLiteral("group");
        }
    }
    ::fchmod(descriptor, old.st_mode & 0777);

    static constexpr char accessList[] = "system.posix_acl_access";
    bool hadAccessList = false;
    bool accessListLost = false;
    bool attributesLost = false;
    // A size of 0 asks how much room is needed; the second call fills the buffer. An error or an
    // empty list leaves the loop with nothing to do.
    const ssize_t listSize = listNames(from.constData(), nullptr, 0);
    QByteArray names(listSize > 0 ? listSize : 0, '\0');
    const ssize_t listed = listSize > 0 ? listNames(from.constData(), names.data(), std::size_t(names.size())) : 0;
    // The names lie end to end, each closed by a zero byte. "user.a" and "user.bc" fill 7 + 8 = 15
    // bytes, so at goes 0, 7, 15 and stops.
    for (qsizetype at = 0; at < listed;) {
        const char* name = names.constData() + at;
        at += qsizetype(std::strlen(name)) + 1;
        const bool isAccessList = std::strcmp(name, accessList) == 0;
        hadAccessList = hadAccessList || isAccessList;
        const ssize_t valueSize = readValue(from.constData(), name, nullptr, 0);
        QByteArray value(valueSize > 0 ? valueSize : 0, '\0');
        // An empty value is still written, as the attribute's presence can matter. A negative size
        // passes through and counts as lost, as does a value that outgrew its buffer between the
        // two reads.
        const ssize_t got
            = valueSize > 0 ? readValue(from.constData(), name, value.data(), std::size_t(value.size())) : valueSize;
        if (got < 0 || writeValue(descriptor, name, value.constData(), std::size_t(got)) != 0)
            (isAccessList ? accessListLost : attributesLost) = true;
    }
    // An access list the folder hands every new file is not the old file's.
    if (!hadAccessList)
        removeValue(descriptor, accessList);
    if (accessListLost)
        lost << QStringLiteral("access list");
    if (attributesLost)
        lost << QStringLiteral("extended attributes");
    if (lost.isEmpty())
        return {};
    // The last item is taken off to follow "and": owner, group and access list give "The file's
    // owner, group and access list could not be kept."
    const QString last = lost.takeLast();
    return QStringLiteral("The file's ")
        + (lost.isEmpty() ? QString() : lost.join(QStringLiteral(", ")) + QStringLiteral(" and ")) + last
        + QStringLiteral(" could not be kept.");
}

} // namespace VarneloRecovery::FileAttributes
