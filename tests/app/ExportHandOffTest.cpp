#include "AppTestSupport.h"
#include "DemoKelvane.h"
#include "LotPickerRows.h"
#include "Patience.h"
#include "ScaleRounding.h"
#include "StandInMac.h"
#include "UserInput.h"
#include "export/ui/ExportStatusLine.h"
#include "export/ui/RecoveryExportController.h"
#include "records/RowIds.h"

#include "export/ui/OrvekLotPickerController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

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

    // Whether the presses made so far have been handled: each is handled on a later turn of the
    // main loop, so work queued after them runs once they have been.
    bool pressesHandled()
    {
        bool handled = false;
        QMetaObject::invokeMethod(
            qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
        return QTest::qWaitFor([&handled] { return handled; }, Testing::patienceMs);
    }

    // Signs in or out with the main window's own controls, and waits until it has.
    QPushButton* signInButton() const
    {
        return app.window()->findChild<QPushButton*>(QStringLiteral("orvekSignInButton"));
    }
    bool signIn(const QString& identifier = QString::fromLatin1(Demo::DemoKelvane::identifier),
        const QString& password = QString::fromLatin1(Demo::DemoKelvane::password))
    {
        Testing::typeAsUser(app.window()->findChild<QLineEdit*>(QStringLiteral("orvekUserField")), identifier);
        Testing::typeAsUser(app.window()->findChild<QLineEdit*>(QStringLiteral("orvekCredentialField")), password);
        Testing::clickAsUser(signInButton());
        return QTest::qWaitFor(
            [&] { return app.orvekOptions().has_value() && signInButton()->isEnabled(); }, Testing::patienceMs);
    }
    // Another technician, Lee, signs in: an account of their own, with lots of their own.
    bool signInAsLee()
    {
        gateway.script("POST", "/api/v1/auth/login",
            { Testing::FakeReply::json(200,
                R"({"access_token":"tok-lee","token_type":"Bearer","expires_at":"2099-12-31T23:59:59Z",)"
                R"("user":{"user_id":43,"username":"lee.tech","first_name":"Lee","last_name":"Tran"},)"
                R"("tool":{"source":"varnelo"}})") });
        gateway.script("GET", "/api/v1/units/creation-options",
            { Testing::FakeReply::json(200,
                R"({"lots":[{"lot_id":300,"name":"Lee Intake","parent_lot_id":null,)"
                R"("allow_duplicate_match_unit_assumption":false}],)"
                R"("unit_categories":[{"config_value_id":30,"label":"Laptop"}]})") });
        return signIn(QStringLiteral("lee.tech"), QStringLiteral("lee-password"));
    }
    bool signOut()
    {
        Testing::clickAsUser(signInButton());
        return QTest::qWaitFor([&] { return !app.orvekOptions() && signInButton()->isEnabled(); }, Testing::patienceMs);
    }

    template <typename T = QWidget> T* control(const char* name) const
    {
        QWidget* window = app.exportController() ? app.exportController()->window() : nullptr;
        return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QString status(const char* name) const
    {
        const auto* line = control<QLabel>(name);
        return line ? line->text() : QString();
    }
    // The Sheets line sends the technician to Load Projects only while it is on.
    void expectLoadProjectsOnWhereNamed() const
    {
        if (status("sheetsStatus").contains(QStringLiteral("load projects"), Qt::CaseInsensitive)) {
            EXPECT_TRUE(control("projectsButton")->isEnabled()) << status("sheetsStatus").toStdString();
        }
    }
    // Opens the window signed in and waits for the projects its opening lookup lists.
    bool openSignedIn()
    {
        return pressAndWait()
            && QTest::qWaitFor(
                [&] { return !app.exportController()->loadedProjectNames().isEmpty(); }, Testing::patienceMs);
    }
    bool exportIdle() const
    {
        return QTest::qWaitFor([&] { return !app.exportController()->inFlight(); }, Testing::patienceMs);
    }

    // Chooses the lot in the picker window and the category by its place in the pop-up,
    // with clicks and keys.
    void choose(qint64 lotId, int categoryIndex)
    {
        Testing::clickAsUser(control("lotButton"));
        OrvekLotPickerController* picker = app.exportController()->lotPicker();
        ASSERT_NE(picker, nullptr) << status("orvekStatus").toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->window(), Testing::patienceMs));
        Testing::clickLotRow(*picker, lotId);
        Testing::clickAsUser(picker->chooseButton());
        ASSERT_EQ(app.exportController()->selectedLotId(), lotId);
        auto* category = control<QComboBox>("categoryPopUp");
        category->setFocus(Qt::OtherFocusReason);
        while (category->currentIndex() < categoryIndex)
            QTest::keyClick(category->window()->windowHandle(), Qt::Key_Down);
    }

    // Resolves the chosen lot and category with the demo gateway: a new unit may be created.
    void resolveToCreate()
    {
        Testing::clickAsUser(control("resolveButton"));
        ASSERT_TRUE(exportIdle());
        ASSERT_TRUE(control("commitButton")->isEnabled()) << status("orvekStatus").toStdString();
        ASSERT_EQ(control<QPushButton>("commitButton")->text(), QStringLiteral("Create New Unit"));
    }

    // The demo gateway answers, holding the replies to `method path` until releaseHeld().
    void holdDemoReplies(const std::string& method, const std::string& path)
    {
        gateway.setResponder([this, method, path](const Testing::RecordedRequest& request) {
            Testing::FakeReply reply = kelvane.respond(request);
            reply.heldUntilReleased = request.method == method && request.path == path;
            return reply;
        });
    }
    bool received(const std::string& method, const std::string& path) const
    {
        return QTest::qWaitFor(
            [&] {
                for (const auto& request : gateway.requests(path))
                    if (request.method == method)
                        return true;
                return false;
            },
            Testing::patienceMs);
    }
    std::size_t count(const std::string& method, const std::string& path) const
    {
        std::size_t matching = 0;
        for (const auto& request : gateway.requests(path))
            matching += request.method == method ? 1 : 0;
        return matching;
    }
    void passPendingTests()
    {
        for (const TestRecordPtr& row : app.tests())
            if (row->status == TestStatus::pending)
                app.setTest(*app.indexFor(row->id), TestStatus::pass, QString());
    }
    // Clicks the confirming button of the alert of that name once it is shown.
    void confirm(const char* alertName)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return control<QMessageBox>(alertName) && control<QMessageBox>(alertName)->isVisible(); },
            Testing::patienceMs))
            << status("orvekStatus").toStdString() << " / " << status("sheetsStatus").toStdString();
        Testing::clickAsUser(control<QMessageBox>(alertName)->findChild<QPushButton*>("confirmButton"));
    }

