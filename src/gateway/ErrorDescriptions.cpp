#include "gateway/GatewayErrors.h"
#include "gateway/RecoveryMessages.h"

namespace VarneloRecovery {

// The same sentence wherever a gateway error is printed.
QString errorDescription(const OrvekApiError& error)
{
    return RecoveryMessages::apiError(error.statusCode(), error.code(), error.message());
}

} // namespace VarneloRecovery
