/*
 * Plays a recording through the default audio output with Qt's media player and reports its end
 * through a callback. play() checks the device and the file, stores the callback and starts the
 * player; the player's signals then lead to end(), which posts the callback to the event loop.
 * stop() and the destructor drop the stored callback before they stop the player.
 */
#include "testwindows/RecordingPlayer.h"

#include "testwindows/MicrophoneErrors.h"
#include "testwindows/RecordingFile.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace VarneloRecovery {

namespace {

    class SystemRecordingPlayer final : public QObject, public RecordingPlayer {
    public:
        SystemRecordingPlayer()
        {
            m_output.setVolume(1.0f);
            m_player.setAudioOutput(&m_output);
            connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia)
                    end(true);
                else if (status == QMediaPlayer::InvalidMedia)
                    end(false);
            });
            connect(&m_player, &QMediaPlayer::errorOccurred, this, [this] { end(false); });
        }

        ~SystemRecordingPlayer() override
        {
            // Cleared before the stop, so that a status the player reports while stopping finds no
            // callback to run.
            m_finished = {};
            m_player.stop();
        }

        // Qt's player reports a start that fails later as an end of the playback: `failed`
        // is never called.
        void play(const QString& path, std::function<void(const QString&)>, std::function<void(bool)> finished) override
        {
            // A missing device or an unreadable duration throws before any member has changed.
            const QAudioDevice device = QMediaDevices::defaultAudioOutput();
            const std::optional<double> duration = RecordingFile::inspect(path).durationSeconds;
            if (device.isNull() || !duration)
                throw MicrophoneErrors::notPlaying();
            m_duration = *duration;
            m_output.setDevice(device);
            m_player.setSource(QUrl::fromLocalFile(path));
            // Callback and flag are set before play(), because the player may report from inside
            // it and end() ignores whatever comes while m_playing is false.
            m_finished = std::move(finished);
            m_playing = true;
            m_player.play();
            if (m_player.error() != QMediaPlayer::NoError) {
                stop();
                throw MicrophoneErrors::notPlaying();
            }
        }

        double duration() const override { return m_duration; }

        bool isPlaying() const override { return m_playing; }

        void stop() override
        {
            m_finished = {};
            m_playing = false;
            m_player.stop();
        }

    private:
        void end(bool successfully)
        {
            // One failure can arrive twice, as an error and as InvalidMedia; only the first gets
            // past this test.
            if (!m_playing)
                return;
            m_playing = false;
            if (std::function<void(bool)> finished = std::exchange(m_finished, {})) {
                // Later, as promised, even when the player reports from inside play().
                QMetaObject::invokeMethod(
                    this, [finished, successfully] { finished(successfully); }, Qt::QueuedConnection);
            }
        }

        // Declared before m_player and so destroyed after it: the player never outlives the output
        // it plays into.
        QAudioOutput m_output;
        QMediaPlayer m_player;
        std::function<void(bool)> m_finished;
        double m_duration = 0;
        bool m_playing = false;
    };

} // namespace

std::unique_ptr<RecordingPlayer> RecordingPlayer::system(QThreadPool&)
{
    return std::make_unique<SystemRecordingPlayer>();
}

} // namespace VarneloRecovery
