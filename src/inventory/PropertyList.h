#pragma once

#include "utils/OutsideJson.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

namespace VarneloRecovery::PropertyList {

// Reads the XML form of a property list (what "ioreg -a" prints and what
// SystemVersion.plist holds) into a JSON tree:
//   dict -> object, array -> array, string -> string, true/false -> boolean,
//   integer -> signed integer, or unsigned when beyond the signed 64-bit range
//             (ioreg prints negative registers as unsigned), or a double beyond that,
//   real -> double (nan and infinity kept; readers check finiteness),
//   data -> binary, date -> string (its ISO 8601 text).
// A malformed document, one nested deeper than maximumDepth (the limit of all outside
// JSON) or one larger than 32 MiB gives none. Never throws.
std::optional<nlohmann::json> parse(const QByteArray& xml);

constexpr qsizetype maximumDocumentBytes = qsizetype(32) * 1024 * 1024;
constexpr int maximumDepth = OutsideJson::maximumDepth;

} // namespace VarneloRecovery::PropertyList
