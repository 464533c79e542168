#include "app/VarneloRecoveryApp.h"
#include "testwindows/RecordingFile.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnelo for MAC"));
    // Microphone recordings of a run that was killed or crashed.
    VarneloRecovery::RecordingFile::sweepStale(QDir::tempPath());
    VarneloRecovery::VarneloRecoveryApp delegate;
    QTimer::singleShot(0, &delegate, &VarneloRecovery::VarneloRecoveryApp::applicationDidFinishLaunching);
    const int status = app.exec();
    // Work that outlives its ended commands, cancelled transfers and stopped tones (a
    // transfer that has not yet noticed its cancel) must not hold the program open: it
    // ends with the process.
    if (!delegate.applicationWillTerminate())
        std::_Exit(status);
    return status;
}
