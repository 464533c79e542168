#pragma once

#include "records/InventoryRecords.h"

#include <QWidget>

class QTextEdit;

namespace VarneloRecovery {

// The whole stored inventory as plain monospaced text, in a window of its own above
// the main window. It takes the palette it is given when it opens and keeps it; the
// text is built once and never changes.
class FullInventoryWindow final : public QWidget {
    Q_OBJECT
public:
    FullInventoryWindow(const InventorySnapshot& snapshot, const QPalette& appearance, QWidget* parent);

    // The identity lines, then every section with every value as the scan stored it,
    // each section closed by an empty line; lines end with a line feed.
    static QString inventoryText(const InventorySnapshot& snapshot);

    QTextEdit* textView() const { return m_textView; }

private:
    QTextEdit* m_textView = nullptr;
};

} // namespace VarneloRecovery