public:
    // Signed in with the demo gateway, a creation resolved and confirmed: the commit is sent.
    void sendCommit()
    {
        ASSERT_TRUE(signIn());
        ASSERT_TRUE(openSignedIn());
        passPendingTests();
        choose(102, 1);
        resolveToCreate();
        Testing::clickAsUser(control("commitButton"));
        confirm("commitConfirmation");
    }
    // Signed in with the demo gateway, an upload to the empty "Grade A Stock" checked and
    // confirmed: the upload is sent.
    void sendUpload()
    {
        ASSERT_TRUE(signIn());
        ASSERT_TRUE(openSignedIn());
        auto* project = control<QComboBox>("projectPopUp");
        project->setFocus(Qt::OtherFocusReason);
        while (project->currentText() != QStringLiteral("Grade A Stock"))
            QTest::keyClick(project->window()->windowHandle(), Qt::Key_Down);
        passPendingTests();
        Testing::clickAsUser(control("uploadButton"));
        confirm("uploadConfirmation");
    }

protected:
    // Retry waits are instant, or once longRetryWaits is set as long as an hour, far beyond the
    // test's patience: only what ends a wait early ends them. retryWaits counts those begun.
    GatewayConfig withRetryWaits(GatewayConfig config)
    {
        config.sleeper = [this, real = GatewayConfig::realSleeper()](std::chrono::milliseconds, const WaitOver& over) {
            if (!longRetryWaits)
                return;
            ++retryWaits;
            real(std::chrono::hours(1), over);
        };
        return config;
    }

    Testing::StandInMac mac { QStringLiteral("macbook-pro-m1pro") };
    // Before the gateway, whose server may still be answering with it while the test ends.
    Demo::DemoKelvane kelvane;
    Testing::FakeGateway gateway;
    std::atomic_bool longRetryWaits = false;
    std::atomic_int retryWaits = 0;
    VarneloRecoveryApp app { withRetryWaits(Testing::gatewayConfigFor(gateway)) };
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
    ASSERT_TRUE(pressesHandled());
    EXPECT_EQ(app.exportController(), first.data());
    EXPECT_EQ(first->window(), window.data());
    EXPECT_TRUE(Testing::withinScaleRounding(window->size(), QSize(900, 670), window));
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

    const int display = Testing::rowIndex(app, RowIds::display);
    ASSERT_GE(display, 0);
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
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(openSignedIn());
    RecoveryExportController* controller = app.exportController();
    choose(102, 1);
    resolveToCreate();
    const char* const followers[] = { "lotButton", "categoryPopUp", "resolveButton", "projectsButton",
        "duplicateButton", "uploadButton", "showHiddenSheets" };

    // Signed out on the main window: nothing here can send, and a press sends nothing. The
    // commit its sign-in armed is disarmed, and what its Sheets lookup listed is gone.
    ASSERT_TRUE(signOut());
    for (const char* name : followers)
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    // As in a window opened signed out: an EMP ID may be typed for the next sign-in.
    EXPECT_TRUE(control("empIdField")->isEnabled());
    EXPECT_FALSE(control("commitButton")->isEnabled());
    EXPECT_EQ(control<QPushButton>("commitButton")->text(), QStringLiteral("Commit to Kelvane"));
    EXPECT_FALSE(controller->lastPreflightKey().has_value());
    EXPECT_TRUE(controller->loadedProjectNames().isEmpty());
    EXPECT_EQ(status("orvekStatus"),
        QStringLiteral("Sign in to Kelvane on the main window, then select a lot and category."));
    EXPECT_EQ(status("sheetsStatus"), QStringLiteral("Sign in to Kelvane to load Sheets projects."));
    gateway.clearRequests();
    Testing::clickAsUser(control("duplicateButton"));
    Testing::clickAsUser(control("commitButton"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(gateway.requests("/sheets").empty());
    EXPECT_EQ(control<QMessageBox>("commitConfirmation"), nullptr);

    // Signed in again: the window takes it up without being reopened, keeps the lot chosen
    // for the same technician, and wants a new preflight before a commit.
    ASSERT_TRUE(signIn());
    for (const char* name : followers)
        EXPECT_TRUE(control(name)->isEnabled()) << name;
    EXPECT_FALSE(control("commitButton")->isEnabled());
    EXPECT_EQ(control<QPushButton>("commitButton")->text(), QStringLiteral("Commit to Kelvane"));
    EXPECT_EQ(controller->selectedLotId(), 102);
    EXPECT_TRUE(status("orvekStatus").endsWith(QStringLiteral("Resolve this Mac before committing.")))
        << status("orvekStatus").toStdString();
    Testing::clickAsUser(control("projectsButton"));
    ASSERT_TRUE(exportIdle());
    EXPECT_EQ(controller->loadedProjectNames(), (QStringList { "Refurb Intake", "Client Returns", "Grade A Stock" }));
    gateway.clearRequests();
    Testing::clickAsUser(control("duplicateButton"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !controller->inFlight() && !gateway.requests("/sheets").empty(); }, Testing::patienceMs));
    EXPECT_EQ(gateway.requests("/sheets")[0].header("Authorization"),
        "Bearer " + app.orvekClient().brokerToken().value_or(QString()).toStdString());
    EXPECT_TRUE(status("sheetsStatus").startsWith(QStringLiteral("An existing entry was found in Refurb Intake")))
        << status("sheetsStatus").toStdString();
}

