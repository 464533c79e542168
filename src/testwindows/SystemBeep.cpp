/*
 * Sounds Qt's application beep and counts every call in one process-wide integer.
 */
#include "testwindows/SystemBeep.h"

#include <QApplication>

namespace VarneloRecovery::SystemBeep {

namespace {
    int played = 0;
}

void play()
{
    ++played;
    QApplication::beep();
}

int playedCount() { return played; }

} // namespace VarneloRecovery::SystemBeep
