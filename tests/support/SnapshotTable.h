/*
 * Builds inventory snapshots from literal tables and edits them in place, so a test can start from
 * a whole snapshot and change just the rows it is about. sectionOf turns a key and its rows into a
 * section; snapshotOf and both setters make new sections through it, so these all carry the same
 * symbol.
 */
#pragma once

#include "records/InventoryRecords.h"

#include <QTimeZone>

#include <initializer_list>
#include <utility>

namespace VarneloRecovery::Testing {

// A snapshot written as a compact table: section key -> [label, value] rows.
using Rows = std::initializer_list<std::pair<const char*, const char*>>;
using SectionTable = std::initializer_list<std::pair<const char*, Rows>>;

// Rows keep their order, and a label given twice stays twice.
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
    // The moment is fixed and in UTC, so the snapshot changes neither with the clock nor with the
    // machine's time zone.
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

// Replaces one value of a section, adding the value or the section when it is new.
inline void setValue(InventorySnapshot& snapshot, const char* key, const char* label, const QString& value)
{
    // The first section with this key and its first row with this label win; later duplicates stay
    // as they are.
    for (auto& s : snapshot.sections) {
        if (s.key != QLatin1String(key))
            continue;
        for (auto& v : s.values) {
            if (v.label == QLatin1String(label)) {
                v.value = value;
                return;
            }
        }
        s.values.append(InventoryValue(QString::fromUtf8(label), value));
        return;
    }
    InventorySection added = sectionOf(key, {});
    added.values.append(InventoryValue(QString::fromUtf8(label), value));
    snapshot.sections.append(std::move(added));
}

// Replaces every value of a section.
inline void setValues(InventorySnapshot& snapshot, const char* key, Rows rows)
{
    // Rebuilds each section that has the key, so nothing of the old one remains; unlike setValue,
    // an unknown key changes nothing.
    for (auto& s : snapshot.sections) {
        if (s.key == QLatin1String(key))
            s = sectionOf(key, rows);
    }
}

} // namespace VarneloRecovery::Testing
