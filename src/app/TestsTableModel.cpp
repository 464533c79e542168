/*
 * Serves the shared test records to a table view, one row per record. Since data() looks at the
 * record only when the view asks, whoever changes a record must call rowChanged() or reload()
 * afterwards to make the view ask again. In the action column, interactive records supply a button
 * title and an enabled flag, while the others supply the plain text "Auto".
 */
#include "app/TestsTableModel.h"

namespace VarneloRecovery {

// Only a reference to the list is kept, so the list must outlive the model. Its length should not
// change while a view is attached: reload() and rowChanged() announce changed cells, not inserted
// or removed rows.
TestsTableModel::TestsTableModel(const QList<TestRecordPtr>& rows, QObject* parent)
    : QAbstractTableModel(parent)
    , m_rows(rows)
{
}

QString TestsTableModel::columnIdentifier(int column)
{
    switch (column) {
    case component:
        return QStringLiteral("component");
    case kind:
        return QStringLiteral("kind");
    case status:
        return QStringLiteral("status");
    case detail:
        return QStringLiteral("detail");
    case action:
        return QStringLiteral("action");
    default:
        return {};
    }
}

Theme::Color TestsTableModel::color(TestStatus status)
{
    switch (status) {
    case TestStatus::pending:
        return Theme::Color::tertiaryLabel;
    case TestStatus::running:
        return Theme::Color::blue;
    case TestStatus::pass:
        return Theme::Color::green;
    case TestStatus::review:
        return Theme::Color::orange;
    case TestStatus::fail:
        return Theme::Color::red;
    case TestStatus::na:
        return Theme::Color::secondaryLabel;
    }
    // Reached only by a value outside the cases above. Leaving out a default case lets the
    // compiler warn when a new status has no colour.
    return Theme::Color::label;
}

void TestsTableModel::reload()
{
    // An empty table has no first or last cell to name as the changed range.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount_ - 1));
}

void TestsTableModel::rowChanged(int row)
{
    if (row >= 0 && row < m_rows.size())
        emit dataChanged(index(row, 0), index(row, columnCount_ - 1));
}

// A valid parent is a cell, and the cells of a flat table have no children.
int TestsTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int TestsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant TestsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const TestRecord& row = *m_rows.at(index.row());
    const int column = index.column();
    // True only in the action column, so the roles below can test it without checking the column
    // again.
    const bool automaticAction = column == action && row.kind != TestKind::interactive;

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case component:
            return row.title;
        case kind:
            return rawValue(row.kind);
        case status:
            return rawValue(row.status);
        case detail:
            return row.detail.isEmpty() ? QStringLiteral("Waiting to test.") : row.detail;
        case action:
            return automaticAction ? QStringLiteral("Auto") : QString();
        }
        return {};
    case Qt::FontRole:
        if (column == component)
            return Theme::systemFont(12, QFont::DemiBold);
        if (column == status)
            return Theme::systemFont(10, QFont::Bold);
        return Theme::systemFont(10, automaticAction ? QFont::Medium : QFont::Normal);
    // The colour travels as a Theme role, not a finished QColor, so the painter can resolve it for
    // the appearance it draws in.
    case ColorRole:
        switch (column) {
        case component:
            return int(Theme::Color::label);
        case status:
            return int(color(row.status));
        default:
            return int(Theme::Color::secondaryLabel);
        }
    case Qt::ToolTipRole:
        // The cell shows two lines at most; the whole detail is a hover away.
        return column == detail && !row.detail.isEmpty() ? QVariant(row.detail) : QVariant();
    case MaxLinesRole:
        return column == detail ? 2 : 1;
    case ActionTitleRole:
        if (column != action || automaticAction)
            return {};
        // Every status but pending counts as already tried, including running and na.
        return row.status == TestStatus::pending ? QStringLiteral("Run Test") : QStringLiteral("Test Again");
    case ActionEnabledRole:
        // A running test keeps its button, but disabled, so it cannot be started twice from there.
        return column == action && !automaticAction && row.status != TestStatus::running;
    default:
        return {};
    }
}

QVariant TestsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case component:
        return QStringLiteral("Component");
    case kind:
        return QStringLiteral("Type");
    case status:
        return QStringLiteral("Status");
    case detail:
        return QStringLiteral("Details");
    case action:
        return QStringLiteral("Test");
    }
    return {};
}

Qt::ItemFlags TestsTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace VarneloRecovery
