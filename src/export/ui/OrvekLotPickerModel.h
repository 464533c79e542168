#pragma once

#include "export/OrvekLotPickerEntries.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>

#include <vector>

namespace VarneloRecovery {

// The lot picker's table: three columns over the picker's rows, of which it shows those a
// search left, as indexes into the whole list. A search swaps the indexes and resets the
// view, which then asks only for the rows it paints; texts, fonts, colours and tooltips are
// made when asked for. Section headers are shown but cannot be selected. Main thread only.
class OrvekLotPickerModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    using Entry = OrvekLotPickerEntries::Entry;

    // Shows no row until the first search. Shares `allEntries` and never changes it.
    explicit OrvekLotPickerModel(QList<Entry> allEntries, QObject* parent = nullptr);

    // Shows the rows that `query` leaves (OrvekLotPickerEntries::filterIndexes).
    void applyFilter(const QString& query);
    // Colours of the window the table is in: the relationship colours for a light or dark
    // window and the secondary label colour of headers and ids.
    void setAppearance(const QPalette& palette);

    // The row shown at `row`, or null outside the rows shown.
    const Entry* entryAt(int row) const;
    // The first row shown that carries a lot, or -1.
    int firstLotRow() const;
    // The rows shown, copied.
    QList<Entry> shownEntries() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QVariant text(const Entry& entry, int column) const;
    QVariant font(const Entry& entry, int column) const;
    QVariant foreground(const Entry& entry, int column) const;

    const QList<Entry> m_allEntries;
    const Entry m_noMatch;
    std::vector<qsizetype> m_shown; // indexes into m_allEntries, or OrvekLotPickerEntries::noMatch
    bool m_dark = false;
    QColor m_secondary;
    QFont m_headerFont;
    QFont m_parentFont;
    QFont m_lotFont;
    QFont m_relationshipFont;
    QFont m_idFont;
};

} // namespace VarneloRecovery
