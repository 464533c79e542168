/*
 * Tests the Sheets block of the export window against a scripted gateway: looking up the projects
 * of an EMP ID, checking for duplicates and uploading. A test scripts the replies for sheetsPath,
 * presses a button, lets the controller go idle, and then reads the status line, the project list
 * and the recorded requests. Held replies keep a request open so that changes made in the meantime
 * can be tried. Replies must be scripted before the press that needs them, and clearRequests sets
 * the point from which requests are counted.
 */
#include "ExportWindowFixture.h"

#include "gateway/RecoveryMessages.h"

namespace VarneloRecovery::Testing {
namespace {

    using nlohmann::json;

    // Both endings begin with a space because they are appended to a sentence. This one closes the
    // status of each failed lookup in EmptyListAndFailedLookups.
    const QString verifyEmpId
        = QStringLiteral(" Verify the EMP ID populated from your Orvek login, or enter the assigned EMP ID.");
    // Follows a confirmed upload that ends in an error, such as a refused token or a payload the
    // builder turns down. When the service's own reply refuses the upload, the status is shown
    // without it.
    const QString notQueued
        = QStringLiteral(" This Recovery session has not queued the upload; verify the sheet before retrying.");

    // Returns the first item of that name. An absent item gives nullopt, which differs from an
    // item sent empty, so comparing fsnCode with "" also proves that it was sent.
    std::optional<std::string> queryItem(const RecordedRequest& request, const std::string& name)
    {
        for (const auto& [key, value] : request.query)
            if (key == name)
                return value;
        return std::nullopt;
    }

    class ExportSheetsTest : public ExportWindowFixture {
    protected:
        QString sheetsStatus() const { return find<QLabel>("sheetsStatus")->text(); }
        QComboBox* projects() const { return find<QComboBox>("projectPopUp"); }

        // Reads the list as shown, placeholders such as "Load projects" included; that is why the
        // tests also ask the controller for loadedProjectNames.
        QStringList projectItems() const
        {
            QStringList items;
            for (int i = 0; i < projects()->count(); ++i)
                items.append(projects()->itemText(i));
            return items;
        }

        // Runs one lookup to its end. It adds a request to the gateway's record, so a test that
        // counts requests clears the record afterwards.
        void lookUp(const std::string& reply, int status = 200)
        {
            gateway.script("GET", sheetsPath, { FakeReply::json(status, reply) });
            press("projectsButton");
            waitIdle();
        }

        QMessageBox* uploadConfirmation() const { return alert("uploadConfirmation"); }

        // Presses upload; when the confirmation appears, answers it and returns its text.
        QString uploadAndAnswer(bool confirm)
        {
            press("uploadButton");
            QMessageBox* box = uploadConfirmation();
            // No box means the upload ended before the confirmation; the empty text lets a caller
            // tell this from an answered box.
            if (!box)
                return {};
            // The upload stays in flight while the box waits for its answer, although the
            // duplicate check has ended.
            EXPECT_TRUE(controller->inFlight());
            const QString text = box->text() + QLatin1Char('\n') + box->informativeText();
            click(box->findChild<QPushButton*>(confirm ? "confirmButton" : "cancelButton"));
            waitIdle();
            return text;
        }
    };

    TEST_F(ExportSheetsTest, OpeningLooksUpTheProjectsWithTheBearerToken)
    {
        openWithProjects();
        EXPECT_EQ(projectItems(), QStringList({ "Dell", "HP" }));
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Loaded 2 sheets for Jane Doe (visible sheets only)."));
        // The name from the sign-in is kept.
        EXPECT_EQ(find<QLineEdit>("technicianField")->text(), QStringLiteral("Jane"));
        EXPECT_TRUE(find("projectsButton")->isEnabled());

        const auto sent = gateway.requests(sheetsPath);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "GET");
        EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-123");
        EXPECT_EQ(queryItem(sent[0], "action"), "listProjects");
        EXPECT_EQ(queryItem(sent[0], "empId"), "JDOE");
        EXPECT_EQ(queryItem(sent[0], "includeHidden"), "false");
        EXPECT_FALSE(sheetsStatus().contains("tok-123"));

