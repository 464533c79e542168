/*
 * Takes a technician through recording a voice sample and listening to it, and lets Pass be chosen
 * only after a full playback. record() takes a fresh route and the permission, startRecording()
 * makes the file and the recorder, and a repeating timer then drives updateRecording(), which acts
 * on what the watch reports. The end of a sample goes through finishRecording() and
 * judgeCapture(), whose acceptance opens play(). What the buttons offer is worked out from
 * m_recorder, m_recorderStopping and m_playback, so these must be changed before the buttons are
 * updated. Answers that come late from the pool or the player are held back by request tickets.
 */
#include "testwindows/MicrophoneTestController.h"

#include "testwindows/DeviceError.h"
#include "testwindows/InputLevelMeter.h"
#include "testwindows/MicrophoneCapture.h"
#include "testwindows/MicrophoneErrors.h"
#include "testwindows/MicrophoneRecorder.h"
#include "testwindows/RecordingPlayer.h"
#include "testwindows/RecordingWatch.h"
#include "utils/MainThreadDelivery.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace VarneloRecovery {

namespace {

    // A five-second sample gets about 33 looks (5000 / 150). The same tick also notices the first
    // sound, a failure and the end, so a longer interval delays those as well as the meter.
    constexpr int meterIntervalMs = 150;

} // namespace

// The pool is used only to build the system environment; all set-up is left to the other
// constructor, which takes whatever environment it is given.
MicrophoneTestController::MicrophoneTestController(bool optionalWhenAbsent, QThreadPool& pool)
    : MicrophoneTestController(optionalWhenAbsent, MicrophoneEnvironment::system(pool))
{
}

MicrophoneTestController::MicrophoneTestController(bool optionalWhenAbsent, MicrophoneEnvironment environment)
    : m_environment(std::move(environment))
    , m_optionalWhenAbsent(optionalWhenAbsent)
{
    m_recordingTimer.setInterval(meterIntervalMs);
    connect(&m_recordingTimer, &QTimer::timeout, this, &MicrophoneTestController::updateRecording);
    // One stop needs one limit: a repeating timer would go on firing after the file was judged.
    m_recorderStopLimit.setSingleShot(true);
    connect(&m_recorderStopLimit, &QTimer::timeout, this, &MicrophoneTestController::judgeStoppedCapture);
}

// The class name is spelled out because a destructor calls its own class's version anyway; the
// base destructor could no longer reach this override, as this part of the object is gone by then.
MicrophoneTestController::~MicrophoneTestController() { MicrophoneTestController::releaseDevices(); }

void MicrophoneTestController::releaseDevices()
{
    // Dropped first, so that an answer still on its way from the pool is not applied to a test
    // that has ended. The recorder must then go before its file is deleted, or it could still be
    // writing to it.
    m_routeRequest.drop();
    stopMicrophoneWork();
    deleteRecording();
}

