/*
 * Decodes the gateway's sign-in and creation-options replies into plain records. The bytes are
 * parsed first, then a reader wrapped around the JSON value hands each field to a small read
 * function, and nested objects and list elements pass through those same functions. The public
 * fromJson and decode entries are thin layers over them, so a record is checked alike whether it
 * stands alone or inside a reply. Hashes for lots and categories complete the file.
 */
#include "gateway/OrvekRecords.h"

#include "gateway/GatewayErrors.h"
#include "utils/StrictJsonReader.h"

namespace VarneloRecovery {

namespace {

    using json = nlohmann::json;
    using Reader = StrictJsonReader<GatewayDecodingError>;

    Reader reader(const json& value) { return Reader(value, QStringLiteral("gateway")); }

    OrvekUser readUser(const Reader& r)
    {
        OrvekUser user;
        user.userId = r.integer("user_id");
        user.username = r.text("username");
        user.firstName = r.optionalText("first_name");
        user.lastName = r.optionalText("last_name");
        // Looked up first so that absent roles leave the optional unset, while an empty list still
        // gives a list with no entries.
        if (r.find("roles"))
            user.roles = QStringList(
                r.list<QString>("roles", [&r](const json& v, const QString& p) { return r.textAt(v, p); }));
        return user;
    }

    OrvekToolIdentity readTool(const Reader& r) { return OrvekToolIdentity { r.optionalText("source") }; }

    OrvekLot readLot(const Reader& r)
    {
        OrvekLot lot;
        lot.lotId = r.integer("lot_id");
        lot.name = r.text("name");
        lot.parentLotId = r.optionalInteger("parent_lot_id");
        lot.allowDuplicateMatchUnitAssumption = r.boolean("allow_duplicate_match_unit_assumption");
        return lot;
    }

    OrvekUnitCategory readCategory(const Reader& r)
    {
        return OrvekUnitCategory { r.integer("config_value_id"), r.text("label") };
    }

    json parseReply(const QByteArray& body) { return Reader::parse(body, QStringLiteral("gateway")); }

} // namespace

QString OrvekUser::displayName() const
{
    QStringList parts;
    for (const auto& name : { firstName, lastName }) {
        if (name) {
            const QString trimmed = name->trimmed();
            // Blank parts are left out before joining, so " A " with a blank last name gives "A"
            // and no trailing blank.
            if (!trimmed.isEmpty())
                parts.append(trimmed);
        }
    }
    const QString joined = parts.join(QLatin1Char(' '));
    return joined.isEmpty() ? username : joined;
}

OrvekUser OrvekUser::fromJson(const nlohmann::json& value) { return readUser(reader(value)); }
OrvekToolIdentity OrvekToolIdentity::fromJson(const nlohmann::json& value) { return readTool(reader(value)); }
OrvekLot OrvekLot::fromJson(const nlohmann::json& value) { return readLot(reader(value)); }
OrvekUnitCategory OrvekUnitCategory::fromJson(const nlohmann::json& value) { return readCategory(reader(value)); }

OrvekLoginResponse OrvekLoginResponse::fromJson(const nlohmann::json& value)
{
    const Reader r = reader(value);
    OrvekLoginResponse reply;
    reply.accessToken = r.text("access_token");
    reply.tokenType = r.text("token_type");
    reply.expiresAt = r.text("expires_at");
    reply.user = readUser(r.object("user"));
    // Optional here, and login likewise accepts a reply without a tool.
    if (const auto tool = r.optionalObject("tool"))
        reply.tool = readTool(*tool);
    return reply;
}

OrvekLoginResponse OrvekLoginResponse::decode(const QByteArray& body) { return fromJson(parseReply(body)); }

OrvekCreationOptions OrvekCreationOptions::fromJson(const nlohmann::json& value)
{
    const Reader r = reader(value);
    OrvekCreationOptions options;
    // `p` is the path of the list element, passed on so that an error can point at the entry
    // concerned. One bad lot fails the whole reply; it is not skipped.
    options.lots
        = r.list<OrvekLot>("lots", [&r](const json& v, const QString& p) { return readLot(r.objectAt(v, p)); });
    options.unitCategories = r.list<OrvekUnitCategory>(
        "unit_categories", [&r](const json& v, const QString& p) { return readCategory(r.objectAt(v, p)); });
    return options;
}

OrvekCreationOptions OrvekCreationOptions::decode(const QByteArray& body) { return fromJson(parseReply(body)); }

size_t qHash(const OrvekLot& lot, size_t seed) noexcept
{
    // Covers the same fields as the defaulted ==, so equal lots hash alike. Hashing has_value() as
    // well keeps a lot without a parent distinct in the input from one whose parent id is 0.
    return qHashMulti(seed, lot.lotId, lot.name, lot.parentLotId.has_value(), lot.parentLotId.value_or(0),
        lot.allowDuplicateMatchUnitAssumption);
}

size_t qHash(const OrvekUnitCategory& category, size_t seed) noexcept
{
    // Both fields that == compares go in, so two categories sharing an id but not a label are
    // different keys.
    return qHashMulti(seed, category.configValueId, category.label);
}

} // namespace VarneloRecovery
