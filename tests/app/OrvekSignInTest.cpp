/*
 * Exercises the Kelvane sign-in panel from the user's side: tests type into its fields, click its
 * buttons, then read the status line, the enabled states and the requests a fake gateway recorded.
 * In the fixture, a request passes the gate and is then answered by a demo Kelvane, unless a test
 * supplies its own reply. Closing the gate freezes a call halfway, so the order is close, click,
 * inspect, open, wait for idle. Results reach the widgets through the main thread's event loop, so
 * what a click does at once can be checked before the answer is applied. Two tests build their own
 * surroundings: one drives the controller without an application, the other launches with the
 * hardware scan held back.
 */
#include "AppTestSupport.h"
#include "DemoKelvane.h"
#include "FakeGateway.h"
#include "app/OrvekSignInController.h"
#include "app/TextLabel.h"
#include "app/VarneloRecoveryApp.h"
#include "gateway/MacOrvekApiClient.h"

#include "Patience.h"
#include "PostedEvents.h"
#include "StandInMac.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

#include <sched.h>

using namespace VarneloRecovery;
using Testing::FakeReply;
using Testing::RecordedRequest;
using json = nlohmann::json;

namespace {

const QString demoUser = QString::fromLatin1(Demo::DemoKelvane::identifier);
const QString demoPassword = QString::fromLatin1(Demo::DemoKelvane::password);
// Shared by the failure table and the status line layout test, which needs a sentence long enough
// to wrap.
const QString rejectedSentence
    = QStringLiteral("The Kelvane username, password, or PIN was not accepted. Check your credentials and try again.");

// Holds the fake gateway's answers while closed, so that a test sees the panel mid-call.
class Gate {
public:
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = false;
        }
        // Wakes all waiters, since more than one request may be held at the gate. Notifying after
        // the lock is released lets them take the mutex without blocking again.
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        // The predicate makes an open gate pass at once and sends a spurious wake-up back to
        // waiting.
        m_changed.wait(lock, [this] { return !m_closed; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
};

// Builds a successful login reply. A null firstName leaves the key out altogether, which is how a
// test gets the status line to fall back to the username "jdoe". The source is a parameter so that
// a test can answer as a different tool.
std::string loginBody(const char* firstName, const char* source)
{
    json body = { { "access_token", "tok-abc" }, { "token_type", "Bearer" }, { "expires_at", "2026-12-16T18:00:00Z" },
        { "user", { { "user_id", 7 }, { "username", "jdoe" } } }, { "tool", { { "source", source } } } };
    if (firstName)
        body["user"]["first_name"] = firstName;
    return body.dump();
}

// Builds a creation-options reply with the given number of entries. For example, optionsBody(1, 3)
// gives one lot with id 100 and categories with ids 30, 31 and 32.
std::string optionsBody(int lots, int categories)
{
    // Explicit empty arrays keep a count of 0 a JSON array; an empty brace pair would become null.
    json body = { { "lots", json::array() }, { "unit_categories", json::array() } };
    for (int i = 0; i < lots; ++i)
        body["lots"].push_back({ { "lot_id", 100 + i }, { "name", "Lot " + std::to_string(i) },
            { "parent_lot_id", nullptr }, { "allow_duplicate_match_unit_assumption", false } });
    for (int i = 0; i < categories; ++i)
        body["unit_categories"].push_back(
            { { "config_value_id", 30 + i }, { "label", "Category " + std::to_string(i) } });
    return body.dump();
}

// Fixture that runs the whole application against the fake gateway. Tests launch it themselves, so
// that they can close the gate or replace a reply before the launch check goes out.
class SignInPanel : public ::testing::Test {
protected:
    SignInPanel()
    {
        // The wait comes before the demo Kelvane is asked, so a held request has not yet changed
        // any session there. It must block a thread other than the test's, or the test could never
        // reach open().
        gateway.setResponder([this](const RecordedRequest& request) {
            gate.pass();
            return kelvane.respond(request);
        });
    }
    ~SignInPanel() override
    {
        gate.open(); // lets a held request end before the gateway stops
        app.reset();
    }

    void launch()
    {
        app = std::make_unique<VarneloRecoveryApp>(Testing::gatewayConfigFor(gateway));
        // Launching starts a connection check, so the panel is busy when launch() returns;
        // launchIdle() also waits for that check to end.
        app->applicationDidFinishLaunching();
        QWidget* window = app->window();
        // The widgets are looked up by object name. A renamed widget gives a null pointer here,
        // which the assertion below turns into a failure rather than a crash later on.
        user = window->findChild<QLineEdit*>(QStringLiteral("orvekUserField"));
        credential = window->findChild<QLineEdit*>(QStringLiteral("orvekCredentialField"));
        usePin = window->findChild<QCheckBox*>(QStringLiteral("orvekUsePinCheckbox"));
        signIn = window->findChild<QPushButton*>(QStringLiteral("orvekSignInButton"));
        check = window->findChild<QPushButton*>(QStringLiteral("orvekConnectivityButton"));
        status = window->findChild<TextLabel*>(QStringLiteral("orvekStatusLabel"));
        ASSERT_TRUE(user && credential && usePin && signIn && check && status);
    }
    // Until the call under way has been applied.
    void waitIdle()
    {
        // The check button serves as the idle signal because it is enabled in both idle states,
        // signed in or out, and disabled during a call. This relies on a click disabling it before
        // click() returns; otherwise the wait would end at once, with the old status still
        // showing.
        ASSERT_TRUE(QTest::qWaitFor([this] { return check->isEnabled(); }, Testing::patienceMs));
    }
    void launchIdle()
    {
        launch();
        waitIdle();
    }
    void enter(const QString& identifier, const QString& secret)
    {
        user->setText(identifier);
        credential->setText(secret);
    }
    void signInAndWait(const QString& identifier, const QString& secret)
    {
        enter(identifier, secret);
        signIn->click();
        waitIdle();
    }

    // Enabled states of user, credential, PIN box, sign-in, check.
    std::vector<bool> enabledStates() const
    {
        return { user->isEnabled(), credential->isEnabled(), usePin->isEnabled(), signIn->isEnabled(),
            check->isEnabled() };
    }
    const std::vector<bool> allEnabled { true, true, true, true, true };
    const std::vector<bool> allDisabled { false, false, false, false, false };
    // While signed in, the credentials are locked, but the sign-in button stays usable because it
    // has become Sign Out.
    const std::vector<bool> signedInIdle { false, false, false, true, true };

    // Every text the window shows or could show.
    QStringList shownTexts() const
    {
        QWidget* window = app->window();
        QStringList texts { window->windowTitle() };
        // findChildren also returns hidden widgets. A line edit's text() gives the real content
        // even when the field displays dots, so a password left behind in the field is found too.
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            texts << widget->toolTip() << widget->windowTitle();
            if (auto* label = qobject_cast<QLabel*>(widget))
                texts << label->text();
            if (auto* field = qobject_cast<QLineEdit*>(widget))
                texts << field->text() << field->placeholderText();
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                texts << button->text();
        }
        return texts;
    }
    // Searches for the secret as a substring, so it is also found inside a longer sentence. The
    // secret must not be empty, because an empty string is contained in every text.
    void expectNotShown(const QString& secret) const
    {
        for (const QString& text : shownTexts())
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }
    json lastBody(const std::string& path) const
    {
        const auto requests = gateway.requests(path);
        // Parsing without exceptions turns a malformed body into a discarded value, and no request
        // at all gives null. Either way a comparison with the expected body fails instead of the
        // test aborting.
        return requests.empty() ? json() : json::parse(requests.back().body, nullptr, false);
    }

    // Declaration order matters: members are destroyed in reverse, so the gateway goes before the
    // gate and the demo Kelvane that its responder uses.
    Gate gate;
    Demo::DemoKelvane kelvane;
    Testing::FakeGateway gateway;
    std::unique_ptr<VarneloRecoveryApp> app;
    // These point into the application's window. They are set by launch() and must not be used
    // once app has been reset.
    QLineEdit* user = nullptr;
    QLineEdit* credential = nullptr;
    QCheckBox* usePin = nullptr;
    QPushButton* signIn = nullptr;
    QPushButton* check = nullptr;
    TextLabel* status = nullptr;
};

} // namespace

