#include "testwindows/AudioVerificationController.h"

#include "testwindows/DeviceError.h"
#include "testwindows/MacAudioRoute.h"
#include "testwindows/ManualTestModal.h"
#include "testwindows/MicrophoneRecorder.h"
#include "testwindows/RecordingPlayer.h"
#include "testwindows/SystemAudioDevices.h"
#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestWindowStyle.h"
#include "utils/MainThreadDelivery.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace VarneloRecovery {

AudioEnvironment AudioEnvironment::system(QThreadPool& pool)
{
    AudioEnvironment environment;
    environment.captureRoute = [] { return MacAudioRouteInspector::capture(); };
    environment.captureRouteAfresh = [] { return MacAudioRouteInspector::captureAfresh(); };
    environment.playSequence = [](AudioTester::ToneStop& stop) { AudioTester::playSequence(&stop); };
    environment.pool = &pool;
    environment.microphoneAuthorization = [] { return MicrophoneAuthorization::status(); };
    environment.requestMicrophoneAccess = [] { return MicrophoneAuthorization::requestAccess(); };
    environment.makeRecorder = [&pool] { return MicrophoneRecorder::system(pool); };
    environment.makePlayer = [] { return RecordingPlayer::system(); };
    environment.now = [] {
        static const QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return double(clock.nsecsElapsed()) / 1e9;
    };
    return environment;
}

AudioVerificationController::AudioVerificationController(Mode mode, bool optionalWhenAbsent, QThreadPool& pool)
    : AudioVerificationController(mode, optionalWhenAbsent, AudioEnvironment::system(pool))
{
}

AudioVerificationController::AudioVerificationController(
    Mode mode, bool optionalWhenAbsent, AudioEnvironment environment)
    : m_mode(mode)
    , m_optionalWhenAbsent(optionalWhenAbsent)
    , m_environment(std::move(environment))
{
}

AudioVerificationController::~AudioVerificationController() { AudioVerificationController::releaseDevices(); }

void AudioVerificationController::releaseDevices()
{
    stopTones();
    stopMicrophoneWork();
    deleteRecording();
}