        // A reload keeps the chosen sheet when still listed; a blank technician takes the employee name.
        projects()->setCurrentIndex(1);
        find<QLineEdit>("technicianField")->setText(QStringLiteral("   "));
        // Apple comes in ahead of the others, so HP moves from index 1 to 2; that it is still
        // chosen shows that the choice is kept by name, not by position.
        lookUp(projectsReply({ "Apple", "Dell", "HP" }, "Jane Q"));
        EXPECT_EQ(projectItems(), QStringList({ "Apple", "Dell", "HP" }));
        EXPECT_EQ(projects()->currentText(), QStringLiteral("HP"));
        EXPECT_EQ(find<QLineEdit>("technicianField")->text(), QStringLiteral("Jane Q"));

        // Hidden sheets: the checkbox reloads with includeHidden.
        gateway.clearRequests();
        // The blank employee name makes the status say "this EMP ID" and leaves Jane Q in the
        // technician field.
        gateway.script("GET", sheetsPath, { FakeReply::json(200, projectsReply({ "Dell" }, " ")) });
        click(find("showHiddenSheets"));
        waitIdle();
        ASSERT_EQ(gateway.requests(sheetsPath).size(), 1u);
        EXPECT_EQ(queryItem(gateway.requests(sheetsPath)[0], "includeHidden"), "true");
        EXPECT_EQ(
            sheetsStatus(), QStringLiteral("Loaded 1 sheet for this EMP ID (including accessible hidden sheets)."));
        EXPECT_EQ(find<QLineEdit>("technicianField")->text(), QStringLiteral("Jane Q"));
    }

    TEST_F(ExportSheetsTest, EmptyListAndFailedLookups)
    {
        openWithProjects();
        // An accepted reply with no sheets is not treated as a failed lookup: the list shows a
        // placeholder, and the status does not end in verifyEmpId.
        lookUp(projectsReply({}, ""));
        EXPECT_EQ(projectItems(), QStringList({ "No sheets available" }));
        EXPECT_TRUE(controller->loadedProjectNames().isEmpty());
        EXPECT_EQ(sheetsStatus(),
            QStringLiteral("No visible sheets were returned for this EMP ID. Check the EMP ID and permissions."));

        struct Case {
            const char* name;
            int status;
            std::string reply;
            QString lead;
        };
        // The lead is the sentence expected before verifyEmpId; where it is empty, only the ending
        // is checked. The first row is refused although it lists Dell, which shows that a refused
        // reply loads nothing even when it carries projects.
        const std::vector<Case> cases {
            { "refused without text", 200, projectsReply({ "Dell" }, "", false),
                "The project lookup was not accepted." },
            { "refused with a code", 200,
                json { { "ok", false }, { "empId", "" }, { "employeeName", "" }, { "targetSpreadsheetId", "" },
                    { "projects", json::array() }, { "error", "EMP_NOT_FOUND" } }
                    .dump(),
                "The EMP ID was not recognized by Google Sheets. Check the number and reload projects." },
            { "expired token", 401, "{}", "The Sheets session is not active. Sign in to Kelvane again." },
            { "server error", 500, "{}", "Sheets returned HTTP 500." },
            { "not a record", 200, R"({"ok":true})", "" },
        };
        for (const Case& row : cases) {
            SCOPED_TRACE(row.name);
            // Loads Dell first, so that each failure has a list to clear and no row passes on what
            // the row before left behind.
            lookUp(projectsReply({ "Dell" }));
            lookUp(row.reply, row.status);
            EXPECT_EQ(projectItems(), QStringList({ "Load projects" }));
            EXPECT_TRUE(controller->loadedProjectNames().isEmpty());
            EXPECT_TRUE(sheetsStatus().endsWith(verifyEmpId)) << sheetsStatus().toStdString();
            if (!row.lead.isEmpty()) {
                EXPECT_EQ(sheetsStatus(), row.lead + verifyEmpId);
            }
            EXPECT_FALSE(sheetsStatus().contains("tok-123"));
            EXPECT_TRUE(find("projectsButton")->isEnabled());
        }
    }

