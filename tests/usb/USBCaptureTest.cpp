// Reading the USB and power replies into a capture: the pure half, and the real
// command lines against stand-in Macs.
#include "USBTestSupport.h"

#include "CpuCost.h"
#include "StandInMac.h"
#include "usb/USBPortScanService.h"
#include "utils/OutsideJson.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace VarneloRecovery {
namespace {

    using nlohmann::json;
    namespace Scan = USBPortScanService;

    // Passed in as the capture time, so capturedAt can be compared exactly instead of against a
    // running clock.
    const QDateTime capturedMoment(QDate(2025, 1, 31), QTime(14, 5, 9), Qt::UTC);
    // The reason expected for a reply that fails in some way other than a time-out or its size: a
    // bad exit status, broken JSON, or JSON without the expected member.
    const QString unreadableUSBData = QStringLiteral("macOS did not return readable USB hardware data.");
    const QString tooMuchUSBData
        = QStringLiteral("macOS returned more USB hardware data than the test reads (over 4 MB).");

    // Gives the USB reply alone. The power reply is absent and the battery status empty, so such a
    // scan has "{}" as its raw power and the "No host battery charge telemetry" text.
    USBScanEvidence fromUSB(const QString& stdoutText, int status = 0, const QString& stderrText = {})
    {
        return Scan::scanFromReplies(
            capturedMoment, CommandRunner::Result { stdoutText, stderrText, status }, std::nullopt, {});
    }

    // Prints the value back to text under the member the scan looks for, so a test of the tree
    // still goes through the parser with exit status 0.
    USBScanEvidence fromTree(const json& topLevel)
    {
        return fromUSB(QString::fromStdString(json { { "SPUSBDataType", topLevel } }.dump()));
    }

    // Joins device and bus as "Mouse@Root Bus", so one list comparison checks the order, the names
    // and the parent buses together. An empty bus name leaves a bare "@" at the end.
    QStringList names(const QList<USBDeviceEvidence>& devices)
    {
        QStringList out;
        for (const auto& d : devices)
            out.append(d.name + "@" + d.parentBus);
        return out;
    }

