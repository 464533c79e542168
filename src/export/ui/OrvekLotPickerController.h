#pragma once

#include "export/OrvekLotPickerEntries.h"
#include "export/ui/OrvekLotPickerModel.h"
#include "gateway/OrvekRecords.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <functional>
#include <memory>
#include <optional>

namespace VarneloRecovery {

// The lot picker: a searchable table of every Kelvane lot with its place in the
// hierarchy, its relationship and its id. The chosen lot goes to onChoose, whole and
// unchanged; onClose runs once after each window has closed. Main thread only.
class OrvekLotPickerController final : public QObject {
    Q_OBJECT
public:
    using Role = OrvekLotPickerEntries::Role;
    using Entry = OrvekLotPickerEntries::Entry;

    OrvekLotPickerController(QList<OrvekLot> lots, std::optional<qint64> selectedLotId,
        std::function<void(const OrvekLot&)> onChoose, std::function<void()> onClose, QObject* parent = nullptr);
    ~OrvekLotPickerController() override;

    static QList<Entry> makeEntries(const QList<OrvekLot>& lots) { return OrvekLotPickerEntries::makeEntries(lots); }
    static Entry header(const QString& title) { return OrvekLotPickerEntries::header(title); }

    // Builds the window as a child of `over`, or brings the open one forward unchanged.
    void show(QWidget* over);
    void applyFilter(const QString& text);
    void selectionDidChange();
    void confirmSelection();
    void closePicker();

    const QList<OrvekLot>& allLots() const { return m_allLots; }
    std::optional<qint64> initiallySelectedId() const { return m_initiallySelectedId; }
    // The rows the table shows now, copied.
    QList<Entry> entries() const { return m_model.shownEntries(); }
    const QList<Entry>& allEntries() const { return m_allEntries; }
    QWidget* window() const { return m_window; }
    QTableView* table() const { return m_table; }
    QLineEdit* search() const { return m_search; }
    QLabel* status() const { return m_status; }
    QPushButton* chooseButton() const { return m_chooseButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow(QWidget* over);
    void windowWillClose();
    // Down in the search field: into the table, on the selected lot or else the first one shown.
    bool enterTable();
    int selectedRow() const;
    std::optional<Entry> selectedEntry() const;

    const QList<OrvekLot> m_allLots;
    const std::optional<qint64> m_initiallySelectedId;
    const std::function<void(const OrvekLot&)> m_onChoose;
    const std::function<void()> m_onClose;
    QPointer<QWidget> m_window;
    QPointer<QTableView> m_table;
    QPointer<QLineEdit> m_search;
    QPointer<QLabel> m_status;
    QPointer<QPushButton> m_chooseButton;
    const QList<Entry> m_allEntries;
    OrvekLotPickerModel m_model; // the window's table shows it; it outlives every window
};

} // namespace VarneloRecovery
