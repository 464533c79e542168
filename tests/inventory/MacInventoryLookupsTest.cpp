/*
 * Pins down how raw profile JSON becomes display text: which tokens are translated, which values
 * count as absent, and how numbers are written. The lookups build on one another, since text() and
 * textOptional() translate tokens as humanize() does, and identityFacts() falls back on the
 * chassis table. Most tests run a table of inputs through one lookup and name the failing row in
 * the message. Wrong types have to yield a fallback, an empty object or no value, as the profile's
 * shape is not guaranteed.
 */
#include "inventory/MacInventoryLookups.h"
#include "inventory/IdentitySections.h"

#include <gtest/gtest.h>

#include <limits>

using namespace VarneloRecovery;
using nlohmann::json;

namespace {

// The quotes keep an empty string apart from a missing value in the comparison and in the failure
// message: "" is shown as two quotes, no value as none.
std::string show(const std::optional<QString>& value) { return value ? "\"" + value->toStdString() + "\"" : "none"; }

} // namespace

TEST(Lookups, HumanizeTranslatesOnlyExactTokens)
{
    const std::pair<QString, QString> cases[] = {
        { "activation_lock_enabled", "Enabled" },
        { "activation_lock_disabled", "Disabled" },
        { "spdisplays_yes", "Yes" },
        { "spdisplays_no", "No" },
        { "spdisplays_off", "Off" },
        { "spdisplays_on", "On" },
        { "spairport_status_connected", "Connected" },
        { "spairport_status_not_connected", "Not connected" },
        { "spairport_security_mode_wpa3_transition", "WPA2/WPA3 Personal" },
        { "spairport_security_mode_wpa2_personal", "WPA2 Personal" },
        { "spairport_security_mode_wpa3_personal", "WPA3 Personal" },
        { "spdisplays_internal", "Internal" },
        { "spdisplays_builtin", "Built-in" },
        { "sppci_vendor_Apple", "Apple" },
        // Not tokens: case, blanks and unknown words pass unchanged.
        { "SPDISPLAYS_YES", "SPDISPLAYS_YES" },
        { "sppci_vendor_apple", "sppci_vendor_apple" },
        { " spdisplays_yes", " spdisplays_yes" },
        { "spdisplays_supported", "spdisplays_supported" },
        { "", "" },
    };
    for (const auto& [token, shown] : cases)
        EXPECT_EQ(MacInventoryLookups::humanize(token), shown) << token.toStdString();
}

