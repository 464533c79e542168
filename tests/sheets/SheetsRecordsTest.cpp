/*
 * Checks how replies of the Sheets gateway become records, starting from one well-formed JSON body
 * per kind of reply. Each case changes or drops a single key of such a body, so a failure points
 * at that key. Bodies pass either through decode, which starts from bytes, or through fromJson,
 * which starts from parsed JSON. Required keys are held to strict types, while the row number is
 * read loosely and the matches keep whatever kind of value they hold.
 */
#include "sheets/SheetsRecords.h"

#include "ExpectThrow.h"
#include "gateway/GatewayErrors.h"

#include <gtest/gtest.h>

#include <limits>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using json = nlohmann::json;

namespace {

// In these braces a list whose elements are all pairs starting with a text becomes an object, and
// any other becomes an array. So "projects" is the array ["Dell", "HP"], while "extra" is an
// object.
const json projectList = { { "ok", true }, { "empId", "AB12" }, { "employeeName", "Jane Doe" },
    { "targetSpreadsheetId", "ss-1" }, { "projects", { "Dell", "HP" } }, { "extra", { { "ignored", true } } } };

// Has no "rowNumber", so it also serves as the case where that key is absent. The empty list needs
// json::array(), since bare braces would not say array.
const json duplicate = { { "ok", true }, { "duplicate", false }, { "sheetName", "Dell" }, { "employeeName", "J" },
    { "matches", json::array() } };

// A refused upload that still carries all the required keys, so a case built from it fails only
// for the key it changes.
const json upload = { { "ok", false }, { "duplicate", false }, { "sheetName", "Dell" }, { "duplicateAction", "skip" },
    { "employeeName", "J" }, { "busy", false }, { "retryable", false }, { "retryAfterMs", 0 },
    { "error", "QUOTA_EXCEEDED" } };

// Works on its own copy, so the shared bodies above stay as they are for the next case. Replaces
// the key when present and adds it when not, as with "rowNumber".
json with(json object, const char* key, json value)
{
    object[key] = std::move(value);
    return object;
}

json without(json object, const char* key)
{
    object.erase(key);
    return object;
}

// Turns the body into bytes first, so the parser runs as well as the key checks. If decoding
// succeeds, expectThrow records a failure and throws, so a body that is wrongly accepted cannot
// yield a sentence to compare.
template <typename Record> QString decodingFailure(const json& body)
{
    return expectThrow<GatewayDecodingError>([&] {
        Record::decode(QByteArray::fromStdString(body.dump()));
    }).description();
}

} // namespace

TEST(SheetsRecords, ProjectListDecodesItsKeysAndIgnoresOthers)
{
    const SheetsProjectList list = SheetsProjectList::decode(QByteArray::fromStdString(projectList.dump()));
    EXPECT_TRUE(list.ok);
    EXPECT_EQ(list.empId, "AB12");
    EXPECT_EQ(list.employeeName, "Jane Doe");
    EXPECT_EQ(list.targetSpreadsheetId, "ss-1");
    EXPECT_EQ(list.projects, QStringList({ "Dell", "HP" }));
    EXPECT_FALSE(list.error);

    // A null error counts as no error, but an empty text is kept as an error that is present.
    EXPECT_FALSE(SheetsProjectList::fromJson(with(projectList, "error", nullptr)).error);
    EXPECT_EQ(SheetsProjectList::fromJson(with(projectList, "error", "")).error, "");
    EXPECT_TRUE(SheetsProjectList::fromJson(with(projectList, "projects", json::array())).projects.isEmpty());
}

TEST(SheetsRecords, BrokenRepliesFailTheWholeRecordAndNameTheKey)
{
    struct Row {
        json body;
        const char* sentence;
    };
    // The sentences are compared whole. A wrong element is named by its zero-based position: in
    // ["Dell", 3] the 3 is reported at "projects[1]".
    const Row projectRows[] = {
        { without(projectList, "targetSpreadsheetId"),
            "The Sheets reply lacks the required value \"targetSpreadsheetId\"." },
        { with(projectList, "projects", nullptr), "The Sheets reply lacks the required value \"projects\"." },
        { with(projectList, "projects", "Dell"),
            "The Sheets reply holds a value of the wrong type at \"projects\"; a list was expected." },
        { with(projectList, "projects", { "Dell", 3 }),
            "The Sheets reply holds a value of the wrong type at \"projects[1]\"; a text was expected." },
        { with(projectList, "error", 5),
            "The Sheets reply holds a value of the wrong type at \"error\"; a text was expected." },
        { with(projectList, "ok", 1),
            "The Sheets reply holds a value of the wrong type at \"ok\"; true or false was expected." },
        { json::array({ projectList }), "The Sheets reply is not a JSON object." },
    };
    for (const auto& row : projectRows)
        EXPECT_EQ(decodingFailure<SheetsProjectList>(row.body), row.sentence) << row.body.dump();

    // Text cut off in the middle fails in the parser, before a key is looked up, so the sentence
    // names none.
    EXPECT_EQ(expectThrow<GatewayDecodingError>([] { SheetsProjectList::decode("{\"ok\":"); }).description(),
        "The Sheets reply is not valid JSON.");

    // Every key of an upload reply is required, also when it was refused.
    for (const char* key :
        { "ok", "duplicate", "sheetName", "duplicateAction", "employeeName", "busy", "retryable", "retryAfterMs" })
        EXPECT_FALSE(decodingFailure<SheetsUploadResult>(without(upload, key)).isEmpty()) << key;
    EXPECT_EQ(decodingFailure<SheetsUploadResult>(with(upload, "retryAfterMs", 2.5)),
        "The Sheets reply holds a value of the wrong type at \"retryAfterMs\"; a whole number within range was "
        "expected.");
    // Unlike the row number, these keys get no conversion: the text "250" is not a number here and
    // 1 is not true.
    EXPECT_FALSE(decodingFailure<SheetsUploadResult>(with(upload, "retryAfterMs", "250")).isEmpty());
    EXPECT_FALSE(decodingFailure<SheetsUploadResult>(with(upload, "busy", 1)).isEmpty());
    EXPECT_FALSE(decodingFailure<SheetsDuplicateResult>(without(duplicate, "matches")).isEmpty());
    EXPECT_FALSE(decodingFailure<SheetsDuplicateResult>(with(duplicate, "matches", json::object())).isEmpty());

    // A number written with a decimal point passes when its value is whole: 2500.0 gives 2500,
    // while 2.5 above is refused.
    const SheetsUploadResult refused = SheetsUploadResult::fromJson(with(upload, "retryAfterMs", 2500.0));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.retryAfterMs, 2500);
    EXPECT_EQ(refused.error, "QUOTA_EXCEEDED");
    EXPECT_EQ(refused.duplicateAction, "skip");
}

