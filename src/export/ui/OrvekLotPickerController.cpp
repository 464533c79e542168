/*
 * Lets the user find one lot in a filtered table and hands it to the owner's callback. The lot
 * list is turned into entries once, at construction; the model filters them as the search text
 * changes, and the table's selection drives the button and the status line. Button, double-click
 * and Return meet in confirmSelection, which reports the lot and then closes. A close passes
 * through eventFilter to windowWillClose, which drops the window later from the event loop. The
 * controller and its model outlive the window, so show can build another.
 */
#include "export/ui/OrvekLotPickerController.h"

#include "export/ui/ExportWidgets.h"
#include "windows/ScreenFit.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

namespace VarneloRecovery {

using namespace OrvekLotPickerEntries;

namespace {

    const QString choosePrompt = QStringLiteral("Choose a lot to see its full path and ID.");

    // Section headers cannot be selected, and clicking one leaves the selection as it was.
    class LotTable final : public QTableView {
    public:
        using QTableView::QTableView;

    protected:
        // A plain click or arrow key asks for clear-and-select; on a header that would clear the
        // chosen lot and select nothing in its place. NoUpdate lets the current cell move onto the
        // header while the selection stays. An invalid index, such as a click below the last row,
        // keeps the table's usual handling.
        QItemSelectionModel::SelectionFlags selectionCommand(
            const QModelIndex& index, const QEvent* event) const override
        {
            if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable))
                return QItemSelectionModel::NoUpdate;
            return QTableView::selectionCommand(index, event);
        }
    };

} // namespace

// Members are initialized in the order the class declares them: the moved-in list is in m_allLots
// before makeEntries reads it, and m_allEntries is filled before the model takes it. Reordering
// them in the class would break that.
OrvekLotPickerController::OrvekLotPickerController(QList<OrvekLot> lots, std::optional<qint64> selectedLotId,
    std::function<void(const OrvekLot&)> onChoose, std::function<void()> onClose, QObject* parent)
    : QObject(parent)
    , m_allLots(std::move(lots))
    , m_initiallySelectedId(selectedLotId)
    , m_onChoose(std::move(onChoose))
    , m_onClose(std::move(onClose))
    , m_allEntries(makeEntries(m_allLots))
    , m_model(m_allEntries)
{
}

// The window's parent is the widget it was opened over, so it is deleted here; if that parent went
// first, the QPointer is null and the delete does nothing. The body runs before the members are
// destroyed, so the table goes before the model it shows.
OrvekLotPickerController::~OrvekLotPickerController() { delete m_window; }

void OrvekLotPickerController::show(QWidget* over)
{
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    buildWindow(over);
    // The model keeps the filter of an earlier window, so the full list is set again before a row
    // is looked for below.
    applyFilter(QString());

    // The id is fixed at construction, so a reopened window starts from the same lot again. With
    // no id, or one that is not in the list, nothing is selected and the button stays off.
    if (m_initiallySelectedId) {
        for (int row = 0; row < m_model.rowCount(); ++row) {
            const Entry* entry = m_model.entryAt(row);
            if (entry->lot && entry->lot->lotId == *m_initiallySelectedId) {
                m_table->clearSelection();
                m_table->selectRow(row);
                m_table->scrollTo(m_model.index(row, 0));
                selectionDidChange();
                break;
            }
        }
    }

    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OrvekLotPickerController::buildWindow(QWidget* over)
{
    // A window of its own above the export window; this controller owns it.
    auto* window = new QWidget(over, ExportWidgets::closableResizableWindow);
    window->setObjectName(QStringLiteral("lotPickerWindow"));
    // Closing only hides the window; the deleting is left to windowWillClose.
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
    m_search->installEventFilter(this);

    m_model.setAppearance(palette);
    m_table = new LotTable;
    m_table->setObjectName(QStringLiteral("lotTable"));
    // Must precede the header and selection calls below: setModel creates the selection model they
    // connect to, and the resize modes need existing columns.
    m_table->setModel(&m_model);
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
    // The name column takes what the others leave: at a window width of 790 the margins leave 742,
    // the other two take 178 + 78 = 256, and about 486 remain, less the frame and any scroll bar.
    headerView->setSectionResizeMode(0, QHeaderView::Stretch);
    headerView->setSectionResizeMode(1, QHeaderView::Interactive);
    headerView->setSectionResizeMode(2, QHeaderView::Interactive);
    m_table->setColumnWidth(1, 178);
    m_table->setColumnWidth(2, 78);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &OrvekLotPickerController::selectionDidChange);
    connect(m_table, &QTableView::doubleClicked, this, [this] { confirmSelection(); });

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
    // Placed explicitly: some window managers would otherwise put it in the screen's corner.
    ScreenFit::fitOnShow(window, over);

    m_window = window;
}

void OrvekLotPickerController::applyFilter(const QString& text)
{
    // Resetting the model drops the table's selection without reporting it, as a new list should.
    m_model.applyFilter(text);
    // Because the reset reports no selection change, selectionDidChange does not run; without this
    // the button would stay on with nothing selected. The pointers are null while no window is
    // built.
    if (m_chooseButton)
        m_chooseButton->setEnabled(false);
    if (m_status)
        m_status->setText(text.isEmpty() ? choosePrompt : QStringLiteral("Select a matching lot or clear the search."));
}

// Whole rows are selected, so one chosen lot yields an index for each column, all with the same
// row; the first is enough. The -1 for no selection can go straight to entryAt, which answers it
// with null.
int OrvekLotPickerController::selectedRow() const
{
    if (!m_table || !m_table->selectionModel())
        return -1;
    const QModelIndexList selected = m_table->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

std::optional<OrvekLotPickerController::Entry> OrvekLotPickerController::selectedEntry() const
{
    const Entry* entry = m_model.entryAt(selectedRow());
    if (!entry || !entry->lot)
        return std::nullopt;
    return *entry;
}

// Returns whether the focus moved. With a header in row 0, a lot in row 1 and nothing selected, it
// selects row 1; when no lot is shown it changes nothing, and the key stays with the search field.
bool OrvekLotPickerController::enterTable()
{
    if (!m_table)
        return false;
    const int row = selectedEntry() ? selectedRow() : m_model.firstLotRow();
    if (row < 0)
        return false;
    m_table->selectRow(row);
    m_table->scrollTo(m_model.index(row, 0));
    m_table->setFocus(Qt::TabFocusReason);
    return true;
}

// Without a selected lot only the button changes; the status line keeps its text, which
// applyFilter replaces after a new search.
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
    // Runs while the window is still open, and closePicker follows on this object, so the callback
    // must not delete the controller; onClose is the place for that.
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
    if (event->type() == QEvent::KeyPress && watched == m_search) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is ignored because some platforms set it on ordinary arrow keys;
        // Down with Shift or Control still goes to the field.
        if (key->key() == Qt::Key_Down && !(key->modifiers() & ~Qt::KeypadModifier) && enterTable())
            return true;
    }
    return QObject::eventFilter(watched, event);
}

void OrvekLotPickerController::windowWillClose()
{
    // After the close has finished: detach and drop the window, then tell the owner,
    // which may drop this controller in turn.
    QPointer<QWidget> closing = m_window;
    // Queued because the window is still inside its own close handling here. With this object as
    // context, the call is discarded if the controller is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, closing] {
            // The captured pointer turns null if the window's parent deletes it meanwhile, and a
            // window that is no longer the current one is left alone. Clearing m_window first lets
            // onClose call show and get a new window.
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