    TEST(USBCapture, AsStringReadsTextsAndNumbersOnly)
    {
        // 18446744073709551615 is 2^64 - 1, too big for a signed 64-bit integer, so it comes out
        // right only if unsigned numbers are read as unsigned.
        const json values = json::parse(R"({"t":"  Hub \n","i":-12,"u":18446744073709551615,"f":4.5,"b":true,"c":false,
                                        "n":null,"o":{"a":1},"l":[1]})");
        // A null pointer stands for a member that is not there. It reads as the same empty text as
        // a JSON null, an object or a list.
        EXPECT_EQ(Scan::asString(nullptr), "");
        EXPECT_EQ(Scan::asString(&values["t"]), "Hub");
        EXPECT_EQ(Scan::asString(&values["i"]), "-12");
        EXPECT_EQ(Scan::asString(&values["u"]), "18446744073709551615");
        EXPECT_EQ(Scan::asString(&values["f"]), "4.5");
        EXPECT_EQ(Scan::asString(&values["b"]), "1");
        EXPECT_EQ(Scan::asString(&values["c"]), "0");
        EXPECT_EQ(Scan::asString(&values["n"]), "");
        EXPECT_EQ(Scan::asString(&values["o"]), "");
        EXPECT_EQ(Scan::asString(&values["l"]), "");
    }

    TEST(USBCapture, MilliAmpsTakeTheFirstRunOfDigits)
    {
        struct Case {
            json value;
            std::optional<std::int64_t> expected;
        };
        // The value may be a number or a text, and 500 and "500" must agree. The first run of
        // digits ends at the first character that is not numeric: "4.5" gives 4, and "up to 100
        // mA, 200" gives 100 and never reaches 200. A run that cannot be held gives no value
        // rather than a clamped one, so 9223372036854775807 is read and one more is not. An empty
        // result means "not reported", which is different from the 0 read from "0".
        const Case cases[] = {
            { "500", 500 },
            { 500, 500 },
            { "500 mA", 500 },
            { " 900\n", 900 },
            { "-5", 5 }, // the minus sign is a separator
            { "4.5", 4 },
            { "0", 0 },
            { true, 1 },
            { "mA", std::nullopt },
            { "", std::nullopt },
            { nullptr, std::nullopt },
            { json::object(), std::nullopt },
            { "9223372036854775807", 9223372036854775807LL },
            { "9223372036854775808", std::nullopt }, // beyond int64
            { "99999999999999999999999999999999", std::nullopt },
            { "\u0665\u0660\u0660", std::nullopt }, // Arabic-Indic digits are numeric but not decimal ASCII
            { "5\u00bd", std::nullopt }, // a vulgar fraction joins the first run
            { "up to 100 mA, 200", 100 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value.dump());
            EXPECT_EQ(Scan::milliAmps(&c.value), c.expected);
        }
        // The cases above always pass an address, even for a JSON null. This is the other kind of
        // nothing: no member at all.
        EXPECT_EQ(Scan::milliAmps(nullptr), std::nullopt);
    }

    TEST(USBCapture, HostChargingFromBatteryStatus)
    {
        struct Case {
            QString pmset;
            QString expected;
        };
        // The rows below pin how these four texts are chosen. Without a battery entry the answer
        // is the first. With one but without "AC Power", spelled in that case, the Mac runs from
        // battery. With both, a "charging" that stands as its own word and has no "not" before it
        // means charging; otherwise only external power is claimed.
        const QString none = "No host battery charge telemetry (desktop or unavailable)";
        const QString battery = "Mac running from battery";
        const QString charging = "Mac battery charging from external power";
        const QString external = "External power connected to Mac (battery not necessarily charging)";
        // Some rows differ by a single detail. "not charging; charging" is charging, since a
        // negated phrase does not hide a later plain one. "Not  Charging" and "not\ncharging" are
        // both negated, so letter case and the kind or amount of white space between the words do
        // not matter. "notcharging" holds no separate word "charging" and so claims nothing.
        const Case cases[] = {
            { "", none },
            { "Now drawing from 'AC Power'", none }, // a desktop Mac
            { "Now drawing from 'Battery Power'\n -InternalBattery-0 \t89%; discharging; 4:47 remaining present: true",
                battery },
            { "Now drawing from 'AC Power'\n -InternalBattery-0 \t91%; charging; 0:25 remaining present: true",
                charging },
            // "not charging" (a charge limit) and "discharging" do not say the battery charges.
            { "Now drawing from 'AC Power'\n -InternalBattery-0 \t88%; AC attached; not charging present: true",
                external },
            { "Now drawing from 'AC Power'\n -InternalBattery-0 \t88%; discharging; (no estimate)", external },
            { "Now drawing from 'AC Power'\n -InternalBattery-0 \t88%; Not  Charging", external },
            { "AC Power -InternalBattery-0 not charging; charging", charging },
            { "AC Power -InternalBattery-0 not\ncharging", external },
            { "AC Power -InternalBattery-0 cannot charging", charging }, // "not" is no word of its own there
            { "AC Power -InternalBattery-0 notcharging", external },
            { "Now drawing from 'AC Power'\n -InternalBattery-0 \t88%; CHARGING; 1:00 remaining", charging },
            { "Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t80%; AC attached; finishing", external },
            { "-battery-0 on its own", battery },
            { "internalbattery AC Power", none }, // InternalBattery must match its case
            { "InternalBattery ac power", battery },
        };
        for (const Case& c : cases)
            EXPECT_EQ(Scan::hostCharging(c.pmset), c.expected) << c.pmset.toStdString();
    }

    TEST(USBCapture, HostChargingReadsALongStatusInOnePass)
    {
        // 80,000 "not charging" phrases (1.1 MB). Copying the text before each phrase and
        // searching that copy again took over a minute; one pass costs about what finding
        // the phrases does.
        QString text = QStringLiteral("Now drawing from 'AC Power'\n -InternalBattery-0 (id=4653155)\t87%; ");
        for (int i = 0; i < 80'000; ++i)
            text += QStringLiteral("not charging; ");
        // The yardstick is a plain search for the same word over the same text, so the limit grows
        // and shrinks with the speed of the machine running the test.
        const QRegularExpression word(QStringLiteral("\\bcharging\\b"), QRegularExpression::CaseInsensitiveOption);
        int found = 0;
        const auto finding = Testing::cheapestRun([&] {
            // Reset inside the timed code, so the count stays that of one pass if the code is run
            // more than once.
            found = 0;
            for (auto it = word.globalMatch(text); it.hasNext(); it.next())
                ++found;
        });
        // Shows that the yardstick covered the whole text. Had it stopped early, the limit drawn
        // from it would be too tight.
        ASSERT_EQ(found, 80'000);
        // The fixed 50 ms keeps timer noise from deciding on a fast machine. If finding the
        // phrases takes 8 ms, the limit is 10 * 8 + 50 = 130 ms.
        const auto bound = 10 * finding + std::chrono::milliseconds(50);
        QString result;
        const auto reading = Testing::cheapestRun([&] { result = Scan::hostCharging(text); }, 10 * bound);
        // Every phrase is negated, so no early match can end the reading: the whole text has to be
        // gone through before this answer is known.
        EXPECT_EQ(result, "External power connected to Mac (battery not necessarily charging)");
        EXPECT_LT(reading, bound) << "finding the phrases took " << finding.count() << " µs";
    }

    TEST(USBCapture, UnreadableUSBReplies)
    {
        // An empty error means the scan succeeded. rawKept tells whether rawUSB holds the reply or
        // just "{}". err stands last with a default because few rows need the tool's error output.
        struct Case {
            const char* what;
            QString out;
            int status;
            std::optional<QString> error;
            bool rawKept;
            QString err = {};
        };
        // Status 124 alone means a time-out. Status 9 means too much output only together with the
        // runner's own text; with "Killed" it is an ordinary failure. A non-zero status discards
        // even valid JSON. Once the text parses to an object the raw reply is kept, though a
        // missing member is still an error. If the member is there, the scan succeeds whatever its
        // type, and one non-object in the list drops the good device "A" beside it.
        const Case cases[] = {
            { "time-out", "", 124, QStringLiteral("USB capture timed out."), false },
            { "over the cap", "", 9, tooMuchUSBData, false, CommandRunner::outputTooLargeText },
            { "killed, saying so itself", "", 9, unreadableUSBData, false, "Killed" },
            { "cannot start", "", -1, unreadableUSBData, false },
            { "tool failed with JSON", R"({"SPUSBDataType":[]})", 1, unreadableUSBData, false },
            { "malformed", R"({"SPUSBDataType":[{"_items":[)", 0, unreadableUSBData, false },
            { "empty output", "", 0, unreadableUSBData, false },
            { "top-level list", R"([{"SPUSBDataType":[]}])", 0, unreadableUSBData, false },
            { "object without the member", R"({"SPOtherDataType":[]})", 0, unreadableUSBData, true },
            { "empty list", R"({"SPUSBDataType":[]})", 0, std::nullopt, true },
            { "member of another type", R"({"SPUSBDataType":"none"})", 0, std::nullopt, true },
            { "list holding a non-object", R"({"SPUSBDataType":[{"_name":"A","location_id":"1"},3]})", 0, std::nullopt,
                true },
            { "null member", R"({"SPUSBDataType":null})", 0, std::nullopt, true },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const USBScanEvidence s = fromUSB(c.out, c.status, c.err);
            EXPECT_EQ(s.error, c.error);
            // Holds for the rows that succeed as well: none of these replies yields a device or a
            // bus.
            EXPECT_TRUE(s.devices.isEmpty());
            EXPECT_TRUE(s.busNames.isEmpty());
            EXPECT_EQ(s.capturedAt, capturedMoment);
            EXPECT_EQ(s.rawUSB != "{}", c.rawKept);
            // Even after a failure the raw text parses as an object, so code that reads it back
            // needs no special case for a failed scan.
            EXPECT_TRUE(Testing::tree(s.rawUSB).is_object());
            EXPECT_EQ(s.rawPower, "{}");
            EXPECT_EQ(s.hostCharging, "No host battery charge telemetry (desktop or unavailable)");
        }
    }

    TEST(USBCapture, FailedUSBStillKeepsPowerAndCharging)
    {
        // The power reply is handed over already parsed, unlike the USB one, which comes as a
        // command result with its status and output.
        const json power = json::parse(R"({"SPPowerDataType":[{"_name":"sppower_information"}]})");
        const auto s = Scan::scanFromReplies(capturedMoment, CommandRunner::Result { {}, "Timed out", 124 }, power,
            "Now drawing from 'Battery Power'\n -InternalBattery-0 87%; discharging");
        EXPECT_EQ(s.error, QStringLiteral("USB capture timed out."));
        // Compared as a parsed tree, so only the content counts and not the spacing of the stored
        // text.
        EXPECT_EQ(Testing::tree(s.rawPower), power);
        EXPECT_EQ(s.hostCharging, "Mac running from battery");
    }

    TEST(USBCapture, BusesAndDevicesOfTheTree)
    {
        // An entry with a location or product id is a device, whatever its name. Without either it
        // is a bus if it has children or, like "Lonely BUS", a name that says so; "Plain" has
        // neither and stays a device. Children take the nearest bus above them, or "USB bus" when
        // there is none: Mouse sits below Hub yet reports Root Bus. An entry without a name is not
        // listed, but its children are still walked. The number 4 among the children of "Bad
        // Children" costs it the whole list, "Lost" included.
        const auto s = fromTree(json::parse(R"([
        {"_name":"Top Device","location_id":"0x1"},
        {"_name":"Root Bus","_items":[
            {"_name":"Hub","location_id":"0x2","product_id":"0x0610","_items":[
                {"_name":"Mouse","location_id":"0x21"}]}]},
        {"_name":"Lonely BUS"},
        {"_name":"Busy Port Device","location_id":"0x3"},
        {"_name":"Plain"},
        {"_name":"Controller","_items":[{"_name":"Under Controller","location_id":"0x4"}]},
        {"_name":"","_items":[{"_name":"Orphan","location_id":"0x5"}]},
        {"_name":"Hub Without Location","product_id":"0x9","_items":[{"_name":"Deep","location_id":"0x6"}]},
        {"location_id":"0x7","_items":[{"_name":"Below Nameless","location_id":"0x71"}]},
        {"_name":"Bad Children","location_id":"0x8","_items":[{"_name":"Lost"},4]}
    ])"));
        ASSERT_TRUE(s.succeeded());
        // Buses stay in the order of the tree; sorted, "Controller" would come first. The bus with
        // an empty name is left out, though its child Orphan still carries that empty name as its
        // parent.
        EXPECT_EQ(s.busNames, (QStringList { "Root Bus", "Lonely BUS", "Controller" }));
        // Sorted by identity key, which begins with the location.
        // Byte order: "0" sorts before "|", so "0x21|" comes before "0x2|" and an empty location last.
        EXPECT_EQ(names(s.devices),
            (QStringList { "Top Device@USB bus", "Mouse@Root Bus", "Hub@Root Bus", "Busy Port Device@USB bus",
                "Under Controller@Controller", "Orphan@", "Deep@USB bus", "Below Nameless@USB bus",
                "Bad Children@USB bus", "Hub Without Location@USB bus", "Plain@USB bus" }));
    }

    TEST(USBCapture, FieldsAndCurrentsOfOneDevice)
    {
        // The J in the raw string's delimiter is needed: the vendor text holds a closing bracket
        // followed by a quote, which would end a plain raw string there.
        const auto s = fromTree(json::parse(R"J([{"_name":"USB31Bus","_items":[{
        "_name":" SanDisk 3.2Gen1 ","manufacturer":" USB","vendor_id":"0x0781  (SanDisk Corporation)",
        "product_id":"0x5581","serial_num":"0401a7c3","location_id":"0x02100000 / 1","device_speed":"super_speed",
        "bus_power_used":"896","bus_power":900,"extra_current_used":"0"}]}])J"));
        ASSERT_EQ(s.devices.size(), 1);
        const USBDeviceEvidence& d = s.devices.front();
        EXPECT_EQ(d.name, "SanDisk 3.2Gen1");
        EXPECT_EQ(d.manufacturer, "USB");
        // Only the ends of a text are trimmed. The two spaces inside the vendor id stay as macOS
        // printed them.
        EXPECT_EQ(d.vendorID, "0x0781  (SanDisk Corporation)");
        EXPECT_EQ(d.productID, "0x5581");
        EXPECT_EQ(d.serialNumber, "0401a7c3");
        EXPECT_EQ(d.locationID, "0x02100000 / 1");
        EXPECT_EQ(d.speed, "super_speed");
        EXPECT_EQ(d.parentBus, "USB31Bus");
        EXPECT_EQ(d.requestedMilliAmps, 896);
        EXPECT_EQ(d.availableMilliAmps, 900);
        // A reported "0" is kept as zero and does not turn into a missing value.
        EXPECT_EQ(d.extraMilliAmps, 0);
    }

    TEST(USBCapture, SameIdentityTwiceIsKeptTwice)
    {
        // Both entries have the key "1||||Twin", as currents are not part of it. The different
        // currents are there to tell the two apart after sorting.
        const auto s = fromTree(json::parse(R"([{"_name":"Twin","location_id":"1","bus_power_used":"1"},
                                            {"_name":"Twin","location_id":"1","bus_power_used":"2"}])"));
        ASSERT_EQ(s.devices.size(), 2);
        EXPECT_EQ(s.devices[0].requestedMilliAmps, 1); // equal keys keep the walk's order
        EXPECT_EQ(s.devices[1].requestedMilliAmps, 2);
    }

    TEST(USBCapture, SortsByCodePointsNotUtf16Units)
    {
        // U+FF5E sorts before U+1F50C by code point, after it by UTF-16 unit.
        const auto s = fromTree(json::parse("[{\"_name\":\"\xF0\x9F\x94\x8C\"},{\"_name\":\"\xEF\xBD\x9E\"}]"));
        // U+1F50C is stored in UTF-16 as a surrogate pair starting with 0xD83D, which is below
        // 0xFF5E, so comparing QString units would put it first. The UTF-8 bytes 0xEF and 0xF0
        // give the code point order. The input has the two the other way round, so leaving them
        // unsorted fails too.
        ASSERT_EQ(s.devices.size(), 2);
        EXPECT_EQ(s.devices[0].name, QString::fromUtf8("\xEF\xBD\x9E"));
    }

    TEST(USBCapture, HugeAndDeepTreesAreWalked)
    {
        json wide = json::array();
        for (int i = 0; i < 20000; ++i)
            wide.push_back(
                { { "_name", "Device " + std::to_string(i) }, { "location_id", std::to_string(100000 + i) } });
        const auto many = fromTree(json::array({ { { "_name", "USB31Bus" }, { "_items", wide } } }));
        EXPECT_EQ(many.devices.size(), 20000);

        // Hubs below hubs: each adds an object and a list. As deep as outside JSON may nest,
        // the tree is walked; far deeper, the reply is refused like any unreadable one.
        const auto hubs = [](int depth) {
            std::string tree;
            for (int i = 0; i < depth; ++i)
                tree += R"({"_name":"Hub","location_id":"1","_items":[)";
            tree += R"({"_name":"Leaf","location_id":"2"})";
            for (int i = 0; i < depth; ++i)
                tree += "]}";
            return fromUSB(QString::fromStdString(R"({"SPUSBDataType":[)" + tree + "]}"));
        };
        // With n hubs the text nests 2n + 3 levels: the outer object, the top list, two for each
        // hub and the leaf object. Two hubs make 7. Solving for n gives the deepest chain that
        // still fits the limit.
        const int deepest = (OutsideJson::maximumDepth - 3) / 2;
        const auto nested = hubs(deepest);
        ASSERT_TRUE(nested.succeeded());
        // The hubs all share the key "1||||Hub" and are still counted one by one; the extra one is
        // the leaf.
        EXPECT_EQ(nested.devices.size(), deepest + 1);
        // This text is well-formed too, so its 40,003 levels are the only reason to refuse it.
        EXPECT_EQ(hubs(20000).error, QStringLiteral("macOS did not return readable USB hardware data."));
    }

    TEST(USBCapture, MacBookProRecordings)
    {
        Testing::StandInMac mac("macbook-pro-m1pro");
        // The second of slack keeps the later check true even if the capture time is held without
        // its fraction of a second.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const USBScanEvidence s = Scan::capture();
        // Pins the exact command lines and their order. A changed argument would ask macOS for
        // something other than what was recorded.
        EXPECT_EQ(mac.calls(),
            (QStringList {
                "system_profiler SPUSBDataType -json", "system_profiler SPPowerDataType -json", "pmset -g batt" }));
        ASSERT_TRUE(s.succeeded());
        EXPECT_GE(s.capturedAt, before);
        // Three controllers carry the same name, and each is listed: bus names are not merged.
        EXPECT_EQ(s.busNames, (QStringList { "USB31Bus", "USB31Bus", "USB31Bus" }));
        EXPECT_EQ(names(s.devices), (QStringList { "USB2.0 Hub@USB31Bus", "USB Receiver@USB31Bus" }));
        EXPECT_EQ(s.devices[1].summary(),
            "USB Receiver • Logitech [0x046d  (Logitech Inc.):0xc52b] • Port 0x01110000 / 2 • Requested 98 mA "
            "(available 500 mA)");
        EXPECT_EQ(s.hostCharging, "Mac running from battery");
        // The replies are kept once, compact, as the evidence file holds them.
        for (const auto& [raw, recording] : { std::pair(s.rawUSB, "system_profiler_SPUSBDataType_-json.out"),
                 std::pair(s.rawPower, "system_profiler_SPPowerDataType_-json.out") }) {
            // A recording is named after its command line, with underscores for the spaces.
            QFile file(mac.fixtureDir() + '/' + recording);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Parsing and dumping the recording gives compact text with sorted keys, so its
            // printed layout does not matter. The raw text has to match that form character for
            // character.
            EXPECT_EQ(raw.toStdString(), json::parse(file.readAll().toStdString()).dump()) << recording;
        }
    }

    TEST(USBCapture, MacMiniRecordings)
    {
        Testing::StandInMac mac("macmini-intel");
        const USBScanEvidence s = Scan::capture();
        ASSERT_TRUE(s.succeeded());
        EXPECT_EQ(s.busNames, (QStringList { "USB30Bus", "Apple T2 Bus" }));
        EXPECT_EQ(names(s.devices),
            (QStringList { "Magic Keyboard with Numeric Keypad@USB30Bus", "Apple T2 Controller@Apple T2 Bus",
                "Headset@Apple T2 Bus" }));
        // The desktop Mac has no battery entry in its status, which gives this text and is not a
        // failure of the capture.
        EXPECT_EQ(s.hostCharging, "No host battery charge telemetry (desktop or unavailable)");
    }

    TEST(USBCapture, RepliesPastTheCapAreNotRead)
    {
        // Valid JSON: a reply is refused by its size alone.
        struct Case {
            qsizetype size;
            std::optional<QString> error;
            bool read;
        };
        // The limit itself is still allowed: a reply of exactly maximumReplyBytes is read, and one
        // byte more is refused.
        const Case cases[] = {
            { Scan::maximumReplyBytes, std::nullopt, true },
            { Scan::maximumReplyBytes + 1, tooMuchUSBData, false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.size);
            // Used here for its own copy of the recording, whose files can be overwritten; no
            // command is given a delay.
            Testing::SlowRecordedMac copy("macbook-pro-m1pro", [](const QString&) { return 0.0; });
            // Both JSON replies are replaced, while the battery status stays as recorded.
            for (const char* type : { "SPUSBDataType", "SPPowerDataType" }) {
                QFile file(copy.path() + "/system_profiler_" + type + "_-json.out");
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // A short write would move the reply off the exact size that the test is about.
                ASSERT_EQ(file.write(Testing::replyOfSize(type, c.size)), c.size);
            }
            Testing::StandInMac mac(copy.path());
            const USBScanEvidence s = Scan::capture();
            EXPECT_EQ(s.error, c.error);
            // "{}" is 2 characters long, so anything longer means that the reply was kept.
            EXPECT_EQ(s.rawUSB.size() > 2, c.read);
            EXPECT_EQ(s.rawPower.size() > 2, c.read);
            EXPECT_EQ(s.hostCharging, "Mac running from battery"); // the battery status is read whatever came before
        }
    }

    TEST(USBCapture, BrokenToolsGiveAFailedCapture)
    {
        Testing::StandInMac mac("broken-tools");
        const USBScanEvidence s = Scan::capture();
        EXPECT_EQ(mac.calls().size(), 3); // every command runs whatever the earlier ones gave
        // The error speaks of the USB reply alone. The failed power and battery commands show only
        // in the "{}" and the charging text below.
        EXPECT_EQ(s.error, unreadableUSBData);
        EXPECT_EQ(s.rawUSB, "{}");
        EXPECT_EQ(s.rawPower, "{}");
        EXPECT_EQ(s.hostCharging, "No host battery charge telemetry (desktop or unavailable)");
    }

} // namespace
} // namespace VarneloRecovery
