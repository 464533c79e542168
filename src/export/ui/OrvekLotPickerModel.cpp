/*
 * Presents a fixed list of lot entries and section headers as a flat, read-only table of three
 * columns. Filtering leaves the entries in place and replaces only m_shown, the list of positions
 * that says which entry each row shows. Row lookups go through entryAt, which also supplies the
 * single header shown when nothing matches. There are no rows until applyFilter has run, and
 * setAppearance sets the colours that foreground hands out.
 */
#include "export/ui/OrvekLotPickerModel.h"

#include "export/ui/ExportWidgets.h"

#include <QBrush>

namespace VarneloRecovery {

using namespace OrvekLotPickerEntries;

namespace {

    // The last name is the number of columns, 3. The picker sizes its columns by these positions,
    // so a new order here must be followed there.
    enum Column { lotColumn, relationColumn, idColumn, columns };

    // A header gets an invalid colour, but foreground answers for entries without a lot before it
    // asks here.
    QColor relationshipColor(Role role, bool dark)
    {
        switch (role) {
        case Role::parent:
            return dark ? QColor(10, 132, 255) : QColor::fromRgbF(0.07f, 0.27f, 0.57f);
        case Role::child:
            return dark ? QColor(64, 200, 224) : QColor::fromRgbF(0.0f, 0.34f, 0.39f);
        case Role::unclassified:
            return dark ? QColor(255, 159, 10) : QColor::fromRgbF(0.52f, 0.28f, 0.0f);
        case Role::header:
            break;
        }
        return {};
    }

} // namespace

OrvekLotPickerModel::OrvekLotPickerModel(QList<Entry> allEntries, QObject* parent)
    : QAbstractTableModel(parent)
    , m_allEntries(std::move(allEntries))
    , m_noMatch(noMatchHeader())
    , m_headerFont(ExportWidgets::systemFont(10, QFont::Bold))
    , m_parentFont(ExportWidgets::systemFont(13, QFont::Bold))
    , m_lotFont(ExportWidgets::systemFont(13, QFont::Medium))
    , m_relationshipFont(ExportWidgets::systemFont(10, QFont::DemiBold))
    , m_idFont(ExportWidgets::systemFont(12, QFont::Medium))
{
}

// The new positions are worked out before the reset begins, so views see only the swap. The reset
// invalidates their indexes and selection, while pointers from entryAt stay valid because
// m_allEntries does not change.
void OrvekLotPickerModel::applyFilter(const QString& query)
{
    std::vector<qsizetype> shown = filterIndexes(m_allEntries, query);
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

void OrvekLotPickerModel::setAppearance(const QPalette& palette)
{
    m_dark = ExportWidgets::isDark(palette);
    m_secondary = ExportWidgets::secondaryLabelColor(palette);
    // With no rows the last row would be -1 and both corners invalid. With 5 rows the range runs
    // from (0, 0) to (4, 2).
    if (!m_shown.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columns - 1), { Qt::ForegroundRole });
}

// Null for a row outside the table, including the -1 that means no selection; the sign is tested
// first because -1 as a size_t would be a huge number. The model owns the entry, so callers must
// not keep the pointer beyond its life.
const OrvekLotPickerModel::Entry* OrvekLotPickerModel::entryAt(int row) const
{
    if (row < 0 || std::size_t(row) >= m_shown.size())
        return nullptr;
    const qsizetype at = m_shown[std::size_t(row)];
    return at == noMatch ? &m_noMatch : &m_allEntries[at];
}

// Skips headers, the no-match one included, and returns -1 when no lot is shown.
int OrvekLotPickerModel::firstLotRow() const
{
    for (int row = 0; row < rowCount(); ++row)
        if (entryAt(row)->lot)
            return row;
    return -1;
}

QList<OrvekLotPickerModel::Entry> OrvekLotPickerModel::shownEntries() const
{
    QList<Entry> entries;
    entries.reserve(qsizetype(m_shown.size()));
    for (int row = 0; row < rowCount(); ++row)
        entries.append(*entryAt(row));
    return entries;
}

// A valid parent is a cell, and cells have no children in a flat table.
int OrvekLotPickerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int OrvekLotPickerModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

QVariant OrvekLotPickerModel::data(const QModelIndex& index, int role) const
{
    const Entry* entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(*entry, index.column());
    case Qt::FontRole:
        return font(*entry, index.column());
    case Qt::ForegroundRole:
        return foreground(*entry, index.column());
    case Qt::ToolTipRole:
        // Made only when shown: a long chain's paths together grow with the square of its length.
        return entry->lot ? QVariant(cellToolTip(*entry)) : QVariant();
    default:
        return {};
    }
}

// A header row carries its title in the first column and empty text in the others.
QVariant OrvekLotPickerModel::text(const Entry& entry, int column) const
{
    if (!entry.lot)
        return column == lotColumn ? entry.title : QString();
    switch (column) {
    case lotColumn:
        return lotCellText(entry);
    case relationColumn:
        return entry.relationship;
    default:
        return idCellText(entry);
    }
}

QVariant OrvekLotPickerModel::font(const Entry& entry, int column) const
{
    if (!entry.lot)
        return m_headerFont;
    switch (column) {
    case lotColumn:
        return entry.role == Role::parent ? m_parentFont : m_lotFont;
    case relationColumn:
        return m_relationshipFont;
    default:
        return m_idFont;
    }
}

QVariant OrvekLotPickerModel::foreground(const Entry& entry, int column) const
{
    // The test for a header comes first, so its relationship cell is secondary too. A lot's name
    // falls through to an empty value, which leaves the view's own text colour.
    if (!entry.lot || column == idColumn)
        return QBrush(m_secondary);
    if (column == relationColumn)
        return QBrush(relationshipColor(entry.role, m_dark));
    return {};
}

QVariant OrvekLotPickerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case lotColumn:
        return QStringLiteral("Lot name / hierarchy");
    case relationColumn:
        return QStringLiteral("Relationship");
    case idColumn:
        return QStringLiteral("Lot ID");
    default:
        return {};
    }
}

// Headers stay enabled but lack the selectable flag, which is what the picker's table tests to
// leave the selection alone.
Qt::ItemFlags OrvekLotPickerModel::flags(const QModelIndex& index) const
{
    const Entry* entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry)
        return Qt::NoItemFlags;
    // Section headers cannot be selected.
    return entry->lot ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

} // namespace VarneloRecovery
