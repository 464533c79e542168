/*
 * Flattens an inventory snapshot into lines of text and shows them in a read-only view that fills
 * a window of its own. The constructor gets the text from inventoryText, which is static and needs
 * no window, so the same text can be had without opening one. Only the finished text is kept, not
 * the snapshot.
 */
#include "app/FullInventoryWindow.h"

#include "testwindows/TestWindowStyle.h"
#include "windows/ScreenFit.h"

#include <QStringList>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QVBoxLayout>

namespace VarneloRecovery {

namespace {

    // Sizes are of the frame; the title bar takes this much of it.
    constexpr int titleBarHeight = 28;
    constexpr int ruleLength = 55;

} // namespace

QString FullInventoryWindow::inventoryText(const InventorySnapshot& snapshot)
{
    const QString rule(ruleLength, QLatin1Char('='));
    QStringList lines = {
        QStringLiteral("VARNELO FOR MAC | HARDWARE INVENTORY"),
        QStringLiteral("Model: ") + snapshot.model,
        QStringLiteral("Serial: ") + snapshot.serial,
        QStringLiteral("macOS: ") + snapshot.osVersion,
        QString(),
    };
    for (const InventorySection& section : snapshot.sections) {
        lines << rule << section.title.toUpper() << rule;
        for (const InventoryValue& value : section.values)
            lines << value.label + QStringLiteral(": ") + value.value;
        // An unset message and an empty one both leave the note out.
        if (section.message && !section.message->isEmpty())
            lines << QStringLiteral("Note: ") + *section.message;
        // join puts line feeds only between entries, so this empty last entry is what ends the
        // text with a line feed.
        lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

// CustomizeWindowHint drops the default title bar buttons; only the title and the close button are
// asked for.
FullInventoryWindow::FullInventoryWindow(const InventorySnapshot& snapshot, const QPalette& appearance, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("inventoryWindow"));
    setWindowTitle(QStringLiteral("Varnelo for MAC | Complete Hardware Inventory"));
    // Closing only hides the window, so pointers to it stay valid until its owner or parent
    // deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Windows take no palette from their parent by themselves; this one keeps the one it opened with.
    setPalette(appearance);
    setAutoFillBackground(true);
    resize(820, 700);
    // Qt's minimum size leaves out the frame, so a 500-high frame means 472 here.
    setMinimumSize(650, 500 - titleBarHeight);

    m_textView = new QTextEdit;
    m_textView->setObjectName(QStringLiteral("inventoryTextView"));
    m_textView->setReadOnly(true);
    m_textView->setAcceptRichText(false);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textView->setCursorWidth(0); // selectable text, not an editor: no caret
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setLineWrapMode(QTextEdit::WidgetWidth);
    m_textView->setFont(TestWindowStyle::monospacedFont(12, QFont::Normal));
    m_textView->setPlainText(inventoryText(snapshot));

    // Insets of 22 at the sides and 18 above and below the text.
    QTextFrame* root = m_textView->document()->rootFrame();
    // frameFormat returns a copy, which takes effect only through setFrameFormat below. setMargin
    // also resets all four sides, so it has to come before the separate insets.
    QTextFrameFormat format = root->frameFormat();
    format.setMargin(0);
    format.setLeftMargin(22);
    format.setRightMargin(22);
    format.setTopMargin(18);
    format.setBottomMargin(18);
    root->setFrameFormat(format);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);
    ScreenFit::fitOnShow(this);
}

} // namespace VarneloRecovery
