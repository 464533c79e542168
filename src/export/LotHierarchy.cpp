/*
 * Arranges a flat list of lots into rows in which a parent comes before its children. arrange()
 * indexes the lots by id, links only those whose parent chain ends at a root, and has traverse()
 * write out each tree. The rows of one call share a single Lineage that grows during the walk; a
 * row stores just the index of its parent's entry and rebuilds its ancestor names on demand. Roots
 * and siblings keep the order of the input.
 */
#include "export/LotHierarchy.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace VarneloRecovery::LotHierarchy {

Row::Row(OrvekLot lot, int depth, const QStringList& ancestors, int childCount, bool startsGroup)
    : lot(std::move(lot))
    , depth(depth)
    , childCount(childCount)
    , startsGroup(startsGroup)
{
    // The given names become a private chain in which each entry's parent is the one before it:
    // two ancestors give the parents -1 and 0, and the row points at entry 1. With no ancestors
    // the row points at -1.
    auto lineage = std::make_shared<Lineage>();
    lineage->names = ancestors;
    for (qsizetype i = 0; i < ancestors.size(); ++i)
        lineage->parents.push_back(i - 1);
    m_parent = ancestors.size() - 1;
    m_lineage = std::move(lineage);
}

Row::Row(
    OrvekLot lot, int depth, std::shared_ptr<const Lineage> lineage, qsizetype parent, int childCount, bool startsGroup)
    : lot(std::move(lot))
    , depth(depth)
    , childCount(childCount)
    , startsGroup(startsGroup)
    , m_lineage(std::move(lineage))
    , m_parent(parent)
{
}

QStringList Row::ancestors() const
{
    QStringList names;
    // The walk goes from the direct parent up to the root, hence the reversal below. A default row
    // starts at -1, so its null lineage is not read.
    for (qsizetype entry = m_parent; entry >= 0; entry = m_lineage->parents[std::size_t(entry)])
        names.append(m_lineage->names[entry]);
    std::reverse(names.begin(), names.end());
    return names;
}

QString Row::path() const
{
    QStringList parts = ancestors();
    parts.append(lot.name);
    return parts.join(QStringLiteral(" \u203A "));
}

