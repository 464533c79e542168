/*
 * Runs a pulseaudio process in a private folder and gives this process the variables that lead to
 * it. start() writes the client configuration, picks a folder for the socket, passes the device
 * modules on the command line, polls until pactl gets an answer, chooses the defaults and only
 * then changes this process's environment. Later device changes are pactl commands against the
 * running server. deviceModules() is the table behind both: start() loads it, and resetDevices()
 * compares the server's lists with it. The commands block the calling thread until pactl ends or
 * patience runs out.
 */
#include "PrivateSoundServer.h"
#include "Patience.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <sys/prctl.h>
#include <sys/un.h>

namespace VarneloRecovery::Testing {

namespace {

    QString socketPath(const QString& dir) { return dir + QStringLiteral("/native"); }

    // Clients read the server's address as a list split at white space, the server's module
    // arguments end at white space or a quote, and a socket's path holds at most 107 bytes.
    bool holdsSocket(const QString& dir)
    {
        const QByteArray path = QFile::encodeName(socketPath(dir));
        // Strictly less keeps a byte for the closing null. With 108 bytes in sun_path and 7 in
        // "/native", a folder of 100 bytes fits and one of 101 does not.
        return path.size() < qsizetype(sizeof(sockaddr_un::sun_path))
            && std::none_of(path.begin(), path.end(), [](char c) {
                   // The cast matters for bytes above 127, which a signed char would hand to
                   // isspace() as negative numbers, outside its domain.
                   return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '\\';
               });
    }

    // The module's name and arguments stay apart because pactl takes and lists them apart; line()
    // joins them for the server's -L option.
    struct DeviceModule {
        // The source it makes, if it is one of the microphones or the heard speakers.
        QString source;
        QString module;
        QString arguments;

        QString line() const { return module + QLatin1Char(' ') + arguments; }
    };

    // Loaded in this order. Qt 6.4 takes the first sink and the first source listed as
    // the defaults, whatever the server says, so the speakers come first and the chosen
    // microphone is moved before the other sources.
    QList<DeviceModule> deviceModules(const QString& firstSource, bool withMicrophones = true)
    {
        using S = PrivateSoundServer;
        QList<DeviceModule> sources = {
            { S::sineSourceName, QStringLiteral("module-remap-source"),
                QStringLiteral("source_name=%1 master=%2.monitor").arg(S::sineSourceName, S::voiceSinkName) },
            { S::silentSourceName, QStringLiteral("module-remap-source"),
                QStringLiteral("source_name=%1 master=%2.monitor").arg(S::silentSourceName, S::voiceSinkName) },
            { S::sinkMonitorName, QStringLiteral("module-remap-source"),
                QStringLiteral("source_name=%1 master=%2.monitor").arg(S::sinkMonitorName, S::sinkName) },
        };
        // Moves the chosen source to the front and keeps the others' order: silence chosen gives
        // silence, microphone, heard speakers. A name that matches none changes nothing.
        std::stable_partition(
            sources.begin(), sources.end(), [&](const DeviceModule& device) { return device.source == firstSource; });
        if (!withMicrophones)
            return { { {}, QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + S::sinkName } };
        // Sinks come before the modules that name them as sink or master, which could not load
        // without them.
        return QList<DeviceModule> {
            { {}, QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + S::sinkName },
            { {}, QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + S::voiceSinkName },
            { {}, QStringLiteral("module-sine"),
                QStringLiteral("sink=%1 frequency=%2").arg(S::voiceSinkName).arg(S::sineFrequency) },
        }
        + sources;
    }

} // namespace

PrivateSoundServer::PrivateSoundServer() = default;

// The folders are members and go after this body, so the server has ended before its files are
// removed.
PrivateSoundServer::~PrivateSoundServer() { stop(); }

// Starts from an empty environment, so no PulseAudio variable of the caller leaks in. start() has
// to choose m_socketDir first, since the server's address is built from it.
QProcessEnvironment PrivateSoundServer::serverEnvironment() const
{
    const QString dir = m_dir.path();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    // Everything the server and pactl would read or write lives in the private folder.
    environment.insert(QStringLiteral("HOME"), dir);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/pulse"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    environment.insert(QStringLiteral("PULSE_COOKIE"), dir + QStringLiteral("/cookie"));
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), dir + QStringLiteral("/client.conf"));
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socketPath(m_socketDir));
    return environment;
}

