/*
 * Drives the Sheets client against a fake gateway and checks what it sends, how it reads replies
 * and when it sends again. Lookups are tried once and report a failure directly. An upload is
 * repeated only when the service cannot have acted on it, with a growing delay between attempts,
 * because a repeat after an unclear outcome could write the same row twice. The token is asked for
 * at each attempt, so signing out or cancelling in the middle of an upload stops the attempts that
 * would follow.
 */
#include "sheets/MacSheetsClient.h"

#include "ExpectThrow.h"
#include "FakeGateway.h"
#include "FakeGatewayConfig.h"
#include "Patience.h"
#include "gateway/RecoveryMessages.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using json = nlohmann::json;
using Items = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

namespace {

const std::string sheets = "/sheets";
// It is also searched for in the sentences shown to the technician, which must not contain it.
const char* const token = "tok-sheets-123";

const char* const projectsBody
    = R"({"ok":true,"empId":"AB12","employeeName":"Jane Doe","targetSpreadsheetId":"ss-1","projects":["Dell","HP"]})";
// The row number is text here and a number in the upload reply, and parsedRowNumber reads both.
const char* const duplicateBody
    = R"({"ok":true,"duplicate":true,"sheetName":"Dell","rowNumber":"12","employeeName":"Jane Doe","matches":[]})";

// Writes the full record, because a 2xx reply with keys missing counts as unreadable. busy or
// retryable asks for another attempt even when ok is true, and a retryAfterMs of 0 leaves the
// delay to the client.
std::string uploadReply(bool ok, bool busy = false, bool retryable = false, long long retryAfterMs = 0)
{
    return json {
        { "ok", ok }, { "duplicate", false }, { "sheetName", "Dell" }, { "rowNumber", 41 },
        { "duplicateAction", "skip" }, { "employeeName", "Jane Doe" }, { "busy", busy }, { "retryable", retryable },
        { "retryAfterMs", retryAfterMs }
    }.dump();
}

// Shared and constant: a test that needs a broken payload changes its own copy. Its texts hold no
// spaces, which the check for compact bytes relies on.
const json payload = { { "action", "upload" }, { "reportId", "vnpx-1" }, { "empId", "AB12" } };

} // namespace

// A client of a fresh fake gateway whose back-off waits are recorded, never slept.
class MacSheetsClientTest : public FakeGatewayTest {
protected:
    // Adds up the recorded waits, so that a whole series of attempts can be held to one lower and
    // one upper bound.
    long long totalWait() const
    {
        long long sum = 0;
        for (long long w : waits)
            sum += w;
        return sum;
    }

    // The base fixture is fully built before this member, so config() can be called in its
    // initialiser.
    MacSheetsClient client { config() };
};

TEST_F(MacSheetsClientTest, WithoutATokenNothingIsSent)
{
    // Takes any of the three operations and expects the same error case from each.
    const auto expectNotAuthenticated = [](auto call) {
        EXPECT_EQ(expectThrow<SheetsClientError>(call).errorCase(), SheetsClientError::notAuthenticated);
    };
    expectNotAuthenticated([&] { client.listProjects("AB12", false); });
    expectNotAuthenticated([&] { client.checkDuplicate("AB12", "Dell", "SN", "", ""); });
    expectNotAuthenticated([&] { client.upload(payload); });
    // Setting a token first shows that nullopt removes it and does not merely leave an unset one
    // unset.
    client.setBearerToken(QStringLiteral("x"));
    client.setBearerToken(std::nullopt); // clears it again
    expectNotAuthenticated([&] { client.listProjects("AB12", false); });
    // Asked without a path, the gateway lists what reached it on any path, so a request to a wrong
    // address would show up too.
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_TRUE(waits.empty());
}

