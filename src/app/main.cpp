#include "app/VarneloRecoveryApp.h"
#include "testwindows/RecordingFile.h"
#include "utils/TemporaryFolder.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    VarneloRecovery::TemporaryFolder::settle();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnelo for MAC"));
    // Microphone recordings of a run that was killed or crashed.
    VarneloRecovery::RecordingFile::sweepStale(VarneloRecovery::TemporaryFolder::path());
    VarneloRecovery::VarneloRecoveryApp delegate;
    QTimer::singleShot(0, &delegate, &VarneloRecovery::VarneloRecoveryApp::applicationDidFinishLaunching);
    return VarneloRecovery::runUntilQuit(delegate);
}
