#pragma once

#include <QStringList>
#include <QtGlobal>

namespace VarneloRecovery::Testing {

// The warnings that reach Qt's message handler while this lives, in order; other messages go on
// to the handler it replaced, which it puts back when it goes. One at a time.
class SeenWarnings {
public:
    SeenWarnings()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&SeenWarnings::see);
    }
    ~SeenWarnings()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    SeenWarnings(const SeenWarnings&) = delete;
    SeenWarnings& operator=(const SeenWarnings&) = delete;

    const QStringList& messages() const { return m_messages; }

private:
    static SeenWarnings*& current()
    {
        static SeenWarnings* seen = nullptr;
        return seen;
    }
    static void see(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        SeenWarnings* seen = current();
        if (!seen)
            return;
        if (type == QtWarningMsg)
            seen->m_messages << message;
        else if (seen->m_previous)
            seen->m_previous(type, context, message);
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

} // namespace VarneloRecovery::Testing
