/*
 * Runs MacOrvekApiClient against a scripted fake gateway and checks both what the client returns
 * or throws and what reached the wire. A test queues replies per method and path with
 * gateway.script, calls the client, then reads the recorded requests back. Queued replies,
 * recorded requests and recorded waits carry over between the steps of a test, so steps that count
 * them clear them first or leave nothing behind. The unit calls throw notSignedIn without a
 * session, so their tests sign in before the main checks. Tests that need other limits or another
 * sleeper build their own client from an altered config(). The last test checks the real sleeper
 * alone.
 */
#include "ExpectThrow.h"
#include "GatewayTestSupport.h"
#include "Patience.h"

#include <QString>

#include <atomic>
#include <thread>
#include <vector>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using json = nlohmann::json;
using Names = std::vector<std::string>;

namespace {

// Used both to script replies and to filter recorded requests, so each must match the path the
// client calls; otherwise the scripted reply is never picked up and the filtered list stays empty.
const std::string login = "/api/v1/auth/login";
const std::string logoutPath = "/api/v1/auth/logout";
const std::string options = "/api/v1/units/creation-options";
const std::string resolvePath = "/api/v1/units/resolve";
const std::string commitPath = "/api/v1/units/commit";

// Tests compare the sent body with unitBody.dump() byte for byte. The default nlohmann object
// sorts its keys, so the dump starts with lot_id although submission_id is written first here.
const json unitBody = { { "submission_id", "0c0f5a55-2c1d-4b1e-9e55-111111111111" }, { "lot_id", 42 } };

} // namespace

class MacOrvekApiClientTest : public GatewayFixture { };

// A probe counts as reachable only if the status is 200 and the body is an object whose ok is the
// boolean true. So 503 with ok true fails on the status, and 200 with the string "true" fails on
// the type. Failures come back as false, not as an exception.
TEST_F(MacOrvekApiClientTest, HealthIsReachableOnlyForStatus200WithBooleanOk)
{
    struct Row {
        FakeReply reply;
        bool reachable;
    };
    const Row rows[] = {
        { FakeReply::json(200, R"({"ok":true,"version":"1"})"), true },
        { FakeReply::json(200, R"({"ok":"true"})"), false },
        { FakeReply::json(200, R"({"ok":false})"), false },
        { FakeReply::json(200, R"({})"), false },
        { FakeReply::json(200, "ok"), false },
        { FakeReply::json(200, "[true]"), false },
        { FakeReply::json(204, ""), false },
        { FakeReply::json(503, R"({"ok":true})"), false },
        { FakeReply::bare(302).withHeader("Location", "/elsewhere"), false },
    };
    // With a token in the session, the missing Authorization header below shows that the probe
    // leaves it out, not that there was none to send. The total count further down expects only
    // probes, so signIn must leave no recorded request of its own.
    signIn();
    for (const auto& row : rows) {
        gateway.script("GET", "/health", { row.reply });
        EXPECT_EQ(client.isReachable(), row.reachable) << row.reply.status << " " << row.reply.body;
    }
    // The probe carries nothing of the client's own, and never the token.
    for (const auto& request : gateway.requests("/health")) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_FALSE(request.header("Authorization"));
        EXPECT_FALSE(request.header("Content-Type"));
        EXPECT_NE(request.header("Accept"), "application/json");
    }
    // Counts requests to any path, not just /health: following the 302 to /elsewhere would add one
    // and fail here.
    EXPECT_EQ(gateway.requests().size(), std::size(rows));

    // Covers the case of no HTTP reply at all. Nothing is expected to listen on port 1, and the
    // failed connection must also turn into false.
    GatewayConfig closed = config();
    closed.rootUrl = "https://127.0.0.1:1/";
    EXPECT_FALSE(MacOrvekApiClient(closed).isReachable());
}

