/*
 * Checks what the export window does when the technician acts while a request is still under way.
 * The gateway holds an answer, the test clicks, types, signs out or closes in the meantime, and
 * the answer is let go before the outcome is examined. Writes and reads are treated differently: a
 * commit or upload keeps the window open until its result is known, while a read is cancelled by
 * closing. A sign-out takes two steps here, the client's logout and the signInChanged call that
 * tells the window, and several cases depend on the time between them.
 */
#include "ExportWindowFixture.h"
#include "Patience.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QWindow>

namespace VarneloRecovery::Testing {
namespace {

    using nlohmann::json;

    const QString closeRefused = QStringLiteral(
        "A Kelvane or Sheets request is still under way. This window can be closed once it has finished.");
    const QString signInAgain = QStringLiteral("The Sheets session is not active. Sign in to Kelvane again.");
    const QString reportSaved = QStringLiteral("Local report saved.");
    const QString beside = QStringLiteral("  \u2022  ");
    const QString submitting = QStringLiteral("Submitting canonical inventory to Kelvane\u2026");
    // Writes refused because the sign-out's logout reached the gateway before them.
    const QString commitRefusedAtSignOut
        = QStringLiteral("Before the sign-out: Kelvane refused the submission because the sign-in it was sent under "
                         "had ended. Check the unit record before retrying.");
    const QString uploadRefusedAtSignOut = QStringLiteral(
        "Before the sign-out: Sheets did not take the upload: the sign-in it was made under had ended. "
        "This Recovery session has not queued the upload; verify the sheet before retrying.");
    const char* const expiredReply = R"({"ok":false,"error":{"code":"SESSION_EXPIRED","message":"Session expired"}})";
    // An upload answered 503 whose retry could not go out once its sign-in had ended.
    const QString answered503 = QStringLiteral("Before the sign-out: Sheets returned HTTP 503. This Recovery session "
                                               "has not queued the upload; verify the sheet before retrying.");

    // Declared ahead because the case structs below name it in their function types, while the
    // class itself has static functions returning lists of those structs.
    class ExportInFlightTest;

    // The runner calls the three steps in order on one fixture, and between the second and third
    // it lets held answers go and waits for the controller to be idle. The last step therefore
    // sees a finished request.
    struct InFlightCase {
        const char* name;
        std::function<void(ExportInFlightTest&)> start; // arranges the window and starts a slow request
        std::function<void(ExportInFlightTest&)> meanwhile; // while it runs
        std::function<void(ExportInFlightTest&)> after; // once it has ended
    };

    // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
    // struct. Without it a failure would print the parameter as raw bytes, function objects and
    // all.
    void PrintTo(const InFlightCase& c, std::ostream* out) { *out << c.name; }

    struct ReadCase {
        const char* name;
        std::function<void(ExportInFlightTest&)> start; // a read the gateway does not answer
    };

    void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

    // What the technician does with real clicks and keys while a Kelvane or Sheets request of
    // the export window is under way, and what the window shows and sends once it has ended.
    class ExportInFlightTest : public ExportWindowFixture {
    public:
        // Static and public because the suites are instantiated outside the class, before a
        // fixture object exists.
        static std::vector<InFlightCase> cases();
        static std::vector<ReadCase> readCases();

        QPushButton* button(const char* name) const { return find<QPushButton>(name); }
        QString sheetsStatus() const { return find<QLabel>("sheetsStatus")->text(); }

        // The title bar's close button: the window system asks the window to close.
        bool closeFromTitleBar()
        {
            // Closing through the QWindow sends the widget a close event, the path a title bar
            // takes, and so bypasses the disabled button in the window. The handle exists only
            // once the window has been shown.
            QWidget* window = controller->window();
            window->windowHandle()->close();
            QCoreApplication::processEvents();
            return !window->isVisible();
        }

