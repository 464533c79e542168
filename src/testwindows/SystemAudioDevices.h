#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace VarneloRecovery {

// The audio devices as the system itself lists them at the moment it is asked.
struct SystemAudioDevices {
    struct Device {
        QByteArray id;
        QString name;
    };

    std::optional<Device> defaultInput;
    std::optional<Device> defaultOutput;
    // Every microphone; the system's own listeners to its outputs are left out.
    QList<Device> inputs;
    // Every output.
    QList<Device> outputs;

    // Asks afresh, every time: on Linux the sound server itself, as Qt Multimedia 6.4
    // goes on listing the devices of a sound server that has restarted without them;
    // on macOS Qt's list, which follows the system. Never fails: what cannot be read is
    // absent or empty. Waits on the sound server, however long it takes to answer:
    // never call it on the main thread.
    static SystemAudioDevices read();

    // The device through which Qt Multimedia plays to the system's default output: the
    // one it lists under that output's id, else its own default. As read(), never on
    // the main thread.
    static QAudioDevice defaultAudioOutput();

    // Keeps the sound server's devices out of the device monitor that Qt Multimedia 6.4 starts
    // on Linux with its first player or camera. That monitor keeps only cameras, yet drops a
    // reference it never took for every other device that goes away while it runs: each sound
    // device unplugged after a playback was freed while GStreamer still held it. Qt takes its
    // audio devices from the sound server directly and read() connects on its own, so nothing
    // needs the sound server in that monitor. Call it before Qt Multimedia plays or opens a
    // camera; later calls do nothing. Main thread.
    static void keepFromQtDeviceMonitor();

    // On a machine without a sound server Qt Multimedia's sound server backend prints
    // "PulseAudioService: pa_context_connect() failed" (an uncategorised warning) for each
    // sound window, which says itself that there is no sound device. Keeps that one line
    // out; every other message goes on to the handler that was there before. Later calls
    // do nothing.
    static void quietMissingServerWarning();
};

} // namespace VarneloRecovery
