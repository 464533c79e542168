#pragma once

#include "records/InventoryRecords.h"

#include <QList>
#include <QString>

#include <string>
#include <utility>

namespace VarneloRecovery::Testing {

using Pairs = QList<std::pair<QString, QString>>;

// A section's values as (label, value) pairs, for comparing with a table.
inline Pairs pairs(const InventorySection& section)
{
    Pairs out;
    for (const InventoryValue& value : section.values)
        out.append({ value.label, value.value });
    return out;
}

// One line per value, for a failure message.
inline std::string describe(const Pairs& values)
{
    std::string out;
    for (const auto& [label, value] : values)
        out += "  [" + label.toStdString() + "] = [" + value.toStdString() + "]\n";
    return out;
}

} // namespace VarneloRecovery::Testing

// Compares a section's values with a table of (label, value) pairs, listing both on a difference.
#define EXPECT_VALUES(section, ...)                                                                                    \
    do {                                                                                                               \
        const ::VarneloRecovery::Testing::Pairs expected__ = __VA_ARGS__;                                              \
        const ::VarneloRecovery::Testing::Pairs actual__ = ::VarneloRecovery::Testing::pairs(section);                 \
        EXPECT_EQ(actual__, expected__) << "actual:\n"                                                                 \
                                        << ::VarneloRecovery::Testing::describe(actual__) << "expected:\n"             \
                                        << ::VarneloRecovery::Testing::describe(expected__);                           \
    } while (0)
