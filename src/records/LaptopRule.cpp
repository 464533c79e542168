/*
 * A case-insensitive substring test, so an empty name is no laptop.
 */
#include "records/LaptopRule.h"

namespace VarneloRecovery {

bool isLaptopModel(const QString& modelName)
{
    return modelName.contains(QLatin1String("MacBook"), Qt::CaseInsensitive);
}

} // namespace VarneloRecovery