TEST_F(ExportFromApp, AWindowOpenedSignedOutTakesUpTheLotsOfTheSignIn)
{
    gateway.setResponder([&](const Testing::RecordedRequest& request) { return kelvane.respond(request); });
    ASSERT_TRUE(pressAndWait());
    EXPECT_FALSE(control("lotButton")->isEnabled());

    ASSERT_TRUE(signIn());
    ASSERT_TRUE(app.exportController()->options().has_value());
    EXPECT_EQ(app.exportController()->options()->lots.size(), 6);
    for (const char* name : { "lotButton", "categoryPopUp", "resolveButton", "projectsButton" })
        EXPECT_TRUE(control(name)->isEnabled()) << name;
    EXPECT_EQ(status("orvekStatus"), QStringLiteral("Select a Kelvane lot, then resolve this Mac before committing."));
    // The Sheets half is the sign-in's too.
    EXPECT_EQ(control<QLineEdit>("empIdField")->text(), QStringLiteral("DEMO.TECH"));
    EXPECT_EQ(control<QLineEdit>("technicianField")->text(), QString::fromLatin1(Demo::DemoKelvane::displayName));

    choose(102, 1);
    resolveToCreate();
}

TEST_F(ExportFromApp, AResolveAnsweredAfterASignOutNeverArmsTheCommit)
{
    gateway.setResponder([&](const Testing::RecordedRequest& request) { return kelvane.respond(request); });
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(openSignedIn());
    choose(102, 1);
    Testing::FakeReply ready = Testing::FakeReply::json(
        200, R"({"status":"NOT_FOUND","match_count":0,"creation_policy":{"creation_allowed":true}})");
    ready.heldUntilReleased = true;
    gateway.script("POST", "/api/v1/units/resolve", { ready });
    Testing::clickAsUser(control("resolveButton"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !gateway.requests("/api/v1/units/resolve").empty(); }, Testing::patienceMs));

    // The same technician signs out and in again while the resolve is on its way.
    ASSERT_TRUE(signOut());
    ASSERT_TRUE(signIn());
    gateway.releaseHeld();
    ASSERT_TRUE(exportIdle());
    QCoreApplication::processEvents();
    EXPECT_FALSE(control("commitButton")->isEnabled());
    EXPECT_EQ(control<QPushButton>("commitButton")->text(), QStringLiteral("Commit to Kelvane"));
    EXPECT_FALSE(app.exportController()->lastPreflightKey().has_value());
    gateway.clearRequests();
    Testing::clickAsUser(control("commitButton"));
    QCoreApplication::processEvents();
    EXPECT_EQ(control<QMessageBox>("commitConfirmation"), nullptr);
    EXPECT_TRUE(gateway.requests("/api/v1/units/commit").empty());
}

