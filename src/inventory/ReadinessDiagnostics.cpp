/*
 * Turns the hardware profile, the security section, the battery reading and two command replies
 * into a list of diagnostic rows. The longer diagnosticItems works in two stages: it first gathers
 * plain facts such as device names, flags and texts, then appends one row per subject from those
 * facts. Missing data does not cut the list short; the row concerned takes the state and text
 * chosen for that case. The shorter overload runs the biometric and thermal commands and hands
 * their output to the longer one, which can therefore also be fed fixed replies. The security
 * readings are matched by exact label and value, so the section must use the same wording as the
 * comparisons here.
 */
#include "inventory/ReadinessDiagnostics.h"
#include "inventory/MacInventoryLookups.h"
#include "inventory/ProfileAccess.h"

#include "inventory/BatteryTelemetry.h"
#include "inventory/CommandRunner.h"
#include "records/LaptopRule.h"
#include "records/RowIds.h"

namespace VarneloRecovery {

using MacInventoryLookups::first;
using MacInventoryLookups::objectList;
using MacInventoryLookups::recursiveDictionaries;
using MacInventoryLookups::text;
using MacInventoryLookups::textOptional;

namespace {

    using nlohmann::json;
    using ProfileAccess::emptyObject;
    using ProfileAccess::objectAt;

    std::optional<QString> nameOf(const json& object) { return JsonLookups::stringAt(object, "_name"); }

    // The first value with this label, or none.
    std::optional<QString> valueLabelled(const InventorySection* section, const QString& label)
    {
        // A null section is allowed and gives the same result as a missing label, so callers need
        // no check of their own.
        const InventoryValue* found = section ? section->find(label) : nullptr;
        return found ? std::optional<QString>(found->value) : std::nullopt;
    }

