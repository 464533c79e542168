#pragma once

#include "testwindows/AudioTester.h"
#include "testwindows/AudioVerificationController.h"
#include "testwindows/MacAudioRouteSnapshot.h"
#include "utils/LatestRequest.h"

#include <functional>
#include <memory>

class QThreadPool;

namespace VarneloRecovery {

// What the speaker test asks of the system. The default is the real one; tests give their own.
struct SpeakerEnvironment {
    std::function<MacAudioRouteSnapshot()> captureRoute;
    // Blocks for the length of the tone sequence and returns only when it was played; throws on
    // failure and when stopped through the ToneStop.
    std::function<void(AudioTester::ToneStop&)> playSequence;
    // Where the tone sequence is played; must outlive any sequence still playing.
    QThreadPool* pool = nullptr;

    static SpeakerEnvironment system(QThreadPool& pool);
};

// The speaker test: the tone sequence plays through the default output once the window shows,
// and again at each replay, and the technician judges what was heard. Pass needs a sequence
// played to its end.
class SpeakerTestController final : public AudioVerificationController {
    Q_OBJECT
public:
    // Tone sequences are played on the given pool.
    explicit SpeakerTestController(QThreadPool& pool);
    explicit SpeakerTestController(SpeakerEnvironment environment);
    // Stops the tones.
    ~SpeakerTestController() override;

public slots:
    // Replays the tones, unless they are playing.
    void play() override;

protected:
    WindowParts windowParts() override;
    void beginTest() override;
    bool canPass() const override { return m_soundPlayedSuccessfully; }
    void releaseDevices() override;

private:
    void startSpeakerTones();
    void stopTones();

    const SpeakerEnvironment m_environment;
    // The stop of the tone sequence now playing; none while none plays.
    std::shared_ptr<AudioTester::ToneStop> m_toneStop;
    LatestRequest m_tones;
    bool m_soundPlayedSuccessfully = false;
};

} // namespace VarneloRecovery
