#include "app/VarneloRecoveryApp.h"
#include "testwindows/RecordingFile.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnelo for MAC"));
    // Microphone recordings of a run that was killed or crashed.
    VarneloRecovery::RecordingFile::sweepStale(QDir::tempPath());
    VarneloRecovery::VarneloRecoveryApp delegate;
    QTimer::singleShot(0, &delegate, &VarneloRecovery::VarneloRecoveryApp::applicationDidFinishLaunching);
    return VarneloRecovery::runUntilQuit(delegate);
}
