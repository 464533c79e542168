#include "export/OrvekLotPickerEntries.h"

#include <QHash>

namespace VarneloRecovery::OrvekLotPickerEntries {

namespace {

    const QString bullet = QStringLiteral("\u2022");

    QString decimal(qint64 id) { return QString::number(id); }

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
    QString lotId;
    QString parentId;
    if (entry.lot) {
        lotId = decimal(entry.lot->lotId);
        if (entry.lot->parentLotId)
            parentId = decimal(*entry.lot->parentLotId);
    }
    return QStringList { entry.title, entry.path(), entry.relationship, lotId, parentId }.join(QLatin1Char(' '));
}

QList<Entry> filter(const QList<Entry>& allEntries, const QString& query)
{
    const QString needle = query.trimmed();
    if (needle.isEmpty())
        return allEntries;

    QList<Entry> shown;
    std::optional<Entry> pendingHeader;
    bool headerShown = false;
    for (const Entry& entry : allEntries) {
        if (entry.role == Role::header) {
            pendingHeader = entry;
            headerShown = false;
            continue;
        }
        if (!searchText(entry).contains(needle, Qt::CaseInsensitive))
            continue;
        if (pendingHeader && !headerShown) {
            shown.append(*pendingHeader);
            headerShown = true;
        }
        shown.append(entry);
    }
    if (shown.isEmpty())
        shown.append(header(QStringLiteral("NO MATCHING LOTS %1 TRY ANOTHER SEARCH").arg(bullet)));
    return shown;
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
