// Leaks twice, in a slot connected to a Qt Multimedia signal and in a function of its own that
// drops a copy GLib made for it, beside whatever Qt Multimedia, GStreamer, GLib and libpulse keep
// of their own. Run by LeakSuppressionsTest.cpp under LeakSanitizer with the project's
// suppressions, it must be told of its own two leaks alone.
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QUrl>

#ifndef Q_OS_MACOS
#include <glib.h>
#endif

#include <cstddef>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t leakedBytes = 4242;

void leakInTheSlot()
{
    char* volatile block = new char[leakedBytes]; // never freed, and nothing keeps its address
    block[0] = 1;
}

#ifndef Q_OS_MACOS
constexpr std::size_t droppedCopyBytes = 2424;

// GLib allocates the copy: the allocation's stack runs through GLib's allocator and copy before
// it reaches ours, which alone says whose leak it is.
void dropAGLibCopy()
{
    const std::string text(droppedCopyBytes - 1, 'g');
    gchar* volatile copy = g_strdup(text.c_str()); // never freed
    copy[0] = 'G';
}
#endif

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
#ifndef Q_OS_MACOS
    dropAGLibCopy();
#endif
    scrubStack();
    return 0;
}