// The widgets are handed over in `parts`, while the members keep only QPointers to them. These
// turn null when the widgets are destroyed, which is why the route methods test them before use.
AudioVerificationController::WindowParts MicrophoneTestController::windowParts()
{
    WindowParts parts;
    parts.title = QStringLiteral("Microphone Test");
    parts.instructions = QStringLiteral("1. Connect or select a microphone.  2. Record a five-second voice sample.  "
                                        "3. Press Play Recording to hear it.  Use Record Again or Play Again as "
                                        "needed; choose Pass, Fail, or Review only after evaluating the sound.");
    parts.firstStatus = QStringLiteral("Checking for a usable microphone\u2026");
    parts.playTitle = QStringLiteral("Play Recording");

    m_inputLabel = label(QStringLiteral("Microphone: checking audio inputs\u2026"), 12, QFont::Medium, "inputLabel");
    parts.aboveOutput = m_inputLabel;

    auto* levelRow = new QWidget;
    levelRow->setObjectName(QStringLiteral("levelRow"));
    auto* level = new QHBoxLayout(levelRow);
    level->setContentsMargins(0, 0, 0, 0);
    level->setSpacing(14);
    m_levelLabel = label(QStringLiteral("Input signal: no recording yet"), 11, QFont::Normal, "levelLabel");
    m_levelLabel->setWordWrap(false);
    level->addWidget(m_levelLabel);
    m_levelMeter = new QProgressBar;
    m_levelMeter->setObjectName(QStringLiteral("levelMeter"));
    m_levelMeter->setRange(0, 100);
    m_levelMeter->setValue(0);
    m_levelMeter->setTextVisible(false);
    m_levelMeter->setFixedWidth(210);
    level->addWidget(m_levelMeter);
    level->addStretch(1);
    parts.belowOutput = levelRow;

    m_recordButton = button(QStringLiteral("Record 5 Seconds"), &MicrophoneTestController::record, "recordButton");
    // Stays off until beginTest() has set m_systemPrepared, however good the route is.
    m_recordButton->setEnabled(recordOffered());
    parts.beforePlay = m_recordButton;
    m_refreshButton
        = button(QStringLiteral("Refresh Audio Devices"), &MicrophoneTestController::refreshDevices, "refreshButton");
    parts.afterPlay = m_refreshButton;
    m_notApplicableButton = button(
        QStringLiteral("N/A \u2022 Not Installed"), &MicrophoneTestController::notApplicable, "notApplicableButton");
    // Enabled and hidden are separate questions: applyRoute() enables the button when no input is
    // usable, while the next line hides it for the whole test where N/A is not allowed.
    m_notApplicableButton->setEnabled(false);
    m_notApplicableButton->setHidden(!m_optionalWhenAbsent);
    parts.beforeVerdicts = m_notApplicableButton;
    return parts;
}

void MicrophoneTestController::beginTest()
{
    // The route first: Qt's device list may load its media backend on this thread, which the
    // readying below would hold up by loading libraries of its own meanwhile.
    refreshRoute();
    setStatus(route() && route()->usableInput()
            ? QStringLiteral("Microphone available. Press Record 5 Seconds, speak clearly, then select Play Recording.")
            : QStringLiteral(
                "No microphone input is available. Connect a USB microphone or headset, select it in macOS "
                "Sound settings, then press Refresh Audio Devices. You may select Review if unavailable."));
    // While the technician reads the window: a first start would otherwise wait on it. Record
    // is offered once it is done: loading the media framework's libraries holds the dynamic
    // loader's lock, and what a Record does at once on the main thread would wait on it.
    if (m_environment.prepareRecorder && m_environment.pool) {
        // Only the loading runs on the pool. The flag and the button are touched in the delivery,
        // on the main thread, so neither needs a lock.
        deliverOnMainThread(QtConcurrent::run(m_environment.pool, m_environment.prepareRecorder), this, [this] {
            m_systemPrepared = true;
            updateRecordButton();
        });
    } else {
        // With nothing to ready, or no pool to ready it on, Record depends on its other conditions
        // alone from here on.
        m_systemPrepared = true;
        updateRecordButton();
    }
}

// Works synchronously: record() reads route() on the very next line and counts on finding the new
// one there.
void MicrophoneTestController::refreshRoute() { applyRoute(m_environment.captureRoute()); }

// Kept apart from applyRoute() for play(), which wants current device names but must neither clear
// a refused access nor change the buttons.
void MicrophoneTestController::showMicrophoneRoute(const MacAudioRouteSnapshot& route)
{
    // An answer to a question asked of the system before this is out of date when it comes.
    m_routeRequest.drop();
    showRoute(route);
    if (m_inputLabel)
        m_inputLabel->setText(route.inputDescription());
}

void MicrophoneTestController::applyRoute(const MacAudioRouteSnapshot& route)
{
    showMicrophoneRoute(route);
    const bool usable = route.usableInput();
    const bool recording = isRecording();
    // Asked again: a refresh lets Record try once more.
    m_accessDenied = false;
    updateRecordButton();
    // A recording under way keeps N/A off even when its input vanishes, since the sample has yet
    // to end one way or another.
    if (m_notApplicableButton)
        m_notApplicableButton->setEnabled(m_optionalWhenAbsent && !usable && !recording);
    if (m_refreshButton)
        m_refreshButton->setEnabled(!recording);
    // Losing the input withdraws Pass even after a completed playback, for example when the
    // headset is unplugged and the devices are refreshed. A usable input leaves Pass as it was.
    if (!usable)
        offerPass(false);
}

