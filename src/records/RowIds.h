#pragma once

// The ids of the rows of the tests table, as the rows and every record that leaves the Mac
// carry them. Each readiness diagnostic of the scan carries the id of its row, so that a
// row handed over for export takes the symbol and devices of the diagnostic with its id.
// The values go out on the wire and into saved files: they never change.
namespace VarneloRecovery::RowIds {

// The automatic checks.
inline constexpr char cpu[] = "cpu";
inline constexpr char memory[] = "memory";
inline constexpr char storage[] = "storage";
inline constexpr char storageHealth[] = "storage-health";
inline constexpr char systemHealth[] = "system-health";
inline constexpr char batteryHealth[] = "battery-health";
inline constexpr char activationLock[] = "activation-lock";
inline constexpr char mdmEnrollment[] = "mdm-enrollment";
inline constexpr char wirelessHardware[] = "wireless-hardware";
inline constexpr char bluetooth[] = "bluetooth";
inline constexpr char network[] = "network";
inline constexpr char fingerprint[] = "fingerprint";
inline constexpr char macSecurity[] = "mac-security";

// The interactive tests.
inline constexpr char keyboard[] = "keyboard";
inline constexpr char pointer[] = "pointer";
inline constexpr char display[] = "display";
inline constexpr char sound[] = "sound";
inline constexpr char microphone[] = "microphone";
inline constexpr char camera[] = "camera";
inline constexpr char usb[] = "usb";

} // namespace VarneloRecovery::RowIds