    TEST_F(ExportSheetsTest, GuardsOfTheLookup)
    {
        openWithProjects();
        gateway.clearRequests();
        // The sign-in ended without the window hearing of it: its button still takes the click.
        client.logout();
        press("projectsButton");
        // The refusals in this test are read without waitIdle, as they come with the press and
        // start no request.
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Sign in to Kelvane to load Sheets projects."));

        // Signed in again, which the main window tells the window.
        signIn();
        controller->signInChanged(QStringLiteral("jdoe"), sampleOptions());
        // White space alone counts as no EMP ID.
        find<QLineEdit>("empIdField")->setText(QStringLiteral(" \n"));
        press("projectsButton");
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Enter the technician's EMP ID to load their Sheets projects."));
        // Covers both refusals and the sign-in notice: none of them sent a lookup.
        EXPECT_TRUE(gateway.requests(sheetsPath).empty());

        // While a lookup runs, a second press sends nothing.
        find<QLineEdit>("empIdField")->setText(QStringLiteral("jdoe"));
        gateway.script("GET", sheetsPath, { held(200, projectsReply({ "Dell" })) });
        press("projectsButton");
        // Without a lookup under way the second press would prove nothing, so the test stops here
        // if there is none.
        ASSERT_TRUE(controller->inFlight());
        press("projectsButton");
        gateway.releaseHeld();
        waitIdle();
        EXPECT_EQ(gateway.requests(sheetsPath).size(), 1u);
        EXPECT_EQ(controller->loadedProjectNames(), QStringList({ "Dell" }));
    }

    TEST_F(ExportSheetsTest, ReplyForAnotherEmpIdIsDropped)
    {
        openWithProjects();
        gateway.script("GET", sheetsPath, { held(200, projectsReply({ "Dell" })) });
        press("projectsButton");
        // Typed while the lookup runs (the field is disabled to the technician meanwhile).
        find<QLineEdit>("empIdField")->setText(QStringLiteral("OTHER"));
        gateway.releaseHeld();
        waitIdle();
        // The reply belongs to the EMP ID sent with the request, so its Dell is not listed under
        // OTHER. The list keeps the text shown during the lookup, and nothing counts as loaded.
        EXPECT_EQ(sheetsStatus(), QStringLiteral("EMP ID or Sheets visibility changed; load projects again."));
        EXPECT_EQ(projectItems(), QStringList({ "Loading projects…" }));
        EXPECT_TRUE(controller->loadedProjectNames().isEmpty());
    }

    TEST_F(ExportSheetsTest, EmpIdEditsAndHiddenSheetsResetTheProjects)
    {
        openWithProjects();
        // A single typed character is enough to drop the loaded projects, which were listed for
        // the EMP ID before it.
        type(find("empIdField"), QStringLiteral("1"));
        EXPECT_EQ(
            sheetsStatus(), QStringLiteral("EMP ID changed. Load projects to verify this employee's Sheets access."));
        EXPECT_EQ(projectItems(), QStringList({ "Load projects" }));
        EXPECT_TRUE(controller->loadedProjectNames().isEmpty());

        // Loads a list again so that there is one to reset. Its request is cleared from the record
        // below, which keeps the final check about the checkbox alone.
        lookUp(projectsReply({ "Dell" }));
        find<QLineEdit>("empIdField")->clear();
        gateway.clearRequests();
        click(find("showHiddenSheets"));
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Sign in and enter an EMP ID before loading Sheets projects."));
        EXPECT_EQ(projectItems(), QStringList({ "Load projects" }));
        EXPECT_TRUE(gateway.requests(sheetsPath).empty());

        // Signed out, the EMP ID field stays on once an action has ended, as in a window opened
        // signed out: one rule, off only while a request is under way.
        find<QLineEdit>("empIdField")->setText(QStringLiteral("JDOE"));
        lookUp(projectsReply({ "Dell" }));
        // The controller is not told, so the field's state comes from the end of the action and
        // not from a sign-out notice.
        client.logout();
        press("duplicateButton");
        waitIdle();
        EXPECT_TRUE(find("empIdField")->isEnabled());
    }

