#pragma once

#include <QTableView>

namespace VarneloRecovery {

class TestsTableModel;

// The tests table: fixed 56-pixel rows, the five columns at their widths, texts
// coloured for the appearance they are drawn in, and a test button in the action
// cell of every interactive row. The buttons are made afresh on every reload.
class TestsTableView final : public QTableView {
    Q_OBJECT
public:
    explicit TestsTableView(TestsTableModel* model, QWidget* parent = nullptr);

    void reset() override;

signals:
    // The test button of that row was pressed.
    void runTestRequested(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildActionButtons();
};

} // namespace VarneloRecovery
