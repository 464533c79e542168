/*
 * Turns an XML property list into a JSON value, or into nothing if any part of it is malformed;
 * there is no partial result. parse() checks the size and hands the bytes to a Reader, which walks
 * the document once, front to back, and calls itself for nested dictionaries and arrays. The free
 * functions convert the text of integers, reals and data. All Reader methods share one stream
 * position, so each value must leave it on its own end element for the caller's next step to work.
 */
#include "inventory/PropertyList.h"

#include <QLocale>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <vector>

namespace VarneloRecovery::PropertyList {

namespace {

    using nlohmann::json;

    // Takes an optional sign, then an optional 0x, then digits: "-0x1F" becomes -31. The result is
    // signed if it fits, else unsigned, else a double.
    std::optional<json> integerValue(const QString& raw)
    {
        QString text = raw.trimmed();
        bool negative = false;
        QString digits = text;
        if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
            negative = digits.startsWith(QLatin1Char('-'));
            digits = digits.mid(1);
        }
        int base = 10;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            base = 16;
            digits = digits.mid(2);
        }
        // A lone sign or a lone "0x" ends up here.
        if (digits.isEmpty())
            return std::nullopt;
        // Checked by hand so that a second sign, as in "--5", or inner white space is refused, and
        // so that the digit loop at the end can rely on its input. It also means a failed
        // conversion below can only be an overflow.
        for (QChar c : digits) {
            const char16_t u = c.unicode();
            const bool ok
                = (u >= '0' && u <= '9') || (base == 16 && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
            if (!ok)
                return std::nullopt;
        }
        bool ok = false;
        const qulonglong magnitude = digits.toULongLong(&ok, base);
        if (ok) {
            // 9223372036854775807 is the last value stored as signed; 9223372036854775808 is
            // stored as unsigned.
            if (!negative) {
                if (magnitude <= qulonglong(std::numeric_limits<qint64>::max()))
                    return json(qint64(magnitude));
                return json(std::uint64_t(magnitude));
            }
            if (magnitude <= qulonglong(std::numeric_limits<qint64>::max()))
                return json(-qint64(magnitude));
            // The lowest signed value has a magnitude one above the highest, so it cannot be made
            // by negating a qint64. Anything lower, such as -9223372036854775809, goes on to the
            // double.
            if (magnitude == qulonglong(std::numeric_limits<qint64>::max()) + 1)
                return json(std::numeric_limits<qint64>::min());
        }
        // Too long for 64 bits: keep the magnitude as a double rather than failing the document.
        double value = 0;
        // Each digit shifts the sum by one place: hexadecimal "1A" would run 1, then 1 * 16 + 10 =
        // 26. Sums this large are rounded to what a double can hold.
        for (QChar c : digits) {
            const char16_t u = c.unicode();
            const int d = (u >= '0' && u <= '9') ? u - '0' : (u >= 'a' && u <= 'f') ? u - 'a' + 10 : u - 'A' + 10;
            value = value * base + d;
        }
        return json(negative ? -value : value);
    }

    // The special names are matched in any letter case before the number conversion. That
    // conversion uses the C locale, so the decimal sign is a point whatever the user's settings.
    std::optional<json> realValue(const QString& raw)
    {
        const QString text = raw.trimmed();
        const QString lower = text.toLower();
        if (lower == QLatin1String("nan"))
            return json(std::numeric_limits<double>::quiet_NaN());
        if (lower == QLatin1String("inf") || lower == QLatin1String("+inf") || lower == QLatin1String("infinity")
            || lower == QLatin1String("+infinity"))
            return json(std::numeric_limits<double>::infinity());
        if (lower == QLatin1String("-inf") || lower == QLatin1String("-infinity"))
            return json(-std::numeric_limits<double>::infinity());
        bool ok = false;
        const double value = QLocale::c().toDouble(text, &ok);
        if (!ok)
            return std::nullopt;
        return json(value);
    }

    std::optional<json> dataValue(const QString& raw)
    {
        QByteArray compact;
        compact.reserve(raw.size());
        // Encoded data is often wrapped and indented, and the strict decoding below would stop at
        // such white space. Characters beyond ASCII are refused before the cast, which would
        // otherwise cut U+0141 down to a plain "A".
        for (QChar c : raw) {
            if (c.isSpace())
                continue;
            if (c.unicode() > 0x7f)
                return std::nullopt;
            compact.append(char(c.unicode()));
        }
        const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        // Kept as JSON binary, so a reader can tell data from a string. Empty text gives zero
        // bytes, not a failure.
        return json::binary(std::vector<std::uint8_t>(decoded.decoded.cbegin(), decoded.decoded.cend()));
    }

    class Reader {
    public:
        explicit Reader(const QByteArray& xml)
            : m_xml(xml)
        {
        }

