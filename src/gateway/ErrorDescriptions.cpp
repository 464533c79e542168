#include "gateway/GatewayErrors.h"

namespace VarneloRecovery {

// Provisional wording: the gateway's message, or the client's default for the
// status. The message catalogue replaces this function.
QString errorDescription(const OrvekApiError& error)
{
    const QString message = error.message().trimmed();
    if (!message.isEmpty())
        return message;
    return QStringLiteral("Varnelo backend returned HTTP %1.").arg(QString::number(error.statusCode()));
}

} // namespace VarneloRecovery
