#include "utils/TemporaryFolder.h"

#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdio>

// Qt's offscreen screen is 800 x 800 unless told otherwise, smaller than the program's windows:
// the tests' windows open on a screen that holds them at any scale up to 2, unless the test
// program names screens of its own.
#ifndef VARNELO_TEST_SCREENS
#define VARNELO_TEST_SCREENS VARNELO_FIXTURES_DIR "/screens/roomy.json"
#endif

int main(int argc, char** argv)
{
    VarneloRecovery::TemporaryFolder::settle();
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        const QByteArray screens(VARNELO_TEST_SCREENS);
        // Qt splits the platform's arguments at colons.
        if (screens.contains(':')) {
            std::fprintf(stderr, "The offscreen screens' file %s cannot be named to Qt: its path holds a colon.\n",
                screens.constData());
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
