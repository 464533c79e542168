/*
 * Turns the gateway URL, CA file and version macros into QStrings; each macro must expand to a
 * string literal.
 */
#include "gateway/BuildSettings.h"

#include "gateway/BuildConfig.h"

namespace VarneloRecovery::BuildSettings {

QString gatewayUrl() { return QStringLiteral(VARNELO_BUILD_GATEWAY_URL); }
QString gatewayCaFile() { return QStringLiteral(VARNELO_BUILD_GATEWAY_CA_FILE); }
QString version() { return QStringLiteral(VARNELO_BUILD_VERSION); }

} // namespace VarneloRecovery::BuildSettings