// Protects the readability of the other tests' failure messages: a QString has to print as quoted
// text, including characters outside ASCII.
TEST(SignInFailures, PrintTheTextsCompared)
{
    EXPECT_EQ(::testing::PrintToString(QStringLiteral("Backend offline\u2026")), "\"Backend offline\u2026\"");
}

// Zero takes the plural, so the singular depends on the count being exactly 1, separately for lots
// and categories.
TEST(SignedInStatus, CountsLotsAndCategoriesWithSingularWordsForOne)
{
    EXPECT_EQ(signedInStatus("Dana Demo", 1, 3), "Signed in as Dana Demo. Kelvane ready: 1 lot, 3 categories.");
    EXPECT_EQ(signedInStatus("jdoe", 0, 1), "Signed in as jdoe. Kelvane ready: 0 lots, 1 category.");
    EXPECT_EQ(signedInStatus("A B", 12, 0), "Signed in as A B. Kelvane ready: 12 lots, 0 categories.");
}

TEST_F(SignInPanel, LaunchCheckHoldsThePanelAndSignInWaitsForIt)
{
    // Closed before the launch so that the launch check itself is held and its busy state can be
    // seen.
    gate.close();
    launch();
    EXPECT_EQ(status->text(), QStringLiteral("Checking Varnelo backend gateway\u2026"));
    EXPECT_EQ(enabledStates(), allDisabled);

    enter(demoUser, demoPassword);
    signIn->click();
    // click() does nothing on a disabled button, but emitting the signal directly gets round the
    // disabled field. The panel therefore has to refuse the sign-in itself while a call is under
    // way.
    emit credential->returnPressed();
    gate.open();
    waitIdle();

    EXPECT_EQ(status->text(), QStringLiteral("Backend online. Ready to sign in to Kelvane."));
    EXPECT_EQ(enabledStates(), allEnabled);
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign In"));
    // Neither attempt was queued for later: after the check ends there is still no login, and the
    // sole health request carried no token.
    EXPECT_TRUE(gateway.requests("/api/v1/auth/login").empty());
    ASSERT_EQ(gateway.requests("/health").size(), 1u);
    EXPECT_FALSE(gateway.requests("/health")[0].header("Authorization"));
}

