#pragma once

#include "FakeGateway.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace VarneloRecovery::Demo {

// A tiny Kelvane for the demo: one technician, a few nested lots, unit categories,
// and units that resolve and commit keep in memory.
class DemoKelvane {
public:
    static const char* const identifier;
    static const char* const password;
    static const char* const pin;
    static const char* const displayName;

    Testing::FakeReply respond(const Testing::RecordedRequest& request);

private:
    Testing::FakeReply login(const Testing::RecordedRequest& request);
    Testing::FakeReply resolve(const Testing::RecordedRequest& request);
    Testing::FakeReply commit(const Testing::RecordedRequest& request);
    bool authorised(const Testing::RecordedRequest& request) const;

    std::mutex m_mutex;
    std::set<std::string> m_tokens;
    std::map<std::string, long long> m_unitsBySerial;
    std::map<std::string, Testing::FakeReply> m_commitsBySubmission;
    long long m_nextUnitId = 5001;
};

} // namespace VarneloRecovery::Demo