        // Returns with the resolve under way and its answer held. The selection made here is the
        // one the reply will be judged by; what a case changes afterwards comes too late for the
        // request.
        void resolveStalled(const char* reply, int category)
        {
            signIn();
            open();
            choose(3, category);
            gateway.script("POST", "/api/v1/units/resolve", { held(200, reply) });
            press("resolveButton");
            ASSERT_TRUE(controller->inFlight());
        }

        // A ready reply to a selection that changed while it was on its way arms nothing.
        void expectDisarmedByTheReply()
        {
            // The title is the neutral one, in contrast to a change made after a ready reply,
            // which leaves the old title in place. Here the decision was out of date on arrival,
            // so its title was not shown at all. The press that follows must bring up no alert.
            EXPECT_EQ(orvekStatus(), stale);
            EXPECT_FALSE(controller->lastPreflightKey().has_value());
            EXPECT_FALSE(commitButton()->isEnabled());
            EXPECT_EQ(commitButton()->text(), QStringLiteral("Commit to Kelvane"));
            click(commitButton());
            EXPECT_EQ(controller->window()->findChild<QMessageBox*>("commitConfirmation"), nullptr);
            EXPECT_TRUE(sent("POST", "/api/v1/units/commit").empty());
        }

        // Both ways of closing are tried, the window's own button and the title bar. The argument
        // names the label of the write under way, since each kind of write reports on its own
        // line.
        void expectClosingRefused(const char* statusLine)
        {
            QWidget* window = controller->window();
            EXPECT_FALSE(button("closeButton")->isEnabled());
            press("closeButton");
            EXPECT_FALSE(closeFromTitleBar());
            EXPECT_TRUE(window->isVisible());
            // Beside the write's own line, which stays.
            const QString shown = find<QLabel>(statusLine)->text();
            EXPECT_TRUE(shown.endsWith(QStringLiteral("  \u2022  ") + closeRefused)) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Submitting canonical inventory to Kelvane\u2026"))
                || shown.startsWith(QStringLiteral("Uploading the diagnostic record to Sheets\u2026")))
                << shown.toStdString();
            // "Export / Kelvane" meanwhile brings this same window forward.
            controller->show(&parent);
            EXPECT_EQ(controller->window(), window);
            QCoreApplication::processEvents();
            // The close callback must not have run, neither for the refused attempts nor for the
            // repeated show().
            EXPECT_EQ(closes, 0);
        }

        // A commit of an update that the gateway holds, answered `status` with `reply` once let go.
        void commitStalled(int status, const std::string& reply)
        {
            signIn();
            open();
            choose(3, 0);
            resolveWith(updateReply);
            gateway.script("POST", "/api/v1/units/commit", { held(status, reply) });
            click(commitButton());
            answer("commitConfirmation", true);
            ASSERT_TRUE(controller->inFlight());
            // Being in flight is not enough: the request might not have left yet. Cases that sign
            // out next need it at the gateway first, or the sign-out could stop it before it was
            // sent and a different outcome would be tested.
            ASSERT_TRUE(
                QTest::qWaitFor([this] { return !sent("POST", "/api/v1/units/commit").empty(); }, Testing::patienceMs));
        }

        void uploadStalled(int status, const std::string& reply)
        {
            openWithProjects();
            // An upload begins with a duplicate check, so a GET has to be answered before the
            // confirmation appears. Only the POST that follows the confirmation is held.
            gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
            gateway.script("POST", sheetsPath, { held(status, reply) });
            press("uploadButton");
            answer("uploadConfirmation", true);
            ASSERT_TRUE(QTest::qWaitFor([this] { return !sent("POST", sheetsPath).empty(); }, Testing::patienceMs));
        }