TEST_F(ExportFromApp, AnotherTechniciansSignInUploadsUnderTheirOwnIdentity)
{
    using nlohmann::json;
    gateway.setResponder([&](const Testing::RecordedRequest& request) { return kelvane.respond(request); });
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(openSignedIn());
    RecoveryExportController* controller = app.exportController();
    ASSERT_EQ(control<QLineEdit>("empIdField")->text(), QStringLiteral("DEMO.TECH"));
    ASSERT_TRUE(signOut());

    // Lee signs in on the same program: an account of their own, with lots and Sheets of their own.
    ASSERT_TRUE(signInAsLee());
    ASSERT_TRUE(controller->options().has_value());
    EXPECT_EQ(controller->options()->lots.size(), 1);
    EXPECT_EQ(controller->options()->lots.value(0).name, QStringLiteral("Lee Intake"));
    EXPECT_EQ(control<QLineEdit>("empIdField")->text(), QStringLiteral("LEE.TECH"));
    EXPECT_EQ(control<QLineEdit>("technicianField")->text(), QStringLiteral("Lee Tran"));
    EXPECT_TRUE(controller->loadedProjectNames().isEmpty());

    gateway.clearRequests();
    gateway.script("GET", "/sheets",
        { Testing::FakeReply::json(200,
              R"({"ok":true,"empId":"LEE.TECH","employeeName":"Lee Tran","targetSpreadsheetId":"ss-lee",)"
              R"("projects":["Lee Bench"]})"),
            Testing::FakeReply::json(200,
                R"({"ok":true,"duplicate":false,"sheetName":"Lee Bench","employeeName":"Lee Tran","matches":[]})") });
    gateway.script("POST", "/sheets",
        { Testing::FakeReply::json(200,
            R"({"ok":true,"duplicate":false,"sheetName":"Lee Bench","rowNumber":2,"duplicateAction":"skip",)"
            R"("employeeName":"Lee Tran","busy":false,"retryable":false,"retryAfterMs":0})") });
    Testing::clickAsUser(control("projectsButton"));
    ASSERT_TRUE(exportIdle());
    EXPECT_TRUE(status("sheetsStatus").contains(QStringLiteral("Lee Tran"))) << status("sheetsStatus").toStdString();
    for (int row = 0; row < app.tests().size(); ++row)
        if (app.tests().at(row)->status == TestStatus::pending)
            app.setTest(row, TestStatus::pass, QString());
    Testing::clickAsUser(control("uploadButton"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return control<QMessageBox>("uploadConfirmation")
                && control<QMessageBox>("uploadConfirmation")->isVisible();
        },
        Testing::patienceMs))
        << status("sheetsStatus").toStdString();
    Testing::clickAsUser(control<QMessageBox>("uploadConfirmation")->findChild<QPushButton*>("confirmButton"));
    ASSERT_TRUE(exportIdle());

    // Everything went out under Lee's token, and spoke of Lee.
    const auto sheets = gateway.requests("/sheets");
    ASSERT_EQ(sheets.size(), 3u) << status("sheetsStatus").toStdString();
    for (const auto& request : sheets)
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-lee");
    for (const auto& [name, value] : sheets[0].query)
        if (name == "empId") {
            EXPECT_EQ(value, "LEE.TECH");
        }
    const json uploaded = json::parse(sheets[2].body);
    EXPECT_EQ(uploaded["routing"]["empId"], "LEE.TECH");
    EXPECT_EQ(uploaded["operator"]["empId"], "LEE.TECH");
    EXPECT_EQ(uploaded["operator"]["techName"], "Lee Tran");
}

