#include "gateway/OrvekRecords.h"

#include "gateway/JsonNumbers.h"
#include "gateway/GatewayErrors.h"

#include <cmath>
#include <limits>

namespace VarneloRecovery {

namespace {

using json = nlohmann::json;

// Walks one reply, remembering where it is so that a failure can name the key
// path ("lots[2].lot_id") without quoting anything the gateway sent.
class Reader {
public:
    Reader(const json& value, QString path) : m_value(value), m_path(std::move(path)) {}

    const json& value() const { return m_value; }

    void requireObject() const
    {
        if (!m_value.is_object())
            fail(m_path.isEmpty() ? QStringLiteral("The gateway reply is not a JSON object.")
                                  : QStringLiteral("The gateway reply holds a value of the wrong type at \"%1\"; "
                                                   "an object was expected.")
                                        .arg(m_path));
    }

    // nullptr when the key is missing or null.
    const json* find(const char* key) const
    {
        const auto it = m_value.find(key);
        if (it == m_value.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    const json& required(const char* key) const
    {
        const json* found = find(key);
        if (!found)
            fail(QStringLiteral("The gateway reply lacks the required value \"%1\".").arg(childPath(key)));
        return *found;
    }

    QString childPath(const char* key) const
    {
        const QString name = QString::fromLatin1(key);
        return m_path.isEmpty() ? name : m_path + QLatin1Char('.') + name;
    }

    static QString indexPath(const QString& path, size_t index)
    {
        return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
    }

    [[noreturn]] static void fail(const QString& sentence) { throw GatewayDecodingError(sentence); }

    [[noreturn]] static void wrongType(const QString& path, const char* expected)
    {
        fail(QStringLiteral("The gateway reply holds a value of the wrong type at \"%1\"; %2 was expected.")
                 .arg(path, QString::fromLatin1(expected)));
    }

    static QString text(const json& value, const QString& path)
    {
        if (!value.is_string())
            wrongType(path, "a text");
        return QString::fromStdString(value.get_ref<const std::string&>());
    }

    static bool boolean(const json& value, const QString& path)
    {
        if (!value.is_boolean())
            wrongType(path, "true or false");
        return value.get<bool>();
    }

    static qint64 integer(const json& value, const QString& path)
    {
        if (const auto number = wholeNumber(value))
            return *number;
        wrongType(path, value.is_number() ? "a whole number within range" : "a whole number");
    }

    QString requiredText(const char* key) const { return text(required(key), childPath(key)); }
    qint64 requiredInteger(const char* key) const { return integer(required(key), childPath(key)); }
    bool requiredBoolean(const char* key) const { return boolean(required(key), childPath(key)); }

    std::optional<QString> optionalText(const char* key) const
    {
        const json* found = find(key);
        return found ? std::optional<QString>(text(*found, childPath(key))) : std::nullopt;
    }

    std::optional<qint64> optionalInteger(const char* key) const
    {
        const json* found = find(key);
        return found ? std::optional<qint64>(integer(*found, childPath(key))) : std::nullopt;
    }

    template <typename Element, typename Decode>
    QList<Element> list(const json& value, const QString& path, Decode decode) const
    {
        if (!value.is_array())
            wrongType(path, "a list");
        QList<Element> result;
        result.reserve(static_cast<qsizetype>(value.size()));
        for (size_t i = 0; i < value.size(); ++i)
            result.append(decode(value[i], indexPath(path, i)));
        return result;
    }

private:
    const json& m_value;
    QString m_path;
};

OrvekUser readUser(const json& value, const QString& path)
{
    const Reader r(value, path);
    r.requireObject();
    OrvekUser user;
    user.userId = r.requiredInteger("user_id");
    user.username = r.requiredText("username");
    user.firstName = r.optionalText("first_name");
    user.lastName = r.optionalText("last_name");
    if (const json* roles = r.find("roles")) {
        const QList<QString> list = r.list<QString>(*roles, r.childPath("roles"), [](const json& v, const QString& p) {
            return Reader::text(v, p);
        });
        user.roles = QStringList(list);
    }
    return user;
}

OrvekToolIdentity readTool(const json& value, const QString& path)
{
    const Reader r(value, path);
    r.requireObject();
    return OrvekToolIdentity{r.optionalText("source")};
}

OrvekLot readLot(const json& value, const QString& path)
{
    const Reader r(value, path);
    r.requireObject();
    OrvekLot lot;
    lot.lotId = r.requiredInteger("lot_id");
    lot.name = r.requiredText("name");
    lot.parentLotId = r.optionalInteger("parent_lot_id");
    lot.allowDuplicateMatchUnitAssumption = r.requiredBoolean("allow_duplicate_match_unit_assumption");
    return lot;
}

OrvekUnitCategory readCategory(const json& value, const QString& path)
{
    const Reader r(value, path);
    r.requireObject();
    return OrvekUnitCategory{r.requiredInteger("config_value_id"), r.requiredText("label")};
}

json parseReply(const QByteArray& body)
{
    json value = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (value.is_discarded())
        throw GatewayDecodingError(QStringLiteral("The gateway reply is not valid JSON."));
    return value;
}

} // namespace

QString OrvekUser::displayName() const
{
    QStringList parts;
    for (const auto& name : {firstName, lastName}) {
        if (name) {
            const QString trimmed = name->trimmed();
            if (!trimmed.isEmpty())
                parts.append(trimmed);
        }
    }
    const QString joined = parts.join(QLatin1Char(' '));
    return joined.isEmpty() ? username : joined;
}

OrvekUser OrvekUser::fromJson(const nlohmann::json& value) { return readUser(value, {}); }
OrvekToolIdentity OrvekToolIdentity::fromJson(const nlohmann::json& value) { return readTool(value, {}); }
OrvekLot OrvekLot::fromJson(const nlohmann::json& value) { return readLot(value, {}); }
OrvekUnitCategory OrvekUnitCategory::fromJson(const nlohmann::json& value) { return readCategory(value, {}); }

OrvekLoginResponse OrvekLoginResponse::fromJson(const nlohmann::json& value)
{
    const Reader r(value, {});
    r.requireObject();
    OrvekLoginResponse reply;
    reply.accessToken = r.requiredText("access_token");
    reply.tokenType = r.requiredText("token_type");
    reply.expiresAt = r.requiredText("expires_at");
    reply.user = readUser(r.required("user"), r.childPath("user"));
    if (const json* tool = r.find("tool"))
        reply.tool = readTool(*tool, r.childPath("tool"));
    return reply;
}

OrvekLoginResponse OrvekLoginResponse::decode(const QByteArray& body) { return fromJson(parseReply(body)); }

OrvekCreationOptions OrvekCreationOptions::fromJson(const nlohmann::json& value)
{
    const Reader r(value, {});
    r.requireObject();
    OrvekCreationOptions options;
    options.lots = r.list<OrvekLot>(r.required("lots"), r.childPath("lots"), readLot);
    options.unitCategories =
        r.list<OrvekUnitCategory>(r.required("unit_categories"), r.childPath("unit_categories"), readCategory);
    return options;
}

OrvekCreationOptions OrvekCreationOptions::decode(const QByteArray& body) { return fromJson(parseReply(body)); }

size_t qHash(const OrvekLot& lot, size_t seed) noexcept
{
    return qHashMulti(seed, lot.lotId, lot.name, lot.parentLotId.has_value(), lot.parentLotId.value_or(0),
                      lot.allowDuplicateMatchUnitAssumption);
}

size_t qHash(const OrvekUnitCategory& category, size_t seed) noexcept
{
    return qHashMulti(seed, category.configValueId, category.label);
}

} // namespace VarneloRecovery
