/*
 * Checks how JSON replies are decoded into records and how gateway exceptions word themselves. Two
 * functions build well-formed sample replies, and a test decodes one as it stands or first alters
 * a fresh copy, so a result can be traced to that change. Decoding is all or nothing: a wrong
 * shape throws GatewayDecodingError, whose description must meet the rules in expectReadable. The
 * later tests cover equality, hashing and display names, the fixed error texts, and an exception's
 * way back through a QFuture. The tests share no mutable state and can run in any order.
 */
#include "gateway/OrvekRecords.h"
#include "gateway/GatewayErrors.h"

#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <functional>

using namespace VarneloRecovery;
using json = nlohmann::json;

namespace {

// Parses anew on each call, so a test may alter its copy freely. The "extra" key matches no record
// field, so decoding this reply also shows that unknown keys are tolerated.
json loginReply()
{
    return json::parse(R"({"access_token":"tok","token_type":"Bearer","expires_at":"2026-12-16T18:00:00Z",
        "user":{"user_id":7,"username":"jdoe","first_name":"Jane","last_name":"Doe","roles":["tech"]},
        "tool":{"source":"varnelo"},"extra":{"ignored":true}})");
}

// The two lots cover a null and a set parent as well as both flag values. Having two entries per
// list lets a test damage index 0 or 1 and look for that index in the error text.
json optionsReply()
{
    return json::parse(R"({"lots":[
        {"lot_id":1,"name":"Root","parent_lot_id":null,"allow_duplicate_match_unit_assumption":false},
        {"lot_id":2,"name":"Child","parent_lot_id":1,"allow_duplicate_match_unit_assumption":true}],
        "unit_categories":[{"config_value_id":30,"label":"Laptop"},{"config_value_id":31,"label":"Desktop"}]})");
}

// The failure text must read as one sentence: no braces, markup or line breaks.
void expectReadable(const QString& text)
{
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains('{') || text.contains('<') || text.contains('\n')) << text.toStdString();
    // size() counts UTF-16 code units, so this bound is at least as strict as the 240
    // user-perceived characters readableFallback accepts. A longer text risks being replaced by
    // the general sentence.
    EXPECT_LE(text.size(), 240);
    EXPECT_TRUE(text.endsWith('.')) << text.toStdString();
}

} // namespace

TEST(OrvekLoginResponse, DecodesEveryFieldAndIgnoresUnknownKeys)
{
    const auto reply = OrvekLoginResponse::fromJson(loginReply());
    EXPECT_EQ(reply.accessToken, "tok");
    EXPECT_EQ(reply.tokenType, "Bearer");
    EXPECT_EQ(reply.expiresAt, "2026-12-16T18:00:00Z");
    EXPECT_EQ(reply.user.userId, 7);
    EXPECT_EQ(reply.user.username, "jdoe");
    EXPECT_EQ(reply.user.firstName, "Jane");
    EXPECT_EQ(reply.user.lastName, "Doe");
    EXPECT_EQ(reply.user.roles, QStringList { "tech" });
    // ASSERT ends the test here, because dereferencing an empty optional on the next line would be
    // undefined behaviour.
    ASSERT_TRUE(reply.tool);
    EXPECT_EQ(reply.tool->source, "varnelo");
}

TEST(OrvekLoginResponse, OptionalKeysMayBeMissingOrNull)
{
    json reply = loginReply();
    reply.erase("tool");
    // One name is removed and the other set to null: both forms of absence must decode to an empty
    // optional.
    reply["user"].erase("first_name");
    reply["user"]["last_name"] = nullptr;
    reply["user"]["roles"] = nullptr;
    auto decoded = OrvekLoginResponse::fromJson(reply);
    EXPECT_FALSE(decoded.tool);
    EXPECT_FALSE(decoded.user.firstName);
    EXPECT_FALSE(decoded.user.lastName);
    EXPECT_FALSE(decoded.user.roles);

    // An empty object is still a tool, just one without a source, which differs from a missing or
    // null tool.
    reply["tool"] = json::object();
    decoded = OrvekLoginResponse::fromJson(reply);
    ASSERT_TRUE(decoded.tool);
    EXPECT_FALSE(decoded.tool->source);

    reply["tool"] = nullptr;
    EXPECT_FALSE(OrvekLoginResponse::fromJson(reply).tool);

    reply["user"]["user_id"] = 7.0; // a whole-valued number is an integer
    EXPECT_EQ(OrvekLoginResponse::fromJson(reply).user.userId, 7);
}

