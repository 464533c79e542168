// No status line of the export window sends the technician to a control that is off, in any
// state of the window: signed out or in, with or without lots, a lot chosen or not, and while a
// request of either block is under way.
#include "ExportWindowFixture.h"

#include <QRegularExpression>

namespace VarneloRecovery::Testing {
namespace {

    // The words of a sentence that send the technician to a control, and that control.
    struct Pointer {
        const char* words; // a pattern, matched without regard to case
        const char* control;
    };

    // Word boundaries keep near misses out: "\bload projects" matches "Load projects to verify"
    // but not "Upload projects" or "reload projects", which is why reloading has a wording of its
    // own. The word commit counts only at the start of the text or after a full stop or semicolon
    // and a space, so "Ready to commit" is not taken for an instruction.
    const Pointer pointers[] = {
        { "resolve this mac|resolve again", "resolveButton" },
        { "select a kelvane lot|choose lot|choose a lot", "lotButton" },
        { "select (a|the) category|choose a category", "categoryPopUp" },
        { "(^|[.;] )commit\\b", "commitButton" },
        { "\\bload projects|reload (the )?project", "projectsButton" },
        { "enter (your|an|the technician's) emp id|verify the emp id|check the emp id", "empIdField" },
        { "choose an available sheet|select an authorized sheet", "projectPopUp" },
    };

    // Declared early because WindowState takes the test by reference, while the class returns a
    // vector of WindowState.
    class ExportSentencesTest;

    struct WindowState {
        const char* name;
        std::function<void(ExportSentencesTest&)> arrange; // leaves the window in the state
    };

    // GoogleTest finds this by argument-dependent lookup when it prints a parameter, so a failure
    // shows the state's name instead of raw bytes.
    void PrintTo(const WindowState& state, std::ostream* out) { *out << state.name; }

    class ExportSentencesTest : public ExportWindowFixture {
    public:
        static std::vector<WindowState> states();

        // Each sentence of both lines that names a control names one that is on.
        void expectNoPointerToAControlThatIsOff()
        {
            for (const char* line : { "orvekStatus", "sheetsStatus" }) {
                const QString text = find<QLabel>(line)->text();
                for (const Pointer& pointer : pointers) {
                    const QRegularExpression words(
                        QString::fromUtf8(pointer.words), QRegularExpression::CaseInsensitiveOption);
                    // A text that names no control passes unchecked; one that names several is
                    // checked against each of them.
                    if (!words.match(text).hasMatch())
                        continue;
                    QWidget* control = find(pointer.control);
                    ASSERT_NE(control, nullptr);
                    EXPECT_TRUE(control->isEnabled())
                        << line << " says \"" << text.toStdString() << "\" while " << pointer.control << " is off";
                }
            }
        }

        // Leaves an upload under way: the duplicate check is answered with no duplicate, the
        // confirmation is accepted, and the held POST then keeps the controller in flight until
        // releaseHeld. Both replies are scripted before the press because the press sets off the
        // whole chain. A sheet must have been loaded first, or the upload is refused.
        void holdUpload()
        {
            gateway.script("GET", sheetsPath, { FakeReply::json(200, duplicateReply(false).dump()) });
            gateway.script("POST", sheetsPath, { held(200, uploadReply(true).dump()) });
            press("uploadButton");
            answer("uploadConfirmation", true);
            ASSERT_TRUE(controller->inFlight());
        }

        // Leaves a commit under way. A lot is chosen and the unit resolved before the commit
        // button is clicked, and the POST is held after the confirmation, so the controller is
        // still in flight on return.
        void holdCommit()
        {
            choose(3, 0);
            resolveWith(updateReply);
            gateway.script("POST", "/api/v1/units/commit", { held(200, R"({"ok":true,"status":"UPDATED"})") });
            click(commitButton());
            answer("commitConfirmation", true);
            ASSERT_TRUE(controller->inFlight());
        }

        // Does both halves of a sign-out: the client drops its session and the controller is told.
        // Logging out the client alone leaves the window unaware of it.
        void signOut()
        {
            client.logout();
            controller->signInChanged(QString(), std::nullopt);
        }
    };

    // Adds the parameter in a subclass so that ExportSentencesTest itself can still be used with
    // plain TEST_F.
    class EveryState : public ExportSentencesTest, public ::testing::WithParamInterface<WindowState> { };