TEST_F(SignInPanel, SignInSignOutAndConnectionChecksInBetween)
{
    launchIdle();
    // The blanks and the newline around the user name must be gone from the request body, while
    // the field keeps them.
    enter(QStringLiteral("  ") + demoUser + QStringLiteral(" \n"), demoPassword);
    gate.close();
    signIn->click();
    EXPECT_EQ(status->text(), QStringLiteral("Signing in through the secure Varnelo broker\u2026"));
    EXPECT_EQ(enabledStates(), allDisabled);
    gate.open();
    waitIdle();

    EXPECT_EQ(status->text(), QStringLiteral("Signed in as Dana Demo. Kelvane ready: 6 lots, 3 categories."));
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign Out"));
    EXPECT_EQ(enabledStates(), signedInIdle);
    EXPECT_EQ(user->text(), QStringLiteral("  ") + demoUser + QStringLiteral(" \n")); // kept as typed
    EXPECT_TRUE(credential->text().isEmpty());
    ASSERT_TRUE(app->orvekOptions());
    EXPECT_EQ(app->orvekOptions()->lots.size(), 6);
    EXPECT_EQ(app->orvekOptions()->unitCategories.size(), 3);
    EXPECT_TRUE(app->orvekClient().isSignedIn());
    EXPECT_EQ(lastBody("/api/v1/auth/login"),
        json({ { "identifier", Demo::DemoKelvane::identifier }, { "password", Demo::DemoKelvane::password } }));
    expectNotShown(demoPassword);

    // A check while signed in reports the session and leaves it alone.
    check->click();
    // The gate is open here, yet the panel must still be busy: no event loop has run since the
    // click, so the answer cannot have been applied.
    EXPECT_EQ(enabledStates(), allDisabled);
    waitIdle();
    EXPECT_EQ(status->text(), QStringLiteral("Kelvane session connected."));
    // This reply stays in force for the rest of the test, which is why the later sign-out reports
    // the backend as offline.
    gateway.setReply("GET", "/health", FakeReply::json(503, R"({"ok":false})"));
    check->click();
    waitIdle();
    EXPECT_EQ(status->text(), QStringLiteral("Backend connection lost. Sign out and retry when connectivity returns."));
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign Out"));
    EXPECT_EQ(enabledStates(), signedInIdle);

    // Signed out at once: the gateway's answer to the logout is waited for by nothing.
    const std::string bearer = "Bearer " + app->orvekClient().brokerToken().value_or(QString()).toStdString();
    gate.close();
    signIn->click();
    // The gateway records a request before answering it, so the logout can be seen while the gate
    // still holds its reply. Everything checked below therefore happened without that reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gateway.requests("/api/v1/auth/logout").empty(); }, Testing::patienceMs));
    EXPECT_EQ(status->text(), QStringLiteral("Kelvane signed out. Backend is currently offline."));
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign In"));
    EXPECT_EQ(enabledStates(), allEnabled);
    EXPECT_TRUE(user->text().isEmpty());
    EXPECT_TRUE(credential->text().isEmpty());
    EXPECT_FALSE(app->orvekOptions());
    EXPECT_FALSE(app->orvekClient().isSignedIn());
    const auto logouts = gateway.requests("/api/v1/auth/logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].header("Authorization"), bearer);
    gate.open();
}

TEST_F(SignInPanel, AnOfflineLaunchStillAllowsSignInWhichProvesTheGatewayOnline)
{
    // The answer is a 200, but "ok" is the string "true" rather than the boolean, and that has to
    // count as offline.
    gateway.setReply("GET", "/health", FakeReply::json(200, R"({"ok":"true"})"));
    launchIdle();
    EXPECT_EQ(
        status->text(), QStringLiteral("Backend offline. Sign In can retry; database actions require a connection."));
    EXPECT_EQ(enabledStates(), allEnabled);

    // Return in the password field signs in as the button does.
    enter(demoUser, demoPassword);
    QTest::keyClick(credential, Qt::Key_Return);
    waitIdle();
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign Out"));

    signIn->click();
    waitIdle();
    // The health reply is still the bad one, so "Ready to sign in" can come only from the login
    // having succeeded.
    EXPECT_EQ(status->text(), QStringLiteral("Kelvane signed out. Ready to sign in."));
}

// The first case also shows that the name is trimmed, "  Jane " becoming "Jane"; the second has no
// first name and shows the username.
TEST_F(SignInPanel, CountsAndNameFollowTheReply)
{
    struct Case {
        const char* firstName;
        int lots;
        int categories;
        QString status;
    };
    const Case cases[] = {
        { "  Jane ", 1, 3, "Signed in as Jane. Kelvane ready: 1 lot, 3 categories." },
        { nullptr, 0, 1, "Signed in as jdoe. Kelvane ready: 0 lots, 1 category." },
    };
    launchIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        gateway.script(
            "POST", "/api/v1/auth/login", { FakeReply::json(200, loginBody(c.firstName, "Varnelo-Mac-Bridge")) });
        gateway.script(
            "GET", "/api/v1/units/creation-options", { FakeReply::json(200, optionsBody(c.lots, c.categories)) });
        signInAndWait(QStringLiteral("jdoe"), QStringLiteral(" pass word "));
        EXPECT_EQ(status->text(), c.status);
        EXPECT_EQ(lastBody("/api/v1/auth/login")["password"], " pass word "); // as typed
        ASSERT_TRUE(app->orvekOptions());
        EXPECT_EQ(app->orvekOptions()->lots.size(), c.lots);
        // The same button signs in and out. Without this step, the next case's click would end the
        // session instead of starting one.
        signIn->click(); // sign out
        waitIdle();
    }
}