// The last argument of login selects the field the credential travels in: false sends it as
// password, true as pin. Only the identifier is trimmed, so "  jdoe\n" goes out as "jdoe" while
// the blanks around the password stay, since they may be part of it.
TEST_F(MacOrvekApiClientTest, LoginSendsTrimmedIdentifierAndCredentialAsTypedAndStoresTheReply)
{
    EXPECT_FALSE(client.isSignedIn());
    EXPECT_FALSE(client.brokerToken());
    gateway.script("POST", login, { FakeReply::json(200, loginReplyBody) });

    const OrvekLoginResponse reply = client.login("  jdoe\n", "  pass word ", false);
    EXPECT_EQ(reply.user.displayName(), "Jane");
    EXPECT_TRUE(client.isSignedIn());
    EXPECT_EQ(client.brokerToken(), "tok-123");

    const auto requests = gateway.requests(login);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // Compares the complete set of header names, so any extra header the client or its HTTP stack
    // starts to send fails here, not just the ones checked by name.
    EXPECT_EQ(requests[0].headerNames(), (Names { "accept", "content-length", "content-type", "host" }));
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(requests[0].body), (json { { "identifier", "jdoe" }, { "password", "  pass word " } }));

    // A second sign-in while signed in still sends no Authorization; cookies are never kept.
    gateway.script("POST", login, { FakeReply::json(200, loginReplyBody).withHeader("Set-Cookie", "sid=abc; Secure") });
    // An empty password is sent to the gateway like any other, whereas an empty PIN is refused
    // locally with invalidPin.
    client.login("jdoe", "", false);
    EXPECT_FALSE(gateway.requests(login).back().header("Authorization"));
    // The cookie arrived with the previous reply, so only a request made after it can show whether
    // it was kept.
    gateway.script("POST", login, { FakeReply::json(200, loginReplyBody) });
    client.login("jdoe", "", false);
    EXPECT_FALSE(gateway.requests(login).back().header("Cookie"));
}

// A PIN must be exactly six characters, each a Unicode decimal digit. Digits of other scripts pass
// and are sent as typed, not converted to ASCII.
TEST_F(MacOrvekApiClientTest, PinModeChecksSixDecimalDigitsBeforeSendingAnything)
{
    const char* const valid[] = { "123456", "\u0661\u0662\u0663\u0664\u0665\u0666" /* Arabic-Indic */ };
    for (const char* pin : valid) {
        gateway.script("POST", login, { FakeReply::json(200, loginReplyBody) });
        client.login("jdoe", QString::fromUtf8(pin), true);
        EXPECT_EQ(
            json::parse(gateway.requests(login).back().body), (json { { "identifier", "jdoe" }, { "pin", pin } }));
    }
    // Drops the two accepted sign-ins so that the empty check after the loop speaks only for the
    // refused PINs.
    gateway.clearRequests();
    // The PIN is not trimmed: "123456 " has seven characters, and " 12345" has six but one is a
    // blank. The fraction, the superscript and the Roman numeral have a numeric value without
    // being decimal digits, so a looser "is a number" test would let them through.
    const char* const invalid[]
        = { "12345", "1234567", "12345a", "123456 ", " 12345", "12345\u00bd", "12345\u00b2", "12345\u2163", "" };
    for (const char* pin : invalid) {
        const auto error = expectThrow<OrvekClientError>([&] { client.login("jdoe", QString::fromUtf8(pin), true); });
        EXPECT_EQ(error.errorCase(), OrvekClientError::invalidPin) << pin;
    }
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_EQ(client.brokerToken(), "tok-123"); // the earlier sign-in stays
}

// The tool's source is compared without regard to case. A reply that names no source, because the
// tool, the source or its text is missing, is accepted; one that names a foreign source is refused
// even though the gateway answered 200.
TEST_F(MacOrvekApiClientTest, ToolIdentityIsCheckedAndARefusedSignInKeepsTheEarlierOne)
{
    const json base = json::parse(loginReplyBody);
    // Builds a login reply with its own token. A null tool removes the key altogether, which is a
    // different case from the empty object.
    const auto withTool = [&](const json* tool, const char* token) {
        json reply = base;
        reply["access_token"] = token;
        if (tool)
            reply["tool"] = *tool;
        else
            reply.erase("tool");
        return FakeReply::json(200, reply.dump());
    };
    const json upper = { { "source", "VARNELO" } }, bridge = { { "source", "Varnelo-Mac-Bridge" } },
               empty = json::object(), blank = { { "source", "" } }, foreign = { { "source", "other-tool" } };
    struct Row {
        const json* tool;
        bool accepted;
    };
    // The refused row has to stay last. The five accepted rows store tok-1 to tok-5, so after the
    // sixth reply, which carries tok-6, the client must still hold tok-5. Adding or moving rows
    // changes that expected token.
    const Row rows[] = { { &upper, true }, { &bridge, true }, { &empty, true }, { &blank, true }, { nullptr, true },
        { &foreign, false } };
    int n = 0;
    for (const auto& row : rows) {
        const std::string token = "tok-" + std::to_string(++n);
        gateway.script("POST", login, { withTool(row.tool, token.c_str()) });
        if (row.accepted) {
            client.login("jdoe", "pw", false);
            EXPECT_EQ(client.brokerToken(), QString::fromStdString(token));
        } else {
            const auto error = expectThrow<OrvekClientError>([&] { client.login("jdoe", "pw", false); });
            EXPECT_EQ(error.errorCase(), OrvekClientError::wrongToolSource);
            EXPECT_EQ(client.brokerToken(), "tok-5");
        }
    }
}