        // Saves the local report into the test's folder, as the technician does, and waits
        // until the Kelvane line says what became of it.
        void saveReport()
        {
            const QString target = reports.filePath(QStringLiteral("report.json"));
            // Stands in for the file dialog, which would otherwise wait for a person. The path is
            // captured by value because the chooser may be called after this method has returned.
            controller->setSavePathChooser([target](QWidget*, const QString&, const QString&) { return target; });
            press("saveLocalButton");
            // Looks for the note within the line and not for the whole line, as a commit's
            // progress or outcome may stand before it.
            ASSERT_TRUE(QTest::qWaitFor([this] { return orvekStatus().contains(reportSaved); }, Testing::patienceMs))
                << orvekStatus().toStdString();
            EXPECT_TRUE(QFileInfo::exists(target));
        }

        // The same technician signs in again after a sign-out the window has followed.
        void signInOnceMore()
        {
            // Both steps are needed. The first gives the client a session; the window goes on as
            // signed out until signInChanged passes on the name and the options.
            signIn();
            controller->signInChanged(QStringLiteral("jdoe"), sampleOptions());
        }

        QTemporaryDir reports;

        void expectClosableAgain()
        {
            // Waits for exactly one close, so a callback that had already run during the refused
            // attempts would make this time out or fail.
            ASSERT_TRUE(button("closeButton")->isEnabled());
            press("closeButton");
            ASSERT_TRUE(QTest::qWaitFor([this] { return closes == 1; }, Testing::patienceMs));
        }
    };

    class InFlight : public ExportInFlightTest, public ::testing::WithParamInterface<InFlightCase> { };

    TEST_P(InFlight, Cases)
    {
        const InFlightCase& c = GetParam();
        c.start(*this);
        // A failed ASSERT inside a case's function returns from that function only. Without this
        // check the later steps would run on a window that was not set up.
        if (HasFatalFailure())
            return;
        c.meanwhile(*this);
        // Some cases have let the answer go themselves, where the timing against a sign-out
        // matters. For the others this is the point at which the request can finish.
        gateway.releaseHeld();
        waitIdle();
        c.after(*this);
    }