TEST_F(SignInPanel, FailuresEndSignedOutWithTheCatalogueSentence)
{
    // One failure and its traces. arrange prepares the gateway's replies, and the two counts tell
    // how far the attempt got: 0 logins means it was refused locally, 1 logout means a session had
    // been opened and was given back.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString secret;
        bool pin;
        QString status;
        size_t loginRequests;
        size_t logoutRequests;
    };
    const Case cases[] = {
        { "wrong password", [] {}, QStringLiteral("not-the-password"), false, rejectedSentence, 1, 0 },
        { "PIN too short", [] {}, QStringLiteral("24681"), true,
            QStringLiteral("A Kelvane PIN must contain exactly six digits."), 0, 0 },
        { "PIN with a letter", [] {}, QStringLiteral("24681a"), true,
            QStringLiteral("A Kelvane PIN must contain exactly six digits."), 0, 0 },
        { "another tool's sign-in",
            [this] {
                gateway.script("POST", "/api/v1/auth/login", { FakeReply::json(200, loginBody("Jo", "other-tool")) });
            },
            demoPassword, false, QStringLiteral("The Varnelo broker returned an unexpected tool identity."), 1, 0 },
        { "options refused after the login",
            [this] {
                // The login succeeds here and the options then fail, so a token exists that must
                // be handed back. The logout is counted as soon as the panel is idle, so it has to
                // have reached the gateway by then.
                gateway.script("GET", "/api/v1/units/creation-options",
                    { FakeReply::json(503, R"({"error":{"code":"UPSTREAM_UNAVAILABLE","message":"down"}})") });
            },
            demoPassword, false,
            QStringLiteral("The Kelvane service is temporarily unavailable. Your action was not confirmed."), 1, 1 },
    };
    launchIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the counts below belong to this case alone; the launch check and earlier cases
        // drop out.
        gateway.clearRequests();
        c.arrange();
        // Set before the credential is typed, because switching the mode empties that field.
        usePin->setChecked(c.pin);
        signInAndWait(demoUser, c.secret);

        EXPECT_EQ(status->text(), c.status);
        EXPECT_EQ(signIn->text(), QStringLiteral("Sign In"));
        EXPECT_EQ(enabledStates(), allEnabled);
        EXPECT_EQ(user->text(), demoUser);
        // This holds even for a malformed PIN that was never sent, unlike a missing user or
        // credential, where the typed text stays.
        EXPECT_TRUE(credential->text().isEmpty());
        EXPECT_FALSE(app->orvekOptions());
        EXPECT_FALSE(app->orvekClient().isSignedIn());
        EXPECT_EQ(gateway.requests("/api/v1/auth/login").size(), c.loginRequests);
        EXPECT_EQ(gateway.requests("/api/v1/auth/logout").size(), c.logoutRequests);
        expectNotShown(c.secret);
    }
}