TEST_F(MacSheetsClientTest, EveryRequestCarriesTheTokenOfItsMoment)
{
    // The token of the current sign-in, changed by the test between requests and, through
    // the back-off, between the attempts of one upload.
    std::mutex mutex;
    std::optional<QString> current = QStringLiteral("tok-a");
    // The lock is held only for the assignment and is free again when signIn returns.
    const auto signIn = [&](std::optional<QString> token) {
        std::lock_guard lock(mutex);
        current = std::move(token);
    };
    GatewayConfig c = config();
    int backoffs = 0;
    std::vector<bool> over;
    c.sleeper = [&](std::chrono::milliseconds, const WaitOver& waitOver) {
        // The first back-off changes the token and the second signs out. signIn must have released
        // the mutex before waitOver() runs, since that looks up the token through the provider,
        // which takes the same mutex; still held, it would deadlock.
        signIn(++backoffs == 1 ? std::optional<QString>(QStringLiteral("tok-b")) : std::nullopt);
        over.push_back(waitOver());
    };
    MacSheetsClient session(c);
    session.setTokenProvider([&] {
        std::lock_guard lock(mutex);
        return current;
    });

    gateway.script("GET", sheets, { FakeReply::json(200, projectsBody), FakeReply::json(200, duplicateBody) });
    session.listProjects("AB12", false);
    signIn(QStringLiteral("tok-c"));
    session.checkDuplicate("AB12", "Dell", "SN", "", "");
    signIn(std::nullopt);
    // This third listing finds no token and is not sent, which is why only two GETs are counted
    // below.
    EXPECT_EQ(expectThrow<SheetsClientError>([&] { session.listProjects("AB12", false); }).errorCase(),
        SheetsClientError::notAuthenticated);
    const auto gets = gateway.requests(sheets);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].header("Authorization"), "Bearer tok-a");
    EXPECT_EQ(gets[1].header("Authorization"), "Bearer tok-c");

    // Signed out during the second back-off of an upload: the wait ends there, the attempts
    // from then on are not sent, and the upload ends with the service's answer. Another token
    // during the first leaves that wait as it was.
    gateway.clearRequests();
    signIn(QStringLiteral("tok-a"));
    // setReply answers every request alike, so a third attempt would be answered and counted. The
    // course is: tok-a gets 503, the first wait brings tok-b, tok-b gets 503, and the second wait
    // ends with the sign-out.
    gateway.setReply("POST", sheets, FakeReply::json(503, "{}"));
    EXPECT_EQ(
        expectThrow<SheetsClientError>([&] { session.upload(payload); }).serverText(), "Sheets returned HTTP 503.");
    const auto posts = gateway.requests(sheets);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].header("Authorization"), "Bearer tok-a");
    EXPECT_EQ(posts[1].header("Authorization"), "Bearer tok-b");
    EXPECT_EQ(backoffs, 2);
    EXPECT_EQ(over, (std::vector<bool> { false, true }));
}