    std::vector<InFlightCase> ExportInFlightTest::cases()
    {
        return {
            { "categoryChangedDuringTheResolveLeavesTheCommitDisarmed",
                [](ExportInFlightTest& t) { t.resolveStalled(createReply, 1); },
                [](ExportInFlightTest& t) { t.pressKey(t.find("categoryPopUp"), Qt::Key_Down); },
                [](ExportInFlightTest& t) {
                    // The resolve went out with id 11 and the arrow key moved the pop-up on to id
                    // 12. The reply permits a creation, but its key has 11 in the category place
                    // and the present selection has 12, so it arms nothing. The request body is
                    // checked as well, to show that the change did not reach it.
                    EXPECT_EQ(t.controller->selectedCategoryId(), 12);
                    const auto resolved = t.sent("POST", "/api/v1/units/resolve");
                    ASSERT_EQ(resolved.size(), 1u);
                    EXPECT_EQ(json::parse(resolved[0].body)["unit_category_config_value_id"], 11);
                    t.expectDisarmedByTheReply();
                } },
            { "categoryClearedDuringTheResolveLeavesTheCommitDisarmed",
                [](ExportInFlightTest& t) { t.resolveStalled(createReply, 1); },
                [](ExportInFlightTest& t) { t.pressKey(t.find("categoryPopUp"), Qt::Key_Up); },
                [](ExportInFlightTest& t) {
                    // One step up from id 11 lands on the entry without a category. The category
                    // place of the key is then empty where the sent one had 11.
                    EXPECT_EQ(t.find<QComboBox>("categoryPopUp")->currentText(), QStringLiteral("Select category"));
                    t.expectDisarmedByTheReply();
                } },
            { "lotChangedDuringTheResolveLeavesTheCommitDisarmed",
                [](ExportInFlightTest& t) { t.resolveStalled(updateReply, 0); },
                [](ExportInFlightTest& t) { t.choose(9, 0); },
                [](ExportInFlightTest& t) {
                    // Lot 3 was resolved and lot 9 is now chosen. Unit 77 was matched within the
                    // old lot, so the update must not be carried over to the new one.
                    EXPECT_EQ(t.controller->selectedLotId(), 9);
                    t.expectDisarmedByTheReply();
                    // The end of a later request does not arm it either.
                    t.gateway.script("GET", sheetsPath, { FakeReply::json(200, projectsReply({ "Dell" })) });
                    t.press("projectsButton");
                    t.waitIdle();
                    EXPECT_FALSE(t.commitButton()->isEnabled());
                } },
            { "assetTagTypedDuringAnUpdateResolveLeavesTheCommitDisarmed",
                [](ExportInFlightTest& t) { t.resolveStalled(updateReply, 0); },
                [](ExportInFlightTest& t) { t.type(t.find("assetTagField"), QStringLiteral("AT9")); },
                [](ExportInFlightTest& t) {
                    // The tag was empty when the resolve was sent. The typed text stays in the
                    // field, as the late reply may refuse to arm but must not undo what was
                    // entered.
                    EXPECT_EQ(t.find<QLineEdit>("assetTagField")->text(), QStringLiteral("AT9"));
                    t.expectDisarmedByTheReply();
                } },
            { "unchangedSelectionCommitsWhatWasResolved",
                [](ExportInFlightTest& t) { t.resolveStalled(createReply, 1); },
                [](ExportInFlightTest& t) {
                    // The counterpart to the cases above: a press that changes no value. It must
                    // have no effect now, nor be remembered and acted on when the reply arrives.
                    t.click(t.commitButton()); // off while the resolve runs
                    EXPECT_EQ(t.controller->window()->findChild<QMessageBox*>("commitConfirmation"), nullptr);
                },
                [](ExportInFlightTest& t) {
                    t.gateway.script(
                        "POST", "/api/v1/units/commit", { FakeReply::json(200, R"({"ok":true,"status":"CREATED"})") });
                    t.click(t.commitButton());
                    t.answer("commitConfirmation", true);
                    t.waitIdle();
                    const auto committed = t.sent("POST", "/api/v1/units/commit");
                    ASSERT_EQ(committed.size(), 1u);
                    // The commit carries the same category and lot as the resolve, 11 and 3, which
                    // is what the key guarantees.
                    EXPECT_EQ(json::parse(committed[0].body)["unit_category_config_value_id"], 11);
                    EXPECT_EQ(json::parse(committed[0].body)["lot_id"], 3);
                } },
            { "optionsArrivingDuringAProjectLookupLeaveItsButtonsOff",
                [](ExportInFlightTest& t) {
                    // The window is shown without options, so it fetches them itself while its
                    // first project lookup is held. That gives two requests at once, and the
                    // arrival of one must not turn on the buttons that are off because of the
                    // other.
                    t.signIn();
                    t.gateway.script(
                        "GET", "/api/v1/units/creation-options", { FakeReply::json(200, creationOptionsBody) });
                    t.gateway.script("GET", sheetsPath, { held(200, projectsReply({ "Dell", "HP" })) });
                    t.showWindow(std::nullopt);
                    ASSERT_TRUE(
                        QTest::qWaitFor([&] { return t.controller->options().has_value(); }, Testing::patienceMs));
                    // Makes sure that the lookup is still running. Had it ended, buttons turned on
                    // by the options would be correct and the case would show nothing.
                    ASSERT_TRUE(t.controller->inFlight());
                },
                [](ExportInFlightTest& t) {
                    for (const char* name : { "resolveButton", "projectsButton", "duplicateButton", "uploadButton",
                             "showHiddenSheets", "empIdField" })
                        EXPECT_FALSE(t.find(name)->isEnabled()) << name;
                    EXPECT_TRUE(t.find("lotButton")->isEnabled());
                    // Kept for comparison: a press on a disabled control must leave no message
                    // behind, and the check box must not change its state.
                    const QString looking = t.sheetsStatus();
                    t.press("uploadButton");
                    t.click(t.find("showHiddenSheets"));
                    EXPECT_EQ(t.sheetsStatus(), looking);
                    EXPECT_FALSE(t.find<QCheckBox>("showHiddenSheets")->isChecked());
                    t.gateway.releaseHeld();
                },
                [](ExportInFlightTest& t) {
                    EXPECT_EQ(t.controller->loadedProjectNames(), QStringList({ "Dell", "HP" }));
                    for (const char* name : { "resolveButton", "projectsButton", "duplicateButton", "uploadButton" })
                        EXPECT_TRUE(t.find(name)->isEnabled()) << name;
                } },
            { "signingOutDuringAnUploadSendsNoFurtherAttempt",
                [](ExportInFlightTest& t) {
                    t.openWithProjects();
                    t.gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
                    // A 503 is an answer that calls for another attempt, which makes it the right
                    // one here: the single POST counted at the end shows that the sign-out, and
                    // not the kind of answer, stopped the retry.
                    t.gateway.script("POST", sheetsPath, { held(503, "{}") });
                    t.press("uploadButton");
                    t.answer("uploadConfirmation", true);
                },
                [](ExportInFlightTest& t) {
                    // Signed out while the first attempt waits for its answer, a 503.
                    ASSERT_TRUE(
                        QTest::qWaitFor([&] { return !t.sent("POST", sheetsPath).empty(); }, Testing::patienceMs));
                    // Only the client is signed out; the window is not told. The upload has to
                    // find out for itself that its session is gone before it tries again.
                    t.client.logout();
                    t.gateway.releaseHeld();
                },
                [](ExportInFlightTest& t) {
                    EXPECT_EQ(t.sheetsStatus(), answered503);
                    EXPECT_EQ(t.sent("POST", sheetsPath).size(), 1u);
                    // The end of the action reads the sign-in again.
                    EXPECT_FALSE(t.find("duplicateButton")->isEnabled());
                } },
            { "aCheckAfterASignOutSendsNothing",
                [](ExportInFlightTest& t) {
                    // The window still shows its buttons as signed in, because signInChanged is
                    // not called. The press is therefore accepted, and the request fails before it
                    // is sent.
                    t.openWithProjects();
                    t.client.logout();
                    // Forgets the project lookup made on opening, which went to the same path and
                    // would make the check for no requests fail.
                    t.gateway.clearRequests();
                    t.press("duplicateButton");
                },
                [](ExportInFlightTest&) {},
                [](ExportInFlightTest& t) {
                    EXPECT_EQ(t.sheetsStatus(), QStringLiteral("Duplicate check failed: ") + signInAgain);
                    EXPECT_TRUE(t.gateway.requests(sheetsPath).empty());
                } },
            { "anotherTechniciansSignInIsUsedOnlyOnceTakenUpAndWithTheirIdentity",
                [](ExportInFlightTest& t) {
                    t.openWithProjects();
                    t.gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
                    t.gateway.script("POST", sheetsPath, { held(503, "{}") });
                    t.press("uploadButton");
                    t.answer("uploadConfirmation", true);
                },
                [](ExportInFlightTest& t) {
                    // Al signs in while the first attempt waits for its answer, a 503, before the
                    // window has taken up the sign-in.
                    ASSERT_TRUE(
                        QTest::qWaitFor([&] { return !t.sent("POST", sheetsPath).empty(); }, Testing::patienceMs));
                    t.client.logout();
                    std::string other = loginReplyBody;
                    // Turns the usual login reply into that of a second person by text
                    // replacement; 7 is the length of the old token. If the fixture's reply no
                    // longer held these texts, find() would give npos and replace() would throw,
                    // so the case cannot go on with the wrong identity.
                    other.replace(other.find("tok-123"), 7, "tok-456");
                    const std::string jane = R"("user_id":7,"username":"jdoe","first_name":"Jane")";
                    other.replace(
                        other.find(jane), jane.size(), R"("user_id":8,"username":"asmith","first_name":"Al")");
                    t.gateway.script("POST", "/api/v1/auth/login", { FakeReply::json(200, other) });
                    // The client now has a valid session again, so a retry that merely asked
                    // whether someone is signed in would go out under the new token.
                    t.client.login("asmith", "pw", false);
                },
                [](ExportInFlightTest& t) {
                    // Jane's upload is not sent again under Al's token, and nothing new can go out
                    // under it until the window takes it up.
                    EXPECT_EQ(t.sent("POST", sheetsPath).size(), 1u);
                    EXPECT_EQ(t.sheetsStatus(), answered503);
                    for (const char* name : { "projectsButton", "duplicateButton", "uploadButton" })
                        EXPECT_FALSE(t.find(name)->isEnabled()) << name;

                    // Taken up: Al's token, with Al's EMP ID and name.
                    t.controller->signInChanged(QStringLiteral("asmith"), sampleOptions());
                    // The EMP ID comes from the user name in capitals: asmith gives ASMITH. The
                    // project list of the previous person is emptied with it.
                    EXPECT_EQ(t.find<QLineEdit>("empIdField")->text(), QStringLiteral("ASMITH"));
                    EXPECT_EQ(t.find<QLineEdit>("technicianField")->text(), QStringLiteral("Al"));
                    EXPECT_TRUE(t.controller->loadedProjectNames().isEmpty());
                    // Leaves the coming lookup as the one request in the list, so that its header
                    // and target can be checked by index.
                    t.gateway.clearRequests();
                    t.gateway.script("GET", sheetsPath, { FakeReply::json(200, projectsReply({ "Dell" })) });
                    t.press("projectsButton");
                    t.waitIdle();
                    const auto lookups = t.sent("GET", sheetsPath);
                    ASSERT_EQ(lookups.size(), 1u);
                    // Token and employee id are checked on the same request, as a mix of the two
                    // people would record one person's work under the other's session.
                    EXPECT_EQ(lookups[0].header("Authorization"), "Bearer tok-456");
                    EXPECT_NE(lookups[0].target.find("empId=ASMITH"), std::string::npos) << lookups[0].target;
                } },
            { "aSaveDuringACommitIsShownBesideItsLineAndItsOutcome",
                [](ExportInFlightTest& t) { t.commitStalled(200, R"({"ok":true,"status":"UPDATED"})"); },
                [](ExportInFlightTest& t) {
                    t.saveReport();
                    // Two messages share one line, progress first and the save note after the
                    // separator. Saving is local work and is allowed while the commit runs,
                    // without ending it or hiding that it is under way.
                    EXPECT_EQ(t.orvekStatus(), submitting + beside + reportSaved);
                    ASSERT_TRUE(t.controller->inFlight());
                },
                [](ExportInFlightTest& t) {
                    // Only the first half has changed. The outcome takes the place of the progress
                    // text and the save note stays behind it.
                    EXPECT_EQ(t.orvekStatus(),
                        QStringLiteral(
                            "Existing Kelvane unit updated successfully. Resolve again for another submission.")
                            + beside + reportSaved);
                } },
            { "aSaveAfterAKeptOutcomeIsShownBesideIt",
                [](ExportInFlightTest& t) { t.commitStalled(503, R"({"ok":false})"); },
                [](ExportInFlightTest& t) { t.gateway.releaseHeld(); },
                [](ExportInFlightTest& t) {
                    // Taken from the window instead of being spelled out, because what follows is
                    // about keeping this text whole: first with the sign-out words before it, then
                    // with the save note after it.
                    const QString outcome = t.orvekStatus();
                    ASSERT_TRUE(outcome.endsWith(QStringLiteral(" Check the unit record before retrying.")))
                        << outcome.toStdString();
                    t.client.logout();
                    // An empty name without options tells the window that nobody is signed in. The
                    // outcome survives this because it advises a check of the unit record, which
                    // still holds after the sign-out.
                    t.controller->signInChanged(QString(), std::nullopt);
                    ASSERT_EQ(t.orvekStatus(), QStringLiteral("Before the sign-out: ") + outcome);
                    t.saveReport();
                    EXPECT_EQ(
                        t.orvekStatus(), QStringLiteral("Before the sign-out: ") + outcome + beside + reportSaved);
                    // An act in the block lets go of both.
                    t.signInOnceMore();
                    // Choosing a lot starts new work in the Kelvane block, so the kept outcome and
                    // the note beside it give way together. Signing in by itself is not expected
                    // to clear them.
                    t.choose(9, 2);
                    EXPECT_TRUE(t.orvekStatus().startsWith(QStringLiteral("Selected: ")))
                        << t.orvekStatus().toStdString();
                } },
            { "aCommitRefusedBecauseOfItsSignOutSaysSo",
                [](ExportInFlightTest& t) { t.commitStalled(401, expiredReply); },
                [](ExportInFlightTest& t) {
                    // The sign-out's logout reaches the gateway before the commit is answered.
                    t.client.logout();
                    // The window is told before the answer is let go, so the 401 arrives when the
                    // sign-out is already known and can be put down to it instead of being shown
                    // as an ordinary expiry.
                    t.controller->signInChanged(QString(), std::nullopt);
                    t.gateway.releaseHeld();
                },
                [](ExportInFlightTest& t) {
                    EXPECT_EQ(t.orvekStatus(), commitRefusedAtSignOut);
                    t.signInOnceMore();
                    // Read again after the new sign-in, since the advice to check the record
                    // concerns the earlier submission and must not vanish with the login.
                    EXPECT_EQ(t.orvekStatus(), commitRefusedAtSignOut);
                } },
            { "anUploadRefusedBecauseOfItsSignOutSaysSo", [](ExportInFlightTest& t) { t.uploadStalled(401, "{}"); },
                [](ExportInFlightTest& t) {
                    t.client.logout();
                    t.controller->signInChanged(QString(), std::nullopt);
                    t.gateway.releaseHeld();
                },
                [](ExportInFlightTest& t) {
                    EXPECT_EQ(t.sheetsStatus(), uploadRefusedAtSignOut);
                    // A 401 ends the upload with its first attempt; the later sign-in must not
                    // bring it back to life.
                    EXPECT_EQ(t.sent("POST", sheetsPath).size(), 1u);
                    t.signInOnceMore();
                    EXPECT_EQ(t.sheetsStatus(), uploadRefusedAtSignOut);
                } },
            { "closingDuringAnUploadIsRefusedUntilItsResult",
                [](ExportInFlightTest& t) {
                    t.openWithProjects();
                    t.gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
                    t.gateway.script("POST", sheetsPath, { held(200, uploadReply(true).dump()) });
                    t.press("uploadButton");
                    t.answer("uploadConfirmation", true);
                },
                [](ExportInFlightTest& t) { t.expectClosingRefused("sheetsStatus"); },
                [](ExportInFlightTest& t) {
                    EXPECT_EQ(t.sheetsStatus(), QStringLiteral("Upload confirmed in Dell (2026) row 41."));
                    // Refused attempts to close must not have disturbed the upload: it was sent
                    // once, and its result is shown before closing is allowed again.
                    EXPECT_EQ(t.sent("POST", sheetsPath).size(), 1u);
                    t.expectClosableAgain();
                } },
            { "closingDuringACommitIsRefusedUntilItsResult",
                [](ExportInFlightTest& t) {
                    t.signIn();
                    t.open();
                    t.choose(3, 0);
                    t.resolveWith(updateReply);
                    t.gateway.script(
                        "POST", "/api/v1/units/commit", { held(200, R"({"ok":true,"status":"UPDATED"})") });
                    t.click(t.commitButton());
                    t.answer("commitConfirmation", true);
                    // Being in flight is enough for this case, since closing must be refused from
                    // the moment the commit has been confirmed, whether or not it has reached the
                    // gateway.
                    ASSERT_TRUE(t.controller->inFlight());
                },
                [](ExportInFlightTest& t) { t.expectClosingRefused("orvekStatus"); },
                [](ExportInFlightTest& t) {
                    EXPECT_EQ(t.orvekStatus(),
                        QStringLiteral(
                            "Existing Kelvane unit updated successfully. Resolve again for another submission."));
                    t.expectClosableAgain();
                } },
        };
    }

