#include "export/LotHierarchy.h"

#include <QHash>
#include <QSet>

#include <utility>

namespace VarneloRecovery::LotHierarchy {

QString Row::path() const
{
    QStringList parts = ancestors;
    parts.append(lot.name);
    return parts.join(QStringLiteral(" \u203A "));
}

int Layout::groupCount() const
{
    int count = 0;
    for (const Row& row : groupedRows)
        if (row.depth == 0)
            ++count;
    return count;
}

namespace {

// The lot's parent when its chain of parents ends at a root or at an unlisted id
// without ever coming back to a lot already met on the way.
std::optional<qint64> validatedParent(qint64 id, const QHash<qint64, OrvekLot>& byId)
{
    const std::optional<qint64> parent = byId.value(id).parentLotId;
    if (!parent || *parent == id || !byId.contains(*parent))
        return std::nullopt;
    QSet<qint64> seen{id};
    qint64 cursor = *parent;
    for (;;) {
        if (seen.contains(cursor))
            return std::nullopt;
        seen.insert(cursor);
        const std::optional<qint64> next = byId.value(cursor).parentLotId;
        if (!next || !byId.contains(*next))
            return parent;
        cursor = *next;
    }
}

// Pre-order walk with its own stack, so a long chain of parents cannot exhaust the call stack.
void traverse(qint64 rootId, const QHash<qint64, OrvekLot>& byId, const QHash<qint64, QList<qint64>>& children,
              QSet<qint64>& visited, QList<Row>& target)
{
    struct Pending {
        qint64 id;
        QStringList ancestors;
        int depth;
    };
    QList<Pending> stack{{rootId, {}, 0}};
    while (!stack.isEmpty()) {
        Pending next = stack.takeLast();
        if (!byId.contains(next.id) || visited.contains(next.id))
            continue;
        visited.insert(next.id);
        const OrvekLot& lot = byId[next.id];
        const QList<qint64> kids = children.value(next.id);
        target.append(Row(lot, next.depth, next.ancestors, int(kids.size()), next.depth == 0));
        QStringList childAncestors = next.ancestors;
        childAncestors.append(lot.name);
        // Pushed in reverse so that the first child is taken first.
        for (auto it = kids.crbegin(); it != kids.crend(); ++it)
            stack.append({*it, childAncestors, next.depth + 1});
    }
}

} // namespace

Layout arrange(const QList<OrvekLot>& lots)
{
    QHash<qint64, OrvekLot> byId;
    QList<qint64> order;
    for (const OrvekLot& lot : lots) {
        if (byId.contains(lot.lotId))
            continue;
        byId.insert(lot.lotId, lot);
        order.append(lot.lotId);
    }

    QHash<qint64, qint64> parentOf;
    QHash<qint64, QList<qint64>> children;
    for (qint64 id : order) {
        if (const auto parent = validatedParent(id, byId)) {
            parentOf.insert(id, *parent);
            children[*parent].append(id);
        }
    }

    QList<qint64> groupedRoots;
    QList<qint64> standaloneRoots;
    for (qint64 id : order) {
        if (parentOf.contains(id))
            continue;
        (children.value(id).isEmpty() ? standaloneRoots : groupedRoots).append(id);
    }

    QSet<qint64> visited;
    QList<Row> grouped;
    QList<Row> standalone;
    for (qint64 id : std::as_const(groupedRoots))
        traverse(id, byId, children, visited, grouped);
    for (qint64 id : std::as_const(standaloneRoots))
        traverse(id, byId, children, visited, standalone);
    for (qint64 id : std::as_const(order))
        if (!visited.contains(id))
            traverse(id, byId, children, visited, standalone);
    return Layout(std::move(grouped), std::move(standalone));
}

} // namespace VarneloRecovery::LotHierarchy
