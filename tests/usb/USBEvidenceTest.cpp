// Change detection, the evidence text, the evidence document and its file.
#include "USBTestSupport.h"

#include "SmallDisk.h"
#include "StandInMac.h"
#include "usb/USBPortScanService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace VarneloRecovery {
namespace {

    using nlohmann::json;
    using Testing::device;
    using Testing::scan;
    namespace Scan = USBPortScanService;

    // Keeps order and repeats, so comparing the lists also catches a device reported twice or in
    // the wrong place.
    QStringList deviceNames(const QList<USBDeviceEvidence>& devices)
    {
        QStringList out;
        for (const auto& d : devices)
            out.append(d.name);
        return out;
    }

    TEST(USBChanges, DifferenceCountsWithMultiplicity)
    {
        // a1 and a2 share the key "1||||A" and differ only in current, which makes it visible
        // which of the two is left.
        const auto a1 = device("A", "1", {}, {}, 1);
        const auto a2 = device("A", "1", {}, {}, 2);
        const auto b = device("B", "2");
        // Each device in the second list cancels one device of the same identity in the first, not
        // all of them: {a1, a2, b} less {a1} leaves a2 and b.
        const auto kept = Scan::difference({ a1, a2, b }, { a1 });
        ASSERT_EQ(kept.size(), 2);
        EXPECT_EQ(kept[0].requestedMilliAmps, 2); // the earliest one is cancelled
        EXPECT_EQ(kept[1].name, "B");
        // A surplus in the second list is simply ignored. To learn what was removed, the lists
        // have to be passed the other way round.
        EXPECT_TRUE(Scan::difference({ a1 }, { a1, a2 }).isEmpty());
        EXPECT_TRUE(Scan::difference({}, { b }).isEmpty());
    }

    TEST(USBChanges, Compare)
    {
        struct Case {
            const char* what;
            USBScanEvidence baseline;
            USBScanEvidence latest;
            QStringList added;
            QStringList removed;
            QStringList powerChanges;
        };
        const auto kbd = device("Keyboard", "0x1", "0x05ac", "0x0250", 100, 500);
        const auto stick = device("Stick", "0x2", "0x0781", "0x5581", 896, 900);
        // The location is part of the identity, so the same keyboard on another port counts as one
        // device gone and one added, with no line about its current.
        auto kbdMoved = kbd;
        kbdMoved.locationID = "0x3";
        // Going from a reported current to none counts as a change, just as a different number
        // does.
        auto kbdCurrent = kbd;
        kbdCurrent.requestedMilliAmps.reset();
        auto kbdAvailable = kbd;
        kbdAvailable.availableMilliAmps = 900;
        // The extra current is not compared, so this copy must give no change at all.
        auto kbdExtra = kbd;
        kbdExtra.extraMilliAmps = 250;
        // Both twins have the key "0x4||||Twin", so only their currents of 10 and 20 mA tell them
        // apart.
        auto twinA = device("Twin", "0x4", {}, {}, 10);
        auto twinB = device("Twin", "0x4", {}, {}, 20);
        const QString charging = "Mac battery charging from external power";

        // The columns are baseline, latest, added, removed and power changes. The row "available
        // current changed" in fact differs in both currents, and still gives one line for the
        // device. For twins, each latest one is held against the first baseline twin: 10 against
        // 10 is equal, 20 against 10 gives the single line, even when a capture is compared with
        // itself.
        const Case cases[] = {
            { "identical", scan({ kbd }), scan({ kbd }), {}, {}, {} },
            { "plugged in", scan({ kbd }), scan({ kbd, stick }), { "Stick" }, {}, {} },
            { "unplugged", scan({ kbd, stick }), scan({ kbd }), {}, { "Stick" }, {} },
            { "moved to another port", scan({ kbd }), scan({ kbdMoved }), { "Keyboard" }, { "Keyboard" }, {} },
            { "charger connected", scan({ kbd }), scan({ kbd }, charging), {}, {},
                { "Mac input power: Mac running from battery → Mac battery charging from external power" } },
            { "requested current gone", scan({ kbd }), scan({ kbdCurrent }), {}, {},
                { "Keyboard: reported requested/available current changed" } },
            { "available current changed", scan({ kbdCurrent }), scan({ kbdAvailable }), {}, {},
                { "Keyboard: reported requested/available current changed" } },
            { "extra current alone", scan({ kbd }), scan({ kbdExtra }), {}, {}, {} },
            { "power line first", scan({ kbdCurrent }), scan({ kbd }, charging), {}, {},
                { "Mac input power: Mac running from battery → Mac battery charging from external power",
                    "Keyboard: reported requested/available current changed" } },
            // Both twins are compared with the one baseline twin; the second is the added one.
            { "two twins against one", scan({ twinA }), scan({ twinA, twinB }), { "Twin" }, {},
                { "Twin: reported requested/available current changed" } },
            { "a capture against itself with twins", scan({ twinA, twinB }), scan({ twinA, twinB }), {}, {},
                { "Twin: reported requested/available current changed" } },
            { "no devices at all", scan({}), scan({}), {}, {}, {} },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const USBChangeEvidence change = Scan::compare(c.baseline, c.latest);
            EXPECT_EQ(deviceNames(change.added), c.added);
            EXPECT_EQ(deviceNames(change.removed), c.removed);
            // The order counts here: the Mac's own power line comes before those of the devices.
            EXPECT_EQ(change.powerChanges, c.powerChanges);
        }
        // The names checked above cannot show which twin was taken as the added one; its current
        // can.
        const auto twins = Scan::compare(scan({ twinA }), scan({ twinA, twinB }));
        EXPECT_EQ(twins.added.front().requestedMilliAmps, 20);
    }

