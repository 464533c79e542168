#pragma once

#include "gateway/GatewayConfig.h"
#include "gateway/GatewayErrors.h"
#include "gateway/HttpTransport.h"
#include "gateway/OrvekRecords.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace VarneloRecovery {

// The client of the Kelvane gateway. Every operation but the two session getters
// blocks: run it on a worker thread. Failures are thrown as the error types of
// GatewayErrors.h (OrvekApiError, OrvekClientError, GatewayDecodingError,
// JsonReadError, JsonWriteError, NetworkError). An optional cancel flag ends a
// transfer or a retry wait early with NetworkError::cancelled.
//
// The stored sign-in is safe to read from any thread while a sign-in or sign-out
// runs; other calls are not serialised, so callers keep to one action at a time.
class MacOrvekApiClient final {
public:
    // What a reply may bring, headers and body, by what the operation carries: the lots and
    // categories of an organisation can run to megabytes, every other reply (sign-in,
    // health, resolve, commit, and every error) to kilobytes. Both are far above a real
    // reply and keep what reading one costs to a few hundred MB.
    static constexpr qint64 maximumReplyBytes = qint64(2) * 1024 * 1024;
    static constexpr qint64 maximumOptionsReplyBytes = qint64(16) * 1024 * 1024;

    explicit MacOrvekApiClient(
        GatewayConfig config = GatewayConfig::fromBuildSettings(), std::shared_ptr<HttpTransport> transport = {});
    MacOrvekApiClient(const MacOrvekApiClient&) = delete;
    MacOrvekApiClient& operator=(const MacOrvekApiClient&) = delete;

    QString bridgeRoot() const { return m_root; }
    // Where this client reaches the gateway; the Sheets service of the same sign-in lives there too.
    const GatewayConfig& config() const { return m_config; }
    QString baseURL() const { return m_root + QStringLiteral("api/v1/"); }

    bool isSignedIn() const;
    std::optional<QString> brokerToken() const;
    std::shared_ptr<const OrvekLoginResponse> loginSession() const;

    // GET health at the gateway root: true only for status 200 with {"ok": true}. Never throws.
    bool isReachable(const std::atomic_bool* cancel = nullptr) const;
    // Stores and returns the sign-in. On any failure the stored sign-in is left as it was.
    OrvekLoginResponse login(
        const QString& identifier, const QString& credential, bool usePin, const std::atomic_bool* cancel = nullptr);
    // How long the gateway is given to answer a sign-out: nothing of the program waits for
    // it, and it must not hold a thread of the pool for a whole request's limit.
    static constexpr std::chrono::milliseconds logoutTimeLimit { 5000 };

    // Clears the stored sign-in at once and returns it (none when signed out); sends nothing.
    std::shared_ptr<const OrvekLoginResponse> endSession();
    // Tells the gateway that `ended` is over, within logoutTimeLimit, ignoring its answer.
    // Never throws.
    void sendLogout(const OrvekLoginResponse& ended, const std::atomic_bool* cancel = nullptr) const;
    // endSession(), then sendLogout() of the sign-in it ended. Never throws.
    void logout(const std::atomic_bool* cancel = nullptr);
    OrvekCreationOptions creationOptions(const std::atomic_bool* cancel = nullptr);
    // One attempt; the reply must be a JSON object.
    nlohmann::json resolve(const nlohmann::json& body, const std::atomic_bool* cancel = nullptr);
    // Up to three attempts with the same bytes; a cancelled commit is never sent again. Every
    // attempt goes out under the sign-in stored when the commit began: once the client holds
    // another one or none, no further attempt is made or waited for, and the last attempt's
    // error is thrown.
    nlohmann::json commit(const nlohmann::json& body, const std::atomic_bool* cancel = nullptr);

    // The gateway error for a reply outside 200 to 299.
    static OrvekApiError parseError(const HttpResponse& response);
    // Six characters, each a decimal digit of any script; nothing trimmed.
    static bool isValidPin(const QString& credential);

private:
    using Session = std::shared_ptr<const OrvekLoginResponse>;

    HttpRequest makeRequest(const QString& path, const QByteArray& method, const std::optional<QByteArray>& body,
        qint64 replyBytes = maximumReplyBytes) const;
    // Adds the token of `signIn`; throws notSignedIn, sending nothing, without one.
    static void authenticate(HttpRequest& http, const OrvekLoginResponse* signIn);
    // Sends it and returns the body of a 2xx reply; any other status throws its gateway error.
    QByteArray exchange(const HttpRequest& http, const std::atomic_bool* cancel) const;
    // A request under the stored sign-in when `authenticated`.
    QByteArray request(const QString& path, const QByteArray& method, const std::optional<QByteArray>& body,
        bool authenticated, const std::atomic_bool* cancel, qint64 replyBytes = maximumReplyBytes) const;
    void storeSession(std::shared_ptr<const OrvekLoginResponse> session);

    const QString m_root;
    const GatewayConfig m_config;
    const std::shared_ptr<HttpTransport> m_transport;

    mutable std::mutex m_sessionMutex;
    std::shared_ptr<const OrvekLoginResponse> m_session;
};

// Compact JSON of an outgoing body; throws JsonWriteError for what JSON cannot carry.
QByteArray writeGatewayJson(const nlohmann::json& body);
// A resolve or commit reply: JsonReadError when not JSON (or nested deeper than outside
// JSON may be), invalidResponse when not an object.
nlohmann::json readGatewayObject(const QByteArray& body);

} // namespace VarneloRecovery
