#include "utils/SystemMessages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <locale.h>

using namespace VarneloRecovery;

namespace {

// The calling thread in German while it lives, as on a machine set up so.
class GermanThread {
public:
    GermanThread()
        : m_german(::newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0)))
    {
        if (m_german != locale_t(0))
            m_previous = ::uselocale(m_german);
    }
    ~GermanThread()
    {
        if (m_german == locale_t(0))
            return;
        ::uselocale(m_previous);
        ::freelocale(m_german);
    }
    GermanThread(const GermanThread&) = delete;
    GermanThread& operator=(const GermanThread&) = delete;
    bool available() const { return m_german != locale_t(0); }

private:
    locale_t m_german;
    locale_t m_previous = locale_t(0);
};

} // namespace

TEST(SystemMessages, TheReasonIsInEnglishWhateverTheThreadsLanguage)
{
    const GermanThread german;
    ASSERT_TRUE(german.available()) << "de_DE.UTF-8 is not installed (scripts/setup.sh installs it)";
    ASSERT_STREQ(std::strerror(EIO), "Eingabe-/Ausgabefehler"); // the machine's own words

    const struct {
        int error;
        const char* reason;
    } cases[] = {
        { EIO, "Input/output error" },
        { ENOSPC, "No space left on device" },
        { ENOMEM, "Cannot allocate memory" },
        { EACCES, "Permission denied" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(systemReason(c.error), QString::fromLatin1(c.reason)) << c.reason;

    // And the thread's own language is back once the reason is made.
    EXPECT_STREQ(std::strerror(EIO), "Eingabe-/Ausgabefehler");
}