// Each early return leaves the reason in error, which must not be null. Once the process runs, a
// failure also stops it, so a false return leaves no server behind.
bool PrivateSoundServer::start(QString* error, bool withMicrophones)
{
    const QString dir = m_dir.path();
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no private folder for the sound server: ") + m_dir.errorString();
        return false;
    }
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A client that loses this server must not start one of its own elsewhere.
    QFile clientConfig(dir + QStringLiteral("/client.conf"));
    if (!clientConfig.open(QIODevice::WriteOnly) || clientConfig.write("autospawn = no\n") < 0) {
        *error = QStringLiteral("cannot write the client configuration: ") + clientConfig.errorString();
        return false;
    }
    clientConfig.close();
    // A TMPDIR with a space in it, or a long one, keeps everything but the socket.
    if (m_socketDir.isEmpty()) {
        // Chosen once: restart() finds m_socketDir set and comes back at the address that clients
        // already hold.
        if (holdsSocket(dir)) {
            m_socketDir = dir;
        } else {
            m_shortDir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/varnelo-sound-XXXXXX"));
            if (!m_shortDir->isValid() || !holdsSocket(m_shortDir->path())) {
                *error = QStringLiteral("no folder for the sound server's socket: \"%1\" is too long or has a "
                                        "space or a quote in it, and /tmp gives none: %2")
                             .arg(dir, m_shortDir->errorString());
                m_shortDir.reset();
                return false;
            }
            m_socketDir = m_shortDir->path();
        }
    }

    // Root may run a per-user server; it only warns about it.
    QStringList arguments = { QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"), QStringLiteral("-n"),
        QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
        QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socketPath(m_socketDir) };
    // The server loads -L modules in the order given, after its socket module, and -n keeps its
    // default script from adding others.
    for (const DeviceModule& device : deviceModules(sineSourceName, withMicrophones))
        arguments << QStringLiteral("-L") << device.line();

    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(serverEnvironment());
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    // Ends with the test process, however that ends.
    m_server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server->start(QStringLiteral("pulseaudio"), arguments);
    if (!m_server->waitForStarted(Testing::patienceMs)) {
        *error = QStringLiteral("pulseaudio did not start (is it installed?): ") + m_server->errorString();
        m_server.reset();
        return false;
    }
    // Bounds the tries together. A pactl begun just before it expires may still wait its own
    // patienceMs, so the loop can take about twice that.
    const QDeadlineTimer deadline(Testing::patienceMs);
    QString answer;
    while (!pactl({ QStringLiteral("info") }, &answer)) {
        if (m_server->state() != QProcess::Running || deadline.hasExpired()) {
            *error
                = (m_server->state() != QProcess::Running ? QStringLiteral("pulseaudio ended before it answered at %1")
                                                          : QStringLiteral("pulseaudio did not answer at %1 in time"))
                      .arg(socketPath(m_socketDir))
                + QStringLiteral("; pactl said \"%1\", the server \"%2\"")
                      .arg(answer.trimmed(), QString::fromLocal8Bit(m_server->readAll()).trimmed());
            stop();
            return false;
        }
        QThread::msleep(20);
    }
    QString refusal;
    // The chain stops at the first refusal, so refusal holds that command's output. Without
    // microphones there is no source to choose or mute. Muting is what makes the silent microphone
    // silent, as it hears the same tone.
    if (!pactl({ QStringLiteral("set-default-sink"), sinkName }, &refusal)
        || (withMicrophones
            && (!pactl({ QStringLiteral("set-default-source"), sineSourceName }, &refusal)
                || !pactl({ QStringLiteral("set-source-mute"), silentSourceName, QStringLiteral("1") }, &refusal)))) {
        *error = QStringLiteral("cannot choose the default devices: ") + refusal.trimmed();
        stop();
        return false;
    }

    // Set only after everything worked, so a failed first start leaves this process's environment
    // as it was. HOME and the configuration and state folders are not passed on; they are for the
    // child processes.
    const QProcessEnvironment environment = serverEnvironment();
    for (const char* name :
        { "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_COOKIE", "PULSE_CLIENTCONFIG", "PULSE_SERVER" })
        qputenv(name, environment.value(QLatin1String(name)).toLocal8Bit());
    return true;
}

bool PrivateSoundServer::restart(bool withMicrophones, QString* error)
{
    stop();
    return start(error, withMicrophones);
}

void PrivateSoundServer::stop()
{
    if (!m_server)
        return;
    // A server stopped by freeze() does not act on SIGTERM until it is thawed; the SIGKILL after
    // three seconds ends it even so.
    m_server->terminate();
    if (!m_server->waitForFinished(3000)) {
        m_server->kill();
        m_server->waitForFinished(3000);
    }
    m_server.reset();
}

