/*
 * Checks how ReadinessDiagnostics::diagnosticItems turns a system profile, a machine name, a
 * security section, battery telemetry and two command replies into a fixed list of twelve items.
 * The diagnose helper supplies neutral defaults, so a test passes just the inputs it is about, and
 * the item helper then picks one result by its row id. The first test fixes the order, texts and
 * states for an empty profile. The later ones change one input at a time and check the state, the
 * detail text and the devices that follow from it.
 */
#include "inventory/ReadinessDiagnostics.h"
#include "inventory/BatteryTelemetry.h"
#include "inventory/SecuritySections.h"
#include "records/RowIds.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using nlohmann::json;
using S = DiagnosticState;
using Telemetry = BatteryTelemetry;

namespace {

// The defaults mean a Mac that isn't a laptop, with no security section, no telemetry and blank
// replies. An item that leaves its fallback state in a test therefore does so because of an
// argument given there.
QList<DiagnosticItem> diagnose(const json& profile, const QString& machineName = "Mac",
    const InventorySection* security = nullptr, const std::optional<Telemetry>& telemetry = std::nullopt,
    const QString& biometric = {}, const QString& thermal = {})
{
    return ReadinessDiagnostics::diagnosticItems(profile, machineName, security, telemetry, biometric, thermal);
}

// Returns a reference into the given list. Where that list is a temporary, the result must be used
// within the same expression or copied, as the tests do with auto.
const DiagnosticItem& item(const QList<DiagnosticItem>& items, const QString& id)
{
    for (const auto& i : items) {
        if (i.id == id)
            return i;
    }
    // Static, so that the reference returned for a missing id stays valid. The failure is recorded
    // and the test carries on with a default item.
    static const DiagnosticItem none;
    ADD_FAILURE() << "no item " << id.toStdString();
    return none;
}

// With a design capacity of 100, the full charge capacity is itself the percentage: retention(80)
// is 80 / 100 = 80%.
Telemetry retention(double percent)
{
    Telemetry t;
    t.designCapacity = 100;
    t.fullChargeCapacity = percent;
    return t;
}

// Puts the health object where the battery check looks for it: inside the single entry of the
// power list.
json powerWithHealth(const json& health)
{
    return json { { "SPPowerDataType", json::array({ { { "sppower_battery_health_info", health } } }) } };
}

} // namespace

TEST(ReadinessDiagnostics, TwelveItemsWithTheirFallbacks)
{
    const auto items = diagnose(json::object());
    // An assertion, not an expectation, because the loop below indexes twelve items and must not
    // run past a shorter list.
    ASSERT_EQ(items.size(), 12);
    struct Expected {
        const char* id;
        const char* title;
        const char* symbol;
        S state;
    };
    // Compared by index, so the table fixes the order of the rows too. Missing information doesn't
    // lead to one common state: system health and enrollment pass, battery, keyboard, camera,
    // microphone and Touch ID don't apply, and the others ask for review.
    const Expected expected[] = {
        { RowIds::systemHealth, "System Health", "waveform.path.ecg", S::pass },
        { RowIds::activationLock, "Apple Activation Lock", "lock.icloud", S::review },
        { RowIds::mdmEnrollment, "Management Enrollment", "person.badge.shield.checkmark", S::pass },
        { RowIds::storageHealth, "Storage Health", "internaldrive", S::review },
        { RowIds::batteryHealth, "Battery Health", "battery.100", S::notApplicable },
        { RowIds::keyboard, "Keyboard", "keyboard", S::notApplicable },
        { RowIds::sound, "Speakers", "speaker.wave.3", S::review },
        { RowIds::camera, "Camera", "camera", S::notApplicable },
        { RowIds::microphone, "Microphone", "mic", S::notApplicable },
        { RowIds::fingerprint, "Touch ID", "touchid", S::notApplicable },
        { RowIds::wirelessHardware, "Wi-Fi Hardware", "wifi", S::review },
        { RowIds::macSecurity, "Platform Security", "lock.shield", S::review },
    };
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(items[i].id, expected[i].id);
        EXPECT_EQ(items[i].title, expected[i].title);
        EXPECT_EQ(items[i].symbol, expected[i].symbol);
        EXPECT_EQ(items[i].state, expected[i].state) << expected[i].id;
        EXPECT_TRUE(items[i].devices.isEmpty());
    }
    EXPECT_EQ(item(items, RowIds::activationLock).detail, "Activation Lock status could not be confirmed.");
    EXPECT_EQ(item(items, RowIds::batteryHealth).detail, "No internal battery detected.");
    EXPECT_EQ(item(items, RowIds::storageHealth).detail, "SMART status was not reported for internal storage.");
    EXPECT_EQ(item(items, RowIds::camera).detail, "No built-in camera was reported.");
    EXPECT_EQ(item(items, RowIds::fingerprint).detail, "No Apple biometric service was detected.");

    // Wrong types everywhere still give twelve items.
    const json garbage
        = { { "SPHardwareDataType", "x" }, { "SPAudioDataType", { { "_items", 3 } } }, { "SPCameraDataType", { 1, 2 } },
              { "SPNVMeDataType", { { { "smart_status", { 1 } } } } }, { "SPPowerDataType", { nullptr } } };
    // Text, numbers and null stand here where lists or objects belong, and a SMART status is an
    // array. None of it may throw or drop an item.
    EXPECT_EQ(diagnose(garbage).size(), 12);
    // The top level may be of the wrong type as well.
    EXPECT_EQ(diagnose(json::array({ 1, 2 })).size(), 12);
}

