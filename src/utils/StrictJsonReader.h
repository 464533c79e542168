#pragma once

#include "utils/JsonNumbers.h"
#include "utils/OutsideJson.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace VarneloRecovery {

// A reply that is JSON but nests deeper than outside JSON may: calling it "not valid
// JSON" would send the technician after the wrong fault. One sentence for every service.
inline QString tooDeepReplySentence() { return QStringLiteral("The service sent a reply too deeply nested to read."); }

// Reads one object of a service's reply strictly: keys match exactly, unknown keys are
// ignored, and a required key that is missing or null or any value of the wrong JSON
// type fails the whole reply. The failure is thrown as Failure(sentence), a sentence
// that names the service and the key path ("lots[2].lot_id") and never quotes what the
// service sent. Integers are whole numbers within the signed 64-bit range (5.0 counts);
// booleans are JSON true and false only.
template <typename Failure> class StrictJsonReader {
public:
    // service: how the sentences name the reply's sender ("gateway", "Sheets").
    // path: where value sits in the reply, empty for the reply itself.
    StrictJsonReader(const nlohmann::json& value, QString service, QString path = {})
        : m_value(value)
        , m_service(std::move(service))
        , m_path(std::move(path))
    {
        if (!m_value.is_object()) {
            if (m_path.isEmpty())
                fail(QStringLiteral("The %1 reply is not a JSON object.").arg(m_service));
            wrongType(m_path, "an object");
        }
    }

    // The reply bytes as JSON; bytes that are not JSON, or nest deeper than outside JSON
    // may, fail like any other broken reply.
    static nlohmann::json parse(const QByteArray& body, const QString& service)
    {
        OutsideJson::Reading reading = OutsideJson::read(body);
        if (reading.tooDeep)
            throw Failure(tooDeepReplySentence());
        if (!reading.value)
            throw Failure(QStringLiteral("The %1 reply is not valid JSON.").arg(service));
        return std::move(*reading.value);
    }

    const nlohmann::json& value() const { return m_value; }

    // nullptr when the key is missing or null.
    const nlohmann::json* find(const char* key) const
    {
        const auto it = m_value.find(key);
        if (it == m_value.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    const nlohmann::json& required(const char* key) const
    {
        const nlohmann::json* found = find(key);
        if (!found)
            fail(QStringLiteral("The %1 reply lacks the required value \"%2\".").arg(m_service, childPath(key)));
        return *found;
    }

    QString text(const char* key) const { return textAt(required(key), childPath(key)); }
    qint64 integer(const char* key) const { return integerAt(required(key), childPath(key)); }
    bool boolean(const char* key) const { return booleanAt(required(key), childPath(key)); }
    StrictJsonReader object(const char* key) const { return objectAt(required(key), childPath(key)); }

    std::optional<QString> optionalText(const char* key) const
    {
        const nlohmann::json* found = find(key);
        return found ? std::optional<QString>(textAt(*found, childPath(key))) : std::nullopt;
    }

    std::optional<qint64> optionalInteger(const char* key) const
    {
        const nlohmann::json* found = find(key);
        return found ? std::optional<qint64>(integerAt(*found, childPath(key))) : std::nullopt;
    }

    std::optional<StrictJsonReader> optionalObject(const char* key) const
    {
        const nlohmann::json* found = find(key);
        return found ? std::optional<StrictJsonReader>(objectAt(*found, childPath(key))) : std::nullopt;
    }

    const nlohmann::json& array(const char* key) const
    {
        const nlohmann::json& value = required(key);
        if (!value.is_array())
            wrongType(childPath(key), "a list");
        return value;
    }

    // Each element of the list under the key, in order, read by
    // element(const nlohmann::json& value, const QString& path).
    template <typename Element, typename Read> QList<Element> list(const char* key, Read element) const
    {
        const nlohmann::json& values = array(key);
        const QString path = childPath(key);
        QList<Element> result;
        result.reserve(static_cast<qsizetype>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            result.append(element(values[i], path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']')));
        return result;
    }

    // Readers of one value found at path, for the elements of a list.
    QString textAt(const nlohmann::json& value, const QString& path) const
    {
        if (!value.is_string())
            wrongType(path, "a text");
        return QString::fromStdString(value.get_ref<const std::string&>());
    }

    qint64 integerAt(const nlohmann::json& value, const QString& path) const
    {
        if (const auto number = wholeNumber(value))
            return *number;
        wrongType(path, value.is_number() ? "a whole number within range" : "a whole number");
    }

    bool booleanAt(const nlohmann::json& value, const QString& path) const
    {
        if (!value.is_boolean())
            wrongType(path, "true or false");
        return value.get<bool>();
    }

    StrictJsonReader objectAt(const nlohmann::json& value, const QString& path) const
    {
        return StrictJsonReader(value, m_service, path);
    }

    QString childPath(const char* key) const
    {
        const QString name = QString::fromLatin1(key);
        return m_path.isEmpty() ? name : m_path + QLatin1Char('.') + name;
    }

private:
    [[noreturn]] void fail(const QString& sentence) const { throw Failure(sentence); }

    [[noreturn]] void wrongType(const QString& path, const char* expected) const
    {
        fail(QStringLiteral("The %1 reply holds a value of the wrong type at \"%2\"; %3 was expected.")
                 .arg(m_service, path, QString::fromLatin1(expected)));
    }

    const nlohmann::json& m_value;
    QString m_service;
    QString m_path;
};

} // namespace VarneloRecovery
