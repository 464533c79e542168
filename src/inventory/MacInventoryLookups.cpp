/*
 * Reads display values out of the system profile's JSON without assuming that a key exists or has
 * the expected type. objectList, first and recursiveDictionaries move through the structure, while
 * text, textOptional and intText turn a single value into a string. They rely on numberText for
 * numbers, and the two text functions pass strings through humanize. Returned pointers, and the
 * reference from first when its list has an element, point into the caller's JSON, which must
 * outlive them and stay unchanged.
 */
#include "inventory/MacInventoryLookups.h"
#include "inventory/ProfileAccess.h"
#include "utils/JsonNumbers.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

namespace VarneloRecovery {

namespace {

    using nlohmann::json;
    using ProfileAccess::emptyObject;
    using ProfileAccess::member;

    // Any Unicode white space or line separator counts, without copying the text.
    bool isBlank(const QString& text)
    {
        // An empty string has no character that fails the test, so it counts as blank.
        for (const QChar c : text) {
            if (!c.isSpace())
                return false;
        }
        return true;
    }

} // namespace

const nlohmann::json* MacInventoryLookups::objectList(const nlohmann::json& object, const char* key)
{
    const json* value = member(object, key);
    if (value == nullptr || !value->is_array())
        return nullptr;
    // One element of another type makes the whole list count as missing, so callers can treat each
    // element as an object. An empty array passes and is returned as it is, not as null.
    for (const json& element : *value) {
        if (!element.is_object())
            return nullptr;
    }
    return value;
}

std::optional<QString> MacInventoryLookups::numberText(const nlohmann::json& value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    case json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case json::value_t::number_float: {
        const double d = value.get<double>();
        // NaN and infinity count as no value, so callers go on to their next key or fallback.
        if (!std::isfinite(d))
            return std::nullopt;
        // Integral values read as plain digits.
        if (d == std::trunc(d) && fitsInt64(d))
            return QString::number(static_cast<qint64>(d));
        // The C locale keeps a decimal point whatever the user's settings are, and the shortest
        // form writes 2.4 as "2.4" without stray digits.
        return QLocale::c().toString(d, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return std::nullopt;
    }
}

const nlohmann::json& MacInventoryLookups::first(const nlohmann::json& object, const char* key)
{
    const json* list = objectList(object, key);
    // A missing, mixed or empty list gives the shared empty object, so the caller can look up keys
    // without a null test.
    if (list == nullptr || list->empty())
        return emptyObject();
    return list->front();
}

QString MacInventoryLookups::text(const nlohmann::json& object, const QStringList& keys, const QString& fallback)
{
    // The order of keys is their priority. A missing key, a blank string, or a value that is
    // neither text, number nor boolean moves on to the next: dimm_size " " with _name "Slot 0"
    // gives "Slot 0".
    for (const QString& key : keys) {
        const json* value = member(object, key.toUtf8().constData());
        if (value == nullptr)
            continue;
        if (value->is_string()) {
            const QString stored = QString::fromStdString(value->get_ref<const std::string&>());
            // The text is returned with its surrounding blanks, so callers that need an exact
            // match must trim it.
            if (!isBlank(stored))
                return humanize(stored);
            continue;
        }
        if (auto number = numberText(*value))
            return *number;
    }
    return fallback;
}

std::optional<QString> MacInventoryLookups::textOptional(const nlohmann::json& object, const char* key)
{
    const json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (value->is_string()) {
        const std::string& stored = value->get_ref<const std::string&>();
        // Only a string of length zero counts as absent here; one made of blanks is returned,
        // unlike in text().
        if (stored.empty())
            return std::nullopt;
        return humanize(QString::fromStdString(stored));
    }
    return numberText(*value);
}

std::optional<QString> MacInventoryLookups::intText(
    const nlohmann::json& object, const char* key, const QString& suffix)
{
    const json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    // The suffix is joined only to a number or boolean: 10 with suffix " GB" gives "10 GB", and a
    // string gives nothing.
    if (auto number = numberText(*value))
        return *number + suffix;
    return std::nullopt;
}

QString MacInventoryLookups::humanize(const QString& value)
{
    static const QHash<QString, QString> tokens = {
        { QStringLiteral("activation_lock_enabled"), QStringLiteral("Enabled") },
        { QStringLiteral("activation_lock_disabled"), QStringLiteral("Disabled") },
        { QStringLiteral("spdisplays_yes"), QStringLiteral("Yes") },
        { QStringLiteral("spdisplays_no"), QStringLiteral("No") },
        { QStringLiteral("spdisplays_off"), QStringLiteral("Off") },
        { QStringLiteral("spdisplays_on"), QStringLiteral("On") },
        { QStringLiteral("spairport_status_connected"), QStringLiteral("Connected") },
        { QStringLiteral("spairport_status_not_connected"), QStringLiteral("Not connected") },
        { QStringLiteral("spairport_security_mode_wpa3_transition"), QStringLiteral("WPA2/WPA3 Personal") },
        { QStringLiteral("spairport_security_mode_wpa2_personal"), QStringLiteral("WPA2 Personal") },
        { QStringLiteral("spairport_security_mode_wpa3_personal"), QStringLiteral("WPA3 Personal") },
        { QStringLiteral("spdisplays_internal"), QStringLiteral("Internal") },
        { QStringLiteral("spdisplays_builtin"), QStringLiteral("Built-in") },
        { QStringLiteral("sppci_vendor_Apple"), QStringLiteral("Apple") },
    };
    // The match is exact and case-sensitive, and a value outside the table comes back unchanged,
    // so arbitrary text can be passed in.
    const auto it = tokens.constFind(value);
    return it == tokens.constEnd() ? value : *it;
}

QList<const nlohmann::json*> MacInventoryLookups::recursiveDictionaries(const nlohmann::json& value)
{
    // Depth first, each object before the objects nested in it, lists in element
    // order. An explicit stack keeps a deeply nested profile from exhausting the
    // thread's stack.
    QList<const json*> result;
    std::vector<const json*> pending { &value };
    while (!pending.empty()) {
        const json* current = pending.back();
        pending.pop_back();
        if (current->is_object()) {
            // Only objects are collected; an array is walked for its contents, and a start value
            // that is neither gives an empty list.
            result.append(current);
        } else if (!current->is_array()) {
            continue;
        }
        // Children go on the stack last-first so that they come off in order.
        const std::size_t before = pending.size();
        for (const json& child : *current) {
            if (child.is_object() || child.is_array())
                pending.push_back(&child);
        }
        // Children A and B are pushed with B on top; the reversal puts A there, so A and all that
        // lies beneath it come out before B. Entries below "before" are still waiting from earlier
        // levels and must keep their places.
        std::reverse(pending.begin() + std::ptrdiff_t(before), pending.end());
    }
    return result;
}

std::optional<QString> MacInventoryLookups::moduleIndexMessage(const QList<InventoryValue>& values)
{
    // Expects the rows of the memory section, where one row is always the installed amount; a
    // second means that some module detail was found.
    if (values.size() == 1)
        return QStringLiteral("Unified or soldered memory may not expose individual module details.");
    return std::nullopt;
}

QString MacInventoryLookups::knownChassisNumber(const QString& identifier)
{
    static const QHash<QString, QString> chassis = {
        { QStringLiteral("Macmini8,1"), QStringLiteral("A1993") },
        { QStringLiteral("Macmini9,1"), QStringLiteral("A2348") },
        { QStringLiteral("Macmini10,1"), QStringLiteral("A2686") },
        { QStringLiteral("Macmini10,2"), QStringLiteral("A2816") },
        { QStringLiteral("MacBookAir10,1"), QStringLiteral("A2337") },
        { QStringLiteral("MacBookPro16,1"), QStringLiteral("A2141") },
        { QStringLiteral("MacBookPro16,4"), QStringLiteral("A2141") },
        { QStringLiteral("MacBookPro18,1"), QStringLiteral("A2485") },
        { QStringLiteral("MacBookPro18,2"), QStringLiteral("A2485") },
        { QStringLiteral("MacBookPro18,3"), QStringLiteral("A2442") },
        { QStringLiteral("MacBookPro18,4"), QStringLiteral("A2442") },
    };
    // An identifier that is not listed gives a null string, which isEmpty() reports as empty.
    return chassis.value(identifier);
}

} // namespace VarneloRecovery
