// The status line, Pass and the report text the USB test window shows.
#include "USBTestSupport.h"

#include "usb/USBTestReport.h"

#include <gtest/gtest.h>

namespace VarneloRecovery {
namespace {

    using Testing::device;
    using Testing::scan;

    // U+2500 is the horizontal box-drawing character, so the rule is 73 of them in one unbroken
    // line. It closes the heading, and it appears again between the device list and the changes.
    const QString reportRule = QString(73, QChar(0x2500));

    // Returns the heading joined with newlines but without one after the last line, which is why
    // the expected texts below go on with "\n". The arguments are the parts that differ between
    // captures. The rest is spelled out here, so a change to the wording in the report fails the
    // whole-text comparisons.
    QString head(int capture, int buses, int devices, const QString& power, bool detected)
    {
        return QStringList {
            "ORVEK USB PORT TEST • CAPTURE #" + QString::number(capture),
            "USB buses seen: " + QString::number(buses) + " • Enumerated devices: " + QString::number(devices),
            "Mac input power: " + power,
            QString("USB DATA: ") + (detected ? "New device detected" : "No newly enumerated device"),
            "USB POWER: device-reported current budget/request only; not measured output.",
            "CHARGING STATUS: cannot confirm a peripheral is actually charging from macOS alone.",
            "If a USB-C charger powers this Mac, battery telemetry may confirm MAC INPUT charging.",
            "Use a USB power meter or the attached device's charging indicator to verify PORT OUTPUT.",
            "",
            "CONNECTED USB DEVICES • REAL macOS DEVICE INVENTORY",
            reportRule,
        }
            .join('\n');
    }

    // Starts with two newlines because it is appended straight to the last change line: the first
    // ends that line and the second leaves a blank one.
    const QString reportClosing = "\n\nImportant: requested bus current is not measured current. A phone\n"
                                  "may charge while hidden from USB data enumeration. That condition\n"
                                  "requires external electrical measurement or a technician review.";

    TEST(USBTestReport, NothingBeforeTheFirstCapture)
    {
        // With no latest scan there is nothing to describe, so the result is an empty optional
        // rather than a report with blank fields.
        EXPECT_FALSE(USBTestReport::make(nullptr, nullptr, 0).has_value());
    }

    // A null baseline with a good latest scan is the state right after the first capture. The scan
    // is then not compared with an empty one: Keyboard is not listed as connected, and Pass stays
    // off.
    TEST(USBTestReport, FirstCaptureIsItsOwnBaseline)
    {
        // The blanks are deliberate and show two fallbacks: the empty manufacturer and speed print
        // as "Not reported", while the empty product ID prints as "N/A". The current request of
        // 100 prints as "100 mA", and the missing budget as "Not reported".
        USBDeviceEvidence kbd { "Keyboard", "", "0x05ac", "", "SER", "0x1", "", "USB31Bus", 100, std::nullopt, 5 };
        const auto first = scan({ kbd });
        const auto report = USBTestReport::make(nullptr, &first, 1);
        ASSERT_TRUE(report && report->reportText);
        EXPECT_FALSE(report->passEnabled);
        EXPECT_EQ(report->statusLine, "No NEW device detected yet. 1 USB device(s) currently enumerated.");
        EXPECT_EQ(*report->reportText,
            head(1, 1, 1, "Mac running from battery", false)
                + "\n"
                  "1. Keyboard\n"
                  "   Manufacturer: Not reported\n"
                  "   Vendor / Product: 0x05ac / N/A\n"
                  "   Bus / location: USB31Bus • 0x1\n"
                  "   USB speed: Not reported\n"
                  "   Device serial: SER\n"
                  "   Power request: 100 mA • Available bus budget: Not reported\n"
                  "\n"
                + reportRule
                + "\n"
                  "CHANGES SINCE BASELINE\n"
                  "No USB enumeration or Mac input-power change detected yet."
                + reportClosing);
    }

