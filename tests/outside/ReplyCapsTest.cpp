// Each gateway and Sheets operation reads no more of a reply than it can carry. 33 MB of
// empty lists, legal JSON under the transport's old limit, took 1.3 GB to read as a commit
// reply and 2.6 GB as a duplicate check's.
#include "FakeGateway.h"
#include "FakeGatewayConfig.h"

#include "gateway/GatewayErrors.h"
#include "gateway/MacOrvekApiClient.h"
#include "sheets/MacSheetsClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using json = nlohmann::json;

namespace {

const char* const cappedLoginReply
    = R"({"access_token":"tok","token_type":"Bearer","expires_at":"2026-12-16T18:00:00Z",)"
      R"("user":{"user_id":7,"username":"jdoe"}})";

// A reply of `bytes` made of empty lists, the costliest JSON to read per byte; read whole, it
// would also pass the health check.
FakeReply emptyLists(std::size_t bytes)
{
    std::string chunk;
    for (int i = 0; i < 100'000; ++i)
        chunk += ",[]";
    std::string text = R"({"ok":true,"matches":[[])";
    text.reserve(bytes + chunk.size());
    while (text.size() + chunk.size() < bytes)
        text += chunk;
    while (text.size() < bytes)
        text += ",[]";
    return FakeReply::json(200, text + "]}");
}

// "refused" when the call failed for the reply's size, else what it gave or threw.
std::string outcomeOf(const std::function<std::string()>& call)
{
    try {
        return call();
    } catch (const NetworkError& error) {
        if (error.kind() == NetworkError::dataLengthExceedsMaximum)
            return "refused";
        return "network error " + error.description().toStdString();
    } catch (const GatewayError& error) {
        return error.description().toStdString();
    }
}

} // namespace

class ReplyCaps : public Testing::FakeGatewayTest { };

TEST_F(ReplyCaps, EachOperationReadsOnlyWhatItCanCarry)
{
    MacOrvekApiClient kelvane(config());
    MacSheetsClient sheets(config());
    sheets.setBearerToken(QStringLiteral("tok"));

    // 33 MB where the old limit let it in and it cost the most, and the least past each limit
    // elsewhere.
    const FakeReply flooded = emptyLists(33'000'000);
    const FakeReply pastUnitLimit = emptyLists(std::size_t(MacOrvekApiClient::maximumReplyBytes) + 1024);
    const FakeReply pastSheetsLimit = emptyLists(std::size_t(MacSheetsClient::maximumReplyBytes) + 1024);

    const auto done = [](const auto&) { return std::string("read"); };
    struct Row {
        const char* name;
        const char* method;
        const char* path;
        const FakeReply& reply;
        std::function<std::string()> call;
    };
    const Row rows[] = {
        { "health", "GET", "/health", pastUnitLimit,
            [&] { return kelvane.isReachable() ? "reachable" : "unreachable"; } },
        { "sign-in", "POST", "/api/v1/auth/login", pastUnitLimit,
            [&] { return done(kelvane.login("jdoe", "pw", false)); } },
        { "lots and categories", "GET", "/api/v1/units/creation-options", flooded,
            [&] { return done(kelvane.creationOptions()); } },
        { "resolve", "POST", "/api/v1/units/resolve", pastUnitLimit,
            [&] { return done(kelvane.resolve(json::object())); } },
        { "commit", "POST", "/api/v1/units/commit", flooded, [&] { return done(kelvane.commit(json::object())); } },
        { "Sheets projects", "GET", "/sheets", pastSheetsLimit,
            [&] { return done(sheets.listProjects("AB12", false)); } },
        { "Sheets duplicate check", "GET", "/sheets", flooded,
            [&] { return done(sheets.checkDuplicate("AB12", "Dell", "C02X", "", "")); } },
        { "Sheets upload", "POST", "/sheets", pastSheetsLimit,
            [&] {
                return done(sheets.upload(json { { "action", "upload" } }));
            } },
    };
    gateway.setReply("POST", "/api/v1/auth/login", FakeReply::json(200, cappedLoginReply));
    kelvane.login("jdoe", "pw", false);
    for (const Row& row : rows) {
        gateway.setReply(row.method, row.path, row.reply);
        const std::string expected = std::string(row.name) == "health" ? "unreachable" : "refused";
        EXPECT_EQ(outcomeOf(row.call), expected) << row.name;
    }

    // Lots and categories are the one reply that may run to megabytes: 50,000 lots (5 MB)
    // are read, twice what any other reply may bring.
    std::string lots = R"({"unit_categories":[{"config_value_id":1,"label":"Laptop"}],"lots":[)";
    for (int i = 0; i < 50'000; ++i) {
        lots += (i == 0 ? "" : ",") + std::string(R"({"lot_id":)") + std::to_string(i + 1) + R"(,"name":"Returns lot )"
            + std::to_string(i + 1) + R"(","parent_lot_id":null,"allow_duplicate_match_unit_assumption":false})";
    }
    lots += "]}";
    ASSERT_GT(qint64(lots.size()), 2 * MacOrvekApiClient::maximumReplyBytes);
    gateway.setReply("GET", "/api/v1/units/creation-options", FakeReply::json(200, lots));
    EXPECT_EQ(kelvane.creationOptions().lots.size(), 50'000);
    // A commit reply as large is not.
    gateway.setReply("POST", "/api/v1/units/commit", FakeReply::json(200, lots));
    EXPECT_EQ(outcomeOf([&] { return done(kelvane.commit(json::object())); }), "refused");
}