struct SentWriteCase {
    const char* name;
    void (ExportFromApp::*send)();
    const char* method;
    const char* path;
    const char* statusLine;
    // Replaces the demo gateway's answer when given: a failure after which a retry would follow.
    std::optional<Testing::FakeReply> answer;
    const char* shown;
};

void PrintTo(const SentWriteCase& c, std::ostream* out) { *out << c.name; }

class SentWrite : public ExportFromApp, public ::testing::WithParamInterface<SentWriteCase> {
protected:
    // Sends the case's write with its reply held until releaseHeld(), once the gateway has it.
    void sendHeld(const SentWriteCase& c)
    {
        holdDemoReplies(c.method, c.path);
        if (c.answer) {
            Testing::FakeReply answer = *c.answer;
            answer.heldUntilReleased = true;
            gateway.script(c.method, c.path, { answer });
        }
        (this->*c.send)();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(received(c.method, c.path));
    }
};

// What a write of a sign-in that has ended reads.
QString marked(const SentWriteCase& c) { return ExportStatusLine::beforeSignOut() + QString::fromUtf8(c.shown); }

// A commit or an upload already on its way when the technician signs out on the main window
// is seen through: its outcome is shown, marked as the ended sign-in's, and nothing is sent
// again. The next sign-in leaves it there.
TEST_P(SentWrite, IsShownWhateverTheSignOutAndNeverSentAgain)
{
    const SentWriteCase& c = GetParam();
    sendHeld(c);
    if (HasFatalFailure())
        return;
    const QString sending = status(c.statusLine);

    ASSERT_TRUE(signOut());
    // Still on its way: its line says so, and the window stays open for its outcome.
    EXPECT_EQ(status(c.statusLine), sending);
    EXPECT_TRUE(app.exportController()->inFlight());
    EXPECT_FALSE(control("closeButton")->isEnabled());
    gateway.releaseHeld();
    ASSERT_TRUE(exportIdle());

    EXPECT_EQ(status(c.statusLine), marked(c));
    EXPECT_EQ(count(c.method, c.path), 1u);
    // Signed out, it arms nothing.
    for (const char* name : { "commitButton", "resolveButton", "uploadButton", "duplicateButton" })
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    EXPECT_FALSE(app.exportController()->lastPreflightKey().has_value());
    EXPECT_TRUE(control("closeButton")->isEnabled());

    // The same technician signs in again: another sign-in, and the outcome is still the earlier one's.
    ASSERT_TRUE(signIn());
    EXPECT_EQ(status(c.statusLine), marked(c));
    EXPECT_EQ(count(c.method, c.path), 1u);
}