void MicrophoneTestController::refreshDevices()
{
    if (!isOpen())
        return;
    // Without a way to ask the system itself, Qt's list is read on this thread and the result is
    // shown at once.
    if (!m_environment.captureRouteAfresh) {
        refreshRoute();
        showRefreshedRoute();
        return;
    }
    // Asked of the system itself, on the pool: Qt's own list can name devices of a sound
    // server that has gone, and the system may take its time to answer. Only the answer
    // to the latest question is shown, and none once a route was taken after it.
    const LatestRequest::Ticket ticket = m_routeRequest.start();
    // Pressing Record while this question is open takes a new route, which drops the ticket, so
    // the older answer cannot replace the route that the recording was started with.
    m_routeRequest.deliver(QtConcurrent::run(m_environment.pool, m_environment.captureRouteAfresh), this, ticket,
        [this](const MacAudioRouteSnapshot& route) {
            if (!isOpen())
                return;
            applyRoute(route);
            showRefreshedRoute();
        });
}

void MicrophoneTestController::showRefreshedRoute()
{
    setStatus(route() && route()->usableInput()
            ? QStringLiteral("Microphone detected. Press Record 5 Seconds, then Play Recording.")
            : QStringLiteral("No input microphone detected by CoreAudio. Connect or select an input device and "
                             "refresh; this Mac cannot record without one."));
}

// Nothing here is cached or signalled: a method that changes one of these conditions must call
// updateRecordButton() afterwards, or the button goes on showing the old answer.
bool MicrophoneTestController::recordOffered() const
{
    return isOpen() && m_systemPrepared && !m_accessDenied && route() && route()->usableInput() && !isRecording()
        && !isPlaying();
}

void MicrophoneTestController::updateRecordButton()
{
    if (m_recordButton)
        m_recordButton->setEnabled(recordOffered());
}

void MicrophoneTestController::offerPass(bool offered)
{
    // canPass() reads this flag, so it has to be set before the verdict buttons are refreshed.
    m_playbackCompleted = offered;
    refreshVerdicts();
}

void MicrophoneTestController::notApplicable()
{
    // Checked again although the button is disabled otherwise: this is a public slot, and it can
    // be called without the button.
    if (m_optionalWhenAbsent && route() && !route()->usableInput())
        finish(TestStatus::na, verdictDetail(TestStatus::na));
}

QString MicrophoneTestController::verdictDetail(TestStatus status) const
{
    if (status == TestStatus::na)
        return QStringLiteral("No microphone input installed on this Mac; "
                              "technician confirmed N/A. No hardware failure was recorded.");
    return AudioVerificationController::verdictDetail(status);
}

bool MicrophoneTestController::isRecording() const
{
    // The first half covers the gap between asking for the stop and judging the file, when the
    // recorder itself may already say it is not recording. Without it Record would be offered, and
    // a new start would delete the file before its judgement.
    return m_recorderStopping || (m_recorder && m_recorder->isRecording());
}

bool MicrophoneTestController::isPlaying() const { return m_playback && m_playback->isPlaying(); }

void MicrophoneTestController::record()
{
    if (!isOpen() || isRecording())
        return;
    // The default input may have changed since the window opened. Taking the route also clears an
    // earlier refusal, and the permission is then looked up anew below.
    refreshRoute();
    if (!route()->usableInput()) {
        setStatus(QStringLiteral("No default microphone input. Choose one in System Settings > Sound > Input."));
        return;
    }
    switch (m_environment.microphoneAuthorization()) {
    case MicrophoneAuthorization::Status::authorized:
        startRecording();
        return;
    case MicrophoneAuthorization::Status::notDetermined:
        setStatus(QStringLiteral("Waiting for macOS Microphone permission\u2026"));
        // record() returns before the user has answered, and the window may be closed in the
        // meantime, hence the second isOpen() test.
        deliverOnMainThread(m_environment.requestMicrophoneAccess(), this, [this](bool granted) {
            if (!isOpen())
                return;
            if (granted)
                startRecording();
            else
                microphonePermissionDenied();
        });
        return;
    // No request is made in either state; the technician is sent to System Settings instead.
    case MicrophoneAuthorization::Status::denied:
    case MicrophoneAuthorization::Status::restricted:
        microphonePermissionDenied();
        return;
    }
}