// Covers a sign-in refused by the gateway and three 200 replies that cannot be used, and checks
// that neither the session nor the error texts suffer from them.
TEST_F(MacOrvekApiClientTest, FailedSignInsLeaveTheSessionAndNeverShowTheCredential)
{
    // Gives the client a session to lose; tok-123 must still be there after the four failures.
    signIn();
    const std::string secret = "s3cret-Passw0rd";
    // Consumed in order. The 401 becomes an OrvekApiError; an object lacking the other login
    // fields, an HTML page and an empty body each become a GatewayDecodingError in the loop below.
    gateway.script("POST", login,
        { FakeReply::json(401, R"({"error":{"code":"INVALID_CREDENTIALS","message":"Wrong password."}})"),
            FakeReply::json(200, R"({"access_token":"x"})"), FakeReply::json(200, "<html></html>"),
            FakeReply::bare(200) });
    const auto api = expectThrow<OrvekApiError>([&] { client.login("jdoe", QString::fromStdString(secret), false); });
    EXPECT_EQ(api.statusCode(), 401);
    EXPECT_EQ(api.code(), "INVALID_CREDENTIALS");
    EXPECT_EQ(api.message(), "Wrong password.");
    for (int i = 0; i < 3; ++i) {
        const auto decoding
            = expectThrow<GatewayDecodingError>([&] { client.login("jdoe", QString::fromStdString(secret), false); });
        // indexOf gives -1 when the text is absent. Both the credential just typed and the token
        // already held must stay out of the message.
        EXPECT_EQ(decoding.description().indexOf(QString::fromStdString(secret)), -1);
        EXPECT_EQ(decoding.description().indexOf("tok-123"), -1);
    }
    EXPECT_EQ(client.brokerToken(), "tok-123");
    EXPECT_EQ(QString::fromUtf8(api.what()).indexOf(QString::fromStdString(secret)), -1);
}

// Signing out never depends on the gateway's answer: the session ends whether it replies with 500
// or cannot be reached, and logout does not throw in either case.
TEST_F(MacOrvekApiClientTest, LogoutTellsTheGatewayWhenSignedInAndAlwaysEndsSignedOut)
{
    // Without a session there is no token to revoke, so logout returns without sending anything.
    client.logout();
    EXPECT_TRUE(gateway.requests().empty());

    signIn();
    gateway.script("POST", logoutPath, { FakeReply::json(500, "oops") });
    client.logout();
    EXPECT_FALSE(client.isSignedIn());
    const auto requests = gateway.requests(logoutPath);
    ASSERT_EQ(requests.size(), 1u);
    // The POST has no body, hence no Content-Type, but it still states a Content-Length of 0.
    EXPECT_EQ(requests[0].headerNames(), (Names { "accept", "authorization", "content-length", "host" }));
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(requests[0].header("Content-Length"), "0");
    EXPECT_TRUE(requests[0].body.empty());

    // Gateway gone: still signed out.
    signIn();
    // Comes last in the test because the gateway can answer nothing after it is stopped.
    gateway.stop();
    client.logout();
    EXPECT_FALSE(client.isSignedIn());
    EXPECT_FALSE(client.brokerToken());
}

TEST_F(MacOrvekApiClientTest, CreationOptionsNeedsTheSignInAndDecodesStrictly)
{
    EXPECT_EQ(
        expectThrow<OrvekClientError>([&] { client.creationOptions(); }).errorCase(), OrvekClientError::notSignedIn);
    EXPECT_TRUE(gateway.requests().empty());

    signIn();
    // The replies differ in the type of the flag: false decodes, while the number 1 in the same
    // place must raise a decoding error and not be converted to true.
    gateway.script("GET", options,
        { FakeReply::json(200, R"({"lots":[{"lot_id":1,"name":"A","allow_duplicate_match_unit_assumption":false}],
                                            "unit_categories":[{"config_value_id":3,"label":"Laptop"}]})"),
            FakeReply::json(200, R"({"lots":[{"lot_id":1,"name":"A","allow_duplicate_match_unit_assumption":1}],
                                            "unit_categories":[]})") });
    const OrvekCreationOptions got = client.creationOptions();
    ASSERT_EQ(got.lots.size(), 1);
    EXPECT_EQ(got.unitCategories[0].label, "Laptop");
    const auto requests = gateway.requests(options);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // A GET without a body, so neither Content-Type nor Content-Length may appear.
    EXPECT_EQ(requests[0].headerNames(), (Names { "accept", "authorization", "host" }));
    EXPECT_EQ(requests[0].header("Accept"), "application/json");

    expectThrow<GatewayDecodingError>([&] { client.creationOptions(); });
}

