#pragma once

#include "testwindows/AudioTester.h"
#include "testwindows/InteractiveTestController.h"
#include "testwindows/MacAudioRouteSnapshot.h"
#include "testwindows/MicrophoneAuthorization.h"
#include "testwindows/RecordingFile.h"
#include "utils/LatestRequest.h"

#include <QFont>
#include <QFuture>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QThreadPool;
class QTimer;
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

// The speaker and the microphone test in one window: the speaker test plays the
// tone sequence for the technician to judge; the microphone test records a sample
// and plays it back.
class AudioVerificationController final : public InteractiveTestController {
    Q_OBJECT
public:
    enum class Mode { speaker, microphone };

    // Tone sequences are played on the given pool.
    AudioVerificationController(Mode mode, bool optionalWhenAbsent, QThreadPool& pool);
    AudioVerificationController(Mode mode, bool optionalWhenAbsent, AudioEnvironment environment);
    // Stops the tones, the recorder and the player and deletes the recording.
    ~AudioVerificationController() override;

    Mode mode() const { return m_mode; }

public slots:
    void refreshDevices();
    void notApplicable();
    void record();
    void play();

protected:
    void start(QWidget* over) override;
    QString verdictDetail(TestStatus status) const override;
    // Pass needs the tones played, or the recording played back, and Pass enabled.
    bool canPass() const override;
    // Stops the tones, the recorder and the player and deletes the recording.
    void releaseDevices() override;

private:
    void beginTest();
    void refreshRoute();
    // Pass is offered once the test's evidence is in, and withdrawn while it is taken again.
    void offerPass(bool offered);
    void applyRoute(const MacAudioRouteSnapshot& route);
    void showRefreshedRoute();
    void startSpeakerTones();
    QLabel* label(const QString& text, int size, QFont::Weight weight, const char* objectName);
    QPushButton* button(const QString& title, void (AudioVerificationController::*action)(), const char* objectName);

    void stopTones();

    // Microphone recording and playback.
    void startRecording();
    void microphonePermissionDenied();
    void updateRecording();
    void recordingStoppedUnexpectedly();
    void recordingDidNotStart(const QString& reason);
    void finishRecording();
    void judgeCapture();
    void deleteRecording();
    void playbackFinished(LatestRequest::Ticket playback, bool successfully);
    bool isRecording() const;
    bool isPlaying() const;
    // Stops the timer, meter, recorder and player; the recorder writes no more.
    void stopMicrophoneWork();

    const Mode m_mode;
    const bool m_optionalWhenAbsent;
    const double m_microphoneDuration = 5.0;
    AudioEnvironment m_environment;
    QPointer<QLabel> m_statusLabel;
    QPointer<QLabel> m_inputLabel;
    QPointer<QLabel> m_outputLabel;
    QPointer<QLabel> m_levelLabel;
    QPointer<QProgressBar> m_levelMeter;
    QPointer<QPushButton> m_recordButton;
    QPointer<QPushButton> m_replayButton;
    QPointer<QPushButton> m_refreshButton;
    QPointer<QPushButton> m_notApplicableButton;
    std::optional<MacAudioRouteSnapshot> m_route;
    // The route asked of the system itself.
    LatestRequest m_routeRequest;
    std::unique_ptr<MicrophoneRecorder> m_recorder;
    // The recorder was asked to stop and its file is not judged yet.
    bool m_recorderStopping = false;
    std::unique_ptr<QTimer> m_recordingTimer;
    std::unique_ptr<QTimer> m_recorderStopLimit;
    // When record() was called, when the recorder was first seen started, and when
    // sound first reached the recording.
    double m_recordRequested = 0;
    std::optional<double> m_recorderStartedAt;
    std::optional<double> m_recordingStarted;
    float m_peakLevelDB = -160.0f;
    // Held while it exists, so that no sweep at another instance's start takes it.
    std::optional<RecordingFile::Held> m_recordingFile;
    // The file holds a capture that passed its judgement: only such a file is played.
    bool m_captureAccepted = false;
    std::unique_ptr<RecordingPlayer> m_playback;
    LatestRequest m_playbackRequest;
    bool m_playbackCompleted = false;
    // The stop of the tone sequence now playing.
    std::shared_ptr<AudioTester::ToneStop> m_toneStop;
    LatestRequest m_tones;
    bool m_speakerTestPlaying = false;
    bool m_soundPlayedSuccessfully = false;
    // What the window last offered for Pass; Pass also needs the evidence.
    bool m_passOffered = false;
    QString m_audioEvidence = QStringLiteral("No audio recorded.");
    // What the evidence was before the current recording, for a recording that does not start.
    QString m_evidenceBeforeRecording;
};

} // namespace VarneloRecovery
