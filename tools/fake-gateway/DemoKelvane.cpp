/*
 * Answers the requests of the recovery application from memory, as a gateway with units, lots and
 * sheets would. A request enters through respond, which takes the lock, sorts out the route,
 * checks the token and hands over to one handler; the handlers take no lock themselves. Signing in
 * comes first, since login issues the tokens the other routes ask for. Units, sheet rows and the
 * answers already given are shared between requests, so a lookup sees what an earlier commit or
 * upload wrote. Whatever was written also passes through accept, which keeps a limited list and
 * can mirror it to a file.
 */
#include "DemoKelvane.h"

#include "RequestLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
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
// Registered with no projects at all: listing succeeds with an empty list, and every check or
// upload is refused.
const char* const DemoKelvane::empIdWithoutSheets = "EMP1002";

namespace {

    FakeReply reply(int status, const json& body) { return FakeReply::json(status, body.dump()); }

    // The text sits in an object under "error", with a code beside it. The sheet routes do not use
    // this form; their refusals carry "ok" false and a plain text.
    FakeReply failure(int status, const char* code, const char* message)
    {
        return reply(status, { { "error", { { "code", code }, { "message", message } } } });
    }

    // Two 64-bit numbers of 16 hexadecimal digits each make 32 characters, and the buffer has one
    // more for the closing zero. The leading zeros are kept, so the length is the same each time.
    std::string newToken()
    {
        // The generator is shared by all calls and changes with each number drawn, so it has a
        // lock of its own.
        static std::mutex mutex;
        static std::mt19937_64 random { std::random_device {}() };
        std::lock_guard lock(mutex);
        char text[33];
        std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
            static_cast<unsigned long long>(random()));
        return text;
    }

    // The parent ids form a tree: Bin 1 (102) lies in Dock A (101), which lies in Intake (100);
    // null marks a top lot. knownLot accepts just the ids listed here, so a new lot needs no other
    // change.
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

    // The id must be a JSON integer: 101 is found, while "101" as text or 101.0 is treated like a
    // missing lot.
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

    // A serial that is missing, or not a text, becomes an empty one, which the callers treat as no
    // serial. The text is kept as sent; spaces around it are not removed here.
    std::string serialOf(const json& body)
    {
        const auto it = body.find("unit_serial_number");
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // The text at body[outer][inner], or empty when it is missing or not a text.
    std::string textAt(const json& body, const char* outer, const char* inner)
    {
        const auto block = body.find(outer);
        if (block == body.end() || !block->is_object())
            return {};
        const auto it = block->find(inner);
        return it != block->end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // The first item of that name counts. A missing item gives nullopt, which differs from an item
    // present with an empty value.
    std::optional<std::string> queryItem(const RecordedRequest& request, const std::string& name)
    {
        for (const auto& [key, value] : request.query)
            if (key == name)
                return value;
        return std::nullopt;
    }

    std::string trimmed(const std::string& text)
    {
        // For " AB " the first kept character is at 1 and the last at 2, so 2 - 1 + 1 = 2
        // characters are taken. A text of blanks alone has no such positions and returns early.
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return {};
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    }

    // Sheet rows are numbered as the sheet shows them, below one header row.
    long long rowNumber(std::size_t index) { return static_cast<long long>(index) + 2; }

    // The texts are copies, so they survive a change to the rows. The index stays right as well,
    // since rows are overwritten or added at the end but not removed.
    struct Match {
        std::size_t index;
        std::string serial;
        std::string assetTag;
    };

    // Rows that hold the serial, or the asset tag when one is given.
    template <typename Rows>
    std::vector<Match> matchingRows(const Rows& rows, const std::string& serial, const std::string& assetTag)
    {
        // Only the wanted values are trimmed here; upload trims what it stores. The comparison is
        // exact, so upper and lower case differ.
        const std::string wantedSerial = trimmed(serial), wantedTag = trimmed(assetTag);
        std::vector<Match> matches;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // An empty value must match nothing. Otherwise a request without an asset tag would
            // match each row that has none, such as the one in "Archive 2023".
            const bool sameSerial = !wantedSerial.empty() && rows[i].serial == wantedSerial;
            const bool sameTag = !wantedTag.empty() && rows[i].assetTag == wantedTag;
            if (sameSerial || sameTag)
                matches.push_back({ i, rows[i].serial, rows[i].assetTag });
        }
        // The matches are in sheet order, so the first one is the topmost row, which the callers
        // report and overwrite.
        return matches;
    }

    // Without a row the number is sent as null, while "error" is left out altogether on success.
    // The busy and retry fields are fixed, so the reply never asks the client to try again.
    json uploadReply(bool ok, bool duplicate, const std::string& sheet, std::optional<long long> row,
        const std::string& action, const std::string& employee, const char* error = nullptr)
    {
        json body = { { "ok", ok }, { "duplicate", duplicate }, { "sheetName", sheet },
            { "rowNumber", row ? json(*row) : json(nullptr) }, { "duplicateAction", action },
            { "employeeName", employee }, { "busy", false }, { "retryable", false }, { "retryAfterMs", 0 } };
        if (error)
            body["error"] = error;
        return body;
    }

} // namespace