TEST(ReadinessDiagnostics, LaptopRule)
{
    // The name is in lower case, so the laptop rule has to ignore case. The first test shows that
    // "Mac" alone doesn't count as a laptop.
    const auto items = diagnose(json::object(), "macbook pro");
    EXPECT_EQ(item(items, RowIds::keyboard).state, S::ready);
    EXPECT_EQ(item(items, RowIds::keyboard).detail, "Ready for an interactive Mac keyboard test.");
    // The same finding as on a desktop, with the same detail text, but a laptop should have a
    // camera, so the state moves from not applicable to review.
    EXPECT_EQ(item(items, RowIds::camera).state, S::review);
    EXPECT_EQ(item(items, RowIds::camera).detail, "No built-in camera was reported.");
    EXPECT_EQ(item(items, RowIds::microphone).state, S::review);
    EXPECT_EQ(item(items, RowIds::sound).state, S::review);
    // The laptop name has no effect here; Touch ID follows the biometric reply, which is blank.
    EXPECT_EQ(item(items, RowIds::fingerprint).state, S::notApplicable);
}

TEST(ReadinessDiagnostics, ThermalAndBiometricReplies)
{
    // The first reply contains "warning level" twice and still passes, so finding those words
    // isn't enough to ask for review. The third has WARNING in capitals and must be recognised. A
    // speed limit line and a blank reply both pass.
    const std::pair<QString, S> thermal[] = {
        { "Note: No thermal warning level has been recorded\nNote: No performance warning level has been recorded\n"
          "Note: No CPU power status has been recorded",
            S::pass },
        { "Note: Thermal warning level set to 80.", S::review },
        { "Performance WARNING level: 1", S::review },
        { "2024-12-16 10:00:00 +0000 CPU Power notify\n\tCPU_Speed_Limit \t= 100", S::pass },
        { "", S::pass },
    };
    for (const auto& [reply, state] : thermal)
        EXPECT_EQ(
            item(diagnose(json::object(), "Mac", nullptr, std::nullopt, {}, reply), RowIds::systemHealth).state, state)
            << reply.toStdString();
    const auto review = diagnose(json::object(), "Mac", nullptr, std::nullopt, {}, "Thermal warning level set to 80.");
    EXPECT_EQ(item(review, RowIds::systemHealth).detail,
        "macOS reported a thermal or performance condition that should be reviewed.");

    // The service name in the reply is enough for a pass, even with an empty profile and a machine
    // that isn't a laptop.
    const auto touchId = diagnose(json::object(), "Mac", nullptr, std::nullopt,
        "+-o AppleBiometricServices  <class AppleBiometricServices, id 0x100000517>");
    EXPECT_EQ(item(touchId, RowIds::fingerprint).state, S::pass);
    EXPECT_EQ(item(touchId, RowIds::fingerprint).detail, "Apple biometric hardware/service detected.");
}

