#pragma once

#include "testwindows/InteractiveTestController.h"
#include "testwindows/MacAudioRouteSnapshot.h"

#include <QFont>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace VarneloRecovery {

// The window the speaker and the microphone test share, 780 by 440, in this order: the title,
// the instructions, the test's own line above the playback output line, that line, the test's
// own row below it, the status line, the actions (the play button between the test's own), a
// stretch, and the verdicts with the test's own button before them. It also keeps the audio
// route the window shows and the evidence sentence that opens the detail of every verdict but
// N/A. Each test is a class of its own over it.
class AudioVerificationController : public InteractiveTestController {
    Q_OBJECT
public:
    ~AudioVerificationController() override;

public slots:
    // The play button: the speaker test replays its tones, the microphone test plays or stops
    // its recording.
    virtual void play() = 0;

protected:
    // What one test puts into the shared window; a widget left out is not shown.
    struct WindowParts {
        QString title;
        QString instructions;
        QString firstStatus;
        QString playTitle;
        QWidget* aboveOutput = nullptr;
        QWidget* belowOutput = nullptr;
        QWidget* beforePlay = nullptr;
        QWidget* afterPlay = nullptr;
        QWidget* beforeVerdicts = nullptr;
    };

    AudioVerificationController();

    // Builds the window from windowParts(), shows it and runs beginTest() once it shows.
    void start(QWidget* over) final;
    // The test's own widgets and texts; called once, before the window is built.
    virtual WindowParts windowParts() = 0;
    // The test's first step, once its window shows.
    virtual void beginTest() = 0;
    // The evidence sentence followed by the verdict's own sentence.
    QString verdictDetail(TestStatus status) const override;

    // A label that wraps its text; a button that calls `action` on this test.
    QLabel* label(const QString& text, int size, QFont::Weight weight, const char* objectName);
    template <typename Test> QPushButton* button(const QString& title, void (Test::*action)(), const char* objectName)
    {
        QPushButton* made = makeButton(title, objectName);
        connect(made, &QPushButton::clicked, static_cast<Test*>(this), action);
        return made;
    }

    // Stores the route and shows its playback output.
    void showRoute(const MacAudioRouteSnapshot& route);
    const std::optional<MacAudioRouteSnapshot>& route() const { return m_route; }

    void setStatus(const QString& text);
    QPushButton* playButton() const { return m_playButton; }
    const QString& evidence() const { return m_evidence; }
    void setEvidence(const QString& evidence) { m_evidence = evidence; }

private:
    QPushButton* makeButton(const QString& title, const char* objectName);

    QPointer<QLabel> m_statusLabel;
    QPointer<QLabel> m_outputLabel;
    QPointer<QPushButton> m_playButton;
    std::optional<MacAudioRouteSnapshot> m_route;
    QString m_evidence = QStringLiteral("No audio recorded.");
};

} // namespace VarneloRecovery