TEST_F(MacSheetsClientTest, ASignOutDuringAnUploadAttemptEndsItWithoutAWaitAndWithTheServicesAnswer)
{
    // Atomic because the responder clears it while upload is still waiting for that very reply.
    std::atomic_bool signedIn = true;
    client.setTokenProvider([&]() -> std::optional<QString> {
        return signedIn ? std::optional<QString>(QString::fromLatin1(token)) : std::nullopt;
    });
    // The attempt after this one could not go out: its wait is not waited either, and the
    // upload ends with what the service said, never as if nobody had been signed in.
    struct Row {
        const char* name;
        FakeReply reply;
        const char* said;
    };
    // Each of these answers would normally lead to another attempt. The busy reply has status 200
    // and no error text, so the client reports it as "BUSY".
    const Row rows[] = {
        { "503", FakeReply::json(503, "{}"), "Sheets returned HTTP 503." },
        { "429", FakeReply::json(429, ""), "Sheets returned HTTP 429." },
        { "busy", FakeReply::json(200, uploadReply(false, true)), "BUSY" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row left the flag cleared. Without this reset the next upload would be
        // refused before anything was sent.
        signedIn = true;
        gateway.clearRequests();
        gateway.setResponder([&](const RecordedRequest&) {
            // Cleared before the reply is handed back, so the client is already signed out when it
            // decides whether to wait.
            signedIn = false;
            return row.reply;
        });
        const auto error = expectThrow<SheetsClientError>([&] { client.upload(payload); });
        EXPECT_EQ(error.errorCase(), SheetsClientError::server);
        EXPECT_EQ(error.serverText(), row.said);
        EXPECT_EQ(gateway.requests(sheets).size(), 1u);
        EXPECT_TRUE(waits.empty());
    }
}

TEST_F(MacSheetsClientTest, ListProjectsSendsTheNormalisedEmpIdAndOnlyTheBearerHeader)
{
    client.setBearerToken(QString::fromLatin1(token));
    gateway.script("GET", sheets, { FakeReply::json(200, projectsBody), FakeReply::json(200, projectsBody) });

    // Spaces and the line break are trimmed and the letters raised: "  ab12 \n" travels as "AB12".
    const SheetsProjectList list = client.listProjects(QStringLiteral("  ab12 \n"), false);
    EXPECT_TRUE(list.ok);
    EXPECT_EQ(list.employeeName, "Jane Doe");
    EXPECT_EQ(list.targetSpreadsheetId, "ss-1");
    EXPECT_EQ(list.projects, QStringList({ "Dell", "HP" }));
    EXPECT_FALSE(list.error);

    // Full Unicode upper-casing, whatever the locale: "ß" becomes "SS".
    client.listProjects(QString::fromUtf8("stra\u00dfe"), true);

    const auto requests = gateway.requests(sheets);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(
        requests[0].query, (Items { { "action", "listProjects" }, { "empId", "AB12" }, { "includeHidden", "false" } }));
    EXPECT_EQ(requests[1].query,
        (Items { { "action", "listProjects" }, { "empId", "STRASSE" }, { "includeHidden", "true" } }));
    // The list is exact, so a header that the HTTP library adds by itself, such as Accept, would
    // fail the test.
    EXPECT_EQ(requests[0].headerNames(), (Names { "authorization", "host" }));
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + token);
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(MacSheetsClientTest, CheckDuplicateSendsItsTextsUntrimmedAndEncoded)
{
    client.setBearerToken(QString::fromLatin1(token));
    gateway.script("GET", sheets, { FakeReply::json(200, duplicateBody) });

    // The texts contain &, +, =, # and ?, which would split or cut the query if sent unencoded.
    // Only the employee ID is normalised, " e7 " to "E7"; the project keeps its outer spaces
    // because it has to match a name as it is stored.
    const SheetsDuplicateResult result = client.checkDuplicate(QStringLiteral(" e7 "), QStringLiteral(" Dell & Co "),
        QStringLiteral("C02+X=1#2"), QString(), QString::fromUtf8("FSN \u00e9/?"));
    EXPECT_TRUE(result.duplicate);
    EXPECT_EQ(result.parsedRowNumber(), 12);

    const auto requests = gateway.requests(sheets);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query,
        (Items { { "action", "checkDuplicate" }, { "assetTag", "" }, { "empId", "E7" }, { "fsnCode", "FSN \u00e9/?" },
            { "projectId", " Dell & Co " }, { "serialNumber", "C02+X=1#2" } }));
    // The empty asset tag still travels as an item of its own.
    EXPECT_NE(requests[0].target.find("assetTag=&"), std::string::npos) << requests[0].target;
}

TEST_F(MacSheetsClientTest, RefusedRepliesOfTheLookups)
{
    client.setBearerToken(QString::fromLatin1(token));
    // The variants start from a valid body and differ only in ok and error, so a failure cannot
    // come from a missing key.
    json refused = json::parse(projectsBody);
    refused["ok"] = false;
    refused["error"] = "EMP_NOT_FOUND";
    json refusedEmpty = refused;
    refusedEmpty["error"] = "";
    json refusedSilently = refused;
    refusedSilently.erase("error");
    json acceptedWithError = json::parse(projectsBody);
    acceptedWithError["error"] = "stale cache";

    // The replies are used in order by the four listings below. A refusal throws only when ok is
    // false and an error text is present; with just one of the two, the record is returned and the
    // caller has to look at it.
    gateway.script("GET", sheets,
        { FakeReply::json(200, refused.dump()), FakeReply::json(200, refusedEmpty.dump()),
            FakeReply::json(200, refusedSilently.dump()), FakeReply::json(200, acceptedWithError.dump()) });
    const auto error = expectThrow<SheetsClientError>([&] { client.listProjects("AB12", false); });
    EXPECT_EQ(error.errorCase(), SheetsClientError::server);
    EXPECT_EQ(error.serverText(), "EMP_NOT_FOUND");
    // The service's code goes in and a sentence for the technician comes out.
    EXPECT_EQ(RecoveryMessages::from(error, QStringLiteral("loading Sheets projects")),
        "The EMP ID was not recognized by Google Sheets. Check the number and reload projects.");
    // An empty error text still counts as an error.
    EXPECT_EQ(expectThrow<SheetsClientError>([&] { client.listProjects("AB12", false); }).serverText(), "");
    EXPECT_FALSE(client.listProjects("AB12", false).ok);
    EXPECT_EQ(client.listProjects("AB12", false).error, "stale cache");

    // The duplicate check follows the same rule for refusals as the listing.
    json duplicateRefused = json::parse(duplicateBody);
    duplicateRefused["ok"] = false;
    duplicateRefused["error"] = "Sheet is locked by another user.";
    gateway.script("GET", sheets, { FakeReply::json(200, duplicateRefused.dump()) });
    EXPECT_EQ(expectThrow<SheetsClientError>([&] { client.checkDuplicate("AB12", "Dell", "SN", "", ""); }).serverText(),
        "Sheet is locked by another user.");
}