TEST(ReadinessDiagnostics, StorageSmartStatus)
{
    // The three drives take their names from different keys: one has both device_model and
    // bsd_name, one has bsd_name alone and one has _name. The controller entry has no SMART status
    // of its own.
    const json drives = {
        { "SPSerialATADataType",
            { { { "_items", { { { "_name", "Samsung SSD" }, { "smart_status", "Verified" } } } } } } },
        { "SPNVMeDataType",
            { { { "_name", "Apple SSD Controller" },
                { "_items",
                    { { { "device_model", "APPLE SSD AP0512Q" }, { "bsd_name", "disk0" },
                          { "smart_status", "Verified" } },
                        { { "bsd_name", "disk2" }, { "smart_status", "Failing" } } } } } } },
    };
    // Plain auto makes a copy, which is needed because item returns a reference into a list that
    // is gone after this statement.
    const auto failing = item(diagnose(drives), RowIds::storageHealth);
    EXPECT_EQ(failing.state, S::review);
    EXPECT_EQ(failing.detail, "One or more storage devices require SMART review.");
    // The model is preferred to the disk name, and the controller adds no line. NVMe drives come
    // before the SATA drive although SATA is written first above. One "Failing" is enough to put
    // the whole item in review.
    EXPECT_EQ(
        failing.devices, (QStringList { "APPLE SSD AP0512Q: Verified", "disk2: Failing", "Samsung SSD: Verified" }));

    // Wraps one drive in an NVMe controller entry. The deduced return type is a value, so the item
    // outlives the temporary list it was found in.
    const auto single = [](const json& drive) {
        return item(diagnose(json { { "SPNVMeDataType", { { { "_items", { drive } } } } } }), RowIds::storageHealth);
    };
    EXPECT_EQ(single({ { "_name", "x" }, { "smart_status", "verified" } }).state, S::pass);
    EXPECT_EQ(single({ { "_name", "x" }, { "smart_status", " Verified " } }).state, S::pass);
    // This text and "Unverified" both contain the word "verified", so the status has to be
    // compared as a whole. Case and outer spaces are ignored, as the two lines above show.
    EXPECT_EQ(single({ { "_name", "x" }, { "smart_status", "Not verified" } }).state, S::review);
    EXPECT_EQ(single({ { "_name", "x" }, { "smart_status", "Unverified" } }).state, S::review);
    EXPECT_EQ(single({ { "smart_status", "Verified" } }).devices, QStringList { "Internal storage: Verified" });
    // Trimming serves the comparison alone. The device line keeps the reported text, hence two
    // spaces after the colon: one from the separator and one from the value.
    EXPECT_EQ(single({ { "_name", "x" }, { "smart_status", " Verified " } }).devices, QStringList { "x:  Verified " });
    // A status that isn't text counts as not reported, so the detail is the fallback and not the
    // one for a failing drive.
    const auto numeric = single({ { "_name", "x" }, { "smart_status", 1 } });
    EXPECT_EQ(numeric.state, S::review);
    EXPECT_EQ(numeric.detail, "SMART status was not reported for internal storage.");
    EXPECT_EQ(single({ { "_name", "x" }, { "smart_status", "Verified" } }).detail,
        "All reported internal storage devices passed SMART verification.");
}

