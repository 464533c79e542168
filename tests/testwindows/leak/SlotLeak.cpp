// Leaks once, in a slot connected to a Qt Multimedia signal, beside whatever Qt Multimedia,
// GStreamer, GLib and libpulse keep of their own. Run by LeakSuppressionsTest.cpp under
// LeakSanitizer with the project's suppressions, it must be told of its own leak alone.
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QUrl>

#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t leakedBytes = 4242;

void leakInTheSlot()
{
    char* volatile block = new char[leakedBytes]; // never freed, and nothing keeps its address
    block[0] = 1;
}

// Overwrites the stack below the caller's frame, so that no stale copy of the block's address
// is left there for the leak check to take for a reference.
void scrubStack()
{
    volatile char scratch[64 * 1024];
    std::memset(const_cast<char*>(scratch), 0, sizeof scratch);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QMediaPlayer player;
    QObject::connect(&player, &QMediaPlayer::sourceChanged, &leakInTheSlot);
    player.setSource(QUrl::fromLocalFile(QStringLiteral("/nonexistent/tone.wav")));
    scrubStack();
    return 0;
}
