/*
 * Drives the whole program as a technician would, from launch to quitting, against a recorded Mac,
 * a private sound server and a fake gateway backed by a demo service. The launch scan fills the
 * test table, and a timer-driven helper then works through the modal test windows while the manual
 * sequence runs. The decided rows go on into a commit, a spreadsheet upload and a local report,
 * and the test compares each of these with what was shown or sent before. The stages depend on
 * each other and must stay in this order.
 */
#include "AppTestSupport.h"
#include "DemoKelvane.h"
#include "FakeGateway.h"
#include "LotPickerRows.h"
#include "Patience.h"
#include "SoundServerSupport.h"
#include "StandInMac.h"
#include "TestWindowDriver.h"
#include "UserInput.h"
#include "app/TextLabel.h"
#include "app/VarneloRecoveryApp.h"
#include "export/LocalDiagnosticReport.h"
#include "export/ui/OrvekLotPickerController.h"
#include "export/ui/RecoveryExportController.h"
#include "records/RowIds.h"
#include "testwindows/TechnicianDecisionWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using json = nlohmann::json;

namespace {

// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the object; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const soundServer
    = ::testing::AddGlobalTestEnvironment(new SoundServerEnvironment);

// Reports an absent label as a non-fatal failure, since an ASSERT cannot be used in a function
// that returns a value. The caller then goes on with an empty string.
QString textOf(QWidget* window, const char* name)
{
    if (auto* label = window->findChild<QLabel*>(QLatin1String(name)))
        return label->text();
    ADD_FAILURE() << "no label " << name;
    return {};
}

// Parses without exceptions: a malformed body gives a discarded value, for which is_object() is
// false, so callers can assert on that instead of catching.
json bodyOf(const RecordedRequest& request) { return json::parse(request.body, nullptr, false); }

// Sends one wheel notch, 120 eighths of a degree or 15 degrees, with no pixel delta. sendEvent
// delivers it before returning, so a counter can be read right after.
void scrollOnce(QWidget* window, QPoint at)
{
    QWheelEvent event(
        at, window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->windowHandle(), &event);
}

// Plays the technician at the test windows of the manual sequence: each window, once
// it is the active modal window, gets the steps of its title, which end its test.
class Technician {
public:
    using Steps = std::function<void(TechnicianDecisionWindow*)>;

    // Titles are the keys, so registering the same title again replaces its earlier steps.
    void on(const QString& title, Steps steps) { m_steps.insert(title, std::move(steps)); }
    // Polls with a timer because its ticks also arrive inside the event loop of a modal window.
    // The lambda needs no context object: the timer is a member, so the connection ends with this
    // object.
    void start()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { act(); });
        m_timer.start();
    }
    const QStringList& shown() const { return m_shown; }

private:
    // Handles at most one window per tick: it waits for activation, runs the steps registered for
    // the title, and makes sure that the window does not stay open afterwards.
    void act()
    {
        auto* window = qobject_cast<TechnicianDecisionWindow*>(QApplication::activeModalWidget());
        // The cast gives null for no modal window and for other kinds, such as a message box.
        // Returning before the window is marked as handled lets the next tick try again.
        if (!window || window == m_handled || !window->isVisible()
            || !QTest::qWaitForWindowActive(window, Testing::patienceMs))
            return;
        // Marked before the steps run, because they wait in event loops where this timer fires
        // again; those ticks must not start the same steps a second time.
        m_handled = window;
        m_shown << window->windowTitle();
        const auto steps = m_steps.constFind(window->windowTitle());
        // The title is already in m_shown, so an unexpected window also shows up in the final
        // comparison. It falls through to the check below, which closes it with Review.
        if (steps == m_steps.constEnd()) {
            ADD_FAILURE() << "an unexpected test window: " << window->windowTitle().toStdString();
        } else {
            (*steps)(window);
        }
        // Steps that stopped at a failed assertion still end the test.
        if (m_handled && m_handled->isVisible()) {
            ADD_FAILURE() << window->windowTitle().toStdString() << " was left open";
            // Review is the way out that lets the sequence move on to its next test instead of
            // leaving the journey waiting for its timeout.
            auto* review = window->findChild<QPushButton*>(QStringLiteral("reviewButton"));
            if (review && review->isVisible())
                review->click();
        }
    }

    QMap<QString, Steps> m_steps;
    QTimer m_timer;
    // Becomes null when the window is deleted, so a later window at the same address is not taken
    // for a handled one, and the check after the steps does not touch a deleted window.
    QPointer<QWidget> m_handled;
    QStringList m_shown;
};

