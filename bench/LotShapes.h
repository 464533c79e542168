#pragma once

#include "gateway/OrvekRecords.h"

#include <QList>

#include <optional>

// Lot lists of the two shapes the picker benchmarks time, named "Lot 0", "Lot 1", …
namespace VarneloRecovery::Bench {

// One long chain, the costliest shape: each lot the parent of the next.
inline QList<OrvekLot> chain(qint64 length)
{
    QList<OrvekLot> lots;
    for (qint64 i = 0; i < length; ++i)
        lots.append(OrvekLot {
            i, QStringLiteral("Lot %1").arg(i), i > 0 ? std::optional<qint64>(i - 1) : std::nullopt, false });
    return lots;
}

// A shallow tree: roots 0, 101, 202, … each with the 100 lots after it as children.
inline QList<OrvekLot> shallow(qint64 count)
{
    QList<OrvekLot> lots;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 root = i - i % 101;
        lots.append(OrvekLot {
            i, QStringLiteral("Lot %1").arg(i), i != root ? std::optional<qint64>(root) : std::nullopt, false });
    }
    return lots;
}

} // namespace VarneloRecovery::Bench
