#pragma once

#include <QString>

#include <locale.h>

namespace VarneloRecovery {

// The technician reads a system failure's reason in the system's English words, as every
// other word of the program, whatever the machine's language: Qt words a few errors in
// English itself and the rest through the C library, which translates them by the calling
// thread's locale.

// The reason for errno `error`, in English.
QString systemReason(int error);

// While it lives, the calling thread's system messages (the C library's, and Qt's through
// them) are C's, in English; its other locale settings stay.
class EnglishSystemMessages {
public:
    EnglishSystemMessages();
    ~EnglishSystemMessages();
    EnglishSystemMessages(const EnglishSystemMessages&) = delete;
    EnglishSystemMessages& operator=(const EnglishSystemMessages&) = delete;

private:
    locale_t m_english = locale_t(0);
    locale_t m_previous = locale_t(0);
};

} // namespace VarneloRecovery