class TechnicianJourney : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running. The responder is set before the
    // app exists, so even its first request gets an answer.
    void SetUp() override
    {
        ASSERT_TRUE(soundServerUp());
        ASSERT_TRUE(temporary.isValid());
        ASSERT_TRUE(useDefaultInput(PrivateSoundServer::sineSourceName));
        gateway.setResponder([this](const RecordedRequest& request) { return kelvane.respond(request); });
    }

    // Needs the app to exist. A name that is not found is reported but still returned as null, so
    // a test must only dereference the result for names the window really has.
    template <typename T = QWidget> T* mainChild(const char* name) const
    {
        T* found = app->window()->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Looks the window up anew at each call, so a closed export window is reported as a failure
    // instead of being reached through an old pointer.
    template <typename T = QWidget> T* exportChild(const char* name) const
    {
        QWidget* window = app->exportController() ? app->exportController()->window() : nullptr;
        T* found = window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Waits while still processing events, so replies can arrive. It returns true at once when
    // nothing is in flight, so it does not prove that a request was ever started. The export
    // controller must exist.
    bool exportIdle() const
    {
        return QTest::qWaitFor([&] { return !app->exportController()->inFlight(); }, Testing::patienceMs);
    }
    // The alert of that name over the export window, once it is shown.
    QMessageBox* alert(const char* name) const
    {
        QMessageBox* box = nullptr;
        // The search is repeated on each poll because the box may be created only after the click.
        // A box that exists but is still hidden at the timeout gives null.
        const bool shown = QTest::qWaitFor(
            [&] {
                box = app->exportController()->window()->findChild<QMessageBox*>(QLatin1String(name));
                return box && box->isVisible();
            },
            Testing::patienceMs);
        return shown ? box : nullptr;
    }

    // Where the microphone recording is made, to show that it does not outlive its test.
    RecordingFolder temporary;
    // They outlive the app, whose pool may still run commands and requests.
    StandInMac mac { QStringLiteral("macbook-pro-m1pro") };
    // Declared before the gateway, whose responder calls into it: members are destroyed in reverse
    // order, so the gateway goes first.
    Demo::DemoKelvane kelvane;
    FakeGateway gateway;
    std::unique_ptr<VarneloRecoveryApp> app;
};

} // namespace

