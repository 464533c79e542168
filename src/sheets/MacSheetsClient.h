#pragma once

#include "gateway/GatewayConfig.h"
#include "gateway/GatewayErrors.h"
#include "gateway/HttpTransport.h"
#include "sheets/SheetsRecords.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace VarneloRecovery {

// The client of the gateway's "sheets" endpoint. Every request blocks: run it on a
// worker thread. Failures are thrown as SheetsClientError, NetworkError (no reply,
// or NetworkError::cancelled once the optional cancel flag is set),
// GatewayDecodingError (a 2xx lookup reply that is not its record) and JsonWriteError
// (an upload payload that JSON cannot carry); RecoveryMessages words each of them.
// Calls are not serialised; callers keep to one action at a time.
class MacSheetsClient final {
public:
    // The random part of an upload back-off, in milliseconds, drawn from [100, 450].
    using Jitter = std::function<qint64()>;

    // What a reply may bring, headers and body: every Sheets reply runs to kilobytes, and a
    // duplicate check's matches take some 80 times their bytes once read.
    static constexpr qint64 maximumReplyBytes = qint64(2) * 1024 * 1024;

    explicit MacSheetsClient(
        GatewayConfig config = defaultConfig(), std::shared_ptr<HttpTransport> transport = {}, Jitter jitter = {});
    MacSheetsClient(const MacSheetsClient&) = delete;
    MacSheetsClient& operator=(const MacSheetsClient&) = delete;

    // The build settings with the Sheets limits.
    static GatewayConfig defaultConfig();
    // The given gateway with the Sheets limits: 90 s without data, 100 s in all.
    static GatewayConfig withSheetsLimits(GatewayConfig gateway);

    QString endpoint() const { return m_endpoint; }

    // Asked for the bearer token before every request, on the requesting thread: none
    // refuses the request with notAuthenticated before anything is sent.
    using TokenProvider = std::function<std::optional<QString>()>;
    void setTokenProvider(TokenProvider provider);
    // A fixed token, stored as given; none clears it, and an empty text is still a token.
    void setBearerToken(std::optional<QString> token);

    SheetsProjectList listProjects(
        const QString& empId, bool includeHidden, const std::atomic_bool* cancel = nullptr) const;
    SheetsDuplicateResult checkDuplicate(const QString& empId, const QString& projectId, const QString& serialNumber,
        const QString& assetTag, const QString& fsnCode, const std::atomic_bool* cancel = nullptr) const;
    // Up to six attempts with the same bytes, the next only after 429, 503, a busy or
    // retryable reply, or a failure before the request went out. A time-out or a
    // connection lost once sent throws NetworkError::timedOut, a reply that is not HTTP
    // or a 2xx reply that does not decode invalidResponse, 401 notAuthenticated, and any
    // other status a server error; none of them is retried. Any other reply is returned
    // as it stands, whatever its "ok" says. Once the token provider gives none (the sign-in
    // has ended), no further attempt is made or waited for, and the upload ends with the
    // answer that called for it: the status, the busy reply's error, or the failure before
    // sending. Without a token at the start, notAuthenticated.
    SheetsUploadResult upload(const nlohmann::json& payload, const std::atomic_bool* cancel = nullptr) const;

    // The wait before the attempt after `attempt`: the server's delay when above 0, up
    // to 60 s, else 700 ms doubled per attempt up to 10 s; plus the random part.
    static std::chrono::milliseconds backoffDelay(int attempt, qint64 retryAfterMs, qint64 jitterMs);

private:
    using Query = QList<std::pair<QString, QString>>;

    std::optional<QString> token() const;
    QByteArray get(const Query& query, const std::atomic_bool* cancel) const;
    // Waits before the attempt after `attempt`, which the service answered with `answer`.
    void backoff(
        int attempt, qint64 retryAfterMs, const std::exception_ptr& answer, const std::atomic_bool* cancel) const;

    const QString m_endpoint;
    const GatewayConfig m_config;
    const std::shared_ptr<HttpTransport> m_transport;
    const Jitter m_jitter;

    mutable std::mutex m_tokenMutex;
    TokenProvider m_tokenProvider;
};

} // namespace VarneloRecovery