DemoKelvane::DemoKelvane(std::string receivedFile)
    : m_receivedFile(std::move(receivedFile))
{
    // EMP IDs are looked up exactly as written, so the account is stored under the upper-case
    // form: "demo.tech" becomes "DEMO.TECH".
    const std::string demoEmpId = [] {
        std::string id = identifier;
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::toupper(c); });
        return id;
    }();
    // The EMP ID the export window fills in from the demo sign-in.
    m_employees[demoEmpId]
        = { displayName, { "Refurb Intake", "Client Returns", "Grade A Stock" }, { "Archive 2023" } };
    m_employees[empIdWithoutSheets] = { "Sam Sample", {}, {} };
    m_employees["AMZN"] = { "Amazon Returns", { "Incoming Amazon Returns" }, {} };
    // "Refurb Intake" holds the recorded MacBook Pro and "Client Returns" the recorded Mac mini,
    // so that their duplicate checks find something.
    m_sheets["Refurb Intake"] = { { "C02ZK1DEMO01", "A-1001" }, { "K9WQ7H2XJ4", "A-1002" } };
    m_sheets["Client Returns"] = { { "C07XK0TESTJY", "A-2001" } };
    // An empty sheet still needs its entry, because mayWrite refuses a project that has none. Its
    // first upload lands at index 0, which is reported as row 2.
    m_sheets["Grade A Stock"] = {};
    // Belongs to a hidden project: it is listed only on request, yet it can be checked and written
    // like the others.
    m_sheets["Archive 2023"] = { { "C02ARCHIVE01", "" } };
    m_sheets["Incoming Amazon Returns"] = {};
}

bool DemoKelvane::authorised(const RecordedRequest& request) const
{
    const auto header = request.header("Authorization");
    // rfind with position 0 looks at the start only, so this asks whether the header begins with
    // "Bearer ". Those are 7 characters, and the rest must be a token that login issued and logout
    // has not removed.
    return header && header->rfind("Bearer ", 0) == 0 && m_tokens.count(header->substr(7)) > 0;
}

FakeReply DemoKelvane::respond(const RecordedRequest& request)
{
    // Held until the reply is ready, so that a handler's check and the write that follows it are
    // one step for other threads. The received method takes the same mutex, so no handler may call
    // it.
    std::lock_guard lock(m_mutex);
    const std::string route = request.method + " " + request.path;
    // This route and the sign-in are answered before the token check, because a client has no
    // token yet when it uses them.
    if (route == "GET /health")
        return reply(200, { { "ok", true }, { "service", "demo" } });
    if (route == "POST /api/v1/auth/login")
        return login(request);
    // An unknown route is refused before the token is looked at, so a wrong path is not mistaken
    // for an expired sign-in. A new route has to be added here and given a branch below; otherwise
    // it would end in commit.
    if (route != "POST /api/v1/auth/logout" && route != "GET /api/v1/units/creation-options"
        && route != "POST /api/v1/units/resolve" && route != "POST /api/v1/units/commit" && route != "GET /sheets"
        && route != "POST /sheets")
        return failure(404, "NOT_FOUND", "No such route on the demo gateway.");
    if (!authorised(request))
        return failure(401, "UNAUTHORIZED", "Sign in again.");
    if (route == "POST /api/v1/auth/logout") {
        // The header can be used without a check because authorised has just found it with its
        // prefix. Only this token goes; other sign-ins remain valid.
        m_tokens.erase(request.header("Authorization")->substr(7));
        return reply(200, { { "ok", true } });
    }
    if (route == "GET /api/v1/units/creation-options")
        return reply(200, { { "lots", lots }, { "unit_categories", categories } });
    if (route == "POST /api/v1/units/resolve")
        return resolve(request);
    // Compares the path alone, since reading and writing share it; sheets tells them apart by the
    // method.
    if (request.path == "/sheets")
        return sheets(request);
    // The list above lets no other route come this far.
    return commit(request);
}

