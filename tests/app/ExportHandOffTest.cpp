#include "app/ExportHandOff.h"

#include "AppTestSupport.h"
#include "DemoKelvane.h"
#include "Patience.h"
#include "StandInMac.h"
#include "UserInput.h"
#include "export/ui/RecoveryExportController.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace VarneloRecovery;

namespace {

InventorySnapshot scanned()
{
    InventorySnapshot snapshot;
    snapshot.collectedAt = QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC);
    snapshot.elapsedSeconds = 4.25;
    snapshot.model = QStringLiteral("MacBook Pro MKGR3LL/A");
    snapshot.serial = QStringLiteral("K9WQ7H2XJ4");
    snapshot.architecture = QStringLiteral("arm64");
    snapshot.osVersion = QStringLiteral("macOS Sonoma 14.5");
    InventorySection identity;
    identity.id = identity.key = QStringLiteral("identity");
    identity.title = QStringLiteral("Identity");
    snapshot.sections = { identity };
    snapshot.diagnostics = {
        DiagnosticItem(QStringLiteral("camera"), QStringLiteral("Camera"), DiagnosticState::pass,
            QStringLiteral("Found"), QStringLiteral("camera"), { QStringLiteral("FaceTime HD Camera") }),
        DiagnosticItem(QStringLiteral("sound"), QStringLiteral("Audio"), DiagnosticState::review, QString(),
            QStringLiteral("speaker.wave.2"),
            { QStringLiteral("MacBook Pro Speakers"), QStringLiteral("MacBook Pro Microphone") }),
        DiagnosticItem(QStringLiteral("keyboard"), QStringLiteral("Keyboard"), DiagnosticState::pass, QString(),
            QStringLiteral("keyboard")),
    };
    return snapshot;
}

TestRecordPtr row(const char* id, const char* title, TestKind kind, TestStatus status, const char* detail)
{
    TestRecordPtr record = makeTestRecord(QLatin1String(id), QLatin1String(title), kind);
    record->status = status;
    record->detail = QString::fromUtf8(detail);
    return record;
}

} // namespace

TEST(ExportHandOff, NoStoredSnapshotGivesNone)
{
    EXPECT_FALSE(ExportHandOff::snapshotForExport(std::nullopt, VarneloRecoveryApp::makeTestRows()).has_value());
}

