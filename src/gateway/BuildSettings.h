#pragma once

#include <QString>

namespace VarneloRecovery::BuildSettings {

// The values fixed when the program was configured.
QString gatewayUrl();
QString gatewayCaFile();
QString version();

} // namespace VarneloRecovery::BuildSettings
