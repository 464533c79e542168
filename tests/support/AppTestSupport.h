#pragma once

#include "FakeGateway.h"
#include "FakeGatewayConfig.h"
#include "Patience.h"
#include "app/TextLabel.h"
#include "app/VarneloRecoveryApp.h"
#include "gateway/GatewayConfig.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

namespace VarneloRecovery {

// Reaches the application's state where a test needs it without running the work
// that would fill it.
struct AppTestAccess {
    static void storeSnapshot(VarneloRecoveryApp& app, InventorySnapshot snapshot)
    {
        app.m_hardwareSnapshot = std::move(snapshot);
    }
};

namespace Testing {

    // The position of the row with `id` in the tests table; a missing row fails the test,
    // naming the id, and gives -1, a position no row has.
    inline int rowIndex(const VarneloRecoveryApp& app, const QString& id)
    {
        const std::optional<int> row = app.indexFor(id);
        if (!row)
            ADD_FAILURE() << "no row of the tests table has the id \"" << id.toStdString() << '"';
        return row.value_or(-1);
    }

    // The row with `id`; a missing row fails the test, naming the id, and gives an empty row.
    inline const TestRecord& rowWithId(const VarneloRecoveryApp& app, const QString& id)
    {
        static const TestRecord none({}, {}, TestKind::interactive);
        const int row = rowIndex(app, id);
        return row < 0 ? none : *app.tests().at(row);
    }

    inline GatewayConfig gatewayConfigFor(const FakeGateway& gateway) { return fakeGatewayConfig(gateway); }

    // Closes the main window from the event loop and runs that loop until the program
    // quits; returns the loop's exit code, or 1 when the deadline came first. The deadline
    // timer goes with the call, so it cannot end a later test's loop.
    [[nodiscard]] inline int closeAndRunUntilQuit(QWidget* mainWindow, int deadlineMs = patienceMs)
    {
        QTimer::singleShot(0, mainWindow, [mainWindow] { mainWindow->close(); });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        deadline.start(deadlineMs);
        return QCoreApplication::exec();
    }

    // Whether the scan's snapshot is stored and the automatic run it starts has ended: the
    // run's button is enabled again and no automatic row waits or runs. A test that clears
    // the stand-in's calls or starts a run of its own waits for this first.
    [[nodiscard]] inline bool automaticRunEnded(VarneloRecoveryApp& app)
    {
        auto* automatic = app.window()->findChild<QPushButton*>(QStringLiteral("runAutomaticButton"));
        if (!automatic || !app.hardwareSnapshot() || !automatic->isEnabled())
            return false;
        for (const TestRecordPtr& row : app.tests()) {
            if (row->kind == TestKind::automatic
                && (row->status == TestStatus::pending || row->status == TestStatus::running))
                return false;
        }
        return true;
    }

    // Waits until the launch work has settled: the header is filled, the applicability rows
    // have their answers, the scan's snapshot is stored, the automatic run it started has
    // ended and the connection check is done.
    [[nodiscard]] inline bool waitForLaunch(VarneloRecoveryApp& app, int timeoutMs = patienceMs)
    {
        QWidget* window = app.window();
        auto* title = window->findChild<TextLabel*>(QStringLiteral("headerTitle"));
        auto* connectivity = window->findChild<QPushButton*>(QStringLiteral("orvekConnectivityButton"));
        if (!title || !connectivity)
            return false;
        return QTest::qWaitFor(
            [&] {
                return !app.isCheckingApplicability() && title->text() != QStringLiteral("Detecting Mac\u2026")
                    && connectivity->isEnabled() && automaticRunEnded(app);
            },
            timeoutMs);
    }

} // namespace Testing

} // namespace VarneloRecovery