bool Row::operator==(const Row& other) const
{
    // Ancestors are compared by name, not by lineage pointer and index, so equal rows from two
    // separate layouts compare equal.
    return lot == other.lot && depth == other.depth && childCount == other.childCount
        && startsGroup == other.startsGroup && ancestors() == other.ancestors();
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

    // Which lots reach a root (no parent, or an unlisted one) by following their parents
    // without coming back to a lot already met on the way. Each lot is walked once: a walk
    // stops at the first lot whose answer is known.
    QHash<qint64, bool> reachingARoot(const QList<qint64>& order, const QHash<qint64, OrvekLot>& byId)
    {
        // With 1 and 2 naming each other and 3 naming 1, the walk from 1 returns to 1 and marks
        // both false; the walk from 3 then stops at the known answer for 1 and is false too. A lot
        // whose parent is not listed gets true.
        QHash<qint64, bool> reaches;
        QSet<qint64> onWalk;
        QList<qint64> walk;
        for (qint64 start : order) {
            bool answer = false;
            for (qint64 cursor = start;;) {
                if (const auto known = reaches.constFind(cursor); known != reaches.constEnd()) {
                    answer = *known;
                    break;
                }
                if (onWalk.contains(cursor)) { // a loop: every lot met leads into it
                    answer = false;
                    break;
                }
                const std::optional<qint64> parent = byId[cursor].parentLotId;
                if (!parent || !byId.contains(*parent)) {
                    // The root is recorded here because it was not added to the walk; the lots
                    // below it get the same answer after the loop.
                    reaches.insert(cursor, true);
                    answer = true;
                    break;
                }
                onWalk.insert(cursor);
                walk.append(cursor);
                cursor = *parent;
            }
            for (qint64 id : std::as_const(walk))
                reaches.insert(id, answer);
            walk.clear();
            onWalk.clear();
        }
        return reaches;
    }

    // Pre-order walk with its own stack, so a long chain of parents cannot exhaust the call stack.
    void traverse(qint64 rootId, const QHash<qint64, OrvekLot>& byId, const QHash<qint64, QList<qint64>>& children,
        QSet<qint64>& visited, const std::shared_ptr<Lineage>& lineage, QList<Row>& target)
    {
        struct Pending {
            qint64 id;
            qsizetype parentEntry;
            int depth;
        };
        QList<Pending> stack { { rootId, -1, 0 } };
        while (!stack.isEmpty()) {
            // The last pending lot is taken first, so a lot's whole subtree is written before its
            // next sibling.
            const Pending next = stack.takeLast();
            if (!byId.contains(next.id) || visited.contains(next.id))
                continue;
            visited.insert(next.id);
            const OrvekLot& lot = byId[next.id];
            const QList<qint64> kids = children.value(next.id);
            target.append(Row(lot, next.depth, lineage, next.parentEntry, int(kids.size()), next.depth == 0));
            // This is the index the lot's name is about to take, and its children point to it. For
            // a root A with children B and C, where B has a child D, the entries are A 0, B 1, D 2
            // and C 3, with parents -1, 0, 1 and 0. Names and parents must grow together or the
            // indexes no longer match.
            const qsizetype entry = lineage->names.size();
            lineage->names.append(lot.name);
            lineage->parents.push_back(next.parentEntry);
            // Pushed in reverse so that the first child is taken first.
            for (auto it = kids.crbegin(); it != kids.crend(); ++it)
                stack.append({ *it, entry, next.depth + 1 });
        }
    }

} // namespace

Layout arrange(const QList<OrvekLot>& lots)
{
    QHash<qint64, OrvekLot> byId;
    // QHash iterates in no particular order, so the input order is kept here for the loops below.
    QList<qint64> order;
    byId.reserve(lots.size());
    order.reserve(lots.size());
    for (const OrvekLot& lot : lots) {
        if (byId.contains(lot.lotId))
            continue;
        byId.insert(lot.lotId, lot);
        order.append(lot.lotId);
    }

    // A parent is followed when it is listed, is not the lot itself and its chain ends
    // at a root without a loop; otherwise the lot stands on its own.
    const QHash<qint64, bool> reaches = reachingARoot(order, byId);
    QSet<qint64> hasParent;
    QHash<qint64, QList<qint64>> children;
    for (qint64 id : std::as_const(order)) {
        const std::optional<qint64> parent = byId[id].parentLotId;
        if (parent && *parent != id && byId.contains(*parent) && reaches.value(id)) {
            hasParent.insert(id);
            children[*parent].append(id);
        }
    }

    QList<qint64> groupedRoots;
    // A lot in a loop, or leading into one, was given no parent above and has no children linked
    // to it, so it lands here.
    QList<qint64> standaloneRoots;
    for (qint64 id : std::as_const(order)) {
        if (hasParent.contains(id))
            continue;
        (children.contains(id) ? groupedRoots : standaloneRoots).append(id);
    }

    // All traversals append to this one lineage, so entry indexes run on from tree to tree and the
    // rows already made stay valid.
    const auto lineage = std::make_shared<Lineage>();
    QSet<qint64> visited;
    QList<Row> grouped;
    QList<Row> standalone;
    for (qint64 id : std::as_const(groupedRoots))
        traverse(id, byId, children, visited, lineage, grouped);
    for (qint64 id : std::as_const(standaloneRoots))
        traverse(id, byId, children, visited, lineage, standalone);
    for (qint64 id : std::as_const(order))
        if (!visited.contains(id))
            traverse(id, byId, children, visited, lineage, standalone);
    return Layout(std::move(grouped), std::move(standalone));
}

} // namespace VarneloRecovery::LotHierarchy
