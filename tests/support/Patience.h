#pragma once

namespace VarneloRecovery::Testing {

// How long a test waits for a condition before it fails. A wait ends as soon as its
// condition holds, so this only bounds a failing test: it is far beyond what a sanitizer
// build on two loaded cores needs, and below CTest's limit for one test.
constexpr int patienceMs = 120000;

} // namespace VarneloRecovery::Testing
