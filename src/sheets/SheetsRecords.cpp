/*
 * Decodes reply bodies of the Sheets endpoint into plain records. decode() parses the bytes into
 * JSON and passes the result to fromJson(), which reads each field by name through a strict
 * reader. Row numbers and match entries bypass that strictness: they go through FlexibleInt and
 * JSONLooseValue, which turn an unexpected type into an empty value or keep it under its own kind.
 * The records own their data and do not refer back to the parsed JSON.
 */
#include "sheets/SheetsRecords.h"

#include "gateway/GatewayErrors.h"
#include "utils/StrictJsonReader.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace VarneloRecovery {

namespace {

    using json = nlohmann::json;
    using Reader = StrictJsonReader<GatewayDecodingError>;

    const QString service = QStringLiteral("Sheets");

    // Keeps two cases apart: no value found gives nullopt, while a value that cannot be read as a
    // number gives a FlexibleInt with nothing inside. parsedRowNumber() folds both into nullopt.
    std::optional<FlexibleInt> optionalFlexibleInt(const Reader& r, const char* key)
    {
        const json* found = r.find(key);
        return found ? std::optional<FlexibleInt>(FlexibleInt::fromJson(*found)) : std::nullopt;
    }

    json parseReply(const QByteArray& body) { return Reader::parse(body, service); }

} // namespace

FlexibleInt FlexibleInt::fromJson(const nlohmann::json& value)
{
    // The result of wholeNumber() becomes the value as it is; the text rules below apply to JSON
    // strings only.
    if (value.is_number())
        return FlexibleInt { wholeNumber(value) };
    if (!value.is_string())
        return {};
    // Base 10 with an optional sign and ASCII digits only: no blanks, no point.
    const std::string& text = value.get_ref<const std::string&>();
    // \z matches only at the very end, where $ would also accept a trailing line break. "-7" and
    // "007" pass; "", " 12" and "12.0" do not.
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!pattern.match(QString::fromStdString(text)).hasMatch())
        return {};
    // std::from_chars accepts a minus but not a plus, so a leading plus is skipped: "+12" is
    // parsed from "12". The pattern has already ruled out empty text, which front() needs.
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    qint64 parsed = 0;
    // Digits alone do not guarantee a fit: "9223372036854775808" is one above the qint64 maximum,
    // so it reports an error and reads as no value instead of wrapping.
    const auto [stop, error] = std::from_chars(begin, end, parsed, 10);
    if (error != std::errc() || stop != end)
        return {};
    return FlexibleInt { parsed };
}

JSONLooseValue JSONLooseValue::fromJson(const nlohmann::json& value)
{
    // Built with a stack of its own: a reply nested without end must not exhaust the worker's.
    JSONLooseValue root;
    // Each entry pairs a source node with the slot it fills. Containers push their children
    // instead of recursing, and since each child has its own slot, the last-in, first-out order
    // does not affect the result.
    std::vector<std::pair<const json*, JSONLooseValue*>> pending { { &value, &root } };
    while (!pending.empty()) {
        // Copied, not bound by reference, because pop_back() and the later emplace_back() calls
        // would invalidate a reference into the vector.
        const auto [from, to] = pending.back();
        pending.pop_back();
        if (from->is_string()) {
            to->kind = string;
            to->stringValue = QString::fromStdString(from->get_ref<const std::string&>());
        } else if (from->is_boolean()) {
            to->kind = boolean;
            to->boolValue = from->get<bool>();
        } else if (from->is_number()) {
            to->kind = number;
            to->numberValue = from->get<double>();
        } else if (from->is_object()) {
            to->kind = object;
            for (const auto& [key, member] : from->items()) {
                // The first of two keys that read as the same text wins.
                const auto [slot, added] = to->objectValue.try_emplace(QString::fromStdString(key));
                // The slot's address can be stored because std::map does not move its nodes when
                // further keys are added.
                if (added)
                    pending.emplace_back(&member, &slot->second);
            }
        } else if (from->is_array()) {
            to->kind = array;
            // Sized first: the element addresses handed out must stay put.
            to->arrayValue.resize(from->size());
            for (std::size_t i = 0; i < from->size(); ++i)
                pending.emplace_back(&(*from)[i], &to->arrayValue[i]);
        }
    }
    return root; // null and anything else keep the null kind
}

SheetsProjectList SheetsProjectList::fromJson(const nlohmann::json& value)
{
    const Reader r(value, service);
    SheetsProjectList list;
    // The fields are read whatever ok says, so a reply that reports a failure must pass the same
    // type checks.
    list.ok = r.boolean("ok");
    list.empId = r.text("empId");
    list.employeeName = r.text("employeeName");
    list.targetSpreadsheetId = r.text("targetSpreadsheetId");
    list.projects = r.list<QString>("projects", [&r](const json& v, const QString& p) { return r.textAt(v, p); });
    list.error = r.optionalText("error");
    return list;
}

SheetsDuplicateResult SheetsDuplicateResult::fromJson(const nlohmann::json& value)
{
    const Reader r(value, service);
    SheetsDuplicateResult result;
    result.ok = r.boolean("ok");
    result.duplicate = r.boolean("duplicate");
    result.sheetName = r.text("sheetName");
    result.rowNumber = optionalFlexibleInt(r, "rowNumber");
    result.employeeName = r.text("employeeName");
    // The array itself is read strictly, but its elements may be of any JSON type, mixed ones
    // included.
    for (const json& match : r.array("matches"))
        result.matches.append(JSONLooseValue::fromJson(match));
    result.error = r.optionalText("error");
    return result;
}

SheetsUploadResult SheetsUploadResult::fromJson(const nlohmann::json& value)
{
    const Reader r(value, service);
    SheetsUploadResult result;
    result.ok = r.boolean("ok");
    result.duplicate = r.boolean("duplicate");
    result.sheetName = r.text("sheetName");
    result.rowNumber = optionalFlexibleInt(r, "rowNumber");
    result.duplicateAction = r.text("duplicateAction");
    result.employeeName = r.text("employeeName");
    result.busy = r.boolean("busy");
    result.retryable = r.boolean("retryable");
    // Read as a strict integer, unlike rowNumber: numeric text is not converted here.
    result.retryAfterMs = r.integer("retryAfterMs");
    result.error = r.optionalText("error");
    return result;
}

// The parsed JSON is a temporary that lives until fromJson() returns, long enough for the reader
// working on it.
SheetsProjectList SheetsProjectList::decode(const QByteArray& body) { return fromJson(parseReply(body)); }
SheetsDuplicateResult SheetsDuplicateResult::decode(const QByteArray& body) { return fromJson(parseReply(body)); }
SheetsUploadResult SheetsUploadResult::decode(const QByteArray& body) { return fromJson(parseReply(body)); }

} // namespace VarneloRecovery
