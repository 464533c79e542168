#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

// JSON that comes from outside the program: gateway and Sheets replies, tool output.
namespace VarneloRecovery::OutsideJson {

// Nested objects and lists allowed. Far above any real reply (a USB tree nests about a
// dozen levels) and far below what would exhaust a thread's stack in the library's
// recursive copy, comparison and writing of a tree.
constexpr int maximumDepth = 256;

// What the bytes hold: a value, or why there is none. The depth is checked in a pass of
// its own before anything is built, so a deeper tree is never built, and reading takes
// time in proportion to the bytes.
struct Reading {
    std::optional<nlohmann::json> value;
    // The bytes are JSON, but nest deeper than maximumDepth; false when they are not JSON.
    bool tooDeep = false;
};

// Never throws.
Reading read(const char* begin, const char* end);
Reading read(const QByteArray& bytes);

// The value the bytes hold, or none when they are not JSON or nest deeper than
// maximumDepth. Never throws.
std::optional<nlohmann::json> parse(const char* begin, const char* end);
std::optional<nlohmann::json> parse(const QByteArray& bytes);

} // namespace VarneloRecovery::OutsideJson
