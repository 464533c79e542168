#include "export/ui/OrvekLotPickerController.h"

#include "export/ui/ExportWidgets.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace VarneloRecovery {

using namespace OrvekLotPickerEntries;

namespace {

    const QString choosePrompt = QStringLiteral("Choose a lot to see its full path and ID.");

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

    // A section header's cell: not selectable.
    QTableWidgetItem* headerCell(const QString& text, const QFont& font, const QColor& color)
    {
        auto* item = new QTableWidgetItem(text);
        item->setFont(font);
        item->setForeground(color);
        item->setFlags(Qt::ItemIsEnabled);
        return item;
    }

    // A lot's cell: its tooltip, the lot's whole path, is made only when asked for, since the
    // paths of a long chain of lots together grow with the square of its length.
    class LotCell final : public QTableWidgetItem {
    public:
        LotCell(const QString& text, OrvekLotPickerEntries::Entry entry)
            : QTableWidgetItem(text)
            , m_entry(std::move(entry))
        {
        }

        QVariant data(int role) const override
        {
            if (role == Qt::ToolTipRole)
                return OrvekLotPickerEntries::cellToolTip(m_entry);
            return QTableWidgetItem::data(role);
        }

    private:
        OrvekLotPickerEntries::Entry m_entry;
    };

    QTableWidgetItem* lotCell(
        const QString& text, const OrvekLotPickerEntries::Entry& entry, const QFont& font, const QColor& color)
    {
        auto* item = new LotCell(text, entry);
        item->setFont(font);
        if (color.isValid())
            item->setForeground(color);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return item;
    }

    // Section headers cannot be selected, and clicking one leaves the selection as it was.
    class LotTable final : public QTableWidget {
    public:
        using QTableWidget::QTableWidget;

    protected:
        QItemSelectionModel::SelectionFlags selectionCommand(
            const QModelIndex& index, const QEvent* event) const override
        {
            if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable))
                return QItemSelectionModel::NoUpdate;
            return QTableWidget::selectionCommand(index, event);
        }
    };

} // namespace

OrvekLotPickerController::OrvekLotPickerController(QList<OrvekLot> lots, std::optional<qint64> selectedLotId,
    std::function<void(const OrvekLot&)> onChoose, std::function<void()> onClose, QObject* parent)
    : QObject(parent)
    , m_allLots(std::move(lots))
    , m_initiallySelectedId(selectedLotId)
    , m_onChoose(std::move(onChoose))
    , m_onClose(std::move(onClose))
    , m_allEntries(makeEntries(m_allLots))
{
}

OrvekLotPickerController::~OrvekLotPickerController() { delete m_window; }

void OrvekLotPickerController::show(QWidget* over)
{
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    buildWindow(over);
    applyFilter(QString());

    if (m_initiallySelectedId) {
        for (int row = 0; row < m_entries.size(); ++row) {
            if (m_entries[row].lot && m_entries[row].lot->lotId == *m_initiallySelectedId) {
                m_table->clearSelection();
                m_table->selectRow(row);
                m_table->scrollToItem(m_table->item(row, 0));
                selectionDidChange();
                break;
            }
        }
    }

    // Explicitly: some window managers would otherwise place it in the screen's corner.
    ExportWidgets::centreOnScreenOf(m_window, over);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OrvekLotPickerController::buildWindow(QWidget* over)
{
    // A window of its own above the export window; this controller owns it.
    auto* window = new QWidget(over, ExportWidgets::closableResizableWindow);
    window->setObjectName(QStringLiteral("lotPickerWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Orvek Varnelo | Select Lot"));
    window->resize(790, 625);
    window->setMinimumSize(710, 530);
    ExportWidgets::takeAppearance(window, over);
    window->installEventFilter(this);
    const QPalette& palette = window->palette();

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(0);

    auto* title = ExportWidgets::label(QStringLiteral("Select Kelvane Lot"), 21, QFont::Bold);
    title->setObjectName(QStringLiteral("pickerTitle"));
    auto* subtitle = ExportWidgets::label(
        QStringLiteral("Parent and child levels come from Kelvane. Lot IDs remain unchanged."), 12, QFont::Normal);
    ExportWidgets::setTextColor(subtitle, ExportWidgets::secondaryLabelColor(palette));
    const Summary counts = summarize(m_allLots);
    auto* summary = ExportWidgets::label(summaryText(counts), 11, QFont::Medium);
    summary->setObjectName(QStringLiteral("pickerSummary"));
    ExportWidgets::setTextColor(
        summary, counts.warns() ? ExportWidgets::orangeColor(palette) : ExportWidgets::secondaryLabelColor(palette));

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("lotSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search lot name, parent, or lot ID\u2026"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &OrvekLotPickerController::applyFilter);

    m_table = new LotTable(0, 3);
    m_table->setObjectName(QStringLiteral("lotTable"));
    m_table->setHorizontalHeaderLabels(
        { QStringLiteral("Lot name / hierarchy"), QStringLiteral("Relationship"), QStringLiteral("Lot ID") });
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(34);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* headerView = m_table->horizontalHeader();
    headerView->setMinimumSectionSize(62);
    headerView->setSectionResizeMode(0, QHeaderView::Stretch);
    headerView->setSectionResizeMode(1, QHeaderView::Interactive);
    headerView->setSectionResizeMode(2, QHeaderView::Interactive);
    m_table->setColumnWidth(1, 178);
    m_table->setColumnWidth(2, 78);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &OrvekLotPickerController::selectionDidChange);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { confirmSelection(); });

    m_status = ExportWidgets::label(choosePrompt, 12, QFont::Normal, 2);
    m_status->setObjectName(QStringLiteral("pickerStatus"));
    ExportWidgets::setTextColor(m_status, ExportWidgets::secondaryLabelColor(palette));

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { closePicker(); });
    m_chooseButton = new QPushButton(QStringLiteral("Use Selected Lot"));
    m_chooseButton->setObjectName(QStringLiteral("chooseButton"));
    m_chooseButton->setDefault(true);
    m_chooseButton->setFixedWidth(154);
    m_chooseButton->setEnabled(false);
    connect(m_chooseButton, &QPushButton::clicked, this, [this] { confirmSelection(); });

    // A plain window has no default button: Return and Escape are bound here.
    for (auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto* shortcut = new QShortcut(QKeySequence(key), window);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_chooseButton && m_chooseButton->isEnabled())
                confirmSelection();
        });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    connect(escape, &QShortcut::activated, this, [this] { closePicker(); });

    column->addWidget(title);
    column->addSpacing(7);
    column->addWidget(subtitle);
    column->addSpacing(9);
    column->addWidget(summary);
    column->addSpacing(13);
    column->addWidget(m_search);
    column->addSpacing(12);
    column->addWidget(m_table, 1);
    column->addSpacing(14);
    column->addWidget(m_status);
    column->addSpacing(14);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_chooseButton);
    column->addLayout(buttons);

    m_window = window;
}

