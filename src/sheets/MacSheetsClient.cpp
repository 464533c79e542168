#include "sheets/MacSheetsClient.h"

#include "gateway/MacOrvekApiClient.h"
#include "utils/StrictJsonReader.h"

#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace VarneloRecovery {

namespace {

    QString withTrailingSlash(QString url)
    {
        if (!url.endsWith(QLatin1Char('/')))
            url.append(QLatin1Char('/'));
        return url;
    }

    bool isCancelled(const std::atomic_bool* cancel) { return cancel && cancel->load(); }

    bool isSuccess(int status) { return status >= 200 && status <= 299; }

    SheetsClientError httpStatusError(int status)
    {
        return SheetsClientError(SheetsClientError::server,
            QStringLiteral("Sheets returned HTTP ") + QString::number(status) + QLatin1Char('.'));
    }

    QByteArray bearer(const QString& token) { return QByteArrayLiteral("Bearer ") + token.toUtf8(); }

    QString normalizedEmpId(const QString& empId) { return empId.trimmed().toUpper(); }

} // namespace

MacSheetsClient::MacSheetsClient(GatewayConfig config, std::shared_ptr<HttpTransport> transport, Jitter jitter)
    : m_endpoint(withTrailingSlash(config.rootUrl) + QStringLiteral("sheets"))
    , m_config(std::move(config))
    , m_transport(transport ? std::move(transport) : makeCurlTransport(m_config))
    , m_jitter(
          jitter ? std::move(jitter) : Jitter([] { return qint64(QRandomGenerator::global()->bounded(100, 451)); }))
{
}

GatewayConfig MacSheetsClient::defaultConfig() { return withSheetsLimits(GatewayConfig::fromBuildSettings()); }

GatewayConfig MacSheetsClient::withSheetsLimits(GatewayConfig gateway)
{
    gateway.idleTimeout = std::chrono::seconds(90);
    gateway.requestTimeout = std::chrono::seconds(100);
    return gateway;
}

void MacSheetsClient::setTokenProvider(TokenProvider provider)
{
    std::lock_guard lock(m_tokenMutex);
    m_tokenProvider = std::move(provider);
}

void MacSheetsClient::setBearerToken(std::optional<QString> token)
{
    setTokenProvider([token = std::move(token)] { return token; });
}

std::optional<QString> MacSheetsClient::token() const
{
    TokenProvider provider;
    {
        std::lock_guard lock(m_tokenMutex);
        provider = m_tokenProvider;
    }
    return provider ? provider() : std::nullopt;
}

QByteArray MacSheetsClient::get(const Query& query, const std::atomic_bool* cancel) const
{
    const auto bearerToken = token();
    if (!bearerToken)
        throw SheetsClientError(SheetsClientError::notAuthenticated);

    // Every value fully percent-encoded, so "+", "&" and "=" stay part of their value.
    QByteArray encoded;
    for (const auto& [name, value] : query) {
        if (!encoded.isEmpty())
            encoded.append('&');
        encoded.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    }
    QUrl url(m_endpoint, QUrl::StrictMode);
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        throw SheetsClientError(SheetsClientError::invalidResponse);

    HttpRequest request;
    request.method = "GET";
    request.url = url.toString(QUrl::FullyEncoded);
    request.headers.append({ "Authorization", bearer(*bearerToken) });
    request.maximumReplyBytes = maximumReplyBytes;

    HttpResponse response;
    try {
        response = m_transport->send(request, cancel);
    } catch (const NetworkError& error) {
        if (error.kind() == NetworkError::badServerResponse)
            throw SheetsClientError(SheetsClientError::invalidResponse);
        throw;
    }
    if (response.status == 401)
        throw SheetsClientError(SheetsClientError::notAuthenticated);
    if (!isSuccess(response.status))
        throw httpStatusError(response.status);
    return response.body;
}

SheetsProjectList MacSheetsClient::listProjects(
    const QString& empId, bool includeHidden, const std::atomic_bool* cancel) const
{
    SheetsProjectList list = SheetsProjectList::decode(get(
        {
            { QStringLiteral("action"), QStringLiteral("listProjects") },
            { QStringLiteral("empId"), normalizedEmpId(empId) },
            { QStringLiteral("includeHidden"), includeHidden ? QStringLiteral("true") : QStringLiteral("false") },
        },
        cancel));
    // Without an error text the caller words a refusal itself.
    if (!list.ok && list.error)
        throw SheetsClientError(SheetsClientError::server, *list.error);
    return list;
}

SheetsDuplicateResult MacSheetsClient::checkDuplicate(const QString& empId, const QString& projectId,
    const QString& serialNumber, const QString& assetTag, const QString& fsnCode, const std::atomic_bool* cancel) const
{
    SheetsDuplicateResult result = SheetsDuplicateResult::decode(get(
        {
            { QStringLiteral("action"), QStringLiteral("checkDuplicate") },
            { QStringLiteral("empId"), normalizedEmpId(empId) },
            { QStringLiteral("projectId"), projectId },
            { QStringLiteral("serialNumber"), serialNumber },
            { QStringLiteral("assetTag"), assetTag },
            { QStringLiteral("fsnCode"), fsnCode },
        },
        cancel));
    if (!result.ok && result.error)
        throw SheetsClientError(SheetsClientError::server, *result.error);
    return result;
}

