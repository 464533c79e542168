// A recorded Mac tool. Installed under each tool's name (system_profiler, ioreg, ...)
// it prints the recording of one Mac for exactly these arguments and logs the call.
//
// Recording files live in $VARNELO_STANDIN_FIXTURE and are named after the call
// "tool arg1 arg2 ..." with every character outside [A-Za-z0-9._-] turned into "_":
//   NAME.out     standard output (optional)
//   NAME.err     standard error (optional)
//   NAME.status  exit status (optional, 0 when absent)
//   NAME.sleep   seconds to wait before answering (optional)
//   NAME.hold    a path: answers only once nothing is there, or fails past the tests' patience (optional)
// A call with none of these files answers on standard error and exits 1.
#include "Patience.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string baseName(const char* path)
{
    std::string s(path);
    const auto slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string sanitize(const std::string& key)
{
    std::string out = key;
    for (char& c : out) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (!keep)
            c = '_';
    }
    return out;
}

bool readFile(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    content = ss.str();
    return true;
}

void writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string key = baseName(argv[0]);
    for (int i = 1; i < argc; ++i)
        key += std::string(" ") + argv[i];

    if (const char* log = std::getenv("VARNELO_STANDIN_LOG"); log && *log) {
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            writeAll(fd, key + "\n");
            ::close(fd);
        }
    }

    const char* dir = std::getenv("VARNELO_STANDIN_FIXTURE");
    const std::string base = std::string(dir ? dir : ".") + "/" + sanitize(key);
    std::string out, err, status, sleep;
    const bool hasOut = readFile(base + ".out", out);
    const bool hasErr = readFile(base + ".err", err);
    const bool hasStatus = readFile(base + ".status", status);
    if (readFile(base + ".sleep", sleep))
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(sleep.c_str())));
    if (std::string hold; readFile(base + ".hold", hold)) {
        // A test that ended without letting go must not leave this waiting for ever.
        if (!VarneloRecovery::Testing::pollUntil([&] { return ::access(hold.c_str(), F_OK) != 0; })) {
            writeAll(2, key + ": held past the test's patience by " + hold + "\n");
            return 1;
        }
    }
    if (!hasOut && !hasErr && !hasStatus) {
        writeAll(2, key + ": no recording on this stand-in Mac\n");
        return 1;
    }
    writeAll(1, out);
    writeAll(2, err);
    return hasStatus ? std::atoi(status.c_str()) : 0;
}
