// The microphone half of AudioVerificationController: recording with a level
// meter, the judgement of the capture, and playback.
#include "testwindows/AudioVerificationController.h"

#include "testwindows/DeviceError.h"
#include "testwindows/InputLevelMeter.h"
#include "testwindows/MicrophoneErrors.h"
#include "testwindows/MicrophoneRecorder.h"
#include "testwindows/RecordingFile.h"
#include "testwindows/RecordingPlayer.h"
#include "utils/MainThreadDelivery.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <exception>

namespace VarneloRecovery {

namespace {

    constexpr int meterIntervalMs = 150;
    constexpr float lowSignalDb = -50.0f;
    // Compared with "less than", so a file of 200 bytes is rejected and one of 201 bytes passes
    // the size check.
    constexpr qint64 minimumFileSize = 201;
    constexpr double minimumDurationSeconds = 1.0;
    constexpr double meterGain = 240;
    constexpr double meterCeiling = 100;

    // Stops a timer now and deletes it later: it may be the timer whose signal is
    // being handled.
    void dropTimer(std::unique_ptr<QTimer>& timer)
    {
        if (!timer)
            return;
        // deleteLater() leaves the timer alive until the event loop gets to it, so it is stopped
        // first and cannot fire in between. release() empties the pointer, which makes a second
        // call harmless.
        timer->stop();
        timer.release()->deleteLater();
    }

