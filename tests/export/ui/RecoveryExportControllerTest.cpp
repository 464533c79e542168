/*
 * Exercises the export window's controller against a fake gateway: what is enabled when signed out
 * or in, loading the lots and categories, resolving a unit, saving a local report and closing.
 * Tests sign in or not, open the window, operate its widgets by object name, and then compare the
 * status line, the controller's state and the requests the gateway recorded. The client, the
 * hardware snapshot and the worker pool come from the fixture and are shared with the controller,
 * so a test can change them while the window is open. A parameterised suite at the end runs one
 * resolve per row of a table.
 */
#include "ExportWindowFixture.h"

#include "Patience.h"
#include "ScaleRounding.h"
#include "export/LocalDiagnosticReport.h"
#include "gateway/RecoveryMessages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace VarneloRecovery::Testing {
namespace {

    using nlohmann::json;

    // Gives the tests their suite name and serves as the base of the parameterised ResolveOutcomes
    // below.
    class RecoveryExportControllerTest : public ExportWindowFixture { };

    TEST_F(RecoveryExportControllerTest, OpensSignedOutWithEverythingGatewayDisabled)
    {
        // The options are handed over although nobody is signed in, so the disabled controls below
        // are due to the sign-in and not to missing lots. The untidy employee ID has to come out
        // trimmed and in capitals, as JDOE.
        open(sampleOptions(), QStringLiteral("  jdoe \n"));
        QWidget* window = controller->window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Varnelo for MAC | Export & Routing"));
        // The actual size may differ slightly on scaled displays, while the minimum size is a
        // stored property and is compared exactly.
        EXPECT_TRUE(withinScaleRounding(window->size(), QSize(940, 686), window));
        EXPECT_EQ(window->minimumSize(), QSize(880, 660));
        EXPECT_EQ(
            orvekStatus(), QStringLiteral("Sign in to Kelvane on the main window, then select a lot and category."));
        for (const char* name : { "lotButton", "categoryPopUp", "resolveButton", "commitButton", "projectsButton",
                 "duplicateButton", "uploadButton", "showHiddenSheets" })
            EXPECT_FALSE(find(name)->isEnabled()) << name;
        EXPECT_TRUE(find("empIdField")->isEnabled());
        EXPECT_EQ(find<QLineEdit>("empIdField")->text(), QStringLiteral("JDOE"));
        // No lookup starts signed out, and Load Projects is off: the line says what it takes.
        EXPECT_EQ(find<QLabel>("sheetsStatus")->text(), QStringLiteral("Sign in to Kelvane to load Sheets projects."));
        click(find("lotButton"));
        EXPECT_EQ(controller->lotPicker(), nullptr);
        // Whatever the opening started has run: it sent nothing.
        QCoreApplication::sendPostedEvents();
        // The order matters: queued calls run first and may start pool work, the pool then
        // finishes it, and the last step delivers what that work posted back. Checking earlier
        // could miss a request still on its way.
        pool.waitForDone();
        QCoreApplication::processEvents();
        EXPECT_TRUE(gateway.requests().empty());

        // Signed in, then out without the window hearing of it: the picker still refuses.
        signIn();
        // Signing in changes the client only; the window learns of it through this call, which is
        // what turns the lot button on.
        controller->signInChanged(QStringLiteral("jdoe"), sampleOptions());
        ASSERT_TRUE(find("lotButton")->isEnabled());
        // The window is not told, so the button stays enabled and the press reaches the
        // controller's own check of the client.
        client.logout();
        gateway.clearRequests();
        press("lotButton");
        EXPECT_EQ(controller->lotPicker(), nullptr);
        EXPECT_EQ(orvekStatus(), QStringLiteral("Sign in to Kelvane to load the available lots."));
    }

