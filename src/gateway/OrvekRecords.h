#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace VarneloRecovery {

// Records decoded from the gateway's replies. Decoding is strict: keys match
// exactly, unknown keys are ignored, a required key that is missing or null or any
// value of the wrong JSON type fails the whole reply with GatewayDecodingError.
// Integers are whole numbers within the signed 64-bit range (5.0 counts); booleans
// are JSON true/false only.

struct OrvekUser {
    qint64 userId = 0;
    QString username;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QStringList> roles;

    // Trimmed first and last names joined by one blank; the username unchanged when
    // both are absent or blank.
    QString displayName() const;

    static OrvekUser fromJson(const nlohmann::json& value);
};

struct OrvekToolIdentity {
    std::optional<QString> source;

    static OrvekToolIdentity fromJson(const nlohmann::json& value);
};

struct OrvekLoginResponse {
    QString accessToken;
    QString tokenType;
    QString expiresAt; // kept as the gateway wrote it
    OrvekUser user;
    std::optional<OrvekToolIdentity> tool;

    static OrvekLoginResponse fromJson(const nlohmann::json& value);
    // Reads the reply bytes first; bytes that are not JSON, or nest deeper than outside
    // JSON may, fail as a decoding error too.
    static OrvekLoginResponse decode(const QByteArray& body);
};

struct OrvekLot {
    qint64 lotId = 0;
    QString name;
    std::optional<qint64> parentLotId;
    bool allowDuplicateMatchUnitAssumption = false;

    qint64 id() const { return lotId; }
    bool operator==(const OrvekLot&) const = default;

    static OrvekLot fromJson(const nlohmann::json& value);
};

struct OrvekUnitCategory {
    qint64 configValueId = 0;
    QString label;

    qint64 id() const { return configValueId; }
    bool operator==(const OrvekUnitCategory&) const = default;

    static OrvekUnitCategory fromJson(const nlohmann::json& value);
};

struct OrvekCreationOptions {
    QList<OrvekLot> lots; // in the reply's order
    QList<OrvekUnitCategory> unitCategories; // in the reply's order

    static OrvekCreationOptions fromJson(const nlohmann::json& value);
    static OrvekCreationOptions decode(const QByteArray& body);
};

size_t qHash(const OrvekLot& lot, size_t seed = 0) noexcept;
size_t qHash(const OrvekUnitCategory& category, size_t seed = 0) noexcept;

} // namespace VarneloRecovery
