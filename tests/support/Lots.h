#pragma once

#include "gateway/OrvekRecords.h"

#include <QString>

#include <optional>

namespace VarneloRecovery::Testing {

// A lot written compactly: its id, name and parent.
inline OrvekLot lotOf(qint64 id, const char* name, std::optional<qint64> parent = std::nullopt)
{
    OrvekLot lot;
    lot.lotId = id;
    lot.name = QString::fromUtf8(name);
    lot.parentLotId = parent;
    return lot;
}

} // namespace VarneloRecovery::Testing