void MicrophoneTestController::microphonePermissionDenied()
{
    // Has to come after the route that record() took, because applyRoute() clears it. Record then
    // stays off until the next refresh.
    m_accessDenied = true;
    updateRecordButton();
    offerPass(false);
    setStatus(QStringLiteral(
        "Microphone access is denied. In macOS System Settings > Privacy & Security > Microphone, allow Varnelo for "
        "MAC, then reopen the test. Choose Review if access cannot be granted."));
}

void MicrophoneTestController::startRecording()
{
    if (!isOpen())
        return;
    // Ends an earlier recording or playback before its file goes, so that neither still has the
    // file in use when it is deleted.
    stopMicrophoneWork();
    deleteRecording();

    // From here until judgeCapture() accepts the new sample, play() refuses, even though a file
    // exists.
    m_captureAccepted = false;
    offerPass(false);
    playButton()->setEnabled(false);
    playButton()->setText(QStringLiteral("Play Recording"));
    m_recordButton->setText(QStringLiteral("Record Again"));
    // Each way out has to switch this on again: the failures do so through refreshRoute(), an
    // accepted capture in judgeCapture().
    m_refreshButton->setEnabled(false);
    m_levelMeter->setValue(0);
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
    // A failure is reported later, never from inside this call. The watch, the status and the
    // timer set up below are therefore in place before recordingDidNotStart() can undo them.
    m_recorder->record(
        m_recordingFile->path(), microphoneDuration, [this](const QString& failure) { recordingDidNotStart(failure); });

    // The environment keeps its limits in milliseconds and the watch takes seconds. Dividing by
    // 1000.0 keeps the fraction: 2500 becomes 2.5, where a whole-number division would give 2.
    m_watch.emplace(RecordingWatch::Limits { m_environment.recorderStartLimitMs / 1000.0,
                        m_environment.recorderWaitLimitMs / 1000.0, microphoneDuration },
        m_environment.now(), m_recorder->hasStarted());
    m_evidenceBeforeRecording = evidence();
    setEvidence(QStringLiteral("Microphone recording started."));
    // Nothing is recorded yet: what the technician says now would be lost.
    setStatus(startingText());
    m_recordingTimer.start();
    // Comes after the recorder exists, so that isRecording() is true and the button goes off.
    updateRecordButton();
}

QString MicrophoneTestController::startingText()
{
    return QStringLiteral("Starting the microphone\u2026 wait for \u201cRecording\u2026\u201d before you speak.");
}

void MicrophoneTestController::recordingDidNotStart(const QString& reason)
{
    m_recordingTimer.stop();
    // Must be gone before refreshRoute() below: isRecording() is then false, and Record and
    // Refresh can be enabled again.
    m_recorder.reset();
    setEvidence(m_evidenceBeforeRecording);
    deleteRecording();
    setStatus(QStringLiteral("Could not record microphone sample: ") + withoutClosingStop(reason)
        + QStringLiteral(". Check the input device, permission, and try again."));
    refreshRoute();
}

