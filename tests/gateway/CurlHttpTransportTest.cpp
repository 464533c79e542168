/*
 * Checks the curl transport against local HTTPS gateways: which certificates it accepts, what it
 * sends, and which kind of NetworkError each failure becomes. Most tests adjust a copy of the
 * fixture's configuration, build a transport from it, script a reply and compare either the
 * failure kind or the body. Several also read the requests the gateway recorded, to show that a
 * refused transfer did not get that far. A few go through MacOrvekApiClient instead, to see how
 * transport failures and redirects reach its callers.
 */
#include "GatewayTestSupport.h"
#include "TestCertificates.h"

#include "gateway/HttpTransport.h"

#include <QTemporaryDir>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;

namespace {

// Sends a request that is expected to fail and returns the kind of failure. Exceptions other than
// NetworkError pass through and fail the test.
NetworkError::Kind failureKind(HttpTransport& transport, const HttpRequest& request)
{
    try {
        transport.send(request);
    } catch (const NetworkError& error) {
        return error.kind();
    }
    // A send that succeeds is recorded as a failure here, so a test expecting NetworkError::other
    // cannot pass by way of the value returned below.
    ADD_FAILURE() << "no network error for " << request.url.toStdString();
    return NetworkError::other;
}

// Shorthand for a GET without headers or body.
NetworkError::Kind failureKind(HttpTransport& transport, const QString& url)
{
    return failureKind(transport, HttpRequest { "GET", url, {}, std::nullopt });
}

// The body of a GET, or which network failure ended it.
std::string fetched(HttpTransport& transport, const QString& url)
{
    // A failure is turned into text and not rethrown, so a comparison with the expected body
    // prints the kind that occurred.
    try {
        return transport.send(HttpRequest { "GET", url, {}, std::nullopt }).body.toStdString();
    } catch (const NetworkError& error) {
        return "failed with network error kind " + std::to_string(int(error.kind()));
    }
}

} // namespace

class CurlHttpTransportTest : public GatewayFixture { };

TEST_F(CurlHttpTransportTest, ACertificateNotSignedByATrustedCaIsRejected)
{
    GatewayConfig systemOnly = config();
    // Without the test CA nothing vouches for the gateway's certificate, so the handshake has to
    // fail.
    systemOnly.caFile.clear();
    const auto transport = makeCurlTransport(systemOnly);
    EXPECT_EQ(failureKind(*transport, QString::fromStdString(gateway.rootUrl() + "health")),
        NetworkError::serverCertificateUntrusted);

    // The same failure seen through the client: isReachable turns it into false, while login lets
    // it through to the caller.
    MacOrvekApiClient untrusting(systemOnly);
    EXPECT_FALSE(untrusting.isReachable());
    EXPECT_EQ(
        [&] {
            try {
                untrusting.login("jdoe", "pw", false);
            } catch (const NetworkError& error) {
                return error.kind();
            }
            // Reached if login succeeds; it differs from the expected kind, so the comparison
            // fails.
            return NetworkError::other;
        }(),
        NetworkError::serverCertificateUntrusted);
    EXPECT_TRUE(gateway.requests().empty()); // nothing reached the server
    EXPECT_FALSE(untrusting.isSignedIn());
}

TEST_F(CurlHttpTransportTest, ACertificateForAnotherNameIsRejected)
{
    // Declared before the gateway that uses its certificate files, so the folder is removed after
    // that gateway is gone.
    QTemporaryDir folder;
    // Valid from an hour ago for 24 hours and, below, issued by a trusted CA. That leaves the name
    // as the one thing wrong: it says gateway.example while the server is reached as 127.0.0.1.
    const auto foreign = TestCertificates::make(
        folder.path().toStdString(), std::chrono::hours(-1), std::chrono::hours(24), "DNS:gateway.example");
    // Port 0 lets the system pick a free port; rootUrl then carries the real one.
    FakeGateway misnamed(foreign.certFile, foreign.keyFile, "127.0.0.1", 0);
    GatewayConfig c = config();
    c.caFile = QString::fromStdString(foreign.caFile);
    EXPECT_EQ(failureKind(*makeCurlTransport(c), QString::fromStdString(misnamed.rootUrl() + "health")),
        NetworkError::serverCertificateUntrusted);
    EXPECT_TRUE(misnamed.requests().empty());
}

TEST_F(CurlHttpTransportTest, AnExpiredCertificateIsABadDate)
{
    QTemporaryDir folder;
    // It began 72 hours ago and lasted 24, so it ran out 48 hours ago.
    const auto expired
        = TestCertificates::make(folder.path().toStdString(), std::chrono::hours(-72), std::chrono::hours(24));
    FakeGateway stale(expired.certFile, expired.keyFile, "127.0.0.1", 0);
    GatewayConfig c = config();
    // Its own CA is trusted, so that the date is what fails and not the signature.
    c.caFile = QString::fromStdString(expired.caFile);
    EXPECT_EQ(failureKind(*makeCurlTransport(c), QString::fromStdString(stale.rootUrl() + "health")),
        NetworkError::serverCertificateHasBadDate);
}

