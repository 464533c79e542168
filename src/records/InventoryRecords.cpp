#include "records/InventoryRecords.h"

namespace VarneloRecovery {

QString rawValue(DiagnosticState state)
{
    switch (state) {
    case DiagnosticState::ready: return QStringLiteral("Ready");
    case DiagnosticState::running: return QStringLiteral("Running");
    case DiagnosticState::pass: return QStringLiteral("Pass");
    case DiagnosticState::fail: return QStringLiteral("Fail");
    case DiagnosticState::review: return QStringLiteral("Review");
    case DiagnosticState::notApplicable: return QStringLiteral("N/A");
    }
    return {};
}

const InventorySection* InventorySnapshot::section(const QString& key) const
{
    for (const auto& s : sections)
        if (s.key == key)
            return &s;
    return nullptr;
}

} // namespace VarneloRecovery
