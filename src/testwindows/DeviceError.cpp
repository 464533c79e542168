/*
 * Builds the exception that carries a device failure, and gives failure texts exactly one closing
 * stop or none.
 */
#include "testwindows/DeviceError.h"

namespace VarneloRecovery {

// m_what is built from m_description, because the parameter has already been moved from.
DeviceError::DeviceError(QString domain, int code, QString description)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

QString withoutClosingStop(const QString& description)
{
    QString text = description.trimmed();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString asSentence(const QString& description) { return withoutClosingStop(description) + QLatin1Char('.'); }

} // namespace VarneloRecovery
