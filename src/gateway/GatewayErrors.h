#pragma once

#include <QException>
#include <QString>

#include <optional>
#include <string>

namespace VarneloRecovery {

// Base of every failure that the gateway and Sheets clients throw. description()
// is the error's own text; what() returns the same text as UTF-8. It derives from
// QException so that an error thrown inside QtConcurrent::run reaches the awaiting
// QFuture as itself rather than as QUnhandledException.
class GatewayError : public QException {
public:
    virtual QString description() const = 0;
    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    // Each concrete error calls this once its fields are set.
    void cacheWhat() { m_what = description().toStdString(); }

private:
    std::string m_what;
};

// NOLINTBEGIN(bugprone-macro-parentheses): Type names a type, which cannot stand in parentheses
#define VARNELO_GATEWAY_ERROR_COPYING(Type)                                                                            \
    void raise() const override { throw *this; }                                                                       \
    Type* clone() const override { return new Type(*this); }
// NOLINTEND(bugprone-macro-parentheses)

// A reply from the gateway with a status outside 200 to 299.
class OrvekApiError final : public GatewayError {
public:
    OrvekApiError(int statusCode, std::optional<QString> code, QString message, bool retryable,
        std::optional<qint64> retryAfterMs);

    int statusCode() const { return m_statusCode; }
    const std::optional<QString>& code() const { return m_code; }
    const QString& message() const { return m_message; }
    bool retryable() const { return m_retryable; }
    const std::optional<qint64>& retryAfterMs() const { return m_retryAfterMs; }

    QString description() const override;
    VARNELO_GATEWAY_ERROR_COPYING(OrvekApiError)

private:
    int m_statusCode;
    std::optional<QString> m_code;
    QString m_message;
    bool m_retryable;
    std::optional<qint64> m_retryAfterMs;
};

// The wording of an OrvekApiError; lives in ErrorDescriptions.cpp on its own so
// that the message catalogue can take it over in one place.
QString errorDescription(const OrvekApiError& error);

// Failures that the Kelvane client finds itself.
class OrvekClientError final : public GatewayError {
public:
    enum Case { invalidPin, notSignedIn, invalidResponse, wrongToolSource };

    explicit OrvekClientError(Case errorCase);
    Case errorCase() const { return m_case; }
    bool operator==(Case other) const { return m_case == other; }

    QString description() const override;
    VARNELO_GATEWAY_ERROR_COPYING(OrvekClientError)

private:
    Case m_case;
};

// Failures of the Sheets client. Only `server` carries a text.
class SheetsClientError final : public GatewayError {
public:
    enum Case { server, notAuthenticated, invalidResponse };

    explicit SheetsClientError(Case errorCase, QString serverText = {});
    Case errorCase() const { return m_case; }
    const QString& serverText() const { return m_text; }
    bool operator==(Case other) const { return m_case == other; }

    QString description() const override;
    VARNELO_GATEWAY_ERROR_COPYING(SheetsClientError)

private:
    Case m_case;
    QString m_text;
};

// A reply that is JSON but does not decode into its record. The text names the
// key path that failed and never quotes the reply itself.
class GatewayDecodingError final : public GatewayError {
public:
    explicit GatewayDecodingError(QString sentence);
    QString description() const override { return m_sentence; }
    VARNELO_GATEWAY_ERROR_COPYING(GatewayDecodingError)

private:
    QString m_sentence;
};

// A reply body that is not JSON at all (an empty body included).
class JsonReadError final : public GatewayError {
public:
    explicit JsonReadError(QString sentence);
    QString description() const override { return m_sentence; }
    VARNELO_GATEWAY_ERROR_COPYING(JsonReadError)

private:
    QString m_sentence;
};

// An outgoing body that JSON cannot carry (text that is not UTF-8, a number that is
// not finite). Nothing is sent.
class JsonWriteError final : public GatewayError {
public:
    explicit JsonWriteError(QString sentence);
    QString description() const override { return m_sentence; }
    VARNELO_GATEWAY_ERROR_COPYING(JsonWriteError)

private:
    QString m_sentence;
};

// A transfer that did not produce an HTTP reply. The kinds are the distinctions the
// message catalogue words differently.
class NetworkError final : public GatewayError {
public:
    enum Kind {
        noConnection, // no route to any network
        connectionLost, // the connection dropped mid-transfer
        cannotConnect, // the host refused or did not answer the connection
        hostNotFound, // the name did not resolve
        timedOut, // a connect, idle or whole-request limit passed
        secureConnectionFailed, // the TLS handshake failed
        serverCertificateUntrusted, // no trusted chain, or a name that does not match
        serverCertificateHasBadDate, // expired or not yet valid
        badServerResponse, // what came back is not an HTTP reply
        dataLengthExceedsMaximum, // the reply outgrew the transport's size limit
        cancelled, // the caller cancelled the request or its retry wait
        other,
    };

    explicit NetworkError(Kind kind);
    Kind kind() const { return m_kind; }

    QString description() const override;
    VARNELO_GATEWAY_ERROR_COPYING(NetworkError)

private:
    Kind m_kind;
};

} // namespace VarneloRecovery
