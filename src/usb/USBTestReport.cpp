/*
 * Turns captures into the texts of the USB test: a status line and a full report while it runs,
 * and a one-line detail for its result. make() takes the changes from
 * USBPortScanService::compare() and enables a pass only when a device was added since the
 * baseline. completionDetail() puts a sentence for the chosen status in front of the summary of
 * both captures. A null pointer stands for a capture that is not there, and nothing is kept
 * between calls.
 */
#include "usb/USBTestReport.h"

#include "usb/USBPortScanService.h"

#include <QStringList>

namespace VarneloRecovery {

namespace {

    QString orNotReported(const QString& text) { return text.isEmpty() ? QStringLiteral("Not reported") : text; }

    // A reported 0 prints "0 mA"; only an absent value reads "Not reported".
    QString milliAmpsOrNotReported(const std::optional<std::int64_t>& value)
    {
        return value ? QString::number(*value) + QStringLiteral(" mA") : QStringLiteral("Not reported");
    }

    QString names(const QList<USBDeviceEvidence>& devices)
    {
        QStringList list;
        for (const USBDeviceEvidence& device : devices)
            list.append(device.name);
        return list.join(QStringLiteral(", "));
    }

} // namespace

// The count is only printed in the heading; whether a pass is enabled depends on the captures
// alone.
std::optional<USBTestReport> USBTestReport::make(
    const USBScanEvidence* baseline, const USBScanEvidence* latest, int capturedCount)
{
    if (!latest)
        return std::nullopt;
    // Has to come before the comparison: a failed capture has no devices, so every device of the
    // baseline would be listed as removed. The error can be read without a test, as a capture that
    // did not succeed has one.
    if (!latest->succeeded()) {
        // The error text ends with its own full stop.
        return USBTestReport { QStringLiteral("USB scan unavailable: ") + *latest->error
                + QStringLiteral(" Review or retry."),
            false, std::nullopt };
    }

    // Without a baseline the capture is compared with itself. That yields no changes, so a first
    // capture cannot enable a pass.
    const USBScanEvidence& reference = baseline ? *baseline : *latest;
    const USBChangeEvidence change = USBPortScanService::compare(reference, *latest);
    const bool detected = !change.added.isEmpty();

    USBTestReport report;
    report.passEnabled = detected;
    // "+" binds more tightly than "?:", so the device count belongs to the second text only. With
    // three devices and none new it reads "No NEW device detected yet. 3 USB device(s) currently
    // enumerated."
    report.statusLine = detected ? QStringLiteral("NEW USB CONNECTION DETECTED: ") + names(change.added)
                                 : QStringLiteral("No NEW device detected yet. ")
            + QString::number(latest->devices.size()) + QStringLiteral(" USB device(s) currently enumerated.");

    const QString rule = QString(73, QChar(0x2500));
    QStringList lines {
        QStringLiteral("ORVEK USB PORT TEST • CAPTURE #") + QString::number(capturedCount),
        QStringLiteral("USB buses seen: ") + QString::number(latest->busNames.size())
            + QStringLiteral(" • Enumerated devices: ") + QString::number(latest->devices.size()),
        QStringLiteral("Mac input power: ") + latest->hostCharging,
        QStringLiteral("USB DATA: ")
            + (detected ? QStringLiteral("New device detected") : QStringLiteral("No newly enumerated device")),
        QStringLiteral("USB POWER: device-reported current budget/request only; not measured output."),
        QStringLiteral("CHARGING STATUS: cannot confirm a peripheral is actually charging from macOS alone."),
        QStringLiteral("If a USB-C charger powers this Mac, battery telemetry may confirm MAC INPUT charging."),
        QStringLiteral("Use a USB power meter or the attached device's charging indicator to verify PORT OUTPUT."),
        QString(),
        QStringLiteral("CONNECTED USB DEVICES • REAL macOS DEVICE INVENTORY"),
        rule,
    };

    if (latest->devices.isEmpty()) {
        lines.append(QStringLiteral("No USB devices reported."));
    } else {
        int number = 0;
        for (const USBDeviceEvidence& device : latest->devices) {
            lines.append(QString::number(++number) + QStringLiteral(". ") + device.name);
            lines.append(QStringLiteral("   Manufacturer: ") + orNotReported(device.manufacturer));
            lines.append(QStringLiteral("   Vendor / Product: ")
                + (device.vendorID.isEmpty() ? QStringLiteral("N/A") : device.vendorID) + QStringLiteral(" / ")
                + (device.productID.isEmpty() ? QStringLiteral("N/A") : device.productID));
            lines.append(QStringLiteral("   Bus / location: ") + device.parentBus + QStringLiteral(" • ")
                + orNotReported(device.locationID));
            lines.append(QStringLiteral("   USB speed: ") + orNotReported(device.speed));
            // The serial line is left out when there is no serial, while the other fields show a
            // placeholder.
            if (!device.serialNumber.isEmpty())
                lines.append(QStringLiteral("   Device serial: ") + device.serialNumber);
            lines.append(QStringLiteral("   Power request: ") + milliAmpsOrNotReported(device.requestedMilliAmps)
                + QStringLiteral(" • Available bus budget: ") + milliAmpsOrNotReported(device.availableMilliAmps));
            lines.append(QString());
        }
    }

    lines.append(rule);
    lines.append(QStringLiteral("CHANGES SINCE BASELINE"));
    // All three lists have to be empty: unplugging the Mac's charger changes no device but still
    // adds a power line below.
    if (change.added.isEmpty() && change.removed.isEmpty() && change.powerChanges.isEmpty())
        lines.append(QStringLiteral("No USB enumeration or Mac input-power change detected yet."));
    // A device moved to another port appears in both this list and the next, because its location
    // is part of its identity key.
    for (const USBDeviceEvidence& device : change.added)
        lines.append(QStringLiteral("+ CONNECTED: ") + device.summary());
    for (const USBDeviceEvidence& device : change.removed)
        lines.append(QStringLiteral("- REMOVED: ") + device.summary());
    for (const QString& line : change.powerChanges)
        lines.append(QStringLiteral("~ POWER: ") + line);
    lines.append(QString());
    lines.append(QStringLiteral("Important: requested bus current is not measured current. A phone"));
    lines.append(QStringLiteral("may charge while hidden from USB data enumeration. That condition"));
    lines.append(QStringLiteral("requires external electrical measurement or a technician review."));

    // Joining puts line breaks between the lines only, so the text does not end with one.
    report.reportText = lines.join(QLatin1Char('\n'));
    return report;
}

QString USBTestReport::completionDetail(
    TestStatus status, const USBScanEvidence* baseline, const USBScanEvidence* latest)
{
    // Needs both captures, unlike make(), which manages without a baseline.
    const QString evidence = baseline && latest
        ? USBPortScanService::summary(*baseline, *latest)
        : QStringLiteral("USB capture was unavailable. No port data-path or charge output verified.");
    QString statusText;
    switch (status) {
    case TestStatus::pass:
        statusText = QStringLiteral("USB data port passed: newly connected device enumerated.");
        break;
    case TestStatus::fail:
        statusText = QStringLiteral("USB port failed by technician.");
        break;
    // Takes every status other than pass and fail, so a value added to the enum later would read
    // as needing review.
    default:
        statusText = QStringLiteral("USB port requires technician review; electrical output unverified.");
        break;
    }
    return statusText + QLatin1Char(' ') + evidence;
}

} // namespace VarneloRecovery
