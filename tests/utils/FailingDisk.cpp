#include "FailingDisk.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// What fails, and where; the folder is set before the call is armed and read only while it is.
enum Failing { nothing, syncing, closing };
std::atomic<int> failing { nothing };
std::string folder;

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool fails(Failing call, int descriptor)
{
    if (failing.load(std::memory_order_acquire) != call)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    return length > 0 && std::string_view(target, std::size_t(length)).starts_with(folder);
}

int failed()
{
    errno = EIO;
    return -1;
}

} // namespace

extern "C" int fsync(int descriptor)
{
    static const auto real = next<int (*)(int)>("fsync");
    return fails(syncing, descriptor) ? failed() : real(descriptor);
}

extern "C" int fdatasync(int descriptor)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return fails(syncing, descriptor) ? failed() : real(descriptor);
}

extern "C" int close(int descriptor)
{
    static const auto real = next<int (*)(int)>("close");
    const bool fail = fails(closing, descriptor);
    const int result = real(descriptor);
    // The descriptor is released all the same, as Linux does after a failed close.
    return fail ? failed() : result;
}

namespace VarneloRecovery::Testing {

FailingDisk::FailingDisk(const QString& under, Call call)
{
    folder = under.toStdString() + '/';
    failing.store(call == sync ? syncing : closing, std::memory_order_release);
}

FailingDisk::~FailingDisk() { failing.store(nothing, std::memory_order_release); }

} // namespace VarneloRecovery::Testing
