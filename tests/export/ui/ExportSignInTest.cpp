// The export window as it follows the main window's sign-in: what the sign-in that ended
// started or armed changes nothing and sends nothing once it has ended.
#include "ExportWindowFixture.h"

namespace VarneloRecovery::Testing {
namespace {

    struct ConfirmedLateCase;

    class ExportSignInTest : public ExportWindowFixture {
    public:
        // Actions that end in a confirmation, and what they would send once it is confirmed.
        static std::vector<ConfirmedLateCase> confirmedLateCases();

    protected:
        // The same technician signs out and in again on the main window, which tells the window
        // each time.
        void signOutAndInAgain()
        {
            client.logout();
            controller->signInChanged(QString(), std::nullopt);
            signIn();
            controller->signInChanged(QStringLiteral("jdoe"), sampleOptions());
        }
    };

    TEST_F(ExportSignInTest, AResolveReplyAppliedAfterTheSignInChangedArmsNothing)
    {
        signIn();
        open();
        choose(3, 1);
        const QString lotChosen = orvekStatus();
        gateway.script("POST", "/api/v1/units/resolve", { FakeReply::json(200, createReply) });
        press("resolveButton");
        // The reply is in, and waits for the main loop behind the sign-out and the next
        // sign-in: their cancel comes too late for it.
        pool.waitForDone();
        signOutAndInAgain();
        waitIdle();
        EXPECT_FALSE(commitButton()->isEnabled());
        EXPECT_EQ(commitButton()->text(), QStringLiteral("Commit to Kelvane"));
        EXPECT_FALSE(controller->lastPreflightKey().has_value());
        // The same technician's lot stays chosen; it wants a new preflight.
        EXPECT_EQ(orvekStatus(), lotChosen);

        // A resolve of the sign-in of now arms it.
        resolveWith(createReply);
        EXPECT_TRUE(commitButton()->isEnabled());
        EXPECT_EQ(commitButton()->text(), QStringLiteral("Create New Unit"));
    }

    // An outcome shown while its sign-in holds is the sign-in's own; once it has ended, the
    // outcome says it was the earlier sign-in's, and stays until the technician acts there.
    TEST_F(ExportSignInTest, AnOutcomeIsMarkedAtItsSignOutAndLetGoWhenTheTechnicianActs)
    {
        signIn();
        open();
        choose(3, 1);
        resolveWith(createReply);
        gateway.script("POST", "/api/v1/units/commit", { FakeReply::json(200, R"({"ok":true,"status":"CREATED"})") });
        click(commitButton());
        answer("commitConfirmation", true);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !sent("POST", "/api/v1/units/commit").empty(); }, Testing::patienceMs));
        waitIdle();
        const QString outcome = orvekStatus();
        EXPECT_FALSE(outcome.startsWith(QStringLiteral("Before the sign-out: "))) << outcome.toStdString();

        signOutAndInAgain();
        // Without its pointer to Resolve, which was the ended sign-in's to press.
        const QString resolveAgain = QStringLiteral(" Resolve again for another submission.");
        ASSERT_TRUE(outcome.endsWith(resolveAgain)) << outcome.toStdString();
        EXPECT_EQ(orvekStatus(), QStringLiteral("Before the sign-out: ") + outcome.chopped(resolveAgain.size()));
        choose(9, 2);
        EXPECT_TRUE(orvekStatus().startsWith(QStringLiteral("Selected: "))) << orvekStatus().toStdString();
        // Let go of, it is not brought back by the next sign-in.
        signOutAndInAgain();
        EXPECT_FALSE(orvekStatus().contains(outcome)) << orvekStatus().toStdString();
    }

    struct ConfirmedLateCase {
        const char* name;
        std::function<void(ExportSignInTest&)> openAlert;
        const char* alert;
        const char* method;
        const char* path;
    };

    void PrintTo(const ConfirmedLateCase& c, std::ostream* out) { *out << c.name; }

    class ConfirmedLate : public ExportSignInTest, public ::testing::WithParamInterface<ConfirmedLateCase> { };

    // The confirmation is modal to the export window only: the main window can sign out and in
    // while it is open.
    TEST_P(ConfirmedLate, SendsNothing)
    {
        const ConfirmedLateCase& c = GetParam();
        c.openAlert(*this);
        if (HasFatalFailure())
            return;
        QMessageBox* box = alert(c.alert);
        ASSERT_NE(box, nullptr);
        signOutAndInAgain();
        gateway.clearRequests();
        click(box->findChild<QPushButton*>("confirmButton"));
        waitIdle();
        QCoreApplication::processEvents();
        EXPECT_TRUE(sent(c.method, c.path).empty());
        EXPECT_FALSE(commitButton()->isEnabled());
        EXPECT_TRUE(find("closeButton")->isEnabled());
        EXPECT_TRUE(find("resolveButton")->isEnabled());
    }

    std::vector<ConfirmedLateCase> ExportSignInTest::confirmedLateCases()
    {
        return {
            ConfirmedLateCase { "commit",
                [](ExportSignInTest& t) {
                    t.signIn();
                    t.open();
                    t.choose(3, 1);
                    t.resolveWith(createReply);
                    t.click(t.commitButton());
                },
                "commitConfirmation", "POST", "/api/v1/units/commit" },
            ConfirmedLateCase { "upload",
                [](ExportSignInTest& t) {
                    t.openWithProjects();
                    t.gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
                    t.press("uploadButton");
                },
                "uploadConfirmation", "POST", sheetsPath },
        };
    }

    INSTANTIATE_TEST_SUITE_P(Window, ConfirmedLate, ::testing::ValuesIn(ExportSignInTest::confirmedLateCases()),
        [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace VarneloRecovery::Testing
