#pragma once

#include <QString>

// Stand-ins for the C library's fsync, fdatasync and close, linked into the one test
// program that uses them: they take the library's place for the whole process, Qt's own
// calls included, and pass every call on. While armed they fail the chosen call on files
// inside one folder with EIO, as a failing or pulled disk does.
namespace VarneloRecovery::Testing {

class FailingDisk {
public:
    enum Call { sync, close };

    // Fails `call` on every file under `folder` until this goes.
    FailingDisk(const QString& folder, Call call);
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;
};

} // namespace VarneloRecovery::Testing
