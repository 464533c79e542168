#pragma once

#include <QString>

namespace VarneloRecovery {

// The laptop rule every area shares: "MacBook" anywhere in the model name, in any case.
// What a missing battery, keyboard or built-in panel means follows from it.
bool isLaptopModel(const QString& modelName);

} // namespace VarneloRecovery
