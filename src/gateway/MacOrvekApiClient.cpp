/*
 * Sends requests to the gateway and turns the replies into records, JSON objects or thrown errors.
 * An API call is built by makeRequest, given its token by authenticate where it needs one, and
 * sent by exchange, which hands back a 2xx body or throws what parseError makes of the reply. The
 * health check goes straight to the transport. The sign-in is the one piece of state that changes:
 * an immutable record behind a mutex, replaced whole, so a call that has fetched it can keep using
 * it while another thread signs out. The commit adds a retry loop tied to that record.
 */
#include "gateway/MacOrvekApiClient.h"

#include "utils/JsonLookups.h"
#include "utils/OutsideJson.h"
#include "utils/StrictJsonReader.h"

#include <QChar>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace VarneloRecovery {

using json = nlohmann::json;

namespace {

    const QByteArray jsonType = QByteArrayLiteral("application/json");

    // Paths are appended to the root without a separator, so "root" has to become "root/" before
    // "health" or "api/v1/" follows it.
    QString withTrailingSlash(QString url)
    {
        if (!url.endsWith(QLatin1Char('/')))
            url.append(QLatin1Char('/'));
        return url;
    }

    // A null flag means the caller offers no way to cancel.
    bool isCancelled(const std::atomic_bool* cancel) { return cancel && cancel->load(); }

