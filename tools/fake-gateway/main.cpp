// fake-gateway --port N --cert FILE --key FILE [--host ADDRESS] [--received FILE]
// Serves the demo Kelvane over HTTPS until interrupted, printing one line per request.
// With --received, the last accepted commits and uploads are kept readable in FILE.
#include "DemoKelvane.h"
#include "FakeGateway.h"
#include "RequestLog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

using namespace VarneloRecovery;

namespace {

// Exit status 2 means a bad command line; failures after parsing return 1 instead.
int usage()
{
    std::fprintf(stderr, "usage: fake-gateway --port N --cert FILE --key FILE [--host ADDRESS] [--received FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1", cert, key, receivedFile;
    int port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option needs a value, so a lone last word, even a known option, ends in the usage
        // text. When an option is repeated, the later value wins.
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long parsed = std::strtol(value.c_str(), &end, 10);
            // The whole value must be a number: "8443x" leaves end at the x. An empty value parses
            // as 0 and an overflowing one as the largest or smallest long, so the range check
            // rejects both.
            if (!end || *end || parsed < 1 || parsed > 65535)
                return usage();
            port = static_cast<int>(parsed);
        } else if (arg == "--cert") {
            cert = value;
        } else if (arg == "--key") {
            key = value;
        } else if (arg == "--host") {
            host = value;
        } else if (arg == "--received") {
            receivedFile = value;
        } else {
            return usage();
        }
    }
    if (port < 0 || cert.empty() || key.empty())
        return usage();

    // Block the stop signals in every thread; the main thread takes them with sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask, so it has to be set before the gateway is constructed.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        Demo::DemoKelvane kelvane(receivedFile);
        Testing::FakeGateway gateway(cert, key, host, port);
        std::mutex logMutex;
        gateway.setResponder([&kelvane, &logMutex](const Testing::RecordedRequest& request) {
            // The reply and its line are worked out before the lock is taken, so a slow request
            // does not hold up the output of others.
            Testing::FakeReply reply = kelvane.respond(request);
            const std::string line = Demo::requestLogLine(request, reply.status, std::chrono::system_clock::now());
            std::lock_guard lock(logMutex);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            return reply;
        });
        // Requests may arrive once the responder is set. Their threads wait for this lock before
        // printing, which keeps the banner in one piece and ahead of the first log line.
        std::unique_lock banner(logMutex);
        std::printf("Demo Kelvane gateway on https://%s:%d/\n", host.c_str(), gateway.port());
        std::printf("Sign in as \"%s\" with the password \"%s\" or the PIN \"%s\".\n", Demo::DemoKelvane::identifier,
            Demo::DemoKelvane::password, Demo::DemoKelvane::pin);
        std::printf("Sheets: the EMP ID of that sign-in has three sheets (one more hidden), \"%s\" has none.\n",
            Demo::DemoKelvane::empIdWithoutSheets);
        if (!receivedFile.empty())
            std::printf("The last %zu accepted commits and uploads are kept in %s\n", Demo::DemoKelvane::receivedLimit,
                receivedFile.c_str());
        std::printf("Press Ctrl-C to stop.\n");
        std::fflush(stdout);
        banner.unlock();
        int received = 0;
        // A stop signal sent during start-up stays pending while blocked, and is picked up here at
        // once.
        sigwait(&stopSignals, &received);
        // Stopping comes before the end of the block because the responder refers to logMutex,
        // which is declared after gateway and therefore destroyed before it.
        gateway.stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fake-gateway: %s\n", error.what());
        return 1;
    }
    return 0;
}
