#pragma once

#include "gateway/OrvekRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Kelvane's flat list of lots arranged for display: first the families (a root with
// children, followed by its subtree depth first), then every other lot on its own.
// Repeated ids, unlisted parents, self-links and loops are refused, never followed.
namespace VarneloRecovery::LotHierarchy {

// The names of the rows of one layout, each with the index of its parent's entry (-1 for
// a root). Rows read their ancestors from here instead of each holding a copy, which
// would grow with the square of a long chain's length. A parent's entry always comes
// before its children's.
struct Lineage {
    QStringList names;
    std::vector<qsizetype> parents;
};

struct Row {
    OrvekLot lot; // unchanged, even when its parent was refused
    int depth = 0; // 0 for a root
    int childCount = 0; // direct children placed under this lot
    bool startsGroup = false;

    Row() = default;
    // A row whose ancestors are given outright, from the root down to the direct parent.
    Row(OrvekLot lot, int depth, const QStringList& ancestors, int childCount, bool startsGroup);
    // A row whose direct parent is entry `parent` of the lineage (-1 for none).
    Row(OrvekLot lot, int depth, std::shared_ptr<const Lineage> lineage, qsizetype parent, int childCount,
        bool startsGroup);

    // Names from the root down to the direct parent; built on each call.
    QStringList ancestors() const;
    // Ancestors and the lot's own name joined by " › ".
    QString path() const;
    bool isParent() const { return childCount > 0; }
    bool operator==(const Row& other) const;

    // Where the ancestors are read from: the lineage (null for a default row) and the direct
    // parent's entry in it (-1 for none).
    const Lineage* lineage() const { return m_lineage.get(); }
    qsizetype parentEntry() const { return m_parent; }

private:
    std::shared_ptr<const Lineage> m_lineage;
    qsizetype m_parent = -1;
};

struct Layout {
    QList<Row> groupedRows;
    QList<Row> standaloneRows;

    Layout() = default;
    Layout(QList<Row> groupedRows, QList<Row> standaloneRows)
        : groupedRows(std::move(groupedRows))
        , standaloneRows(std::move(standaloneRows))
    {
    }

    QList<Row> allRows() const { return groupedRows + standaloneRows; }
    int groupCount() const;
};

// Each distinct lot id stands in exactly one row; the first occurrence of an id wins.
// Takes time and memory in proportion to the number of lots, however they are linked.
Layout arrange(const QList<OrvekLot>& lots);

} // namespace VarneloRecovery::LotHierarchy
