/*
 * Drives the commit button of the export window against a scripted gateway, from a ready preflight
 * through the confirmation to the outcome shown. The tests share one cycle: sign in, open, choose
 * a lot and category, resolve, press commit, answer the alert, then wait until the controller is
 * idle. The controller holds the key of the last preflight, and a press is checked against the
 * selection and snapshot of that moment. Sending a commit uses the key up whether it succeeds or
 * fails, so a further submission has to begin with another resolve.
 */
#include "ExportWindowFixture.h"

#include "gateway/RecoveryMessages.h"
#include "records/RowIds.h"

namespace VarneloRecovery::Testing {
namespace {

    using nlohmann::json;

    class ExportCommitTest : public ExportWindowFixture {
    protected:
        // The reply must be one that makes a ready decision. The category is a position in the
        // pop-up, not an id: 0 is the entry without a category, 1 is id 11 and 2 is id 12. A
        // failed ASSERT leaves this helper only, and the test itself goes on.
        void armed(const char* reply, int category)
        {
            signIn();
            open();
            choose(3, category);
            resolveWith(reply);
            ASSERT_TRUE(commitButton()->isEnabled());
        }

        // Presses commit and answers the confirmation; returns its informative text.
        QString pressAndAnswer(bool confirm)
        {
            click(commitButton());
            QMessageBox* box = confirmation();
            // An ASSERT cannot stand in a function that returns a value, so a missing alert is
            // recorded here and the null box is kept from the lines below.
            EXPECT_NE(box, nullptr);
            if (!box)
                return {};
            // Read before the click, since answering may do away with the box.
            const QString text = box->text() + QLatin1Char('\n') + box->informativeText();
            click(box->findChild<QPushButton*>(confirm ? "confirmButton" : "cancelButton"));
            return text;
        }
    };