TEST_F(MacSheetsClientTest, LookupFailuresAreReportedAtOnceWithoutRetry)
{
    client.setBearerToken(QString::fromLatin1(token));
    struct Row {
        FakeReply reply;
        SheetsClientError::Case errorCase;
        const char* text;
    };
    // The status decides before the body is read: a 503 that says ok is still a failure. A 302 is
    // reported and not followed, so the token does not travel to another host.
    const Row rows[] = {
        { FakeReply::json(401, R"({"error":"expired"})"), SheetsClientError::notAuthenticated, "" },
        { FakeReply::json(503, R"({"ok":true})"), SheetsClientError::server, "Sheets returned HTTP 503." },
        { FakeReply::json(429, ""), SheetsClientError::server, "Sheets returned HTTP 429." },
        { FakeReply::json(404, "<html>not here</html>"), SheetsClientError::server, "Sheets returned HTTP 404." },
        { FakeReply::bare(302).withHeader("Location", "https://elsewhere.example/"), SheetsClientError::server,
            "Sheets returned HTTP 302." },
    };
    for (const auto& row : rows) {
        gateway.clearRequests();
        gateway.script("GET", sheets, { row.reply });
        const auto error = expectThrow<SheetsClientError>([&] { client.listProjects("AB12", false); });
        EXPECT_EQ(error.errorCase(), row.errorCase) << row.reply.status;
        EXPECT_EQ(error.serverText(), row.text);
        // One request each, even for 503 and 429, which an upload would try again.
        EXPECT_EQ(gateway.requests().size(), 1u) << row.reply.status;
    }
    // The waits are not cleared between rows, so this one check covers the whole table.
    EXPECT_TRUE(waits.empty());
}

TEST_F(MacSheetsClientTest, LookupRepliesThatAreNotTheirRecordFailToDecode)
{
    client.setBearerToken(QString::fromLatin1(token));
    // These fail at different stages: text that is no JSON, JSON that is no object, a missing key,
    // null in place of a list, and a text in place of a boolean. The string "true" is not
    // converted.
    const char* const bodies[] = {
        "",
        "not json",
        "[]",
        R"({"ok":true,"empId":"AB12","employeeName":"J","projects":[]})", // no spreadsheet
        R"({"ok":true,"empId":"AB12","employeeName":"J","targetSpreadsheetId":"s","projects":null})",
        R"({"ok":"true","empId":"AB12","employeeName":"J","targetSpreadsheetId":"s","projects":[]})",
    };
    for (const char* body : bodies) {
        gateway.script("GET", sheets, { FakeReply::json(200, body) });
        const auto error = expectThrow<GatewayDecodingError>([&] { client.listProjects("AB12", false); });
        // Worded for the technician without quoting the reply.
        const QString sentence = RecoveryMessages::from(error, QStringLiteral("loading Sheets projects"));
        EXPECT_FALSE(sentence.isEmpty());
        EXPECT_FALSE(sentence.contains(QLatin1String(token)));
    }
}