TEST(ReadinessDiagnostics, SecurityAndEnrollment)
{
    // Builds a security section from label and value pairs. The diagnostics look values up by
    // these labels, so their spelling matters here.
    const auto withValues = [](QList<InventoryValue> values) {
        return InventorySection("security", "macOS Security", "lock.shield", std::move(values), std::nullopt);
    };
    const auto on = withValues({ { "System Integrity Protection", "Enabled" }, { "Gatekeeper", "Enabled" },
        { "MDM Enrollment", "Not enrolled" }, { "Automated Device Enrollment", "Not enrolled" } });
    auto items = diagnose(json::object(), "Mac", &on);
    EXPECT_EQ(item(items, RowIds::macSecurity).state, S::pass);
    EXPECT_EQ(item(items, RowIds::macSecurity).detail, "SIP and Gatekeeper are enabled.");
    EXPECT_EQ(item(items, RowIds::mdmEnrollment).state, S::pass);
    EXPECT_EQ(item(items, RowIds::mdmEnrollment).detail, "No MDM or Automated Device Enrollment was reported.");

    const auto lower = withValues({ { "System Integrity Protection", "enabled" }, { "Gatekeeper", "Enabled" } });
    // Lower case "enabled" doesn't count, so this comparison is exact, unlike the one for the
    // SMART status.
    EXPECT_EQ(item(diagnose(json::object(), "Mac", &lower), RowIds::macSecurity).state, S::review);
    const auto noSip = withValues({ { "Gatekeeper", "Enabled" } });
    // A missing SIP value is handled like a disabled one; Gatekeeper alone can't give a pass.
    EXPECT_EQ(item(diagnose(json::object(), "Mac", &noSip), RowIds::macSecurity).detail,
        "Review SIP or Gatekeeper state before release.");

    const auto mdm
        = withValues({ { "MDM Enrollment", "Enrolled" }, { "Automated Device Enrollment", "Not enrolled" } });
    // Either kind of enrollment leads to review by itself. This case has MDM without automated
    // enrollment, and the next one has the reverse.
    EXPECT_EQ(item(diagnose(json::object(), "Mac", &mdm), RowIds::mdmEnrollment).state, S::review);
    const auto ade
        = withValues({ { "MDM Enrollment", "Not enrolled" }, { "Automated Device Enrollment", "Enrolled" } });
    EXPECT_EQ(item(diagnose(json::object(), "Mac", &ade), RowIds::mdmEnrollment).detail,
        "This Mac reports MDM or Automated Device Enrollment. Review ownership and release requirements.");

    // The real section of a Mac with a custom SIP configuration.
    const auto custom = SecuritySections::securitySection(
        "System Integrity Protection status: unknown (Custom Configuration).\n\nConfiguration:\n"
        "\tKext Signing: enabled",
        "assessments enabled", "FileVault is On.", "");
    // The SIP text has "enabled" in its Kext Signing line while the status itself is unknown. That
    // word must not be taken for the SIP state, even with Gatekeeper assessments enabled.
    EXPECT_EQ(item(diagnose(json::object(), "Mac", &custom), RowIds::macSecurity).state, S::review);
}

TEST(ReadinessDiagnostics, ActivationLock)
{
    // Builds a hardware list whose single entry has nothing but the lock status.
    const auto lock = [](const json& status) {
        return item(diagnose(json { { "SPHardwareDataType", { { { "activation_lock_status", status } } } } }),
            RowIds::activationLock);
    };
    EXPECT_EQ(lock("activation_lock_enabled").state, S::review);
    EXPECT_EQ(lock("activation_lock_enabled").detail,
        "Activation Lock is enabled. For resale or redeployment, verify the owner removes it before release.");
    EXPECT_EQ(lock("activation_lock_disabled").state, S::pass);
    EXPECT_EQ(lock("activation_lock_disabled").detail, "Activation Lock is disabled.");
    // An unrecognised status gives the same state and detail as a profile without one, and so
    // never passes as disabled.
    EXPECT_EQ(lock("activation_lock_unknown").state, S::review);
    EXPECT_EQ(lock("activation_lock_unknown").detail, "Activation Lock status could not be confirmed.");
}