    bool thermalStateGood(const QString& reply)
    {
        // The good reply holds the word "warning" too, so the second test is needed: "No thermal
        // warning level has been recorded" fails the first test and passes the second. A reply
        // with no "warning" in it passes on the first test alone.
        return !reply.contains(QLatin1String("warning"), Qt::CaseInsensitive)
            || reply.contains(QLatin1String("no thermal warning"), Qt::CaseInsensitive);
    }

} // namespace

bool ReadinessDiagnostics::smartStatusVerified(const QString& status)
{
    // "Not verified" holds the word too; only the status itself counts.
    return status.trimmed().compare(QLatin1String("Verified"), Qt::CaseInsensitive) == 0;
}

bool ReadinessDiagnostics::smartStatusFailing(const QString& status)
{
    // This is not the negation of smartStatusVerified: a status such as "Not Supported" makes both
    // return false.
    return status.trimmed().compare(QLatin1String("Failing"), Qt::CaseInsensitive) == 0;
}

QList<DiagnosticItem> ReadinessDiagnostics::diagnosticItems(const nlohmann::json& profile, const QString& machineName,
    const InventorySection* security, const std::optional<BatteryTelemetry>& batteryTelemetry,
    const QString& biometricReply, const QString& thermalReply)
{
    // A profile that is not an object is replaced by an empty one, so the lookups below find
    // nothing and every row is still produced.
    const json& profileObject = profile.is_object() ? profile : emptyObject();
    // A list of objects only, else nothing.
    const auto listAt = [](const json& object, const char* key) -> const json& {
        // Static because the lambda returns a reference: a local array would be gone before the
        // caller's loop could read it.
        static const json none = json::array();
        const json* list = objectList(object, key);
        return list ? *list : none;
    };
    // Decides whether missing built-in hardware is worth a review or simply does not apply; it
    // feeds the keyboard, camera and microphone rows.
    const bool laptop = isLaptopModel(machineName);

    QStringList outputDevices;
    QStringList inputDevices;
    for (const json& device : listAt(first(profileObject, "SPAudioDataType"), "_items")) {
        const auto name = nameOf(device);
        // The lists hold names for display, and a later row judges presence by whether its list is
        // empty, so a device without a name does not count as present.
        if (!name)
            continue;
        // The two tests are independent: a device that carries both keys is listed as an output
        // and as an input.
        if (device.contains("coreaudio_device_output"))
            outputDevices.append(*name);
        if (device.contains("coreaudio_device_input"))
            inputDevices.append(*name);
    }

    QStringList cameras;
    for (const json& camera : listAt(profileObject, "SPCameraDataType")) {
        if (const auto name = nameOf(camera))
            cameras.append(*name);
    }

    QStringList wifiInterfaces;
    for (const json& interface : listAt(first(profileObject, "SPAirPortDataType"), "spairport_airport_interfaces")) {
        if (const auto name = nameOf(interface))
            wifiInterfaces.append(*name);
    }

    // The facts from here down to the battery verdict are only computed; no row is appended until
    // all of them, storage included, are known.
    const bool thermalGood = thermalStateGood(thermalReply);
    const bool sipOn
        = valueLabelled(security, QStringLiteral("System Integrity Protection")) == QStringLiteral("Enabled");
    // An absent optional never equals a string, so a missing section or label leaves this flag and
    // sipOn false, and the security row then asks for a review.
    const bool gatekeeperOn = valueLabelled(security, QStringLiteral("Gatekeeper")) == QStringLiteral("Enabled");
    const QString mdm = valueLabelled(security, QStringLiteral("MDM Enrollment")).value_or(QStringLiteral("Unknown"));
    const QString ade
        = valueLabelled(security, QStringLiteral("Automated Device Enrollment")).value_or(QStringLiteral("Unknown"));
    // Either kind of enrollment is enough: "Not enrolled" for MDM with "Enrolled" for automated
    // enrollment still makes the Mac managed.
    const bool managed = mdm == QLatin1String("Enrolled") || ade == QLatin1String("Enrolled");
    const QString activationLock = text(first(profileObject, "SPHardwareDataType"),
        { QStringLiteral("activation_lock_status") }, QStringLiteral("Unknown"));

    // A null pointer here means that the profile has no battery health block. It selects the
    // fallback texts below and later the "No internal battery detected" row, so it must be tested
    // before each use.
    const json* healthInfo = objectAt(first(profileObject, "SPPowerDataType"), "sppower_battery_health_info");
    const QString condition = healthInfo
        ? text(*healthInfo, { QStringLiteral("sppower_battery_health") }, QStringLiteral("Unknown"))
        : QStringLiteral("Not applicable");
    const QString maximumCapacity = healthInfo
        ? textOptional(*healthInfo, "sppower_battery_health_maximum_capacity").value_or(QString())
        : QString();
    // No composite counts as 0 for the verdict and reads "unknown".
    const int overall = batteryTelemetry ? batteryTelemetry->overallHealthPercent(condition).value_or(-1) : -1;
    const QString overallText = overall >= 0 ? QString::number(overall) + QLatin1Char('%') : QStringLiteral("unknown");
    // All three conditions must hold. "Good" with 80 passes, "Good" with 79 goes to review, and
    // the -1 that stands for no composite fails the last test without a separate check.
    const bool batteryGood = healthInfo && condition == QLatin1String("Good") && overall >= 80;

    QStringList storage;
    // Starts true and is only ever cleared, so it says something only once at least one status has
    // been found; storagePass pairs it with a non-empty list for that reason.
    bool allVerified = true;
    for (const char* dataType : { "SPNVMeDataType", "SPSerialATADataType" }) {
        for (const json& item : listAt(profileObject, dataType)) {
            // The status may sit at a nested level, such as a drive listed under its controller,
            // so each dictionary inside the item is looked at and not just the item itself.
            for (const json* object : recursiveDictionaries(item)) {
                const auto it = object->find("smart_status");
                // Dictionaries without a text status are passed over: they neither add a line nor
                // spoil the verdict. The type test also has to come before the get below, which
                // throws on a value that is not a string.
                if (it == object->end() || !it->is_string())
                    continue;
                const QString status = QString::fromStdString(it->get<std::string>());
                const QString name = text(*object,
                    { QStringLiteral("device_model"), QStringLiteral("bsd_name"), QStringLiteral("_name") },
                    QStringLiteral("Internal storage"));
                storage.append(name + QStringLiteral(": ") + status);
                // Anything but "Verified" counts against the whole row. With one drive "Verified"
                // and one "Not Supported", both lines are listed and the row goes to review.
                if (!smartStatusVerified(status))
                    allVerified = false;
            }
        }
    }

    using S = DiagnosticState;
    QList<DiagnosticItem> items;
    // One slot for each row: every branch below appends exactly one item for its subject, so the
    // list always ends with twelve rows in the same order. Raise the number when a row is added.
    items.reserve(12);

    items.append(
        { QLatin1String(RowIds::systemHealth), QStringLiteral("System Health"), thermalGood ? S::pass : S::review,
            thermalGood ? QStringLiteral("No active macOS thermal warning was reported.")
                        : QStringLiteral("macOS reported a thermal or performance condition that should be reviewed."),
            QStringLiteral("waveform.path.ecg") });

    // The comparison is exact, and any text other than these two words, the "Unknown" fallback
    // included, ends in the last branch and is reported as unconfirmed.
    if (activationLock == QLatin1String("Enabled"))
        items.append({ QLatin1String(RowIds::activationLock), QStringLiteral("Apple Activation Lock"), S::review,
            QStringLiteral("Activation Lock is enabled. For resale or redeployment, verify the owner removes it "
                           "before release."),
            QStringLiteral("lock.icloud") });
    else if (activationLock == QLatin1String("Disabled"))
        items.append({ QLatin1String(RowIds::activationLock), QStringLiteral("Apple Activation Lock"), S::pass,
            QStringLiteral("Activation Lock is disabled."), QStringLiteral("lock.icloud") });
    else
        items.append({ QLatin1String(RowIds::activationLock), QStringLiteral("Apple Activation Lock"), S::review,
            QStringLiteral("Activation Lock status could not be confirmed."), QStringLiteral("lock.icloud") });

    items.append(
        { QLatin1String(RowIds::mdmEnrollment), QStringLiteral("Management Enrollment"), managed ? S::review : S::pass,
            managed ? QStringLiteral("This Mac reports MDM or Automated Device Enrollment. Review ownership and "
                                     "release requirements.")
                    : QStringLiteral("No MDM or Automated Device Enrollment was reported."),
            QStringLiteral("person.badge.shield.checkmark") });

    // No reported status is not a pass: without the emptiness test, allVerified would still be
    // true from its start value and a Mac with no SMART data would look verified.
    const bool storagePass = !storage.isEmpty() && allVerified;
    items.append(
        { QLatin1String(RowIds::storageHealth), QStringLiteral("Storage Health"), storagePass ? S::pass : S::review,
            storage.isEmpty() ? QStringLiteral("SMART status was not reported for internal storage.")
                : allVerified ? QStringLiteral("All reported internal storage devices passed SMART verification.")
                              : QStringLiteral("One or more storage devices require SMART review."),
            QStringLiteral("internaldrive"), storage });

    if (!healthInfo) {
        items.append({ QLatin1String(RowIds::batteryHealth), QStringLiteral("Battery Health"), S::notApplicable,
            QStringLiteral("No internal battery detected."), QStringLiteral("battery.100") });
    } else {
        // With a composite of 91, a capacity text of "93%" and the condition "Good", the sentence
        // carries 91%, 93% and Good in that order. Each figure that is missing reads "unknown", so
        // the text stays complete.
        const QString detail = QStringLiteral("Varnelo overall health: ") + overallText
            + QStringLiteral(". Apple maximum capacity: ")
            + (maximumCapacity.isEmpty() ? QStringLiteral("unknown") : maximumCapacity)
            + QStringLiteral(". Condition: ") + condition + QLatin1Char('.');
        items.append({ QLatin1String(RowIds::batteryHealth), QStringLiteral("Battery Health"),
            batteryGood ? S::pass : S::review, detail, QStringLiteral("battery.100") });
    }

    items.append({ QLatin1String(RowIds::keyboard), QStringLiteral("Keyboard"), laptop ? S::ready : S::notApplicable,
        laptop ? QStringLiteral("Ready for an interactive Mac keyboard test.")
               : QStringLiteral("Built-in keyboard testing is not required for this Mac class."),
        QStringLiteral("keyboard") });

    // Missing sound output asks for a review on every Mac class, unlike the camera and microphone
    // rows below, which depend on the model.
    const bool hasOutput = !outputDevices.isEmpty();
    items.append({ QLatin1String(RowIds::sound), QStringLiteral("Speakers"), hasOutput ? S::ready : S::review,
        hasOutput ? QStringLiteral("Audio output detected. Ready for left/right and sweep testing.")
                  : QStringLiteral("No audio output was reported."),
        QStringLiteral("speaker.wave.3"), outputDevices });

    // Shared by the camera and microphone rows: a laptop is expected to have both, so their
    // absence is a review there and does not apply on other models.
    const S absentOnModel = laptop ? S::review : S::notApplicable;
    const bool hasCamera = !cameras.isEmpty();
    items.append({ QLatin1String(RowIds::camera), QStringLiteral("Camera"), hasCamera ? S::ready : absentOnModel,
        hasCamera ? QStringLiteral("Camera hardware detected. Ready for visual confirmation.")
                  : QStringLiteral("No built-in camera was reported."),
        QStringLiteral("camera"), cameras });

    const bool hasInput = !inputDevices.isEmpty();
    items.append({ QLatin1String(RowIds::microphone), QStringLiteral("Microphone"), hasInput ? S::ready : absentOnModel,
        hasInput ? QStringLiteral("Microphone input detected. Ready for record/playback testing.")
                 : QStringLiteral("No microphone input was reported."),
        QStringLiteral("mic"), inputDevices });

    // Only the presence of text counts, not what it says, so the caller must not pass an error
    // message as the reply.
    const bool biometric = !biometricReply.isEmpty();
    items.append(
        { QLatin1String(RowIds::fingerprint), QStringLiteral("Touch ID"), biometric ? S::pass : S::notApplicable,
            biometric ? QStringLiteral("Apple biometric hardware/service detected.")
                      : QStringLiteral("No Apple biometric service was detected."),
            QStringLiteral("touchid") });

    const bool hasWifi = !wifiInterfaces.isEmpty();
    items.append(
        { QLatin1String(RowIds::wirelessHardware), QStringLiteral("Wi-Fi Hardware"), hasWifi ? S::pass : S::review,
            hasWifi ? QStringLiteral("Physical Wi-Fi interface detected.")
                    : QStringLiteral("No Wi-Fi hardware was reported."),
            QStringLiteral("wifi"), wifiInterfaces });

    // Both protections must read "Enabled"; one alone leaves the row at review.
    const bool secure = sipOn && gatekeeperOn;
    items.append(
        { QLatin1String(RowIds::macSecurity), QStringLiteral("Platform Security"), secure ? S::pass : S::review,
            secure ? QStringLiteral("SIP and Gatekeeper are enabled.")
                   : QStringLiteral("Review SIP or Gatekeeper state before release."),
            QStringLiteral("lock.shield") });
    return items;
}

QList<DiagnosticItem> ReadinessDiagnostics::diagnosticItems(const nlohmann::json& profile, const QString& machineName,
    const InventorySection* security, const std::optional<BatteryTelemetry>& batteryTelemetry)
{
    // One line is enough, since only emptiness is tested. Error output is dropped so that a
    // failure message is not taken for detected hardware.
    const QString biometric
        = CommandRunner::run(QStringLiteral("ioreg -r -c AppleBiometricServices -l 2>/dev/null | head -n 1"))
              .stdoutText;
    const QString thermal = CommandRunner::run(QStringLiteral("pmset -g therm 2>/dev/null")).stdoutText;
    // The replies go to the matching parameters by position and both are strings, so swapping them
    // would compile and quietly mix up the two rows.
    return diagnosticItems(profile, machineName, security, batteryTelemetry, biometric, thermal);
}

} // namespace VarneloRecovery
