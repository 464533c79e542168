#pragma once

#include <QTableView>

namespace VarneloRecovery {

class TestsTableModel;

// The tests table: fixed 56-pixel rows, the five columns at their widths with the
// details taking the room that is left, texts coloured for the appearance they are
// drawn in, and a test button in the action cell of every interactive row. A changed
// row updates its own button in place; the scroll position and the selection stay as
// they are, and a row whose button was pressed becomes the current one.
class TestsTableView final : public QTableView {
    Q_OBJECT
public:
    explicit TestsTableView(TestsTableModel* model, QWidget* parent = nullptr);

    void reset() override;
    void dataChanged(
        const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = QList<int>()) override;

signals:
    // The test button of that row was pressed.
    void runTestRequested(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildActionButtons();
    void updateActionButton(int row);
    void keepFocusInTable(QWidget* leaving);
    void makeCurrentInPlace(int row);
};

} // namespace VarneloRecovery
