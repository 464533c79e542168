#pragma once

#include "records/InventoryRecords.h"

#include <QTimeZone>

#include <initializer_list>
#include <utility>

namespace VarneloRecovery::Testing {

// A snapshot written as a compact table: section key -> [label, value] rows.
using Rows = std::initializer_list<std::pair<const char*, const char*>>;
using SectionTable = std::initializer_list<std::pair<const char*, Rows>>;

inline InventorySection sectionOf(const char* key, Rows rows)
{
    QList<InventoryValue> values;
    for (const auto& [label, value] : rows)
        values.append(InventoryValue(QString::fromUtf8(label), QString::fromUtf8(value)));
    return InventorySection(QString::fromUtf8(key), QString::fromUtf8(key), QStringLiteral("questionmark"),
        std::move(values), std::nullopt);
}

inline InventorySnapshot snapshotOf(SectionTable table, const QString& model = QStringLiteral("Mac mini"),
    const QString& architecture = QStringLiteral("arm64"))
{
    InventorySnapshot snapshot;
    snapshot.collectedAt = QDateTime(QDate(2025, 3, 4), QTime(15, 6, 7), QTimeZone::utc());
    snapshot.model = model;
    snapshot.architecture = architecture;
    snapshot.serial = QStringLiteral("Not reported");
    for (const auto& [key, rows] : table)
        snapshot.sections.append(sectionOf(key, rows));
    return snapshot;
}

inline DiagnosticItem item(const char* id, DiagnosticState state, const char* detail = "", QStringList devices = {})
{
    return DiagnosticItem(QString::fromUtf8(id), QString::fromUtf8(id), state, QString::fromUtf8(detail),
        QStringLiteral("checkmark.circle"), std::move(devices));
}

} // namespace VarneloRecovery::Testing
