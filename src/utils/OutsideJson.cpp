#include "utils/OutsideJson.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace VarneloRecovery::OutsideJson {

using nlohmann::json;

namespace {

    // Follows the nesting through the whole text and builds nothing. The library's
    // parse callback cannot do this job: the parser scans the enclosing container each
    // time an object ends, which makes a long list of objects quadratic.
    struct DepthCheck {
        int depth = 0;
        int deepest = 0;

        bool opened()
        {
            deepest = std::max(deepest, ++depth);
            return true;
        }
        bool closed()
        {
            --depth;
            return true;
        }

        bool null() { return true; }
        bool boolean(bool) { return true; }
        bool number_integer(json::number_integer_t) { return true; }
        bool number_unsigned(json::number_unsigned_t) { return true; }
        bool number_float(json::number_float_t, const json::string_t&) { return true; }
        bool string(json::string_t&) { return true; }
        bool binary(json::binary_t&) { return true; }
        bool key(json::string_t&) { return true; }
        bool start_object(std::size_t) { return opened(); }
        bool end_object() { return closed(); }
        bool start_array(std::size_t) { return opened(); }
        bool end_array() { return closed(); }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
    };

} // namespace

Reading read(const char* begin, const char* end)
{
    // The pass runs to the end even past the limit, so a deep text that is not JSON
    // still reads as not JSON. The library's event parser keeps its own nesting in a
    // list, never on the stack.
    DepthCheck check;
    if (!json::sax_parse(begin, end, &check))
        return {};
    if (check.deepest > maximumDepth)
        return { std::nullopt, true };
    json value = json::parse(begin, end, nullptr, false);
    if (value.is_discarded())
        return {};
    return { std::move(value), false };
}

Reading read(const QByteArray& bytes) { return read(bytes.constBegin(), bytes.constEnd()); }

std::optional<json> parse(const char* begin, const char* end) { return read(begin, end).value; }

std::optional<json> parse(const QByteArray& bytes) { return parse(bytes.constBegin(), bytes.constEnd()); }

} // namespace VarneloRecovery::OutsideJson