TEST(ReadinessDiagnostics, BatteryHealth)
{
    const json good = powerWithHealth(
        { { "sppower_battery_health", "Good" }, { "sppower_battery_health_maximum_capacity", "91%" } });
    // Uses a laptop name throughout and returns a copy of the battery item, since the list it
    // comes from is a temporary.
    const auto at = [&](const json& profile, std::optional<Telemetry> t) {
        return item(diagnose(profile, "MacBook Air", nullptr, t), RowIds::batteryHealth);
    };
    // 80% is the lowest value that passes, and 79% below goes to review. Apple's 91% is reported
    // beside the overall figure and doesn't raise it.
    EXPECT_EQ(at(good, retention(80)).state, S::pass);
    EXPECT_EQ(
        at(good, retention(80)).detail, "Varnelo overall health: 80%. Apple maximum capacity: 91%. Condition: Good.");
    EXPECT_EQ(at(good, retention(79)).state, S::review);
    // Full retention isn't enough on its own: with the condition "Normal" and no maximum capacity
    // from Apple, the item is still in review.
    EXPECT_EQ(at(powerWithHealth({ { "sppower_battery_health", "Normal" } }), retention(100)).state, S::review);

    // Without telemetry the overall health is unknown. Apple's 91% doesn't stand in for it, so the
    // item can't pass.
    const auto noTelemetry = at(good, std::nullopt);
    EXPECT_EQ(noTelemetry.state, S::review);
    EXPECT_EQ(noTelemetry.detail, "Varnelo overall health: unknown. Apple maximum capacity: 91%. Condition: Good.");
    // A condition other than Good, Normal or Not reported caps the composite at 70.
    EXPECT_EQ(at(powerWithHealth(json::object()), retention(90)).detail,
        "Varnelo overall health: 70%. Apple maximum capacity: unknown. Condition: Unknown.");
    // The profile decides whether there is a battery. Telemetry showing 90% and a laptop name
    // don't change that when the power list is missing.
    EXPECT_EQ(at(json::object(), retention(90)).state, S::notApplicable);
}

TEST(ReadinessDiagnostics, DevicesByKind)
{
    // Audio items are sorted by their input and output keys, not by their names. USB Audio has
    // both keys, and the last item is an output without a name.
    const json profile = {
        { "SPAudioDataType",
            { { { "_name", "coreaudio_device" },
                { "_items",
                    { { { "_name", "MacBook Pro Microphone" }, { "coreaudio_device_input", 1 } },
                        { { "_name", "MacBook Pro Speakers" }, { "coreaudio_device_output", 2 } },
                        { { "_name", "USB Audio" }, { "coreaudio_device_input", 1 }, { "coreaudio_device_output", 2 } },
                        { { "coreaudio_device_output", 2 } } } } } } },
        { "SPCameraDataType", { { { "_name", "FaceTime HD Camera" } }, { { "_name", "iPhone Camera" } } } },
        { "SPAirPortDataType",
            { { { "spairport_airport_interfaces", { { { "_name", "en0" } }, { { "_name", "en7" } } } } } } },
    };
    const auto items = diagnose(profile, "MacBook Pro");
    EXPECT_EQ(item(items, RowIds::sound).state, S::ready);
    // USB Audio appears here and under the microphones because it has both keys. The output
    // without a name adds no line.
    EXPECT_EQ(item(items, RowIds::sound).devices, (QStringList { "MacBook Pro Speakers", "USB Audio" }));
    EXPECT_EQ(item(items, RowIds::microphone).state, S::ready);
    EXPECT_EQ(item(items, RowIds::microphone).devices, (QStringList { "MacBook Pro Microphone", "USB Audio" }));
    // Cameras aren't filtered by name, so the iPhone camera is listed next to the built-in one.
    EXPECT_EQ(item(items, RowIds::camera).devices, (QStringList { "FaceTime HD Camera", "iPhone Camera" }));
    EXPECT_EQ(item(items, RowIds::camera).detail, "Camera hardware detected. Ready for visual confirmation.");
    EXPECT_EQ(item(items, RowIds::wirelessHardware).state, S::pass);
    EXPECT_EQ(item(items, RowIds::wirelessHardware).devices, (QStringList { "en0", "en7" }));

    // With an unnamed output as the sole audio item the device list is empty, and the speakers
    // stay in review as if nothing had been reported.
    const json nameless = { { "SPAudioDataType", { { { "_items", { { { "coreaudio_device_output", 2 } } } } } } } };
    EXPECT_EQ(item(diagnose(nameless), RowIds::sound).state, S::review);
}