TEST_F(CurlHttpTransportTest, RedirectsAreReturnedNotFollowed)
{
    gateway.script("POST", "/api/v1/auth/login",
        { FakeReply::bare(302).withHeader("Location", gateway.rootUrl() + "api/v1/elsewhere") });
    // The target would answer with a good sign-in for both methods, because following a 302
    // commonly turns a POST into a GET. If the redirect were followed either way, login would
    // succeed and the test would fail.
    gateway.setReply("POST", "/api/v1/elsewhere", FakeReply::json(200, loginReplyBody));
    gateway.setReply("GET", "/api/v1/elsewhere", FakeReply::json(200, loginReplyBody));
    try {
        client.login("jdoe", "pw", false);
        FAIL() << "a redirect was followed";
    } catch (const OrvekApiError& error) {
        EXPECT_EQ(error.statusCode(), 302);
        // The message is made from the status code.
        EXPECT_EQ(error.message(), "Varnelo backend returned HTTP 302.");
    }
    // One request in all: the sign-in itself, and nothing to the redirect's target.
    EXPECT_EQ(gateway.requests().size(), 1u);
    EXPECT_FALSE(client.isSignedIn());
}

TEST_F(CurlHttpTransportTest, OnlyHttpsIsSpoken)
{
    const auto transport = makeCurlTransport(config());
    // The port is the running gateway's own, so the failure comes from the http scheme and not
    // from a server that is absent.
    EXPECT_EQ(failureKind(*transport, QString("http://127.0.0.1:%1/health").arg(gateway.port())), NetworkError::other);
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(CurlHttpTransportTest, FailuresToConnectAndTimeOutsHaveTheirOwnKinds)
{
    // Nothing is expected to listen on port 1, so the connection is refused at once.
    EXPECT_EQ(failureKind(*makeCurlTransport(config()), "https://127.0.0.1:1/health"), NetworkError::cannotConnect);

    // The whole-request limit, shortened for the test (this is the one test that waits for real).
    GatewayConfig quick = config();
    quick.requestTimeout = std::chrono::milliseconds(300);
    FakeReply stalled;
    // The gateway takes the request and then holds back its reply, so the 300 ms limit is what
    // ends the wait.
    stalled.stallUntilStopped = true;
    gateway.setReply("GET", "/health", stalled);
    EXPECT_EQ(failureKind(*makeCurlTransport(quick), QString::fromStdString(gateway.rootUrl() + "health")),
        NetworkError::timedOut);
}

TEST_F(CurlHttpTransportTest, SendsExactlyTheGivenHeadersEvenForALargeBody)
{
    // The padded value and the lower-case lookup below check that header values are trimmed and
    // names matched without regard to case.
    gateway.setReply("POST", "/upload", FakeReply::json(200, "{}").withHeader("X-Reply", " spaced "));
    const auto transport = makeCurlTransport(config());
    // The body is 2 MiB because curl adds an Expect header by itself for large POST bodies. Beyond
    // the two headers given here, just Host and Content-Length should arrive.
    HttpRequest request { "POST", QString::fromStdString(gateway.rootUrl() + "upload"),
        { { "Accept", "application/json" }, { "Content-Type", "application/json" } },
        QByteArray(2 * 1024 * 1024, 'a') };
    const HttpResponse response = transport->send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("x-reply"), QByteArray("spaced"));
    EXPECT_EQ(response.body, "{}");
    const auto sent = gateway.requests("/upload").at(0);
    // No "Expect: 100-continue", no cookies, no user agent, nothing curl adds on its own.
    EXPECT_EQ(sent.headerNames(), (std::vector<std::string> { "accept", "content-length", "content-type", "host" }));
    EXPECT_EQ(sent.body.size(), 2u * 1024 * 1024);

    // A POST without a body gets no default form Content-Type.
    const auto bare = transport->send(HttpRequest { "POST", request.url, {}, std::nullopt });
    EXPECT_EQ(bare.status, 200);
    EXPECT_FALSE(gateway.requests("/upload").at(1).header("Content-Type"));
    // Nor curl's own "Accept: */*".
    EXPECT_FALSE(gateway.requests("/upload").at(1).header("Accept"));
}

TEST_F(CurlHttpTransportTest, ACancelledTransferEndsWithoutSending)
{
    // Set before the send, so the transfer is called off before the gateway records anything.
    std::atomic_bool cancel = true;
    const auto transport = makeCurlTransport(config());
    try {
        transport->send(
            HttpRequest { "GET", QString::fromStdString(gateway.rootUrl() + "health"), {}, std::nullopt }, &cancel);
        FAIL();
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::cancelled);
    }
    EXPECT_TRUE(gateway.requests().empty());
}

