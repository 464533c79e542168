/*
 * Turns one request and the status of its reply into a single line of text, stamped in UTC.
 * Nothing here keeps state between calls, so several threads may build lines at once. Method,
 * path, action and key names come from the client and pass through printable on their way into the
 * line.
 */
#include "RequestLog.h"

#include <nlohmann/json.hpp>

#include <ctime>

namespace VarneloRecovery::Demo {

namespace {

    // One line per request, whatever the client sent.
    std::string printable(std::string text)
    {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative; without the cast it would
        // count as below 0x20.
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        return text;
    }

} // namespace

std::string utcTimestamp(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string requestLogLine(
    const Testing::RecordedRequest& request, int status, std::chrono::system_clock::time_point when)
{
    std::string line = utcTimestamp(when) + " " + printable(request.method) + " " + printable(request.path);
    for (const auto& [name, value] : request.query)
        if (name == "action")
            line += "?action=" + printable(value);
    line += " " + std::to_string(status) + " " + std::to_string(request.body.size()) + " bytes";
    if (request.body.empty())
        return line;
    // With exceptions off, malformed text gives a discarded value, which fails is_object just as
    // an array or number does.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return line + " (not a JSON object)";
    line += " keys:";
    for (const auto& item : body.items())
        line += " " + printable(item.key());
    return line;
}

} // namespace VarneloRecovery::Demo
