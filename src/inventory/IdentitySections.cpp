// Identity, firmware and processor sections: what the Mac is.
#include "inventory/MacInventoryService.h"

namespace VarneloRecovery {

namespace {

const QString notReported = QStringLiteral("Not reported");

} // namespace

MacInventoryService::IdentityFacts MacInventoryService::identityFacts(const nlohmann::json& hardware)
{
    // Trimmed: a stray blank around the model identifier would otherwise miss the
    // chassis table and end up in the serial that leaves the Mac.
    IdentityFacts facts;
    facts.machineName = text(hardware, {QStringLiteral("machine_name"), QStringLiteral("machine_model")},
                             QStringLiteral("Mac"))
                            .trimmed();
    facts.modelIdentifier = text(hardware, {QStringLiteral("machine_model")}, notReported).trimmed();
    facts.modelNumber = text(hardware, {QStringLiteral("model_number")}, QString()).trimmed();
    if (facts.modelNumber.isEmpty())
        facts.modelNumber = knownChassisNumber(facts.modelIdentifier);
    facts.serial = text(hardware, {QStringLiteral("serial_number")}, notReported).trimmed();
    return facts;
}

} // namespace VarneloRecovery
