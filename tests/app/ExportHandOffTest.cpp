#include "AppTestSupport.h"
#include "DemoKelvane.h"
#include "Patience.h"
#include "StandInMac.h"
#include "UserInput.h"
#include "export/ui/RecoveryExportController.h"
#include "records/RowIds.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace VarneloRecovery;

// The app launched on a recorded MacBook Pro with a loopback gateway.
class ExportFromApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));
        app.applicationDidFinishLaunching();
        ASSERT_TRUE(Testing::waitForLaunch(app));
        button = app.window()->findChild<QPushButton*>(QStringLiteral("exportButton"));
        ASSERT_NE(button, nullptr);
    }

    QList<QWidget*> exportWindows() const
    {
        return app.window()->findChildren<QWidget*>(QStringLiteral("exportWindow"), Qt::FindDirectChildrenOnly);
    }
    bool pressAndWait()
    {
        button->click();
        // The press is handled on a later turn of the main loop.
        return QTest::qWaitFor(
            [&] { return app.exportController() && app.exportController()->window(); }, Testing::patienceMs);
    }

    Testing::StandInMac mac { QStringLiteral("macbook-pro-m1pro") };
    // Before the gateway, whose server may still be answering with it while the test ends.
    Demo::DemoKelvane kelvane;
    Testing::FakeGateway gateway;
    VarneloRecoveryApp app { Testing::gatewayConfigFor(gateway) };
    QPushButton* button = nullptr;
};

TEST_F(ExportFromApp, APressOpensTheWindowOnceAndLaterPressesReuseIt)
{
    ASSERT_TRUE(pressAndWait());
    QPointer<RecoveryExportController> first = app.exportController();
    QPointer<QWidget> window = first->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), app.window());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Varnelo for MAC | Export & Routing"));
    // Signed out: no lots and categories were handed over.
    EXPECT_FALSE(first->options().has_value());

    window->resize(900, 670);
    button->click();
    button->click();
    QTest::qWait(50);
    EXPECT_EQ(app.exportController(), first.data());
    EXPECT_EQ(first->window(), window.data());
    EXPECT_EQ(window->size(), QSize(900, 670));
    EXPECT_EQ(exportWindows().size(), 1);
}

TEST_F(ExportFromApp, ClosingTheWindowDropsTheControllerAndTheNextPressMakesANewOne)
{
    ASSERT_TRUE(pressAndWait());
    QPointer<RecoveryExportController> first = app.exportController();
    QPointer<QWidget> window = first->window();
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull() && window.isNull(); }, Testing::patienceMs));
    EXPECT_EQ(app.exportController(), nullptr);
    EXPECT_TRUE(app.window()->isVisible());

    ASSERT_TRUE(pressAndWait());
    EXPECT_NE(app.exportController(), nullptr);
    EXPECT_EQ(exportWindows().size(), 1);
    EXPECT_TRUE(app.exportController()->window()->isVisible());
}

TEST_F(ExportFromApp, TheExportSnapshotFollowsTheRowsOfTheMoment)
{
    const std::optional<InventorySnapshot> before = app.snapshotForExport();
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->diagnostics.size(), app.tests().size());
    EXPECT_EQ(before->serial, app.hardwareSnapshot()->serial);
    // The scan's readiness diagnostics are not passed on, only the rows.
    EXPECT_NE(before->diagnostics, app.hardwareSnapshot()->diagnostics);

    const int display = *app.indexFor(QLatin1String(RowIds::display));
    app.setTest(display, TestStatus::fail, QStringLiteral("Display test failed by technician."));
    const std::optional<InventorySnapshot> after = app.snapshotForExport();
    ASSERT_TRUE(after.has_value());
    for (int at = 0; at < before->diagnostics.size(); ++at) {
        if (at != display) {
            EXPECT_EQ(after->diagnostics.at(at), before->diagnostics.at(at)) << at;
        }
    }
    EXPECT_EQ(after->diagnostics.at(display).state, DiagnosticState::fail);
    EXPECT_EQ(after->diagnostics.at(display).detail, QStringLiteral("Display test failed by technician."));
}

TEST_F(ExportFromApp, TheSheetsBlockAsksTheGatewayOfTheSignIn)
{
    gateway.setResponder([&](const Testing::RecordedRequest& request) { return kelvane.respond(request); });
    app.orvekClient().login(
        QString::fromLatin1(Demo::DemoKelvane::identifier), QString::fromLatin1(Demo::DemoKelvane::password), false);
    // Signed in, the window looks up the Sheets projects of the sign-in's EMP ID as it opens.
    ASSERT_TRUE(pressAndWait());
    RecoveryExportController* controller = app.exportController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->loadedProjectNames().isEmpty(); }, Testing::patienceMs));
    EXPECT_EQ(controller->loadedProjectNames(), (QStringList { "Refurb Intake", "Client Returns", "Grade A Stock" }));
    ASSERT_EQ(gateway.requests("/sheets").size(), 1u);
    EXPECT_EQ(gateway.requests("/sheets")[0].header("Authorization"),
        "Bearer " + app.orvekClient().brokerToken().value_or(QString()).toStdString());
}

TEST_F(ExportFromApp, AnOpenWindowFollowsTheSignInOfTheMainWindow)
{
    gateway.setResponder([&](const Testing::RecordedRequest& request) { return kelvane.respond(request); });
    auto* signInButton = app.window()->findChild<QPushButton*>(QStringLiteral("orvekSignInButton"));
    const auto signIn = [&] {
        Testing::typeAsUser(app.window()->findChild<QLineEdit*>(QStringLiteral("orvekUserField")),
            QString::fromLatin1(Demo::DemoKelvane::identifier));
        Testing::typeAsUser(app.window()->findChild<QLineEdit*>(QStringLiteral("orvekCredentialField")),
            QString::fromLatin1(Demo::DemoKelvane::password));
        Testing::clickAsUser(signInButton);
        return QTest::qWaitFor(
            [&] { return app.orvekOptions().has_value() && signInButton->isEnabled(); }, Testing::patienceMs);
    };
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressAndWait());
    RecoveryExportController* controller = app.exportController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->loadedProjectNames().isEmpty(); }, Testing::patienceMs));
    QWidget* window = controller->window();
    const auto control = [&](const char* name) { return window->findChild<QWidget*>(QString::fromLatin1(name)); };
    const char* const followers[] = { "lotButton", "categoryPopUp", "resolveButton", "projectsButton",
        "duplicateButton", "uploadButton", "showHiddenSheets", "empIdField" };

    // Signed out on the main window: nothing here can send, and a press sends nothing.
    Testing::clickAsUser(signInButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.orvekOptions() && signInButton->isEnabled(); }, Testing::patienceMs));
    for (const char* name : followers)
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    gateway.clearRequests();
    Testing::clickAsUser(control("duplicateButton"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(gateway.requests("/sheets").empty());

    // Signed in again: the window takes it up without being reopened.
    ASSERT_TRUE(signIn());
    for (const char* name : followers)
        EXPECT_TRUE(control(name)->isEnabled()) << name;
    gateway.clearRequests();
    Testing::clickAsUser(control("duplicateButton"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !controller->inFlight() && !gateway.requests("/sheets").empty(); }, Testing::patienceMs));
    EXPECT_EQ(gateway.requests("/sheets")[0].header("Authorization"),
        "Bearer " + app.orvekClient().brokerToken().value_or(QString()).toStdString());
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("sheetsStatus"))
                    ->text()
                    .startsWith(QStringLiteral("An existing entry was found in Refurb Intake")))
        << window->findChild<QLabel*>(QStringLiteral("sheetsStatus"))->text().toStdString();
}