TEST_F(TechnicianJourney, FromLaunchThroughEveryTestToCommitSheetsAndTheSavedReport)
{
    // Launch: the scan fills the window and starts the automatic checks.
    app = std::make_unique<VarneloRecoveryApp>(gatewayConfigFor(gateway));
    // Set ahead of the launch call, which starts the scan, so that the scan works with the
    // recorded root.
    app->setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(waitForLaunch(*app, Testing::patienceMs));
    const QString serial = app->hardwareSnapshot()->serial;
    EXPECT_EQ(serial, QStringLiteral("K9WQ7H2XJ4"));
    EXPECT_TRUE(mainChild<TextLabel>("headerDetail")->text().contains(QStringLiteral("S/N ") + serial));
    // The recorded MacBook Pro passes every automatic check and has the hardware of every interactive test.
    for (const TestRecordPtr& row : app->tests())
        EXPECT_EQ(row->status, row->kind == TestKind::automatic ? TestStatus::pass : TestStatus::pending)
            << row->id.toStdString() << ": " << row->detail.toStdString();
    EXPECT_TRUE(mainChild<TextLabel>("resultLabel")->text().startsWith(QStringLiteral("TESTING INCOMPLETE")));

    // Every interactive test through its window.
    Technician technician;
    technician.on(QStringLiteral("Keyboard Test"), [](TechnicianDecisionWindow* window) {
        QWindow* handle = window->windowHandle();
        // Five different keys, which the count below and the saved detail of the row must both
        // report as 5.
        for (Qt::Key key : { Qt::Key_M, Qt::Key_A, Qt::Key_C, Qt::Key_Space, Qt::Key_Return })
            QTest::keyClick(handle, key);
        EXPECT_EQ(textOf(window, "count"), QStringLiteral("5 of 64 shown keys detected"));
        clickAsUser(button(window, "passButton"));
    });
    technician.on(QStringLiteral("Trackpad / Mouse Test"), [](TechnicianDecisionWindow* window) {
        QWindow* handle = window->windowHandle();
        QTest::mouseMove(handle, QPoint(100, 150));
        QTest::mouseMove(handle, QPoint(140, 170));
        QTest::mouseClick(handle, Qt::RightButton, {}, QPoint(140, 170));
        scrollOnce(window, QPoint(140, 170));
        EXPECT_EQ(textOf(window, "pointerStatus"), QStringLiteral("Move: 2   Left: 0   Right: 1   Scroll: 1"));
        QPushButton* pass = button(window, "passButton");
        // The handle takes window coordinates, so the centre of the button is mapped to the window
        // first. This third move and the left click on Pass are counted too, which is why the row
        // later reads movement 3 and left 1 instead of the 2 and 0 seen above.
        QTest::mouseMove(handle, pass->mapTo(window, pass->rect().center()));
        clickAsUser(pass);
    });
    technician.on(QStringLiteral("Display / Dead Pixel Test"), [](TechnicianDecisionWindow* window) {
        QStringList shown;
        // Reads the first word of the label before each click, so five rounds collect five
        // colours, and the fifth click leaves the last one, BLACK.
        for (int step = 0; step < 5; ++step) {
            shown << textOf(window, "displayColorLabel").section(QLatin1Char(' '), 0, 0);
            clickAsUser(button(window, "nextColorButton"));
        }
        EXPECT_EQ(shown, (QStringList { "WHITE", "RED", "GREEN", "BLUE", "BLACK" }));
        clickAsUser(button(window, "passButton"));
    });
    technician.on(QStringLiteral("Speaker Test"), [](TechnicianDecisionWindow* window) {
        // The tones play through the private server's speakers; Pass opens once they have.
        QPushButton* pass = button(window, "passButton");
        // A failed ASSERT leaves only this lambda. The technician then finds the window still open
        // and closes it with Review, so the later tests still get their turn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pass->isEnabled(); }, Testing::patienceMs))
            << textOf(window, "statusLabel").toStdString();
        EXPECT_TRUE(textOf(window, "statusLabel").startsWith(QStringLiteral("Tone playback finished through ")));
        clickAsUser(pass);
    });
    technician.on(QStringLiteral("Microphone Test"), [this](TechnicianDecisionWindow* window) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return button(window, "recordButton")->isEnabled(); }, Testing::patienceMs));
        const QString recorded = recordOnce(window);
        ASSERT_TRUE(recorded.startsWith(QStringLiteral("Recording captured successfully. "))) << recorded.toStdString();
        // Exactly one recording exists while the window is open; after the sequence the same
        // folder must hold none.
        EXPECT_EQ(recordingsIn(temporary.path()).size(), 1);
        // The replay comes before the wait because Pass is expected to open once the recording has
        // been played back.
        clickAsUser(button(window, "replayButton"));
        QPushButton* pass = button(window, "passButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return pass->isEnabled(); }, Testing::patienceMs))
            << textOf(window, "statusLabel").toStdString();
        EXPECT_TRUE(textOf(window, "statusLabel").startsWith(QStringLiteral("Playback finished. ")));
        clickAsUser(pass);
    });
    technician.on(QStringLiteral("Orvek USB Port / Charging Evidence Test"), [](TechnicianDecisionWindow* window) {
        // The stand-in's devices never change, so Pass stays locked: the baseline is read, then Review.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QString status = textOf(window, "usbStatus");
                return !status.startsWith(QStringLiteral("Capturing")) && !status.startsWith(QStringLiteral("Reading"));
            },
            Testing::patienceMs));
        EXPECT_FALSE(button(window, "passButton")->isEnabled());
        clickAsUser(button(window, "reviewButton"));
    });
    technician.start();

    QPushButton* startManual = mainChild<QPushButton>("runManualButton");
    clickAsUser(startManual);
    // All three parts are needed. Between two windows there is no active modal widget either, but
    // the next row is still pending, so the rows have to be decided as well.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return startManual->isEnabled() && !QApplication::activeModalWidget()
                && std::none_of(app->tests().begin(), app->tests().end(), [](const TestRecordPtr& row) {
                       return row->status == TestStatus::pending || row->status == TestStatus::running;
                   });
        },
        2 * Testing::patienceMs)); // six tests in a row
    EXPECT_EQ(technician.shown(),
        (QStringList { "Keyboard Test", "Trackpad / Mouse Test", "Display / Dead Pixel Test", "Speaker Test",
            "Microphone Test", "Orvek USB Port / Charging Evidence Test" }));
    EXPECT_EQ(recordingsIn(temporary.path()), QStringList()) << "the recording outlived its test";

    const auto row = [&](const char* id) -> const TestRecord& { return rowWithId(*app, id); };
    EXPECT_EQ(row(RowIds::keyboard).detail, "Keyboard test passed. 5 unique key codes detected.");
    EXPECT_EQ(row(RowIds::pointer).detail, "Pointer test passed: movement 3, left 1, right 1, scroll 1.");
    EXPECT_EQ(row(RowIds::display).detail, "Display color/uniformity test passed.");
    EXPECT_EQ(row(RowIds::sound).detail,
        "Completed audio sweep and stereo channel tones. Playback completed; technician confirmed PASS.");
    // Only the end of the text is fixed here; what precedes it is left open.
    EXPECT_TRUE(row(RowIds::microphone).detail.endsWith(" Playback completed; technician confirmed PASS."))
        << row(RowIds::microphone).detail.toStdString();
    for (const char* id : { RowIds::keyboard, RowIds::pointer, RowIds::display, RowIds::sound, RowIds::microphone })
        EXPECT_EQ(row(id).status, TestStatus::pass) << id;
    // No camera here; the MacBook Pro should have one, so it is for review, not a failure.
    EXPECT_EQ(row(RowIds::camera).status, TestStatus::review);
    EXPECT_EQ(row(RowIds::usb).status, TestStatus::review);
    EXPECT_TRUE(
        row(RowIds::usb).detail.startsWith("USB port requires technician review; electrical output unverified. "));
    // Five interactive passes do not outweigh the camera and USB rows left for review. With no row
    // pending any more, the result has also moved on from TESTING INCOMPLETE.
    EXPECT_EQ(mainChild<TextLabel>("resultLabel")->text(), QStringLiteral("REVIEW REQUIRED"));

    // Signed in on the main window, as the export needs.
    typeAsUser(mainChild<QLineEdit>("orvekUserField"), QString::fromLatin1(Demo::DemoKelvane::identifier));
    typeAsUser(mainChild<QLineEdit>("orvekCredentialField"), QString::fromLatin1(Demo::DemoKelvane::password));
    clickAsUser(mainChild<QPushButton>("orvekSignInButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->orvekOptions().has_value(); }, Testing::patienceMs))
        << mainChild<TextLabel>("orvekStatusLabel")->text().toStdString();
    EXPECT_EQ(mainChild<TextLabel>("orvekStatusLabel")->text(),
        QStringLiteral("Signed in as Dana Demo. Kelvane ready: 6 lots, 3 categories."));

    // Export / Kelvane: the window opens and looks up the Sheets projects of the sign-in.
    clickAsUser(mainChild<QPushButton>("exportButton"));
    // The controller and its window are awaited first, then the project names, since those arrive
    // with a reply. The raw pointer taken below is valid only until the export window is closed at
    // the end.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->exportController() && app->exportController()->window(); }, Testing::patienceMs));
    RecoveryExportController* exporter = app->exportController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exporter->loadedProjectNames().isEmpty(); }, Testing::patienceMs))
        << exportChild<QLabel>("sheetsStatus")->text().toStdString();
    EXPECT_EQ(exportChild<QLineEdit>("empIdField")->text(), QStringLiteral("DEMO.TECH"));

    // The lot from the picker window, found by its name, and the category from the pop-up.
    clickAsUser(exportChild<QPushButton>("lotButton"));
    OrvekLotPickerController* picker = exporter->lotPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->window(), Testing::patienceMs));
    typeAsUser(picker->search(), QStringLiteral("Bin 2"));
    ASSERT_TRUE(clickLotRow(*picker, 103));
    clickAsUser(picker->chooseButton());
    // The controller gives up its picker once a lot is chosen, so the picker pointer must not be
    // used after this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exporter->lotPicker(); }, Testing::patienceMs));
    EXPECT_EQ(exporter->selectedLotId(), 103);
    auto* category = exportChild<QComboBox>("categoryPopUp");
    // A key sent to the window goes to the widget with the focus, so the pop-up must have it
    // before Down can move its selection.
    category->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(category->window()->windowHandle(), Qt::Key_Down); // "Laptop"
    EXPECT_EQ(exporter->selectedCategoryId(), 30);

    // Resolve, then the commit, confirmed.
    clickAsUser(exportChild<QPushButton>("resolveButton"));
    ASSERT_TRUE(exportIdle());
    QPushButton* commit = exportChild<QPushButton>("commitButton");
    // Fatal, because the steps below need the confirmation that a click on an enabled button
    // brings up.
    ASSERT_TRUE(commit->isEnabled()) << exportChild<QLabel>("orvekStatus")->text().toStdString();
    clickAsUser(commit);
    QMessageBox* confirmation = alert("commitConfirmation");
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(confirmation->informativeText().startsWith(
        QStringLiteral("Serial: K9WQ7H2XJ4\nLot ID: 103\nCategory ID: 30\n")))
        << confirmation->informativeText().toStdString();
    clickAsUser(confirmation->findChild<QPushButton*>(QStringLiteral("confirmButton")));
    // The request is awaited before exportIdle, which would return at once if the commit had not
    // started yet.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !gateway.requests("/api/v1/units/commit").empty(); }, Testing::patienceMs));
    ASSERT_TRUE(exportIdle());

    // What the gateway received: this Mac, the chosen lot and category, one submission,
    // and the decided rows among the diagnostics.
    ASSERT_EQ(gateway.requests("/api/v1/units/resolve").size(), 1u);
    ASSERT_EQ(gateway.requests("/api/v1/units/commit").size(), 1u);
    // Not const, because reading an absent key with operator[] on a const value is undefined. On
    // this copy such a read would add a null entry, so absent keys are tested with contains(), and
    // the later comparison with the report is not disturbed.
    json committed = bodyOf(gateway.requests("/api/v1/units/commit")[0]);
    ASSERT_TRUE(committed.is_object());
    EXPECT_EQ(committed["unit_serial_number"], serial.toStdString());
    EXPECT_EQ(committed["lot_id"], 103);
    EXPECT_EQ(committed["unit_category_config_value_id"], 30);
    EXPECT_FALSE(committed.contains("unit_id"));
    ASSERT_TRUE(committed["submission_id"].is_string());
    // fromString gives a null id for malformed text, so this proves that the id has the form of a
    // UUID.
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(committed["submission_id"].get<std::string>())).isNull());
    // In table order, with the devices the scan found for them; the camera, for review, is left out.
    const auto item = [&](const char* id, std::optional<const char*> device = std::nullopt) {
        // Pairs that start with a string make an object, while the single braced device below
        // makes an array of one. The detail comes from the live row, so the commit must carry the
        // text that the table shows.
        json entry = { { "key", id }, { "state", "pass" }, { "detail", row(id).detail.toStdString() } };
        if (device)
            entry["devices"] = { *device };
        return entry;
    };
    // Four objects in braces make a JSON array, so order counts. Pointer and display passed too,
    // but no entry is expected for them.
    const json expectedItems = { item(RowIds::fingerprint), item(RowIds::keyboard),
        item(RowIds::sound, "MacBook Pro Speakers"), item(RowIds::microphone, "MacBook Pro Microphone") };
    json& diagnostics = committed["diagnostics"];
    EXPECT_EQ(diagnostics["items"], expectedItems);
    EXPECT_EQ(diagnostics["override_used"], false);
    // Rows for review leave the unit without a result.
    EXPECT_FALSE(diagnostics.contains("unit_result"));
    EXPECT_TRUE(
        exportChild<QLabel>("orvekStatus")->text().endsWith(QStringLiteral(" Resolve again for another submission.")))
        << exportChild<QLabel>("orvekStatus")->text().toStdString();

    // Sheets: the duplicate check finds the row the demo sheet already holds for this Mac,
    // and an upload that appends is confirmed.
    const auto sheetsRequests = [&] { return gateway.requests("/sheets"); };
    // Opening the window already queried this path for the projects, so the duplicate check is
    // counted relative to that.
    const std::size_t lookups = sheetsRequests().size();
    clickAsUser(exportChild<QPushButton>("duplicateButton"));
    ASSERT_TRUE(exportIdle());
    EXPECT_EQ(exportChild<QLabel>("sheetsStatus")->text(),
        QStringLiteral("An existing entry was found in Refurb Intake row 3. Review it before uploading again."));
    ASSERT_EQ(sheetsRequests().size(), lookups + 1);
    const RecordedRequest check = sheetsRequests().back();
    EXPECT_EQ(check.method, "GET");
    // The pairs are compared in this order, by name, and the two empty fields must be sent as
    // well.
    const std::vector<std::pair<std::string, std::string>> expectedQuery
        = { { "action", "checkDuplicate" }, { "assetTag", "" }, { "empId", "DEMO.TECH" }, { "fsnCode", "" },
              { "projectId", "Refurb Intake" }, { "serialNumber", "K9WQ7H2XJ4" } };
    EXPECT_EQ(check.query, expectedQuery);

    auto* action = exportChild<QComboBox>("duplicateActionPopUp");
    action->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(action->window()->windowHandle(), Qt::Key_Down); // "Append"
    // Fatal, because another choice here would send a different upload and make every check below
    // misleading.
    ASSERT_EQ(action->currentText(), QStringLiteral("Append"));
    clickAsUser(exportChild<QPushButton>("uploadButton"));
    QMessageBox* uploadConfirmation = alert("uploadConfirmation");
    ASSERT_NE(uploadConfirmation, nullptr);
    clickAsUser(uploadConfirmation->findChild<QPushButton*>(QStringLiteral("confirmButton")));
    // The duplicate check was a GET to the same path, so a POST at the end of the list marks the
    // upload. The count below then rules out a second one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto sent = sheetsRequests();
            return !sent.empty() && sent.back().method == "POST";
        },
        Testing::patienceMs));
    ASSERT_TRUE(exportIdle());
    const auto uploads = gateway.requests("/sheets");
    ASSERT_EQ(
        std::count_if(uploads.begin(), uploads.end(), [](const RecordedRequest& r) { return r.method == "POST"; }), 1);
    json uploaded = bodyOf(uploads.back());
    EXPECT_EQ(uploaded["action"], "upload");
    // Compared as a whole object, so an additional routing key would fail as well. Append must
    // come with allowDuplicate set to true.
    EXPECT_EQ(uploaded["routing"],
        (json { { "empId", "DEMO.TECH" }, { "projectId", "Refurb Intake" }, { "duplicateAction", "append" },
            { "allowDuplicate", true } }));
    EXPECT_EQ(uploaded["computer"]["serialNumber"], "K9WQ7H2XJ4");
    EXPECT_EQ(uploaded["operator"]["techName"], "Dana Demo");
    // The existing entry is in row 3, so the appended one landing in row 4 shows that nothing was
    // overwritten.
    EXPECT_EQ(kelvane.received().back()["outcome"], "appended row 4 to Refurb Intake");
    EXPECT_TRUE(exportChild<QLabel>("sheetsStatus")->text().contains(QStringLiteral("Refurb Intake")))
        << exportChild<QLabel>("sheetsStatus")->text().toStdString();

    // The local report, saved where the technician chooses, holds what was committed.
    QString caption, proposed;
    const QString reportPath = temporary.filePath(QStringLiteral("report.json"));
    // Takes the place of the save dialog and notes what it was asked for. It captures local
    // variables by reference, and the exporter that holds it is gone before they are.
    exporter->setSavePathChooser([&](QWidget*, const QString& title, const QString& name) {
        caption = title;
        proposed = name;
        return reportPath;
    });
    clickAsUser(exportChild<QPushButton>("saveLocalButton"));
    // Written on the pool: the status says so once the file has landed, beside the commit's
    // outcome, which stays.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return exportChild<QLabel>("orvekStatus")->text()
                == QStringLiteral("New Kelvane unit created successfully. Verify the new unit record. Resolve again "
                                  "for another submission.  \u2022  Local report saved.");
        },
        Testing::patienceMs))
        << exportChild<QLabel>("orvekStatus")->text().toStdString();
    EXPECT_EQ(caption, QStringLiteral("Save Orvek diagnostic report"));
    EXPECT_EQ(proposed, LocalDiagnosticReport::proposedFileName(serial));
    QFile file(reportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    json report = json::parse(file.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["serial"], "K9WQ7H2XJ4");
    // The report must equal the commit body minus the keys that belong to the submission. Erasing
    // a key that is absent does nothing, so the list may name keys this commit did not send.
    // Object key order does not matter, but a key present on one side only fails the comparison.
    json inventory = committed;
    for (const char* sentOnly : { "submission_id", "lot_id", "unit_category_config_value_id", "unit_serial_number",
             "bios_serial_number", "system_uuid", "confirm_duplicate_match_creation" })
        inventory.erase(sentOnly);
    EXPECT_EQ(report["inventory"], inventory);

    // The technician closes the export window, then the program.
    clickAsUser(exportChild<QPushButton>("closeButton"));
    // The controller disappears with its window, so exporter must not be used from here on. The
    // main window is closed only after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->exportController(); }, Testing::patienceMs));
    EXPECT_EQ(closeAndRunUntilQuit(app->window(), Testing::patienceMs), 0);
}