    // "Retry-After" in (possibly fractional) seconds; an HTTP date or anything else gives none.
    std::optional<qint64> retryAfterHeader(const HttpResponse& response)
    {
        const auto header = response.header("Retry-After");
        if (!header)
            return std::nullopt;
        static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
        const QString text = QString::fromLatin1(*header);
        if (!decimal.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const double seconds = QLocale::c().toDouble(text, &ok);
        if (!ok)
            return std::nullopt;
        // "1.5" becomes 1500 ms and "-3" becomes 0, a request to retry at once.
        const double ms = std::max(0.0, seconds * 1000.0);
        // Checked before the cast, because converting a double outside the range of qint64 is
        // undefined. "1e300" passes the pattern and ends here.
        if (!fitsInt64(ms))
            return std::nullopt;
        return static_cast<qint64>(std::trunc(ms));
    }

} // namespace

QByteArray writeGatewayJson(const json& body)
{
    // dump() would write NaN or infinity as null without complaint, so such numbers have to be
    // caught beforehand.
    if (!allNumbersFinite(body))
        throw JsonWriteError(QStringLiteral("The request holds a number that JSON cannot carry."));
    try {
        // dump() throws on a string that is not valid UTF-8; the handler turns that into the
        // client's own error type.
        return QByteArray::fromStdString(body.dump());
    } catch (const json::exception&) {
        throw JsonWriteError(QStringLiteral("The request holds text that is not valid UTF-8."));
    }
}

json readGatewayObject(const QByteArray& body)
{
    if (body.trimmed().isEmpty())
        throw JsonReadError(QStringLiteral("The Varnelo service sent an empty reply."));
    OutsideJson::Reading reading = OutsideJson::read(body);
    // Tested before the missing value, so that excessive nesting gets its own sentence and not the
    // one for invalid JSON.
    if (reading.tooDeep)
        throw JsonReadError(tooDeepReplySentence());
    if (!reading.value)
        throw JsonReadError(QStringLiteral("The Varnelo service sent a reply that is not valid JSON."));
    if (!reading.value->is_object())
        throw OrvekClientError(OrvekClientError::invalidResponse);
    return std::move(*reading.value);
}

// Members are initialised in the order the class declares them, and this relies on it: the root is
// copied out of `config` before the move empties it, and the default transport is built from
// m_config once that is filled.
MacOrvekApiClient::MacOrvekApiClient(GatewayConfig config, std::shared_ptr<HttpTransport> transport)
    : m_root(withTrailingSlash(config.rootUrl))
    , m_config(std::move(config))
    , m_transport(transport ? std::move(transport) : makeCurlTransport(m_config))
{
}

bool MacOrvekApiClient::isSignedIn() const { return loginSession() != nullptr; }

std::optional<QString> MacOrvekApiClient::brokerToken() const
{
    const auto session = loginSession();
    return session ? std::optional<QString>(session->accessToken) : std::nullopt;
}

std::shared_ptr<const OrvekLoginResponse> MacOrvekApiClient::loginSession() const
{
    // The lock covers just the copying of the pointer. The caller's copy keeps the record alive
    // even if a sign-out clears the member a moment later.
    std::lock_guard lock(m_sessionMutex);
    return m_session;
}

void MacOrvekApiClient::storeSession(std::shared_ptr<const OrvekLoginResponse> session)
{
    std::lock_guard lock(m_sessionMutex);
    m_session = std::move(session);
}

// Starts from defaults based on the status alone, then lets the body override them. A 503 counts
// as retryable unless its body says "retryable": false; a body that is not a JSON object leaves
// the defaults standing.
OrvekApiError MacOrvekApiClient::parseError(const HttpResponse& response)
{
    const int status = response.status;
    std::optional<QString> code;
    QString message = QStringLiteral("Varnelo backend returned HTTP %1.").arg(QString::number(status));
    bool retryable = status == 429 || status == 503;
    std::optional<qint64> retryAfterMs;

    if (const std::optional<json> body = OutsideJson::parse(response.body); body && body->is_object()) {
        // Details may sit in a nested "error" object or directly at the top level.
        const json* errorObject = JsonLookups::objectAt(*body, "error");
        const json& details = errorObject ? *errorObject : *body;
        // Looks in the error object first, then the top level; a value of the wrong type is absent.
        const auto lookUp = [&](auto read, const char* key) {
            auto found = read(details, key);
            return found ? found : read(*body, key);
        };
        // Unlike the other fields, the code has no fallback: once there is an "error" object, a
        // top-level "code" is ignored.
        code = JsonLookups::stringAt(details, "code");
        if (const auto m = lookUp(JsonLookups::stringAt, "message"))
            message = *m;
        if (const auto r = lookUp(JsonLookups::booleanAt, "retryable"))
            retryable = *r;
        retryAfterMs = lookUp(JsonLookups::wholeNumberAt, "retryAfterMs");
    }
    // A delay in the body wins over the header, which is read just when the body gave none.
    if (!retryAfterMs)
        retryAfterMs = retryAfterHeader(response);
    return OrvekApiError(status, std::move(code), std::move(message), retryable, retryAfterMs);
}

bool MacOrvekApiClient::isValidPin(const QString& credential)
{
    // Counted in code points, since a digit outside the basic plane takes two QChars and six of
    // them would otherwise count as twelve.
    const QList<uint> characters = credential.toUcs4();
    return characters.size() == 6 && std::all_of(characters.begin(), characters.end(), [](uint c) {
        return QChar::category(char32_t(c)) == QChar::Number_DecimalDigit;
    });
}

HttpRequest MacOrvekApiClient::makeRequest(
    const QString& path, const QByteArray& method, const std::optional<QByteArray>& body, qint64 replyBytes) const
{
    HttpRequest http;
    http.method = method;
    http.url = baseURL() + path;
    http.maximumReplyBytes = replyBytes;
    http.headers.append({ "Accept", jsonType });
    if (body) {
        http.headers.append({ "Content-Type", jsonType });
        http.body = *body;
    }
    return http;
}

void MacOrvekApiClient::authenticate(HttpRequest& http, const OrvekLoginResponse* signIn)
{
    // Must run after makeRequest: the insertion at index 1 needs "Accept" to be in the list
    // already.
    if (!signIn)
        throw OrvekClientError(OrvekClientError::notSignedIn);
    // Between "Accept" and "Content-Type", as the gateway's protocol orders them.
    http.headers.insert(1, { "Authorization", "Bearer " + signIn->accessToken.toUtf8() });
}

QByteArray MacOrvekApiClient::exchange(const HttpRequest& http, const std::atomic_bool* cancel) const
{
    HttpResponse response;
    try {
        response = m_transport->send(http, cancel);
    } catch (const NetworkError& error) {
        // A malformed HTTP reply is reported as an invalid response. Other network errors pass
        // unchanged, which lets commit recognise a cancellation by its kind.
        if (error.kind() == NetworkError::badServerResponse)
            throw OrvekClientError(OrvekClientError::invalidResponse);
        throw;
    }
    if (response.status >= 200 && response.status <= 299)
        return response.body;
    throw parseError(response);
}

QByteArray MacOrvekApiClient::request(const QString& path, const QByteArray& method,
    const std::optional<QByteArray>& body, bool authenticated, const std::atomic_bool* cancel, qint64 replyBytes) const
{
    HttpRequest http = makeRequest(path, method, body, replyBytes);
    // The temporary pointer lives until authenticate returns, and by then the token has been
    // copied into the headers.
    if (authenticated)
        authenticate(http, loginSession().get());
    return exchange(http, cancel);
}

bool MacOrvekApiClient::isReachable(const std::atomic_bool* cancel) const
{
    try {
        HttpRequest http;
        http.method = "GET";
        http.url = bridgeRoot() + QStringLiteral("health");
        http.maximumReplyBytes = maximumReplyBytes;
        const HttpResponse response = m_transport->send(http, cancel);
        if (response.status != 200)
            return false;
        const std::optional<json> body = OutsideJson::parse(response.body);
        // A missing "ok" is an empty optional, which does not equal true, so it counts as
        // unreachable.
        return body && JsonLookups::booleanAt(*body, "ok") == true;
    } catch (...) {
        return false;
    }
}

OrvekLoginResponse MacOrvekApiClient::login(
    const QString& identifier, const QString& credential, bool usePin, const std::atomic_bool* cancel)
{
    // Checked before anything is sent, so a malformed PIN costs no request.
    if (usePin && !isValidPin(credential))
        throw OrvekClientError(OrvekClientError::invalidPin);

    json body = json::object();
    // The identifier loses surrounding blanks, but the credential goes out exactly as typed, since
    // blanks may belong to a password.
    body["identifier"] = identifier.trimmed().toStdString();
    body[usePin ? "pin" : "password"] = credential.toStdString();
    const QByteArray bytes = writeGatewayJson(body);

    auto reply = std::make_shared<const OrvekLoginResponse>(
        OrvekLoginResponse::decode(request(QStringLiteral("auth/login"), "POST", bytes, false, cancel)));

    // A reply that names no source is accepted. One that does must match either name, in any
    // letter case; a mismatch throws before the new sign-in is stored.
    if (reply->tool && reply->tool->source && !reply->tool->source->isEmpty()) {
        const QString& source = *reply->tool->source;
        if (source.compare(QLatin1String("varnelo"), Qt::CaseInsensitive) != 0
            && source.compare(QLatin1String("varnelo-mac-bridge"), Qt::CaseInsensitive) != 0)
            throw OrvekClientError(OrvekClientError::wrongToolSource);
    }
    storeSession(reply);
    return *reply;
}

std::shared_ptr<const OrvekLoginResponse> MacOrvekApiClient::endSession()
{
    std::lock_guard lock(m_sessionMutex);
    // Taking and clearing happen under one lock, so of two simultaneous sign-outs just one
    // receives the record and the other gets null.
    return std::exchange(m_session, nullptr);
}

void MacOrvekApiClient::sendLogout(const OrvekLoginResponse& ended, const std::atomic_bool* cancel) const
{
    try {
        HttpRequest http = makeRequest(QStringLiteral("auth/logout"), "POST", std::nullopt);
        // Uses the record passed in, because the stored one is normally cleared by now.
        authenticate(http, &ended);
        http.timeLimit = logoutTimeLimit;
        exchange(http, cancel);
    } catch (...) {
        // Signing out locally must not depend on the gateway.
    }
}

void MacOrvekApiClient::logout(const std::atomic_bool* cancel)
{
    // Cleared first, so that nothing goes out under a sign-in that is ending.
    if (const Session ended = endSession())
        sendLogout(*ended, cancel);
}

OrvekCreationOptions MacOrvekApiClient::creationOptions(const std::atomic_bool* cancel)
{
    return OrvekCreationOptions::decode(
        request(QStringLiteral("units/creation-options"), "GET", std::nullopt, true, cancel, maximumOptionsReplyBytes));
}

json MacOrvekApiClient::resolve(const json& body, const std::atomic_bool* cancel)
{
    // Tested before the body is written, so a missing sign-in is reported ahead of an unwritable
    // body. The request fetches the sign-in again and still throws if it ended in between.
    if (!isSignedIn())
        throw OrvekClientError(OrvekClientError::notSignedIn);
    return readGatewayObject(request(QStringLiteral("units/resolve"), "POST", writeGatewayJson(body), true, cancel));
}

json MacOrvekApiClient::commit(const json& body, const std::atomic_bool* cancel)
{
    // Written once: every attempt sends the same bytes, and so the same submission id.
    std::optional<QByteArray> bytes;
    // Held back and rethrown inside the loop, where a cancellation is checked first and `bytes` is
    // not yet dereferenced.
    std::exception_ptr writeFailure;
    try {
        bytes = writeGatewayJson(body);
    } catch (const JsonWriteError&) {
        writeFailure = std::current_exception();
    }

    // Every attempt goes out under this sign-in, and only while the client still holds it:
    // a retry never carries another technician's token, nor follows a sign-out.
    const Session signIn = loginSession();
    // Compares the records by address. Each login stores a new record, so signing in again as the
    // same user also counts as an end; holding `signIn` keeps its address from being reused.
    const auto signInEnded = [&] { return loginSession() != signIn; };

    constexpr int lastAttempt = 2;
    for (int attempt = 0;; ++attempt) {
        if (isCancelled(cancel))
            throw NetworkError(NetworkError::cancelled);
        std::chrono::milliseconds wait { 0 };
        std::exception_ptr failure;
        try {
            if (writeFailure)
                std::rethrow_exception(writeFailure);
            HttpRequest http = makeRequest(QStringLiteral("units/commit"), "POST", *bytes);
            authenticate(http, signIn.get());
            return readGatewayObject(exchange(http, cancel));
        } catch (const OrvekApiError& error) {
            // Any status from 500 up is retried, even if the body says it is not retryable. A 409
            // is final whatever the body says.
            const bool worthRetrying = error.retryable() || error.statusCode() >= 500;
            if (error.statusCode() == 409 || !worthRetrying || attempt == lastAttempt || signInEnded())
                throw;
            // Without a requested delay the waits are 600 and then 1200 ms. A requested 60000 is
            // cut to 5000, and 0 is raised to 250.
            const qint64 asked = error.retryAfterMs().value_or(qint64(600) << attempt);
            wait = std::chrono::milliseconds(std::clamp<qint64>(asked, 250, 5000));
            failure = std::current_exception();
        } catch (const NetworkError& error) {
            if (error.kind() == NetworkError::cancelled || attempt == lastAttempt || signInEnded())
                throw;
            wait = std::chrono::milliseconds(600 * (attempt + 1));
            // Saved because a bare `throw` no longer works once the handler is left, and the error
            // may have to be thrown after the wait.
            failure = std::current_exception();
        } catch (const GatewayError&) {
            // Handlers are tried in order, so this one receives just what the two above did not
            // match.
            if (attempt == lastAttempt || signInEnded())
                throw;
            wait = std::chrono::milliseconds(600 * (attempt + 1));
            failure = std::current_exception();
        }
        if (isCancelled(cancel))
            throw NetworkError(NetworkError::cancelled);
        // A sign-out ends the wait too: the attempt waited for could not go out.
        m_config.sleeper(wait, [&] { return isCancelled(cancel) || signInEnded(); });
        // The sleeper can return early for either reason; testing the flag first lets a
        // cancellation win over a changed sign-in.
        if (isCancelled(cancel))
            throw NetworkError(NetworkError::cancelled);
        // Signed out or in as someone else during the wait: the last attempt's outcome stands.
        if (signInEnded())
            std::rethrow_exception(failure);
    }
}

} // namespace VarneloRecovery