TEST(SheetsRecords, RowNumberIsReadLooselyAndNeverFails)
{
    struct Row {
        json rowNumber;
        std::optional<qint64> parsed;
    };
    // Text counts when it is an optional sign followed by ASCII digits alone and fits a qint64.
    // The lowest value has a magnitude one above the highest, so it cannot be read as a positive
    // number and then negated. 9223372036854775808 is one too many, both as text and as a number;
    // as a number it goes through json::parse because it does not fit a signed 64-bit literal.
    const Row rows[] = {
        { 7, 7 },
        { 7.0, 7 },
        { "7", 7 },
        { "+7", 7 },
        { "-3", -3 },
        { "9223372036854775807", std::numeric_limits<qint64>::max() },
        { "-9223372036854775808", std::numeric_limits<qint64>::min() },
        { " 7", std::nullopt },
        { "7 ", std::nullopt },
        { "7.5", std::nullopt },
        { "", std::nullopt },
        { "+", std::nullopt },
        { "0x7", std::nullopt },
        { "\u0667", std::nullopt }, // an Arabic-Indic seven is not a base-10 digit here
        { "9223372036854775808", std::nullopt },
        { 7.5, std::nullopt },
        { true, std::nullopt },
        { json::object({ { "row", 7 } }), std::nullopt },
        { json::array({ 7 }), std::nullopt },
        { json::parse("9223372036854775808"), std::nullopt },
        { json::parse("1e30"), std::nullopt },
        { nullptr, std::nullopt },
    };
    for (const auto& row : rows) {
        // Each value goes through both records, which must agree on it.
        const auto duplicateResult = SheetsDuplicateResult::fromJson(with(duplicate, "rowNumber", row.rowNumber));
        EXPECT_EQ(duplicateResult.parsedRowNumber(), row.parsed) << row.rowNumber.dump();
        const auto uploadResult = SheetsUploadResult::fromJson(with(upload, "rowNumber", row.rowNumber));
        EXPECT_EQ(uploadResult.parsedRowNumber(), row.parsed) << row.rowNumber.dump();
    }
    // An absent key and a null both leave the field empty.
    EXPECT_FALSE(SheetsDuplicateResult::fromJson(duplicate).rowNumber);
    EXPECT_FALSE(SheetsDuplicateResult::fromJson(with(duplicate, "rowNumber", nullptr)).rowNumber);
    // Present but unreadable is a row number without a value, not a missing one.
    EXPECT_EQ(SheetsDuplicateResult::fromJson(with(duplicate, "rowNumber", true)).rowNumber, FlexibleInt {});
}

TEST(SheetsRecords, MatchesKeepEveryJsonValueAsItsOwnKind)
{
    using K = JSONLooseValue;
    // One element of each kind, with a nested object and array, so the conversion has to recurse.
    const json matches = json::parse(R"([1, "12", null, {"flags": [true, false]}, false, 2.5, []])");
    const auto result = SheetsDuplicateResult::fromJson(with(duplicate, "matches", matches));
    // Stops the test here when the count is wrong, since the lines below index up to 6. The kind
    // checks before the nested accesses do the same for them.
    ASSERT_EQ(result.matches.size(), 7);
    EXPECT_EQ(result.matches[0].kind, K::number);
    EXPECT_EQ(result.matches[0].numberValue, 1.0);
    EXPECT_EQ(result.matches[1].kind, K::string); // numeric text stays text
    EXPECT_EQ(result.matches[1].stringValue, "12");
    EXPECT_EQ(result.matches[2].kind, K::null);
    ASSERT_EQ(result.matches[3].kind, K::object);
    const JSONLooseValue& flags = result.matches[3].objectValue.at(QStringLiteral("flags"));
    ASSERT_EQ(flags.kind, K::array);
    ASSERT_EQ(flags.arrayValue.size(), 2u);
    EXPECT_EQ(flags.arrayValue[0].kind, K::boolean); // a boolean never becomes a number
    EXPECT_TRUE(flags.arrayValue[0].boolValue);
    EXPECT_FALSE(flags.arrayValue[1].boolValue);
    EXPECT_EQ(result.matches[4].kind, K::boolean);
    EXPECT_EQ(result.matches[5].numberValue, 2.5);
    EXPECT_EQ(result.matches[6].kind, K::array);
    EXPECT_TRUE(SheetsDuplicateResult::fromJson(duplicate).matches.isEmpty());
}
