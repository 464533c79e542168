/*
 * Runs the real gateway and Sheets clients against the demo gateway, so that requests and replies
 * cross a loopback connection as they do in the program. The fixture hands requests that reach the
 * fake server to a DemoKelvane, which keeps lots, units, sheets and a record of accepted bodies in
 * memory and in a file. Tests that use sheets sign in first, because the Sheets client borrows the
 * token of the gateway client. Two tests at the end need no fixture: one checks the text of a
 * request log line, the other that a port cannot be shared.
 */
#include "DemoKelvane.h"
#include "FakeGateway.h"
#include "FakeGatewayConfig.h"
#include "RequestLog.h"
#include "SheetsSnapshot.h"
#include "SheetsTestSupport.h"
#include "StandInMac.h"
#include "gateway/GatewayConfig.h"
#include "gateway/MacOrvekApiClient.h"
#include "sheets/MacSheetsClient.h"
#include "sheets/MacUploadPayloadBuilder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using json = nlohmann::json;

namespace {

// The demo gateway on loopback, a client of it and a Sheets client with no waits.
class DemoGateway : public ::testing::Test {
protected:
    // The responder is set in the constructor body, when all members exist, since it captures this
    // and calls into kelvane.
    DemoGateway()
    {
        gateway.setResponder([this](const RecordedRequest& request) { return kelvane.respond(request); });
    }

    GatewayConfig config() const { return Testing::fakeGatewayConfig(gateway); }

    // The Sheets client does not sign in by itself. It sends the token obtained by the other
    // client, and without it listProjects() fails with notAuthenticated.
    void signIn()
    {
        client.login(Demo::DemoKelvane::identifier, Demo::DemoKelvane::password, false);
        sheets.setBearerToken(client.brokerToken());
    }

    // Adding n to 100000000000 keeps the last group of the ID at twelve digits: n = 1 gives
    // 100000000001. A new n makes a new submission, while the same serial and n repeat an earlier
    // one.
    static nlohmann::json commitBody(const std::string& serial, int n)
    {
        return { { "lot_id", 102 }, { "unit_serial_number", serial },
            { "submission_id", "7d1c1f0e-0000-4000-8000-" + std::to_string(100000000000 + n) } };
    }

    // The order of these members matters. The file path needs the folder, and both clients read
    // the address of the gateway when they are built. Destruction runs backwards, so the clients
    // go before the gateway, and the gateway before the kelvane its responder calls.
    QTemporaryDir folder;
    std::string receivedFile = folder.filePath(QStringLiteral("received.json")).toStdString();
    Demo::DemoKelvane kelvane { receivedFile };
    FakeGateway gateway;
    MacOrvekApiClient client { config() };
    MacSheetsClient sheets { config(), {}, [] { return qint64(100); } };
};

// Parsing is told not to throw: a missing or malformed file gives a discarded value, which then
// fails the comparison in the test.
json readJson(const std::string& path)
{
    std::ifstream in(path);
    return json::parse(in, nullptr, false);
}

} // namespace

// The demo gateway's replies must pass the client's strict decoding end to end.
TEST_F(DemoGateway, ServesTheClientFromSignInToCommit)
{
    EXPECT_TRUE(client.isReachable());
    EXPECT_THROW(client.login(Demo::DemoKelvane::identifier, "wrong", false), OrvekApiError);
    // This sign-in uses the PIN and passes true, where signIn() uses the password and passes
    // false, so both kinds of credential are covered.
    const auto login = client.login(Demo::DemoKelvane::identifier, Demo::DemoKelvane::pin, true);
    EXPECT_EQ(login.user.displayName(), Demo::DemoKelvane::displayName);

    const auto options = client.creationOptions();
    EXPECT_GE(options.lots.size(), 3);
    EXPECT_GE(options.unitCategories.size(), 2);

    const json resolveBody = { { "lot_id", 102 }, { "unit_serial_number", "C02DEMO1" } };
    // The same question is asked again after the commit, when it has to find the unit that the
    // commit created.
    EXPECT_EQ(client.resolve(resolveBody)["status"], "not_found");
    const json body = commitBody("C02DEMO1", 1);
    const auto created = client.commit(body);
    EXPECT_EQ(created["status"], "created");
    EXPECT_EQ(client.commit(body), created); // a resent submission gets the same answer
    EXPECT_EQ(client.resolve(resolveBody)["unit"]["unit_id"], created["unit"]["unit_id"]);

    // The accepted commit is readable, once, in memory and in the file beside the log.
    const json received = kelvane.received();
    // Two commits were sent, but the second repeated the submission ID of the first and must not
    // add a record.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["route"], "POST /api/v1/units/commit");
    EXPECT_EQ(received[0]["body"], body);
    EXPECT_EQ(readJson(receivedFile), received);

    client.logout();
    EXPECT_FALSE(client.isSignedIn());
}