QStringList PrivateSoundServer::listed(const QString& what) const
{
    QString listing;
    QStringList names;
    if (!pactl({ QStringLiteral("list"), QStringLiteral("short"), what }, &listing))
        return names;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() > 1 && !columns.at(1).endsWith(QLatin1String(".monitor")))
            names << columns.at(1);
    }
    return names;
}

bool PrivateSoundServer::resetDevices(const QString& source, bool* reloaded)
{
    const QList<DeviceModule> devices = deviceModules(source);
    // The order counts too: after a start with the tone microphone first, asking for the silent
    // one finds microphone, silence, heard speakers where silence should lead, and reloads.
    QStringList sources;
    for (const DeviceModule& device : devices) {
        if (!device.source.isEmpty())
            sources << device.source;
    }
    if (reloaded)
        *reloaded = false;
    // Reloading what is already in place would only leave Qt with a stale list.
    if (listed(QStringLiteral("sinks")).value(0) == sinkName && listed(QStringLiteral("sources")) == sources)
        return pactl({ QStringLiteral("set-default-source"), source });
    if (reloaded)
        *reloaded = true;

    // Unloading a sink also removes what hangs on it, so some unloads find nothing.
    QString loaded;
    if (!pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules") }, &loaded))
        return false;
    QStringList indexes;
    for (const QString& line : loaded.split(QLatin1Char('\n'))) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() < 3)
            continue;
        for (const DeviceModule& device : devices) {
            // Prepending unloads the newest first, so sources go before the sinks they hang on.
            // The socket's module is not in devices and stays, or no further command could reach
            // the server.
            if (columns.at(1) == device.module && columns.at(2).trimmed() == device.arguments)
                indexes.prepend(columns.at(0));
        }
    }
    for (const QString& index : indexes)
        pactl({ QStringLiteral("unload-module"), index });
    for (const DeviceModule& device : devices) {
        if (!pactl({ QStringLiteral("load-module"), device.module, device.arguments }))
            return false;
    }
    // Freshly loaded sources are not muted, so the silent one has to be muted again.
    return pactl({ QStringLiteral("set-default-sink"), sinkName })
        && pactl({ QStringLiteral("set-default-source"), source })
        && pactl({ QStringLiteral("set-source-mute"), silentSourceName, QStringLiteral("1") });
}

bool PrivateSoundServer::unplugSpeakers()
{
    QString loaded;
    if (!pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules") }, &loaded))
        return false;
    for (const QString& line : loaded.split(QLatin1Char('\n'))) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        // The whole argument text has to match, which leaves the voice sink, also a null sink,
        // alone.
        if (columns.size() >= 3 && columns.at(2).trimmed() == QStringLiteral("sink_name=") + sinkName)
            return pactl({ QStringLiteral("unload-module"), columns.at(0) });
    }
    return false;
}

bool PrivateSoundServer::plugInSpeakers()
{
    // The arguments equal those in deviceModules(), so resetDevices() can find this module and
    // unload it.
    return pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=") + sinkName })
        && pactl({ QStringLiteral("set-default-sink"), sinkName });
}

bool PrivateSoundServer::muteTone(bool muted)
{
    QString inputs;
    if (!pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") }, &inputs))
        return false;
    for (const QString& line : inputs.split(QLatin1Char('\n'))) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        // The fourth column is the stream's driver. Muting this one stream leaves anything else
        // that plays into the voice sink audible to the microphones.
        if (columns.size() > 3 && columns.at(3) == QLatin1String("module-sine.c"))
            return pactl({ QStringLiteral("set-sink-input-mute"), columns.at(0),
                muted ? QStringLiteral("1") : QStringLiteral("0") });
    }
    return false;
}

// True says the signal was sent. pactl() waits on a stopped server too, up to patienceMs, so call
// thaw() before the next command.
bool PrivateSoundServer::freeze() { return m_server && ::kill(pid_t(m_server->processId()), SIGSTOP) == 0; }

bool PrivateSoundServer::thaw() { return m_server && ::kill(pid_t(m_server->processId()), SIGCONT) == 0; }

bool PrivateSoundServer::pactl(const QStringList& arguments, QString* output) const
{
    QProcess tool;
    tool.setProcessEnvironment(serverEnvironment());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("pactl"), arguments);
    if (!tool.waitForFinished(Testing::patienceMs)) {
        tool.kill();
        tool.waitForFinished();
        if (output)
            *output = QStringLiteral("no answer within %1 ms").arg(Testing::patienceMs);
        return false;
    }
    if (output)
        *output = tool.error() == QProcess::FailedToStart ? tool.errorString() : QString::fromLocal8Bit(tool.readAll());
    // The exit code means nothing after a crash, so both are checked.
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace VarneloRecovery::Testing