QLabel* AudioVerificationController::label(const QString& text, int size, QFont::Weight weight, const char* objectName)
{
    QLabel* label = TestWindowStyle::makeLabel(text, TestWindowStyle::systemFont(size, weight), objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QPushButton* AudioVerificationController::button(
    const QString& title, void (AudioVerificationController::*action)(), const char* objectName)
{
    QPushButton* button = TestWindowStyle::makeButton(title, objectName);
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void AudioVerificationController::start(QWidget* over)
{
    const bool speaker = m_mode == Mode::speaker;
    const QString title = speaker ? QStringLiteral("Speaker Test") : QStringLiteral("Microphone Test");
    TechnicianDecisionWindow* window = makeWindow(QSize(780, 440), "audioTestWindow", title, over);

    auto* stack = new QVBoxLayout(window);
    stack->setSpacing(14);
    stack->setContentsMargins(24, 22, 24, 22);

    stack->addWidget(label(title, 22, QFont::Bold, "titleLabel"));

    const QString instructions = speaker
        ? QStringLiteral("Listen for the audio sweep and the distinct left/right channel tones. "
                         "You can replay the tones before choosing Pass, Fail, or Review.")
        : QStringLiteral("1. Connect or select a microphone.  2. Record a five-second voice sample.  "
                         "3. Press Play Recording to hear it.  Use Record Again or Play Again as needed; "
                         "choose Pass, Fail, or Review only after evaluating the sound.");
    QLabel* instructionsLabel = label(instructions, 13, QFont::Normal, "instructionsLabel");
    QPalette secondary = instructionsLabel->palette();
    secondary.setColor(QPalette::WindowText, TestWindowStyle::secondaryLabelColor(window->palette()));
    instructionsLabel->setPalette(secondary);
    stack->addWidget(instructionsLabel);

    m_inputLabel = label(QStringLiteral("Microphone: checking audio inputs\u2026"), 12, QFont::Medium, "inputLabel");
    m_inputLabel->setHidden(speaker);
    stack->addWidget(m_inputLabel);
    m_outputLabel
        = label(QStringLiteral("Playback output: checking CoreAudio\u2026"), 12, QFont::Medium, "outputLabel");
    stack->addWidget(m_outputLabel);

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
    levelRow->setHidden(speaker);
    stack->addWidget(levelRow);

    m_statusLabel = label(
        speaker ? QStringLiteral("Preparing playback\u2026") : QStringLiteral("Checking for a usable microphone\u2026"),
        13, QFont::DemiBold, "statusLabel");
    stack->addWidget(m_statusLabel);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_recordButton = button(QStringLiteral("Record 5 Seconds"), &AudioVerificationController::record, "recordButton");
    m_replayButton = button(speaker ? QStringLiteral("Replay Speaker Tones") : QStringLiteral("Play Recording"),
        &AudioVerificationController::play, "replayButton");
    m_refreshButton = button(
        QStringLiteral("Refresh Audio Devices"), &AudioVerificationController::refreshDevices, "refreshButton");
    m_recordButton->setHidden(speaker);
    m_refreshButton->setHidden(speaker);
    actions->addWidget(m_recordButton, 0, Qt::AlignVCenter);
    actions->addWidget(m_replayButton, 0, Qt::AlignVCenter);
    actions->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    stack->addLayout(actions);

    stack->addStretch(1);

    m_notApplicableButton = button(
        QStringLiteral("N/A \u2022 Not Installed"), &AudioVerificationController::notApplicable, "notApplicableButton");
    m_notApplicableButton->setHidden(speaker || !m_optionalWhenAbsent);
    QHBoxLayout* decisions = makeVerdictRow({}, { m_notApplicableButton.data() });
    decisions->setSpacing(12);
    stack->addLayout(decisions);

    m_recordButton->setEnabled(false);
    m_replayButton->setEnabled(false);
    m_notApplicableButton->setEnabled(false);

    ManualTestModal::schedule([self = QPointer<AudioVerificationController>(this)] {
        if (self)
            self->beginTest();
    });
    runWindow(over);
}

void AudioVerificationController::beginTest()
{
    if (!isOpen())
        return;
    refreshRoute();
    if (m_mode == Mode::speaker) {
        startSpeakerTones();
        return;
    }
    m_statusLabel->setText(m_route && m_route->usableInput()
            ? QStringLiteral("Microphone available. Press Record 5 Seconds, speak clearly, then select Play Recording.")
            : QStringLiteral(
                "No microphone input is available. Connect a USB microphone or headset, select it in macOS "
                "Sound settings, then press Refresh Audio Devices. You may select Review if unavailable."));
}

void AudioVerificationController::refreshRoute() { applyRoute(m_environment.captureRoute()); }

void AudioVerificationController::applyRoute(const MacAudioRouteSnapshot& route)
{
    // An answer to a question asked of the system before this is out of date when it comes.
    m_routeRequest.drop();
    m_route = route;
    if (m_inputLabel)
        m_inputLabel->setText(m_route->inputDescription());
    if (m_outputLabel)
        m_outputLabel->setText(m_route->outputDescription());

    const bool microphone = m_mode == Mode::microphone;
    const bool usable = m_route->usableInput();
    const bool recording = isRecording();
    const bool playing = isPlaying();
    if (m_recordButton)
        m_recordButton->setEnabled(microphone && usable && !recording && !playing);
    if (m_notApplicableButton)
        m_notApplicableButton->setEnabled(m_optionalWhenAbsent && microphone && !usable && !recording);
    if (m_refreshButton)
        m_refreshButton->setEnabled(!recording);
    if (microphone && !usable)
        offerPass(false);
}

void AudioVerificationController::refreshDevices()
{
    if (!isOpen())
        return;
    if (!m_environment.captureRouteAfresh) {
        refreshRoute();
        showRefreshedRoute();
        return;
    }
    // Asked of the system itself, on the pool: Qt's own list can name devices of a sound
    // server that has gone, and the system may take its time to answer. Only the answer
    // to the latest question is shown, and none once a route was taken after it.
    const LatestRequest::Ticket ticket = m_routeRequest.start();
    deliverOnMainThread(QtConcurrent::run(m_environment.pool, m_environment.captureRouteAfresh), this,
        [this, ticket](const MacAudioRouteSnapshot& route) {
            if (!isOpen() || !m_routeRequest.isCurrent(ticket))
                return;
            applyRoute(route);
            showRefreshedRoute();
        });
}

void AudioVerificationController::showRefreshedRoute()
{
    if (m_mode == Mode::microphone) {
        m_statusLabel->setText(m_route && m_route->usableInput()
                ? QStringLiteral("Microphone detected. Press Record 5 Seconds, then Play Recording.")
                : QStringLiteral("No input microphone detected by CoreAudio. Connect or select an input device and "
                                 "refresh; this Mac cannot record without one."));
    }
}

void AudioVerificationController::startSpeakerTones()
{
    if (!isOpen() || m_speakerTestPlaying)
        return;
    m_speakerTestPlaying = true;
    m_soundPlayedSuccessfully = false;
    offerPass(false);
    m_replayButton->setEnabled(false);
    m_statusLabel->setText(QStringLiteral("Playing audio sweep, then left and right channel tones\u2026"));

    // The sequence blocks its worker for its whole length and touches nothing of
    // this controller; it reports back through the main thread only, and a report
    // that finds the controller gone or the test over is dropped. The end of the
    // test stops it through its ToneStop.
    auto stop = std::make_shared<AudioTester::ToneStop>();
    m_toneStop = stop;
    const LatestRequest::Ticket ticket = m_tones.start();
    std::function<void(AudioTester::ToneStop&)> playSequence = m_environment.playSequence;
    auto played = QtConcurrent::run(m_environment.pool, [playSequence, stop]() -> std::optional<QString> {
        try {
            playSequence(*stop);
        } catch (const DeviceError& error) {
            return error.description();
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        } catch (...) {
            return QStringLiteral("Unknown audio error.");
        }
        return std::nullopt;
    });
    deliverOnMainThread(std::move(played), this, [this, ticket](const std::optional<QString>& failure) {
        if (!isOpen() || !m_tones.isCurrent(ticket))
            return;
        m_toneStop.reset();
        m_speakerTestPlaying = false;
        m_replayButton->setEnabled(true);
        if (failure) {
            m_statusLabel->setText(QStringLiteral("Speaker test could not play: ") + withoutClosingStop(*failure)
                + QStringLiteral(". Replay or choose Review."));
            m_audioEvidence = QStringLiteral("Speaker playback error: ") + asSentence(*failure);
            return;
        }
        m_soundPlayedSuccessfully = true;
        offerPass(true);
        const QString output
            = m_route && m_route->outputName ? *m_route->outputName : QStringLiteral("the default output");
        m_statusLabel->setText(QStringLiteral("Tone playback finished through ") + output
            + QStringLiteral(". Did you hear the full sweep and distinct left/right "
                             "tones? Replay if needed."));
        m_audioEvidence = QStringLiteral("Completed audio sweep and stereo channel tones.");
    });
}

void AudioVerificationController::stopTones()
{
    m_tones.drop();
    if (std::shared_ptr<AudioTester::ToneStop> stop = std::exchange(m_toneStop, {}))
        stop->request();
}

bool AudioVerificationController::canPass() const
{
    const bool evidence = m_mode == Mode::microphone ? m_playbackCompleted : m_soundPlayedSuccessfully;
    return evidence && m_passOffered;
}

void AudioVerificationController::offerPass(bool offered)
{
    m_passOffered = offered;
    refreshVerdicts();
}

void AudioVerificationController::notApplicable()
{
    if (m_mode == Mode::microphone && m_optionalWhenAbsent && m_route && !m_route->usableInput())
        finish(TestStatus::na, verdictDetail(TestStatus::na));
}

QString AudioVerificationController::verdictDetail(TestStatus status) const
{
    switch (status) {
    case TestStatus::pass:
        return m_audioEvidence + QStringLiteral(" Playback completed; technician confirmed PASS.");
    case TestStatus::fail:
        return m_audioEvidence + QStringLiteral(" Technician marked FAIL.");
    case TestStatus::na:
        return QStringLiteral("No microphone input installed on this Mac; "
                              "technician confirmed N/A. No hardware failure was recorded.");
    default:
        return m_audioEvidence + QStringLiteral(" Technician selected REVIEW; audio not certified.");
    }
}

} // namespace VarneloRecovery
