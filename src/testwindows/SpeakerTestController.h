#pragma once

#include "testwindows/AudioVerificationController.h"
#include "utils/LatestRequest.h"

#include <memory>

class QThreadPool;

namespace VarneloRecovery {

// The speaker test: the tone sequence plays through the default output once the window shows,
// and again at each replay, and the technician judges what was heard. Pass needs a sequence
// played to its end.
class SpeakerTestController final : public AudioVerificationController {
    Q_OBJECT
public:
    // Tone sequences are played on the given pool.
    explicit SpeakerTestController(QThreadPool& pool);
    explicit SpeakerTestController(AudioEnvironment environment);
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

    // The stop of the tone sequence now playing; none while none plays.
    std::shared_ptr<AudioTester::ToneStop> m_toneStop;
    LatestRequest m_tones;
    bool m_soundPlayedSuccessfully = false;
};

} // namespace VarneloRecovery
