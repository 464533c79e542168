/*
 * Starts the application: settles the temporary folder, stops with exit code 2 if ScreenScale
 * gives a refusal, and otherwise sweeps stale recordings and passes control to runUntilQuit.
 */
#include "app/ScreenScale.h"
#include "app/VarneloRecoveryApp.h"
#include "testwindows/RecordingFile.h"
#include "testwindows/SystemAudioDevices.h"
#include "utils/TemporaryFolder.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    VarneloRecovery::TemporaryFolder::settle();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnelo for MAC"));
    if (const QString refusal = VarneloRecovery::ScreenScale::refusal(); !refusal.isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(refusal));
        return 2;
    }
    VarneloRecovery::SystemAudioDevices::quietMissingServerWarning();
    // Microphone recordings of a run that was killed or crashed.
    VarneloRecovery::RecordingFile::sweepStale(VarneloRecovery::TemporaryFolder::path());
    VarneloRecovery::VarneloRecoveryApp delegate;
    // A zero timer fires from the event loop, so the launch handler does not run before
    // runUntilQuit has been entered.
    QTimer::singleShot(0, &delegate, &VarneloRecovery::VarneloRecoveryApp::applicationDidFinishLaunching);
    return VarneloRecovery::runUntilQuit(delegate);
}
