#pragma once

#include "app/Theme.h"
#include "records/TestRecord.h"

#include <QAbstractTableModel>
#include <QList>

namespace VarneloRecovery {

// The tests table's rows as a model. It reads the shared rows on every request and
// caches nothing; a change is announced per row (dataChanged), never as a reset, so the
// view keeps its scroll position, its selection and the buttons of the other rows.
class TestsTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { component, kind, status, detail, action, columnCount_ };
    enum Role {
        ColorRole = Qt::UserRole + 1, // Theme::Color of the text, as int
        MaxLinesRole, // lines the text may take
        ActionTitleRole, // title of the row's test button; none for automatic rows
        ActionEnabledRole, // whether that button acts
    };

    explicit TestsTableModel(const QList<TestRecordPtr>& rows, QObject* parent = nullptr);

    static QString columnIdentifier(int column);
    static Theme::Color color(TestStatus status);

    // Every change to any row shows after this.
    void reload();
    // A change to this row shows after this; a position outside the rows is ignored.
    void rowChanged(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const QList<TestRecordPtr>& m_rows;
};

} // namespace VarneloRecovery