    TEST(USBChanges, Summary)
    {
        // Closes the text in all three cases, whether or not a device or a current is named.
        const QString caveat
            = "USB current values are device-reported requests, NOT measurements of actual charging current.";
        const auto kbd = device("Keyboard", "0x1", "0x05ac", "0x0250", 100, 500);
        const auto stick = device("Stick", "0x2", "0x0781", "0x5581", 896);
        const auto drive = device("Drive", "0x3");

        // "Current" lists the devices of the latest scan, each by its own summary line. The power
        // text comes from the helper's default for a scan, running from battery.
        EXPECT_EQ(Scan::summary(scan({ kbd }), scan({ kbd })),
            "No newly enumerated USB device. Current: Keyboard [0x05ac:0x0250] • Port 0x1 • Requested 100 mA "
            "(available 500 mA). Mac power: Mac running from battery. "
                + caveat);
        // New devices are given by name alone and joined with commas. The full lines after
        // "Current" are joined with " | " and include the new devices again. The stick has no
        // available current, so its line has no bracket for it.
        EXPECT_EQ(Scan::summary(scan({ kbd }), scan({ kbd, stick, drive }, "Mac battery charging from external power")),
            "NEW DEVICE DETECTED: Stick, Drive. Current: Keyboard [0x05ac:0x0250] • Port 0x1 • Requested 100 mA "
            "(available 500 mA) | Stick [0x0781:0x5581] • Port 0x2 • Requested 896 mA | Drive • Port 0x3 • USB "
            "current: not reported. Mac power: Mac battery charging from external power. "
                + caveat);
        // Removals and the baseline's power state are not quoted.
        EXPECT_EQ(Scan::summary(scan({ kbd }, "other"), scan({})),
            "No newly enumerated USB device. Current: No USB devices enumerated. Mac power: Mac running from "
            "battery. "
                + caveat);
    }