void MicrophoneTestController::updateRecording()
{
    // While the recorder is stopping, the sample's end has been decided already, and a late tick
    // must not decide it a second time.
    if (!isOpen() || !m_recorder || m_recorderStopping || !m_watch)
        return;
    // Read once per tick, so that the watch's decision and the remaining time shown below rest on
    // the same amount of sound.
    const double captured = m_recorder->capturedSeconds();
    switch (m_watch->look(m_environment.now(), { m_recorder->isRecording(), m_recorder->hasStarted(), captured })) {
    case RecordingWatch::Step::waiting:
        return;
    case RecordingWatch::Step::soundArrived:
        setStatus(QStringLiteral("Recording\u2026 speak clearly into the selected microphone."));
        return;
    case RecordingWatch::Step::stoppedUnexpectedly:
        recordingStoppedUnexpectedly();
        return;
    case RecordingWatch::Step::didNotStart:
        recordingDidNotStart(MicrophoneErrors::notRecording().description());
        return;
    case RecordingWatch::Step::complete:
        finishRecording();
        return;
    case RecordingWatch::Step::recording:
        break;
    }
    // Each call averages the sound since the previous one. It is therefore called once per tick
    // and its value shared by the peak, the meter and the label; a second call would cover almost
    // no sound.
    const float power = m_recorder->averagePower();
    // Keeps the loudest reading for the judgement: -42, -18 and -30 dBFS leave -18.
    m_peakLevelDB = std::max(m_peakLevelDB, power);
    m_levelMeter->setValue(InputLevelMeter::meterReading(power));
    m_levelLabel->setText(QString::asprintf("Input level: %.0f dBFS", double(power)));
    setStatus(QStringLiteral("Recording\u2026 ")
        + QString::asprintf("%.1f", std::max(0.0, microphoneDuration - captured))
        + QStringLiteral(" seconds remaining. Speak into the microphone."));
}

// The file stays, unjudged, until the next start or the end. The recorder goes: one
// that never captured would otherwise go on recording.
void MicrophoneTestController::recordingStoppedUnexpectedly()
{
    // m_captureAccepted is still false from the start, so play() refuses the file that is left
    // behind.
    m_recordingTimer.stop();
    m_recorder.reset();
    setStatus(QStringLiteral("Recording stopped unexpectedly. Check microphone input and try Record Again."));
    refreshRoute();
}

void MicrophoneTestController::finishRecording()
{
    m_recordingTimer.stop();
    m_watch.reset();
    if (!m_recorder) {
        judgeCapture();
        return;
    }
    // The file is complete only once the recorder has stopped; judged then, or
    // as it stands when the recorder takes too long. The recorder reports only while it lives.
    m_recorderStopping = true;
    // Bounds the wait, so that a recorder that never reports its stop cannot keep Record and
    // Refresh off for good.
    m_recorderStopLimit.start(m_environment.recorderWaitLimitMs);
    m_recorder->stop([this] { judgeStoppedCapture(); });
}

void MicrophoneTestController::judgeStoppedCapture()
{
    // Reached from the recorder's report and from the time limit. The first to arrive judges the
    // file and clears the flag, so the second does nothing.
    if (m_recorderStopping)
        judgeCapture();
}

void MicrophoneTestController::judgeCapture()
{
    // Cleared before anything below updates the buttons, which would otherwise still count this as
    // a recording.
    m_recorderStopping = false;
    m_recorderStopLimit.stop();
    // Gone before the file is read: after a completed stop nothing writes to it; after
    // the wait for the stop ran out, it is judged as it stands.
    m_recorder.reset();
    if (!isOpen())
        return;

    if (!m_recordingFile || !QFileInfo::exists(m_recordingFile->path())) {
        deleteRecording();
        setStatus(QStringLiteral("No recording file was created. Try Record Again."));
        refreshRoute();
        return;
    }
    const MicrophoneCapture capture
        = MicrophoneCapture::judge(RecordingFile::inspect(m_recordingFile->path()), m_peakLevelDB, route());
    // A rejected file is deleted, so that it cannot be played. refreshRoute() then brings back the
    // buttons that the recording had switched off.
    if (capture.failure) {
        deleteRecording();
        setStatus(QStringLiteral("Microphone capture cannot be played back: ") + withoutClosingStop(*capture.failure)
            + QStringLiteral(". Record Again or choose Review."));
        refreshRoute();
        return;
    }
    // This path takes no new route, so it enables Refresh and updates Record itself. Pass stays
    // withdrawn until the sample has been played.
    m_captureAccepted = true;
    m_levelLabel->setText(capture.levelLine);
    setEvidence(capture.evidence);
    playButton()->setEnabled(true);
    updateRecordButton();
    m_refreshButton->setEnabled(true);
    setStatus(capture.status);
}

void MicrophoneTestController::deleteRecording()
{
    // Does nothing when there is no file. The file is removed while it is still held, and the hold
    // is given up after that. Callers let go of the recorder first.
    if (m_recordingFile)
        m_recordingFile->remove();
    m_recordingFile.reset();
}