TEST_F(MacSheetsClientTest, NetworkFailuresPassThroughAndAreWordedByTheCatalogue)
{
    GatewayConfig closed = config();
    // Nothing listens on this local port, so the connection is refused at once and the test does
    // not have to wait for a timeout.
    closed.rootUrl = QStringLiteral("https://127.0.0.1:1/");
    MacSheetsClient offline(closed);
    offline.setBearerToken(QString::fromLatin1(token));
    const auto error = expectThrow<NetworkError>([&] { offline.listProjects("AB12", false); });
    EXPECT_EQ(error.kind(), NetworkError::cannotConnect);
    // The action passed in is worked into the sentence after "try", so it has to be worded as
    // "loading ...".
    EXPECT_EQ(RecoveryMessages::from(error, QStringLiteral("loading Sheets projects")),
        "Network connection unavailable. Check the Mac's connection and try loading Sheets projects again.");

    // A server whose certificate this client does not trust.
    GatewayConfig untrusting = config();
    // Without the CA file the client has no reason to trust the certificate of the fake gateway,
    // and the handshake fails before the request is sent.
    untrusting.caFile.clear();
    MacSheetsClient wary(untrusting);
    wary.setBearerToken(QString::fromLatin1(token));
    EXPECT_EQ(expectThrow<NetworkError>([&] { wary.listProjects("AB12", false); }).kind(),
        NetworkError::serverCertificateUntrusted);
    // Neither client got through: one called a closed port and the other stopped in the handshake.
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(MacSheetsClientTest, UploadPostsTheSameCompactBytesWithItsTwoHeaders)
{
    // An empty token is still a token: it is sent, and the gateway judges it.
    client.setBearerToken(QString());
    gateway.script("POST", sheets, { FakeReply::json(200, uploadReply(true)) });
    client.upload(payload);
    // Only the start of the header is compared, so the space after "Bearer" may be lost in transit
    // when no token follows it.
    EXPECT_EQ(gateway.requests(sheets).at(0).header("Authorization").value_or("").rfind("Bearer", 0), 0u);
    gateway.clearRequests();

    client.setBearerToken(QString::fromLatin1(token));
    // The second reply says ok and busy together. Busy wins, so a third attempt is made, and only
    // that one gives the result.
    gateway.script("POST", sheets,
        { FakeReply::json(503, "{}"), FakeReply::json(200, uploadReply(true, true, false, 2500)),
            FakeReply::json(200, uploadReply(true)) });
    const SheetsUploadResult result = client.upload(payload);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.parsedRowNumber(), 41);

    const auto requests = gateway.requests(sheets);
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, sheets);
        EXPECT_EQ(request.headerNames(), (Names { "authorization", "content-length", "content-type", "host" }));
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + token);
        // A retry must repeat the body byte for byte, so that the service sees one and the same
        // upload.
        EXPECT_EQ(request.body, requests[0].body);
    }
    EXPECT_EQ(json::parse(requests[0].body), payload);
    // No blank or line break anywhere means that the JSON was written without indentation.
    EXPECT_EQ(requests[0].body.find_first_of(" \n"), std::string::npos);
    ASSERT_EQ(waits.size(), 2u);
    // The first delay is 700 ms plus a jitter that the bounds put between 100 and 450 ms, hence
    // 800 to 1150. For the second, the 2500 ms asked for by the server take the place of the
    // doubled base of 1400.
    EXPECT_GE(waits[0], 800);
    EXPECT_LE(waits[0], 1150);
    EXPECT_GE(waits[1], 2600); // the server's own delay from the busy reply
    EXPECT_LE(waits[1], 2950);
}

TEST_F(MacSheetsClientTest, AnUnwritablePayloadFailsBeforeAnyRequest)
{
    client.setBearerToken(QString::fromLatin1(token));
    json broken = payload;
    // nlohmann::json writes NaN as null without an error, so the client has to look for it before
    // writing. Placed inside a list, it also shows that the search goes below the top level.
    broken["notes"] = json::array({ std::numeric_limits<double>::quiet_NaN() });
    expectThrow<JsonWriteError>([&] { client.upload(broken); });
    broken = payload;
    // These two bytes are not valid UTF-8, which JSON text has to be.
    broken["techName"] = std::string("\xff\xfe");
    expectThrow<JsonWriteError>([&] { client.upload(broken); });
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_TRUE(waits.empty());
}