TEST_F(SignInPanel, MissingUserOrCredentialPromptsAndSendsNothing)
{
    // A user name of blanks and a tab counts as missing, just as an empty credential does.
    const std::pair<QString, QString> cases[] = { { QStringLiteral(" \t "), demoPassword }, { demoUser, QString() } };
    launchIdle();
    for (const auto& [identifier, secret] : cases) {
        enter(identifier, secret);
        signIn->click();
        // Checked without waiting: the prompt appears during the click, since no call is started.
        EXPECT_EQ(status->text(), QStringLiteral("Enter a Kelvane user and password or PIN."));
        EXPECT_EQ(enabledStates(), allEnabled);
        EXPECT_EQ(credential->text(), secret); // nothing reached the gateway, so nothing is cleared
    }
    EXPECT_EQ(gateway.requests().size(), 1u); // the launch check
}

// The field is emptied in both directions, so a password never ends up being sent as a PIN, nor a
// PIN as a password.
TEST_F(SignInPanel, PinModeEmptiesTheCredentialAndNamesItsKind)
{
    launchIdle();
    credential->setText(QStringLiteral("secret"));
    usePin->click();
    EXPECT_TRUE(credential->text().isEmpty());
    EXPECT_EQ(credential->placeholderText(), QStringLiteral("6-digit PIN"));
    credential->setText(QStringLiteral("246810"));
    usePin->click();
    EXPECT_TRUE(credential->text().isEmpty());
    EXPECT_EQ(credential->placeholderText(), QStringLiteral("Password"));

    usePin->click();
    signInAndWait(demoUser, QString::fromLatin1(Demo::DemoKelvane::pin));
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign Out"));
    // The secret travels under "pin", and comparing the whole body proves that no "password" key
    // goes with it.
    EXPECT_EQ(lastBody("/api/v1/auth/login"),
        json({ { "identifier", Demo::DemoKelvane::identifier }, { "pin", Demo::DemoKelvane::pin } }));
}