        // Accepts a value wrapped in plist or standing as the root itself. An empty plist is
        // refused, as is one with two values.
        std::optional<json> document()
        {
            if (!nextElement())
                return std::nullopt;
            std::optional<json> result;
            if (m_xml.name() == QLatin1String("plist")) {
                if (!nextElement())
                    return std::nullopt;
                result = value(1);
                if (!result)
                    return std::nullopt;
                // Nothing else may follow inside <plist>.
                if (nextElement())
                    return std::nullopt;
                // nextElement() also returns false for stray text and for errors, so the position
                // must be checked to be the closing plist tag.
                if (m_xml.hasError() || !m_xml.isEndElement() || m_xml.name() != QLatin1String("plist"))
                    return std::nullopt;
            } else {
                result = value(1);
                if (!result)
                    return std::nullopt;
            }
            // The rest may only be comments, white space and the like.
            while (!m_xml.atEnd()) {
                // Reading on to the end also brings out errors behind the value, such as a
                // document cut off before its last tag.
                m_xml.readNext();
                if (m_xml.isStartElement())
                    return std::nullopt;
            }
            if (m_xml.hasError())
                return std::nullopt;
            return result;
        }

    private:
        QXmlStreamReader m_xml;

        // Moves to the next start element; false at an end element, the end or an error.
        bool nextElement()
        {
            while (!m_xml.atEnd()) {
                m_xml.readNext();
                if (m_xml.isStartElement())
                    return true;
                if (m_xml.isEndElement() || m_xml.hasError())
                    return false;
                // Stray text stops the walk on that text. Callers that then look for an end
                // element do not find one and refuse the document.
                if (m_xml.isCharacters() && !m_xml.isWhitespace())
                    return false;
            }
            return false;
        }

        // A child element inside the text counts as an error. On success the position is on the
        // end element, as value() promises.
        std::optional<QString> elementText()
        {
            const QString t = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (m_xml.hasError())
                return std::nullopt;
            return t;
        }

        // Reads the value whose start element is current; leaves the reader on its end element.
        std::optional<json> value(int depth)
        {
            // Bounds the recursion, so deeply nested input cannot exhaust the stack. A value
            // exactly at maximumDepth is still read.
            if (depth > maximumDepth)
                return std::nullopt;
            const auto name = m_xml.name();
            if (name == QLatin1String("dict")) {
                json object = json::object();
                // Each round takes one key and the value after it; a key followed directly by the
                // closing tag is refused.
                while (nextElement()) {
                    if (m_xml.name() != QLatin1String("key"))
                        return std::nullopt;
                    const auto key = elementText();
                    if (!key || !nextElement())
                        return std::nullopt;
                    auto item = value(depth + 1);
                    if (!item)
                        return std::nullopt;
                    // A repeated key overwrites the earlier one, so the last value wins.
                    object[key->toStdString()] = std::move(*item);
                }
                // The loop ends on any false, and only the dictionary's own closing tag means it
                // was complete.
                if (m_xml.hasError() || !m_xml.isEndElement() || m_xml.name() != QLatin1String("dict"))
                    return std::nullopt;
                return object;
            }
            if (name == QLatin1String("array")) {
                json array = json::array();
                while (nextElement()) {
                    auto item = value(depth + 1);
                    if (!item)
                        return std::nullopt;
                    array.push_back(std::move(*item));
                }
                if (m_xml.hasError() || !m_xml.isEndElement() || m_xml.name() != QLatin1String("array"))
                    return std::nullopt;
                return array;
            }
            if (name == QLatin1String("true") || name == QLatin1String("false")) {
                const bool flag = name == QLatin1String("true");
                const auto t = elementText();
                // White space inside the element is tolerated, any other content is not.
                if (!t || !t->trimmed().isEmpty())
                    return std::nullopt;
                return json(flag);
            }
            const auto t = elementText();
            if (!t)
                return std::nullopt;
            if (name == QLatin1String("string"))
                return json(t->toStdString());
            // Dates stay text and are not checked as dates; unlike strings, they lose the white
            // space around them.
            if (name == QLatin1String("date"))
                return json(t->trimmed().toStdString());
            if (name == QLatin1String("integer"))
                return integerValue(*t);
            if (name == QLatin1String("real"))
                return realValue(*t);
            if (name == QLatin1String("data"))
                return dataValue(*t);
            return std::nullopt;
        }
    };

} // namespace

std::optional<nlohmann::json> parse(const QByteArray& xml)
{
    // A document of exactly maximumDocumentBytes still passes.
    if (xml.isEmpty() || xml.size() > maximumDocumentBytes)
        return std::nullopt;
    // Exceptions, such as a failed allocation, become the same empty result as malformed input, so
    // callers have one failure to handle.
    try {
        return Reader(xml).document();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace VarneloRecovery::PropertyList
