/*
 * Puts its own fsync, fdatasync, close, link, rename and unlink in front of the C library's, so a
 * test can make disk calls fail, kill the process at one, or record what a folder held when it was
 * synced. Each wrapper consults process-wide state that the guard objects at the end set in their
 * constructors and switch off in their destructors, and otherwise passes the call on. As that
 * state is shared, guards that use the same part of it must not overlap. Paths are compared in
 * canonical form.
 */
#include "FailingDisk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// What fails and what kills (FailingDisk::Call bits), and where; the folder is set before
// the calls are armed and read only while they are.
using Call = VarneloRecovery::Testing::FailingDisk::Call;
std::atomic<int> failing { 0 };
std::atomic<int> killing { 0 };
std::atomic<bool> folderSyncFailed { false };
std::string folder;

// The folder whose syncs are noted, and what it held at each.
std::atomic<bool> watching { false };
std::string watched;
std::mutex notesLock;
std::vector<std::vector<std::string>> notes;

// RTLD_NEXT looks past this object for the next definition of the name. An ordinary lookup could
// find the wrapper itself, which would then call itself without end.
template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Asks /proc which path an open descriptor refers to. readlink adds no terminating zero, so the
// length bounds the text; on failure the result is empty and matches no folder.
std::string targetOf(int descriptor)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

bool armed(Call call) { return (failing.load(std::memory_order_acquire) & call) != 0; }

bool kills(Call call) { return (killing.load(std::memory_order_acquire) & call) != 0; }

bool anyArmed() { return failing.load(std::memory_order_acquire) != 0 || killing.load(std::memory_order_acquire) != 0; }

// Whether the name is inside the folder.
bool inFolder(const char* name)
{
    // Only direct children count: for "/t/a/b" the parent is "/t/a", which is not the folder "/t".
    std::error_code error;
    const auto parent = std::filesystem::weakly_canonical(std::filesystem::path(name).parent_path(), error);
    return !error && parent.string() == folder;
}

// SIGKILL cannot be caught, so no destructor or exit handler runs. The callers do this before the
// real call, so its effect is still missing on disk.
void dieAt(Call call)
{
    if (kills(call))
        ::raise(SIGKILL);
}

void noteSync(int descriptor)
{
    if (!watching.load(std::memory_order_acquire) || targetOf(descriptor) != watched)
        return;
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(watched, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets a test compare listings directly.
    std::sort(names.begin(), names.end());
    const std::lock_guard lock(notesLock);
    notes.push_back(std::move(names));
}

int failed()
{
    errno = EIO;
    return -1;
}

// Notes the sync first, so one that is then made to fail is recorded too. The slash in the prefix
// keeps a sibling such as "/t/ab" from matching the folder "/t/a".
int syncPassedOn(int (*real)(int), int descriptor)
{
    noteSync(descriptor);
    if (!anyArmed())
        return real(descriptor);
    const std::string target = targetOf(descriptor);
    if (target.starts_with(folder + '/')) {
        dieAt(Call::sync);
        if (armed(Call::sync))
            return failed();
        // The search starts after the folder's own path, so ".old." in a parent's name does not
        // make every file look like a copy.
        if (armed(Call::copySync) && target.find(".old.", folder.size()) != std::string::npos)
            return failed();
    } else if (target == folder) {
        dieAt(Call::folderSync);
        if (armed(Call::folderSync)) {
            // Remembered because an armed rename fails only from here on.
            folderSyncFailed.store(true, std::memory_order_release);
            return failed();
        }
    }
    return real(descriptor);
}

} // namespace

extern "C" int fsync(int descriptor)
{
    static const auto real = next<int (*)(int)>("fsync");
    return syncPassedOn(real, descriptor);
}

extern "C" int fdatasync(int descriptor)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return syncPassedOn(real, descriptor);
}

extern "C" int close(int descriptor)
{
    static const auto real = next<int (*)(int)>("close");
    // The path must be read before the real close, after which the descriptor no longer leads to
    // it.
    const bool fail = armed(Call::close) && targetOf(descriptor).starts_with(folder + '/');
    const int result = real(descriptor);
    // The descriptor is released all the same, as Linux does after a failed close.
    return fail ? failed() : result;
}

// Fails with EPERM rather than EIO, the error Linux gives on a file system without hard links.
extern "C" int link(const char* existing, const char* name)
{
    static const auto real = next<int (*)(const char*, const char*)>("link");
    if (anyArmed() && inFolder(name)) {
        dieAt(Call::link);
        if (armed(Call::link)) {
            errno = EPERM;
            return -1;
        }
    }
    return real(existing, name);
}

extern "C" int rename(const char* from, const char* to)
{
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    if (anyArmed() && inFolder(to)) {
        dieAt(Call::rename);
        // Renames succeed until a folder sync has failed. With both armed, a first rename into
        // place goes through, the folder sync after it fails, and so does a rename meant to undo
        // the first.
        if (armed(Call::rename) && folderSyncFailed.load(std::memory_order_acquire))
            return failed();
    }
    return real(from, to);
}

extern "C" int unlink(const char* name)
{
    static const auto real = next<int (*)(const char*)>("unlink");
    if (anyArmed() && inFolder(name)) {
        dieAt(Call::unlink);
        if (armed(Call::unlink))
            return failed();
    }
    return real(name);
}

namespace VarneloRecovery::Testing {

// The folder must exist, or canonical throws. The bits are stored last, with release order, so a
// thread that sees them armed also sees the folder and the cleared flag.
FailingDisk::FailingDisk(const QString& under, std::initializer_list<Call> calls)
{
    folder = std::filesystem::canonical(under.toStdString()).string();
    folderSyncFailed.store(false, std::memory_order_release);
    int bits = 0;
    for (const Call call : calls)
        bits |= call;
    failing.store(bits, std::memory_order_release);
}

FailingDisk::~FailingDisk() { failing.store(0, std::memory_order_release); }

KilledAt::KilledAt(const QString& under, FailingDisk::Call call)
{
    folder = std::filesystem::canonical(under.toStdString()).string();
    killing.store(call, std::memory_order_release);
}

KilledAt::~KilledAt() { killing.store(0, std::memory_order_release); }

// The notes are emptied before watching starts, so seen() returns only this object's syncs.
FolderSyncs::FolderSyncs(const QString& under)
{
    watched = std::filesystem::canonical(under.toStdString()).string();
    notes.clear();
    watching.store(true, std::memory_order_release);
}

FolderSyncs::~FolderSyncs() { watching.store(false, std::memory_order_release); }

// Gives one listing for each sync of the folder, in the order they were noted, copied under the
// lock because another thread may be adding one.
std::vector<QStringList> FolderSyncs::seen() const
{
    const std::lock_guard lock(notesLock);
    std::vector<QStringList> listings;
    for (const std::vector<std::string>& names : notes) {
        QStringList listing;
        for (const std::string& name : names)
            listing << QString::fromStdString(name);
        listings.push_back(listing);
    }
    return listings;
}

} // namespace VarneloRecovery::Testing
