#include "utils/OutsideJson.h"

namespace VarneloRecovery::OutsideJson {

using nlohmann::json;

std::optional<json> parse(const char* begin, const char* end)
{
    bool tooDeep = false;
    // depth counts the containers around the one that starts; a refused container is
    // skipped by the parser without being built.
    const json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && depth >= maximumDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    json value = json::parse(begin, end, limitDepth, false);
    if (tooDeep || value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<json> parse(const QByteArray& bytes) { return parse(bytes.constBegin(), bytes.constEnd()); }

} // namespace VarneloRecovery::OutsideJson
