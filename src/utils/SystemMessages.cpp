/*
 * Words errno values in English by switching the calling thread's locale while a guard object
 * lives.
 */
#include "utils/SystemMessages.h"

#include <cstring>

namespace VarneloRecovery {

QString systemReason(int error)
{
    const EnglishSystemMessages english;
    return QString::fromLocal8Bit(std::strerror(error));
}

EnglishSystemMessages::EnglishSystemMessages()
{
    const locale_t current = ::duplocale(::uselocale(locale_t(0)));
    if (current == locale_t(0))
        return;
    // On success newlocale takes over the copy; on failure the copy must still be freed here.
    m_english = ::newlocale(LC_MESSAGES_MASK, "C", current);
    if (m_english == locale_t(0)) {
        ::freelocale(current);
        return;
    }
    m_previous = ::uselocale(m_english);
}

EnglishSystemMessages::~EnglishSystemMessages()
{
    // Still unset when the constructor gave up, so there is no locale to restore.
    if (m_english == locale_t(0))
        return;
    ::uselocale(m_previous);
    ::freelocale(m_english);
}

} // namespace VarneloRecovery