    TEST_F(ExportCommitTest, UpdateIsConfirmedAndSentOnce)
    {
        armed(updateReply, 0);
        // Held until the line has been read while the commit is on its way.
        gateway.script("POST", "/api/v1/units/commit", { held(200, R"({"ok":true,"status":"UPDATED"})") });
        const QString text = pressAndAnswer(true);
        EXPECT_EQ(text,
            QStringLiteral("Confirm Existing Unit Update\nSerial: C02XK0ABJGH5\nLot ID: 3\nCategory ID: unchanged\n"
                           "This action can create or update a real unit. Continue?"));
        // The request goes out from a worker thread, so its arrival is awaited. The held answer
        // keeps the commit under way while the next lines read the status.
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !gateway.requests("/api/v1/units/commit").empty(); }, Testing::patienceMs))
            << "the commit was not sent";
        EXPECT_EQ(orvekStatus(), QStringLiteral("Submitting canonical inventory to Kelvane…"));
        EXPECT_TRUE(controller->inFlight());
        gateway.releaseHeld();
        waitIdle();
        EXPECT_EQ(orvekStatus(),
            QStringLiteral("Existing Kelvane unit updated successfully. Resolve again for another submission."));
        EXPECT_FALSE(commitButton()->isEnabled());
        EXPECT_EQ(commitButton()->text(), QStringLiteral("Update Existing Unit"));
        // The key is what a commit uses up. The matched unit and the button title stay as the
        // resolve left them, and do not mean that another press would be taken.
        EXPECT_FALSE(controller->lastPreflightKey().has_value());
        EXPECT_EQ(controller->matchedUnitId(), 77);

        const auto sent = gateway.requests("/api/v1/units/commit");
        ASSERT_EQ(sent.size(), 1u);
        const json body = json::parse(sent[0].body);
        EXPECT_EQ(body["unit_id"], 77);
        EXPECT_EQ(body["lot_id"], 3);
        EXPECT_EQ(body["confirm_duplicate_match_creation"], false);
        EXPECT_FALSE(body.contains("unit_category_config_value_id"));

        // Used up: the button takes no press until a new preflight.
        click(commitButton());
        EXPECT_EQ(controller->window()->findChild<QMessageBox*>("commitConfirmation"), nullptr);
        EXPECT_EQ(gateway.requests("/api/v1/units/commit").size(), 1u);
    }

    // The lot row stays on while a commit is on its way; what a choice there says gives way to
    // the commit's outcome when it lands.
    TEST_F(ExportCommitTest, AChoiceMadeWhileTheCommitIsOnItsWayGivesWayToItsOutcome)
    {
        armed(updateReply, 0);
        gateway.script("POST", "/api/v1/units/commit", { held(200, R"({"ok":true,"status":"UPDATED"})") });
        pressAndAnswer(true);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !gateway.requests("/api/v1/units/commit").empty(); }, Testing::patienceMs))
            << "the commit was not sent";
        // Another lot and category than the ones resolved. The commit already sent is not
        // affected, and its result replaces the line this choice writes.
        choose(9, 2);
        EXPECT_TRUE(orvekStatus().startsWith(QStringLiteral("Selected: "))) << orvekStatus().toStdString();
        gateway.releaseHeld();
        waitIdle();
        EXPECT_EQ(orvekStatus(),
            QStringLiteral("Existing Kelvane unit updated successfully. Resolve again for another submission."));
    }

    TEST_F(ExportCommitTest, CreationsGetFreshSubmissionIdsAndConflictsAreWorded)
    {
        armed(createReply, 2);
        // Two answers for two commits, taken in this order: the first creation succeeds, the
        // second is refused.
        gateway.script("POST", "/api/v1/units/commit",
            { FakeReply::json(200, R"({"ok":true,"status":"CREATED"})"),
                FakeReply::json(409, R"({"code":"DUPLICATE_SUBMISSION","message":"Already submitted."})") });
        EXPECT_TRUE(pressAndAnswer(true).startsWith(QStringLiteral("Confirm New Kelvane Unit\n")));
        waitIdle();
        EXPECT_EQ(orvekStatus(),
            QStringLiteral("New Kelvane unit created successfully. Verify the new unit record. Resolve "
                           "again for another submission."));

        // Needed even though nothing in the selection changed, because the first commit used up
        // its key.
        resolveWith(createReply);
        pressAndAnswer(true);
        waitIdle();
        // The expected text is built with the window's own wording function, so this fixes which
        // parts are passed on and the advice added at the end, not the wording itself.
        EXPECT_EQ(orvekStatus(),
            RecoveryMessages::apiError(
                409, QStringLiteral("DUPLICATE_SUBMISSION"), QStringLiteral("Already submitted."))
                + QStringLiteral(" Check the unit record before retrying."));
        EXPECT_FALSE(commitButton()->isEnabled());
        EXPECT_EQ(commitButton()->text(), QStringLiteral("Create New Unit"));

        const auto sent = gateway.requests("/api/v1/units/commit");
        ASSERT_EQ(sent.size(), 2u); // a 409 is not retried
        const json first = json::parse(sent[0].body);
        const json second = json::parse(sent[1].body);
        EXPECT_EQ(first["unit_category_config_value_id"], 12);
        EXPECT_FALSE(first.contains("unit_id"));
        EXPECT_NE(first["submission_id"], second["submission_id"]);
    }

    TEST_F(ExportCommitTest, FailureAfterRetriesKeepsTheSameSubmission)
    {
        armed(updateReply, 0);
        gateway.setReply(
            "POST", "/api/v1/units/commit", FakeReply::json(503, R"({"message":"busy","retryable":true})"));
        pressAndAnswer(true);
        waitIdle();
        EXPECT_TRUE(orvekStatus().endsWith(QStringLiteral(" Check the unit record before retrying.")))
            << orvekStatus().toStdString();
        EXPECT_FALSE(controller->lastPreflightKey().has_value());
        const auto sent = gateway.requests("/api/v1/units/commit");
        ASSERT_EQ(sent.size(), 3u);
        // The bodies are compared whole, submission id included. As body() makes a new id on each
        // call, equality shows that the body was built once, before the first of the three
        // attempts.
        EXPECT_EQ(sent[0].body, sent[2].body);
    }

    TEST_F(ExportCommitTest, CancelLeavesCommitArmed)
    {
        armed(updateReply, 0);
        const QString before = orvekStatus();
        pressAndAnswer(false);
        EXPECT_EQ(orvekStatus(), before);
        EXPECT_TRUE(commitButton()->isEnabled());
        EXPECT_TRUE(controller->lastPreflightKey().has_value());
        pressAndAnswer(false); // the alert comes again
        EXPECT_TRUE(gateway.requests("/api/v1/units/commit").empty());
    }

    TEST_F(ExportCommitTest, StalePreflightIsRefused)
    {
        armed(updateReply, 0);
        // A trailing blank in the asset tag changes the key, though the body would trim it.
        find<QLineEdit>("assetTagField")->setText(QStringLiteral(" "));
        // Typing in the asset tag does not disarm, unlike a change of lot or category. The
        // comparison comes with the press, which is why the button is still on here and off
        // afterwards, while the key is kept.
        EXPECT_TRUE(commitButton()->isEnabled());
        click(commitButton());
        EXPECT_EQ(orvekStatus(), stale);
        EXPECT_FALSE(commitButton()->isEnabled());
        EXPECT_TRUE(controller->lastPreflightKey().has_value());

        // Back to the resolved values, the end of the next action (a project lookup) re-arms and
        // the press goes through to the alert.
        find<QLineEdit>("assetTagField")->clear();
        gateway.script("GET", sheetsPath, { FakeReply::json(200, projectsReply({ "Dell" })) });
        press("projectsButton");
        waitIdle();
        EXPECT_TRUE(commitButton()->isEnabled());
        pressAndAnswer(false);

        // A test that changes state after the preflight makes it stale too.
        snapshot->diagnostics[0].state = DiagnosticState::review;
        click(commitButton());
        EXPECT_EQ(orvekStatus(), stale);
    }

    TEST_F(ExportCommitTest, ChangingLotOrCategoryDisarms)
    {
        armed(updateReply, 1);
        // Moves from id 11 to id 12. Key and matched unit are dropped at once, without waiting for
        // a press, and the title of the old decision remains on the disabled button.
        chooseCategory(2);
        EXPECT_FALSE(commitButton()->isEnabled());
        EXPECT_EQ(commitButton()->text(), QStringLiteral("Update Existing Unit"));
        EXPECT_FALSE(controller->lastPreflightKey().has_value());
        EXPECT_FALSE(controller->matchedUnitId().has_value());
        EXPECT_EQ(orvekStatus(),
            QStringLiteral("Selected: Receiving › Dock 4 › Bay B  •  Lot #3. Resolve this Mac before "
                           "committing."));
    }

    TEST_F(ExportCommitTest, PendingTestsBlockTheCommit)
    {
        // The window opens with no snapshot and gets one later, so the resolve below works only if
        // the snapshot is read when it is needed and not kept from the opening.
        snapshot = std::nullopt;
        signIn();
        open();
        snapshot = snapshotOf({ { "identity", { { "Serial number", "S1" } } } });
        snapshot->serial = QStringLiteral("S1");
        snapshot->diagnostics
            = { item(RowIds::keyboard, DiagnosticState::ready), item(RowIds::camera, DiagnosticState::pass) };
        choose(3, 0);
        resolveWith(updateReply);
        ASSERT_TRUE(commitButton()->isEnabled());
        click(commitButton());
        EXPECT_EQ(orvekStatus(),
            QStringLiteral("Finish applicable tests before committing. N/A items are excluded and do "
                           "not count as failures."));
        // A pending test does not spoil the preflight: the selection and snapshot still match the
        // key, so the button stays on and the key is kept.
        EXPECT_TRUE(commitButton()->isEnabled());
        // Finishing the test changes the key: a new preflight is needed.
        snapshot->diagnostics[0].state = DiagnosticState::pass;
        click(commitButton());
        EXPECT_EQ(orvekStatus(), stale);
    }

    TEST_F(ExportCommitTest, FailedResolveAfterReadyOneDisarmsButKeepsTheTitle)
    {
        armed(updateReply, 0);
        resolveWith(R"({"message":"down"})", 500);
        EXPECT_TRUE(orvekStatus().startsWith(QStringLiteral("Unit lookup failed: ")));
        EXPECT_FALSE(commitButton()->isEnabled());
        EXPECT_EQ(commitButton()->text(), QStringLiteral("Update Existing Unit"));
        // Still the unit of the earlier reply, as a failed lookup brings none of its own. Only the
        // missing key stops a commit.
        EXPECT_EQ(controller->matchedUnitId(), 77);
    }

    TEST_F(ExportCommitTest, ReplyAfterTheControllerIsGoneIsDropped)
    {
        armed(updateReply, 0);
        gateway.script("POST", "/api/v1/units/resolve", { held(200, updateReply) });
        press("resolveButton");
        EXPECT_TRUE(controller->inFlight());
        controller.reset();
        // The order matters. The answer is let go, the worker finishes and posts its result, and
        // only then are events processed; processing them sooner could end the test before the
        // late result was delivered.
        gateway.releaseHeld();
        pool.waitForDone();
        QCoreApplication::processEvents(); // the continuation finds no controller and does nothing
        SUCCEED();
    }

} // namespace
} // namespace VarneloRecovery::Testing