void MicrophoneTestController::play()
{
    if (!isOpen())
        return;
    if (isPlaying()) {
        // Dropped before the player goes, so that an end it still reports cannot offer Pass.
        // Stopping early withdraws Pass as well, because the sample was not heard to its end.
        m_playbackRequest.drop();
        m_playback.reset();
        offerPass(false);
        playButton()->setText(QStringLiteral("Play Recording"));
        updateRecordButton();
        setStatus(QStringLiteral("Playback stopped. Press Play Recording to listen to the complete sample."));
        return;
    }
    // Only a capture that was judged and accepted is played.
    if (isRecording() || !m_recordingFile || !m_captureAccepted) {
        setStatus(QStringLiteral("Record a five-second sample before playing it back."));
        return;
    }

    // A fresh capture for the names; no button is enabled by it.
    showMicrophoneRoute(m_environment.captureRoute());

    // Taken before the player starts, since both callbacks are tied to it: a later start or drop
    // makes them do nothing.
    const LatestRequest::Ticket ticket = m_playbackRequest.start();
    std::unique_ptr<RecordingPlayer> player = m_environment.makePlayer();
    // A failure of play() itself is returned here as its reason, while one that shows up later
    // comes through the first callback. Both end in playbackDidNotStart().
    const std::optional<QString> failure = failureOf([&] {
        player->play(m_recordingFile->path(),
            m_playbackRequest.whileLatest(ticket, [this](const QString& reason) { playbackDidNotStart(reason); }),
            m_playbackRequest.whileLatest(ticket, [this](bool successfully) { playbackFinished(successfully); }));
    });
    if (failure) {
        player.reset();
        playbackDidNotStart(*failure);
        return;
    }
    // Kept only once play() has returned without a failure. isPlaying() looks at this member, so
    // updateRecordButton() below has to follow it.
    m_playback = std::move(player);
    // Playing again takes back a Pass that an earlier playback had earned, until this one ends
    // too.
    offerPass(false);
    playButton()->setText(QStringLiteral("Stop Playback"));
    updateRecordButton();
    const QString output = route()->outputName ? *route()->outputName : QStringLiteral("the default output");
    setStatus(QStringLiteral("Playing ") + QString::asprintf("%.1f", m_playback->duration())
        + QStringLiteral(" seconds through ") + output
        + QStringLiteral(". Listen for a clear voice. If you hear nothing, check the selected "
                         "output in macOS Sound settings."));
}

void MicrophoneTestController::playbackDidNotStart(const QString& reason)
{
    // The recording and its acceptance are left alone, so Play can be tried again without a new
    // sample.
    m_playbackRequest.drop();
    m_playback.reset();
    playButton()->setText(QStringLiteral("Play Recording"));
    updateRecordButton();
    offerPass(false);
    setStatus(QStringLiteral("Audio playback failed: ") + withoutClosingStop(reason)
        + QStringLiteral(". Check the output device, then select Play Recording again."));
}

// The player reports only while it lives; a stopped playback's end still counts for nothing.
void MicrophoneTestController::playbackFinished(bool successfully)
{
    if (!isOpen() || !m_playback)
        return;
    // Let go before the button is updated, so that isPlaying() is false and Record is offered
    // again.
    m_playback.reset();
    playButton()->setText(QStringLiteral("Play Again"));
    updateRecordButton();
    // An interrupted playback passes false here, which keeps Pass off although the playback has
    // ended.
    offerPass(successfully);
    setStatus(successfully
            ? QStringLiteral(
                "Playback finished. Did you clearly hear your recorded voice? Choose Pass, Fail, or Review. "
                "Play Again or Record Again if needed.")
            : QStringLiteral("Playback was interrupted. Choose Play Again before passing the microphone test."));
}

// Can be called when nothing is running. It leaves the file and the buttons alone:
// startRecording() and releaseDevices() delete the file after it, once nothing uses it.
void MicrophoneTestController::stopMicrophoneWork()
{
    m_playbackRequest.drop();
    m_recordingTimer.stop();
    m_recorderStopLimit.stop();
    m_recorderStopping = false;
    m_watch.reset();
    m_recorder.reset();
    m_playback.reset();
}

} // namespace VarneloRecovery