    TEST(USBEvidenceFile, DocumentLayoutAndValues)
    {
        auto baseline = scan({ device("Keyboard", "0x1", "0x05ac", "0x0250", 100, 500) });
        // The replies as printed, pretty and unsorted; the capture keeps them compact and sorted.
        const json usbReply = json::parse(R"({"SPUSBDataType":[{"_name":"USB31Bus","z":1,"a":18446744073709551615}]})");
        const json powerReply = json::parse(R"({"SPPowerDataType":[{"_name":"sppower_information","ratio":0.5}]})");
        // Only the raw texts are taken from this scan. Passing the replies through the real reader
        // gives them the form a capture stores, while the devices stay those set by hand above.
        const USBScanEvidence captured = Scan::scanFromReplies(baseline.capturedAt,
            CommandRunner::Result { QString::fromStdString(usbReply.dump(4)), {}, 0 }, powerReply, {});
        baseline.rawUSB = captured.rawUSB;
        baseline.rawPower = captured.rawPower;
        // Copied after the raw replies are filled in, so both halves of the document hold them.
        auto latest = baseline;
        // 65 seconds carry over the minute: 14:05:09 becomes 14:06:14, as checked below.
        latest.capturedAt = baseline.capturedAt.addSecs(65);
        // The quote in the serial number must be escaped in the file and come back unchanged. The
        // three empty currents have to be written as null.
        USBDeviceEvidence stick { "Stick", "SanDisk", "0x0781", "0x5581", "SN\"1", "0x2", "super_speed", "USB31Bus",
            std::nullopt, std::nullopt, std::nullopt };
        latest.devices.append(stick);
        latest.hostCharging = "Mac battery charging from external power";

        // The result is optional, so it has to be checked before the bytes are used.
        const auto bytes = Scan::evidenceJSON(baseline, latest);
        ASSERT_TRUE(bytes.has_value());
        const json doc = json::parse(bytes->toStdString());

        // Keys sorted at every level, pretty-printed.
        std::vector<std::string> keys;
        // The parsed object goes through its keys in sorted order whatever the text held. This
        // therefore proves which keys there are; their order in the file is checked on the text
        // itself.
        for (auto it = doc.begin(); it != doc.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys,
            (std::vector<std::string> { "added", "baseline", "charging_caveat", "host_power_changes", "latest",
                "product", "removed", "test" }));
        const QByteArray text = *bytes;
        EXPECT_LT(text.indexOf("\"added\""), text.indexOf("\"baseline\""));
        // Two spaces of indent for the outer level. The raw replies sit one level further in,
        // hence the four spaces in the checks that follow.
        EXPECT_TRUE(text.contains("\n  \"product\": \"Orvek Varnelo Recovery\""));
        // The raw replies are written compactly, their keys sorted too.
        EXPECT_TRUE(
            text.contains("\n    \"raw_system_profiler_usb\": "
                          "{\"SPUSBDataType\":[{\"_name\":\"USB31Bus\",\"a\":18446744073709551615,\"z\":1}]},\n"));
        // The line break right after the comma shows that the whole reply stays on one line,
        // however the rest is indented.
        EXPECT_TRUE(text.contains("\n    \"raw_system_profiler_power\": "
                                  "{\"SPPowerDataType\":[{\"_name\":\"sppower_information\",\"ratio\":0.5}]},\n"));

        EXPECT_EQ(doc["test"], "USB connectivity and reported power");
        EXPECT_EQ(
            doc["added"], json::array({ "Stick • SanDisk [0x0781:0x5581] • Port 0x2 • USB current: not reported" }));
        EXPECT_EQ(doc["removed"], json::array());
        EXPECT_EQ(doc["host_power_changes"],
            json::array({ "Mac input power: Mac running from battery → Mac battery charging from external power" }));
        EXPECT_EQ(doc["charging_caveat"],
            "Reported USB bus current is requested/described by device. It is not independently metered draw. "
            "Charging-only peripherals can supply/receive power without data enumeration; an external electrical "
            "tester is necessary to verify actual output power.");

        const json& b = doc["baseline"];
        // Times are written in UTC with a "Z" and whole seconds.
        EXPECT_EQ(b["captured_at"], "2025-01-31T14:05:09Z");
        EXPECT_EQ(doc["latest"]["captured_at"], "2025-01-31T14:06:14Z");
        EXPECT_EQ(b["usb_buses"], json::array({ "USB31Bus" }));
        EXPECT_EQ(b["host_charging"], "Mac running from battery");
        // Compared as trees, this also shows that 18446744073709551615 came through exactly and
        // was not rounded to a floating-point number.
        EXPECT_EQ(b["raw_system_profiler_usb"], usbReply);
        EXPECT_EQ(b["raw_system_profiler_power"], powerReply);
        // A missing text is written as an empty string and a missing current as null, so a reader
        // finds all eleven keys for a device.
        EXPECT_EQ(b["detected_devices"][0],
            json::parse(R"({"name":"Keyboard","manufacturer":"","vendor_id":"0x05ac","product_id":"0x0250",
                              "serial_number":"","location_id":"0x1","speed":"","parent_bus":"USB31Bus",
                              "requested_mA":100,"available_mA":500,"extra_mA":null})"));
        // Index 1 is the stick, which was appended after the keyboard.
        const json& s = doc["latest"]["detected_devices"][1];
        EXPECT_EQ(s["serial_number"], "SN\"1");
        EXPECT_TRUE(s["requested_mA"].is_null());
        EXPECT_TRUE(s["available_mA"].is_null());
        EXPECT_TRUE(s["extra_mA"].is_null());
    }