// Answered while another technician is signed in, the outcome is shown as the earlier sign-in's,
// and stays through later sign-ins until the technician acts in its block.
TEST_P(SentWrite, AnsweredUnderAnotherSignInStaysMarkedUntilTheTechnicianActs)
{
    const SentWriteCase& c = GetParam();
    sendHeld(c);
    if (HasFatalFailure())
        return;
    const QString sending = status(c.statusLine);

    ASSERT_TRUE(signOut());
    ASSERT_TRUE(signInAsLee());
    EXPECT_EQ(status(c.statusLine), sending);
    // The write holds the window busy: nothing sends Lee to a control that is off.
    expectLoadProjectsOnWhereNamed();
    gateway.releaseHeld();
    ASSERT_TRUE(exportIdle());
    EXPECT_EQ(status(c.statusLine), marked(c));
    expectLoadProjectsOnWhereNamed();

    ASSERT_TRUE(signOut());
    ASSERT_TRUE(signIn());
    EXPECT_EQ(status(c.statusLine), marked(c));
    EXPECT_EQ(count(c.method, c.path), 1u);

    // Acting in the block lets go of it.
    if (QLatin1String(c.statusLine) == QLatin1String("orvekStatus")) {
        choose(102, 1);
        EXPECT_TRUE(status(c.statusLine).startsWith(QStringLiteral("Selected: ")))
            << status(c.statusLine).toStdString();
    } else {
        Testing::clickAsUser(control("projectsButton"));
        ASSERT_TRUE(exportIdle());
        EXPECT_FALSE(status(c.statusLine).startsWith(ExportStatusLine::beforeSignOut()))
            << status(c.statusLine).toStdString();
    }
}

// What a write that failed after the sign-out reads: its error, and that its outcome is unknown.
constexpr const char* commitOutcomeUnknown = "The Kelvane gateway is having a server problem. Check service status "
                                             "before retrying. Check the unit record before retrying.";
// An upload's retry cannot go out once its sign-in has ended: it reads as the service's answer.
constexpr const char* uploadAnswered503
    = "Sheets returned HTTP 503. This Recovery session has not queued the upload; verify the sheet before retrying.";
constexpr const char* uploadOutcomeUnknown
    = "The connection timed out during uploading to Sheets. Verify whether the action completed before retrying. "
      "This Recovery session has not queued the upload; verify the sheet before retrying.";
// The connection closes once the upload's reply has begun: the upload may have been made.
Testing::FakeReply hungUp()
{
    Testing::FakeReply reply = Testing::FakeReply::json(200, "{\"ok\":true,\"sheetName\":\"Grade A Stock\"}");
    reply.silentAfter = 10;
    reply.hangUp = true;
    return reply;
}
constexpr const char* uploadAnswered429
    = "Sheets returned HTTP 429. This Recovery session has not queued the upload; verify the sheet before retrying.";

INSTANTIATE_TEST_SUITE_P(Window, SentWrite,
    ::testing::Values(SentWriteCase { "commit", &ExportFromApp::sendCommit, "POST", "/api/v1/units/commit",
                          "orvekStatus", std::nullopt,
                          // Without its pointer to Resolve, which was the ended sign-in's to press.
                          "New Kelvane unit created successfully. Verify the new unit record." },
        SentWriteCase { "commitFailing", &ExportFromApp::sendCommit, "POST", "/api/v1/units/commit", "orvekStatus",
            Testing::FakeReply::json(503, "{}"), commitOutcomeUnknown },
        SentWriteCase { "upload", &ExportFromApp::sendUpload, "POST", "/sheets", "sheetsStatus", std::nullopt,
            "Upload confirmed in Grade A Stock row 2." },
        SentWriteCase { "uploadFailing", &ExportFromApp::sendUpload, "POST", "/sheets", "sheetsStatus",
            Testing::FakeReply::json(503, "{}"), uploadAnswered503 },
        SentWriteCase { "uploadLost", &ExportFromApp::sendUpload, "POST", "/sheets", "sheetsStatus", hungUp(),
            uploadOutcomeUnknown }),
    [](const auto& info) { return std::string(info.param.name); });

