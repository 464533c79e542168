// fake-gateway --port N --cert FILE --key FILE [--host ADDRESS]
// Serves the demo Kelvane over HTTPS until interrupted.
#include "DemoKelvane.h"
#include "FakeGateway.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

using namespace VarneloRecovery;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: fake-gateway --port N --cert FILE --key FILE [--host ADDRESS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1", cert, key;
    int port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long parsed = std::strtol(value.c_str(), &end, 10);
            if (!end || *end || parsed < 1 || parsed > 65535)
                return usage();
            port = static_cast<int>(parsed);
        } else if (arg == "--cert") {
            cert = value;
        } else if (arg == "--key") {
            key = value;
        } else if (arg == "--host") {
            host = value;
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        Demo::DemoKelvane kelvane;
        Testing::FakeGateway gateway(cert, key, host, port);
        gateway.setResponder([&kelvane](const Testing::RecordedRequest& request) { return kelvane.respond(request); });
        std::printf("Demo Kelvane gateway on https://%s:%d/\n", host.c_str(), gateway.port());
        std::printf("Sign in as \"%s\" with the password \"%s\" or the PIN \"%s\".\n", Demo::DemoKelvane::identifier,
                    Demo::DemoKelvane::password, Demo::DemoKelvane::pin);
        std::printf("Press Ctrl-C to stop.\n");
        std::fflush(stdout);
        int received = 0;
        sigwait(&stopSignals, &received);
        gateway.stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fake-gateway: %s\n", error.what());
        return 1;
    }
    return 0;
}