TEST_F(DemoGateway, KeepsOnlyTheLastAcceptedRecords)
{
    signIn();
    // Three more than the limit pushes out the three oldest records, numbers 0 to 2. The first one
    // left is therefore C02KEEP3, and the last is number total - 1.
    const std::size_t total = Demo::DemoKelvane::receivedLimit + 3;
    for (std::size_t n = 0; n < total; ++n)
        client.commit(commitBody("C02KEEP" + std::to_string(n), int(n)));
    const json received = readJson(receivedFile);
    ASSERT_EQ(received.size(), Demo::DemoKelvane::receivedLimit);
    EXPECT_EQ(received.front()["body"]["unit_serial_number"], "C02KEEP3");
    EXPECT_EQ(received.back()["body"]["unit_serial_number"], "C02KEEP" + std::to_string(total - 1));
}

TEST_F(DemoGateway, ListsTheSheetsOfEachEmpId)
{
    // A missing token and an unknown one must give the same error, so both are tried before the
    // real sign-in.
    EXPECT_EQ(
        expectThrow<SheetsClientError>([&] { sheets.listProjects("x", false); }), SheetsClientError::notAuthenticated);
    sheets.setBearerToken(QStringLiteral("not-a-session"));
    EXPECT_EQ(expectThrow<SheetsClientError>([&] { sheets.listProjects("demo.tech", false); }),
        SheetsClientError::notAuthenticated);
    signIn();

    // The export window fills in the EMP ID from the sign-in identifier.
    const auto visible = sheets.listProjects(QStringLiteral(" demo.tech\n"), false);
    // The space and the line break around the EMP ID above must not keep it from being recognised.
    EXPECT_TRUE(visible.ok);
    EXPECT_EQ(visible.employeeName, Demo::DemoKelvane::displayName);
    EXPECT_GE(visible.projects.size(), 2);
    const auto all = sheets.listProjects(QStringLiteral("demo.tech"), true);
    EXPECT_GT(all.projects.size(), visible.projects.size());

    // An EMP ID that is known but has no sheets is a success with an empty list and a name. An
    // unknown one, further down, is a server error with a text to show.
    const auto none = sheets.listProjects(Demo::DemoKelvane::empIdWithoutSheets, false);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.projects.isEmpty());
    EXPECT_FALSE(none.employeeName.isEmpty());

    const auto unknown = expectThrow<SheetsClientError>([&] { sheets.listProjects("EMP9999", false); });
    EXPECT_EQ(unknown, SheetsClientError::server);
    EXPECT_FALSE(unknown.serverText().isEmpty());
}

// Each recorded Mac that the demo can stand in for already has a row in one sheet.
TEST_F(DemoGateway, FindsTheRecordedMacsInTheirSheets)
{
    signIn();
    // The row is the one the demo data must hold for the serial number of that recorded Mac.
    const struct {
        const char* mac;
        const char* sheet;
        qint64 row;
    } cases[] = { { "macbook-pro-m1pro", "Refurb Intake", 3 }, { "macmini-intel", "Client Returns", 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac);
        const json profile = readJson(StandInMac::fixturesRoot().toStdString() + "/" + c.mac
            + "/system_profiler_SPHardwareDataType_SPPowerDataType_SPDisplaysDataType_"
              "SPNVMeDataType_SPSerialATADataType_SPCameraDataType_SPAudioDataType_"
              "SPAirPortDataType_SPMemoryDataType_-json.out");
        // The serial is read from the recording instead of being written here, so the demo data
        // and the recordings cannot drift apart unnoticed.
        const QString serial
            = QString::fromStdString(profile["SPHardwareDataType"][0]["serial_number"].get<std::string>());
        const auto found = sheets.checkDuplicate("demo.tech", c.sheet, serial, "", "");
        EXPECT_TRUE(found.duplicate);
        EXPECT_EQ(found.sheetName, c.sheet);
        EXPECT_EQ(found.parsedRowNumber(), c.row);
        EXPECT_EQ(found.matches.size(), 1);
        // The same serial is no duplicate in another sheet: the search covers the named sheet, not
        // the whole inventory.
        EXPECT_FALSE(sheets.checkDuplicate("demo.tech", "Grade A Stock", serial, "", "").duplicate);
    }
    // An asset tag alone finds its row too.
    EXPECT_TRUE(sheets.checkDuplicate("demo.tech", "Refurb Intake", "C02NEW", "A-1001", "").duplicate);
    // Checking with an EMP ID that has no sheets is an error and not a plain "no duplicate",
    // although listing projects for it succeeds.
    EXPECT_EQ(expectThrow<SheetsClientError>([&] {
        sheets.checkDuplicate(Demo::DemoKelvane::empIdWithoutSheets, "Refurb Intake", "C02NEW", "", "");
    }),
        SheetsClientError::server);
}

