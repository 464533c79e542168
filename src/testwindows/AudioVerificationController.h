#pragma once

#include "testwindows/AudioTester.h"
#include "testwindows/InteractiveTestController.h"
#include "testwindows/MacAudioRouteSnapshot.h"
#include "testwindows/MicrophoneAuthorization.h"

#include <QFont>
#include <QFuture>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QThreadPool;
class QWidget;

namespace VarneloRecovery {

class MicrophoneRecorder;
class RecordingPlayer;

// What the audio tests ask of the system. The default is the real one; tests give
// their own.
struct AudioEnvironment {
    std::function<MacAudioRouteSnapshot()> captureRoute;
    // The route as the system itself has it, past Qt Multimedia's list, which can name
    // devices of a sound server that has gone. Waits on the system: it runs on the pool.
    // Refresh takes the route from here when given.
    std::function<MacAudioRouteSnapshot()> captureRouteAfresh;
    // Blocks for the length of the tone sequence and returns only when it was
    // played; throws on failure and when stopped through the ToneStop.
    std::function<void(AudioTester::ToneStop&)> playSequence;
    // Where the tone sequence is played and a recording starts; must outlive any
    // sequence still playing and any recording.
    QThreadPool* pool = nullptr;
    std::function<MicrophoneAuthorization::Status()> microphoneAuthorization;
    // Asks for access; the answer may come on any thread.
    std::function<QFuture<bool>()> requestMicrophoneAccess;
    std::function<std::unique_ptr<MicrophoneRecorder>()> makeRecorder;
    std::function<std::unique_ptr<RecordingPlayer>()> makePlayer;
    // A monotonic clock, in seconds.
    std::function<double()> now;
    // How long the system may take to start a recording, which a busy machine makes
    // slow (else the recording did not start).
    int recorderStartLimitMs = 60000;
    // How long a started recorder may take to capture sound (else it counts as
    // stopped), and to complete its file once stopped (else the file is judged as it
    // stands).
    int recorderWaitLimitMs = 5000;

    static AudioEnvironment system(QThreadPool& pool);
};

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

    explicit AudioVerificationController(AudioEnvironment environment);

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

    const AudioEnvironment& environment() const { return m_environment; }
    void setStatus(const QString& text);
    QPushButton* playButton() const { return m_playButton; }
    const QString& evidence() const { return m_evidence; }
    void setEvidence(const QString& evidence) { m_evidence = evidence; }

private:
    QPushButton* makeButton(const QString& title, const char* objectName);

    AudioEnvironment m_environment;
    QPointer<QLabel> m_statusLabel;
    QPointer<QLabel> m_outputLabel;
    QPointer<QPushButton> m_playButton;
    std::optional<MacAudioRouteSnapshot> m_route;
    QString m_evidence = QStringLiteral("No audio recorded.");
};

} // namespace VarneloRecovery
