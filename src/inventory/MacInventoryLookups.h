#pragma once

#include "records/InventoryRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// The small family of readers every section builder uses on the system profile. A value
// of an unexpected JSON type counts as absent everywhere; nothing here throws.
namespace VarneloRecovery::MacInventoryLookups {

const nlohmann::json& first(const nlohmann::json& object, const char* key);
QString text(const nlohmann::json& object, const QStringList& keys, const QString& fallback);
std::optional<QString> textOptional(const nlohmann::json& object, const char* key);
std::optional<QString> intText(const nlohmann::json& object, const char* key, const QString& suffix = {});
QString humanize(const QString& value);
QList<const nlohmann::json*> recursiveDictionaries(const nlohmann::json& value);
std::optional<QString> moduleIndexMessage(const QList<InventoryValue>& values);
QString knownChassisNumber(const QString& identifier);

// The list of objects under the key, or none when absent, of another type or
// holding anything but objects.
const nlohmann::json* objectList(const nlohmann::json& object, const char* key);
// Decimal text of a JSON number (true and false give "1" and "0"); none for
// anything else or a number that is not finite.
std::optional<QString> numberText(const nlohmann::json& value);

} // namespace VarneloRecovery::MacInventoryLookups