    TEST(USBEvidenceFile, StaysWithinASmallMultipleOfTheRepliesItHolds)
    {
        // A 2 MB USB reply whose values sit 250 levels down. Indented by depth, each of them
        // would take a line of 500 spaces: a file 500 times the replies it holds.
        constexpr int levels = 250;
        // The deep part sits beside the USB member and not inside it, so it yields no devices but
        // is still kept in the raw reply. The outer object and 250 lists make 251 levels.
        std::string reply = R"({"SPUSBDataType":[],"deep":)" + std::string(levels, '[') + "0";
        // Each step adds two bytes, so the innermost list ends up with about a million values.
        while (reply.size() < 2'000'000)
            reply += ",0";
        reply += std::string(levels, ']') + "}";
        CommandRunner::Result usb;
        usb.stdoutText = QString::fromStdString(reply);
        const USBScanEvidence deep = Scan::scanFromReplies(
            QDateTime::currentDateTimeUtc(), usb, std::nullopt, QStringLiteral("Now drawing from 'Battery Power'"));
        // Were the nesting refused, the raw text would be "{}" and the size check below would pass
        // without testing anything.
        ASSERT_TRUE(deep.succeeded());

        const auto bytes = Scan::evidenceJSON(deep, deep);
        ASSERT_TRUE(bytes);
        // The same scan serves as baseline and latest, so the reply is in the file twice: about 4
        // MB held, and a limit of about 8 MB for the file.
        const qsizetype held = 2 * qsizetype(reply.size());
        EXPECT_LT(bytes->size(), 2 * held) << bytes->size() << " bytes for " << held << " bytes of replies";
        // Staying small must not come from cutting: the reply read back from the file equals the
        // one sent in.
        EXPECT_EQ(json::parse(bytes->toStdString())["baseline"]["raw_system_profiler_usb"], json::parse(reply));
    }

    TEST(USBEvidenceFile, FailedCaptureShowsAsAnEmptyScan)
    {
        auto failed = scan({}, "Mac running from battery", QStringLiteral("USB capture timed out."));
        // The helper gives a scan a bus name, which a failed capture does not have.
        failed.busNames.clear();
        const auto bytes = Scan::evidenceJSON(scan({ device("A", "1") }), failed);
        ASSERT_TRUE(bytes);
        const json latest = json::parse(bytes->toStdString())["latest"];
        EXPECT_EQ(latest["detected_devices"], json::array());
        EXPECT_EQ(latest["usb_buses"], json::array());
        EXPECT_EQ(latest["raw_system_profiler_usb"], json::object());
        // The document does not record that the capture failed. Read from the file alone, it looks
        // the same as a Mac with no USB devices; succeeded() on the scan is what tells them apart.
        EXPECT_FALSE(latest.contains("error"));
    }

