#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

// Stand-ins for the C library's fsync, fdatasync, close, link, rename and unlink, linked
// into the one test program that uses them: they take the library's place for the whole
// process, Qt's own calls included, and pass every call on. While armed they fail the
// chosen calls on files inside one folder, or the sync of that folder itself, with EIO, as a
// failing or pulled disk does, and `link` there with EPERM, as a file system without hard
// links (FAT) does; or they kill the process as the chosen call begins.
namespace VarneloRecovery::Testing {

class FailingDisk {
public:
    // `sync` and `close` act on the files inside the folder, `folderSync` on the folder's
    // own entries, `link`, `rename` and `unlink` on names inside it. `rename` fails only
    // once a sync of the folder has failed, as on a disk that failed once and stays broken.
    // `copySync` fails the sync of a save's copy of the old file (a hidden name with ".old.").
    enum Call { sync = 1, close = 2, folderSync = 4, link = 8, rename = 16, unlink = 32, copySync = 64 };

    // Fails `calls` under `folder` until this goes.
    FailingDisk(const QString& folder, std::initializer_list<Call> calls);
    FailingDisk(const QString& folder, Call call)
        : FailingDisk(folder, { call })
    {
    }
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;
};

// Kills the process (SIGKILL) as the first `call` on the folder begins, for as long as it
// lives: a save cut short at that step, leaving the disk as the step found it.
class KilledAt {
public:
    KilledAt(const QString& folder, FailingDisk::Call call);
    ~KilledAt();
    KilledAt(const KilledAt&) = delete;
    KilledAt& operator=(const KilledAt&) = delete;
};

// Notes every sync of one folder's own entries (fsync or fdatasync on the folder itself)
// for as long as it lives, with the names the folder held at that moment.
class FolderSyncs {
public:
    explicit FolderSyncs(const QString& folder);
    ~FolderSyncs();
    FolderSyncs(const FolderSyncs&) = delete;
    FolderSyncs& operator=(const FolderSyncs&) = delete;

    // The folder's entries, sorted, at each of its syncs so far, in the order of the syncs.
    std::vector<QStringList> seen() const;
};

} // namespace VarneloRecovery::Testing