class RetryWait : public SentWrite { };

// A write waiting to retry when the technician signs out ends its wait there: the retry could
// not go out under the sign-in it began with, so the outcome is shown at once, and nothing is
// sent again.
TEST_P(RetryWait, EndsAtTheSignOut)
{
    const SentWriteCase& c = GetParam();
    gateway.setResponder([&](const Testing::RecordedRequest& request) { return kelvane.respond(request); });
    // Only the first answer fails: a retry would draw the demo gateway's success.
    gateway.script(c.method, c.path, { *c.answer });
    longRetryWaits = true;
    (this->*c.send)();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return retryWaits > 0; }, Testing::patienceMs));
    EXPECT_TRUE(app.exportController()->inFlight());

    ASSERT_TRUE(signOut());
    ASSERT_TRUE(exportIdle()) << status(c.statusLine).toStdString();
    EXPECT_EQ(status(c.statusLine), marked(c));
    EXPECT_EQ(count(c.method, c.path), 1u);
    EXPECT_EQ(retryWaits, 1);
    EXPECT_TRUE(control("closeButton")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Window, RetryWait,
    ::testing::Values(
        SentWriteCase { "commit", &ExportFromApp::sendCommit, "POST", "/api/v1/units/commit", "orvekStatus",
            Testing::FakeReply::json(503, R"({"retryAfterMs":5000})"), commitOutcomeUnknown },
        SentWriteCase { "upload", &ExportFromApp::sendUpload, "POST", "/sheets", "sheetsStatus",
            Testing::FakeReply::json(429, "{}"), uploadAnswered429 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportFromApp, ASignOutIsDoneAtOnceWhenTheGatewayNeverAnswersIt)
{
    gateway.setResponder([&](const Testing::RecordedRequest& request) { return kelvane.respond(request); });
    Testing::FakeReply silent;
    silent.stallUntilStopped = true;
    gateway.setReply("POST", "/api/v1/auth/logout", silent);
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(openSignedIn());
    choose(102, 1);
    resolveToCreate();

    Testing::clickAsUser(signInButton());
    // Signed out on both windows before the gateway has answered, and nothing can start a write.
    EXPECT_EQ(app.window()->findChild<TextLabel*>("orvekStatusLabel")->text(),
        QStringLiteral("Kelvane signed out. Ready to sign in."));
    EXPECT_TRUE(signInButton()->isEnabled());
    EXPECT_EQ(signInButton()->text(), QStringLiteral("Sign In"));
    EXPECT_FALSE(app.orvekClient().isSignedIn());
    for (const char* name : { "commitButton", "uploadButton", "resolveButton" })
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    ASSERT_TRUE(received("POST", "/api/v1/auth/logout"));
}

TEST_F(ExportFromApp, AWindowOpenedDuringTheSignInSaysTheLotsAreLoading)
{
    holdDemoReplies("GET", "/api/v1/units/creation-options");
    Testing::typeAsUser(app.window()->findChild<QLineEdit*>(QStringLiteral("orvekUserField")),
        QString::fromLatin1(Demo::DemoKelvane::identifier));
    Testing::typeAsUser(app.window()->findChild<QLineEdit*>(QStringLiteral("orvekCredentialField")),
        QString::fromLatin1(Demo::DemoKelvane::password));
    Testing::clickAsUser(signInButton());
    // The main window's sign-in has signed the client in and waits for the lots.
    ASSERT_TRUE(received("GET", "/api/v1/units/creation-options"));
    ASSERT_TRUE(pressAndWait());
    QCoreApplication::processEvents();

    EXPECT_EQ(status("orvekStatus"), QStringLiteral("Loading lots and categories from Kelvane\u2026"));
    for (const char* name : { "lotButton", "categoryPopUp", "resolveButton", "projectsButton" })
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    // No Sheets lookup is on its way, and none is said to be.
    EXPECT_EQ(status("sheetsStatus"), QStringLiteral("Sign in to Kelvane to load Sheets projects."));
    EXPECT_EQ(count("GET", "/sheets"), 0u);
    // The window waits for the main window's lots instead of fetching its own.
    EXPECT_EQ(count("GET", "/api/v1/units/creation-options"), 1u);

    gateway.releaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.orvekOptions().has_value(); }, Testing::patienceMs));
    ASSERT_TRUE(app.exportController()->options().has_value());
    EXPECT_EQ(app.exportController()->options()->lots.size(), 6);
    EXPECT_EQ(status("orvekStatus"), QStringLiteral("Select a Kelvane lot, then resolve this Mac before committing."));
    for (const char* name : { "lotButton", "categoryPopUp", "resolveButton", "projectsButton" })
        EXPECT_TRUE(control(name)->isEnabled()) << name;
    EXPECT_EQ(control<QLineEdit>("empIdField")->text(), QStringLiteral("DEMO.TECH"));
    EXPECT_EQ(control<QLineEdit>("technicianField")->text(), QString::fromLatin1(Demo::DemoKelvane::displayName));
    EXPECT_EQ(count("GET", "/api/v1/units/creation-options"), 1u);
}