TEST_F(MacSheetsClientTest, UploadRetriesEndWithTheRightError)
{
    client.setBearerToken(QString::fromLatin1(token));
    struct Row {
        // minWait and maxWait bound the sum of the waits in milliseconds. check runs last and
        // looks at what was returned or thrown.
        const char* name;
        std::vector<FakeReply> replies;
        size_t requests;
        size_t waits;
        long long minWait, maxWait;
        std::function<void()> check;
    };
    // Six copies, one for each attempt that an upload may make.
    const auto allOf = [](FakeReply reply) { return std::vector<FakeReply>(6, reply); };
    SheetsUploadResult returned;
    std::exception_ptr thrown;
    // Gives the error case as a number, or -1 for an exception of another type. It needs thrown to
    // be set, since rethrowing a null pointer is undefined.
    const auto caseOf = [&] {
        try {
            std::rethrow_exception(thrown);
        } catch (const SheetsClientError& e) {
            return int(e.errorCase());
        } catch (...) {
            return -1;
        }
    };
    // With the least jitter, six waits come to 800 + 1500 + 2900 + 5700 + 10100 + 10100 = 31100
    // ms, and 350 ms more for each gives 33200. The row with busy 503 bodies asks for 99999 ms
    // each time; were those bodies read, the sum would be far above that bound.
    Row rows[] = {
        { "every attempt 429", allOf(FakeReply::json(429, "")), 6, 6, 31100, 33200,
            [&] { EXPECT_EQ(caseOf(), SheetsClientError::invalidResponse); } },
        { "every attempt 503, busy bodies not read", allOf(FakeReply::json(503, uploadReply(true, true, true, 99999))),
            6, 6, 31100, 33200, [&] { EXPECT_EQ(caseOf(), SheetsClientError::invalidResponse); } },
        { "every attempt busy", allOf(FakeReply::json(200, uploadReply(false, true))), 6, 6, 31100, 33200,
            [&] { EXPECT_EQ(caseOf(), SheetsClientError::invalidResponse); } },
        // Only 429, 503 and busy or retryable replies prove that the service did not act.
        { "a 401 ends the upload at once", { FakeReply::json(401, "{}") }, 1, 0, 0, 0,
            [&] { EXPECT_EQ(caseOf(), SheetsClientError::notAuthenticated); } },
        { "a 502 after a 429 ends the upload at once", { FakeReply::json(429, ""), FakeReply::json(502, "") }, 2, 1,
            800, 1150,
            [&] {
                // Looks at the text as well, to show that the error tells of the final 502 and not
                // of the 429 before it.
                try {
                    std::rethrow_exception(thrown);
                } catch (const SheetsClientError& e) {
                    EXPECT_EQ(e.serverText(), "Sheets returned HTTP 502.");
                }
            } },
        { "refused without busy is returned at once", { FakeReply::json(200, uploadReply(false)) }, 1, 0, 0, 0,
            [&] {
                // A plain refusal is an answer, not a failure, so the caller gets the record and
                // must look at ok.
                EXPECT_FALSE(thrown);
                EXPECT_FALSE(returned.ok);
            } },
        { "busy with a negative delay waits the exponential base",
            { FakeReply::json(200, uploadReply(false, false, true, -5)), FakeReply::json(200, uploadReply(true)) }, 2,
            1, 800, 1150, [&] { EXPECT_TRUE(returned.ok); } },
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.clearRequests();
        waits.clear();
        // The checks capture thrown and returned by reference, so what is left from the row before
        // would be taken for the result of this one.
        thrown = nullptr;
        returned = {};
        gateway.script("POST", sheets, row.replies);
        try {
            returned = client.upload(payload);
        } catch (...) {
            // Any exception type is kept, so the counts below are checked before the row judges
            // the error.
            thrown = std::current_exception();
        }
        EXPECT_EQ(gateway.requests(sheets).size(), row.requests);
        EXPECT_EQ(waits.size(), row.waits);
        EXPECT_GE(totalWait(), row.minWait);
        EXPECT_LE(totalWait(), row.maxWait);
        row.check();
    }
}

TEST_F(MacSheetsClientTest, AnUploadThatMayHaveReachedTheServiceIsNotSentAgain)
{
    // A service that stays silent holds the upload for one attempt's limit, not six.
    GatewayConfig impatient = config();
    // Bounds the silent row to about one second of real time. This is a true network wait, which
    // the recorded sleeper does not shorten.
    impatient.idleTimeout = std::chrono::seconds(1);
    MacSheetsClient waitsBriefly(impatient);
    waitsBriefly.setBearerToken(QString::fromLatin1(token));
    client.setBearerToken(QString::fromLatin1(token));

    const QString timedOut = QStringLiteral("The connection timed out during uploading to Sheets. Verify whether the "
                                            "action completed before retrying.");
    const QString unreadable = QStringLiteral("Google Sheets returned an unreadable result. No upload was confirmed.");
    // One reply is held back after the request has been taken, the other breaks off part of the
    // way through. In both cases the service has the upload, and the client cannot know whether it
    // acted.
    FakeReply silent = FakeReply::json(200, uploadReply(true));
    silent.stallUntilStopped = true;
    FakeReply hungUp = FakeReply::json(200, uploadReply(true));
    hungUp.silentAfter = 10;
    hungUp.hangUp = true;
    struct Row {
        const char* name;
        FakeReply reply;
        QString sentence;
        // The row picks its client, since only the silent reply needs the short limit.
        const MacSheetsClient& uploader;
    };
    // The first two rows end in the same sentence because both leave the outcome open. The last
    // two did get an answer with a 2xx status, so there the technician is told that the result was
    // unreadable.
    const Row rows[] = {
        { "accepted and never answered", silent, timedOut, waitsBriefly },
        { "connection lost after sending", hungUp, timedOut, client },
        { "2xx reply without its keys", FakeReply::json(200, R"({"ok":true})"), unreadable, client },
        { "2xx reply that is not JSON", FakeReply::json(201, "<html>done</html>"), unreadable, client },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.clearRequests();
        waits.clear();
        gateway.script("POST", sheets, { row.reply });
        std::exception_ptr thrown;
        try {
            row.uploader.upload(payload);
        } catch (...) {
            thrown = std::current_exception();
        }
        // Stops here when nothing was thrown, because there would be no exception to word.
        ASSERT_TRUE(thrown);
        EXPECT_EQ(RecoveryMessages::from(thrown, QStringLiteral("uploading to Sheets")), row.sentence);
        EXPECT_EQ(gateway.requests(sheets).size(), 1u);
        EXPECT_TRUE(waits.empty());
    }
}