void OrvekLotPickerController::applyFilter(const QString& text)
{
    m_entries = filter(m_allEntries, text);
    reloadTable();
    if (m_chooseButton)
        m_chooseButton->setEnabled(false);
    if (m_status)
        m_status->setText(text.isEmpty() ? choosePrompt : QStringLiteral("Select a matching lot or clear the search."));
}

void OrvekLotPickerController::reloadTable()
{
    if (!m_table)
        return;
    const QSignalBlocker blocker(m_table);
    const bool dark = ExportWidgets::isDark(m_window ? m_window->palette() : m_table->palette());
    const QColor secondary = ExportWidgets::secondaryLabelColor(m_table->palette());
    m_table->clearContents();
    m_table->setRowCount(int(m_entries.size()));
    for (int row = 0; row < m_entries.size(); ++row) {
        const Entry& entry = m_entries[row];
        if (!entry.lot) {
            const QFont font = ExportWidgets::systemFont(10, QFont::Bold);
            m_table->setItem(row, 0, headerCell(entry.title, font, secondary));
            m_table->setItem(row, 1, headerCell({}, font, secondary));
            m_table->setItem(row, 2, headerCell({}, font, secondary));
            continue;
        }
        m_table->setItem(row, 0,
            lotCell(lotCellText(entry), entry,
                ExportWidgets::systemFont(13, entry.role == Role::parent ? QFont::Bold : QFont::Medium), {}));
        m_table->setItem(row, 1,
            lotCell(entry.relationship, entry, ExportWidgets::systemFont(10, QFont::DemiBold),
                relationshipColor(entry.role, dark)));
        m_table->setItem(
            row, 2, lotCell(idCellText(entry), entry, ExportWidgets::systemFont(12, QFont::Medium), secondary));
    }
}

std::optional<OrvekLotPickerController::Entry> OrvekLotPickerController::selectedEntry() const
{
    if (!m_table)
        return std::nullopt;
    const QList<QTableWidgetItem*> selected = m_table->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const int row = selected.first()->row();
    if (row < 0 || row >= m_entries.size() || !m_entries[row].lot)
        return std::nullopt;
    return m_entries[row];
}

void OrvekLotPickerController::selectionDidChange()
{
    const auto entry = selectedEntry();
    if (m_chooseButton)
        m_chooseButton->setEnabled(entry.has_value());
    if (entry && m_status)
        m_status->setText(selectedStatus(*entry));
}

void OrvekLotPickerController::confirmSelection()
{
    const auto entry = selectedEntry();
    if (!entry)
        return;
    if (m_onChoose)
        m_onChoose(*entry->lot);
    closePicker();
}

void OrvekLotPickerController::closePicker()
{
    if (m_window)
        m_window->close();
}

bool OrvekLotPickerController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == m_window)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void OrvekLotPickerController::windowWillClose()
{
    // After the close has finished: detach and drop the window, then tell the owner,
    // which may drop this controller in turn.
    QPointer<QWidget> closing = m_window;
    QMetaObject::invokeMethod(
        this,
        [this, closing] {
            if (closing && closing == m_window) {
                m_window = nullptr;
                closing->removeEventFilter(this);
                closing->hide();
                closing->deleteLater();
            }
            if (m_onClose)
                m_onClose();
        },
        Qt::QueuedConnection);
}

} // namespace VarneloRecovery