TEST(Lookups, TextTakesTheFirstKeyThatYields)
{
    // One key for each kind of JSON value. The big number is 2^64 - 1, which would be damaged by a
    // detour through a signed integer or a double.
    const json object = {
        { "token", "spdisplays_yes" },
        { "padded", " MacBook Pro " },
        { "blank", " \t\n" },
        { "empty", "" },
        { "eight", 8 },
        { "big", 18446744073709551615ull },
        { "negative", -3 },
        { "integral_double", 16.0 },
        { "fraction", 2.5 },
        { "yes", true },
        { "no", false },
        { "null", nullptr },
        { "list", json::array({ "x" }) },
        { "object", { { "a", "b" } } },
        { "second", "found" },
    };
    // The keys are tried from left to right, and the fallback is used when none of them yields a
    // text.
    struct Case {
        QStringList keys;
        QString fallback;
        QString expected;
    };
    // Translation applies to values found in the object and not to the fallback, which is why
    // "spdisplays_yes" comes back once as "Yes" and once unchanged. Blank text is skipped, yet
    // text with content keeps its outer blanks. Booleans become 1 and 0, and 16.0 loses its
    // fraction. Null, lists and objects are passed over as if the key were missing.
    const Case cases[] = {
        { { "token" }, "F", "Yes" },
        { { "padded" }, "F", " MacBook Pro " },
        { { "eight" }, "F", "8" },
        { { "big" }, "F", "18446744073709551615" },
        { { "negative" }, "F", "-3" },
        { { "integral_double" }, "F", "16" },
        { { "fraction" }, "F", "2.5" },
        { { "yes" }, "F", "1" },
        { { "no" }, "F", "0" },
        { { "blank", "second" }, "F", "found" },
        { { "empty", "second" }, "F", "found" },
        { { "null", "list", "object", "second" }, "F", "found" },
        { { "missing" }, "spdisplays_yes", "spdisplays_yes" },
        { {}, "F", "F" },
        { { "blank" }, "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MacInventoryLookups::text(object, c.keys, c.fallback), c.expected) << c.keys.join(',').toStdString();
}

TEST(Lookups, NumberFormsIgnoreTheProcessLocale)
{
    // The application runs with the system locale; a German one must not turn 2.5 into "2,5".
    const QLocale saved;
    // The default locale belongs to the whole process. The checks below use EXPECT and not ASSERT,
    // so a failure cannot skip the line that restores it for the other tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const json object = { { "fraction", 2.5 }, { "large", 1234567.0 }, { "huge", 1e300 } };
    EXPECT_EQ(MacInventoryLookups::text(object, { "fraction" }, ""), "2.5");
    // A whole number gets neither digit grouping nor an exponent at this size, whereas 1e300 is
    // too long to write out and keeps its exponent.
    EXPECT_EQ(MacInventoryLookups::text(object, { "large" }, ""), "1234567");
    EXPECT_EQ(MacInventoryLookups::text(object, { "huge" }, ""), "1e+300");
    QLocale::setDefault(saved);
}

TEST(Lookups, NonFiniteNumbersCountAsAbsent)
{
    // JSON text cannot express these values, but a json object built in memory can hold them. They
    // must not reach the user as "nan" or "inf", so the lookup moves on to the next key.
    const json object = { { "nan", std::numeric_limits<double>::quiet_NaN() },
        { "inf", std::numeric_limits<double>::infinity() }, { "next", "ok" } };
    EXPECT_EQ(MacInventoryLookups::text(object, { "nan", "inf", "next" }, "F"), "ok");
    EXPECT_EQ(MacInventoryLookups::intText(object, "inf", " Mbps"), std::nullopt);
    EXPECT_EQ(MacInventoryLookups::textOptional(object, "nan"), std::nullopt);
}

TEST(Lookups, TextOptionalKeepsBlanksAndRefusesOtherTypes)
{
    // Unlike text(), which passes over blank strings, textOptional() returns "  " as it is. Just
    // the empty string counts as missing, and lists are refused here too.
    const json object = { { "blanks", "  " }, { "empty", "" }, { "eight", 8 }, { "token", "spdisplays_on" },
        { "list", json::array() }, { "flag", true } };
    const std::pair<const char*, std::optional<QString>> cases[] = {
        { "blanks", QString("  ") },
        { "empty", std::nullopt },
        { "eight", QString("8") },
        { "token", QString("On") },
        { "list", std::nullopt },
        { "flag", QString("1") },
        { "missing", std::nullopt },
    };
    // Both sides go through show(), so a failure prints readable text and not the bytes of an
    // optional.
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(show(MacInventoryLookups::textOptional(object, key)), show(expected)) << key;
    // A list has no keys, so the lookup must return no value instead of throwing.
    EXPECT_EQ(MacInventoryLookups::textOptional(json::array({ 1 }), "eight"), std::nullopt);
}

TEST(Lookups, IntTextWantsANumber)
{
    // The type decides, not the look: the string "10" is refused although it consists of digits,
    // while the double 867.0 is accepted and written as "867 Mbps".
    const json object = { { "rate", 10 }, { "digits", "10" }, { "double", 867.0 } };
    EXPECT_EQ(show(MacInventoryLookups::intText(object, "rate", " Mbps")), show(QString("10 Mbps")));
    EXPECT_EQ(show(MacInventoryLookups::intText(object, "rate")), show(QString("10")));
    EXPECT_EQ(show(MacInventoryLookups::intText(object, "double", " Mbps")), show(QString("867 Mbps")));
    EXPECT_EQ(MacInventoryLookups::intText(object, "digits", " Mbps"), std::nullopt);
    EXPECT_EQ(MacInventoryLookups::intText(object, "missing"), std::nullopt);
    EXPECT_EQ(MacInventoryLookups::intText(json("not an object"), "rate"), std::nullopt);
}

TEST(Lookups, FirstNeedsAListOfObjects)
{
    // The whole list is judged, not just its head. "mixed" starts with a perfectly good object,
    // but the text after it disqualifies the list, and the result is an empty object.
    const json profile = {
        { "ok", json::array({ { { "a", 1 } }, { { "b", 2 } } }) },
        { "empty", json::array() },
        { "mixed", json::array({ { { "a", 1 } }, "text" }) },
        { "scalars", json::array({ 1, 2 }) },
        { "object", { { "a", 1 } } },
        { "text", "x" },
    };
    // The outer parentheses are for the preprocessor, which would otherwise split the braces at
    // their comma into further macro arguments.
    EXPECT_EQ(MacInventoryLookups::first(profile, "ok"), (json { { "a", 1 } }));
    for (const char* key : { "empty", "mixed", "scalars", "object", "text", "missing" })
        EXPECT_EQ(MacInventoryLookups::first(profile, key), json::object()) << key;
    // The profile itself may be a list or null, for instance when no usable profile was read. The
    // result is then the same empty object as for a missing key.
    EXPECT_EQ(MacInventoryLookups::first(json::array(), "ok"), json::object());
    EXPECT_EQ(MacInventoryLookups::first(json(), "ok"), json::object());
}

TEST(Lookups, RecursiveDictionariesVisitsParentsBeforeChildrenAndKeepsListOrder)
{
    // Objects sit in lists, directly under a key, and in a list below such an object. The plain
    // string must be passed over without ending the walk.
    const json value = json::array({
        { { "name", "one" }, { "items", json::array({ { { "name", "one-a" } }, { { "name", "one-b" } } }) } },
        "skipped",
        { { "name", "two" },
            { "nested", { { "name", "two-a" }, { "deeper", json::array({ { { "name", "two-a-x" } } }) } } } },
    });
    QStringList names;
    // The walk hands out pointers to objects inside value and not copies, so value has to outlive
    // the list.
    for (const json* object : MacInventoryLookups::recursiveDictionaries(value))
        names << QString::fromStdString(object->value("name", std::string("?")));
    // Each object comes before those it contains, and a branch is finished before the next begins:
    // "one" is followed by "one-a" and "one-b", and just then comes "two". Going level by level
    // would put "two" second.
    EXPECT_EQ(names, (QStringList { "one", "one-a", "one-b", "two", "two-a", "two-a-x" }));

    EXPECT_TRUE(MacInventoryLookups::recursiveDictionaries(json(5)).isEmpty());
    EXPECT_TRUE(MacInventoryLookups::recursiveDictionaries(json("text")).isEmpty());
    // An object counts itself, even when it is empty.
    EXPECT_EQ(MacInventoryLookups::recursiveDictionaries(json::object()).size(), 1);
}

TEST(Lookups, RecursiveDictionariesSurvivesDeepNesting)
{
    // Builds 100000 nested lists with one object at the bottom. A walk that called itself for
    // every level could exhaust the stack, so this guards the need for an explicit list of pending
    // values.
    json value = json::array();
    json* innermost = &value;
    for (int i = 0; i < 100000; ++i) {
        innermost->push_back(json::array());
        // The pointer stays valid because no list gets a second element, so no element is ever
        // moved after it was added.
        innermost = &innermost->back();
    }
    innermost->push_back(json::object());
    EXPECT_EQ(MacInventoryLookups::recursiveDictionaries(value).size(), 1);
}

TEST(Lookups, ModuleIndexMessageOnlyForALoneValue)
{
    // The hint is meant for a memory section that holds a single value. With no values, or with
    // two, there is nothing to explain and no message.
    const InventoryValue installed("Installed", "16 GB");
    EXPECT_EQ(MacInventoryLookups::moduleIndexMessage({ installed }),
        std::optional<QString>("Unified or soldered memory may not expose individual module details."));
    EXPECT_EQ(MacInventoryLookups::moduleIndexMessage({}), std::nullopt);
    EXPECT_EQ(MacInventoryLookups::moduleIndexMessage({ installed, installed }), std::nullopt);
}

TEST(Lookups, KnownChassisNumbers)
{
    // The identifier has to match in full, including letter case, and this lookup does not trim: a
    // trailing blank is enough to miss. Unlisted models give an empty string and not a guess.
    // Callers therefore trim first, as the "trimmed" row of the identity test shows.
    const std::pair<QString, QString> cases[] = {
        { "Macmini8,1", "A1993" },
        { "Macmini9,1", "A2348" },
        { "Macmini10,1", "A2686" },
        { "Macmini10,2", "A2816" },
        { "MacBookAir10,1", "A2337" },
        { "MacBookPro16,1", "A2141" },
        { "MacBookPro16,4", "A2141" },
        { "MacBookPro18,1", "A2485" },
        { "MacBookPro18,2", "A2485" },
        { "MacBookPro18,3", "A2442" },
        { "MacBookPro18,4", "A2442" },
        { "macbookpro18,3", "" },
        { "MacBookPro18,3 ", "" },
        { "Mac14,2", "" },
        { "Not reported", "" },
    };
    for (const auto& [identifier, number] : cases)
        EXPECT_EQ(MacInventoryLookups::knownChassisNumber(identifier), number) << identifier.toStdString();
}

TEST(Lookups, IdentityFacts)
{
    struct Case {
        const char* name;
        json hardware;
        QString machineName, modelIdentifier, modelNumber, serial;
    };
    // A reported model number beats the chassis table, and a blank one counts as missing:
    // Macmini9,1 with the number "  " gives A2348. The machine name falls back to the identifier
    // and then to "Mac", while a missing identifier or serial reads "Not reported". Values are
    // trimmed before the table is asked, so "Macmini9,1 " still finds A2348. A missing model
    // number stays empty.
    const Case cases[] = {
        { "empty profile", json::object(), "Mac", "Not reported", "", "Not reported" },
        { "chassis fallback",
            { { "machine_name", "MacBook Pro" }, { "machine_model", "MacBookPro18,3" },
                { "serial_number", "H7X4Q2LWNC" } },
            "MacBook Pro", "MacBookPro18,3", "A2442", "H7X4Q2LWNC" },
        { "model number wins over the table",
            { { "machine_name", "MacBook Pro" }, { "machine_model", "MacBookPro18,3" },
                { "model_number", "Z15G0016HLL/A" } },
            "MacBook Pro", "MacBookPro18,3", "Z15G0016HLL/A", "Not reported" },
        { "blank model number falls back",
            { { "machine_model", "Macmini9,1" }, { "model_number", "  " }, { "machine_name", " " } }, "Macmini9,1",
            "Macmini9,1", "A2348", "Not reported" },
        { "unlisted identifier", { { "machine_name", "iMac" }, { "machine_model", "iMac21,1" } }, "iMac", "iMac21,1",
            "", "Not reported" },
        { "other letter case is unlisted", { { "machine_model", "macmini9,1" } }, "macmini9,1", "macmini9,1", "",
            "Not reported" },
        { "trimmed",
            { { "machine_name", " Mac mini\n" }, { "machine_model", "Macmini9,1 " },
                { "serial_number", "\tC07ZK0AAPJH6 " } },
            "Mac mini", "Macmini9,1", "A2348", "C07ZK0AAPJH6" },
        { "mistyped values are absent",
            { { "machine_name", json::array() }, { "machine_model", json::object() }, { "serial_number", nullptr } },
            "Mac", "Not reported", "", "Not reported" },
    };
    for (const Case& c : cases) {
        const auto facts = IdentitySections::identityFacts(c.hardware);
        EXPECT_EQ(facts.machineName, c.machineName) << c.name;
        EXPECT_EQ(facts.modelIdentifier, c.modelIdentifier) << c.name;
        EXPECT_EQ(facts.modelNumber, c.modelNumber) << c.name;
        EXPECT_EQ(facts.serial, c.serial) << c.name;
    }
}