TEST_F(MacSheetsClientTest, AnUploadThatCannotHaveReachedTheServiceIsRetried)
{
    // The service's certificate is not trusted: the request never leaves the handshake.
    GatewayConfig untrusting = config();
    untrusting.caFile.clear();
    MacSheetsClient wary(untrusting);
    wary.setBearerToken(QString::fromLatin1(token));
    EXPECT_EQ(
        expectThrow<NetworkError>([&] { wary.upload(payload); }).kind(), NetworkError::serverCertificateUntrusted);
    EXPECT_TRUE(gateway.requests().empty());
    // Five waits lie between six attempts, and the last failure is thrown without another. A
    // series of 429 replies differs: it also waits after its sixth attempt.
    EXPECT_EQ(waits.size(), 5u);

    // Nothing listens at first; the second attempt reaches the gateway.
    struct FirstToAClosedPort final : HttpTransport {
        // Passes on the requests once their address is settled, and must be set before the first
        // send.
        std::shared_ptr<HttpTransport> real;
        int calls = 0;
        // The request is constant, so the address is changed in a copy. calls++ yields the count
        // before this call, so only the first request goes to the closed port.
        HttpResponse send(const HttpRequest& request, const std::atomic_bool* cancel) override
        {
            HttpRequest sent = request;
            if (calls++ == 0)
                sent.url = QStringLiteral("https://127.0.0.1:1/sheets");
            return real->send(sent, cancel);
        }
    };
    // Shared ownership lets the test read the number of calls after the client has taken the
    // transport.
    auto flaky = std::make_shared<FirstToAClosedPort>();
    flaky->real = makeCurlTransport(config());
    MacSheetsClient retrying(config(), flaky);
    retrying.setBearerToken(QString::fromLatin1(token));
    gateway.script("POST", sheets, { FakeReply::json(200, uploadReply(true)) });
    // The untrusted upload above left five waits behind.
    waits.clear();

    EXPECT_TRUE(retrying.upload(payload).ok);
    // Two calls to the transport but one request at the gateway: the first was lost before it
    // reached any service.
    EXPECT_EQ(flaky->calls, 2);
    EXPECT_EQ(gateway.requests(sheets).size(), 1u);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_GE(waits[0], 800);
    EXPECT_LE(waits[0], 1150);
}

