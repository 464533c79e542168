#pragma once

#include "export/ui/ExportPanelHost.h"
#include "export/ui/ServedSignIn.h"
#include "utils/MainThreadDelivery.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <utility>

namespace VarneloRecovery {

// A status line of the export window (the Kelvane or the Sheets block's). It says one of three
// things: the state of the window and its sign-in, which each change of them may replace; the
// result of the technician's last action in the block; or a write (commit, upload) that has
// gone out, then its outcome. A write's outcome stays through any change of sign-in until the
// technician acts in the block again; once the sign-in it was sent under has ended, it says so.
// What an act outside the block says while a write holds the line (a saved report, a refused
// Close) is shown beside the write's text, never in its place. Main thread only.
class ExportStatusLine {
public:
    // Put before the outcome of a write whose sign-in has ended.
    static QString beforeSignOut() { return QStringLiteral("Before the sign-out: "); }

    // A write's outcome, and how it reads once the sign-in it went out under has ended, where
    // that differs: a refusal that the sign-out itself caused tells nobody to sign in again.
    struct Outcome {
        Outcome(QString text, std::optional<QString> ifSignInEnded = std::nullopt)
            : text(std::move(text))
            , ifSignInEnded(std::move(ifSignInEnded))
        {
        }
        QString text;
        std::optional<QString> ifSignInEnded;
    };

    explicit ExportStatusLine(const ServedSignIn& signIn)
        : m_signIn(signIn)
    {
    }

    void attach(QLabel* label) { m_label = label; }
    QLabel* label() const { return m_label; }
    // The line says the state of the window, which a later change of it may replace.
    bool saysState() const { return m_says == Says::state; }
    // A write on its way or its outcome holds the line.
    bool held() const { return m_says == Says::write; }

    // What the window's state says now; nothing while a write holds the line.
    void state(const QString& text);
    // What the technician's action in this block says; it lets go of a write's outcome.
    void action(const QString& text);
    // A sentence of the line that holds only in one busy state: when the line says `before`
    // (as the state or as an action's result), it says `after` instead.
    void reword(const QString& before, const QString& after);
    // What an act outside the block (the local report) says: in the line's place while no write
    // holds it, else beside the write's text, for as long as that text stands.
    void besides(const QString& text);
    // Why the window stays open while a write is on its way: beside the write's text until its outcome.
    void untilAnswered(const QString& text);
    // A write has gone out under the sign-in served: `text` until its outcome.
    void writeSent(const QString& text);
    void writeAnswered(const Outcome& outcome);
    // The window serves another sign-in, or none: an outcome shown is marked once its sign-in has ended.
    void signInChanged();

private:
    enum class Says { state, action, write };
    void show(const QString& text);
    // The write's text, with what stands beside it.
    void showWrite(const QString& text);

    const ServedSignIn& m_signIn;
    QPointer<QLabel> m_label;
    Says m_says = Says::state;
    ServedSignIn::Session m_writeSession;
    std::optional<Outcome> m_outcome; // none while the write is on its way
    QString m_writeText; // what the write says now, before anything beside it
    QString m_beside; // shown after the write's text
    bool m_besideUntilAnswered = false;
};

// Sends a write (commit, upload) on `pool`: the window is busy writing, and `line` says
// `sending`, until `outcome` has worded the finished future on the main thread. The outcome is
// shown whatever has happened to the sign-in meanwhile; nothing is shown once `receiver`, which
// owns `line`, is gone.
template <typename T, typename Request, typename Outcome>
void sendWrite(QThreadPool* pool, QObject* receiver, const ExportPanelHost& host, ExportStatusLine& line,
    const QString& sending, Request request, Outcome outcome)
{
    host.setBusy(ExportBusy::writing);
    line.writeSent(sending);
    deliverOnMainThread(QtConcurrent::run(pool, std::move(request)), receiver,
        [&line, setBusy = host.setBusy, outcome = std::move(outcome)](const QFuture<T>& future) {
            line.writeAnswered(outcome(future));
            setBusy(ExportBusy::idle);
        });
}

} // namespace VarneloRecovery