TEST_F(ExportFromApp, WhatIsTypedWhileSignedOutStaysThroughSignIns)
{
    gateway.setResponder([&](const Testing::RecordedRequest& request) { return kelvane.respond(request); });
    ASSERT_TRUE(pressAndWait());
    Testing::typeAsUser(control("empIdField"), QStringLiteral("AMZN"));
    ASSERT_EQ(control<QLineEdit>("empIdField")->text(), QStringLiteral("AMZN"));
    // Load Projects is off while signed out: the line says what it takes instead.
    EXPECT_FALSE(control("projectsButton")->isEnabled());
    EXPECT_EQ(status("sheetsStatus"), QStringLiteral("Sign in to Kelvane to load Sheets projects."));

    // A sign-in that fails leaves the window signed out, no longer waiting for lots.
    Testing::typeAsUser(app.window()->findChild<QLineEdit*>(QStringLiteral("orvekUserField")),
        QString::fromLatin1(Demo::DemoKelvane::identifier));
    Testing::typeAsUser(
        app.window()->findChild<QLineEdit*>(QStringLiteral("orvekCredentialField")), QStringLiteral("wrong"));
    Testing::clickAsUser(signInButton());
    EXPECT_EQ(status("orvekStatus"), QStringLiteral("Loading lots and categories from Kelvane\u2026"));
    ASSERT_TRUE(received("POST", "/api/v1/auth/login"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return signInButton()->isEnabled(); }, Testing::patienceMs));
    EXPECT_FALSE(app.orvekClient().isSignedIn());
    EXPECT_EQ(status("orvekStatus"),
        QStringLiteral("Sign in to Kelvane on the main window, then select a lot and category."));
    EXPECT_EQ(status("sheetsStatus"), QStringLiteral("Sign in to Kelvane to load Sheets projects."));
    EXPECT_EQ(control<QLineEdit>("empIdField")->text(), QStringLiteral("AMZN"));

    app.window()->findChild<QLineEdit*>(QStringLiteral("orvekUserField"))->clear();
    ASSERT_TRUE(signIn());
    EXPECT_EQ(control<QLineEdit>("empIdField")->text(), QStringLiteral("AMZN"));
    // The name was not typed: it is the sign-in's.
    EXPECT_EQ(control<QLineEdit>("technicianField")->text(), QString::fromLatin1(Demo::DemoKelvane::displayName));
    Testing::clickAsUser(control("projectsButton"));
    ASSERT_TRUE(exportIdle());
    EXPECT_EQ(app.exportController()->loadedProjectNames(), QStringList { "Incoming Amazon Returns" });
}
