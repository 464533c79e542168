/*
 * Gives each gateway and Sheets failure the sentence it reports. A constructor first stores its
 * fields and then calls cacheWhat(), which runs the class's own description() and keeps the result
 * for what(). Some errors choose a fixed sentence by their case or kind, while others carry a text
 * handed to them.
 */
#include "gateway/GatewayErrors.h"

namespace VarneloRecovery {

OrvekApiError::OrvekApiError(
    int statusCode, std::optional<QString> code, QString message, bool retryable, std::optional<qint64> retryAfterMs)
    : m_statusCode(statusCode)
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_retryable(retryable)
    , m_retryAfterMs(retryAfterMs)
{
    // This must stay in the constructor body: the members are set by then and the virtual call
    // reaches this class's description(). Called from the base constructor it would find only the
    // pure virtual one.
    cacheWhat();
}

// The wording depends on status, code and message alone; the two retry fields do not show in it.
QString OrvekApiError::description() const { return errorDescription(*this); }

OrvekClientError::OrvekClientError(Case errorCase)
    : m_case(errorCase)
{
    cacheWhat();
}

QString OrvekClientError::description() const
{
    switch (m_case) {
    case invalidPin:
        return QStringLiteral("A Kelvane PIN must contain exactly six digits.");
    case notSignedIn:
        return QStringLiteral("Sign in to Kelvane before continuing.");
    case invalidResponse:
        return QStringLiteral("The Varnelo service returned an unreadable response.");
    case wrongToolSource:
        return QStringLiteral("The Varnelo broker returned an unexpected tool identity.");
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when a new case lacks a sentence.
    return {};
}

// A text passed with a case other than server is dropped, so serverText() is then empty.
SheetsClientError::SheetsClientError(Case errorCase, QString serverText)
    : m_case(errorCase)
    , m_text(errorCase == server ? std::move(serverText) : QString())
{
    cacheWhat();
}

QString SheetsClientError::description() const
{
    switch (m_case) {
    case server:
        return m_text;
    case notAuthenticated:
        return QStringLiteral("Sign in to Kelvane to use Sheets routing.");
    case invalidResponse:
        return QStringLiteral("The Sheets service returned an invalid response.");
    }
    return {};
}

GatewayDecodingError::GatewayDecodingError(QString sentence)
    : m_sentence(std::move(sentence))
{
    cacheWhat();
}
JsonReadError::JsonReadError(QString sentence)
    : m_sentence(std::move(sentence))
{
    cacheWhat();
}
JsonWriteError::JsonWriteError(QString sentence)
    : m_sentence(std::move(sentence))
{
    cacheWhat();
}

NetworkError::NetworkError(Kind kind)
    : m_kind(kind)
{
    cacheWhat();
}

// The sentence depends on the kind alone and names no host or address, so a caller that needs
// those must add them itself.
QString NetworkError::description() const
{
    switch (m_kind) {
    case noConnection:
        return QStringLiteral("The network is not reachable.");
    case connectionLost:
        return QStringLiteral("The network connection was lost.");
    case cannotConnect:
        return QStringLiteral("Could not connect to the server.");
    case hostNotFound:
        return QStringLiteral("A server with the specified host name could not be found.");
    case timedOut:
        return QStringLiteral("The request timed out.");
    case secureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case serverCertificateUntrusted:
        return QStringLiteral("The certificate for this server is not trusted.");
    case serverCertificateHasBadDate:
        return QStringLiteral("The certificate for this server has expired or is not yet valid.");
    case badServerResponse:
        return QStringLiteral("The server's reply was not an HTTP response.");
    case dataLengthExceedsMaximum:
        return QStringLiteral("The server's reply was larger than the most allowed.");
    case cancelled:
        return QStringLiteral("The request was cancelled.");
    case other:
        return QStringLiteral("The network request failed.");
    }
    return {};
}

} // namespace VarneloRecovery
