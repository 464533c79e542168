#pragma once

#include "gateway/GatewayConfig.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace VarneloRecovery {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method; // "GET" or "POST"
    QString url;
    HttpHeaders headers; // sent in this order, each once; nothing else is added
    std::optional<QByteArray> body;
    // The most the reply may bring, headers and body, when the operation carries less than
    // the transport's own limit allows; the smaller of the two holds.
    std::optional<qint64> maximumReplyBytes = std::nullopt;
    // A limit of the request's own for connecting, silence and the whole exchange, when it is
    // shorter than the transport's; the shorter of the two holds.
    std::optional<std::chrono::milliseconds> timeLimit = std::nullopt;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, compared without regard to case; its value trimmed.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// One blocking HTTPS exchange. Any reply with a status, 3xx included, is returned;
// a transfer that yields no HTTP reply throws NetworkError.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpResponse send(const HttpRequest& request, const std::atomic_bool* cancel = nullptr) = 0;
};

// libcurl: HTTPS only, peer and host always verified (system CAs plus the config's CA
// file), no redirects, no cookies, no "Expect:" and no default Content-Type.
std::shared_ptr<HttpTransport> makeCurlTransport(const GatewayConfig& config);

} // namespace VarneloRecovery