TEST(OrvekLoginResponse, WrongShapesFailTheWholeReplyWithAReadableSentence)
{
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    // The numeric rows mark the edges of int64. 9223372036854775808 is 2^63, one above the
    // maximum, so a plain cast would turn it negative. 1e19 is whole but also out of range, and
    // converting such a double is undefined behaviour. 7.5 must fail although 7.0 is accepted.
    const Case cases[] = {
        { "missing expires_at", [](json& r) { r.erase("expires_at"); } },
        { "null access_token", [](json& r) { r["access_token"] = nullptr; } },
        { "user_id as string", [](json& r) { r["user"]["user_id"] = "7"; } },
        { "user_id fractional", [](json& r) { r["user"]["user_id"] = 7.5; } },
        { "user_id beyond int64", [](json& r) { r["user"]["user_id"] = 9223372036854775808ull; } },
        { "user_id as huge float", [](json& r) { r["user"]["user_id"] = 1e19; } },
        { "user_id as boolean", [](json& r) { r["user"]["user_id"] = true; } },
        { "missing user", [](json& r) { r.erase("user"); } },
        { "user not an object", [](json& r) { r["user"] = json::array(); } },
        { "first_name as number", [](json& r) { r["user"]["first_name"] = 1; } },
        { "one role not text",
            [](json& r) {
                // One valid and one invalid role: the decoder must reject the reply, not drop the
                // bad entry and keep "a".
                r["user"]["roles"] = json::array({ "a", 2 });
            } },
        { "roles not a list", [](json& r) { r["user"]["roles"] = "tech"; } },
        { "tool not an object", [](json& r) { r["tool"] = "varnelo"; } },
        { "tool source as number", [](json& r) { r["tool"]["source"] = 1; } },
        { "top level is an array", [](json& r) { r = json::array({ r }); } },
    };
    for (const auto& c : cases) {
        json reply = loginReply();
        c.change(reply);
        // Only GatewayDecodingError is caught, so an exception of the JSON library escaping from
        // fromJson also fails the test.
        try {
            OrvekLoginResponse::fromJson(reply);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const GatewayDecodingError& error) {
            // expectReadable does not know the case, so the trace adds its name to failures
            // reported from inside it.
            SCOPED_TRACE(c.name);
            expectReadable(error.description());
            EXPECT_EQ(QString::fromUtf8(error.what()), error.description());
        }
    }
}

TEST(OrvekLoginResponse, DecodeOfBytesThatAreNotJsonIsADecodingError)
{
    // An empty body, markup and truncated JSON are all syntax errors. As expectReadable forbids
    // "<" and "{", the sentence cannot quote the second or third body either.
    for (const QByteArray& body : { QByteArray(), QByteArray("<html>bad gateway</html>"), QByteArray("{\"a\":") }) {
        try {
            OrvekLoginResponse::decode(body);
            ADD_FAILURE() << body.constData();
        } catch (const GatewayDecodingError& error) {
            expectReadable(error.description());
        }
    }
    // A valid body must still decode, otherwise a decode() that rejects all input would pass the
    // loop above.
    EXPECT_EQ(OrvekLoginResponse::decode(QByteArray::fromStdString(loginReply().dump())).accessToken, "tok");
}

TEST(OrvekCreationOptions, DecodesListsInOrder)
{
    const auto options = OrvekCreationOptions::fromJson(optionsReply());
    // The size is asserted first because indexing past the end of a QList is undefined.
    ASSERT_EQ(options.lots.size(), 2);
    EXPECT_EQ(options.lots[0].id(), 1);
    EXPECT_EQ(options.lots[0].name, "Root");
    EXPECT_FALSE(options.lots[0].parentLotId);
    EXPECT_FALSE(options.lots[0].allowDuplicateMatchUnitAssumption);
    // Comparing an optional with a plain value is true only when it holds that value, so an absent
    // parent fails here as well.
    EXPECT_EQ(options.lots[1].parentLotId, 1);
    EXPECT_TRUE(options.lots[1].allowDuplicateMatchUnitAssumption);
    ASSERT_EQ(options.unitCategories.size(), 2);
    EXPECT_EQ(options.unitCategories[1].id(), 31);
    EXPECT_EQ(options.unitCategories[1].label, "Desktop");

    // An empty list is a valid answer, whereas a missing or null list fails the reply in the next
    // test.
    json empty = optionsReply();
    empty["unit_categories"] = json::array();
    EXPECT_TRUE(OrvekCreationOptions::fromJson(empty).unitCategories.isEmpty());
}

TEST(OrvekCreationOptions, OneBadEntryFailsTheWholeReply)
{
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        // Place of the bad value as the sentence must name it, with zero-based indexes. Damage to
        // the second lot reads "lots[1]...."; when the entry itself has the wrong type, the path
        // ends at the entry, as in "lots[0]".
        const char* pathInText;
    };
    const Case cases[] = {
        { "flag missing", [](json& r) { r["lots"][1].erase("allow_duplicate_match_unit_assumption"); },
            "lots[1].allow_duplicate_match_unit_assumption" },
        { "flag as 1", [](json& r) { r["lots"][1]["allow_duplicate_match_unit_assumption"] = 1; },
            "lots[1].allow_duplicate_match_unit_assumption" },
        { "parent as text", [](json& r) { r["lots"][1]["parent_lot_id"] = "1"; }, "lots[1].parent_lot_id" },
        { "categories missing", [](json& r) { r.erase("unit_categories"); }, "unit_categories" },
        { "lots null", [](json& r) { r["lots"] = nullptr; }, "lots" },
        { "category label null", [](json& r) { r["unit_categories"][0]["label"] = nullptr; },
            "unit_categories[0].label" },
        { "lot is not an object", [](json& r) { r["lots"][0] = 5; }, "lots[0]" },
    };
    for (const auto& c : cases) {
        json reply = optionsReply();
        c.change(reply);
        try {
            OrvekCreationOptions::fromJson(reply);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const GatewayDecodingError& error) {
            SCOPED_TRACE(c.name);
            expectReadable(error.description());
            // Looks for the path anywhere in the text, which leaves the wording around it free to
            // change.
            EXPECT_TRUE(error.description().contains(QString::fromLatin1(c.pathInText)))
                << error.description().toStdString();
        }
    }
}

