#pragma once

#include "records/InventoryRecords.h"

#include <QString>

namespace VarneloRecovery {

struct InstalledMacOS;

// The security section and the installed-macOS section. Each step that runs commands
// has a pure overload that takes the command texts.
namespace SecuritySections {

    InventorySection securitySection();
    InventorySection securitySection(
        const QString& sip, const QString& gatekeeper, const QString& fileVault, const QString& enrollment);
    bool integrityProtectionEnabled(const QString& csrutilReply);
    bool fileVaultOn(const QString& fdesetupReply);

    InventorySection osSection(const InstalledMacOS& installedOS, const QString& architecture);
    InventorySection osSection(const InstalledMacOS& installedOS, const QString& architecture, const QString& uptime,
        const QString& bootRecord);

} // namespace SecuritySections
} // namespace VarneloRecovery