TEST_F(DemoGateway, UploadsFollowTheDuplicateAction)
{
    signIn();
    const InventorySnapshot snapshot = macBookAirSnapshot();
    // The uploads differ in the duplicate action alone, so their different results come from that
    // and from the rows left by the uploads before them. Their order cannot be changed.
    const auto upload = [&](const char* action) {
        UploadOperatorInput input;
        input.empId = QStringLiteral("demo.tech");
        input.projectId = QStringLiteral("Grade A Stock");
        input.duplicateAction = QString::fromLatin1(action);
        input.techName = QString::fromLatin1(Demo::DemoKelvane::displayName);
        return sheets.upload(MacUploadPayloadBuilder::build(snapshot, input));
    };
    const QString serial = QStringLiteral("C02XK1Y2Q6L4");

    const auto first = upload("skip");
    EXPECT_TRUE(first.ok);
    EXPECT_FALSE(first.duplicate);
    EXPECT_EQ(first.sheetName, "Grade A Stock");
    EXPECT_EQ(first.parsedRowNumber(), 2);
    EXPECT_EQ(sheets.checkDuplicate("demo.tech", "Grade A Stock", serial, "", "").parsedRowNumber(), 2);

    // The serial now has a row, so "skip" is refused. The refusal arrives as a normal reply with
    // ok false and an error text, not as an exception.
    const auto skipped = upload("skip");
    EXPECT_FALSE(skipped.ok);
    EXPECT_TRUE(skipped.duplicate);
    EXPECT_TRUE(skipped.error.has_value());
    // Overwriting reuses row 2, while appending adds row 3 for the same serial, which is why the
    // check afterwards finds two matches.
    const auto overwritten = upload("overwrite");
    EXPECT_TRUE(overwritten.ok);
    EXPECT_EQ(overwritten.parsedRowNumber(), 2);
    const auto appended = upload("append");
    EXPECT_TRUE(appended.ok);
    EXPECT_EQ(appended.parsedRowNumber(), 3);
    EXPECT_EQ(sheets.checkDuplicate("demo.tech", "Grade A Stock", serial, "", "").matches.size(), 2);

    // Three uploads were written; the refused one is not among the records.
    const json received = kelvane.received();
    ASSERT_EQ(received.size(), 3u);
    for (const auto& record : received) {
        EXPECT_EQ(record["route"], "POST /sheets");
        EXPECT_EQ(record["body"]["computer"]["serialNumber"], serial.toStdString());
    }
}

TEST(DemoRequestLog, NamesTheRequestButNoValueItCarries)
{
    // A fixed time makes the whole line predictable: it lies 50607 seconds after midnight UTC,
    // which is 14 hours, 3 minutes and 27 seconds.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1746108207));
    const auto request = [](std::string method, std::string path, std::string body,
                             std::vector<std::pair<std::string, std::string>> query = {}) {
        RecordedRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.body = std::move(body);
        r.query = std::move(query);
        // All the requests carry a token, so a log line that printed headers would fail the exact
        // comparison below.
        r.headers = { { "Authorization", "Bearer secret-token" } };
        return r;
    };
    // The line names the keys of a JSON object body but not their values, and shows the value of
    // action but leaves out empId. Line breaks in the path or the action become question marks, so
    // that one request cannot spread over two log lines.
    const struct {
        RecordedRequest request;
        int status;
        const char* line;
    } cases[] = {
        { request("POST", "/api/v1/auth/login", R"({"identifier":"demo.tech","pin":"246810"})"), 200,
            "2025-05-01T14:03:27Z POST /api/v1/auth/login 200 41 bytes keys: identifier pin" },
        { request("GET", "/sheets", "", { { "action", "checkDuplicate" }, { "empId", "DEMO.TECH" } }), 200,
            "2025-05-01T14:03:27Z GET /sheets?action=checkDuplicate 200 0 bytes" },
        { request("POST", "/api/v1/units/commit", "[1,2]"), 400,
            "2025-05-01T14:03:27Z POST /api/v1/units/commit 400 5 bytes (not a JSON object)" },
        { request("GET", "/x\ny", "", { { "action", "a\nb" } }), 404,
            "2025-05-01T14:03:27Z GET /x?y?action=a?b 404 0 bytes" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Demo::requestLogLine(c.request, c.status, when), c.line);
}

// A second demo gateway on a port in use must fail to start, not share the port and
// answer half of the program's requests with another memory.
TEST(DemoGatewayPort, ASecondGatewayOnAPortInUseFailsToStart)
{
    // The first gateway has to stay alive through the check: it holds the port, and its folder
    // supplies the certificate and key, so the second one is not stopped by missing files.
    FakeGateway first;
    const std::string folder = first.folder();
    EXPECT_THROW(
        FakeGateway(folder + "/server.pem", folder + "/server.key", "127.0.0.1", first.port()), std::runtime_error);
}