    // Covers the three kinds of change in one report and fixes their order: connected with "+",
    // removed with "-", then power with "~".
    TEST(USBTestReport, NewDeviceRemovalAndPowerChange)
    {
        // The reverse of the keyboard above: a budget of 900 mA but no request, and a product ID
        // but no vendor ID. The empty serial drops its line from the list altogether. In the
        // change line the missing vendor ID becomes "?", the port is left out because there is no
        // location, and the budget alone is given as "Available 900 mA".
        USBDeviceEvidence stick { "Stick", "SanDisk", "", "0x5581", "", "", "super_speed", "", std::nullopt, 900, 0 };
        const auto gone = device("Gone", "0x9");
        const auto baseline = scan({ gone });
        auto latest = scan({ stick }, "Mac battery charging from external power");
        // The same name twice still counts as two buses in the heading, so the figure is the
        // number of entries and not of distinct names.
        latest.busNames = { "USB31Bus", "USB31Bus" };
        const auto report = USBTestReport::make(&baseline, &latest, 7);
        ASSERT_TRUE(report && report->reportText);
        EXPECT_TRUE(report->passEnabled);
        EXPECT_EQ(report->statusLine, "NEW USB CONNECTION DETECTED: Stick");
        EXPECT_EQ(*report->reportText,
            head(7, 2, 1, "Mac battery charging from external power", true)
                + "\n"
                  "1. Stick\n"
                  "   Manufacturer: SanDisk\n"
                  "   Vendor / Product: N/A / 0x5581\n"
                  "   Bus / location:  • Not reported\n"
                  "   USB speed: super_speed\n"
                  "   Power request: Not reported • Available bus budget: 900 mA\n"
                  "\n"
                + reportRule
                + "\n"
                  "CHANGES SINCE BASELINE\n"
                  "+ CONNECTED: Stick • SanDisk [?:0x5581] • Available 900 mA\n"
                  "- REMOVED: Gone • Port 0x9 • USB current: not reported\n"
                  "~ POWER: Mac input power: Mac running from battery → Mac battery charging from external power"
                + reportClosing);
    }

    TEST(USBTestReport, StatusAndPassByCase)
    {
        struct Case {
            const char* what;
            USBScanEvidence baseline;
            USBScanEvidence latest;
            QString status;
            bool pass;
            QString mustContain;
        };
        const auto a = device("A", "1");
        const auto b = device("B", "2");
        // Pass depends on a device being added. A removal or a change of the Mac's input power is
        // listed among the changes, yet leaves Pass off and the status at "No NEW device". With
        // two additions the status joins the names with a comma, giving "A, B".
        const Case cases[] = {
            { "only a removal", scan({ a, b }), scan({ a }),
                "No NEW device detected yet. 1 USB device(s) currently enumerated.", false, "\n- REMOVED: B • Port 2" },
            { "only the Mac's power", scan({ a }),
                scan({ a }, "External power connected to Mac (battery not necessarily charging)"),
                "No NEW device detected yet. 1 USB device(s) currently enumerated.", false,
                "\n~ POWER: Mac input power: " },
            { "no devices", scan({ a }), scan({}), "No NEW device detected yet. 0 USB device(s) currently enumerated.",
                false, reportRule + "\nNo USB devices reported.\n" + reportRule },
            { "two new devices", scan({}), scan({ a, b }), "NEW USB CONNECTION DETECTED: A, B", true,
                "\n+ CONNECTED: B" },
        };
        for (const Case& c : cases) {
            // Names the row in a failure message, since every row runs through the same
            // assertions.
            SCOPED_TRACE(c.what);
            const auto report = USBTestReport::make(&c.baseline, &c.latest, 2);
            ASSERT_TRUE(report && report->reportText);
            EXPECT_EQ(report->statusLine, c.status);
            EXPECT_EQ(report->passEnabled, c.pass);
            EXPECT_TRUE(report->reportText->contains(c.mustContain)) << report->reportText->toStdString();
        }
    }

    // A scan with an error gives a status line but no report text, which tells the window to leave
    // its present report alone. Device A is missing from the failed scan, but that does not make
    // it a removal.
    TEST(USBTestReport, FailedCaptureKeepsTheReport)
    {
        const auto failed = scan({}, "Mac running from battery", QStringLiteral("USB capture timed out."));
        const auto baseline = scan({ device("A", "1") });
        const auto report = USBTestReport::make(&baseline, &failed, 5);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->statusLine, "USB scan unavailable: USB capture timed out. Review or retry.");
        EXPECT_FALSE(report->passEnabled);
        EXPECT_FALSE(report->reportText.has_value());
    }

    // The detail needs both scans. If either is null, the verdict's opening sentence is followed
    // by the "unavailable" text, as in the first two checks.
    TEST(USBTestReport, CompletionDetail)
    {
        const QString unavailable = "USB capture was unavailable. No port data-path or charge output verified.";
        const auto s = scan({ device("A", "1") });
        EXPECT_EQ(USBTestReport::completionDetail(TestStatus::fail, nullptr, nullptr),
            "USB port failed by technician. " + unavailable);
        EXPECT_EQ(USBTestReport::completionDetail(TestStatus::review, &s, nullptr),
            "USB port requires technician review; electrical output unverified. " + unavailable);
        // The same scan serves as baseline and latest, so nothing is new, yet the text opens with
        // the pass sentence. The status is taken as given here; whether Pass is allowed is decided
        // by make's passEnabled.
        EXPECT_EQ(USBTestReport::completionDetail(TestStatus::pass, &s, &s),
            "USB data port passed: newly connected device enumerated. No newly enumerated USB device. Current: A • "
            "Port 1 • USB current: not reported. Mac power: Mac running from battery. USB current values are "
            "device-reported requests, NOT measurements of actual charging current.");
    }

} // namespace
} // namespace VarneloRecovery
