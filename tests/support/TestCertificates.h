#pragma once

#include <chrono>
#include <string>

namespace VarneloRecovery::Testing {

// A CA and a server certificate for 127.0.0.1 and localhost signed by it, written as
// PEM files into a folder. Made with the OpenSSL API at test time; nothing is kept.
struct TestCertificates {
    std::string caFile; // folder/ca.pem
    std::string certFile; // folder/server.pem
    std::string keyFile; // folder/server.key

    // validFrom/validFor shift the server certificate's dates (an expired one for tests).
    static TestCertificates make(const std::string& folder, std::chrono::seconds validFrom = std::chrono::hours(-1),
        std::chrono::seconds validFor = std::chrono::hours(48),
        const std::string& subjectAltName = "DNS:localhost,IP:127.0.0.1");
};

} // namespace VarneloRecovery::Testing
