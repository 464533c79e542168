#pragma once

#include "gateway/OrvekRecords.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QThreadPool;

namespace VarneloRecovery {

class MacOrvekApiClient;
class TextLabel;

// The "Kelvane Session" panel of the main window: the reachability check, sign-in
// (which also fetches the lots and unit categories) and sign-out. Gateway calls run
// on the application's pool; their results are applied here on the main thread, and
// dropped when this controller is gone. The busy state disables every control that
// could start another call, so calls never overlap.
//
// The credential is read from its field only when a sign-in starts; it is never
// logged, shown or put into a status text.
class OrvekSignInController final : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QLineEdit* userField = nullptr;
        QLineEdit* credentialField = nullptr;
        QCheckBox* usePinCheckbox = nullptr;
        QPushButton* signInButton = nullptr;
        QPushButton* connectivityButton = nullptr;
        TextLabel* statusLabel = nullptr;
    };

    // Connects the controls to what they do here: the sign-in button signs in or out, Return in
    // the credential field signs in, the PIN box switches the credential's kind and the
    // connectivity button checks the gateway. The client and the pool must outlive every call
    // started here.
    OrvekSignInController(MacOrvekApiClient& client, QThreadPool& pool, Controls controls, QObject* parent = nullptr);
    ~OrvekSignInController() override;

    // Asks whether the gateway answers, as the connectivity button does.
    void checkConnectivity();

    // Ends transfers under way early (their results are dropped); for shutting down.
    void cancelCalls();

    bool backendReachable() const { return m_backendReachable; }
    bool signedIn() const { return m_signedIn; }
    // A sign-in has started and not yet ended: the lots and categories are on their way.
    bool signingIn() const { return m_signingIn; }
    // The lots and unit categories fetched at sign-in; none while signed out.
    const std::optional<OrvekCreationOptions>& options() const { return m_options; }

signals:
    // A sign-in has started; sessionChanged follows when it ends.
    void signInStarted();
    // A sign-in or sign-out has ended, whatever its outcome; the client holds the session of now.
    void sessionChanged();

private:
    struct SignInOutcome {
        std::optional<OrvekLoginResponse> login;
        OrvekCreationOptions options;
        QString failure; // the worded error when the sign-in failed
    };

    void setBusy(bool busy);
    void signInFromCredentialField();
    void toggleSession();
    void togglePinMode();
    void signIn();
    void signOut();
    void signInSucceeded(const OrvekLoginResponse& login, const OrvekCreationOptions& options);
    void signInFailed(const QString& message);
    void setStatus(const QString& text);

    MacOrvekApiClient& m_client;
    QThreadPool& m_pool;
    Controls m_controls;
    // Shared with the calls under way, which may end after this controller.
    std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);

    bool m_backendReachable = false;
    bool m_signedIn = false;
    bool m_signingIn = false;
    std::optional<OrvekCreationOptions> m_options;
};

// "Signed in as NAME. Kelvane ready: N lots, M categories." with singular words for one.
QString signedInStatus(const QString& displayName, qsizetype lots, qsizetype categories);

} // namespace VarneloRecovery