FakeReply DemoKelvane::login(const RecordedRequest& request)
{
    // With exceptions turned off, text that is not JSON gives a discarded value. That is no object
    // either, so one check covers both cases.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("identifier"))
        return failure(400, "INVALID_REQUEST", "The sign-in request is incomplete.");
    const bool rightUser = body["identifier"] == identifier;
    // Either the password or the PIN is enough. Each key is looked for first, because reading a
    // missing key of a constant JSON object is not allowed; a value of another type just compares
    // unequal.
    const bool rightSecret
        = (body.contains("password") && body["password"] == password) || (body.contains("pin") && body["pin"] == pin);
    if (!rightUser || !rightSecret)
        return failure(401, "INVALID_CREDENTIALS", "The identifier or credential is wrong.");
    // Each sign-in adds a token and leaves the earlier ones valid. The expiry sent with it is a
    // fixed text that authorised does not look at.
    const std::string token = newToken();
    m_tokens.insert(token);
    return reply(200,
        { { "access_token", token }, { "token_type", "Bearer" }, { "expires_at", "2099-12-31T23:59:59Z" },
            { "user",
                { { "user_id", 42 }, { "username", identifier }, { "first_name", "Dana" }, { "last_name", "Demo" },
                    { "roles", { "technician" } } } },
            { "tool", { { "source", "varnelo" } } } });
}

// Only looks things up: neither a unit nor the received list changes, so a client may ask as often
// as it likes.
FakeReply DemoKelvane::resolve(const RecordedRequest& request)
{
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return failure(400, "INVALID_REQUEST", "The resolve request is not a JSON object.");
    if (!knownLot(body))
        return failure(404, "LOT_NOT_FOUND", "The lot does not exist.");
    const std::string serial = serialOf(body);
    // A missing serial is an answer and not an error: status 200 with a review asked for and
    // creation refused.
    if (serial.empty())
        return reply(200,
            { { "status", "review_required" }, { "match_count", 0 }, { "requires_user_review", true },
                { "creation_policy", { { "creation_allowed", false }, { "reason", "A serial number is needed." } } } });
    // Units are found by serial alone, whichever lot the request names. A unit created by an
    // earlier commit is therefore matched here from then on.
    if (const auto it = m_unitsBySerial.find(serial); it != m_unitsBySerial.end())
        return reply(200,
            { { "status", "matched" }, { "match_count", 1 }, { "requires_user_review", false },
                { "unit", { { "unit_id", it->second } } },
                { "creation_policy", { { "creation_allowed", false }, { "reason", "The unit exists already." } } } });
    return reply(200,
        { { "status", "not_found" }, { "match_count", 0 }, { "requires_user_review", false },
            { "creation_policy", { { "creation_allowed", true } } } });
}

FakeReply DemoKelvane::commit(const RecordedRequest& request)
{
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return failure(400, "INVALID_REQUEST", "The commit request is not a JSON object.");
    // The id is needed before anything else because it is the key under which the answer is kept
    // for a repeated request.
    const auto submission = body.find("submission_id");
    if (submission == body.end() || !submission->is_string())
        return failure(400, "VALIDATION_ERROR", "The submission id is missing.");
    // A retried submission gets the answer of the first one.
    if (const auto it = m_commitsBySubmission.find(submission->get<std::string>()); it != m_commitsBySubmission.end())
        return it->second;
    // Comes after the search for an earlier answer, so a repeated submission is answered without
    // being checked, written or recorded again.
    if (!knownLot(body))
        return failure(404, "LOT_NOT_FOUND", "The lot does not exist.");
    const std::string serial = serialOf(body);
    FakeReply answer;
    std::string outcome;
    // An integer unit id means an update, and the reply returns that id; the units known by serial
    // stay as they are. Without the id, or with null, the request is taken as a creation.
    if (const auto unit = body.find("unit_id"); unit != body.end() && unit->is_number_integer()) {
        answer = reply(200, { { "ok", true }, { "status", "updated" }, { "unit", { { "unit_id", *unit } } } });
        outcome = "updated unit " + unit->dump();
    } else if (serial.empty()) {
        return failure(400, "VALIDATION_ERROR", "A serial number is required to create a unit.");
    } else if (m_unitsBySerial.count(serial)) {
        // Checked again although resolve may have said "not_found", because another submission can
        // have created the unit in the meantime.
        return failure(409, "DUPLICATE_MATCH", "A unit with this serial exists already.");
    } else {
        // The unit gets the present number and the counter moves on, so no two units created here
        // share an id.
        const long long id = m_nextUnitId++;
        m_unitsBySerial[serial] = id;
        answer = reply(200, { { "ok", true }, { "status", "created" }, { "unit", { { "unit_id", id } } } });
        outcome = "created unit " + std::to_string(id);
    }
    // Only successful answers come this far. A refused submission is not kept, so the same id can
    // be sent again with a corrected body.
    m_commitsBySubmission[submission->get<std::string>()] = answer;
    accept("POST /api/v1/units/commit", outcome, body);
    return answer;
}