// The panel's controls alone, with no main window and no application object around them.
TEST(SignInController, ConnectsItsOwnControls)
{
    Demo::DemoKelvane kelvane;
    Testing::FakeGateway gateway;
    gateway.setResponder([&](const RecordedRequest& request) { return kelvane.respond(request); });
    MacOrvekApiClient client(Testing::gatewayConfigFor(gateway));
    QThreadPool pool;
    QLineEdit user;
    QLineEdit credential;
    QCheckBox usePin;
    QPushButton signIn;
    QPushButton check;
    TextLabel status { QString() };
    // Declared last and so destroyed first, before the widgets, the pool and the client it was
    // given.
    OrvekSignInController controller(client, pool, { &user, &credential, &usePin, &signIn, &check, &status });
    const auto waitIdle = [&] { return QTest::qWaitFor([&] { return check.isEnabled(); }, Testing::patienceMs); };

    check.click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(status.text(), QStringLiteral("Backend online. Ready to sign in to Kelvane."));

    credential.setText(QStringLiteral("secret"));
    usePin.click();
    EXPECT_TRUE(credential.text().isEmpty());
    EXPECT_EQ(credential.placeholderText(), QStringLiteral("6-digit PIN"));
    usePin.click();

    user.setText(demoUser);
    credential.setText(demoPassword);
    QTest::keyClick(&credential, Qt::Key_Return);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(controller.signedIn());
    EXPECT_EQ(signIn.text(), QStringLiteral("Sign Out"));

    signIn.click();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(controller.signedIn());
    EXPECT_EQ(signIn.text(), QStringLiteral("Sign In"));
    // Signing out does not wait for the logout's answer, so a job may still be running. It ends
    // here, while the controller and the client still exist.
    pool.waitForDone();
}

TEST_F(SignInPanel, AResultArrivingAfterTheAppIsGoneIsDropped)
{
    launchIdle();
    enter(demoUser, demoPassword);
    gate.close();
    signIn->click();
    // Makes sure the login is really in flight. Without this wait the app might go before the
    // request was sent, and no late result would be tested.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return !gateway.requests("/api/v1/auth/login").empty(); }, Testing::patienceMs));
    app.reset(); // ends the transfer under way, and its pool waits for the sign-in's result
    // Opened after the app is gone, so its destruction cannot have depended on the gateway's
    // answer. Events already posted to the main thread are then run and must not touch the
    // destroyed panel.
    gate.open();
    ASSERT_TRUE(Testing::deliverPostedEvents()) << "the main thread did not take the result's turn";
}

