#pragma once

#include "records/InventoryRecords.h"

#include <QTimeZone>

#include <initializer_list>
#include <utility>

namespace VarneloRecovery::Testing {

using ValueRows = std::initializer_list<std::pair<const char*, const char*>>;

inline InventorySection section(const char* key, ValueRows rows)
{
    QList<InventoryValue> values;
    for (const auto& [label, value] : rows)
        values.append(InventoryValue(QString::fromUtf8(label), QString::fromUtf8(value)));
    return InventorySection(QString::fromUtf8(key), QString::fromUtf8(key), QStringLiteral("questionmark"),
        std::move(values), std::nullopt);
}

inline DiagnosticItem diagnostic(const char* id, DiagnosticState state, QStringList devices = {})
{
    return DiagnosticItem(QString::fromUtf8(id), QString::fromUtf8(id), state, QString(),
        QStringLiteral("checkmark.circle"), std::move(devices));
}

// A 13-inch MacBook Air (M2) with every test passed, collected at 02:30 UTC.
inline InventorySnapshot macBookAirSnapshot()
{
    InventorySnapshot snapshot;
    snapshot.collectedAt = QDateTime(QDate(2025, 3, 4), QTime(2, 30, 0), QTimeZone::utc());
    snapshot.model = QStringLiteral("MacBook Air Mac14,2");
    snapshot.serial = QStringLiteral("ignored: the serial comes from the identity section");
    snapshot.architecture = QStringLiteral("arm64");
    snapshot.sections = {
        section("identity",
            { { "Model", "MacBook Air" }, { "Serial number", "C02XK1Y2Q6L4" }, { "Model number", "MLY33LL/A" } }),
        section("processor", { { "Apple silicon", "Apple M2" }, { "Architecture", "arm64" } }),
        section("memory", { { "Installed", "8 GB" } }),
        section("drives",
            { { "Disk 1", "256 GB | APPLE SSD AP0256Z" }, { "Disk 1 device", "disk0" },
                { "Disk 1 SMART", "Verified" } }),
        section("graphics",
            { { "Graphics", "Apple M2" }, { "Graphics cores", "8" }, { "Display", "Color LCD | 2560 x 1664" } }),
        section("battery", { { "Overall health", "87%" }, { "Maximum capacity", "90%" }, { "Current charge", "80%" } }),
        section("macos",
            { { "Version Name", "Sonoma" }, { "Version", "14.5" }, { "Build", "23F79" }, { "Architecture", "arm64" } }),
        section("firmware", { { "System firmware", "10151.121.1" }, { "Activation Lock", "Disabled" } }),
        section("security",
            { { "System Integrity Protection", "Enabled" }, { "Gatekeeper", "Enabled" }, { "FileVault", "On" } }),
    };
    using S = DiagnosticState;
    snapshot.diagnostics = { diagnostic("cpu", S::pass), diagnostic("mac-security", S::pass),
        diagnostic("camera", S::pass, { "FaceTime HD Camera" }) };
    return snapshot;
}

// Replaces one value of a section (or adds it when the label is new).
inline void setValue(InventorySnapshot& snapshot, const char* key, const char* label, const char* value)
{
    for (auto& s : snapshot.sections) {
        if (s.key != QLatin1String(key))
            continue;
        for (auto& v : s.values) {
            if (v.label == QLatin1String(label)) {
                v.value = QString::fromUtf8(value);
                return;
            }
        }
        s.values.append(InventoryValue(QString::fromUtf8(label), QString::fromUtf8(value)));
        return;
    }
    snapshot.sections.append(section(key, { { label, value } }));
}

inline void setValues(InventorySnapshot& snapshot, const char* key, ValueRows rows)
{
    for (auto& s : snapshot.sections) {
        if (s.key == QLatin1String(key))
            s = section(key, rows);
    }
}

} // namespace VarneloRecovery::Testing
