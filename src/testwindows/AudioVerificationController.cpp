/*
 * Builds and updates the window that the audio tests share. start() asks the concrete test for its
 * parts, stacks them in a fixed order, queues the test's first step and then runs the window. The
 * labels and the play button are held through QPointer, so setStatus() and showRoute() leave a
 * label alone once it has been destroyed. The evidence sentence kept here opens the text that
 * verdictDetail() returns.
 */
#include "testwindows/AudioVerificationController.h"

#include "testwindows/ManualTestModal.h"
#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestWindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace VarneloRecovery {

AudioVerificationController::AudioVerificationController() = default;

AudioVerificationController::~AudioVerificationController() = default;

QLabel* AudioVerificationController::label(const QString& text, int size, QFont::Weight weight, const char* objectName)
{
    QLabel* label = TestWindowStyle::makeLabel(text, TestWindowStyle::systemFont(size, weight), objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The half of button() that needs no template: it makes the widget, and the template connects its
// click to the concrete test's method.
QPushButton* AudioVerificationController::makeButton(const QString& title, const char* objectName)
{
    return TestWindowStyle::makeButton(title, objectName);
}

void AudioVerificationController::start(QWidget* over)
{
    const WindowParts parts = windowParts();
    TechnicianDecisionWindow* window = makeWindow(QSize(780, 440), "audioTestWindow", parts.title, over);

    auto* stack = new QVBoxLayout(window);
    stack->setSpacing(14);
    stack->setContentsMargins(24, 22, 24, 22);
    // A part the test left null is skipped, so the parts after it move up without a gap.
    const auto add = [stack](QWidget* widget) {
        if (widget)
            stack->addWidget(widget);
    };

    add(label(parts.title, 22, QFont::Bold, "titleLabel"));
    QLabel* instructions = label(parts.instructions, 13, QFont::Normal, "instructionsLabel");
    QPalette secondary = instructions->palette();
    secondary.setColor(QPalette::WindowText, TestWindowStyle::secondaryLabelColor(window->palette()));
    instructions->setPalette(secondary);
    add(instructions);
    add(parts.aboveOutput);
    m_outputLabel
        = label(QStringLiteral("Playback output: checking CoreAudio\u2026"), 12, QFont::Medium, "outputLabel");
    add(m_outputLabel);
    add(parts.belowOutput);
    m_statusLabel = label(parts.firstStatus, 13, QFont::DemiBold, "statusLabel");
    add(m_statusLabel);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    // The shared code does not enable it again; the concrete test decides when, through
    // playButton().
    m_playButton = button(parts.playTitle, &AudioVerificationController::play, "replayButton");
    m_playButton->setEnabled(false);
    for (QWidget* action : { parts.beforePlay, static_cast<QWidget*>(m_playButton.data()), parts.afterPlay }) {
        if (action)
            actions->addWidget(action, 0, Qt::AlignVCenter);
    }
    actions->addStretch(1);
    stack->addLayout(actions);

    stack->addStretch(1);

    QList<QWidget*> beforeVerdicts;
    if (parts.beforeVerdicts)
        beforeVerdicts.append(parts.beforeVerdicts);
    QHBoxLayout* decisions = makeVerdictRow({}, beforeVerdicts);
    decisions->setSpacing(12);
    stack->addLayout(decisions);

    // Queued before runWindow(), so the step is already waiting when the window comes up. By the
    // time it runs the test may be gone or closed: the QPointer covers the first case, isOpen()
    // the second.
    ManualTestModal::schedule([self = QPointer<AudioVerificationController>(this)] {
        if (self && self->isOpen())
            self->beginTest();
    });
    runWindow(over);
}

void AudioVerificationController::showRoute(const MacAudioRouteSnapshot& route)
{
    m_route = route;
    if (m_outputLabel)
        m_outputLabel->setText(route.outputDescription());
}

void AudioVerificationController::setStatus(const QString& text)
{
    if (m_statusLabel)
        m_statusLabel->setText(text);
}

// Each ending starts with a space, so the evidence must be a complete sentence: "No audio
// recorded." becomes "No audio recorded. Technician marked FAIL."
QString AudioVerificationController::verdictDetail(TestStatus status) const
{
    switch (status) {
    case TestStatus::pass:
        return m_evidence + QStringLiteral(" Playback completed; technician confirmed PASS.");
    case TestStatus::fail:
        return m_evidence + QStringLiteral(" Technician marked FAIL.");
    default:
        return m_evidence + QStringLiteral(" Technician selected REVIEW; audio not certified.");
    }
}

} // namespace VarneloRecovery
