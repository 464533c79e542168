#include "export/ui/ExportStatusLine.h"

namespace VarneloRecovery {

void ExportStatusLine::show(const QString& text)
{
    if (m_label)
        m_label->setText(text);
}

void ExportStatusLine::showWrite(const QString& text)
{
    m_writeText = text;
    show(m_beside.isEmpty() ? text : text + QStringLiteral("  \u2022  ") + m_beside);
}

void ExportStatusLine::state(const QString& text)
{
    if (held())
        return;
    m_says = Says::state;
    show(text);
}

void ExportStatusLine::action(const QString& text)
{
    m_says = Says::action;
    m_outcome.reset();
    m_beside.clear();
    show(text);
}

void ExportStatusLine::reword(const QString& before, const QString& after)
{
    if (!held() && m_label && m_label->text() == before)
        show(after);
}

void ExportStatusLine::besides(const QString& text)
{
    if (!held()) {
        action(text);
        return;
    }
    m_beside = text;
    m_besideUntilAnswered = false;
    showWrite(m_writeText);
}

void ExportStatusLine::untilAnswered(const QString& text)
{
    if (!held() || m_outcome) {
        besides(text);
        return;
    }
    m_beside = text;
    m_besideUntilAnswered = true;
    showWrite(m_writeText);
}

void ExportStatusLine::writeSent(const QString& text)
{
    m_says = Says::write;
    m_writeSession = m_signIn.session();
    m_outcome.reset();
    m_beside.clear();
    showWrite(text);
}

void ExportStatusLine::writeAnswered(const Outcome& outcome)
{
    // Also after an action in the block while the write was on its way: the outcome is news.
    // Held open by the write no longer, the window need not say why it was.
    if (m_says != Says::write || m_besideUntilAnswered)
        m_beside.clear();
    m_besideUntilAnswered = false;
    m_says = Says::write;
    m_outcome = outcome;
    signInChanged();
}

void ExportStatusLine::signInChanged()
{
    if (!held() || !m_outcome)
        return;
    // The same technician's next sign-in is another one too: what was done before it is not its own.
    const bool ended = !m_signIn.signedIn() || m_signIn.session() != m_writeSession;
    showWrite(ended ? beforeSignOut() + m_outcome->ifSignInEnded.value_or(m_outcome->text) : m_outcome->text);
}

} // namespace VarneloRecovery
