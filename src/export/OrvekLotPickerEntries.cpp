#include "export/OrvekLotPickerEntries.h"

#include <QHash>
#include <QStringBuilder>
#include <QStringMatcher>

#include <numeric>
#include <utility>
#include <vector>

namespace VarneloRecovery::OrvekLotPickerEntries {

namespace {

    const QString bullet = QStringLiteral("\u2022");
    const QString pathSeparator = QStringLiteral(" \u203A "); // as LotHierarchy::Row::path joins

    QString decimal(qint64 id) { return QString::number(id); }

    // The end of a search text after the path: relationship, lot id and parent id, each
    // after a space.
    QString fieldsAfterPath(const Entry& entry)
    {
        QString lotId;
        QString parentId;
        if (entry.lot) {
            lotId = decimal(entry.lot->lotId);
            if (entry.lot->parentLotId)
                parentId = decimal(*entry.lot->parentLotId);
        }
        return QLatin1Char(' ') % entry.relationship % QLatin1Char(' ') % lotId % QLatin1Char(' ') % parentId;
    }

    // Looks for one query in the search texts of many entries without building their long
    // paths, which on a long chain of lots would take time in the square of its length. A
    // match of the query's length lies inside the path or covers at most its first or its
    // last (length - 1) characters, so a path is carried along its lineage as whether it
    // holds the query, its length and those two ends, each built from its parent's.
    class EntrySearch {
    public:
        explicit EntrySearch(QString needle)
            : m_needle(std::move(needle))
            , m_matcher(m_needle, Qt::CaseInsensitive)
            , m_edge(m_needle.size() - 1)
        {
        }

        bool matches(const Entry& entry)
        {
            const LotHierarchy::Row* row = entry.row();
            if (!row)
                return holds(searchText(entry));
            const PathEnds* parent = row->parentEntry() >= 0 ? &pathAt(*row->lineage(), row->parentEntry()) : nullptr;
            const QString& name = row->lot.name;
            const qsizetype length = parent ? parent->length + pathSeparator.size() + name.size() : name.size();
            // A short path is cheaper to build whole, and one within a match's reach must be.
            if (length <= shortPath || length <= m_edge)
                return holds(searchText(entry));
            const PathEnds path = extended(parent, name);
            return path.found || holds(entry.title % QLatin1Char(' ') % path.head)
                || holds(path.tail % fieldsAfterPath(entry));
        }

    private:
        static constexpr qsizetype shortPath = 256;

        struct PathEnds {
            bool found = false; // the query lies inside the path
            qsizetype length = 0;
            QString head; // the first m_edge characters, or the whole path when shorter
            QString tail; // the last m_edge characters, or the whole path when shorter
        };

        bool holds(const QString& text) const { return m_matcher.indexIn(text) >= 0; }

        // The path made of `parent`'s, the separator and `name`; `name` alone for a root.
        PathEnds extended(const PathEnds* parent, const QString& name) const
        {
            if (!parent)
                return { holds(name), name.size(), name.left(m_edge), name.right(m_edge) };
            // Holds every stretch of the new path that a match not inside the parent's could cover.
            const QString joint = parent->tail + pathSeparator + name;
            return { parent->found || holds(joint), parent->length + pathSeparator.size() + name.size(),
                parent->length >= m_edge ? parent->head : joint.left(m_edge), joint.right(m_edge) };
        }

        // The path of a lineage's entry, worked out once per query along with those of its
        // ancestors that are not known yet, root first.
        const PathEnds& pathAt(const LotHierarchy::Lineage& lineage, qsizetype entry)
        {
            std::vector<std::optional<PathEnds>>& paths = m_lineages[&lineage];
            if (paths.empty())
                paths.resize(lineage.names.size());
            std::vector<qsizetype> unknown;
            for (qsizetype at = entry; at >= 0 && !paths[std::size_t(at)]; at = lineage.parents[std::size_t(at)])
                unknown.push_back(at);
            for (auto at = unknown.crbegin(); at != unknown.crend(); ++at) {
                const qsizetype parent = lineage.parents[std::size_t(*at)];
                paths[std::size_t(*at)]
                    = extended(parent >= 0 ? &*paths[std::size_t(parent)] : nullptr, lineage.names[*at]);
            }
            return *paths[std::size_t(entry)];
        }

