#include "app/VarneloRecoveryApp.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnelo for MAC"));
    VarneloRecovery::VarneloRecoveryApp delegate;
    QTimer::singleShot(0, &delegate, &VarneloRecovery::VarneloRecoveryApp::applicationDidFinishLaunching);
    return VarneloRecovery::runUntilQuit(delegate);
}
