#include "DemoKelvane.h"

#include <nlohmann/json.hpp>

#include <random>

namespace VarneloRecovery::Demo {

using Testing::FakeReply;
using Testing::RecordedRequest;
using json = nlohmann::json;

// Demo credentials of the test double; the application itself holds none.
const char* const DemoKelvane::identifier = "demo.tech";
const char* const DemoKelvane::password = "demo-password";
const char* const DemoKelvane::pin = "246810";
const char* const DemoKelvane::displayName = "Dana Demo";

namespace {

FakeReply reply(int status, const json& body) { return FakeReply::json(status, body.dump()); }

FakeReply failure(int status, const char* code, const char* message)
{
    return reply(status, {{"error", {{"code", code}, {"message", message}}}});
}

std::string newToken()
{
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::lock_guard lock(mutex);
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return text;
}

const json lots = json::parse(R"([
    {"lot_id": 100, "name": "Intake", "parent_lot_id": null, "allow_duplicate_match_unit_assumption": false},
    {"lot_id": 101, "name": "Dock A", "parent_lot_id": 100, "allow_duplicate_match_unit_assumption": false},
    {"lot_id": 102, "name": "Bin 1", "parent_lot_id": 101, "allow_duplicate_match_unit_assumption": true},
    {"lot_id": 103, "name": "Bin 2", "parent_lot_id": 101, "allow_duplicate_match_unit_assumption": false},
    {"lot_id": 200, "name": "Refurbished", "parent_lot_id": null, "allow_duplicate_match_unit_assumption": false},
    {"lot_id": 201, "name": "Grade A", "parent_lot_id": 200, "allow_duplicate_match_unit_assumption": false}
])");

const json categories = json::parse(R"([
    {"config_value_id": 30, "label": "Laptop"},
    {"config_value_id": 31, "label": "Desktop"},
    {"config_value_id": 32, "label": "All-in-One"}
])");

bool knownLot(const json& body)
{
    const auto it = body.find("lot_id");
    if (it == body.end() || !it->is_number_integer())
        return false;
    for (const auto& lot : lots)
        if (lot["lot_id"] == *it)
            return true;
    return false;
}

std::string serialOf(const json& body)
{
    const auto it = body.find("unit_serial_number");
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

bool DemoKelvane::authorised(const RecordedRequest& request) const
{
    const auto header = request.header("Authorization");
    return header && header->rfind("Bearer ", 0) == 0 && m_tokens.count(header->substr(7)) > 0;
}

FakeReply DemoKelvane::respond(const RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    const std::string route = request.method + " " + request.path;
    if (route == "GET /health")
        return reply(200, {{"ok", true}, {"service", "demo"}});
    if (route == "POST /api/v1/auth/login")
        return login(request);
    if (route != "POST /api/v1/auth/logout" && route != "GET /api/v1/units/creation-options"
        && route != "POST /api/v1/units/resolve" && route != "POST /api/v1/units/commit")
        return failure(404, "NOT_FOUND", "No such route on the demo gateway.");
    if (!authorised(request))
        return failure(401, "UNAUTHORIZED", "Sign in again.");
    if (route == "POST /api/v1/auth/logout") {
        m_tokens.erase(request.header("Authorization")->substr(7));
        return reply(200, {{"ok", true}});
    }
    if (route == "GET /api/v1/units/creation-options")
        return reply(200, {{"lots", lots}, {"unit_categories", categories}});
    if (route == "POST /api/v1/units/resolve")
        return resolve(request);
    return commit(request);
}

FakeReply DemoKelvane::login(const RecordedRequest& request)
{
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("identifier"))
        return failure(400, "INVALID_REQUEST", "The sign-in request is incomplete.");
    const bool rightUser = body["identifier"] == identifier;
    const bool rightSecret = (body.contains("password") && body["password"] == password)
        || (body.contains("pin") && body["pin"] == pin);
    if (!rightUser || !rightSecret)
        return failure(401, "INVALID_CREDENTIALS", "The identifier or credential is wrong.");
    const std::string token = newToken();
    m_tokens.insert(token);
    return reply(200, {{"access_token", token},
                       {"token_type", "Bearer"},
                       {"expires_at", "2099-12-31T23:59:59Z"},
                       {"user", {{"user_id", 42}, {"username", identifier}, {"first_name", "Dana"},
                                 {"last_name", "Demo"}, {"roles", {"technician"}}}},
                       {"tool", {{"source", "varnelo"}}}});
}

FakeReply DemoKelvane::resolve(const RecordedRequest& request)
{
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return failure(400, "INVALID_REQUEST", "The resolve request is not a JSON object.");
    if (!knownLot(body))
        return failure(404, "LOT_NOT_FOUND", "The lot does not exist.");
    const std::string serial = serialOf(body);
    if (serial.empty())
        return reply(200, {{"status", "review_required"}, {"match_count", 0}, {"requires_user_review", true},
                           {"creation_policy", {{"creation_allowed", false}, {"reason", "A serial number is needed."}}}});
    if (const auto it = m_unitsBySerial.find(serial); it != m_unitsBySerial.end())
        return reply(200, {{"status", "matched"}, {"match_count", 1}, {"requires_user_review", false},
                           {"unit", {{"unit_id", it->second}}},
                           {"creation_policy", {{"creation_allowed", false}, {"reason", "The unit exists already."}}}});
    return reply(200, {{"status", "not_found"}, {"match_count", 0}, {"requires_user_review", false},
                       {"creation_policy", {{"creation_allowed", true}}}});
}

FakeReply DemoKelvane::commit(const RecordedRequest& request)
{
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return failure(400, "INVALID_REQUEST", "The commit request is not a JSON object.");
    const auto submission = body.find("submission_id");
    if (submission == body.end() || !submission->is_string())
        return failure(400, "VALIDATION_ERROR", "The submission id is missing.");
    // A retried submission gets the answer of the first one.
    if (const auto it = m_commitsBySubmission.find(submission->get<std::string>()); it != m_commitsBySubmission.end())
        return it->second;
    if (!knownLot(body))
        return failure(404, "LOT_NOT_FOUND", "The lot does not exist.");
    const std::string serial = serialOf(body);
    FakeReply answer;
    if (const auto unit = body.find("unit_id"); unit != body.end() && unit->is_number_integer()) {
        answer = reply(200, {{"ok", true}, {"status", "updated"}, {"unit", {{"unit_id", *unit}}}});
    } else if (serial.empty()) {
        return failure(400, "VALIDATION_ERROR", "A serial number is required to create a unit.");
    } else if (m_unitsBySerial.count(serial)) {
        return failure(409, "DUPLICATE_MATCH", "A unit with this serial exists already.");
    } else {
        const long long id = m_nextUnitId++;
        m_unitsBySerial[serial] = id;
        answer = reply(200, {{"ok", true}, {"status", "created"}, {"unit", {{"unit_id", id}}}});
    }
    m_commitsBySubmission[submission->get<std::string>()] = answer;
    return answer;
}

} // namespace VarneloRecovery::Demo
