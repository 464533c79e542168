/*
 * Runs a test that fills a panel with one plain colour at a time, under a toolbar with the
 * colour's name, a button for the next colour and the verdict buttons. start() builds the window
 * and blocks in runWindow(); meanwhile each click reaches nextColor(), which moves m_index on, and
 * applyColor() paints the panel and label from that index.
 */
#include "testwindows/DisplayTestController.h"

#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestWindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VarneloRecovery {

DisplayTestController::DisplayTestController() = default;
DisplayTestController::~DisplayTestController() = default;

// The list is built on the first call and lives on, so references into it, such as those in
// applyColor(), stay valid.
const QList<std::pair<QString, QColor>>& DisplayTestController::colors()
{
    static const QList<std::pair<QString, QColor>> list = {
        { QStringLiteral("WHITE"), QColor(255, 255, 255) },
        { QStringLiteral("RED"), QColor(255, 0, 0) },
        { QStringLiteral("GREEN"), QColor(0, 255, 0) },
        { QStringLiteral("BLUE"), QColor(0, 0, 255) },
        { QStringLiteral("BLACK"), QColor(0, 0, 0) },
    };
    return list;
}

void DisplayTestController::start(QWidget* over)
{
    using namespace TestWindowStyle;
    TechnicianDecisionWindow* window
        = makeWindow(QSize(980, 650), "displayTestWindow", QStringLiteral("Display / Dead Pixel Test"), over);

    auto* container = new QVBoxLayout(window);
    container->setContentsMargins(0, 0, 0, 0);
    container->setSpacing(0);

    // The toolbar has no fill of its own and shows the window's background.
    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("displayToolbar"));
    toolbar->setFixedHeight(54);
    m_label = makeLabel(QString(), systemFont(13, QFont::DemiBold), "displayColorLabel");
    QPushButton* next = makeButton(QStringLiteral("Next Color"), "nextColorButton");
    connect(next, &QPushButton::clicked, this, &DisplayTestController::nextColor);
    QHBoxLayout* tools = makeVerdictRow({ m_label }, { next });
    tools->setContentsMargins(14, 10, 14, 10);
    toolbar->setLayout(tools);
    container->addWidget(toolbar);

    m_colorView = new QWidget;
    m_colorView->setObjectName(QStringLiteral("displayColorView"));
    // A plain child widget does not paint its palette's Window colour unless this is set; without
    // it applyColor() would change nothing visible.
    m_colorView->setAutoFillBackground(true);
    container->addWidget(m_colorView, 1);

    // Must come before runWindow(), which returns only when the window has ended; the first colour
    // would otherwise be missing.
    applyColor();
    runWindow(over);
}

void DisplayTestController::applyColor()
{
    const auto& [name, color] = colors().at(m_index);
    // Both pointers are QPointers that turn null when the window deletes its widgets, so a later
    // call only skips the drawing.
    if (m_colorView) {
        QPalette fill = m_colorView->palette();
        fill.setColor(QPalette::Window, color);
        m_colorView->setPalette(fill);
    }
    if (m_label)
        m_label->setText(
            name + QStringLiteral(" \u2022 inspect for dead/stuck pixels, discoloration, lines, or uniformity issues"));
}

void DisplayTestController::nextColor()
{
    // Wraps round and keeps the index valid for at(): with five colours, 4 (BLACK) gives 5 % 5 = 0
    // (WHITE).
    m_index = (m_index + 1) % colors().size();
    applyColor();
}

QString DisplayTestController::verdictDetail(TestStatus status) const
{
    switch (status) {
    case TestStatus::pass:
        return QStringLiteral("Display color/uniformity test passed.");
    case TestStatus::fail:
        return QStringLiteral("Display test failed by technician.");
    default:
        return QStringLiteral("Display requires review.");
    }
}

} // namespace VarneloRecovery
