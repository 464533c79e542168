#include "export/ui/ExportStatusLine.h"

namespace VarneloRecovery {

void ExportStatusLine::show(const QString& text)
{
    if (m_label)
        m_label->setText(text);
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
    show(text);
}

void ExportStatusLine::writeSent(const QString& text)
{
    m_says = Says::write;
    m_writeSession = m_signIn.session();
    m_outcome.reset();
    show(text);
}

void ExportStatusLine::writeAnswered(const QString& outcome)
{
    // Also after an action in the block while the write was on its way: the outcome is news.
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
    show(ended ? beforeSignOut() + *m_outcome : *m_outcome);
}

} // namespace VarneloRecovery
