/*
 * Feeds property list text to PropertyList::parse and checks the JSON value that comes back, or
 * that none does. Most documents are built by a helper that wraps a body in the usual XML header
 * and plist element, while a few are passed as they stand to test that wrapper itself. The tests
 * cover how each value kind is mapped, which malformed input is refused, and the limits on nesting
 * depth and size.
 */
#include "inventory/PropertyList.h"

#include <QList>

#include <gtest/gtest.h>

#include <cmath>

using namespace VarneloRecovery;
using nlohmann::json;

namespace {

// The body is inserted unchecked, so a malformed body reaches the parser inside an otherwise
// correct document.
QByteArray plist(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
        + body + "\n</plist>\n";
}

} // namespace

TEST(PropertyList, ReadsEveryValueKindOfARegistryDump)
{
    const auto parsed = PropertyList::parse(plist(R"(<array>
  <dict>
    <key>Amperage</key><integer>18446744073709550563</integer>
    <key>Signed</key><integer>-1037</integer>
    <key>Hex</key><integer>0x1F</integer>
    <key>Huge</key><integer>1000000000000000000000000000000</integer>
    <key>CycleCount</key><integer>155</integer>
    <key>Voltage</key><real>11.974</real>
    <key>Odd</key><real>nan</real>
    <key>FullyCharged</key><false/>
    <key>BatteryInstalled</key><true/>
    <key>DeviceName</key><string> bq20z451 </string>
    <key>Empty</key><string/>
    <key>ManufacturerData</key><data>
      AAAAAAAAAAAA
      AQID</data>
    <key>Updated</key><date>2017-12-29T18:07:16Z</date>
    <key>CellVoltage</key><array><integer>3994</integer><integer>4003</integer></array>
    <key>BatteryData</key><dict><key>DesignCapacity</key><integer>6559</integer></dict>
  </dict>
</array>)"));
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->is_array());
    // The reference is const, and operator[] on a const json requires the key to exist, so each
    // key read below must be in the document above.
    const json& entry = parsed->at(0);
    // The number is 2^64 - 1053, too large for a signed 64-bit integer. It stays unsigned; reading
    // it as the negative value -1053 is left to the caller.
    EXPECT_TRUE(entry["Amperage"].is_number_unsigned());
    EXPECT_EQ(entry["Amperage"].get<std::uint64_t>(), 18446744073709550563ull);
    EXPECT_EQ(entry["Signed"].get<std::int64_t>(), -1037);
    EXPECT_EQ(entry["Hex"].get<std::int64_t>(), 31);
    // Ten to the power 30 doesn't fit in 64 bits, so the integer becomes a double and isn't
    // rejected.
    EXPECT_TRUE(entry["Huge"].is_number_float());
    EXPECT_DOUBLE_EQ(entry["Huge"].get<double>(), 1e30);
    EXPECT_TRUE(entry["CycleCount"].is_number_integer());
    EXPECT_DOUBLE_EQ(entry["Voltage"].get<double>(), 11.974);
    // NaN is unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(entry["Odd"].get<double>()));
    EXPECT_EQ(entry["FullyCharged"], json(false));
    EXPECT_EQ(entry["BatteryInstalled"], json(true));
    // Spaces around string text are kept, in contrast to the line breaks and indentation inside
    // data.
    EXPECT_EQ(entry["DeviceName"], json(" bq20z451 "));
    EXPECT_EQ(entry["Empty"], json(""));
    ASSERT_TRUE(entry["ManufacturerData"].is_binary());
    // The two lines hold 12 + 4 = 16 base64 characters, which make 12 bytes once the whitespace is
    // skipped.
    EXPECT_EQ(entry["ManufacturerData"].get_binary().size(), 12u);
    EXPECT_EQ(entry["Updated"], json("2017-12-29T18:07:16Z"));
    EXPECT_EQ(entry["CellVoltage"], json({ 3994, 4003 }));
    EXPECT_EQ(entry["BatteryData"]["DesignCapacity"], json(6559));
}

TEST(PropertyList, ReadsASystemVersionFile)
{
    const auto parsed = PropertyList::parse(plist(R"(<dict>
	<key>ProductBuildVersion</key>
	<string>18F132</string>
	<key>ProductCopyright</key>
	<string>1983-2019 Apple Inc.</string>
	<key>ProductVersion</key>
	<string>10.14.5</string>
</dict>)"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["ProductVersion"], json("10.14.5"));
    EXPECT_EQ((*parsed)["ProductBuildVersion"], json("18F132"));
}

TEST(PropertyList, MalformedOrOversizedDocumentsGiveNone)
{
    const QList<QByteArray> bad {
        "",
        "not xml at all",
        plist("<dict><key>A</key>"),
        plist("<dict><key>A</key><string>x</string><key>B</key></dict>"),
        plist("<dict><string>no key</string></dict>"),
        plist("<array><integer></integer></array>"),
        plist("<array><integer>12abc</integer></array>"),
        plist("<array><real>1,5</real></array>"),
        plist("<array><data>!!!</data></array>"),
        plist("<array><true>yes</true></array>"),
        plist("<array><widget/></array>"),
        plist("<array><string><b>x</b></string></array>"),
        plist("<array/><array/>"),
        plist("<array>stray text</array>"),
        "<plist><array></plist>",
        "<plist><array/></plist><dict/>",
    };
    // The document is printed on failure, as the loop alone wouldn't show which entry was
    // accepted.
    for (const QByteArray& document : bad)
        EXPECT_FALSE(PropertyList::parse(document)) << document.constData();

    QByteArray deep;
    for (int i = 0; i < PropertyList::maximumDepth + 5; ++i)
        deep += "<array>";
    for (int i = 0; i < PropertyList::maximumDepth + 5; ++i)
        deep += "</array>";
    // The tags balance, so the depth limit is the one reason left to refuse this document.
    EXPECT_FALSE(PropertyList::parse(plist(deep)));

    // The text alone fills the size limit and the tags around it push the document over.
    QByteArray big = plist("<string>" + QByteArray(PropertyList::maximumDocumentBytes, 'x') + "</string>");
    EXPECT_FALSE(PropertyList::parse(big));
}

TEST(PropertyList, ABareValueWithoutThePlistElementIsRead)
{
    const auto parsed = PropertyList::parse("<array><dict/></array>");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, json::array({ json::object() }));
}
