#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace VarneloRecovery::Testing {

// A PulseAudio server of the tests' own, in a private runtime folder, never a
// user's: a null sink for the speakers with a source that repeats what it plays,
// a microphone that hears a steady 440 Hz tone, and a silent microphone. Qt lists
// no monitor sources, so both heard sinks are offered through remap sources.
// Starting it points this process at it; nothing else is reached. The server
// ends with this object, or with the test process.
class PrivateSoundServer {
public:
    static inline const QString sinkName = QStringLiteral("varnelo_speakers");
    static inline const QString sinkMonitorName = QStringLiteral("varnelo_speakers_heard");
    // The sine and null source modules deliver in blocks of seconds or not at all,
    // which the recorder drops; a tone played into a sink of its own arrives as a
    // live microphone would, and the same tone muted as a silent one.
    static inline const QString sineSourceName = QStringLiteral("varnelo_microphone");
    static inline const QString silentSourceName = QStringLiteral("varnelo_silence");
    static constexpr int sineFrequency = 440;
    // The sink both microphones hear: what plays into it reaches them, beside the tone.
    static inline const QString voiceSinkName = QStringLiteral("varnelo_voice");

    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the server with every device, the speakers and the tone microphone as
    // defaults, and sets this process's PulseAudio variables to reach it. Call it
    // before anything in the process uses audio. False, with the reason, when it
    // does not come up.
    bool start(QString* error, bool withMicrophones = true);
    void stop();
    // Ends the server and starts it again in the same place, as a sound server that
    // restarts; without microphones it comes back with the speakers only, and nothing
    // that hears them.
    bool restart(bool withMicrophones, QString* error);

    // Puts every device back in place, with `source` (one of the three above) as
    // the default input, also for Qt; loads them afresh only where they are not in
    // place already, and says so in `reloaded`. False when the server refused.
    bool resetDevices(const QString& source = sineSourceName, bool* reloaded = nullptr);
    // Takes the speakers (and what hears them) away, as an unplugged device.
    bool unplugSpeakers();
    // Plugs the speakers in again after unplugSpeakers(), as the default output, without
    // what hears them (resetDevices() brings that back).
    bool plugInSpeakers();
    // Silences the tone that the microphones hear, or lets it sound again.
    bool muteTone(bool muted);
    // Stops the server's process where it stands, as a sound server too busy to answer,
    // or lets it go on. A client waiting on it waits until it goes on.
    bool freeze();
    bool thaw();
    // Runs pactl against this server; true when it succeeded. `output` gets what it printed,
    // or why it did not run, either way.
    bool pactl(const QStringList& arguments, QString* output = nullptr) const;

private:
    QProcessEnvironment serverEnvironment() const;
    // The names of the sinks or sources, monitors left out, in the server's order.
    QStringList listed(const QString& what) const;

    QTemporaryDir m_dir;
    // Where the socket is: m_dir, or m_shortDir when m_dir's path cannot carry it.
    QString m_socketDir;
    std::unique_ptr<QTemporaryDir> m_shortDir;
    std::unique_ptr<QProcess> m_server;
};

} // namespace VarneloRecovery::Testing