// The limit is 65536 bytes. It is tried with a declared length, without one, and in the headers,
// then with a limit set on the request, and last through a client.
TEST_F(CurlHttpTransportTest, AReplyPastTheSizeLimitEndsTheTransfer)
{
    GatewayConfig limited = config();
    limited.maximumReplyBytes = 64 * 1024;
    const auto within = FakeReply::json(200, std::string(32 * 1024, 'a'));
    // 65537 bytes, one more than the limit.
    const auto past = FakeReply::json(200, std::string(64 * 1024 + 1, 'a'));
    FakeReply pastUndeclared = past;
    // Chunked replies declare no length, so the excess can be noticed only by counting the bytes
    // as they arrive.
    pastUndeclared.chunked = true;
    FakeReply pastInHeaders = FakeReply::json(200, "{}");
    // 800 values of 100 bytes make 80,000 bytes before the names are counted, while the body is
    // just "{}". Headers therefore count towards the limit as well.
    for (int i = 0; i < 800; ++i)
        pastInHeaders = pastInHeaders.withHeader("X-Filler-" + std::to_string(i), std::string(100, 'h'));
    struct Row {
        const char* name;
        FakeReply reply;
        // Empty when the body should arrive whole.
        std::optional<NetworkError::Kind> failure;
    };
    const Row rows[] = {
        { "a body within the limit", within, std::nullopt },
        { "a declared length past the limit", past, NetworkError::dataLengthExceedsMaximum },
        { "a body past the limit without a declared length", pastUndeclared, NetworkError::dataLengthExceedsMaximum },
        { "headers past the limit", pastInHeaders, NetworkError::dataLengthExceedsMaximum },
    };
    const auto transport = makeCurlTransport(limited);
    const QString url = QString::fromStdString(gateway.rootUrl() + "big");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.setReply("GET", "/big", row.reply);
        if (row.failure) {
            EXPECT_EQ(failureKind(*transport, url), *row.failure);
        } else {
            EXPECT_EQ(fetched(*transport, url), row.reply.body);
        }
    }

    // A request may ask for less than the transport allows, never for more.
    gateway.setReply("GET", "/big", within);
    // Expects a failure: failureKind reports an error if the reply is read in full.
    const auto sendAsking = [&](qint64 limit) {
        HttpRequest request { "GET", url, {}, std::nullopt };
        request.maximumReplyBytes = limit;
        return failureKind(*transport, request);
    };
    // The 32 KiB reply fits the transport's 64 KiB but not the 16 KiB this request asks for, so
    // the smaller limit applies.
    EXPECT_EQ(sendAsking(16 * 1024), NetworkError::dataLengthExceedsMaximum);
    gateway.setReply("GET", "/big", past);
    // Asking for 1 MiB does not lift the transport's 64 KiB, which the 65537 bytes still exceed.
    EXPECT_EQ(sendAsking(1024 * 1024), NetworkError::dataLengthExceedsMaximum);

    // A client passes the failure on as it is, for the catalogue to word.
    gateway.script("POST", "/api/v1/auth/login", { past });
    MacOrvekApiClient limitedClient(limited);
    try {
        limitedClient.login("jdoe", "pw", false);
        ADD_FAILURE() << "an oversized sign-in reply was read";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::dataLengthExceedsMaximum);
    }
    EXPECT_FALSE(limitedClient.isSignedIn());
}

TEST_F(CurlHttpTransportTest, TheIdleLimitCountsFromTheLastByte)
{
    using std::chrono::milliseconds;
    // Ten pauses in all, longer than the limit together, each far under it.
    FakeReply trickle = FakeReply::json(200, "{\"ok\":true}");
    // The body has 11 bytes, so it goes out in 11 pieces with ten pauses of 500 ms: 5 seconds in
    // all, past the 4 second idle limit, though no single silence comes near it.
    trickle.pieceBytes = 1;
    trickle.pauseBetweenPieces = milliseconds(500);
    FakeReply falls = FakeReply::json(200, "{\"ok\":true}");
    // Sends three bytes and then nothing more, so the silence starts after the reply has begun.
    falls.silentAfter = 3;
    struct Row {
        const char* name;
        FakeReply reply;
        milliseconds idleLimit;
        std::optional<NetworkError::Kind> failure;
    };
    const Row rows[] = {
        { "slow but never silent for the limit", trickle, milliseconds(4000), std::nullopt },
        { "silent after some bytes", falls, milliseconds(1000), NetworkError::timedOut },
    };
    const QString url = QString::fromStdString(gateway.rootUrl() + "slow");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The limits are fixed when a transport is made, so each row needs its own.
        GatewayConfig limits = config();
        limits.idleTimeout = row.idleLimit;
        // Far above both rows' durations, so that a timeout here can be put down to the idle
        // limit.
        limits.requestTimeout = std::chrono::seconds(60);
        const auto transport = makeCurlTransport(limits);
        gateway.setReply("GET", "/slow", row.reply);
        const auto started = std::chrono::steady_clock::now();
        if (row.failure) {
            EXPECT_EQ(failureKind(*transport, url), *row.failure);
            // The limit of silence plus connecting, never the whole request's limit.
            const auto elapsed = std::chrono::steady_clock::now() - started;
            // The silence has to last the full second, so an earlier end would mean that something
            // else stopped the transfer.
            EXPECT_GE(elapsed, row.idleLimit);
            EXPECT_LT(elapsed, limits.requestTimeout);
        } else {
            EXPECT_EQ(fetched(*transport, url), row.reply.body);
        }
    }
}