TEST_F(MacSheetsClientTest, CancelledUploadIsNotSentAgain)
{
    std::atomic_bool cancel { false };
    GatewayConfig cancelling = config();
    // over() is asked before and after the flag changes, which shows that it reads the flag afresh
    // and that a real sleeper could stop early.
    cancelling.sleeper = [&](std::chrono::milliseconds wait, const WaitOver& over) {
        waits.push_back(wait.count());
        EXPECT_FALSE(over());
        cancel = true; // the technician gives up during the first wait
        EXPECT_TRUE(over());
    };
    MacSheetsClient cancellable(cancelling);
    cancellable.setBearerToken(QString::fromLatin1(token));
    gateway.setReply("POST", sheets, FakeReply::json(429, ""));

    // Cancelling ends in an error of its own and not in the 429, unlike a sign-out during a wait,
    // which ends with the service's answer.
    EXPECT_EQ(expectThrow<NetworkError>([&] { cancellable.upload(payload, &cancel); }).kind(), NetworkError::cancelled);
    EXPECT_EQ(gateway.requests(sheets).size(), 1u);
    EXPECT_EQ(waits.size(), 1u);

    // Cancelled before it starts: nothing is sent at all.
    gateway.clearRequests();
    // The flag is still set from the first upload. Both an upload and a lookup must look at it
    // before they open a connection.
    EXPECT_EQ(expectThrow<NetworkError>([&] { cancellable.upload(payload, &cancel); }).kind(), NetworkError::cancelled);
    EXPECT_EQ(expectThrow<NetworkError>([&] { cancellable.listProjects("AB12", false, &cancel); }).kind(),
        NetworkError::cancelled);
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(MacSheetsClientTest, CancelEndsATransferInFlight)
{
    client.setBearerToken(QString::fromLatin1(token));
    FakeReply stalled = FakeReply::json(200, projectsBody);
    // The reply is held back, so only the cancel flag can end the transfer within the test's time.
    stalled.stallUntilStopped = true;
    gateway.setReply("GET", sheets, stalled);
    std::atomic_bool cancel { false };
    bool sent = false;
    std::thread canceller([&] {
        // Waiting until the request has been recorded makes sure that the cancel meets a running
        // transfer. The flag is set even if the poll gives up, so the listing below still ends and
        // the test can report what happened.
        sent = Testing::pollUntil([&] { return !gateway.requests(sheets).empty(); });
        cancel = true;
    });
    EXPECT_EQ(expectThrow<NetworkError>([&] { client.listProjects("AB12", false, &cancel); }).kind(),
        NetworkError::cancelled);
    // sent is a plain bool written by the other thread, so it may be read only after the join.
    canceller.join();
    EXPECT_TRUE(sent) << "the listing never reached the gateway";
}

TEST(MacSheetsClientBackoff, DelayFollowsTheServerUpToAMinuteOrDoublesUpToTenSeconds)
{
    struct Row {
        int attempt;
        qint64 retryAfterMs;
        qint64 jitter;
        qint64 expected;
    };
    // Without a positive server delay the base is 700 ms doubled per attempt and held to 10000:
    // attempt 3 gives 5600 + 100 = 5700, while attempt 4 would give 11200 and is cut to 10000 +
    // 100. A server delay replaces that base whatever the attempt. Jitter is added after the cap,
    // so results may exceed it, and capping first keeps the largest 64-bit delay from overflowing.
    const Row rows[] = {
        { 0, 0, 100, 800 },
        { 0, 0, 450, 1150 },
        { 1, 0, 100, 1500 },
        { 2, -1, 100, 2900 },
        { 3, 0, 100, 5700 },
        { 4, 0, 100, 10100 },
        { 5, 0, 450, 10450 },
        { 0, 2500, 100, 2600 },
        { 5, 2500, 450, 2950 },
        { 3, 60000, 100, 60100 },
        // The server's delay is capped at a minute, however long it asks for.
        { 3, 60001, 100, 60100 },
        { 0, 10'000'000'000, 450, 60450 },
        { 0, std::numeric_limits<qint64>::max(), 450, 60450 },
    };
    for (const auto& row : rows)
        EXPECT_EQ(MacSheetsClient::backoffDelay(row.attempt, row.retryAfterMs, row.jitter).count(), row.expected)
            << row.attempt << " " << row.retryAfterMs;
}

TEST(MacSheetsClientEndpoint, IsTheGatewayRootsSheets)
{
    GatewayConfig config;
    config.rootUrl = QStringLiteral("https://gateway.example/base/");
    // The path is appended to the root as it stands, so the root has to end in a slash; "base" is
    // kept.
    EXPECT_EQ(MacSheetsClient(config).endpoint(), "https://gateway.example/base/sheets");
    const GatewayConfig defaults = MacSheetsClient::defaultConfig();
    // The limit for the whole request is longer than the idle limit, so a service that falls
    // silent from the start meets the idle limit first.
    EXPECT_EQ(defaults.idleTimeout, std::chrono::seconds(90));
    EXPECT_EQ(defaults.requestTimeout, std::chrono::seconds(100));
    // A client built without arguments must use this same default configuration.
    EXPECT_EQ(MacSheetsClient().endpoint(), defaults.rootUrl + QStringLiteral("sheets"));
}
