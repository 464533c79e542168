#pragma once

#include "FakeGateway.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace VarneloRecovery::Demo {

// A tiny Kelvane for the demo: one technician, a few nested lots, unit categories,
// units that resolve and commit keep in memory, and a Sheets service with a few
// employees and sheets. Safe to call from the server's threads at once.
class DemoKelvane {
public:
    static const char* const identifier;
    static const char* const password;
    static const char* const pin;
    static const char* const displayName;
    // The Sheets EMP ID of an employee without any sheet.
    static const char* const empIdWithoutSheets;
    // How many accepted unit records `received()` keeps, oldest dropped first.
    static constexpr std::size_t receivedLimit = 20;

    // receivedFile: when not empty, the accepted records are also written there,
    // replaced whole after each one.
    explicit DemoKelvane(std::string receivedFile = {});

    Testing::FakeReply respond(const Testing::RecordedRequest& request);

    // The last accepted commit and upload bodies, oldest first, each with the time,
    // the route and the outcome.
    nlohmann::json received() const;

private:
    struct SheetRow {
        std::string serial;
        std::string assetTag;
    };
    struct Employee {
        std::string name;
        std::vector<std::string> projects;
        std::vector<std::string> hiddenProjects;
    };

    Testing::FakeReply login(const Testing::RecordedRequest& request);
    Testing::FakeReply resolve(const Testing::RecordedRequest& request);
    Testing::FakeReply commit(const Testing::RecordedRequest& request);
    Testing::FakeReply sheets(const Testing::RecordedRequest& request);
    Testing::FakeReply listProjects(const Testing::RecordedRequest& request) const;
    Testing::FakeReply checkDuplicate(const Testing::RecordedRequest& request) const;
    Testing::FakeReply upload(const Testing::RecordedRequest& request);
    bool authorised(const Testing::RecordedRequest& request) const;
    const Employee* employee(const std::string& empId) const;
    // Whether the employee may write to the sheet, hidden sheets included.
    bool mayWrite(const std::string& empId, const std::string& project) const;
    void accept(const std::string& route, const std::string& outcome, const nlohmann::json& body);

    mutable std::mutex m_mutex;
    std::set<std::string> m_tokens;
    std::map<std::string, long long> m_unitsBySerial;
    std::map<std::string, Testing::FakeReply> m_commitsBySubmission;
    long long m_nextUnitId = 5001;
    std::map<std::string, Employee> m_employees;
    std::map<std::string, std::vector<SheetRow>> m_sheets;
    std::deque<nlohmann::json> m_received;
    std::string m_receivedFile;
};

} // namespace VarneloRecovery::Demo
