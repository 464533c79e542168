#pragma once

#include "testwindows/MacAudioRouteSnapshot.h"
#include "testwindows/TestCompletion.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QThreadPool;
class QWidget;

namespace VarneloRecovery {

class TechnicianDecisionWindow;

// What the audio tests ask of the system. The default is the real one; tests give
// their own.
struct AudioEnvironment {
    std::function<MacAudioRouteSnapshot()> captureRoute;
    // Blocks for the length of the tone sequence; throws on failure.
    std::function<void()> playSequence;
    // Where the tone sequence is played; must outlive any sequence still playing.
    QThreadPool* pool = nullptr;

    static AudioEnvironment system(QThreadPool& pool);
};

// The speaker and the microphone test in one window: the speaker test plays the
// tone sequence for the technician to judge; the microphone test records a sample
// and plays it back.
class AudioVerificationController final : public QObject {
    Q_OBJECT
public:
    enum class Mode { speaker, microphone };

    // Tone sequences are played on the given pool.
    AudioVerificationController(Mode mode, bool optionalWhenAbsent, QThreadPool& pool);
    AudioVerificationController(Mode mode, bool optionalWhenAbsent, AudioEnvironment environment);
    ~AudioVerificationController() override;

    // Shows the test window modally over the parent and returns when it has ended.
    // The completion is called once, later, on the main thread.
    void present(QWidget* over, TestCompletion completion);

    Mode mode() const { return m_mode; }
    TechnicianDecisionWindow* testWindow() const { return m_testWindow.get(); }

public slots:
    void refreshDevices();
    void pass();
    void fail();
    void review();
    void notApplicable();
    void record();
    void play();

private:
    void beginTest();
    void refreshRoute();
    void startSpeakerTones();
    void finish(TestStatus status);
    QLabel* label(const QString& text, int size, QFont::Weight weight, const char* objectName);
    QPushButton* button(const QString& title, void (AudioVerificationController::*action)(), const char* objectName);

    // Microphone recording and playback. Until they exist nothing records or plays,
    // so the microphone test can end only with Fail, Review or N/A.
    bool isRecording() const;
    bool isPlaying() const;
    void stopMicrophoneWork();
    void deleteRecording();

    const Mode m_mode;
    const bool m_optionalWhenAbsent;
    const double m_microphoneDuration = 5.0;
    AudioEnvironment m_environment;
    TestCompletion m_completion;
    std::unique_ptr<TechnicianDecisionWindow> m_testWindow;
    QPointer<QLabel> m_statusLabel;
    QPointer<QLabel> m_inputLabel;
    QPointer<QLabel> m_outputLabel;
    QPointer<QLabel> m_levelLabel;
    QPointer<QProgressBar> m_levelMeter;
    QPointer<QPushButton> m_recordButton;
    QPointer<QPushButton> m_replayButton;
    QPointer<QPushButton> m_refreshButton;
    QPointer<QPushButton> m_passButton;
    QPointer<QPushButton> m_failButton;
    QPointer<QPushButton> m_reviewButton;
    QPointer<QPushButton> m_notApplicableButton;
    std::optional<MacAudioRouteSnapshot> m_route;
    bool m_playbackCompleted = false;
    bool m_speakerTestPlaying = false;
    bool m_soundPlayedSuccessfully = false;
    QString m_audioEvidence = QStringLiteral("No audio recorded.");
};

} // namespace VarneloRecovery
