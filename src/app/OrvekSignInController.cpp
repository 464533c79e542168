/*
 * Runs the sign-in session behind a small set of controls. A click or Return leads to
 * checkConnectivity, signIn or signOut; the first two lock the controls and hand their gateway
 * call to the thread pool, while signOut changes the state at once. Results come back on the main
 * thread, where the state fields change first, then the texts, then setBusy(false) unlocks the
 * controls, and a session change is announced after that. The worker lambdas capture the client
 * and a shared cancel flag but not the controller, so they may outlast it.
 */
#include "app/OrvekSignInController.h"

#include "app/TextLabel.h"
#include "gateway/MacOrvekApiClient.h"
#include "gateway/RecoveryMessages.h"
#include "utils/MainThreadDelivery.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace VarneloRecovery {

namespace {

    const QString signingInOperation = QStringLiteral("signing in");

} // namespace

// Only a count of exactly 1 takes the singular: 1 lot and 0 categories give "1 lot, 0 categories".
QString signedInStatus(const QString& displayName, qsizetype lots, qsizetype categories)
{
    return QStringLiteral("Signed in as ") + displayName + QStringLiteral(". Kelvane ready: ") + QString::number(lots)
        + (lots == 1 ? QStringLiteral(" lot") : QStringLiteral(" lots")) + QStringLiteral(", ")
        + QString::number(categories) + (categories == 1 ? QStringLiteral(" category") : QStringLiteral(" categories"))
        + QStringLiteral(".");
}

