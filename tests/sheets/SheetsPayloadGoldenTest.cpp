#include "sheets/MacUploadPayloadBuilder.h"

#include "GoldenFiles.h"
#include "StandInMac.h"
#include "inventory/MacInventoryService.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using nlohmann::json;

namespace {

void expectGolden(const json& actual, const QString& name)
{
    expectGoldenFile(actual, QStringLiteral(VARNELO_FIXTURES_DIR "/golden/sheets/") + name);
}

InventorySnapshot scannedMacBookPro()
{
    StandInMac mac(QStringLiteral("macbook-pro-m1pro"));
    InventorySnapshot snapshot = MacInventoryService(mac.fixtureDir() + QStringLiteral("/root")).scanBlocking();
    // The scan stamps its own clock; 05:06 UTC is the evening before on the Pacific coast.
    snapshot.collectedAt = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    using S = DiagnosticState;
    return withTestRows(snapshot,
        {
            { "cpu", "CPU / SoC Identity", S::pass, "Apple M1 Pro | 10 logical CPUs" },
            { "memory", "Installed Memory", S::pass, "16 GB installed." },
            { "storage", "Internal Storage / APFS", S::pass, "APFS container found." },
            { "storage-health", "Storage Health", S::pass,
                "All reported internal storage devices passed SMART verification." },
            { "system-health", "System Health", S::pass, "No active macOS thermal warning was reported." },
            { "battery-health", "Battery Health", S::pass, "Battery condition Normal." },
            { "activation-lock", "Apple Activation Lock", S::pass, "Activation Lock is disabled." },
            { "mdm-enrollment", "Management Enrollment", S::pass,
                "No MDM or Automated Device Enrollment was reported." },
            { "wireless-hardware", "Wi-Fi Hardware", S::pass, "Physical Wi-Fi interface detected." },
            { "bluetooth", "Bluetooth Hardware", S::pass, "Bluetooth controller reported." },
            { "network", "Network Connectivity", S::pass, "Internet reachable." },
            { "fingerprint", "Touch ID Hardware", S::pass, "Apple biometric hardware/service detected." },
            { "mac-security", "Platform Security", S::pass, "SIP and Gatekeeper are enabled." },
            { "keyboard", "Keyboard", S::pass, "All keys registered." },
            { "pointer", "Trackpad / Mouse", S::pass, "Pointer and clicks confirmed." },
            { "display", "Display / Dead Pixels", S::review, "One stuck pixel near the top edge." },
            { "sound", "Speakers", S::pass, "Left, right and sweep heard." },
            { "microphone", "Microphone", S::pass, "Recording played back clearly." },
            { "camera", "Camera", S::pass, "" },
            { "usb", "USB Detection", S::notApplicable, "No USB device was connected." },
        });
}

const QTimeZone pacificTime(-8 * 3600);

} // namespace

TEST(SheetsPayloadGolden, StandInMacBookProPayloadAndRows)
{
    const InventorySnapshot snapshot = scannedMacBookPro();

    UploadOperatorInput input;
    input.empId = QStringLiteral(" e123 ");
    input.projectId = QStringLiteral("Dell Refresh");
    input.duplicateAction = QStringLiteral("skip");
    input.assetTag = QStringLiteral("AT-100");
    input.techName = QStringLiteral("Sam Rivera");
    input.comments = QStringLiteral("Light scratches on the lid.");
    expectGolden(
        MacUploadPayloadBuilder::build(snapshot, input, pacificTime), QStringLiteral("macbook-pro-m1pro.payload.json"));

    UploadOperatorInput amazon;
    amazon.empId = QStringLiteral("amzn");
    amazon.duplicateAction = QStringLiteral("append");
    amazon.assetTag = QStringLiteral("AZ-5531");
    amazon.techName = QStringLiteral("Sam Rivera");
    amazon.fsnCode = QStringLiteral("FSN-88");
    amazon.sent = QStringLiteral("No");
    amazon.trackingNumber = QStringLiteral("1Z999AA10123456784");
    amazon.location = QStringLiteral("Bay 4");
    amazon.palletNumber = QStringLiteral("P-12");
    amazon.asinCode = QStringLiteral("B09JQL8KP9");
    amazon.issue = QStringLiteral("Customer return");
    amazon.workingOnIt = QStringLiteral("Sam");
    amazon.unitPasses = QStringLiteral("Yes");
    expectGolden(MacUploadPayloadBuilder::build(snapshot, amazon, pacificTime),
        QStringLiteral("macbook-pro-m1pro.amazon.payload.json"));
}
