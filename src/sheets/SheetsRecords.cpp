#include "sheets/SheetsRecords.h"

#include "gateway/JsonNumbers.h"
#include "gateway/GatewayErrors.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>

namespace VarneloRecovery {

namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const QString& sentence) { throw GatewayDecodingError(sentence); }

[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    fail(QStringLiteral("The Sheets reply holds a value of the wrong type at \"%1\"; %2 was expected.")
             .arg(key, QString::fromLatin1(expected)));
}


// One reply object. Failures name the key, never what the service sent.
class Reader {
public:
    explicit Reader(const json& value) : m_value(value)
    {
        if (!m_value.is_object())
            fail(QStringLiteral("The Sheets reply is not a JSON object."));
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
            fail(QStringLiteral("The Sheets reply lacks the required value \"%1\".").arg(QLatin1String(key)));
        return *found;
    }

    bool boolean(const char* key) const
    {
        const json& value = required(key);
        if (!value.is_boolean())
            wrongType(QLatin1String(key), "true or false");
        return value.get<bool>();
    }

    QString text(const char* key) const { return textOf(required(key), QLatin1String(key)); }

    std::optional<QString> optionalText(const char* key) const
    {
        const json* found = find(key);
        return found ? std::optional<QString>(textOf(*found, QLatin1String(key))) : std::nullopt;
    }

    qint64 integer(const char* key) const
    {
        const auto number = wholeNumber(required(key));
        if (!number)
            wrongType(QLatin1String(key), "a whole number within range");
        return *number;
    }

    std::optional<FlexibleInt> optionalFlexibleInt(const char* key) const
    {
        const json* found = find(key);
        return found ? std::optional<FlexibleInt>(FlexibleInt::fromJson(*found)) : std::nullopt;
    }

    const json& array(const char* key) const
    {
        const json& value = required(key);
        if (!value.is_array())
            wrongType(QLatin1String(key), "a list");
        return value;
    }

    QStringList texts(const char* key) const
    {
        QStringList result;
        const json& list = array(key);
        for (size_t i = 0; i < list.size(); ++i)
            result.append(textOf(list[i], QLatin1String(key) + QLatin1Char('[') + QString::number(i) + QLatin1Char(']')));
        return result;
    }

private:
    static QString textOf(const json& value, const QString& path)
    {
        if (!value.is_string())
            wrongType(path, "a text");
        return QString::fromStdString(value.get_ref<const std::string&>());
    }

    const json& m_value;
};

json parseReply(const QByteArray& body)
{
    json value = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (value.is_discarded())
        fail(QStringLiteral("The Sheets reply is not valid JSON."));
    return value;
}

} // namespace

FlexibleInt FlexibleInt::fromJson(const nlohmann::json& value)
{
    if (value.is_number())
        return FlexibleInt{wholeNumber(value)};
    if (!value.is_string())
        return {};
    // Base 10 with an optional sign and ASCII digits only: no blanks, no point.
    const std::string& text = value.get_ref<const std::string&>();
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!pattern.match(QString::fromStdString(text)).hasMatch())
        return {};
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    qint64 parsed = 0;
    const auto [stop, error] = std::from_chars(begin, end, parsed, 10);
    if (error != std::errc() || stop != end)
        return {};
    return FlexibleInt{parsed};
}

JSONLooseValue JSONLooseValue::fromJson(const nlohmann::json& value)
{
    JSONLooseValue loose;
    if (value.is_string()) {
        loose.kind = string;
        loose.stringValue = QString::fromStdString(value.get_ref<const std::string&>());
    } else if (value.is_boolean()) {
        loose.kind = boolean;
        loose.boolValue = value.get<bool>();
    } else if (value.is_number()) {
        loose.kind = number;
        loose.numberValue = value.get<double>();
    } else if (value.is_object()) {
        loose.kind = object;
        for (const auto& [key, member] : value.items())
            loose.objectValue.emplace(QString::fromStdString(key), fromJson(member));
    } else if (value.is_array()) {
        loose.kind = array;
        loose.arrayValue.reserve(value.size());
        for (const auto& element : value)
            loose.arrayValue.push_back(fromJson(element));
    }
    return loose; // null and anything else
}

SheetsProjectList SheetsProjectList::fromJson(const nlohmann::json& value)
{
    const Reader r(value);
    SheetsProjectList list;
    list.ok = r.boolean("ok");
    list.empId = r.text("empId");
    list.employeeName = r.text("employeeName");
    list.targetSpreadsheetId = r.text("targetSpreadsheetId");
    list.projects = r.texts("projects");
    list.error = r.optionalText("error");
    return list;
}

SheetsDuplicateResult SheetsDuplicateResult::fromJson(const nlohmann::json& value)
{
    const Reader r(value);
    SheetsDuplicateResult result;
    result.ok = r.boolean("ok");
    result.duplicate = r.boolean("duplicate");
    result.sheetName = r.text("sheetName");
    result.rowNumber = r.optionalFlexibleInt("rowNumber");
    result.employeeName = r.text("employeeName");
    for (const json& match : r.array("matches"))
        result.matches.append(JSONLooseValue::fromJson(match));
    result.error = r.optionalText("error");
    return result;
}

SheetsUploadResult SheetsUploadResult::fromJson(const nlohmann::json& value)
{
    const Reader r(value);
    SheetsUploadResult result;
    result.ok = r.boolean("ok");
    result.duplicate = r.boolean("duplicate");
    result.sheetName = r.text("sheetName");
    result.rowNumber = r.optionalFlexibleInt("rowNumber");
    result.duplicateAction = r.text("duplicateAction");
    result.employeeName = r.text("employeeName");
    result.busy = r.boolean("busy");
    result.retryable = r.boolean("retryable");
    result.retryAfterMs = r.integer("retryAfterMs");
    result.error = r.optionalText("error");
    return result;
}

SheetsProjectList SheetsProjectList::decode(const QByteArray& body) { return fromJson(parseReply(body)); }
SheetsDuplicateResult SheetsDuplicateResult::decode(const QByteArray& body) { return fromJson(parseReply(body)); }
SheetsUploadResult SheetsUploadResult::decode(const QByteArray& body) { return fromJson(parseReply(body)); }

} // namespace VarneloRecovery