// The pointer leads into the map, which is filled in the constructor and not changed by the
// handlers. It is null for an unknown EMP ID.
const DemoKelvane::Employee* DemoKelvane::employee(const std::string& empId) const
{
    const auto it = m_employees.find(empId);
    return it == m_employees.end() ? nullptr : &it->second;
}

// Callers rely on more than the permission: when this is true the employee exists and the sheet
// has an entry, so they may use the employee pointer and m_sheets.at without further checks.
bool DemoKelvane::mayWrite(const std::string& empId, const std::string& project) const
{
    const Employee* person = employee(empId);
    if (!person)
        return false;
    const auto listed = [&](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), project) != names.end();
    };
    // Hidden projects count as much as visible ones; hiding affects just the listing.
    return (listed(person->projects) || listed(person->hiddenProjects)) && m_sheets.count(project) > 0;
}

FakeReply DemoKelvane::sheets(const RecordedRequest& request)
{
    if (request.method == "POST")
        return upload(request);
    // A missing action is an empty optional, which equals neither name, so it gets the same
    // refusal as an unknown one.
    const auto action = queryItem(request, "action");
    if (action == "listProjects")
        return listProjects(request);
    if (action == "checkDuplicate")
        return checkDuplicate(request);
    return reply(400, { { "ok", false }, { "error", "Unknown Sheets action." } });
}

FakeReply DemoKelvane::listProjects(const RecordedRequest& request) const
{
    const std::string empId = queryItem(request, "empId").value_or("");
    // Only the exact text "true" counts; "1" or "True" leaves the hidden projects out.
    const bool includeHidden = queryItem(request, "includeHidden") == "true";
    const Employee* person = employee(empId);
    if (!person)
        return reply(200,
            { { "ok", false }, { "empId", empId }, { "employeeName", "" }, { "targetSpreadsheetId", "" },
                { "projects", json::array() }, { "error", "The demo Sheets service knows no such EMP ID." } });
    // The JSON array is a copy, so adding the hidden projects to it leaves the employee's own list
    // alone. No projects give an empty array, not null.
    json projects = person->projects;
    if (includeHidden)
        for (const auto& hidden : person->hiddenProjects)
            projects.push_back(hidden);
    return reply(200,
        { { "ok", true }, { "empId", empId }, { "employeeName", person->name },
            { "targetSpreadsheetId", "demo-spreadsheet" }, { "projects", projects }, { "error", nullptr } });
}

FakeReply DemoKelvane::checkDuplicate(const RecordedRequest& request) const
{
    const std::string empId = queryItem(request, "empId").value_or("");
    const std::string project = queryItem(request, "projectId").value_or("");
    // May be null in the refusal below, which therefore tests it; after mayWrite has agreed it is
    // not.
    const Employee* person = employee(empId);
    if (!mayWrite(empId, project))
        return reply(200,
            { { "ok", false }, { "duplicate", false }, { "sheetName", project }, { "rowNumber", nullptr },
                { "employeeName", person ? person->name : "" }, { "matches", json::array() },
                { "error", "This EMP ID cannot write to that sheet." } });
    // A missing serial or tag becomes empty and so matches nothing. With both missing, the reply
    // reports no duplicate.
    const auto found = matchingRows(m_sheets.at(project), queryItem(request, "serialNumber").value_or(""),
        queryItem(request, "assetTag").value_or(""));
    // Started as an array, so that a search without matches sends [] and not null.
    json matches = json::array();
    for (const auto& match : found)
        matches.push_back({ { "rowNumber", rowNumber(match.index) }, { "serialNumber", match.serial },
            { "assetTag", match.assetTag } });
    // The row reported is that of the topmost match: the second row of "Refurb Intake" has index 1
    // and is sent as row 3.
    return reply(200,
        { { "ok", true }, { "duplicate", !found.empty() }, { "sheetName", project },
            { "rowNumber", found.empty() ? json(nullptr) : json(rowNumber(found.front().index)) },
            { "employeeName", person->name }, { "matches", matches } });
}