TEST(ExportHandOff, EachRowBecomesADiagnosticWithTheScannedSymbolAndDevicesOfItsId)
{
    const InventorySnapshot stored = scanned();
    const QList<TestRecordPtr> rows = {
        row("cpu", "CPU / SoC Identity", TestKind::automatic, TestStatus::pending, ""),
        row("network", "Network Connectivity", TestKind::automatic, TestStatus::running, "Testing\u2026"),
        row("keyboard", "Keyboard", TestKind::interactive, TestStatus::pass, "  ok \n"),
        row("sound", "Speakers", TestKind::interactive, TestStatus::review, "Needs a listen."),
        row("camera", "Camera", TestKind::interactive, TestStatus::fail, "Camera test failed by technician."),
        row("microphone", "Microphone", TestKind::interactive, TestStatus::na, "No microphone."),
        row("usb", "USB Detection", TestKind::interactive, TestStatus::pending, ""),
    };
    const std::optional<InventorySnapshot> out = ExportHandOff::snapshotForExport(stored, rows);
    ASSERT_TRUE(out.has_value());

    const QString plain = QStringLiteral("checkmark.circle");
    const QList<DiagnosticItem> expected = {
        { "cpu", "CPU / SoC Identity", DiagnosticState::ready, "", plain },
        { "network", "Network Connectivity", DiagnosticState::running, QString::fromUtf8("Testing\u2026"), plain },
        { "keyboard", "Keyboard", DiagnosticState::pass, "  ok \n", "keyboard" },
        { "sound", "Speakers", DiagnosticState::review, "Needs a listen.", "speaker.wave.2",
            { "MacBook Pro Speakers", "MacBook Pro Microphone" } },
        { "camera", "Camera", DiagnosticState::fail, "Camera test failed by technician.", "camera",
            { "FaceTime HD Camera" } },
        { "microphone", "Microphone", DiagnosticState::notApplicable, "No microphone.", plain },
        { "usb", "USB Detection", DiagnosticState::ready, "", plain },
    };
    ASSERT_EQ(out->diagnostics.size(), expected.size());
    for (qsizetype at = 0; at < expected.size(); ++at) {
        const DiagnosticItem& got = out->diagnostics.at(at);
        const DiagnosticItem& want = expected.at(at);
        EXPECT_EQ(got.id.toStdString(), want.id.toStdString());
        EXPECT_EQ(got.title.toStdString(), want.title.toStdString()) << want.id.toStdString();
        EXPECT_EQ(got.state, want.state) << want.id.toStdString();
        EXPECT_EQ(got.detail.toStdString(), want.detail.toStdString()) << want.id.toStdString();
        EXPECT_EQ(got.symbol.toStdString(), want.symbol.toStdString()) << want.id.toStdString();
        EXPECT_EQ(got.devices, want.devices) << want.id.toStdString();
    }

    // Every other field is the stored snapshot's, and the stored one is unchanged.
    InventorySnapshot rest = *out;
    rest.diagnostics = stored.diagnostics;
    EXPECT_EQ(rest.collectedAt, stored.collectedAt);
    EXPECT_EQ(rest.elapsedSeconds, stored.elapsedSeconds);
    EXPECT_EQ(rest.model, stored.model);
    EXPECT_EQ(rest.serial, stored.serial);
    EXPECT_EQ(rest.architecture, stored.architecture);
    EXPECT_EQ(rest.osVersion, stored.osVersion);
    EXPECT_EQ(rest.sections, stored.sections);
    EXPECT_EQ(stored.diagnostics, scanned().diagnostics);
}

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
    ASSERT_EQ(before->diagnostics.size(), 20);
    EXPECT_EQ(before->serial, app.hardwareSnapshot()->serial);
    // The scan's readiness diagnostics are not passed on, only the rows.
    EXPECT_NE(before->diagnostics, app.hardwareSnapshot()->diagnostics);

    const int display = *app.indexFor(QStringLiteral("display"));
    app.setTest(display, TestStatus::fail, QStringLiteral("Display test failed by technician."));
    const std::optional<InventorySnapshot> after = app.snapshotForExport();
    ASSERT_TRUE(after.has_value());
    for (int at = 0; at < 20; ++at) {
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
        return QTest::qWaitFor([&] { return app.orvekOptions().has_value() && signInButton->isEnabled(); }, 20000);
    };
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressAndWait());
    RecoveryExportController* controller = app.exportController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->loadedProjectNames().isEmpty(); }, 20000));
    QWidget* window = controller->window();
    const auto control = [&](const char* name) { return window->findChild<QWidget*>(QString::fromLatin1(name)); };
    const char* const followers[] = { "lotButton", "categoryPopUp", "resolveButton", "projectsButton",
        "duplicateButton", "uploadButton", "showHiddenSheets", "empIdField" };

    // Signed out on the main window: nothing here can send, and a press sends nothing.
    Testing::clickAsUser(signInButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.orvekOptions() && signInButton->isEnabled(); }, 20000));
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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !controller->inFlight() && !gateway.requests("/sheets").empty(); }, 20000));
    EXPECT_EQ(gateway.requests("/sheets")[0].header("Authorization"),
        "Bearer " + app.orvekClient().brokerToken().value_or(QString()).toStdString());
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("sheetsStatus"))
                    ->text()
                    .startsWith(QStringLiteral("An existing entry was found in Refurb Intake")))
        << window->findChild<QLabel*>(QStringLiteral("sheetsStatus"))->text().toStdString();
}
