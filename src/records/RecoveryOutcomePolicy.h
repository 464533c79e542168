/*
 * Holds the tally from which the label, the completion check and the upload's verdicts are
 * derived. N/A stays out of applicable(), so it neither blocks nor earns a pass.
 */
#pragma once

#include "records/InventoryRecords.h"

#include <QList>
#include <QString>

#include <utility>

namespace VarneloRecovery::RecoveryOutcomePolicy {

struct Summary {
    int passed = 0;
    int failed = 0;
    int needsReview = 0;
    int pending = 0;
    int notApplicable = 0;

    int applicable() const { return passed + failed + needsReview + pending; }
    int total() const { return applicable() + notApplicable; }
    // An empty or all-N/A tally is not complete: 0 applicable with 0 pending gives false, and so
    // allPassed() is false too.
    bool complete() const { return applicable() > 0 && pending == 0; }
    bool allPassed() const { return complete() && failed == 0 && needsReview == 0; }
    QString label() const;
    QString detail() const;
    bool operator==(const Summary&) const = default;
};

Summary summarize(const QList<DiagnosticItem>& items);

// Absent hardware is never a failure: review when the model should have it, else N/A.
std::pair<DiagnosticState, QString> missingFeature(const QString& feature, bool modelExpectsIt, const QString& reason);

} // namespace VarneloRecovery::RecoveryOutcomePolicy