FakeReply DemoKelvane::upload(const RecordedRequest& request)
{
    // Refusals come as accepted replies with "ok" false: the client returns those at once.
    const json body = json::parse(request.body, nullptr, false);
    // The object check must come first, since value throws on anything else. A missing action
    // becomes null, which is not "upload", and is refused too.
    if (!body.is_object() || body.value("action", json()) != "upload")
        return reply(200, uploadReply(false, false, "", std::nullopt, "", "", "The upload is not an upload payload."));
    const std::string empId = textAt(body, "routing", "empId");
    const std::string project = textAt(body, "routing", "projectId");
    const std::string action = textAt(body, "routing", "duplicateAction");
    // Trimmed before the test for an empty serial, so one made of blanks counts as missing. The
    // asset tag is trimmed later, by matchingRows and when it is stored.
    const std::string serial = trimmed(textAt(body, "computer", "serialNumber"));
    const std::string assetTag = textAt(body, "computer", "assetTag");
    const Employee* person = employee(empId);
    const std::string name = person ? person->name : std::string();
    if (!mayWrite(empId, project))
        return reply(200,
            uploadReply(false, false, project, std::nullopt, action, name, "This EMP ID cannot write to that sheet."));
    if (serial.empty())
        return reply(200,
            uploadReply(false, false, project, std::nullopt, action, name, "The upload carries no serial number."));
    // A reference and not a copy: the writes below must change the stored sheet.
    std::vector<SheetRow>& rows = m_sheets.at(project);
    const auto found = matchingRows(rows, serial, assetTag);
    long long row = 0;
    std::string outcome;
    // Replaces the topmost match only; further rows with the same serial or tag stay as they are.
    if (!found.empty() && action == "overwrite") {
        rows[found.front().index] = { serial, trimmed(assetTag) };
        row = rowNumber(found.front().index);
        outcome = "overwrote row " + std::to_string(row) + " of " + project;
    } else if (found.empty() || action == "append") {
        // Reached when nothing matched, whatever the action, so "overwrite" without a match adds a
        // row too. A third row in "Refurb Intake" has index 2 and is reported as row 4.
        rows.push_back({ serial, trimmed(assetTag) });
        row = rowNumber(rows.size() - 1);
        outcome = "appended row " + std::to_string(row) + " to " + project;
    } else {
        // A match with any other action, or none, writes nothing. The reply names the row found,
        // and with "ok" false and "duplicate" true the client can tell this from the other
        // refusals.
        return reply(200,
            uploadReply(false, true, project, rowNumber(found.front().index), action, name,
                "A row for this unit exists already; nothing was written."));
    }
    accept("POST /sheets", outcome, body);
    // "duplicate" stays true when a matching row was overwritten or added to, so it tells what was
    // found and not whether the upload failed.
    return reply(200, uploadReply(true, !found.empty(), project, row, action, name));
}

// Runs under the lock that respond holds, as it changes the list and writes the file without
// taking one.
void DemoKelvane::accept(const std::string& route, const std::string& outcome, const json& body)
{
    m_received.push_back({ { "receivedAt", utcTimestamp(std::chrono::system_clock::now()) }, { "route", route },
        { "outcome", outcome }, { "body", body } });
    // The oldest entries go first. The file is written anew from this list each time, so they
    // disappear from it as well.
    while (m_received.size() > receivedLimit)
        m_received.pop_front();
    if (m_receivedFile.empty())
        return;
    // Written beside and renamed over, so a reader never sees half a file.
    const std::string partial = m_receivedFile + ".partial";
    {
        // The inner block closes the stream before the rename, so that the buffered text has been
        // handed to the file by then.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << json(m_received).dump(2) << '\n';
        // Returning before the rename leaves the earlier file in place.
        if (!out) {
            std::fprintf(stderr, "fake-gateway: cannot write %s\n", partial.c_str());
            return;
        }
    }
    // With an error code the rename reports a failure instead of throwing. The request has been
    // carried out already, so its reply still goes out and only the file is behind.
    std::error_code error;
    std::filesystem::rename(partial, m_receivedFile, error);
    if (error)
        std::fprintf(stderr, "fake-gateway: cannot write %s: %s\n", m_receivedFile.c_str(), error.message().c_str());
}

json DemoKelvane::received() const
{
    // The list is copied under the lock, so the caller can use the result while further requests
    // come in.
    std::lock_guard lock(m_mutex);
    return json(m_received);
}

} // namespace VarneloRecovery::Demo