TEST_F(SignInPanel, TheStatusLineShowsAWholeSentenceAndHoldsItInItsTooltip)
{
    launchIdle();
    QWidget* window = app->window();
    window->resize(window->minimumSize()); // the narrowest the status line gets
    signInAndWait(demoUser, QStringLiteral("not-the-password"));
    // Lets pending resize and layout events finish before the geometry is measured.
    QCoreApplication::processEvents();

    ASSERT_EQ(status->text(), rejectedSentence);
    EXPECT_EQ(status->toolTip(), rejectedSentence);
    // The displayed text may differ from the sentence only by line breaks in place of spaces,
    // which rules out a shortened text.
    EXPECT_EQ(status->displayedText().replace(QLatin1Char('\n'), QLatin1Char(' ')), rejectedSentence);
    const QWidget* panel = window->findChild<QWidget*>(QStringLiteral("orvekPanel"));
    ASSERT_NE(panel, nullptr);
    // One more line than there are breaks: two breaks mean three lines, and the label must be at
    // least three line spacings high.
    const int lines = int(status->displayedText().count(QLatin1Char('\n'))) + 1;
    EXPECT_GE(status->height(), lines * status->fontMetrics().lineSpacing());
    EXPECT_TRUE(panel->rect().contains(QRect(status->mapTo(panel, QPoint(0, 0)), status->size())));
}

// Holds the hardware scan open for the whole test and expects the connection check to finish
// regardless. If the two shared a single worker, the check would wait behind the scan and time
// out.
TEST(LaunchConnectionCheck, AnswersWhileTheScanIsStillRunningOnASingleCore)
{
    // The scan's system profile answers only once the test lets it; the header probes and
    // applicability are quick.
    const QString profileCall = Testing::StandInMac::sanitizedName(QStringLiteral(
        "system_profiler SPHardwareDataType SPPowerDataType SPDisplaysDataType SPNVMeDataType "
        "SPSerialATADataType SPCameraDataType SPAudioDataType SPAirPortDataType SPMemoryDataType -json"));
    Testing::SlowRecordedMac slow(QStringLiteral("macbook-pro-m1pro"), [](const QString&) { return 0.0; });
    QTemporaryDir holding;
    const QString scanHeld = holding.path() + QStringLiteral("/scan-held");
    // Creates the empty file whose presence keeps the call held; its path is written into the hold
    // file below, and removing it lets the scan go on.
    QFile(scanHeld).open(QIODevice::WriteOnly);
    QFile hold(slow.path() + QLatin1Char('/') + profileCall + QStringLiteral(".hold"));
    ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
    hold.write(scanHeld.toUtf8());
    hold.close();
    Testing::StandInMac mac(slow.path());
    Demo::DemoKelvane kelvane;
    Testing::FakeGateway gateway;
    gateway.setResponder([&](const RecordedRequest& request) { return kelvane.respond(request); });

    // The application is made as on a Mac with one core.
    cpu_set_t all;
    // Remembers the full set of cores, so that it can be restored once the application has been
    // made.
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the first core this thread may use. If cores 2 and 3 are allowed, the mask holds just
    // core 2; assuming core 0 could make the call below fail in a restricted environment.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    auto app = std::make_unique<VarneloRecoveryApp>(Testing::gatewayConfigFor(gateway));
    // Goes before the application, which waits for the scan when it goes.
    const auto releaseScan = qScopeGuard([&] { QFile::remove(scanHeld); });
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    app->setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));
    app->applicationDidFinishLaunching();

    auto* check = app->window()->findChild<QPushButton*>(QStringLiteral("orvekConnectivityButton"));
    auto* status = app->window()->findChild<TextLabel*>(QStringLiteral("orvekStatusLabel"));
    ASSERT_TRUE(check && status);
    ASSERT_TRUE(QTest::qWaitFor([&] { return check->isEnabled(); }, Testing::patienceMs))
        << "the check waited for the scan";
    // Proves that the scan really was unfinished when the check completed; otherwise the test
    // would pass without showing anything.
    EXPECT_FALSE(app->hardwareSnapshot().has_value());
    EXPECT_EQ(status->text(), QStringLiteral("Backend online. Ready to sign in to Kelvane."));
}
