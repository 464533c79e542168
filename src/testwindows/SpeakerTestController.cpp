/*
 * Plays the tone sequence on a worker and turns its outcome into status, evidence and the right to
 * choose Pass. beginTest() and play() both lead to startSpeakerTones(), which hands the worker a
 * shared ToneStop and has the result delivered back under a ticket. A set m_toneStop marks a
 * sequence as running, so a second start is ignored until the delivery clears it. stopTones()
 * drops the delivery and asks the worker to stop.
 */
#include "testwindows/SpeakerTestController.h"

#include "testwindows/DeviceError.h"
#include "testwindows/MacAudioRoute.h"
#include "utils/MainThreadDelivery.h"

#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace VarneloRecovery {

SpeakerEnvironment SpeakerEnvironment::system(QThreadPool& pool)
{
    SpeakerEnvironment environment;
    environment.captureRoute = [] { return MacAudioRouteInspector::capture(); };
    environment.playSequence = [](AudioTester::ToneStop& stop) { AudioTester::playSequence(&stop); };
    environment.pool = &pool;
    return environment;
}

SpeakerTestController::SpeakerTestController(QThreadPool& pool)
    : SpeakerTestController(SpeakerEnvironment::system(pool))
{
}

SpeakerTestController::SpeakerTestController(SpeakerEnvironment environment)
    : m_environment(std::move(environment))
{
}

// Called here because the base destructor can no longer reach this class's override.
SpeakerTestController::~SpeakerTestController() { SpeakerTestController::releaseDevices(); }

AudioVerificationController::WindowParts SpeakerTestController::windowParts()
{
    WindowParts parts;
    parts.title = QStringLiteral("Speaker Test");
    parts.instructions = QStringLiteral("Listen for the audio sweep and the distinct left/right channel tones. "
                                        "You can replay the tones before choosing Pass, Fail, or Review.");
    parts.firstStatus = QStringLiteral("Preparing playback\u2026");
    parts.playTitle = QStringLiteral("Replay Speaker Tones");
    return parts;
}

void SpeakerTestController::beginTest()
{
    // The route is shown before the tones start; its output name is used again in the closing
    // status.
    showRoute(m_environment.captureRoute());
    startSpeakerTones();
}

void SpeakerTestController::play() { startSpeakerTones(); }

void SpeakerTestController::startSpeakerTones()
{
    if (!isOpen() || m_toneStop)
        return;
    // A replay withdraws an earlier success, so canPass() is false until this run has also
    // finished.
    m_soundPlayedSuccessfully = false;
    refreshVerdicts();
    playButton()->setEnabled(false);
    setStatus(QStringLiteral("Playing audio sweep, then left and right channel tones\u2026"));

    // The sequence blocks its worker for its whole length and touches nothing of this
    // controller. The end of the test stops it through its ToneStop, and drops its report.
    auto stop = std::make_shared<AudioTester::ToneStop>();
    // Shared with the worker, which may still be using it after this controller is gone.
    m_toneStop = stop;
    const LatestRequest::Ticket ticket = m_tones.start();
    // The function and the stop are captured by value, without `this`, for the same reason.
    auto played = QtConcurrent::run(
        m_environment.pool, [playSequence = m_environment.playSequence, stop]() -> std::optional<QString> {
            try {
                // A stopped or failed sequence throws; failureOf() gives that as text, and the
                // catch covers what gets past it. An empty optional means played to the end.
                return failureOf([&] { playSequence(*stop); });
            } catch (...) {
                return QStringLiteral("Unknown audio error.");
            }
        });
    m_tones.deliver(std::move(played), this, ticket, [this](const std::optional<QString>& failure) {
        if (!isOpen())
            return;
        // Cleared on failure too, or no replay could start.
        m_toneStop.reset();
        playButton()->setEnabled(true);
        // Returns with m_soundPlayedSuccessfully still false, so a failed run never allows Pass.
        if (failure) {
            setStatus(QStringLiteral("Speaker test could not play: ") + withoutClosingStop(*failure)
                + QStringLiteral(". Replay or choose Review."));
            setEvidence(QStringLiteral("Speaker playback error: ") + asSentence(*failure));
            return;
        }
        m_soundPlayedSuccessfully = true;
        refreshVerdicts();
        const QString output
            = route() && route()->outputName ? *route()->outputName : QStringLiteral("the default output");
        setStatus(QStringLiteral("Tone playback finished through ") + output
            + QStringLiteral(". Did you hear the full sweep and distinct left/right "
                             "tones? Replay if needed."));
        setEvidence(QStringLiteral("Completed audio sweep and stereo channel tones."));
    });
}

void SpeakerTestController::releaseDevices() { stopTones(); }

void SpeakerTestController::stopTones()
{
    // A stopped sequence ends as a failure, and its report is dropped so that it does not show as
    // a playback error.
    m_tones.drop();
    // The exchange empties m_toneStop, so a further call, such as the destructor's after
    // releaseDevices(), requests nothing.
    if (std::shared_ptr<AudioTester::ToneStop> stop = std::exchange(m_toneStop, {}))
        stop->request();
}

} // namespace VarneloRecovery
