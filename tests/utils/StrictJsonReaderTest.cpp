/*
 * Checks the exact sentences with which a strict reader refuses a service's reply. Each table row
 * pairs a reply with a function that reads from it, and outcome() turns the result into text: the
 * refusal's sentence, or "read". The path in a sentence has to grow through nested objects and
 * list elements. The last test covers the earlier stage, where raw bytes become JSON before there
 * is a reader.
 */
#include "utils/StrictJsonReader.h"

#include <gtest/gtest.h>

#include <functional>

using namespace VarneloRecovery;
using json = nlohmann::json;

namespace {

// The type the reader is told to throw; the tests need nothing from it but the sentence.
struct Refusal {
    QString sentence;
};
using Reader = StrictJsonReader<Refusal>;

// What reading the reply with `read` throws, or "read" when it succeeds.
QString outcome(const json& reply, const std::function<void(const Reader&)>& read)
{
    // The reader is built inside the try because its constructor already refuses a reply that is
    // not an object.
    try {
        read(Reader(reply, QStringLiteral("Billing")));
        return QStringLiteral("read");
    } catch (const Refusal& refusal) {
        return refusal.sentence;
    }
}

} // namespace

TEST(StrictJsonReader, NamesTheServiceAndTheKeyPathOfWhatFails)
{
    // In both lists the first element is good and the second wrong, so a failure must name index 1
    // and not merely the list.
    const json reply = { { "id", 7 }, { "name", "Jane" }, { "active", true }, { "none", nullptr },
        { "user", { { "roles", { "a", 2 } } } }, { "lots", { { { "lot_id", 1 } }, { { "lot_id", "2" } } } } };
    // `path` runs from the top of the reply, and `expected` is the reader's wording for the wanted
    // type.
    const auto wrongType = [](const char* path, const char* expected) {
        return QStringLiteral("The Billing reply holds a value of the wrong type at \"%1\"; %2 was expected.")
            .arg(QLatin1String(path), QLatin1String(expected));
    };
    struct Row {
        const char* name;
        json reply;
        std::function<void(const Reader&)> read;
        QString expected;
    };
    // integer() words its refusal in two ways. A number that is not whole or does not fit, such as
    // 7.5 or 1e19 (the limit is about 9.2e18), gets "a whole number within range"; a value that is
    // no number gets "a whole number".
    const Row rows[] = {
        { "every kind read", reply,
            [](const Reader& r) {
                EXPECT_EQ(r.integer("id"), 7);
                EXPECT_EQ(r.text("name"), "Jane");
                EXPECT_TRUE(r.boolean("active"));
                // The optional reads give nothing both for null and for an absent key, where the
                // required ones refuse.
                EXPECT_FALSE(r.optionalText("none"));
                EXPECT_FALSE(r.optionalInteger("absent"));
                EXPECT_FALSE(r.optionalObject("none"));
                // array() checks only that the value is a list: this one mixes a text and a number
                // and still passes.
                EXPECT_EQ(r.object("user").array("roles").size(), 2u);
            },
            "read" },
        { "not an object", json::array({ reply }), [](const Reader&) {}, "The Billing reply is not a JSON object." },
        { "missing", reply, [](const Reader& r) { r.text("missing"); },
            "The Billing reply lacks the required value \"missing\"." },
        { "null counts as missing", reply, [](const Reader& r) { r.integer("none"); },
            "The Billing reply lacks the required value \"none\"." },
        { "text wanted", reply, [](const Reader& r) { r.text("id"); }, wrongType("id", "a text") },
        { "a number but not whole", { { "id", 7.5 } }, [](const Reader& r) { r.integer("id"); },
            wrongType("id", "a whole number within range") },
        { "a number out of range", { { "id", 1e19 } }, [](const Reader& r) { r.integer("id"); },
            wrongType("id", "a whole number within range") },
        { "not a number", reply, [](const Reader& r) { r.integer("name"); }, wrongType("name", "a whole number") },
        { "true or false only", { { "active", 1 } }, [](const Reader& r) { r.boolean("active"); },
            wrongType("active", "true or false") },
        { "list wanted", reply, [](const Reader& r) { r.array("name"); }, wrongType("name", "a list") },
        { "object wanted", reply, [](const Reader& r) { r.object("name"); }, wrongType("name", "an object") },
        { "inside a list inside an object", reply,
            [](const Reader& r) {
                // The nested reader carries its own path, "user". list() hands each element on
                // with its full path, so "a" passes at user.roles[0] and 2 is refused at
                // user.roles[1].
                const Reader user = r.object("user");
                user.list<QString>("roles", [&user](const json& v, const QString& p) { return user.textAt(v, p); });
            },
            wrongType("user.roles[1]", "a text") },
        { "a key of the second element", reply,
            [](const Reader& r) {
                // objectAt() makes a reader for the element that starts from the path lots[1], to
                // which integer() adds .lot_id.
                r.list<qint64>(
                    "lots", [&r](const json& v, const QString& p) { return r.objectAt(v, p).integer("lot_id"); });
            },
            wrongType("lots[1].lot_id", "a whole number") },
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(row.reply, row.read).toStdString(), row.expected.toStdString()) << row.name;
}

TEST(StrictJsonReader, BytesThatAreNotJsonOrNestTooDeepAreRefused)
{
    const QString notJson = QStringLiteral("The Billing reply is not valid JSON.");
    const QString tooDeep = QStringLiteral("The service sent a reply too deeply nested to read.");
    // Well formed, with every bracket closed, so depth alone is wrong with it. Without its last
    // byte, as in the final row, it is refused as invalid JSON instead.
    const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    const std::pair<QByteArray, QString> rows[] = {
        { QByteArray(), notJson },
        { QByteArray("<html>"), notJson },
        { QByteArray("{\"a\":"), notJson },
        { deep, tooDeep },
        { deep.chopped(1), notJson },
    };
    for (const auto& [body, sentence] : rows) {
        try {
            Reader::parse(body, QStringLiteral("Billing"));
            // Reached only if parse() accepted the body. Twenty bytes name the row without
            // printing all 200,000 of the deep one.
            ADD_FAILURE() << body.left(20).constData();
        } catch (const Refusal& refusal) {
            EXPECT_EQ(refusal.sentence.toStdString(), sentence.toStdString()) << body.left(20).constData();
        }
    }
    // Good bytes come back as the plain JSON value.
    EXPECT_EQ(Reader::parse("{\"a\":1}", QStringLiteral("Billing")), (json { { "a", 1 } }));
}
