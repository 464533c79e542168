#include "app/VarneloRecoveryApp.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnelo for MAC"));
    // Closing the main window ends the program; closing any other window does not.
    QApplication::setQuitOnLastWindowClosed(false);
    VarneloRecovery::VarneloRecoveryApp delegate;
    QTimer::singleShot(0, &delegate, &VarneloRecovery::VarneloRecoveryApp::applicationDidFinishLaunching);
    return app.exec();
}
