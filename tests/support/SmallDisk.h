#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace VarneloRecovery::Testing {

// A real full disk: a 64 KiB tmpfs mounted nowhere, a detached mount that a child process
// holds open for the disk's life; tests reach it through that child's descriptor, as a
// folder. Attached to no folder, it needs no mount made private and shows in no other
// namespace, so it works in a chroot too. Root makes it as it is; any other user first
// becomes root of a user and mount namespace of its own, as `unshare -rm` does.
class SmallDisk {
public:
    SmallDisk();
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why there is no small disk, or none when there is one.
    const std::optional<QString>& failure() const { return m_failure; }
    // The disk's top folder.
    QString path() const;
    QString filePath(const QString& name) const { return path() + QLatin1Char('/') + name; }

    // Takes up every free byte with a file named "filler"; false when it could not be made.
    bool fill() const;

private:
    pid_t m_child = -1;
    int m_hold = -1; // the child holds the disk until this closes
    int m_descriptor = -1; // the disk's descriptor in the child
    std::optional<QString> m_failure;
};

// Checks a saver on a real full disk, for a file larger than the free space (the write runs
// out part-way) and for a few bytes on a disk already full (a buffered write fails only at
// close): each save fails with the system's reason in English, "No space left on device",
// and leaves the old file as it was and nothing beside it.
using Save = std::function<std::optional<QString>(const QString& path, const QByteArray& bytes)>;
void expectAFullDiskKeepsTheOldFile(const Save& save);

} // namespace VarneloRecovery::Testing
