#pragma once

#include "testwindows/AudioVerificationController.h"
#include "testwindows/MicrophoneEnvironment.h"
#include "testwindows/RecordingFile.h"
#include "testwindows/RecordingWatch.h"
#include "utils/LatestRequest.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QThreadPool;

namespace VarneloRecovery {

class MicrophoneRecorder;
class RecordingPlayer;

// The microphone test: the technician records a five-second sample from the default input,
// watching its level, and plays it back through the default output. A capture too small or too
// short is rejected; Pass needs the recording played back to its end. Without a usable input the
// test may end as N/A where that is allowed.
class MicrophoneTestController final : public AudioVerificationController {
    Q_OBJECT
public:
    // N/A is offered when `optionalWhenAbsent` and no microphone is usable. A recording starts
    // on the given pool.
    MicrophoneTestController(bool optionalWhenAbsent, QThreadPool& pool);
    MicrophoneTestController(bool optionalWhenAbsent, MicrophoneEnvironment environment);
    // Stops the recorder and the player and deletes the recording.
    ~MicrophoneTestController() override;

public slots:
    // Asks the system for its devices afresh and says whether a microphone can be used.
    void refreshDevices();
    void notApplicable();
    void record();
    // Plays the accepted recording, or stops the playback under way.
    void play() override;

protected:
    WindowParts windowParts() override;
    void beginTest() override;
    QString verdictDetail(TestStatus status) const override;
    bool canPass() const override { return m_playbackCompleted; }
    // Stops the recorder and the player and deletes the recording.
    void releaseDevices() override;

private:
    // Takes the route from Qt's list now and applies it.
    void refreshRoute();
    // Shows the route and enables what it allows; a route asked of the system before this no
    // longer counts.
    void applyRoute(const MacAudioRouteSnapshot& route);
    // Shows the route, the microphone line included.
    void showMicrophoneRoute(const MacAudioRouteSnapshot& route);
    void showRefreshedRoute();
    // Pass is offered once the recording has been played to its end, and withdrawn otherwise.
    void offerPass(bool offered);
    // Record's one rule: offered while the test is open, the system is readied, access was not
    // refused since the last route, the route has a usable microphone, and nothing records or
    // plays.
    bool recordOffered() const;
    void updateRecordButton();

    void startRecording();
    // What the window says from Record until the first sound reaches the recording.
    static QString startingText();
    void microphonePermissionDenied();
    void updateRecording();
    void recordingStoppedUnexpectedly();
    void recordingDidNotStart(const QString& reason);
    void finishRecording();
    // Judges the capture once the recorder has stopped, or as it stands once it took too long.
    void judgeStoppedCapture();
    void judgeCapture();
    void deleteRecording();
    void playbackDidNotStart(const QString& reason);
    void playbackFinished(bool successfully);
    bool isRecording() const;
    bool isPlaying() const;
    // Stops the timer, meter, recorder and player; the recorder writes no more.
    void stopMicrophoneWork();

    static constexpr double microphoneDuration = 5.0;

    const MicrophoneEnvironment m_environment;
    const bool m_optionalWhenAbsent;
    QPointer<QLabel> m_inputLabel;
    QPointer<QLabel> m_levelLabel;
    QPointer<QProgressBar> m_levelMeter;
    QPointer<QPushButton> m_recordButton;
    QPointer<QPushButton> m_refreshButton;
    QPointer<QPushButton> m_notApplicableButton;
    // The route asked of the system itself.
    LatestRequest m_routeRequest;
    // What the first recording and playback load has been loaded.
    bool m_systemPrepared = false;
    // Access to the microphone was refused, and no route was taken since.
    bool m_accessDenied = false;
    std::unique_ptr<MicrophoneRecorder> m_recorder;
    // The recorder was asked to stop and its file is not judged yet.
    bool m_recorderStopping = false;
    QTimer m_recordingTimer;
    QTimer m_recorderStopLimit;
    // The recording under way, from record() until it is judged or ends otherwise.
    std::optional<RecordingWatch> m_watch;
    float m_peakLevelDB = -160.0f;
    // Held while it exists, so that no sweep at another instance's start takes it.
    std::optional<RecordingFile::Held> m_recordingFile;
    // The file holds a capture that passed its judgement: only such a file is played.
    bool m_captureAccepted = false;
    std::unique_ptr<RecordingPlayer> m_playback;
    LatestRequest m_playbackRequest;
    // The current recording was played to its end, and nothing has taken Pass away since.
    bool m_playbackCompleted = false;
    // What the evidence was before the current recording, for a recording that does not start.
    QString m_evidenceBeforeRecording;
};

} // namespace VarneloRecovery