    TEST_F(ExportSheetsTest, AmazonReturnsRouteAsksNoProjectsAndIsNeverUploaded)
    {
        openWithProjects();
        gateway.clearRequests();
        QLineEdit* empId = find<QLineEdit>("empIdField");
        // The route is recognised after trimming and without regard to case: "  amzn " goes out as
        // AMZN in the duplicate check below.
        empId->setText(QStringLiteral("  amzn "));
        press("projectsButton");
        waitIdle();
        // The single item of this route is put in the list without asking the service.
        EXPECT_TRUE(gateway.requests(sheetsPath).empty());
        EXPECT_EQ(projectItems(), QStringList({ "Incoming Amazon Returns" }));
        EXPECT_EQ(controller->loadedProjectNames(), QStringList({ "Incoming Amazon Returns" }));
        EXPECT_EQ(sheetsStatus(),
            QStringLiteral("Amazon Returns route selected. Use installed Varnelo for the additional "
                           "required Amazon fields."));
        EXPECT_EQ(find<QLineEdit>("technicianField")->text(), QStringLiteral("Jane"));

        // The duplicate check asks the service; the upload is refused before any request.
        gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
        press("duplicateButton");
        waitIdle();
        ASSERT_EQ(gateway.requests(sheetsPath).size(), 1u);
        EXPECT_EQ(queryItem(gateway.requests(sheetsPath)[0], "empId"), "AMZN");
        EXPECT_EQ(queryItem(gateway.requests(sheetsPath)[0], "projectId"), "Incoming Amazon Returns");
        press("uploadButton");
        EXPECT_EQ(sheetsStatus(),
            QStringLiteral("Amazon-specific fields are not yet present here. Use installed Varnelo "
                           "for Amazon Returns uploads."));
        EXPECT_FALSE(controller->inFlight());
        EXPECT_EQ(gateway.requests(sheetsPath).size(), 1u);
    }

    TEST_F(ExportSheetsTest, DuplicateCheckOutcomes)
    {
        openWithProjects();
        // The outer spaces and the ampersand have to arrive unchanged, which the comparison below
        // checks; unlike the EMP ID, the tag is not trimmed.
        find<QLineEdit>("assetTagField")->setText(QStringLiteral(" AT 7&1 "));
        struct Case {
            const char* name;
            int status;
            std::string reply;
            QString expected;
        };
        // A false ok wins over the duplicate the reply reports. The busy reply is copied from this
        // one, so it must be made after ok is set.
        json refused = duplicateReply(true);
        refused["ok"] = false;
        json busy = refused;
        busy["error"] = "rate-limited";
        // The row is named when the reply gives a number: "12" leads to "row 12", while "n/a"
        // leaves the row out. Where no duplicate was found, the 3 in the reply is ignored.
        const std::vector<Case> cases {
            { "duplicate with a row", 200, duplicateReply(true, "12").dump(),
                "An existing entry was found in Dell (2026) row 12. Review it before uploading again." },
            { "duplicate without a row", 200, duplicateReply(true, "n/a").dump(),
                "An existing entry was found in Dell (2026). Review it before uploading again." },
            { "no duplicate", 200, duplicateReply(false, 3).dump(),
                "No existing entry was found in Dell (2026). Upload remains subject to confirmation." },
            { "refused without text", 200, refused.dump(),
                "Duplicate check failed: The duplicate check was not accepted." },
            { "refused with a code", 200, busy.dump(),
                "Duplicate check failed: The Sheets service is busy or at its request limit. Wait before retrying." },
            { "expired token", 401, "{}",
                "Duplicate check failed: The Sheets session is not active. Sign in to Kelvane again." },
        };
        for (const Case& row : cases) {
            SCOPED_TRACE(row.name);
            // Leaves the request of this row as the only one on record, so that sent[0] cannot be
            // an earlier one.
            gateway.clearRequests();
            gateway.script("GET", sheetsPath, { FakeReply::json(row.status, row.reply) });
            press("duplicateButton");
            waitIdle();
            EXPECT_EQ(sheetsStatus(), row.expected);
            const auto sent = gateway.requests(sheetsPath);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-123");
            EXPECT_EQ(queryItem(sent[0], "action"), "checkDuplicate");
            EXPECT_EQ(queryItem(sent[0], "projectId"), "Dell");
            EXPECT_EQ(queryItem(sent[0], "serialNumber"), "C02XK0ABJGH5");
            EXPECT_EQ(queryItem(sent[0], "assetTag"), " AT 7&1 ");
            EXPECT_EQ(queryItem(sent[0], "fsnCode"), "");
        }
    }

