#pragma once

#include "Patience.h"
#include "PrivateSoundServer.h"
#include "testwindows/RecordingFile.h"

#include <QAudioDevice>
#include <QDir>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace VarneloRecovery::Testing {

// The server of this test program once SoundServerEnvironment has started it.
inline PrivateSoundServer*& sharedSoundServer()
{
    static PrivateSoundServer* server = nullptr;
    return server;
}

// Why SoundServerEnvironment could not start the server, when it could not.
inline QString& soundServerFailure()
{
    static QString failure;
    return failure;
}

// One server for the whole test program, up before anything in it uses audio.
// Register it with ::testing::AddGlobalTestEnvironment. A server that does not come up
// fails every test that asks for it with soundServerUp(): GoogleTest would report the
// tests as skipped after a failed environment.
class SoundServerEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_server = std::make_unique<PrivateSoundServer>();
        QString error;
        if (!m_server->start(&error)) {
            soundServerFailure() = error.isEmpty() ? QStringLiteral("no reason given") : error;
            m_server.reset();
            return;
        }
        sharedSoundServer() = m_server.get();
    }
    void TearDown() override
    {
        sharedSoundServer() = nullptr;
        m_server.reset();
    }

private:
    std::unique_ptr<PrivateSoundServer> m_server;
};

// For a test's set-up: the server is up, or why it is not.
inline ::testing::AssertionResult soundServerUp()
{
    if (sharedSoundServer())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the private sound server is not up: "
                                         << (soundServerFailure().isEmpty()
                                                    ? std::string("SoundServerEnvironment was not registered")
                                                    : soundServerFailure().toStdString());
}

// Makes `name` the default input and the speakers the default output, and waits
// until Qt sees them so.
inline bool useDefaultInput(const QString& name)
{
    PrivateSoundServer* server = sharedSoundServer();
    bool reloaded = false;
    if (!server || !server->resetDevices(name, &reloaded))
        return false;
    const QByteArray speakers = PrivateSoundServer::sinkName.toUtf8();
    if (!QTest::qWaitFor([&] { return QMediaDevices::defaultAudioOutput().id() == speakers; }, Testing::patienceMs)) {
        ADD_FAILURE() << "the speakers are not the default output";
        return false;
    }
    const bool seen = QTest::qWaitFor(
        [&] { return QMediaDevices::defaultAudioInput().id() == name.toUtf8(); }, Testing::patienceMs);
    if (!seen) {
        QStringList inputs;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            inputs << QString::fromUtf8(device.id());
        ADD_FAILURE() << "default input " << QMediaDevices::defaultAudioInput().id().toStdString() << " of "
                      << inputs.join(QStringLiteral(", ")).toStdString();
    }
    // Qt learns of reloaded devices one by one: it has settled once it lists every one.
    const auto listed = [] {
        QStringList ids;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            ids << QString::fromUtf8(device.id());
        return ids;
    };
    if (reloaded
        && !QTest::qWaitFor(
            [&] {
                const QStringList ids = listed();
                return ids.size() == 3 && ids.contains(PrivateSoundServer::sineSourceName)
                    && ids.contains(PrivateSoundServer::silentSourceName)
                    && ids.contains(PrivateSoundServer::sinkMonitorName);
            },
            Testing::patienceMs))
        ADD_FAILURE() << "Qt lists " << listed().join(QStringLiteral(", ")).toStdString();
    return seen;
}

// Presses Record once in a microphone test window, as a technician would, and waits
// until the recording has ended one way or another. The status line it ended with.
inline QString recordOnce(QWidget* window)
{
    auto* record = window->findChild<QPushButton*>(QStringLiteral("recordButton"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
    if (!record || !status)
        return {};
    record->click();
    // A slow sanitizer build on a busy machine takes its time to start and to judge.
    (void)QTest::qWaitFor(
        [&] {
            return !status->text().startsWith(QStringLiteral("Recording\u2026"))
                && !status->text().startsWith(QStringLiteral("Starting the microphone\u2026"));
        },
        Testing::patienceMs);
    return status->text();
}

// The microphone recordings in a folder; a test's own go to its TMPDIR.
inline QStringList recordingsIn(const QString& dir)
{
    return QDir(dir).entryList({ RecordingFile::namePrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden);
}

// A folder of its own for the microphone recordings, which are made below TMPDIR:
// TMPDIR points at it while this lives.
class RecordingFolder {
public:
    RecordingFolder()
        : m_savedTmp(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    ~RecordingFolder() { qputenv("TMPDIR", m_savedTmp); }
    RecordingFolder(const RecordingFolder&) = delete;
    RecordingFolder& operator=(const RecordingFolder&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedTmp;
};

} // namespace VarneloRecovery::Testing