    TEST_P(EveryState, NoSentencePointsToAControlThatIsOff)
    {
        GetParam().arrange(*this);
        // An ASSERT inside a helper only returns from that helper, so without this check the
        // sentences would be judged in a state that was never reached.
        if (HasFatalFailure())
            return;
        expectNoPointerToAControlThatIsOff();
        // Once what was under way has ended, too.
        gateway.releaseHeld();
        // The release only lets the replies go; the controller still has to take them in before
        // the lines show the outcome.
        waitIdle();
        expectNoPointerToAControlThatIsOff();
    }

    std::vector<WindowState> ExportSentencesTest::states()
    {
        using T = ExportSentencesTest;
        return {
            { "openedSignedOut", [](T& t) { t.open(sampleOptions(), QStringLiteral("jdoe")); } },
            { "openedSignedOutWithoutAnEmpId", [](T& t) { t.open(); } },
            { "signedInWhileTheLotsLoad",
                [](T& t) {
                    t.signIn();
                    t.gateway.script("GET", "/api/v1/units/creation-options", { held(200, creationOptionsBody) });
                    t.showWindow(std::nullopt);
                } },
            { "signedInWithLots", [](T& t) { t.openWithProjects(); } },
            { "aCategoryWithoutALot",
                [](T& t) {
                    t.openWithProjects();
                    t.chooseCategory(1);
                } },
            { "aLotChosen",
                [](T& t) {
                    t.openWithProjects();
                    t.choose(3, 1);
                } },
            { "aLotChosenWhileTheProjectsAreLookedUp",
                [](T& t) {
                    t.signIn();
                    t.gateway.script("GET", sheetsPath, { held(200, projectsReply({ "Dell" })) });
                    t.showWindow();
                    t.choose(3, 1);
                } },
            { "aLotChosenThenAnUploadUnderWay",
                [](T& t) {
                    t.openWithProjects();
                    t.choose(3, 1);
                    // This state and the next take the same two steps in opposite order, so a lot
                    // is chosen both before and during an upload.
                    t.holdUpload();
                } },
            { "anUploadUnderWayThenALotChosen",
                [](T& t) {
                    t.openWithProjects();
                    t.holdUpload();
                    t.choose(3, 1);
                } },
            { "noLotThenAnUploadUnderWay",
                [](T& t) {
                    t.openWithProjects();
                    t.chooseCategory(1);
                    t.holdUpload();
                } },
            { "aCommitUnderWay",
                [](T& t) {
                    t.openWithProjects();
                    t.holdCommit();
                } },
            { "signedOutAfterACommit",
                [](T& t) {
                    t.openWithProjects();
                    t.holdCommit();
                    // The commit is finished before the sign-out here, whereas the next state
                    // signs out while its POST is still held.
                    t.gateway.releaseHeld();
                    t.waitIdle();
                    t.signOut();
                } },
            { "signedOutDuringAnUpload",
                [](T& t) {
                    t.openWithProjects();
                    t.holdUpload();
                    t.signOut();
                } },
            { "signedOutWithALotChosen",
                [](T& t) {
                    t.openWithProjects();
                    t.choose(3, 1);
                    t.signOut();
                } },
        };
    }

    // The state's name becomes the end of the test name, as in
    // Window/EveryState.NoSentencePointsToAControlThatIsOff/aLotChosen, so the names in the table
    // must be unique and made of letters, digits or underscores.
    INSTANTIATE_TEST_SUITE_P(Window, EveryState, ::testing::ValuesIn(ExportSentencesTest::states()),
        [](const auto& info) { return std::string(info.param.name); });

    // One rule for the EMP ID field: off only while a request is under way, whether the window
    // was opened signed out or the technician signed out later.
    TEST_F(ExportSentencesTest, TheEmpIdFieldFollowsOneRuleSignedOut)
    {
        open(sampleOptions(), QStringLiteral("jdoe"));
        const bool openedSignedOut = find("empIdField")->isEnabled();
        controller.reset();

        openWithProjects();
        // Only the client is logged out, so the first comparison follows an action that ends
        // before the controller hears of the sign-out, and the second follows the notice itself.
        client.logout();
        press("duplicateButton");
        waitIdle();
        EXPECT_EQ(find("empIdField")->isEnabled(), openedSignedOut);
        controller->signInChanged(QString(), std::nullopt);
        EXPECT_EQ(find("empIdField")->isEnabled(), openedSignedOut);
    }

} // namespace
} // namespace VarneloRecovery::Testing