    TEST_F(ExportSheetsTest, RefusalsBeforeAnyRequest)
    {
        openWithProjects();
        gateway.clearRequests();

        // A diagnostic still in the ready state counts as unfinished and blocks the upload. It is
        // removed again so that the later refusals have other causes.
        snapshot->diagnostics.append(item("trackpad", DiagnosticState::ready));
        press("uploadButton");
        EXPECT_EQ(sheetsStatus(),
            QStringLiteral("Finish applicable tests before uploading. N/A items are excluded, not failures."));
        snapshot->diagnostics.removeLast();

        // A placeholder item is never an authorised sheet.
        lookUp(projectsReply({}));
        // The lookup above was a request itself; without this the last check of the test would
        // fail.
        gateway.clearRequests();
        press("duplicateButton");
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Load an authorized sheet for the selected EMP ID first."));
        press("uploadButton");
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Select an authorized sheet loaded for this EMP ID."));

        // The list is still without a sheet, yet both buttons now speak of the scan: a missing
        // snapshot is reported ahead of a missing sheet.
        snapshot.reset();
        press("duplicateButton");
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Hardware inventory is still scanning."));
        press("uploadButton");
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Scan this Mac first."));
        EXPECT_FALSE(controller->inFlight());
        EXPECT_TRUE(gateway.requests(sheetsPath).empty());
    }

