#pragma once

#include "records/InventoryRecords.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <initializer_list>

namespace VarneloRecovery::Testing {

// Compares with the checked-in file. VARNELO_UPDATE_GOLDEN=1 rewrites the file instead;
// review the diff before committing it.
inline void expectGoldenFile(const nlohmann::json& actual, const QString& path)
{
    if (qEnvironmentVariableIntValue("VARNELO_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(QByteArray::fromStdString(actual.dump(2) + "\n"));
        return;
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    const nlohmann::json expected = nlohmann::json::parse(in.readAll().toStdString());
    EXPECT_EQ(actual, expected) << path.toStdString() << " differs: " << nlohmann::json::diff(expected, actual).dump(2);
}

struct TestRowResult {
    const char* id;
    const char* title;
    DiagnosticState state;
    const char* detail;
};

// The test rows as the export hands them in: each row's own id, title, state and
// detail, with the symbol and device names of the scanned diagnostic of its id.
inline InventorySnapshot withTestRows(InventorySnapshot snapshot, std::initializer_list<TestRowResult> rows)
{
    QList<DiagnosticItem> items;
    for (const auto& row : rows) {
        QString symbol = QStringLiteral("checkmark.circle");
        QStringList devices;
        for (const auto& scanned : snapshot.diagnostics) {
            if (scanned.id == QLatin1String(row.id)) {
                symbol = scanned.symbol;
                devices = scanned.devices;
                break;
            }
        }
        items.append(DiagnosticItem(QString::fromUtf8(row.id), QString::fromUtf8(row.title), row.state,
            QString::fromUtf8(row.detail), symbol, devices));
    }
    snapshot.diagnostics = items;
    return snapshot;
}

} // namespace VarneloRecovery::Testing