std::chrono::milliseconds MacSheetsClient::backoffDelay(int attempt, qint64 retryAfterMs, qint64 jitterMs)
{
    // The server may ask for any wait; more than a minute keeps the window busy for nothing.
    constexpr qint64 longestServerWait = 60'000;
    const qint64 base = retryAfterMs > 0 ? std::min(retryAfterMs, longestServerWait)
                                         : std::min<qint64>(qint64(700) << std::clamp(attempt, 0, 16), 10'000);
    return std::chrono::milliseconds(base + std::clamp<qint64>(jitterMs, 0, 1000));
}

void MacSheetsClient::backoff(
    int attempt, qint64 retryAfterMs, const std::exception_ptr& answer, const std::atomic_bool* cancel) const
{
    // Signed out: the next attempt could not go out, so it is not waited for, and the upload
    // ends with what the service answered the last one.
    const auto endIfOver = [&] {
        if (isCancelled(cancel))
            throw NetworkError(NetworkError::cancelled);
        if (!token())
            std::rethrow_exception(answer);
    };
    endIfOver();
    // Either ends the wait early as well, and with it the upload: a cancelled upload is
    // never sent again, and a signed-out one has no next attempt.
    m_config.sleeper(backoffDelay(attempt, retryAfterMs, m_jitter()), [&] { return isCancelled(cancel) || !token(); });
    endIfOver();
}

SheetsUploadResult MacSheetsClient::upload(const nlohmann::json& payload, const std::atomic_bool* cancel) const
{
    if (!token())
        throw SheetsClientError(SheetsClientError::notAuthenticated);
    // Written once: every attempt carries the same bytes, and so the same report id.
    const QByteArray body = writeGatewayJson(payload);

    // An upload carries no key by which the service could tell a repeat, so it is sent
    // again only after an outcome that proves the service did not act on it: 429, 503, a
    // busy or retryable reply, or a failure before the request went out. Any other
    // outcome ends the upload at once.
    constexpr int lastAttempt = 5;
    std::exception_ptr remembered;
    // What the service answered the attempt before, or the failure before it went out.
    std::exception_ptr answer = std::make_exception_ptr(SheetsClientError(SheetsClientError::notAuthenticated));
    for (int attempt = 0; attempt <= lastAttempt; ++attempt) {
        if (isCancelled(cancel))
            throw NetworkError(NetworkError::cancelled);
        // Each attempt carries the token of the sign-in of its moment; signed out, none is sent.
        const auto bearerToken = token();
        if (!bearerToken)
            std::rethrow_exception(answer);

        HttpRequest request;
        request.method = "POST";
        request.url = m_endpoint;
        request.headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
        request.headers.append({ "Authorization", bearer(*bearerToken) });
        request.body = body;
        request.maximumReplyBytes = maximumReplyBytes;

        HttpResponse response;
        try {
            response = m_transport->send(request, cancel);
        } catch (const NetworkError& error) {
            switch (error.kind()) {
            case NetworkError::noConnection:
            case NetworkError::cannotConnect:
            case NetworkError::hostNotFound:
            case NetworkError::secureConnectionFailed:
            case NetworkError::serverCertificateUntrusted:
            case NetworkError::serverCertificateHasBadDate:
                // Nothing reached the service.
                answer = remembered = std::current_exception();
                if (attempt < lastAttempt)
                    backoff(attempt, 0, answer, cancel);
                continue;
            case NetworkError::connectionLost:
                // The request may have reached the service: as unknown an outcome as a time-out,
                // and worded as one, so that the technician verifies before retrying.
                throw NetworkError(NetworkError::timedOut);
            case NetworkError::badServerResponse:
                throw SheetsClientError(SheetsClientError::invalidResponse);
            default:
                throw;
            }
        }

        if (response.status == 429 || response.status == 503) {
            answer = std::make_exception_ptr(httpStatusError(response.status));
            backoff(attempt, 0, answer, cancel);
            continue;
        }
        if (response.status == 401)
            throw SheetsClientError(SheetsClientError::notAuthenticated);
        if (!isSuccess(response.status))
            throw httpStatusError(response.status);

        SheetsUploadResult result;
        try {
            result = SheetsUploadResult::decode(response.body);
        } catch (const GatewayError& error) {
            // Not sent again either way; a reply too deep to read is said as such.
            if (error.description() == tooDeepReplySentence())
                throw;
            throw SheetsClientError(SheetsClientError::invalidResponse);
        }
        if (result.busy || result.retryable) {
            answer = std::make_exception_ptr(SheetsClientError(SheetsClientError::server,
                result.error.value_or(result.busy ? QStringLiteral("BUSY") : QStringLiteral("RATE_LIMITED"))));
            backoff(attempt, result.retryAfterMs, answer, cancel);
            continue;
        }
        return result;
    }
    if (remembered)
        std::rethrow_exception(remembered);
    throw SheetsClientError(SheetsClientError::invalidResponse);
}

} // namespace VarneloRecovery
