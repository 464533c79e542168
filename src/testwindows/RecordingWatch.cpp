#include "testwindows/RecordingWatch.h"

namespace VarneloRecovery {

RecordingWatch::RecordingWatch(Limits limits, double requestedAt, bool startedAlready)
    : m_limits(limits)
    , m_requestedAt(requestedAt)
{
    if (startedAlready)
        m_startedAt = requestedAt;
}

RecordingWatch::Step RecordingWatch::look(double now, const Seen& seen)
{
    if (!m_soundArrived) {
        const bool noSoundInTime = m_startedAt && now - *m_startedAt >= m_limits.waitSeconds;
        if (seen.recording && seen.capturedSeconds > 0) {
            m_soundArrived = true;
            m_lastSoundAt = now;
            m_capturedBefore = seen.capturedSeconds;
            return Step::soundArrived;
        }
        if (!seen.recording || noSoundInTime)
            return Step::stoppedUnexpectedly;
        if (!m_startedAt && seen.started)
            m_startedAt = now;
        else if (!m_startedAt && now - m_requestedAt >= m_limits.startSeconds)
            return Step::didNotStart;
        return Step::waiting;
    }
    // The length is the input's own, counted by the recorder: a late look only ends it later.
    if (seen.capturedSeconds >= m_limits.lengthSeconds)
        return Step::complete;
    // An input that stops delivering (suspended, or a sound server that froze) ends the
    // recording once no sound has come for the wait.
    if (seen.capturedSeconds > m_capturedBefore) {
        m_capturedBefore = seen.capturedSeconds;
        m_lastSoundAt = now;
    }
    if (!seen.recording || now - m_lastSoundAt >= m_limits.waitSeconds)
        return Step::stoppedUnexpectedly;
    return Step::recording;
}

} // namespace VarneloRecovery