    TEST_F(ExportSheetsTest, ConfirmedUploadSendsThePayloadOfThePress)
    {
        openWithProjects();
        projects()->setCurrentIndex(1);
        find<QComboBox>("duplicateActionPopUp")->setCurrentIndex(1); // Append
        find<QLineEdit>("assetTagField")->setText(QStringLiteral("AT-9"));
        find<QLineEdit>("commentsField")->setText(QStringLiteral("Lid scuff"));
        // Holding the check opens a gap between the press and the confirmation in which the test
        // can change the window.
        gateway.script("GET", sheetsPath, { held(200, duplicateReply(true, 5).dump()) });
        gateway.script("POST", sheetsPath, { FakeReply::json(200, uploadReply(true).dump()) });

        press("uploadButton");
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Checking for duplicate sheet rows…"));
        // Changes after the press touch neither the sheet nor the uploaded tests.
        projects()->setCurrentIndex(0);
        snapshot->diagnostics.append(item("trackpad", DiagnosticState::fail));
        gateway.releaseHeld();
        // The box comes up once the released check has answered. Append goes on to it although a
        // duplicate was found, where skip would have ended the upload.
        QMessageBox* box = uploadConfirmation();
        ASSERT_NE(box, nullptr);
        // Names HP, chosen at the press, although the list now stands on index 0, Dell.
        EXPECT_EQ(box->text() + "\n" + box->informativeText(),
            QStringLiteral("Confirm Pexa Sheets upload\nSerial C02XK0ABJGH5\nEMP JDOE • Project HP\n"
                           "Duplicate action: append\nUpload this diagnostic record?"));
        EXPECT_EQ(box->findChild<QPushButton*>("confirmButton")->text(), QStringLiteral("Upload to Sheets"));
        // The status line follows the last action: the finished check behind the confirmation,
        // then the upload.
        EXPECT_EQ(sheetsStatus(),
            QStringLiteral("An existing entry was found in Dell (2026) row 5. Review it before uploading again."));
        // Pressed without running events, so that the status is read before the reply can arrive.
        box->findChild<QPushButton*>("confirmButton")->click();
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Uploading the diagnostic record to Sheets…"));
        waitIdle();
        // Dell (2026) and row 41 come from the scripted reply, so they do not tell which sheet was
        // sent; the body checked below does.
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Upload confirmed in Dell (2026) row 41."));
        EXPECT_FALSE(sheetsStatus().contains("tok-123"));

        // The check and the upload share one path, so the method tells them apart.
        std::vector<RecordedRequest> posts;
        for (const auto& request : gateway.requests(sheetsPath))
            if (request.method == "POST")
                posts.push_back(request);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].header("Authorization"), "Bearer tok-123");
        const json body = json::parse(posts[0].body);
        const std::string text = body.dump();
        // The searches run over the whole dumped body, whatever the field names. The quotes make
        // HP and append match as complete strings, not as parts of longer ones.
        EXPECT_NE(text.find("\"HP\""), std::string::npos);
        EXPECT_NE(text.find("\"append\""), std::string::npos);
        EXPECT_NE(text.find("AT-9"), std::string::npos);
        EXPECT_NE(text.find("Lid scuff"), std::string::npos);
        // The trackpad entry was added after the press, and the token belongs in the header only.
        EXPECT_EQ(text.find("trackpad"), std::string::npos);
        EXPECT_EQ(text.find("tok-123"), std::string::npos);
    }

    TEST_F(ExportSheetsTest, SkipCancelAndRefusedUploads)
    {
        openWithProjects();
        // Counts over the whole test, as the record is never cleared here: 0 after the cancel, 2
        // after the two uploads the service refuses.
        auto posts = [this] {
            int count = 0;
            for (const auto& request : gateway.requests(sheetsPath))
                count += request.method == "POST";
            return count;
        };

        // Skip (the default action) stops at a duplicate.
        gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(true, 5).dump()) });
        // No POST is scripted because a skipped upload ends after the check, with no confirmation.
        press("uploadButton");
        waitIdle();
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Duplicate found in Dell (2026). Upload skipped."));

        // A failing pre-check.
        gateway.script("GET", sheetsPath, { FakeReply::json(500, "{}") });
        press("uploadButton");
        waitIdle();
        // The error text is the one a failed lookup shows for HTTP 500, here behind a lead of its
        // own and without the notQueued ending.
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Sheets check failed: Sheets returned HTTP 500."));

        // Cancel.
        gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
        EXPECT_FALSE(uploadAndAnswer(false).isEmpty());
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Sheets upload canceled."));
        EXPECT_EQ(posts(), 0);

        // The service refuses the upload.
        json refused = uploadReply(false);
        refused["error"] = "PERMISSION_DENIED";
        gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
        gateway.script("POST", sheetsPath, { FakeReply::json(200, refused.dump()) });
        uploadAndAnswer(true);
        EXPECT_EQ(sheetsStatus(),
            QStringLiteral("Your account is not permitted to access that sheet. Ask a Sheets "
                           "administrator to review access."));
        gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
        // A refusal without a code falls back to a fixed sentence, whereas the one above is worded
        // from PERMISSION_DENIED.
        gateway.script("POST", sheetsPath, { FakeReply::json(200, uploadReply(false).dump()) });
        uploadAndAnswer(true);
        EXPECT_EQ(sheetsStatus(), QStringLiteral("Upload not accepted."));
        EXPECT_EQ(posts(), 2);

        // A refused token ends the upload at once.
        gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
        gateway.setReply("POST", sheetsPath, FakeReply::json(401, "{}"));
        uploadAndAnswer(true);
        EXPECT_EQ(
            sheetsStatus(), QStringLiteral("The Sheets session is not active. Sign in to Kelvane again.") + notQueued);
        EXPECT_FALSE(controller->inFlight());
        EXPECT_TRUE(find("uploadButton")->isEnabled());
    }

    TEST_F(ExportSheetsTest, PayloadRefusedByTheBuilderIsNotSent)
    {
        openWithProjects();
        snapshot->serial = QStringLiteral("Not reported");
        snapshot->sections.clear();
        gateway.clearRequests();
        gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
        // The duplicate check still goes out, with "Not reported" as its serial, and the payload's
        // refusal then keeps the POST from being sent.
        uploadAndAnswer(true);
        EXPECT_EQ(sheetsStatus(), QStringLiteral("A serial number is required before upload.") + notQueued);
        const auto sent = gateway.requests(sheetsPath);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(queryItem(sent[0], "serialNumber"), "Not reported");
    }

    TEST_F(ExportSheetsTest, ReplyAfterTheControllerIsGoneIsDropped)
    {
        openWithProjects();
        gateway.script("GET", sheetsPath, { held(200, duplicateReply(false).dump()) });
        press("duplicateButton");
        // Destroyed while its request is still held, so the reply comes back when there is no
        // controller left to take it.
        controller.reset();
        gateway.releaseHeld();
        // First the workers end, then processEvents delivers anything they queued for this thread,
        // so a late reply would strike within the test and not after it.
        pool.waitForDone();
        QCoreApplication::processEvents();
        // These are the lookup on opening and the duplicate check.
        EXPECT_EQ(gateway.requests(sheetsPath).size(), 2u);
    }

} // namespace
} // namespace VarneloRecovery::Testing
