#pragma once

#include "records/InventoryRecords.h"

#include <QString>

#include <nlohmann/json.hpp>

// Identity, firmware and processor sections: what the Mac is.
namespace VarneloRecovery::IdentitySections {

// What the profile says the Mac is, trimmed; derived once per scan.
struct IdentityFacts {
    QString machineName; // never empty: "Mac" at worst
    QString modelIdentifier; // "Not reported" when absent
    QString modelNumber; // with the chassis-table fallback; may be empty
    QString serial; // "Not reported" when absent
};
IdentityFacts identityFacts(const nlohmann::json& hardware);

inline constexpr const char* processorBrandCommand = "sysctl -n machdep.cpu.brand_string 2>/dev/null";

InventorySection identitySection(const nlohmann::json& hardware, const QString& machineName,
    const QString& modelIdentifier, const QString& modelNumber, const QString& serial);
InventorySection firmwareSection(const nlohmann::json& hardware);
// Runs the brand-string command unless the architecture is exactly "arm64".
InventorySection processorSection(const nlohmann::json& hardware, const QString& architecture);
// brandText: what the brand-string command printed; not read on "arm64".
InventorySection processorSection(
    const nlohmann::json& hardware, const QString& architecture, const QString& brandText);
QString processorBrandString();

} // namespace VarneloRecovery::IdentitySections