    TEST_F(RecoveryExportControllerTest, OpeningSignedInFetchesMissingOptions)
    {
        signIn();
        // The reply is held back so that the loading state lasts long enough to be looked at,
        // until releaseHeld lets it through.
        gateway.script("GET", "/api/v1/units/creation-options", { held(200, creationOptionsBody) });
        // The opening project lookup has ended while the lots are still on their way.
        open(std::nullopt);
        // Once the request has arrived the fetch is surely under way, so the checks below see the
        // loading state and not the moment before it.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return !gateway.requests("/api/v1/units/creation-options").empty(); }, Testing::patienceMs));
        EXPECT_FALSE(controller->options().has_value());
        EXPECT_EQ(orvekStatus(), QStringLiteral("Loading lots and categories from Kelvane\u2026"));
        for (const char* name : { "lotButton", "categoryPopUp", "resolveButton" })
            EXPECT_FALSE(find(name)->isEnabled()) << name;
        EXPECT_EQ(find<QLineEdit>("empIdField")->text(), QStringLiteral("JDOE"));
        // The technician's name is filled in from the sign-in, without waiting for the lots.
        EXPECT_EQ(find<QLineEdit>("technicianField")->text(), QStringLiteral("Jane"));
        gateway.releaseHeld();
        ASSERT_TRUE(QTest::qWaitFor([this] { return controller->options().has_value(); }, Testing::patienceMs));
        EXPECT_EQ(orvekStatus(),
            QStringLiteral("Choose Lot opens a full-size hierarchy list with explicit relationship "
                           "and lot ID columns."));
        EXPECT_TRUE(find("lotButton")->isEnabled());
        EXPECT_TRUE(find("resolveButton")->isEnabled());
        auto* category = find<QComboBox>("categoryPopUp");
        EXPECT_TRUE(category->isEnabled());
        // Three categories plus the "Select category" line at position 0, which stands for no
        // choice and yields no ID.
        ASSERT_EQ(category->count(), 4);
        EXPECT_EQ(category->itemText(0), QStringLiteral("Select category"));
        EXPECT_EQ(category->itemText(3), QStringLiteral("Other"));
        EXPECT_EQ(controller->selectedCategoryId(), std::nullopt);
        category->setCurrentIndex(3);
        EXPECT_EQ(controller->selectedCategoryId(), 13);
    }