// Checks how an OrvekApiError is filled from status, body and Retry-After header. A field of the
// wrong type counts as absent, and message and retryable then fall back from the error object to
// the top level. The code does not: beside an error object, a top-level code is ignored.
TEST_F(MacOrvekApiClientTest, ErrorRepliesAreReadFromTheErrorObjectThenTheTopLevel)
{
    signIn();
    struct Row {
        const char* name;
        FakeReply reply;
        std::optional<QString> code;
        QString message;
        bool retryable;
        // Milliseconds. The body's value must be a whole number, so 2.0 gives 2 and 1.5 gives
        // nothing. The header counts in seconds and may have a fraction: "1.5" gives 1500. A
        // negative header gives 0, while a date or a huge number gives no delay.
        std::optional<qint64> retryAfterMs;
    };
    // Pairs a body with a Retry-After header. In the "body delay wins" row the header's 10 would
    // mean 10000 ms, yet the body's 1500 is expected.
    const auto withHeader = [](int status, std::string body, std::string retryAfter) {
        return FakeReply::json(status, std::move(body)).withHeader("Retry-After", std::move(retryAfter));
    };
    // Where the body gives no retryable flag, the status decides: 429 and 503 are retryable, 302,
    // 400, 500 and 502 are not. A flag in the body overrides this, as in "top-level only", where a
    // 429 is marked false. The standard "returned HTTP" text stands in only for an absent message;
    // an empty string is present and is kept.
    const Row rows[] = {
        { "503 empty", FakeReply::bare(503), std::nullopt, "Varnelo backend returned HTTP 503.", true, std::nullopt },
        { "429 empty", FakeReply::bare(429), std::nullopt, "Varnelo backend returned HTTP 429.", true, std::nullopt },
        { "500 empty", FakeReply::bare(500), std::nullopt, "Varnelo backend returned HTTP 500.", false, std::nullopt },
        { "302", FakeReply::bare(302).withHeader("Location", "/api/v1/units/commit"), std::nullopt,
            "Varnelo backend returned HTTP 302.", false, std::nullopt },
        { "not JSON", FakeReply::json(502, "<html>Bad gateway</html>"), std::nullopt,
            "Varnelo backend returned HTTP 502.", false, std::nullopt },
        { "array", FakeReply::json(503, "[]"), std::nullopt, "Varnelo backend returned HTTP 503.", true, std::nullopt },
        { "error object with top-level retryable",
            FakeReply::json(404, R"({"error":{"code":"LOT_NOT_FOUND","message":"No lot."},"retryable":false})"),
            QString("LOT_NOT_FOUND"), "No lot.", false, std::nullopt },
        { "top-level code ignored beside an error object",
            FakeReply::json(400, R"({"error":{"message":"Bad."},"code":"TOP"})"), std::nullopt, "Bad.", false,
            std::nullopt },
        { "error as a string", FakeReply::json(400, R"({"error":"boom","code":"TOP","message":"Top."})"),
            QString("TOP"), "Top.", false, std::nullopt },
        { "top-level only", FakeReply::json(429, R"({"code":"BUSY","retryable":false,"retryAfterMs":2500})"),
            QString("BUSY"), "Varnelo backend returned HTTP 429.", false, 2500 },
        { "empty message taken", FakeReply::json(400, R"({"error":{"message":""}})"), std::nullopt, "", false,
            std::nullopt },
        { "wrong types count as absent",
            FakeReply::json(400, R"({"error":{"code":5,"message":7,"retryable":"true","retryAfterMs":"9"},
                                 "message":"Outer.","retryable":true,"retryAfterMs":1.5})"),
            std::nullopt, "Outer.", true, std::nullopt },
        { "whole float delay", FakeReply::json(503, R"({"retryAfterMs":2.0})"), std::nullopt,
            "Varnelo backend returned HTTP 503.", true, 2 },
        { "body delay wins", withHeader(503, R"({"error":{"retryAfterMs":1500}})", "10"), std::nullopt,
            "Varnelo backend returned HTTP 503.", true, 1500 },
        { "header 2", withHeader(503, "", "2"), std::nullopt, "Varnelo backend returned HTTP 503.", true, 2000 },
        { "header 1.5", withHeader(503, "", "1.5"), std::nullopt, "Varnelo backend returned HTTP 503.", true, 1500 },
        { "header -3", withHeader(503, "", "-3"), std::nullopt, "Varnelo backend returned HTTP 503.", true, 0 },
        { "header date", withHeader(503, "", "Wed, 21 Oct 2026 07:28:00 GMT"), std::nullopt,
            "Varnelo backend returned HTTP 503.", true, std::nullopt },
        { "header huge", withHeader(503, "", "1e300"), std::nullopt, "Varnelo backend returned HTTP 503.", true,
            std::nullopt },
    };
    // Uses resolve because it reports the first failure directly. With commit, the 503 and 429
    // rows would be retried and would need more than one reply.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.script("POST", resolvePath, { row.reply });
        const auto error = expectThrow<OrvekApiError>([&] { client.resolve(unitBody); });
        EXPECT_EQ(error.statusCode(), row.reply.status);
        EXPECT_EQ(error.code(), row.code);
        EXPECT_EQ(error.message(), row.message);
        EXPECT_EQ(error.retryable(), row.retryable);
        EXPECT_EQ(error.retryAfterMs(), row.retryAfterMs);
    }
    // One request per case: a redirect is not followed and resolve is never retried.
    EXPECT_EQ(gateway.requests().size(), std::size(rows));
}