OrvekSignInController::OrvekSignInController(
    MacOrvekApiClient& client, QThreadPool& pool, Controls controls, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_pool(pool)
    , m_controls(controls)
{
    connect(m_controls.credentialField, &QLineEdit::returnPressed, this, [this] { signInFromCredentialField(); });
    connect(m_controls.usePinCheckbox, &QCheckBox::toggled, this, [this] { togglePinMode(); });
    connect(m_controls.signInButton, &QPushButton::clicked, this, [this] { toggleSession(); });
    connect(m_controls.connectivityButton, &QPushButton::clicked, this, [this] { checkConnectivity(); });
}

OrvekSignInController::~OrvekSignInController() { cancelCalls(); }

// Nothing in this class clears the flag again, so a call started afterwards begins already
// cancelled. A background logout from signOut shares the flag and is told to stop as well.
void OrvekSignInController::cancelCalls() { m_cancel->store(true); }

// The tooltip repeats the text because the label may cut a long sentence short.
void OrvekSignInController::setStatus(const QString& text)
{
    m_controls.statusLabel->setText(text);
    m_controls.statusLabel->setToolTip(text);
}

// Reads m_signedIn, so a caller that changes the session must set that field before calling this.
// In the other order the input fields would be enabled for the state just left.
void OrvekSignInController::setBusy(bool busy)
{
    m_controls.connectivityButton->setEnabled(!busy);
    m_controls.signInButton->setEnabled(!busy);
    // Signed in and idle, the two buttons work but the user, credential and PIN controls stay
    // locked until sign-out.
    const bool inputs = !busy && !m_signedIn;
    m_controls.userField->setEnabled(inputs);
    m_controls.credentialField->setEnabled(inputs);
    m_controls.usePinCheckbox->setEnabled(inputs);
}

void OrvekSignInController::checkConnectivity()
{
    setStatus(QStringLiteral("Checking Varnelo backend gateway\u2026"));
    setBusy(true);
    MacOrvekApiClient* client = &m_client;
    // The worker holds its own share of the flag, so the pointer it passes to the client stays
    // valid even when the controller is destroyed during the call.
    std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    deliverOnMainThread(QtConcurrent::run(&m_pool, [client, cancel] { return client->isReachable(cancel.get()); }),
        this, [this](bool reachable) {
            m_backendReachable = reachable;
            // Looked up when the answer arrives, not when the check began. A lost connection
            // changes only the wording: m_signedIn stays true, and the user is asked to sign out.
            if (m_signedIn) {
                setStatus(reachable ? QStringLiteral("Kelvane session connected.")
                                    : QStringLiteral("Backend connection lost. Sign out and retry when connectivity "
                                                     "returns."));
            } else {
                setStatus(reachable ? QStringLiteral("Backend online. Ready to sign in to Kelvane.")
                                    : QStringLiteral("Backend offline. Sign In can retry; database actions require a "
                                                     "connection."));
            }
            setBusy(false);
        });
}

void OrvekSignInController::togglePinMode()
{
    // Clearing keeps text typed as a password from being sent as a PIN, or the reverse.
    m_controls.credentialField->clear();
    m_controls.credentialField->setPlaceholderText(
        m_controls.usePinCheckbox->isChecked() ? QStringLiteral("6-digit PIN") : QStringLiteral("Password"));
}

// Return must only ever sign in. Without the first check, toggleSession would sign a signed-in
// user out.
void OrvekSignInController::signInFromCredentialField()
{
    if (m_signedIn)
        return;
    // Disabled while a call runs and until the launch check has ended.
    if (!m_controls.signInButton->isEnabled())
        return;
    toggleSession();
}

void OrvekSignInController::toggleSession()
{
    if (m_signedIn)
        signOut();
    else
        signIn();
}

void OrvekSignInController::signOut()
{
    // Signed out here at once: nothing goes out under the sign-in from now on, and the
    // gateway is told in the background, within a short limit of its own, with no one waiting.
    const std::shared_ptr<const OrvekLoginResponse> ended = m_client.endSession();
    m_signedIn = false;
    m_options.reset();
    m_controls.signInButton->setText(QStringLiteral("Sign In"));
    m_controls.userField->clear();
    m_controls.credentialField->clear();
    setStatus(m_backendReachable ? QStringLiteral("Kelvane signed out. Ready to sign in.")
                                 : QStringLiteral("Kelvane signed out. Backend is currently offline."));
    setBusy(false);
    emit sessionChanged();
    if (ended) {
        // The shared pointer captured here keeps the ended login alive for the worker, since the
        // client has already let go of its session. The returned future is dropped on purpose: no
        // result is applied.
        MacOrvekApiClient* client = &m_client;
        static_cast<void>(QtConcurrent::run(
            &m_pool, [client, ended, cancel = m_cancel] { client->sendLogout(*ended, cancel.get()); }));
    }
}

void OrvekSignInController::signIn()
{
    const QString identifier = m_controls.userField->text().trimmed();
    // As typed: spaces may belong to a password.
    const QString credential = m_controls.credentialField->text();
    const bool usePin = m_controls.usePinCheckbox->isChecked();
    if (identifier.isEmpty() || credential.isEmpty()) {
        setStatus(QStringLiteral("Enter a Kelvane user and password or PIN."));
        return;
    }

    setStatus(QStringLiteral("Signing in through the secure Varnelo broker\u2026"));
    setBusy(true);
    // Set before signInStarted is emitted, so a slot that asks signingIn() already gets true.
    m_signingIn = true;
    emit signInStarted();
    MacOrvekApiClient* client = &m_client;
    std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    // Login and options form one unit of work: the options are fetched only after the login
    // returned, and either step failing fails the whole sign-in. The field texts are captured by
    // value, because the worker must not touch widgets.
    deliverOnMainThread(QtConcurrent::run(&m_pool,
                            [client, cancel, identifier, credential, usePin] {
                                SignInOutcome outcome;
                                try {
                                    outcome.login = client->login(identifier, credential, usePin, cancel.get());
                                    outcome.options = client->creationOptions(cancel.get());
                                } catch (...) {
                                    // Taken before logout is called, so the message describes what
                                    // broke the sign-in and not anything that happens during the
                                    // clean-up.
                                    const std::exception_ptr error = std::current_exception();
                                    outcome.login.reset(); // the login may have succeeded before the options failed
                                    // A sign-in whose options could not be read must not stay open.
                                    client->logout(cancel.get());
                                    outcome.failure = RecoveryMessages::from(error, signingInOperation);
                                }
                                return outcome;
                            }),
        this, [this](const SignInOutcome& outcome) {
            // The presence of a login alone decides the result, which is why the catch block
            // resets it.
            if (outcome.login)
                signInSucceeded(*outcome.login, outcome.options);
            else
                signInFailed(outcome.failure);
        });
}

// Only a completed sign-in gets here, and it proves the gateway answered, so m_backendReachable
// becomes true without a separate check. The state is complete before sessionChanged, so its slots
// can read signedIn() and options().
void OrvekSignInController::signInSucceeded(const OrvekLoginResponse& login, const OrvekCreationOptions& options)
{
    m_signingIn = false;
    m_backendReachable = true;
    m_signedIn = true;
    m_options = options;
    m_controls.credentialField->clear();
    m_controls.signInButton->setText(QStringLiteral("Sign Out"));
    setStatus(signedInStatus(login.user.displayName(), options.lots.size(), options.unitCategories.size()));
    setBusy(false);
    emit sessionChanged();
}

// The user name stays in its field for another try; only the credential is cleared.
// m_backendReachable is left alone, since a refused login does not show that the gateway is
// offline.
void OrvekSignInController::signInFailed(const QString& message)
{
    m_signingIn = false;
    m_signedIn = false;
    m_controls.credentialField->clear();
    m_controls.signInButton->setText(QStringLiteral("Sign In"));
    setStatus(message);
    setBusy(false);
    // A sign-in whose options failed was briefly open in the client.
    emit sessionChanged();
}

} // namespace VarneloRecovery
