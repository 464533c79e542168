#pragma once

#include "export/LotHierarchy.h"
#include "gateway/OrvekRecords.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The lot picker's rows and the texts built from them, free of any window: the
// sectioned list made from the lot hierarchy, the search filter, the summary line,
// cell texts and the export window's lot button. The picker window only shows these.
namespace VarneloRecovery::OrvekLotPickerEntries {

enum class Role { header, parent, child, unclassified };

struct Entry {
    Role role = Role::header;
    std::optional<OrvekLot> lot; // none for headers
    QString title;
    QString relationship;
    int depth = 0;

    Entry() = default;
    Entry(Role role, std::optional<OrvekLot> lot, QString title, QString relationship, QString path, int depth)
        : role(role)
        , lot(std::move(lot))
        , title(std::move(title))
        , relationship(std::move(relationship))
        , depth(depth)
        , m_path(std::move(path))
    {
    }
    // The entry of a hierarchy row: its path is read from the row's lineage when asked for,
    // so that a long chain of lots does not hold a copy of every ancestor's name per entry.
    Entry(Role role, const LotHierarchy::Row& row, QString relationship)
        : role(role)
        , lot(row.lot)
        , title(row.lot.name)
        , relationship(std::move(relationship))
        , depth(row.depth)
        , m_row(row)
    {
    }

    // Ancestors and the lot's own name joined by " › "; empty for headers.
    QString path() const { return m_row ? m_row->path() : m_path; }
    // The hierarchy row the entry was made from; null for headers and entries given a path.
    const LotHierarchy::Row* row() const { return m_row ? &*m_row : nullptr; }
    bool operator==(const Entry& other) const;

private:
    QString m_path;
    std::optional<LotHierarchy::Row> m_row;
};

// Every row in display order, section headers included.
QList<Entry> makeEntries(const QList<OrvekLot>& lots);
Entry header(const QString& title);
Entry from(const LotHierarchy::Row& row);

// The rows matching a search (trimmed, without regard to case) under their section
// headers; all rows for a blank query; one "no match" header when nothing matches.
// A row matches when its searchText holds the query. Takes time in proportion to the
// number of entries (and the length of their names and of the query), however deep the
// hierarchy: no row's path is built whole.
QList<Entry> filter(const QList<Entry>& allEntries, const QString& query);
// The same rows as indexes into allEntries, in order, copying no entry; a match of
// nothing is the one index noMatch, which stands for noMatchHeader().
inline constexpr qsizetype noMatch = -1;
std::vector<qsizetype> filterIndexes(const QList<Entry>& allEntries, const QString& query);
Entry noMatchHeader();
// The text a query is searched in: title, path, relationship, lot id, parent id.
QString searchText(const Entry& entry);

struct Summary {
    int lots = 0;
    int withParent = 0;
    int withoutParent = 0;
    bool warns() const { return withParent == 0; } // no lot names a parent
};
// Counts the list as handed over, repeated ids included.
Summary summarize(const QList<OrvekLot>& lots);
QString summaryText(const Summary& summary);

// Texts of the picker's cells and lines.
QString lotCellText(const Entry& entry);
QString idCellText(const Entry& entry);
QString cellToolTip(const Entry& entry);
QString selectedStatus(const Entry& entry);

// The export window's lot button for the selected lot's row, or the prompt when none.
QString lotButtonTitle(const std::optional<LotHierarchy::Row>& selected);
QString lotButtonToolTip(const LotHierarchy::Row& selected);
// The Kelvane status line after a change of lot or category.
QString lotSelectionStatus(const std::optional<LotHierarchy::Row>& selected);

} // namespace VarneloRecovery::OrvekLotPickerEntries