// Separates three kinds of bad input: a reply that is not JSON gives JsonReadError, valid JSON
// that is not an object gives invalidResponse, and a request body that cannot be written gives
// JsonWriteError.
TEST_F(MacOrvekApiClientTest, ResolveSendsTheBodyOnceAndWantsAJsonObject)
{
    EXPECT_EQ(
        expectThrow<OrvekClientError>([&] { client.resolve(unitBody); }).errorCase(), OrvekClientError::notSignedIn);
    signIn();
    // The five replies are used up in order by the calls below: one success, two that do not parse
    // (empty and plain text), then two that parse but are an array and a string.
    gateway.script("POST", resolvePath,
        { FakeReply::json(200, R"({"status":"not_found","match_count":0})"), FakeReply::bare(200),
            FakeReply::json(200, "not json"), FakeReply::json(200, "[]"), FakeReply::json(200, "\"text\"") });

    EXPECT_EQ(client.resolve(unitBody)["status"], "not_found");
    const auto first = gateway.requests(resolvePath).at(0);
    EXPECT_EQ(first.headerNames(), (Names { "accept", "authorization", "content-length", "content-type", "host" }));
    EXPECT_EQ(first.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(first.header("Content-Type"), "application/json");
    EXPECT_EQ(first.body, unitBody.dump());

    for (int i = 0; i < 2; ++i) {
        const auto error = expectThrow<JsonReadError>([&] { client.resolve(unitBody); });
        // A brace would be a sign that the error text quotes a JSON object such as the unit body.
        EXPECT_FALSE(error.description().contains('{'));
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(expectThrow<OrvekClientError>([&] { client.resolve(unitBody); }).errorCase(),
            OrvekClientError::invalidResponse);
    EXPECT_EQ(gateway.requests(resolvePath).size(), 5u);
    // The fixture's client records its retry waits here, so an empty list shows that resolve did
    // not wait even after unusable replies.
    EXPECT_TRUE(waits.empty());

    // A body JSON cannot carry is refused before anything is sent.
    expectThrow<JsonWriteError>([&] { client.resolve(json { { "x", std::nan("") } }); });
    // The two cases fail for different reasons. dump() itself throws on the byte 0xff, which is
    // not valid UTF-8, but it would write NaN as null, so NaN has to be caught separately or a
    // changed value would be sent.
    expectThrow<JsonWriteError>([&] { client.resolve(json { { "x", std::string("\xff") } }); });
    EXPECT_EQ(gateway.requests(resolvePath).size(), 5u);
}

// A commit makes at most three attempts. Without a delay from the gateway it waits 600 ms after
// the first and 1200 ms after the second, with no wait after the third. Unlike resolve, it also
// tries again after a 2xx reply whose body is not a JSON object.
TEST_F(MacOrvekApiClientTest, CommitRetrySequences)
{
    signIn();
    const auto status = [](int code, std::string body = "") { return FakeReply::json(code, std::move(body)); };
    struct Row {
        const char* name;
        std::vector<FakeReply> replies;
        // Equals the number of scripted replies in each row, so no reply is left over to answer
        // the next row's commit.
        size_t requests;
        // Expected waits in milliseconds, one between each two attempts, so always one fewer than
        // the requests.
        std::vector<long long> waits;
        int failStatus; // 0: succeeds
    };
    // A delay asked for by the gateway replaces the 600 ms but is held between 250 and 5000: 10000
    // becomes 5000, while 100, 0 and -40 become 250, and a header of 3 seconds stays 3000. A 409
    // ends the commit even when marked retryable, also as the second reply. A 500 is retried
    // although its error is not retryable, while a plain 400 is not.
    const Row rows[] = {
        { "503 three times", { status(503), status(503), status(503) }, 3, { 600, 1200 }, 503 },
        { "409 never retried", { status(409, R"({"retryable":true})") }, 1, {}, 409 },
        { "400 not retryable", { status(400) }, 1, {}, 400 },
        { "500 retried though not retryable", { status(500), status(200, R"({"ok":true})") }, 2, { 600 }, 0 },
        { "retryable 400", { status(400, R"({"retryable":true})"), status(200, "{}") }, 2, { 600 }, 0 },
        { "429 asks too long", { status(429, R"({"retryAfterMs":10000})"), status(200, "{}") }, 2, { 5000 }, 0 },
        { "429 asks 100", { status(429, R"({"retryAfterMs":100})"), status(200, "{}") }, 2, { 250 }, 0 },
        { "429 asks 0", { status(429, R"({"retryAfterMs":0})"), status(200, "{}") }, 2, { 250 }, 0 },
        { "429 asks negative", { status(429, R"({"retryAfterMs":-40})"), status(200, "{}") }, 2, { 250 }, 0 },
        { "header delay", { FakeReply::bare(503).withHeader("Retry-After", "3"), status(200, "{}") }, 2, { 3000 }, 0 },
        { "2xx not JSON, then success", { status(200, "<html/>"), status(201, R"({"status":"created"})") }, 2, { 600 },
            0 },
        { "2xx array, then success", { status(200, "[]"), status(200, "{}") }, 2, { 600 }, 0 },
        { "429 then 409", { status(429), status(409) }, 2, { 600 }, 409 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.clearRequests();
        waits.clear();
        gateway.script("POST", commitPath, row.replies);
        // When the attempts end in failure, the last error is the one thrown: "429 then 409"
        // reports 409.
        if (row.failStatus) {
            EXPECT_EQ(expectThrow<OrvekApiError>([&] { client.commit(unitBody); }).statusCode(), row.failStatus);
        } else {
            EXPECT_TRUE(client.commit(unitBody).is_object());
        }
        const auto sent = gateway.requests(commitPath);
        EXPECT_EQ(sent.size(), row.requests);
        EXPECT_EQ(waits, row.waits);
        for (const auto& request : sent)
            EXPECT_EQ(request.body, unitBody.dump()); // the same bytes, so the same submission id
    }
}

// Errors raised on the client's side, such as a missing sign-in or an unreadable 2xx reply, follow
// the same schedule of 600 × attempt: 600, then 1200.
TEST_F(MacOrvekApiClientTest, CommitFailuresOtherThanGatewayErrorsWaitLinearly)
{
    // Not signed in: nothing sent, but the three attempts and their waits still happen.
    EXPECT_EQ(
        expectThrow<OrvekClientError>([&] { client.commit(unitBody); }).errorCase(), OrvekClientError::notSignedIn);
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_EQ(waits, (std::vector<long long> { 600, 1200 }));

    signIn();
    waits.clear();
    // Three unreadable replies use up all attempts, so the third JsonReadError reaches the caller.
    gateway.script("POST", commitPath, { FakeReply::json(200, "x"), FakeReply::bare(200), FakeReply::json(200, "y") });
    expectThrow<JsonReadError>([&] { client.commit(unitBody); });
    EXPECT_EQ(gateway.requests(commitPath).size(), 3u);
    EXPECT_EQ(waits, (std::vector<long long> { 600, 1200 }));
    // Retries must carry the same headers and token as the first attempt, not just the same body.
    for (const auto& request : gateway.requests(commitPath)) {
        EXPECT_EQ(
            request.headerNames(), (Names { "accept", "authorization", "content-length", "content-type", "host" }));
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    }
}

// Cancelling is tested at two points, during the wait between attempts and while a request is in
// flight. Both must give NetworkError::cancelled, not the gateway's 503 or a success from a second
// attempt.
TEST_F(MacOrvekApiClientTest, ACancelledCommitIsNeverSentAgain)
{
    signIn();
    std::atomic_bool cancel = false;

    // Cancelled during the retry wait.
    GatewayConfig cancelling = config();
    // Replaces the real wait: it sets the flag in the middle of the "wait" and returns at once.
    // The predicate has to read the flag afresh on each call, so it turns from false to true
    // within the same wait.
    cancelling.sleeper = [&](std::chrono::milliseconds, const WaitOver& over) {
        EXPECT_FALSE(over());
        cancel = true;
        EXPECT_TRUE(over());
    };
    // The sleeper belongs to the config, so this needs a client of its own, with its own sign-in.
    MacOrvekApiClient other(cancelling);
    gateway.script("POST", login, { FakeReply::json(200, loginReplyBody) });
    other.login("jdoe", "pw", false);
    // Only the failing reply is scripted: a leftover success would answer the next commit below.
    gateway.script("POST", commitPath, { FakeReply::json(503, "") });
    EXPECT_EQ(expectThrow<NetworkError>([&] { other.commit(unitBody, &cancel); }).kind(), NetworkError::cancelled);
    EXPECT_EQ(gateway.requests(commitPath).size(), 1u);

    // Cancelled during the transfer itself.
    gateway.clearRequests();
    // The flag is still set from the first half; left so, the next commit would begin already
    // cancelled and never test the transfer.
    cancel = false;
    FakeReply stalled;
    stalled.stallUntilStopped = true;
    // The success behind the stalled reply is a trap: if the cancelled commit were sent again, it
    // would succeed and the expected exception would be missing.
    gateway.script("POST", commitPath, { stalled, FakeReply::json(200, "{}") });
    bool sent = false;
    std::thread canceller([&] {
        // Waits until the request has arrived, so that the cancel hits the transfer and not the
        // time before it. The flag is set even if polling gives up, which lets the commit end and
        // the test report the failure. The plain bool sent is read only after join.
        sent = pollUntil([&] { return !gateway.requests(commitPath).empty(); });
        cancel = true;
    });
    EXPECT_EQ(expectThrow<NetworkError>([&] { client.commit(unitBody, &cancel); }).kind(), NetworkError::cancelled);
    canceller.join();
    EXPECT_TRUE(sent) << "the commit never reached the gateway";
    EXPECT_EQ(gateway.requests(commitPath).size(), 1u);
    EXPECT_TRUE(waits.empty());
}

// A commit remembers the sign-in it began with. Being signed in again later is not enough for a
// retry, and the commit then ends with the outcome of the attempt already made.
TEST_F(MacOrvekApiClientTest, ACommitIsRetriedOnlyUnderTheSignInItBeganWith)
{
    // Another technician signs in during the wait after a 503: the retry would carry their token.
    // The sign-out ends the wait at once, and so does the other sign-in.
    std::string other = loginReplyBody;
    // Turns the standard reply into one for a second sign-in by swapping the 7-character token, so
    // the two sessions can be told apart.
    other.replace(other.find("tok-123"), 7, "tok-456");
    GatewayConfig switching = config();
    // The sleeper must act on the very client whose config holds it. The pointer breaks that
    // circle: it is set right after construction, before the commit that first calls the sleeper.
    MacOrvekApiClient* switched = nullptr;
    std::vector<bool> over;
    // Looks at the predicate three times: while the first sign-in holds, after it ended, and after
    // another one began. The expected false, true, true shows that a new sign-in does not make the
    // wait valid again.
    switching.sleeper = [&](std::chrono::milliseconds wait, const WaitOver& waitOver) {
        waits.push_back(wait.count());
        over.push_back(waitOver());
        switched->endSession();
        over.push_back(waitOver());
        gateway.script("POST", login, { FakeReply::json(200, other) });
        switched->login("asmith", "pw", false);
        over.push_back(waitOver());
    };
    MacOrvekApiClient client2(switching);
    switched = &client2;
    gateway.script("POST", login, { FakeReply::json(200, loginReplyBody) });
    client2.login("jdoe", "pw", false);
    // Only the failing reply is scripted: a retry would find none and fail otherwise.
    gateway.script("POST", commitPath, { FakeReply::json(503, "") });
    EXPECT_EQ(expectThrow<OrvekApiError>([&] { client2.commit(unitBody); }).statusCode(), 503);
    ASSERT_EQ(gateway.requests(commitPath).size(), 1u);
    EXPECT_EQ(gateway.requests(commitPath)[0].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(waits, (std::vector<long long> { 600 }));
    EXPECT_EQ(over, (std::vector<bool> { false, true, true }));

    // Signed out while the attempt is on its way: its outcome stands, with no wait and no retry.
    signIn();
    gateway.clearRequests();
    waits.clear();
    // Ends the session while the commit still awaits its reply, as the 503 is only returned
    // afterwards. endSession must therefore not wait for the running commit, or the two would hold
    // each other up.
    gateway.setResponder([&](const RecordedRequest&) {
        client.endSession();
        return FakeReply::json(503, "");
    });
    EXPECT_EQ(expectThrow<OrvekApiError>([&] { client.commit(unitBody); }).statusCode(), 503);
    EXPECT_EQ(gateway.requests(commitPath).size(), 1u);
    EXPECT_TRUE(waits.empty());
}

// The session is dropped before the gateway answers, while the request still carries the token it
// had. A gateway that never replies may delay logout only for a short limit of its own.
TEST_F(MacOrvekApiClientTest, ASignOutEndsTheSignInAtOnceAndGivesTheGatewayAShortLimit)
{
    // Limits of the client's own far beyond the test's patience: only the sign-out's own ends it.
    GatewayConfig patient = config();
    // At ten times the patience, none of these limits can end the logout within the time polled
    // below, so if it ends in time, another limit did it.
    patient.connectTimeout = patient.idleTimeout = patient.requestTimeout = std::chrono::milliseconds(patienceMs) * 10;
    MacOrvekApiClient slow(patient);
    gateway.script("POST", login, { FakeReply::json(200, loginReplyBody) });
    slow.login("jdoe", "pw", false);
    FakeReply silent;
    silent.stallUntilStopped = true;
    gateway.script("POST", logoutPath, { silent });

    // Lets the main thread see whether logout has returned without joining, which would block for
    // as long as logout does.
    std::atomic_bool ended = false;
    std::thread signingOut([&] {
        slow.logout();
        ended = true;
    });
    if (pollUntil([&] { return !gateway.requests(logoutPath).empty(); })) {
        // Nothing more goes out under the sign-in while the gateway is being told.
        EXPECT_FALSE(slow.isSignedIn());
        EXPECT_EQ(gateway.requests(logoutPath)[0].header("Authorization"), "Bearer tok-123");
    } else {
        ADD_FAILURE() << "the sign-out never reached the gateway";
    }
    EXPECT_TRUE(pollUntil([&] { return ended.load(); })) << "the sign-out did not end within its short limit";
    // If logout is still stuck, stopping the gateway releases the stalled reply so that join can
    // return and the failure is reported without a hang.
    if (!ended)
        gateway.stop();
    signingOut.join();
}

// Reads the session from one thread while another signs in. A reader may see no token or the
// complete one, but nothing in between.
TEST_F(MacOrvekApiClientTest, SessionReadsStaySafeWhileASignInRuns)
{
    FakeReply slow = FakeReply::json(200, loginReplyBody);
    // Holds the reply back for 150 ms, so that the loop below has time to read the session while
    // the sign-in is still running.
    slow.stall = std::chrono::milliseconds(150);
    gateway.script("POST", login, { slow });
    std::thread worker([&] { client.login("jdoe", "pw", false); });
    bool sawSignedIn = false;
    while (!sawSignedIn) {
        // The sign-in may complete between these two reads, so an empty token followed by
        // isSignedIn being true is a valid outcome. The test therefore checks the token's value
        // only when there is one.
        const auto token = client.brokerToken();
        sawSignedIn = client.isSignedIn();
        if (token) {
            EXPECT_EQ(*token, "tok-123");
        }
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(client.brokerToken(), "tok-123");
}

// The real sleeper must ask the predicate before it first sleeps, then ask again during the wait,
// and stop at the first true.
TEST(GatewayConfig, RealSleeperEndsOnceTheWaitIsOver)
{
    // A wait as long as the test's patience, over from the start or only after a few looks.
    for (const int looks : { 1, 3 }) {
        int asked = 0;
        const auto start = std::chrono::steady_clock::now();
        // The predicate turns true on the first or the third look. The exact count shows that it
        // is not asked again afterwards, and the limit of half the patience shows that the full
        // wait was cut short.
        GatewayConfig::realSleeper()(std::chrono::milliseconds(Testing::patienceMs), [&] { return ++asked >= looks; });
        EXPECT_EQ(asked, looks);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Testing::patienceMs / 2));
    }
}
