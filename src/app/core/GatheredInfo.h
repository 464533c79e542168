#pragma once

#include "records/InventoryRecords.h"

#include <QString>

namespace VarneloRecovery {

// The fifteen texts of the "Gathered Mac Information" grid, picked from a
// snapshot's sections by key and label.
struct GatheredInfo {
    QString model;
    QString modelNumber;
    QString processor;
    QString memory;
    QString memoryPart;
    QString storage;
    QString storageSerial;
    QString graphics;
    QString firmware;
    QString batteryOverall;
    QString batteryMax;
    QString batteryCycles;
    QString macOS;
    QString osBuild;
    QString osSource;

    static GatheredInfo fromSnapshot(const InventorySnapshot& snapshot);

    // The value of the first section with this key and, in it, the first value with
    // this label; empty when either is missing.
    static QString value(const InventorySnapshot& snapshot, const QString& key, const QString& label);
    // The fallback for a text that is empty once trimmed, else the text untrimmed.
    static QString display(const QString& text, const QString& fallback = QStringLiteral("Not reported"));

    bool operator==(const GatheredInfo&) const = default;
};

} // namespace VarneloRecovery
