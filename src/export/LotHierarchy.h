#pragma once

#include "gateway/OrvekRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Kelvane's flat list of lots arranged for display: first the families (a root with
// children, followed by its subtree depth first), then every other lot on its own.
// Repeated ids, unlisted parents, self-links and loops are refused, never followed.
namespace VarneloRecovery::LotHierarchy {

struct Row {
    OrvekLot lot;          // unchanged, even when its parent was refused
    int depth = 0;         // 0 for a root
    QStringList ancestors; // names from the root down to the direct parent
    int childCount = 0;    // direct children placed under this lot
    bool startsGroup = false;

    Row() = default;
    Row(OrvekLot lot, int depth, QStringList ancestors, int childCount, bool startsGroup)
        : lot(std::move(lot)), depth(depth), ancestors(std::move(ancestors)), childCount(childCount),
          startsGroup(startsGroup) {}

    // Ancestors and the lot's own name joined by " › ".
    QString path() const;
    bool isParent() const { return childCount > 0; }
    bool operator==(const Row&) const = default;
};

struct Layout {
    QList<Row> groupedRows;
    QList<Row> standaloneRows;

    Layout() = default;
    Layout(QList<Row> groupedRows, QList<Row> standaloneRows)
        : groupedRows(std::move(groupedRows)), standaloneRows(std::move(standaloneRows)) {}

    QList<Row> allRows() const { return groupedRows + standaloneRows; }
    int groupCount() const;
};

// Each distinct lot id stands in exactly one row; the first occurrence of an id wins.
Layout arrange(const QList<OrvekLot>& lots);

} // namespace VarneloRecovery::LotHierarchy