    // After a failed fetch the options stay unset and the lot button stays off. Just the start of
    // the text is compared, as the reason that follows is worded elsewhere.
    TEST_F(RecoveryExportControllerTest, FailedOptionsFetchIsWorded)
    {
        signIn();
        gateway.script("GET", "/api/v1/units/creation-options", { FakeReply::json(503, R"({"message":"down"})") });
        open(std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return orvekStatus().startsWith("Could not load lots and categories: "); }, Testing::patienceMs));
        EXPECT_FALSE(controller->options().has_value());
        EXPECT_FALSE(find("lotButton")->isEnabled());
    }

    // Takes away one requirement at a time: first the lot, then a usable serial, then the scan
    // itself. The first and last share a message, and none of the refusals may reach the gateway.
    TEST_F(RecoveryExportControllerTest, ResolveNeedsALotAndAReadSerial)
    {
        signIn();
        open();
        press("resolveButton");
        EXPECT_EQ(orvekStatus(), QStringLiteral("Hardware scan and a selected Kelvane lot are required."));
        choose(3, 1);
        // The snapshot is changed while the window is open: the controller reads it at the press
        // and keeps no copy from opening.
        snapshot->serial = QStringLiteral("Not reported");
        press("resolveButton");
        EXPECT_EQ(orvekStatus(), QStringLiteral("A verified serial number is required before Kelvane resolution."));
        snapshot.reset();
        press("resolveButton");
        EXPECT_EQ(orvekStatus(), QStringLiteral("Hardware scan and a selected Kelvane lot are required."));
        EXPECT_TRUE(gateway.requests("/api/v1/units/resolve").empty());

        // A serial of blanks is neither empty nor "Not reported": it is resolved.
        snapshot = snapshotOf({});
        snapshot->serial = QStringLiteral("   ");
        // The reply's content does not matter here; only that a request went out is counted.
        resolveWith("{}");
        EXPECT_EQ(gateway.requests("/api/v1/units/resolve").size(), 1u);
    }

    TEST_F(RecoveryExportControllerTest, OptionsWithoutLotsKeepTheLotButtonOff)
    {
        signIn();
        OrvekCreationOptions options = sampleOptions();
        // An empty list differs from missing options: the fetch is over, so the category and
        // Resolve are usable and the status points to the account's access.
        options.lots.clear();
        open(options);
        EXPECT_FALSE(find("lotButton")->isEnabled());
        EXPECT_TRUE(find("categoryPopUp")->isEnabled());
        EXPECT_TRUE(find("resolveButton")->isEnabled());
        EXPECT_EQ(orvekStatus(), QStringLiteral("No lots were returned for this account. Check Kelvane access."));
        QCoreApplication::sendPostedEvents();
        pool.waitForDone();
        EXPECT_TRUE(gateway.requests("/api/v1/units/creation-options").empty()); // options were given: nothing fetched
    }

    TEST_F(RecoveryExportControllerTest, SaveLocalReportWritesWhereChosenAndReportsFailures)
    {
        open();
        QTemporaryDir dir;
        QString proposed;
        QString target = dir.filePath(QStringLiteral("out.json"));
        // Stands in for the file dialog. It returns target by reference to the test's variable, so
        // each later save is steered by changing that; an empty path means the user cancelled.
        controller->setSavePathChooser([&](QWidget*, const QString& caption, const QString& name) {
            EXPECT_EQ(caption, QStringLiteral("Save Orvek diagnostic report"));
            proposed = name;
            return target;
        });
        // The write lands on a later turn of the main loop; the button is busy until then.
        const auto saved = [this] {
            press("saveLocalButton");
            // The button coming back on marks the end of the write, whether it worked or failed. A
            // failed assertion here leaves the lambda only, not the test.
            ASSERT_TRUE(QTest::qWaitFor([this] { return find("saveLocalButton")->isEnabled(); }, Testing::patienceMs));
        };
        saved();
        // The proposed name carries the serial of the scanned Mac.
        EXPECT_EQ(proposed, QStringLiteral("Orvek-Varnelo-C02XK0ABJGH5.json"));
        EXPECT_EQ(orvekStatus(), QStringLiteral("Local report saved."));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto report = json::parse(file.readAll().toStdString());
        EXPECT_EQ(report["serial"], "C02XK0ABJGH5");

        // The folders do not exist, so the file cannot be opened for writing.
        target = dir.filePath(QStringLiteral("missing/folder/out.json"));
        saved();
        EXPECT_TRUE(orvekStatus().startsWith(QStringLiteral("Could not save report: "))) << orvekStatus().toStdString();
        // Being longer than the prefix proves that a reason follows it, without fixing the
        // system's wording.
        EXPECT_GT(orvekStatus().size(), QStringLiteral("Could not save report: ").size());

        // Cancelled: nothing written, status kept.
        target.clear();
        press("saveLocalButton");
        EXPECT_TRUE(orvekStatus().startsWith(QStringLiteral("Could not save report: ")));

        // The path is still empty, so a press that got as far as the chooser would leave the
        // status alone. The new text shows that the missing scan is caught.
        snapshot.reset();
        press("saveLocalButton");
        EXPECT_EQ(orvekStatus(), QStringLiteral("Hardware inventory has not completed."));
    }

    TEST_F(RecoveryExportControllerTest, ClosingTheExportWindowCallsOnCloseOnce)
    {
        // Opens the window, asks for it again, and closes it with its button; the fixture counts
        // the close callbacks.
        open();
        QWidget* window = controller->window();
        controller->show(&parent); // only brings it forward
        EXPECT_EQ(controller->window(), window);
        press("closeButton");
        ASSERT_TRUE(QTest::qWaitFor([this] { return closes == 1; }, Testing::patienceMs));
        EXPECT_EQ(controller->window(), nullptr);
        // Whatever the close left queued has run by now.
        QCoreApplication::sendPostedEvents();
        // A second, late callback would arrive in these turns, so the count is checked again after
        // them.
        QCoreApplication::processEvents();
        EXPECT_EQ(closes, 1);
    }

    // One resolve: what is chosen, what the gateway answers, and what the window should then show.
    // A row gives its expected status either as message or through error; with neither, calling
    // the empty function would throw.
    struct ResolveCase {
        // Becomes the end of the test's name, so it must be unique among the rows and made of
        // letters and digits.
        const char* name;
        int category; // position in the pop-up, 0 for none
        int status;
        const char* reply;
        // Stands for two things that go together: the commit button is enabled and a preflight key
        // is kept.
        bool ready;
        const char* title;
        std::optional<qint64> unitId;
        const char* message; // none: the catalogue's wording of `error`
        // A function, so the expected text is built when the test runs and not when the table is
        // set up.
        std::function<QString()> error = {};
    };

    // What the window makes of a resolve: the decision itself is PreflightDecisionTest's table;
    // these rows are its way to the status line, the commit button and the matched unit, and
    // the failures the client raises before there is a decision.
    class ResolveOutcomes : public RecoveryExportControllerTest, public ::testing::WithParamInterface<ResolveCase> { };

    TEST_P(ResolveOutcomes, StatusCommitButtonAndMatchedUnit)
    {
        const ResolveCase& c = GetParam();
        signIn();
        open();
        choose(3, c.category);
        resolveWith(c.reply, c.status);
        EXPECT_EQ(orvekStatus(), c.message ? QString::fromUtf8(c.message) : c.error());
        EXPECT_EQ(commitButton()->isEnabled(), c.ready);
        EXPECT_EQ(commitButton()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(controller->matchedUnitId(), c.unitId);
        EXPECT_EQ(controller->lastPreflightKey().has_value(), c.ready);
        EXPECT_FALSE(controller->inFlight());

        const auto sent = gateway.requests("/api/v1/units/resolve");
        // Stops the test here if nothing was sent, since the next line reads the first request.
        ASSERT_EQ(sent.size(), 1u);
        const json body = json::parse(sent[0].body);
        EXPECT_EQ(body["lot_id"], 3);
        EXPECT_EQ(body["unit_serial_number"], "C02XK0ABJGH5");
        // Without a category the field is left out of the request altogether, not sent as null or
        // zero.
        EXPECT_EQ(body.contains("unit_category_config_value_id"), c.category > 0);
    }

    // The first row resolves without a category and ends ready to update. The other two fail, once
    // on a reply that is valid JSON but no object and once on an HTTP error, and both leave the
    // button at its default title and off.
    INSTANTIATE_TEST_SUITE_P(Replies, ResolveOutcomes,
        ::testing::Values(
            ResolveCase { "update", 0, 200, R"({"status":"MATCHED","match_count":1,"unit":{"unit_id":77}})", true,
                "Update Existing Unit", 77, "Existing Kelvane unit #77 matched. Review its details before updating." },
            ResolveCase { "notAnObject", 1, 200, "[1,2]", false, "Commit to Kelvane", std::nullopt, nullptr,
                [] {
                    return QStringLiteral("Unit lookup failed: ")
                        + RecoveryMessages::from(
                            OrvekClientError(OrvekClientError::invalidResponse), QStringLiteral("resolving the unit"));
                } },
            ResolveCase { "gatewayError", 1, 403, R"({"code":"FORBIDDEN","message":"no"})", false, "Commit to Kelvane",
                std::nullopt, nullptr,
                [] {
                    // Built from the same catalogue the window uses, so rewording an error there
                    // does not break this row.
                    return QStringLiteral("Unit lookup failed: ")
                        + RecoveryMessages::apiError(403, QStringLiteral("FORBIDDEN"), QStringLiteral("no"));
                } }),
        [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace VarneloRecovery::Testing
