#pragma once

#include "testwindows/AudioTester.h"
#include "testwindows/DeviceError.h"

#include <functional>

// What the two ways of playing the tone sequence (Qt's output on macOS, a GStreamer pipeline
// of the program's own on Linux) share.
namespace VarneloRecovery::AudioTester {

// Makes one playing sequence reachable by its stop and by stopAll() for as long as it lives:
// a stop then calls `wake`, from any thread, so that the wait for the sequence's end looks at
// it at once.
class PlayingSequence {
public:
    PlayingSequence(ToneStop& stop, std::function<void()> wake);
    ~PlayingSequence();
    PlayingSequence(const PlayingSequence&) = delete;
    PlayingSequence& operator=(const PlayingSequence&) = delete;

    static void stopAll();

private:
    ToneStop& m_stop;
};

DeviceError bufferError();
DeviceError stoppedError();
DeviceError timedOutError();
DeviceError outputLostError();

} // namespace VarneloRecovery::AudioTester
