#pragma once

#include "app/Theme.h"
#include "records/TestRecord.h"

#include <QAbstractTableModel>
#include <QList>

namespace VarneloRecovery {

// The tests table's rows as a model. It reads the shared rows on every request and
// caches nothing, so a reload shows the rows as they stand.
class TestsTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { component, kind, status, detail, action, columnCount_ };
    enum Role {
        ColorRole = Qt::UserRole + 1, // Theme::Color of the text, as int
        MaxLinesRole,                 // lines the text may take
        ActionTitleRole,              // title of the row's test button; none for automatic rows
        ActionEnabledRole,            // whether that button acts
    };

    explicit TestsTableModel(const QList<TestRecordPtr>& rows, QObject* parent = nullptr);

    static QString columnIdentifier(int column);
    static Theme::Color color(TestStatus status);

    // Every change to a row shows after this.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const QList<TestRecordPtr>& m_rows;
};

} // namespace VarneloRecovery