TEST(OrvekLot, EqualityAndHashCoverEveryField)
{
    const OrvekLot lot { 4, "Bin", 1, false };
    OrvekLot other = lot;
    EXPECT_EQ(lot, other);
    // Equal lots must hash alike. Nothing is asserted about hashes of unequal lots, since
    // collisions are allowed.
    EXPECT_EQ(qHash(lot), qHash(other));
    other.parentLotId.reset();
    EXPECT_NE(lot, other);
    // Starting again from lot leaves the flag as the sole difference in the next comparison.
    other = lot;
    other.allowDuplicateMatchUnitAssumption = true;
    EXPECT_NE(lot, other);
    const OrvekUnitCategory a { 1, "Laptop" }, b { 1, "Desktop" };
    EXPECT_NE(a, b);
    // A shared id does not make two categories equal; the label counts too.
    EXPECT_EQ(a.id(), b.id());
}

TEST(OrvekUser, DisplayName)
{
    struct Row {
        std::optional<QString> first, last;
        QString username, expected;
    };
    // Names are trimmed and joined with one blank, and a name of blanks counts as absent. With
    // neither name left, the username is shown untouched, so " jdoe" keeps its leading blank.
    const Row rows[] = {
        { "  Jane ", " Doe\n", "jdoe", "Jane Doe" },
        { " Jane ", std::nullopt, "jdoe", "Jane" },
        { "", "   ", "jdoe", "jdoe" },
        { std::nullopt, std::nullopt, " jdoe", " jdoe" },
        { std::nullopt, "Doe", "jdoe", "Doe" },
    };
    for (const auto& row : rows) {
        OrvekUser user;
        user.username = row.username;
        user.firstName = row.first;
        user.lastName = row.last;
        EXPECT_EQ(user.displayName(), row.expected);
    }
}

TEST(GatewayErrors, FixedDescriptions)
{
    EXPECT_EQ(
        OrvekClientError(OrvekClientError::invalidPin).description(), "A Kelvane PIN must contain exactly six digits.");
    EXPECT_EQ(OrvekClientError(OrvekClientError::notSignedIn).description(), "Sign in to Kelvane before continuing.");
    EXPECT_EQ(OrvekClientError(OrvekClientError::invalidResponse).description(),
        "The Varnelo service returned an unreadable response.");
    EXPECT_EQ(OrvekClientError(OrvekClientError::wrongToolSource).description(),
        "The Varnelo broker returned an unexpected tool identity.");
    // The server kind passes its text through unchanged, even when empty; the other kinds have
    // fixed sentences.
    EXPECT_EQ(SheetsClientError(SheetsClientError::server, "Sheet is locked.").description(), "Sheet is locked.");
    EXPECT_EQ(SheetsClientError(SheetsClientError::server, "").description(), "");
    EXPECT_EQ(SheetsClientError(SheetsClientError::notAuthenticated).description(),
        "Sign in to Kelvane to use Sheets routing.");
    EXPECT_EQ(SheetsClientError(SheetsClientError::invalidResponse).description(),
        "The Sheets service returned an invalid response.");
    EXPECT_STREQ(OrvekClientError(OrvekClientError::notSignedIn).what(), "Sign in to Kelvane before continuing.");
}

TEST(GatewayErrors, ApiErrorKeepsItsFieldsAndSurvivesAQFuture)
{
    const OrvekApiError error(503, QString("BUSY"), "Try later.", true, 1500);
    EXPECT_EQ(error.statusCode(), 503);
    EXPECT_EQ(error.code(), "BUSY");
    EXPECT_EQ(error.message(), "Try later.");
    EXPECT_TRUE(error.retryable());
    EXPECT_EQ(error.retryAfterMs(), 1500);
    EXPECT_FALSE(error.description().isEmpty());
    // What a worker thread throws is what the caller awaiting the QFuture catches.
    QFuture<int> future = QtConcurrent::run([error] {
        throw error;
        // Cannot be reached, but gives the lambda its int return type, which QFuture<int> needs.
        return 0;
    });
    try {
        // Waits for the worker and rethrows its exception. Qt carries a QException across threads
        // through clone() and raise(), so the exact type arrives only if the class overrides both.
        future.result();
        FAIL();
    } catch (const OrvekApiError& caught) {
        EXPECT_EQ(caught.statusCode(), 503);
        EXPECT_EQ(caught.retryAfterMs(), 1500);
    }
}
