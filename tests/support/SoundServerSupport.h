#pragma once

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

// One server for the whole test program, up before anything in it uses audio.
// Register it with ::testing::AddGlobalTestEnvironment.
class SoundServerEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_server = std::make_unique<PrivateSoundServer>();
        QString error;
        ASSERT_TRUE(m_server->start(&error)) << error.toStdString();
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

// Makes `name` the default input and the speakers the default output, and waits
// until Qt sees them so.
inline bool useDefaultInput(const QString& name)
{
    PrivateSoundServer* server = sharedSoundServer();
    bool reloaded = false;
    if (!server || !server->resetDevices(name, &reloaded))
        return false;
    const QByteArray speakers = PrivateSoundServer::sinkName.toUtf8();
    if (!QTest::qWaitFor([&] { return QMediaDevices::defaultAudioOutput().id() == speakers; }, 5000)) {
        ADD_FAILURE() << "the speakers are not the default output";
        return false;
    }
    const bool seen = QTest::qWaitFor([&] { return QMediaDevices::defaultAudioInput().id() == name.toUtf8(); }, 5000);
    if (!seen) {
        QStringList inputs;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            inputs << QString::fromUtf8(device.id());
        ADD_FAILURE() << "default input " << QMediaDevices::defaultAudioInput().id().toStdString() << " of "
                      << inputs.join(QStringLiteral(", ")).toStdString();
    }
    // Qt learns of reloaded devices one by one: let it settle before recording.
    if (reloaded)
        QTest::qWait(1000);
    return seen;
}

// Records in a microphone test window as a technician would: a recording in a fresh
// process, or on a busy machine, sometimes receives no sound from the server's
// remapped sources, and the window then says to try Record Again; up to three tries
// are made. True once the status line starts with `judged`.
inline bool recordUntil(QWidget* window, const QString& judged)
{
    auto* record = window->findChild<QPushButton*>(QStringLiteral("recordButton"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
    if (!record || !status)
        return false;
    const auto statusStarts = [&](const QString& start) { return status->text().startsWith(start); };
    const QString stopped = QStringLiteral("Recording stopped unexpectedly.");
    for (int attempt = 0; attempt < 3; ++attempt) {
        record->click();
        (void)QTest::qWaitFor([&] { return statusStarts(judged) || statusStarts(stopped); }, 20000);
        if (statusStarts(judged))
            return true;
    }
    return false;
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
