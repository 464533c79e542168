#pragma once

#include "FakeGateway.h"

#include <chrono>
#include <string>

namespace VarneloRecovery::Demo {

// "2025-05-01T14:03:27Z"
std::string utcTimestamp(std::chrono::system_clock::time_point when);

// One line of the demo gateway's request log: time, method, path (with its "action"
// query item), status, body size and the top-level keys of a JSON object body. It
// holds no value of the body, the query or the headers, so no token, password or PIN.
std::string requestLogLine(
    const Testing::RecordedRequest& request, int status, std::chrono::system_clock::time_point when);

} // namespace VarneloRecovery::Demo