    // The description of any failure of a device step.
    template <typename Step> std::optional<QString> failureOf(Step&& step)
    {
        // DeviceError is caught first so that its own description is used rather than a general
        // what() text. An empty result means the step ran through; exceptions of other types pass
        // on to the caller.
        try {
            step();
        } catch (const DeviceError& error) {
            return error.description();
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return std::nullopt;
    }

} // namespace

bool AudioVerificationController::isRecording() const
{
    // The time between asking the recorder to stop and judging the file counts as recording too,
    // so record() and play() both refuse while the file may still be written.
    return m_recorderStopping || (m_recorder && m_recorder->isRecording());
}

bool AudioVerificationController::isPlaying() const { return m_playback && m_playback->isPlaying(); }

void AudioVerificationController::record()
{
    if (m_mode != Mode::microphone || !isOpen() || isRecording())
        return;
    refreshRoute();
    // Checked before the permission, so macOS does not ask for microphone access when there is no
    // input to record from.
    if (!m_route->usableInput()) {
        m_statusLabel->setText(
            QStringLiteral("No default microphone input. Choose one in System Settings > Sound > Input."));
        return;
    }
    switch (m_environment.microphoneAuthorization()) {
    case MicrophoneAuthorization::Status::authorized:
        startRecording();
        return;
    case MicrophoneAuthorization::Status::notDetermined:
        m_statusLabel->setText(QStringLiteral("Waiting for macOS Microphone permission\u2026"));
        // The answer can come long after the question, when the technician has already closed the
        // test, so isOpen() is checked again before any widget is touched.
        deliverOnMainThread(m_environment.requestMicrophoneAccess(), this, [this](bool granted) {
            if (!isOpen())
                return;
            if (granted)
                startRecording();
            else
                microphonePermissionDenied();
        });
        return;
    case MicrophoneAuthorization::Status::denied:
    case MicrophoneAuthorization::Status::restricted:
        microphonePermissionDenied();
        return;
    }
}

void AudioVerificationController::microphonePermissionDenied()
{
    // Without access no sample can be made, so Record is disabled and Pass is withdrawn.
    m_recordButton->setEnabled(false);
    offerPass(false);
    m_statusLabel->setText(QStringLiteral(
        "Microphone access is denied. In macOS System Settings > Privacy & Security > Microphone, allow Varnelo for "
        "MAC, then reopen the test. Choose Review if access cannot be granted."));
}

void AudioVerificationController::startRecording()
{
    if (!isOpen() || m_mode != Mode::microphone)
        return;
    // The recorder and the player are released before the file is deleted, so neither still uses
    // it. This also clears the start time of an earlier recording, which updateRecording() would
    // otherwise count from.
    stopMicrophoneWork();
    deleteRecording();

    // Whatever an earlier sample earned is void from here on: the new one has to be judged by
    // judgeCapture() and played to its end before Pass is offered again.
    m_captureAccepted = false;
    m_playbackCompleted = false;
    offerPass(false);
    m_replayButton->setEnabled(false);
    m_replayButton->setText(QStringLiteral("Play Recording"));
    m_recordButton->setText(QStringLiteral("Record Again"));
    m_recordButton->setEnabled(false);
    m_refreshButton->setEnabled(false);
    m_levelMeter->setValue(0);
    // Starting at the floor lets the first meter reading above it become the peak.
    m_peakLevelDB = InputLevelMeter::floorDb;

    QString reason;
    m_recordingFile = RecordingFile::Held::create(&reason);
    if (!m_recordingFile) {
        recordingDidNotStart(reason);
        return;
    }
    // The recorder starts on its own time: what the technician sees changes now, and a
    // start that fails takes it back. The recorder reports only while it lives.
    m_recorder = m_environment.makeRecorder();
    m_recorder->record(m_recordingFile->path(), [this](const QString& failure) { recordingDidNotStart(failure); });

    m_recordRequested = m_environment.now();
    m_recorderStartedAt.reset();
    // A recorder that is already running gets the moment of the request as its start time.
    // Otherwise the time stays empty and updateRecording() fills it in once hasStarted() turns
    // true.
    if (m_recorder->hasStarted())
        m_recorderStartedAt = m_recordRequested;
    // Kept so that a start failing later can put back the sentence that the next line replaces.
    m_evidenceBeforeRecording = m_audioEvidence;
    m_audioEvidence = QStringLiteral("Microphone recording started.");
    m_statusLabel->setText(QStringLiteral("Recording\u2026 speak clearly into the selected microphone."));
    m_recordingTimer = std::make_unique<QTimer>();
    m_recordingTimer->setInterval(meterIntervalMs);
    connect(m_recordingTimer.get(), &QTimer::timeout, this, &AudioVerificationController::updateRecording);
    m_recordingTimer->start();
}

void AudioVerificationController::recordingDidNotStart(const QString& reason)
{
    dropTimer(m_recordingTimer);
    m_recorder.reset();
    m_audioEvidence = m_evidenceBeforeRecording;
    deleteRecording();
    m_statusLabel->setText(QStringLiteral("Could not record microphone sample: ") + withoutClosingStop(reason)
        + QStringLiteral(". Check the input device, permission, and try again."));
    refreshRoute();
}

// Runs at every tick of the recording timer, in two phases. Until m_recordingStarted is set it
// waits for the recorder to start and for the first sound; after that it counts down, updates the
// meter and ends the recording when the time is up.
void AudioVerificationController::updateRecording()
{
    if (!isOpen() || !m_recorder || m_recorderStopping)
        return;
    const double now = m_environment.now();
    // The five seconds count from the first sound that reached the recording.
    if (!m_recordingStarted) {
        const bool recording = m_recorder->isRecording();
        // now() counts in seconds and the limits are in milliseconds, hence the division. With a
        // limit of 3000, a recorder that started at 10.0 and has captured nothing is given up at
        // 13.0. Sound is looked at first, so a sample whose first sound shows up in that same tick
        // is still kept.
        const bool noSoundInTime
            = m_recorderStartedAt && now - *m_recorderStartedAt >= m_environment.recorderWaitLimitMs / 1000.0;
        if (recording && m_recorder->hasCapturedSound()) {
            m_recordingStarted = now;
        } else if (!recording || noSoundInTime) {
            recordingStoppedUnexpectedly();
        } else if (!m_recorderStartedAt && m_recorder->hasStarted()) {
            // From this tick on the wait for sound applies and no longer the limit for starting,
            // which runs from the request.
            m_recorderStartedAt = now;
        } else if (!m_recorderStartedAt && now - m_recordRequested >= m_environment.recorderStartLimitMs / 1000.0) {
            recordingDidNotStart(MicrophoneErrors::notRecording().description());
        }
        return;
    }
    const double elapsed = now - *m_recordingStarted;
    // Tested before the recorder's state, so a recorder found stopped once the full time has
    // passed counts as finished, not as an unexpected stop.
    if (elapsed >= m_microphoneDuration) {
        finishRecording();
        return;
    }
    if (!m_recorder->isRecording()) {
        recordingStoppedUnexpectedly();
        return;
    }
    const float power = m_recorder->averagePower();
    m_peakLevelDB = std::max(m_peakLevelDB, power);
    // Turns decibels into linear amplitude and scales it to the bar. A reading of -20 dBFS gives
    // 0.1 x 240 = 24, and anything from about -7.6 dBFS upwards reaches the ceiling of 100.
    const double level = std::min(meterCeiling, std::max(0.0, std::pow(10.0, double(power) / 20.0) * meterGain));
    m_levelMeter->setValue(int(std::lround(level)));
    m_levelLabel->setText(QString::asprintf("Input level: %.0f dBFS", double(power)));
    m_statusLabel->setText(QStringLiteral("Recording\u2026 ")
        + QString::asprintf("%.1f", std::max(0.0, m_microphoneDuration - elapsed))
        + QStringLiteral(" seconds remaining. Speak into the microphone."));
}

// The file stays, unjudged, until the next start or the end. The recorder goes: one
// that never captured would otherwise go on recording.
void AudioVerificationController::recordingStoppedUnexpectedly()
{
    // m_captureAccepted is still false from startRecording(), so play() refuses the file that
    // stays behind.
    dropTimer(m_recordingTimer);
    m_recorder.reset();
    m_statusLabel->setText(
        QStringLiteral("Recording stopped unexpectedly. Check microphone input and try Record Again."));
    refreshRoute();
}

void AudioVerificationController::finishRecording()
{
    dropTimer(m_recordingTimer);
    m_recordingStarted.reset();
    if (!m_recorder) {
        judgeCapture();
        return;
    }
    // The file is complete only once the recorder has stopped; judged then, or as it stands
    // when the recorder takes too long. The recorder reports only while it lives.
    m_recorderStopping = true;
    // Given both to the recorder and to the time limit. Whichever comes first clears
    // m_recorderStopping in judgeCapture(), so the other finds it false and the capture is not
    // judged twice. The flag is therefore set before either can call.
    const auto judge = [this] {
        if (m_recorderStopping)
            judgeCapture();
    };
    m_recorderStopLimit = std::make_unique<QTimer>();
    m_recorderStopLimit->setSingleShot(true);
    connect(m_recorderStopLimit.get(), &QTimer::timeout, this, judge);
    m_recorderStopLimit->start(m_environment.recorderWaitLimitMs);
    m_recorder->stop(judge);
}

void AudioVerificationController::judgeCapture()
{
    m_recorderStopping = false;
    dropTimer(m_recorderStopLimit);
    // Gone before the file is read: after a completed stop nothing writes to it; after
    // the wait for the stop ran out, it is judged as it stands.
    m_recorder.reset();
    // Checked only after the flag, the timer and the recorder have been cleared, so these are
    // released even when the test has closed meanwhile; the widgets are then left alone.
    if (!isOpen())
        return;

    if (!m_recordingFile || !QFileInfo::exists(m_recordingFile->path())) {
        deleteRecording();
        m_statusLabel->setText(QStringLiteral("No recording file was created. Try Record Again."));
        refreshRoute();
        return;
    }
    const RecordingFile::Facts facts = RecordingFile::inspect(m_recordingFile->path());
    std::optional<QString> failure;
    // A file of 201 bytes lasting 1.0 s passes, one lasting 0.9 s does not. Size is tested first,
    // so a tiny unreadable file is reported as an empty capture, and the MPEG-4 message is left
    // for larger files without a duration. Past these checks durationSeconds holds a value, which
    // the code below relies on.
    if (facts.size < minimumFileSize || (facts.durationSeconds && *facts.durationSeconds < minimumDurationSeconds))
        failure = MicrophoneErrors::emptyCapture().description();
    else if (!facts.durationSeconds)
        failure = QStringLiteral("The recording file holds no readable MPEG-4 audio.");
    if (failure) {
        deleteRecording();
        m_statusLabel->setText(QStringLiteral("Microphone capture cannot be played back: ")
            + withoutClosingStop(*failure) + QStringLiteral(". Record Again or choose Review."));
        refreshRoute();
        return;
    }

    m_captureAccepted = true;
    const double duration = *facts.durationSeconds;
    // A weak signal adds a warning but does not reject the sample: the technician decides by
    // listening. The peak is the highest average power seen at a timer tick, and exactly -50 dBFS
    // does not count as low.
    const bool lowSignal = m_peakLevelDB < lowSignalDb;
    m_levelLabel->setText(QStringLiteral("Recorded ") + QString::asprintf("%.1f", duration)
        + QStringLiteral("s \u2022 peak input ") + QString::asprintf("%.0f", double(m_peakLevelDB))
        + QStringLiteral(" dBFS") + (lowSignal ? QStringLiteral(" \u2022 LOW SIGNAL") : QString()));
    const QString input = m_route && m_route->inputName ? *m_route->inputName : QStringLiteral("input");
    // Becomes the opening of the verdict's detail, for example "Microphone input recorded 5.0s;
    // peak input -18 dBFS." when the route has no input name.
    m_audioEvidence = QStringLiteral("Microphone ") + input
        + QString::asprintf(" recorded %.1fs; peak input %.0f dBFS.", duration, double(m_peakLevelDB));
    // The sample can now be heard, but Pass is not offered yet; playbackFinished() does that after
    // a complete playback.
    m_replayButton->setEnabled(true);
    m_recordButton->setEnabled(true);
    m_refreshButton->setEnabled(true);
    const QString output
        = m_route && m_route->outputName ? *m_route->outputName : QStringLiteral("the default audio output");
    m_statusLabel->setText((lowSignal ? QStringLiteral("Recording completed, but little microphone signal was "
                                                       "detected. ")
                                      : QStringLiteral("Recording captured successfully. "))
        + QStringLiteral("Press Play Recording and listen through ") + output
        + QStringLiteral(". Use Record Again if you cannot hear your voice."));
}

void AudioVerificationController::deleteRecording()
{
    // Nothing happens when no file is held, so the callers need not check first.
    if (m_recordingFile)
        m_recordingFile->remove();
    m_recordingFile.reset();
}

void AudioVerificationController::play()
{
    if (!isOpen())
        return;
    if (m_mode == Mode::speaker) {
        startSpeakerTones();
        return;
    }
    // The same button starts and stops. Stopping drops the request before the player is destroyed,
    // so an end reported late is no longer current, and Pass is withdrawn because the sample was
    // not heard to its end.
    if (isPlaying()) {
        m_playbackRequest.drop();
        m_playback.reset();
        m_playbackCompleted = false;
        offerPass(false);
        m_replayButton->setText(QStringLiteral("Play Recording"));
        m_statusLabel->setText(
            QStringLiteral("Playback stopped. Press Play Recording to listen to the complete sample."));
        return;
    }
    // Only a capture that was judged and accepted is played.
    if (isRecording() || !m_recordingFile || !m_captureAccepted) {
        m_statusLabel->setText(QStringLiteral("Record a five-second sample before playing it back."));
        return;
    }

    // A fresh capture for the names; no button is enabled by it.
    m_routeRequest.drop();
    // Also guarantees that m_route holds a value for the lines below, which read it without
    // checking.
    m_route = m_environment.captureRoute();
    m_inputLabel->setText(m_route->inputDescription());
    m_outputLabel->setText(m_route->outputDescription());

    // The ticket is taken before playing starts because the callback carries a copy of it. The
    // player stays in a local variable until play() has returned without an exception, so
    // isPlaying() does not report one that failed to start.
    const LatestRequest::Ticket ticket = m_playbackRequest.start();
    std::unique_ptr<RecordingPlayer> player = m_environment.makePlayer();
    const std::optional<QString> failure = failureOf([&] {
        player->play(
            m_recordingFile->path(), [this, ticket](bool successfully) { playbackFinished(ticket, successfully); });
    });
    if (failure) {
        // The file and m_captureAccepted are left as they are, so the same sample can be tried
        // again once the output works.
        m_playbackRequest.drop();
        player.reset();
        m_playback.reset();
        m_replayButton->setText(QStringLiteral("Play Recording"));
        m_recordButton->setEnabled(true);
        offerPass(false);
        m_statusLabel->setText(QStringLiteral("Audio playback failed: ") + withoutClosingStop(*failure)
            + QStringLiteral(". Check the output device, then select Play Recording again."));
        return;
    }
    m_playback = std::move(player);
    // Cleared even if the sample was heard to its end before: a replay has to finish as well
    // before Pass comes back.
    m_playbackCompleted = false;
    offerPass(false);
    m_replayButton->setText(QStringLiteral("Stop Playback"));
    m_recordButton->setEnabled(false);
    const QString output = m_route->outputName ? *m_route->outputName : QStringLiteral("the default output");
    m_statusLabel->setText(QStringLiteral("Playing ") + QString::asprintf("%.1f", m_playback->duration())
        + QStringLiteral(" seconds through ") + output
        + QStringLiteral(". Listen for a clear voice. If you hear nothing, check the selected "
                         "output in macOS Sound settings."));
}

// The player reports only while it lives; a stopped playback's end still counts for nothing.
void AudioVerificationController::playbackFinished(LatestRequest::Ticket playback, bool successfully)
{
    // An end counts only for the playback now held. After play, stop and play again, the first
    // playback's ticket is no longer current, so its late report cannot end the second one or
    // offer Pass.
    if (!isOpen() || !m_playback || !m_playbackRequest.isCurrent(playback))
        return;
    m_playback.reset();
    m_replayButton->setText(QStringLiteral("Play Again"));
    // The input may have disappeared since the recording, so Record comes back only if the latest
    // route still has a usable one.
    m_recordButton->setEnabled(m_route && m_route->usableInput());
    m_playbackCompleted = successfully;
    offerPass(successfully);
    m_statusLabel->setText(successfully
            ? QStringLiteral(
                "Playback finished. Did you clearly hear your recorded voice? Choose Pass, Fail, or Review. "
                "Play Again or Record Again if needed.")
            : QStringLiteral("Playback was interrupted. Choose Play Again before passing the microphone test."));
}

// Ends recording and playback without judging or reporting anything. The ticket and the timers go
// before the recorder and the player, so no pending report or time limit acts on work that is
// being torn down. The recording file stays; deleting it is left to the caller.
void AudioVerificationController::stopMicrophoneWork()
{
    m_playbackRequest.drop();
    dropTimer(m_recordingTimer);
    dropTimer(m_recorderStopLimit);
    m_recorderStopping = false;
    m_recordingStarted.reset();
    m_recorder.reset();
    m_playback.reset();
}

} // namespace VarneloRecovery