    // Building the list runs none of the steps; it only makes the function objects, which are
    // called later with the fixture of their own test.
    INSTANTIATE_TEST_SUITE_P(Window, InFlight, ::testing::ValuesIn(ExportInFlightTest::cases()),
        [](const auto& info) { return std::string(info.param.name); });

    class ClosingDuringARead : public ExportInFlightTest, public ::testing::WithParamInterface<ReadCase> { };

    // A read held by a silent gateway does not hold the window: Close ends it and closes.
    TEST_P(ClosingDuringARead, CancelsItAndCloses)
    {
        GetParam().start(*this);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(controller->inFlight());
        // The difference from a commit or upload shows here: while a read runs the button stays
        // on, because nothing is lost when its answer is given up.
        ASSERT_TRUE(button("closeButton")->isEnabled());
        press("closeButton");
        // No answer is let go in this test. The window has to close by cancelling the transfer,
        // and the wait on the pool after it is limited, so a transfer that ignored the cancel
        // would fail the test instead of hanging it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return closes == 1; }, Testing::patienceMs));
        // Its transfer has ended while the gateway still holds its answer.
        EXPECT_TRUE(pool.waitForDone(Testing::patienceMs));
    }

    std::vector<ReadCase> ExportInFlightTest::readCases()
    {
        // The resolve belongs here although it is a POST: it looks up a unit and leaves the
        // inventory as it was, so giving it up leaves no doubtful outcome behind.
        return {
            { "resolve", [](ExportInFlightTest& t) { t.resolveStalled(createReply, 1); } },
            { "projectLookup",
                [](ExportInFlightTest& t) {
                    // There is no button press in this case, because showing the window while
                    // signed in starts the project lookup. Its answer must be scripted before the
                    // window appears.
                    t.signIn();
                    t.gateway.script("GET", sheetsPath, { held(200, projectsReply({ "Dell" })) });
                    t.showWindow();
                } },
            { "duplicateCheck",
                [](ExportInFlightTest& t) {
                    t.openWithProjects();
                    t.gateway.script("GET", sheetsPath, { held(200, duplicateReply(false).dump()) });
                    t.press("duplicateButton");
                } },
        };
    }

    INSTANTIATE_TEST_SUITE_P(Window, ClosingDuringARead, ::testing::ValuesIn(ExportInFlightTest::readCases()),
        [](const auto& info) { return std::string(info.param.name); });

    TEST_F(ExportInFlightTest, CancellingEndsAnUploadWithoutAnotherAttempt)
    {
        openWithProjects();
        gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
        // Held and set to 503, so that a further attempt would be due if the cancel did not end
        // the whole action but merely the transfer in hand.
        gateway.script("POST", sheetsPath, { held(503, "{}") });
        press("uploadButton");
        answer("uploadConfirmation", true);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !sent("POST", sheetsPath).empty(); }, Testing::patienceMs));
        controller->cancelRequests();
        // The answer is still held at this point. Reaching idle therefore depends on the cancel
        // ending the transfer, and not on the gateway replying.
        waitIdle();
        EXPECT_EQ(sent("POST", sheetsPath).size(), 1u);
    }

} // namespace
} // namespace VarneloRecovery::Testing