        const QString m_needle;
        const QStringMatcher m_matcher; // prepared once for the many texts searched
        const qsizetype m_edge; // the most characters of a match that can lie on one side of a border
        QHash<const LotHierarchy::Lineage*, std::vector<std::optional<PathEnds>>> m_lineages;
    };

} // namespace

Entry header(const QString& title) { return Entry(Role::header, std::nullopt, title, {}, {}, 0); }

Entry from(const LotHierarchy::Row& row)
{
    const std::optional<qint64> parent = row.lot.parentLotId;
    const bool hasChildren = row.childCount > 0;
    Role role = Role::child;
    QString relationship;
    if (!parent) {
        if (row.depth == 0) {
            role = hasChildren ? Role::parent : Role::unclassified;
            relationship = hasChildren ? QStringLiteral("PARENT LOT") : QStringLiteral("NOT PROVIDED");
        } else {
            relationship = QStringLiteral("CHILD %1 LEVEL %2").arg(bullet, decimal(row.depth));
        }
    } else if (row.depth == 0) {
        relationship = QStringLiteral("CHILD OF #") + decimal(*parent);
        if (hasChildren)
            relationship += QStringLiteral(" + SUBLOTS");
    } else if (hasChildren) {
        relationship = QStringLiteral("CHILD + SUBLOTS");
    } else if (row.depth == 1) {
        relationship = QStringLiteral("CHILD LOT");
    } else {
        relationship = QStringLiteral("CHILD %1 LEVEL %2").arg(bullet, decimal(row.depth));
    }
    return Entry(role, row, relationship);
}

bool Entry::operator==(const Entry& other) const
{
    return role == other.role && lot == other.lot && title == other.title && relationship == other.relationship
        && depth == other.depth && path() == other.path();
}

QList<Entry> makeEntries(const QList<OrvekLot>& lots)
{
    const LotHierarchy::Layout layout = LotHierarchy::arrange(lots);
    QList<Entry> entries;

    if (!layout.groupedRows.isEmpty()) {
        entries.append(header(QStringLiteral("PARENTS AND THEIR CHILD LOTS")));
        for (const auto& row : layout.groupedRows) {
            if (row.depth == 0 && row.lot.parentLotId)
                entries.append(header(
                    QStringLiteral("CHILD LOTS %1 PARENT #%2 NOT LISTED").arg(bullet, decimal(*row.lot.parentLotId))));
            entries.append(from(row));
        }
    }

    // Standalone lots that name a parent, gathered by that parent in order of first mention.
    QList<qint64> parentOrder;
    QHash<qint64, QList<LotHierarchy::Row>> byParent;
    QList<LotHierarchy::Row> unrelated;
    for (const auto& row : layout.standaloneRows) {
        if (const auto parent = row.lot.parentLotId) {
            if (!byParent.contains(*parent))
                parentOrder.append(*parent);
            byParent[*parent].append(row);
        } else {
            unrelated.append(row);
        }
    }
    for (qint64 parent : std::as_const(parentOrder)) {
        entries.append(
            header(QStringLiteral("CHILD LOTS %1 PARENT #%2 NOT IN THIS LIST").arg(bullet, decimal(parent))));
        for (const auto& row : byParent.value(parent))
            entries.append(from(row));
    }
    if (!unrelated.isEmpty()) {
        entries.append(header(QStringLiteral("RELATIONSHIP NOT PROVIDED BY KELVANE")));
        for (const auto& row : std::as_const(unrelated))
            entries.append(from(row));
    }

    if (entries.isEmpty())
        entries.append(header(QStringLiteral("NO KELVANE LOTS AVAILABLE")));
    return entries;
}

QString searchText(const Entry& entry)
{
    return entry.title % QLatin1Char(' ') % entry.path() % fieldsAfterPath(entry);
}

Entry noMatchHeader() { return header(QStringLiteral("NO MATCHING LOTS %1 TRY ANOTHER SEARCH").arg(bullet)); }

std::vector<qsizetype> filterIndexes(const QList<Entry>& allEntries, const QString& query)
{
    std::vector<qsizetype> shown;
    const QString needle = query.trimmed();
    if (needle.isEmpty()) {
        shown.resize(std::size_t(allEntries.size()));
        std::iota(shown.begin(), shown.end(), qsizetype(0));
        return shown;
    }

    EntrySearch search(needle);
    qsizetype pendingHeader = noMatch; // shown once, above its section's first match
    for (qsizetype at = 0; at < allEntries.size(); ++at) {
        const Entry& entry = allEntries[at];
        if (entry.role == Role::header) {
            pendingHeader = at;
            continue;
        }
        if (!search.matches(entry))
            continue;
        if (pendingHeader != noMatch) {
            shown.push_back(pendingHeader);
            pendingHeader = noMatch;
        }
        shown.push_back(at);
    }
    if (shown.empty())
        shown.push_back(noMatch);
    return shown;
}

QList<Entry> filter(const QList<Entry>& allEntries, const QString& query)
{
    const std::vector<qsizetype> shown = filterIndexes(allEntries, query);
    QList<Entry> entries;
    entries.reserve(qsizetype(shown.size()));
    for (const qsizetype at : shown)
        entries.append(at == noMatch ? noMatchHeader() : allEntries[at]);
    return entries;
}

Summary summarize(const QList<OrvekLot>& lots)
{
    Summary summary;
    summary.lots = int(lots.size());
    for (const OrvekLot& lot : lots)
        ++(lot.parentLotId ? summary.withParent : summary.withoutParent);
    return summary;
}

QString summaryText(const Summary& summary)
{
    return QStringLiteral("%1 available lots  %4  %2 parent links  %4  %3 without parent information")
        .arg(summary.lots)
        .arg(summary.withParent)
        .arg(summary.withoutParent)
        .arg(bullet);
}

QString lotCellText(const Entry& entry)
{
    if (!entry.lot)
        return entry.title;
    const int levels = qBound(0, entry.depth, 6);
    QString text(qsizetype(levels) * 4, QLatin1Char(' '));
    if (entry.role == Role::child)
        text += QStringLiteral("\u21B3  ");
    return text + entry.title;
}

QString idCellText(const Entry& entry)
{
    return entry.lot ? QStringLiteral("#") + decimal(entry.lot->lotId) : QString();
}

QString cellToolTip(const Entry& entry)
{
    if (!entry.lot)
        return {};
    return QStringLiteral("%1  %2  %3  %2  #%4")
        .arg(entry.path(), bullet, entry.relationship, decimal(entry.lot->lotId));
}

QString selectedStatus(const Entry& entry)
{
    if (!entry.lot)
        return {};
    return QStringLiteral("Selected: %1   %2   %3   %2   Lot #%4")
        .arg(entry.path(), bullet, entry.relationship, decimal(entry.lot->lotId));
}

QString lotButtonTitle(const std::optional<LotHierarchy::Row>& selected)
{
    if (!selected)
        return QStringLiteral("Choose Kelvane Lot\u2026");
    const QString name = selected->lot.name.isEmpty() ? QStringLiteral("Unnamed lot") : selected->lot.name;
    return QStringLiteral("%1   %2   #%3    \u25BE").arg(name, bullet, decimal(selected->lot.lotId));
}

QString lotButtonToolTip(const LotHierarchy::Row& selected)
{
    return QStringLiteral("Selected: %1 %2 Lot #%3").arg(selected.path(), bullet, decimal(selected.lot.lotId));
}

QString lotSelectionStatus(const std::optional<LotHierarchy::Row>& selected)
{
    if (!selected)
        return QStringLiteral("Select a Kelvane lot, then resolve this Mac before committing.");
    return QStringLiteral("Selected: %1  %2  Lot #%3. Resolve this Mac before committing.")
        .arg(selected->path(), bullet, decimal(selected->lot.lotId));
}

} // namespace VarneloRecovery::OrvekLotPickerEntries
