#pragma once

#include <QString>
#include <QStringList>

#include <glib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <utility>

namespace VarneloRecovery::Testing {

// The criticals and warnings that GLib and what is built on it (GStreamer and its plugins) log
// in this process, on any thread. Each is a caller's fault that GLib survives by luck (a call
// on an object already freed, a reference dropped twice), so a sound test that causes one
// fails: SoundDevices' tear-down takes them, and what comes after the last test fails the
// program. Still printed as usual.
class GLibWarnings final : public ::testing::Environment {
public:
    // What was logged since the last call, in order.
    static QStringList take()
    {
        std::lock_guard lock(state().mutex);
        return std::exchange(state().logged, {});
    }

    void SetUp() override { g_log_set_writer_func(&GLibWarnings::write, nullptr, nullptr); }
    void TearDown() override
    {
        for (const QString& message : take())
            ADD_FAILURE() << "GLib logged after the tests: " << message.toStdString();
    }

private:
    struct State {
        std::mutex mutex;
        QStringList logged;
    };
    static State& state()
    {
        static State held;
        return held;
    }

    static GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
    {
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
            QString domain;
            QString message;
            for (gsize i = 0; i < count; ++i) {
                const auto text = [&] {
                    const auto* bytes = static_cast<const char*>(fields[i].value);
                    return fields[i].length < 0 ? QString::fromUtf8(bytes) : QString::fromUtf8(bytes, fields[i].length);
                };
                if (qstrcmp(fields[i].key, "GLIB_DOMAIN") == 0)
                    domain = text();
                else if (qstrcmp(fields[i].key, "MESSAGE") == 0)
                    message = text();
            }
            std::lock_guard lock(state().mutex);
            state().logged.append(domain + QStringLiteral(": ") + message);
        }
        return g_log_writer_default(level, fields, count, data);
    }
};

} // namespace VarneloRecovery::Testing
