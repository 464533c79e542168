#include "app/TestsTableView.h"

#include "app/TestsTableModel.h"
#include "app/TextLabel.h"
#include "app/Theme.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace VarneloRecovery {

namespace {

    // Horizontal and vertical room between cells.
    constexpr int cellPaddingX = 4;
    constexpr int cellPaddingY = 3;

    class TestsTableDelegate final : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;

        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            QStyleOptionViewItem background = option;
            initStyleOption(&background, index);
            background.text.clear();
            background.state &= ~QStyle::State_HasFocus;
            const QWidget* widget = option.widget;
            QStyle* style = widget ? widget->style() : nullptr;
            if (style)
                style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                return;
            const bool selected = option.state.testFlag(QStyle::State_Selected);
            const auto role = Theme::Color(index.data(TestsTableModel::ColorRole).toInt());
            const QColor ink = selected ? option.palette.color(QPalette::HighlightedText)
                                        : Theme::color(role, Theme::appearanceOf(option.palette));
            const QFont font = qvariant_cast<QFont>(index.data(Qt::FontRole));
            const int maxLines = std::max(1, index.data(TestsTableModel::MaxLinesRole).toInt());
            const QRect box = option.rect.adjusted(cellPaddingX, cellPaddingY, -cellPaddingX, -cellPaddingY);

            painter->save();
            painter->setPen(ink);
            painter->setFont(font);
            const QStringList lines = TextLabel::fittedLines(text, font, box.width(), maxLines);
            const QFontMetrics metrics(font);
            const int height = metrics.lineSpacing() * int(lines.size());
            int y = box.top() + (box.height() - height) / 2;
            for (const QString& line : lines) {
                painter->drawText(QRect(box.left(), y, box.width(), metrics.lineSpacing()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
                y += metrics.lineSpacing();
            }
            painter->restore();
        }
    };

} // namespace

TestsTableView::TestsTableView(TestsTableModel* model, QWidget* parent)
    : QTableView(parent)
{
    setItemDelegate(new TestsTableDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(56);
    verticalHeader()->setDefaultSectionSize(56);

    // Resets the view, which makes the test buttons.
    setModel(model);

    QHeaderView* header = horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(60);
    const int widths[] = { 195, 85, 78, 470, 118 };
    for (int column = 0; column < TestsTableModel::columnCount_; ++column)
        setColumnWidth(column, widths[column]);
    // The details are the text that gets cut; they take whatever width the others leave.
    header->setSectionResizeMode(TestsTableModel::detail, QHeaderView::Stretch);
}

void TestsTableView::reset()
{
    QTableView::reset();
    rebuildActionButtons();
}

void TestsTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QTableView::dataChanged(topLeft, bottomRight, roles);
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        updateActionButton(row);
}

void TestsTableView::rebuildActionButtons()
{
    QAbstractItemModel* items = model();
    if (!items)
        return;
    for (int row = 0; row < items->rowCount(); ++row) {
        // A replaced cell is deleted later; it must not show until then.
        if (QWidget* old = indexWidget(items->index(row, TestsTableModel::action))) {
            keepFocusInTable(old);
            old->hide();
            setIndexWidget(items->index(row, TestsTableModel::action), nullptr);
        }
        updateActionButton(row);
    }
}

void TestsTableView::keepFocusInTable(QWidget* leaving)
{
    // A focused widget that is disabled or hidden hands the focus on as if Tab were
    // pressed, and the table's Tab navigation answers by selecting its first row and
    // scrolling to it. A press of a row's button focuses that button just before its
    // row runs and disables it; taking the focus into the table first keeps the
    // scroll position and the selection where they were.
    QWidget* focused = window()->focusWidget();
    if (focused && (focused == leaving || leaving->isAncestorOf(focused)))
        setFocus(Qt::OtherFocusReason);
}

void TestsTableView::makeCurrentInPlace(int row)
{
    // The pressed row becomes the one the arrow keys move from once the focus is back in
    // the table; without a current row the table would take its first one and Down would
    // jump to the top. The selection and the scroll position stay as they are.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(model()->index(row, TestsTableModel::action), QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

void TestsTableView::updateActionButton(int row)
{
    QAbstractItemModel* items = model();
    if (!items || row < 0 || row >= items->rowCount())
        return;
    const QModelIndex cell = items->index(row, TestsTableModel::action);
    const QString title = cell.data(TestsTableModel::ActionTitleRole).toString();
    const bool enabled = cell.data(TestsTableModel::ActionEnabledRole).toBool();
    QWidget* holder = indexWidget(cell);
    if (title.isEmpty()) {
        if (holder)
            setIndexWidget(cell, nullptr);
        return;
    }
    if (auto* button = holder ? holder->findChild<QPushButton*>(QStringLiteral("runTestButton")) : nullptr) {
        // The same button, retitled: focus and hover stay where the technician left them.
        if (button->text() != title)
            button->setText(title);
        if (!enabled)
            keepFocusInTable(button);
        button->setEnabled(enabled);
        return;
    }
    holder = new QWidget;
    holder->setObjectName(QStringLiteral("actionCell"));
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(cellPaddingX, cellPaddingY, cellPaddingX, cellPaddingY);
    auto* button = new QPushButton(title, holder);
    button->setObjectName(QStringLiteral("runTestButton"));
    button->setProperty("row", row);
    button->setFont(Theme::systemFont(11, QFont::Normal));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMinimumWidth(90);
    button->setEnabled(enabled);
    connect(button, &QPushButton::clicked, this, [this, row] {
        makeCurrentInPlace(row);
        emit runTestRequested(row);
    });
    layout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch();
    setIndexWidget(cell, holder);
}

void TestsTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // Rounded corners of the table area.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 14, 14);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

} // namespace VarneloRecovery
