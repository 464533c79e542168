/*
 * Copies the stored snapshot and rebuilds its diagnostics from the test rows, matched by id, so a
 * scanned diagnostic without a row is left out.
 */
#include "app/core/ExportHandOff.h"

#include <QHash>

namespace VarneloRecovery::ExportHandOff {

std::optional<InventorySnapshot> snapshotForExport(
    const std::optional<InventorySnapshot>& stored, const QList<TestRecordPtr>& rows)
{
    if (!stored)
        return std::nullopt;
    InventorySnapshot copy = *stored;
    // The pointers lead into stored, not into copy, so they stay valid when copy's list is
    // replaced.
    QHash<QString, const DiagnosticItem*> scanned;
    for (const DiagnosticItem& item : stored->diagnostics) {
        // The first of an id counts, should the scan ever repeat one.
        if (!scanned.contains(item.id))
            scanned.insert(item.id, &item);
    }
    QList<DiagnosticItem> diagnostics;
    diagnostics.reserve(rows.size());
    for (const TestRecordPtr& row : rows) {
        // Null when the scan had no such id; the row is exported all the same.
        const DiagnosticItem* match = scanned.value(row->id, nullptr);
        diagnostics << DiagnosticItem(row->id, row->title, diagnosticState(row->status), row->detail,
            match ? match->symbol : QStringLiteral("checkmark.circle"), match ? match->devices : QStringList());
    }
    copy.diagnostics = std::move(diagnostics);
    return copy;
}

} // namespace VarneloRecovery::ExportHandOff