    TEST(USBEvidenceFile, RecordedCapturesRoundTripThroughTheFile)
    {
        std::optional<USBScanEvidence> baseline, latest;
        {
            Testing::StandInMac mac("macbook-pro-m1pro");
            baseline = Scan::capture();
        }
        {
            Testing::StandInMac mac("macbook-pro-m1pro-usb-added");
            latest = Scan::capture();
        }
        const auto bytes = Scan::evidenceJSON(*baseline, *latest);
        ASSERT_TRUE(bytes);
        QTemporaryDir dir;
        // The name carries the time as seconds since 1970. 1738332309 is 2025-01-31 14:05:09 UTC.
        const QString path = dir.filePath(Scan::proposedEvidenceFileName(QDateTime::fromSecsSinceEpoch(1738332309)));
        EXPECT_TRUE(path.endsWith("/Orvek-USB-Test-1738332309.json"));
        // An empty result is the success here; a text would be the reason for the failure.
        ASSERT_EQ(Scan::writeEvidenceFile(path, *bytes), std::nullopt);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Byte for byte, so nothing is added or converted on the way to the disk.
        EXPECT_EQ(file.readAll(), *bytes);
        file.close();
        const json doc = json::parse(bytes->toStdString());
        EXPECT_EQ(doc["latest"]["raw_system_profiler_usb"], Testing::tree(latest->rawUSB));
        EXPECT_EQ(doc["baseline"]["raw_system_profiler_power"], Testing::tree(baseline->rawPower));
        // Only the stick is new. The devices found in both recordings keep their identity and do
        // not show up as added.
        ASSERT_EQ(doc["added"].size(), 1u);
        EXPECT_EQ(doc["added"][0],
            "SanDisk 3.2Gen1 • USB [0x0781  (SanDisk Corporation):0x5581] • Port 0x02100000 / 1 • Requested 896 mA "
            "(available 900 mA)");
        EXPECT_EQ(doc["host_power_changes"],
            json::array({ "Mac input power: Mac running from battery → Mac battery charging from external power" }));
        // The evidence text stored as the test's detail names the new device too.
        EXPECT_TRUE(Scan::summary(*baseline, *latest).startsWith("NEW DEVICE DETECTED: SanDisk 3.2Gen1. Current: "));
    }

    TEST(USBEvidenceFile, UnwritablePlacesGiveAReasonAndLoseNothing)
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath("kept.json");
        {
            QFile f(existing);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old evidence");
        }
        const QString missingFolder = dir.filePath("no-such-folder/evidence.json");
        // A missing folder is an error and is not created.
        EXPECT_NE(Scan::writeEvidenceFile(missingFolder, "{}"), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(missingFolder));

        // Below a file rather than a folder: fails for every user, root included.
        const auto belowFile = Scan::writeEvidenceFile(existing + "/evidence.json", "{}");
        ASSERT_NE(belowFile, std::nullopt);
        // Having failed is not enough: the reason must hold some text for the user to read.
        EXPECT_FALSE(belowFile->isEmpty());

        // A disk that fills up part-way: a file size limit makes every write past it fail.
        // The file already there keeps its content and no partial file is left behind.
        QByteArray big(64 * 1024, 'x');
        std::optional<QString> full;
        {
            struct rlimit saved { };
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets
            // the write fail with an error that the code can report. This has to be in place
            // before the limit is used.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            // Only the soft limit is lowered. The hard one stays as it was, which allows the
            // process to raise the soft one again afterwards.
            struct rlimit small = saved;
            small.rlim_cur = 4096;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            // The limit holds for every file this process writes, so the result is only stored
            // here and checked after the limit is lifted; a test log written to a file would be
            // cut as well.
            full = Scan::writeEvidenceFile(existing, big);
            ::setrlimit(RLIMIT_FSIZE, &saved);
            // The handler goes back after the limit does, so the signal is not deadly while the
            // small limit still holds.
            std::signal(SIGXFSZ, oldHandler);
        }
        ASSERT_NE(full, std::nullopt);
        EXPECT_FALSE(full->isEmpty());
        QFile kept(existing);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The save was aimed at this very file, so the old text shows that the new bytes did not
        // go straight over it.
        EXPECT_EQ(kept.readAll(), "old evidence");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { "kept.json" });

        // A path that names a folder.
        const auto folder = Scan::writeEvidenceFile(dir.path(), "{}");
        // The folder exists and can be written to, so what fails is putting a file in its place.
        ASSERT_NE(folder, std::nullopt);
        EXPECT_FALSE(folder->isEmpty());
    }

    TEST(USBEvidenceFile, OnAFullDiskTheRealReasonAndTheOldEvidenceKept)
    {
        // The checks are shared and take any function that gets a path and bytes and returns a
        // reason or nothing. The lambda gives writeEvidenceFile that shape.
        Testing::expectAFullDiskKeepsTheOldFile(
            [](const QString& path, const QByteArray& bytes) { return Scan::writeEvidenceFile(path, bytes); });
    }

} // namespace
} // namespace VarneloRecovery
